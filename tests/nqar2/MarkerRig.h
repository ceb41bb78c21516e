#pragma once

#include "nqar2/MarkerSystem.h"
#include "nqxml/Document.h"
#include "support/ArScenes.h"
#include "support/Files.h"

#include <memory>
#include <string>
#include <vector>

namespace test::ar {

/// What the marker handlers of a rig were told, in order.
struct Report {
    enum Kind { FOUND, MOVED, LOST } kind;
    int id;
    int appearance; ///< Numbered by the rig from 1, per instance handler made.
    Pose pose;
};

/// A marker system over a FeedInput, whose markers all report to the rig. Frames are detected on the calling thread,
/// one at a time, and the reports delivered right after.
class MarkerRig {
public:
    /// `markers` is the inside of the "markers" element; the camera on the input "ext_0" is added, and a map that
    /// gives every id in `mapped` the recording handler. The input's frames are of that size.
    MarkerRig(const std::string& markers, const std::vector<int>& mapped, cv::Size frameSize = Camera().size);
    ~MarkerRig();

    /// The reports of that frame.
    std::vector<Report> process(const cv::Mat& picture, double time);

    /// The reports of that frame, handed to the input as a camera does, once its detection has ended: from the
    /// detection thread, and watched by the system for the camera that stops.
    std::vector<Report> feed(const cv::Mat& picture, double time);

    /// The reports queued since the last frame.
    std::vector<Report> dispatch();

    nqar::MarkerSystem& system() { return *system_; }
    FeedInput& input() { return *input_; }

    /// The objects that the detector delivered for the last frame.
    const std::vector<nqar::Detector::Object>& detected() const;

    /// From any thread, while frames are fed through the input: how many frames the detector has delivered, and in
    /// how many of them it found that id.
    std::size_t detections() const;
    std::size_t sightings(int id) const;

private:
    class Recorder;

    std::unique_ptr<nqxml::Document> document_;
    std::shared_ptr<std::vector<Report>> reports_;
    std::unique_ptr<nqar::HandlerConstructor> constructor_;
    nqar::ref_ptr<FeedInput> input_;
    nqar::ref_ptr<nqar::MarkerSystem> system_;
    nqar::ref_ptr<nqar::Detector::Callback> watcher_;
};

/// Judges the poses of a run against the truth of their frames: a pose is right when it lies in front of the camera,
/// within a share of the truth's distance from the truth's position and within an angle of its rotation.
class PoseJudge {
public:
    PoseJudge(double share, double degrees) : share_(share), degrees_(degrees) {}

    /// Judges every pose among the reports (lost reports have none) against the truth that it fits best.
    void judge(const std::vector<Report>& reports, const std::vector<Pose>& truths, const std::string& when);

    int poses() const { return poses_; }
    int wrong() const { return wrong_; }
    /// The worst errors seen, by distance and by angle, and where the first wrong pose came.
    std::string summary() const;

private:
    double share_;
    double degrees_;
    int poses_ = 0;
    int wrong_ = 0;
    double worstShare_ = 0;
    double worstDegrees_ = 0;
    std::string firstWrong_;
};

/// The "detector" element of a dash-dot detector with the patterns of those ids, written into the folder.
std::string dashDotDetector(const TemporaryDirectory& folder, const std::vector<int>& ids, double physSize);

/// The "detector" element of an image detector with the natural pictures of those seeds as its targets, 3.2 by 2.4
/// units, written into the folder.
std::string imageDetector(const TemporaryDirectory& folder, const std::vector<int>& ids, int maxTrackables = 1);

} // namespace test::ar
