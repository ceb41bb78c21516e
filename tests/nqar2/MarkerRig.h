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
    /// gives every id in `mapped` the recording handler.
    MarkerRig(const std::string& markers, const std::vector<int>& mapped);
    ~MarkerRig();

    /// The reports of that frame.
    std::vector<Report> process(const cv::Mat& picture, double time);

    /// The reports queued since the last frame.
    std::vector<Report> dispatch();

    nqar::MarkerSystem& system() { return *system_; }
    FeedInput& input() { return *input_; }

    /// The objects that the detector delivered for the last frame.
    const std::vector<nqar::Detector::Object>& detected() const;

private:
    class Recorder;

    std::unique_ptr<nqxml::Document> document_;
    std::shared_ptr<std::vector<Report>> reports_;
    std::unique_ptr<nqar::HandlerConstructor> constructor_;
    nqar::ref_ptr<FeedInput> input_;
    nqar::ref_ptr<nqar::MarkerSystem> system_;
    nqar::ref_ptr<nqar::Detector::Callback> watcher_;
};

/// The "detector" element of a dash-dot detector with the patterns of those ids, written into the folder.
std::string dashDotDetector(const TemporaryDirectory& folder, const std::vector<int>& ids, double physSize);

} // namespace test::ar
