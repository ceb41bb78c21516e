/*
 * Builds a marker system from generated XML, with the input, the handlers and a detector callback
 * supplied by the tests, and checks the poses that come out. A frame goes to the detector, either
 * directly or through the input. The watcher records the detected objects, then an update of the
 * system makes the instance handlers append to one shared list of reports, which is copied out to
 * the caller. The pose judge compares such reports with known poses, and the two functions at the
 * end write picture files and return the detector XML that names them.
 */
#include "MarkerRig.h"

#include "support/Wait.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace test::ar {
namespace {

// Turns the calls for one appearance of a marker into reports: the first update gives FOUND, later
// ones MOVED. The flag is never reset, so another FOUND takes a new instance.
class Instance : public nqar::InstanceHandler {
public:
    Instance(std::shared_ptr<std::vector<Report>> reports, int id, int appearance)
        : reports_(std::move(reports)), id_(id), appearance_(appearance)
    {
    }

    void update(const double position[3], const double rotation[3]) override
    {
        // The pose holds rotation before position, the reverse of the parameter order.
        reports_->push_back({first_ ? Report::FOUND : Report::MOVED,
                             id_,
                             appearance_,
                             {{rotation[0], rotation[1], rotation[2]}, {position[0], position[1], position[2]}}});
        first_ = false;
    }

    // The pose is left value-initialized here, so readers must check the kind before using it.
    void lost() override { reports_->push_back({Report::LOST, id_, appearance_, {}}); }

private:
    std::shared_ptr<std::vector<Report>> reports_;
    int id_;
    int appearance_;
    bool first_ = true;
};

class Handler : public nqar::MarkerHandler {
public:
    Handler(std::shared_ptr<std::vector<Report>> reports, std::shared_ptr<int> appearances)
        : reports_(std::move(reports)), appearances_(std::move(appearances))
    {
    }

    nqar::ref_ptr<nqar::InstanceHandler> createInstance(int id) override
    {
        // Incrementing before use makes the first number 1. The counter is shared by the handlers
        // of all ids: if marker 7 appears, then 9, then 7 again, they get 1, 2 and 3.
        return new Instance(reports_, id, ++*appearances_);
    }

private:
    std::shared_ptr<std::vector<Report>> reports_;
    std::shared_ptr<int> appearances_;
};

/// Keeps what the detector found in the last frame.
class Watcher : public nqar::Detector::Callback {
public:
    void onObjects(const nqar::ref_ptr<nqar::Detector::Frame>& frame) override
    {
        // Frames in another mode leave the objects and both counters as they were.
        if (frame->mode != nqar::Detector::Frame::DETECTIONS)
            return;
        objects.clear();
        for (const auto& image : frame->objects)
            objects.insert(objects.end(), image->objects.begin(), image->objects.end());
        // The lock covers the counters, which other threads may read during detection. The object
        // list is filled outside it, so read that list only while no detection is running.
        const std::lock_guard lock(mutex);
        for (const auto& object : objects)
            ++sightings[object.id];
        // Raised under the same lock as the sightings, so whoever sees the new frame count also
        // sees that frame's ids.
        ++frames;
    }

    std::vector<nqar::Detector::Object> objects;
    mutable std::mutex mutex;
    std::size_t frames = 0;
    std::map<int, std::size_t> sightings;
};

} // namespace

// Hands the same report list and appearance counter to every handler it makes, which keeps reports
// of different markers in one sequence.
class MarkerRig::Recorder : public nqar::HandlerConstructor {
public:
    explicit Recorder(std::shared_ptr<std::vector<Report>> reports) : reports_(std::move(reports)) {}

    nqar::MarkerHandler* create(const nqxml::Node&) override { return new Handler(reports_, appearances_); }
    // Must match the handler type written into the map by the rig's constructor.
    std::vector<std::string> getTypes() const override { return {"record"}; }

private:
    std::shared_ptr<std::vector<Report>> reports_;
    std::shared_ptr<int> appearances_ = std::make_shared<int>(0);
};

// Members are initialized in the order of their declaration, so the report list must stay declared
// before the handler constructor that receives it.
MarkerRig::MarkerRig(const std::string& markers, const std::vector<int>& mapped, cv::Size frameSize)
    : reports_(std::make_shared<std::vector<Report>>()),
      constructor_(std::make_unique<Recorder>(reports_)),
      input_(new FeedInput(frameSize))
{
    std::string map = "<map>";
    for (const int id : mapped)
        map += "<marker id='" + std::to_string(id) + "'><handler type='record'/></marker>";
    map += "</map>";
    std::istringstream text("<markers><camera video_input='ext_0'><intrinsic fx='auto' fy='auto' cx='0.5' "
                            "cy='0.5'/></camera>" +
                            markers + map + "</markers>");
    document_ = std::make_unique<nqxml::Document>(text);
    nqar::HandlerConstructors constructors;
    nqar::addHandlerConstructor(constructors, constructor_.get());
    system_ = new nqar::MarkerSystem(document_->getRootNode(), constructors, input_, nullptr, {}, true);
    // The callback is registered before the pipeline starts, so that no delivered frame goes
    // uncounted.
    watcher_ = new Watcher;
    system_->getMarkerPipeline()->getDetector()->addCallback(watcher_);
    system_->getMarkerPipeline()->start();
}

// Members are destroyed in reverse order of declaration: the rig lets go of the system before the
// handler constructor and the document it was built from.
MarkerRig::~MarkerRig() = default;

std::vector<Report> MarkerRig::process(const cv::Mat& picture, double time)
{
    system_->getMarkerPipeline()->getDetector()->detectFrame(input_->makeFrame(picture, time));
    return dispatch();
}

std::vector<Report> MarkerRig::feed(const cv::Mat& picture, double time)
{
    // Read before feeding: a quick detection could otherwise be included already, and the wait for
    // a higher count would run out.
    const std::size_t before = detections();
    input_->feed(picture, time);
    const auto& detector = *system_->getMarkerPipeline()->getDetector();
    // A detection counts until it has let go of the detector: once none does, the next frame is not dropped.
    if (!test::waitUntil([&] { return detections() > before && !detector.isDetecting(); }))
        throw std::runtime_error("the frame was never detected");
    return dispatch();
}

std::vector<Report> MarkerRig::dispatch()
{
    // Clearing first limits the result to what the handlers report during this update. The caller
    // gets a copy, which the next call does not touch.
    reports_->clear();
    system_->update();
    return *reports_;
}

const std::vector<nqar::Detector::Object>& MarkerRig::detected() const
{
    // The cast holds because the constructor stores a Watcher here and nothing replaces it. The
    // reference shows the new objects after the next detection.
    return static_cast<const Watcher&>(*watcher_).objects;
}

std::size_t MarkerRig::detections() const
{
    const auto& watcher = static_cast<const Watcher&>(*watcher_);
    const std::lock_guard lock(watcher.mutex);
    return watcher.frames;
}

std::size_t MarkerRig::sightings(int id) const
{
    const auto& watcher = static_cast<const Watcher&>(*watcher_);
    const std::lock_guard lock(watcher.mutex);
    const auto found = watcher.sightings.find(id);
    return found == watcher.sightings.end() ? 0 : found->second;
}

void PoseJudge::judge(const std::vector<Report>& reports, const std::vector<Pose>& truths, const std::string& when)
{
    for (const Report& report : reports) {
        if (report.kind == Report::LOST)
            continue;
        ++poses_;
        // The truth that the pose fits best, as a share of the limits: a held pose may lie nearer in angle to a
        // later frame's truth than to its own, and still fit its own in both.
        double share = std::numeric_limits<double>::infinity(), degrees = share, fit = share;
        for (const Pose& truth : truths) {
            const double angle = angleBetween(report.pose.rotation, truth.rotation);
            const double distance = cv::norm(report.pose.position - truth.position) / cv::norm(truth.position);
            // The fit is the larger of the two errors, each divided by its limit, so at most 1
            // means within both. With limits of 0.05 and 2 degrees, errors of 0.01 and 3 degrees
            // give 1.5, while 0.04 and 1.5 degrees give 0.8 and win.
            if (std::max(distance / share_, angle / degrees_) < fit) {
                fit = std::max(distance / share_, angle / degrees_);
                degrees = angle;
                share = distance;
            }
        }
        // Right poses count towards the worst errors too. Without any truths both errors stay
        // infinite, and the pose is wrong.
        worstShare_ = std::max(worstShare_, share);
        worstDegrees_ = std::max(worstDegrees_, degrees);
        // Written as a negation so that a depth that is not a number also counts as behind.
        const bool behind = !(report.pose.position[2] > 0);
        if (!behind && share <= share_ && degrees <= degrees_)
            continue;
        // Only the first wrong pose is described; later ones just raise the count.
        if (wrong_++ == 0) {
            std::ostringstream text;
            text << when << ": " << share * 100 << "% and " << degrees << " degrees off, at depth "
                 << report.pose.position[2];
            firstWrong_ = text.str();
        }
    }
}

std::string PoseJudge::summary() const
{
    std::ostringstream text;
    text << wrong_ << " of " << poses_ << " poses wrong; worst " << worstShare_ * 100 << "% and " << worstDegrees_
         << " degrees";
    if (wrong_ > 0)
        text << "; first at " << firstWrong_;
    return text.str();
}

std::string imageDetector(const TemporaryDirectory& folder, const std::vector<int>& ids, int maxTrackables)
{
    std::string planes;
    for (const int id : ids) {
        const auto path = folder / ("picture" + std::to_string(id) + ".png");
        // The id is also the seed, so an id stands for the same picture in each run.
        cv::imwrite(path.string(), naturalPicture(static_cast<unsigned>(id)));
        planes += "<plane_image id='" + std::to_string(id) +
                  "' phys_width='3.2' phys_height='2.4' grid_rows='4' grid_cols='4' filename='" + path.string() +
                  "'/>";
    }
    return "<detector type='image'><kit max_trackables='" + std::to_string(maxTrackables) + "'>" + planes +
           "</kit></detector>";
}

std::string dashDotDetector(const TemporaryDirectory& folder, const std::vector<int>& ids, double physSize)
{
    std::string patterns;
    for (const int id : ids) {
        const auto path = folder / ("pattern" + std::to_string(id) + ".png");
        cv::imwrite(path.string(), dashDotPattern(id));
        patterns += "<pattern id='" + std::to_string(id) + "' image='" + path.string() + "'/>";
    }
    // A stream writes 2.0 as "2", where std::to_string would give "2.000000".
    std::ostringstream size;
    size << physSize;
    return "<detector type='dashdot' phys_size='" + size.str() + "'><classifier type='simple' pattern_size='32'>" +
           patterns + "</classifier></detector>";
}

} // namespace test::ar
