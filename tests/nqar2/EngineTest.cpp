#include "MarkerRig.h"
#include "nqar2/DashDotDetector.h"
#include "nqar2/TypeRegistry.h"
#include "nqar2/VideoDriver_OpenCV.h"
#include "nqar2/VideoServer.h"
#include "nqar2/base/Exception.h"
#include "support/ArPeers.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

using namespace nqar;
using namespace test::ar;
using namespace testing;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

TEST(Pipeline, RunsCommandsInOrderOnItsWorkerAndSurvivesTheirErrors)
{
    const ref_ptr<Pipeline> pipeline(new Pipeline);
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::atomic<bool> done = false;
    CaptureStderr();
    for (int index = 0; index < 5; ++index)
        pipeline->post(makeCommand([&, index] {
            threads.insert(std::this_thread::get_id());
            order.push_back(index);
            if (index == 2)
                throw Exception("third failed");
        }));
    pipeline->post(makeCommand([&] { done = true; }));
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }));
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("error: third failed\n"));
    EXPECT_THAT(order, ElementsAre(0, 1, 2, 3, 4));
    EXPECT_THAT(threads, ElementsAre(Ne(std::this_thread::get_id())));
}

TEST(Pipeline, MayBeReleasedByACommandItRuns)
{
    observer_ptr<Pipeline> watch;
    {
        const ref_ptr<Pipeline> pipeline(new Pipeline);
        watch = pipeline;
        pipeline->post(makeCommand([pipeline] {})); // Holds the last reference once this scope ends.
    }
    EXPECT_TRUE(test::waitUntil([&] { return !watch.lock(); }));
}

TEST(Pipeline, KeepsEachElementInOnePipeline)
{
    const ref_ptr<Pipeline> first(new Pipeline), second(new Pipeline);
    const ref_ptr<PipelineElement> element(new PipelineElement);
    first->addElement(element);
    first->addElement(element);
    EXPECT_EQ(element->getPipeline(), first);
    EXPECT_THAT([&] { second->addElement(element); },
                ThrowsMessage<Exception>(
                    "cannot add an element to pipeline because it is already a member of another pipeline"));
    first->removeElement(element);
    EXPECT_TRUE(test::waitUntil([&] { return !element->getPipeline(); }));
    second->addElement(element);
    EXPECT_EQ(element->getPipeline(), second);
}

TEST(BusManual, RunsCommandsOnlyWhenDispatchedAndSurvivesTheirErrors)
{
    const ref_ptr<BusManual> bus(new BusManual);
    std::string log;
    bus->post(makeCommand([&] { log += "a"; }));
    bus->post(makeCommand([&] { throw Exception("b failed"); }));
    bus->post(makeCommand([&] { log += "c"; }));
    EXPECT_EQ(log, "");
    CaptureStderr();
    bus->dispatch();
    EXPECT_EQ(GetCapturedStderr(), "Error: b failed\n");
    EXPECT_EQ(log, "ac");
    bus->dispatch();
    EXPECT_EQ(log, "ac");
}

/// A detector whose detections wait until the test lets them end.
class Gate : public Detector {
public:
    void detect(const ref_ptr<VideoInput::Frame>&) override
    {
        std::unique_lock lock(mutex);
        ++running;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void removeSource(const VideoInput*) override {}

    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    bool open = false;
};

TEST(Detector, DropsFramesThatArriveWhileItDetects)
{
    const ref_ptr<Gate> gate(new Gate);
    const ref_ptr<FeedInput> input(new FeedInput);
    input->addListener(gate->getListener());
    input->feed(cv::Mat(), 0);
    {
        std::unique_lock lock(gate->mutex);
        gate->changed.wait(lock, [&] { return gate->running == 1; });
    }
    CaptureStderr();
    input->feed(cv::Mat(), 0.04);
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("[nqar2.Detector] [info] Frame dropped (slow detector)!\n"));
    {
        const std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->changed.notify_all();
    // Once the first detection has ended, frames are taken again; several of those fed may be detected before the
    // count is read.
    EXPECT_TRUE(test::waitUntil([&] {
        input->feed(cv::Mat(), 0.08);
        const std::lock_guard lock(gate->mutex);
        return gate->running >= 2;
    }));
}

TEST(Detector, MayBeReleasedByTheDetectionItRuns)
{
    const ref_ptr<FeedInput> input(new FeedInput);
    observer_ptr<Detector> watch;
    {
        const ref_ptr<DashDotDetector> detector(new DashDotDetector(new SimpleClassifier(16)));
        watch = detector;
        input->addListener(detector->getListener());
        input->feed(clutter({640, 480}, 1), 0); // The queued detection holds the last reference once this scope ends.
    }
    EXPECT_TRUE(test::waitUntil([&] { return !watch.lock(); }));
}

/// Reports made by the tracker of a rig, through the bus, to the handlers of the mapped ids.
class Delivery : public Test {
protected:
    std::vector<Report> frame(double time, const std::vector<int>& ids)
    {
        ref_ptr<Detector::Frame> detections(new Detector::Frame);
        detections->videoFrame = rig.input().makeFrame(cv::Mat(), time);
        detections->objects.emplace_back(new Detector::Objects);
        const Camera camera;
        const Pose pose{{0.2, 0.1, 0}, {0, 0, 20}};
        for (const int id : ids) {
            Detector::Object& object = detections->objects[0]->addObject(id, Detector::Object::DETECTED);
            for (const cv::Point3f corner : {cv::Point3f(1, 1, 0), {1, -1, 0}, {-1, -1, 0}, {-1, 1, 0}})
                object.objectPoints.push_back(corner);
            for (const cv::Point3f& corner : object.objectPoints)
                object.imagePoints.push_back(camera.project(pose, corner));
        }
        rig.system().getMarkerPipeline()->getTracker()->update(detections);
        return rig.dispatch();
    }

    test::TemporaryDirectory folder;
    MarkerRig rig{dashDotDetector(folder, {1}, 2) +
                      "<tracker type='simple'><delays min_presence='-1' max_absence='0'/></tracker>",
                  {1}};
};

TEST_F(Delivery, GivesEveryAppearanceOfAMappedMarkerItsOwnHandler)
{
    const auto kinds = [](const std::vector<Report>& reports) {
        std::vector<std::pair<int, int>> seen;
        seen.reserve(reports.size());
        for (const Report& report : reports)
            seen.emplace_back(report.kind, report.appearance);
        return seen;
    };
    EXPECT_THAT(kinds(frame(0.0, {1, 2})), ElementsAre(std::pair(Report::FOUND, 1)));
    EXPECT_THAT(kinds(frame(0.1, {1, 2})), ElementsAre(std::pair(Report::MOVED, 1)));
    EXPECT_THAT(kinds(frame(0.2, {2})), ElementsAre(std::pair(Report::LOST, 1)));
    EXPECT_THAT(kinds(frame(0.3, {1})), ElementsAre(std::pair(Report::FOUND, 2)));
}

TEST(MarkerSystem, KeepsTheFirstHandlerOfARepeatedMarker)
{
    /// Handlers named after their element; every appearance reports the name of the handler that made it.
    struct Named : HandlerConstructor {
        struct Handler : MarkerHandler {
            Handler(std::string name, std::vector<std::string>& made) : name(std::move(name)), made(made) {}
            ref_ptr<InstanceHandler> createInstance(int) override
            {
                made.push_back(name);
                return {};
            }
            std::string name;
            std::vector<std::string>& made;
        };
        MarkerHandler* create(const nqxml::Node& element) override
        {
            created.push_back(element.getAttributeValue("name"));
            return new Handler(created.back(), made);
        }
        std::vector<std::string> getTypes() const override { return {"named"}; }
        std::vector<std::string> created, made;
    } named;

    test::TemporaryDirectory folder;
    std::istringstream text("<markers><camera video_input='ext_0'><intrinsic fx='auto' fy='auto' cx='0.5' "
                            "cy='0.5'/></camera>" +
                            dashDotDetector(folder, {1}, 2) +
                            "<tracker type='simple'><delays min_presence='-1' max_absence='0'/></tracker><map>"
                            "<marker id='1'><handler type='named' name='first'/></marker><marker id='2'/>"
                            "<marker id='1'><handler type='named' name='second'/></marker></map></markers>");
    const nqxml::Document document(text);
    const ref_ptr<FeedInput> input(new FeedInput);
    const ref_ptr<MarkerSystem> system(new MarkerSystem(document.getRootNode(), {{"named", &named}}, input));
    EXPECT_THAT(named.created, ElementsAre("first", "second"));

    ref_ptr<Detector::Frame> detections(new Detector::Frame);
    detections->videoFrame = input->makeFrame(cv::Mat(), 0);
    detections->objects.emplace_back(new Detector::Objects);
    for (const int id : {1, 2}) {
        Detector::Object& object = detections->objects[0]->addObject(id, Detector::Object::DETECTED);
        for (const cv::Point3f corner : {cv::Point3f(1, 1, 0), {1, -1, 0}, {-1, -1, 0}, {-1, 1, 0}})
            object.objectPoints.push_back(corner);
        for (const cv::Point3f& corner : object.objectPoints)
            object.imagePoints.push_back(Camera().project({{0.2, 0.1, 0}, {0, 0, 20}}, corner));
    }
    system->getMarkerPipeline()->getTracker()->update(detections);
    system->update();
    EXPECT_THAT(named.made, ElementsAre("first"));
}

TEST(MarkerSystem, LeavesABusHandedInToItsOwner)
{
    test::TemporaryDirectory folder;
    std::istringstream text("<markers><camera video_input='ext_0'><intrinsic fx='auto' fy='auto' cx='0.5' "
                            "cy='0.5'/></camera>" +
                            dashDotDetector(folder, {1}, 2) + "</markers>");
    const nqxml::Document document(text);
    const ref_ptr<BusManual> bus(new BusManual);
    const ref_ptr<MarkerSystem> system(new MarkerSystem(document.getRootNode(), {}, new FeedInput, nullptr, bus));
    bool ran = false;
    bus->post(makeCommand([&] { ran = true; }));
    EXPECT_TRUE(system->update());
    EXPECT_FALSE(ran);
    bus->dispatch();
    EXPECT_TRUE(ran);
}

/// Detections that wait until the test lets them end, told through a turnstile that outlives the detector.
struct Turnstile {
    void enter()
    {
        std::unique_lock lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void waitForEntries(int count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered >= count; });
    }
    void letThrough()
    {
        {
            const std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool open = false;
};

class TurnstileDetector : public Detector {
public:
    explicit TurnstileDetector(std::shared_ptr<Turnstile> turnstile) : turnstile_(std::move(turnstile)) {}
    void detect(const ref_ptr<VideoInput::Frame>&) override { turnstile_->enter(); }
    void removeSource(const VideoInput*) override {}

private:
    std::shared_ptr<Turnstile> turnstile_;
};

TEST(MarkerSystem, EndsTheDetectionItRunsBeforeItsReleaseReturns)
{
    const auto turnstile = std::make_shared<Turnstile>();
    registerDetectorType("turnstile", [turnstile](const nqxml::Node&, FileLoader&) -> ref_ptr<Detector> {
        return new TurnstileDetector(turnstile);
    });
    std::istringstream text("<markers><camera video_input='ext_0'><intrinsic fx='auto' fy='auto' cx='0.5' "
                            "cy='0.5'/></camera><detector type='turnstile'/></markers>");
    const nqxml::Document document(text);
    const ref_ptr<FeedInput> input(new FeedInput);
    ref_ptr<MarkerSystem> system(new MarkerSystem(document.getRootNode(), {}, input));
    const observer_ptr<Detector> detector = system->getMarkerPipeline()->getDetector();
    input->feed(cv::Mat(), 0);
    turnstile->waitForEntries(1);

    std::promise<bool> detectorGone;
    auto released = detectorGone.get_future();
    std::thread releasing([&] {
        system.reset();
        detectorGone.set_value(!detector.lock());
    });
    // A release that leaves the detection running returns while the detection waits; one that waits for the detection
    // is let through after this pause, which it does not depend on.
    released.wait_for(std::chrono::milliseconds(500));
    turnstile->letThrough();
    releasing.join();
    EXPECT_TRUE(released.get()) << "the detector and its thread outlived the marker system";
    input->feed(cv::Mat(), 0.04);
    const std::lock_guard lock(turnstile->mutex);
    EXPECT_EQ(turnstile->entered, 1);
}

/// Holds up the detection of the frames it is told to, after the tracker has taken their detections, as a search
/// that runs long would: for several times longer than the last two frames came apart, and for longer than the
/// tracker lets a marker go unseen. That is the fault's stimulus only; what the system reports may not depend on it.
class Holdup : public Detector::Callback {
public:
    explicit Holdup(std::vector<int> held) : held_(std::move(held)) {}

    void onObjects(const ref_ptr<Detector::Frame>& frame) override
    {
        if (frame->mode != Detector::Frame::DETECTIONS)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (frames_ > 0)
            interval_ = now - last_;
        if (std::ranges::find(held_, frames_++) != held_.end())
            std::this_thread::sleep_for(8 * interval_ + std::chrono::milliseconds(300));
        last_ = std::chrono::steady_clock::now();
    }

private:
    std::vector<int> held_;
    int frames_ = 0;
    std::chrono::steady_clock::time_point last_;
    std::chrono::steady_clock::duration interval_{};
};

/// What a rig reports over frames of a target that sways and, for a few frames, is out of view: per report, its
/// frame, kind and appearance, and its pose.
struct Replay {
    std::vector<std::tuple<int, Report::Kind, int>> events;
    std::vector<Pose> poses;
};

/// The frames come from the camera, or are handed to the detector by the caller, who paces them.
enum class Path { CAMERA, HANDED_IN };

Replay sway(const std::string& detector, int id, const Target& target, Path path, const std::vector<int>& held)
{
    MarkerRig rig{detector, {id}};
    const ref_ptr<Holdup> holdup(new Holdup(held)); // The detector keeps its callbacks by weak reference.
    rig.system().getMarkerPipeline()->getDetector()->addCallback(holdup);
    std::mt19937 random{grain(7)};
    Replay replay;
    for (int frame = 0; frame < 45; ++frame) {
        const double t = frame / 30.0;
        cv::Mat picture = clutter({640, 480}, 5);
        if (frame < 25 || frame >= 28)
            drawTarget(picture, target, facingPose(target.width, 220, 10 * std::sin(2 * t), 25, 40, {320, 240}));
        degrade(picture, random);
        for (const Report& report : path == Path::CAMERA ? rig.feed(picture, t) : rig.process(picture, t)) {
            replay.events.emplace_back(frame, report.kind, report.appearance);
            replay.poses.push_back(report.pose);
        }
    }
    return replay;
}

TEST(MarkerSystem, ReportsTheSameWhetherADetectionRunsLongOrNot)
{
    // A search that takes its time is no camera that stopped: the frames come again once it ends; nor are frames that
    // the caller hands in late. Held up while the target is followed, while it is out of view and coasting, and in
    // the frame that finds it again.
    test::TemporaryDirectory folder;
    const struct {
        const char* what;
        std::string detector;
        int id;
        Target target;
    } kinds[] = {{"a dash-dot marker", dashDotDetector(folder, {1}, 2), 1, dashDotMarker(1, 2)},
                 {"a picture", imageDetector(folder, {4, 5}), 4, Target{naturalPicture(4), 3.2, 2.4}}};
    for (const auto& [what, detector, id, target] : kinds) {
        const Replay steady = sway(detector, id, target, Path::CAMERA, {});
        EXPECT_GT(steady.events.size(), 35u) << what;
        // Under a sanitizer, the picture only from the camera: its replays take a third of a minute each there.
        const std::vector<Path> paths =
            test::sanitized && id == 4 ? std::vector{Path::CAMERA} : std::vector{Path::CAMERA, Path::HANDED_IN};
        for (const Path path : paths) {
            SCOPED_TRACE(std::string(what) + (path == Path::CAMERA ? " from the camera" : " handed in"));
            const Replay heldUp = sway(detector, id, target, path, {12, 26, 28});
            EXPECT_EQ(heldUp.events, steady.events);
            if (heldUp.events != steady.events)
                continue;
            for (std::size_t index = 0; index < steady.poses.size(); ++index) {
                SCOPED_TRACE("frame " + std::to_string(std::get<0>(steady.events[index])));
                const Pose &expected = steady.poses[index], &actual = heldUp.poses[index];
                // Equal to rounding: the library's arithmetic may differ in the last digits from one run to the next.
                EXPECT_LT(cv::norm(actual.position - expected.position), 1e-5 * cv::norm(expected.position));
                EXPECT_LT(cv::norm(actual.rotation - expected.rotation), 1e-5);
            }
        }
    }
}

/// Pictures 4 and 5 side by side, 4 swaying: what a rig of both reports, the frames drawn once for every run.
Replay swayBeside(const std::string& detector, Path path, const std::vector<int>& held)
{
    static const std::vector<cv::Mat> frames = [] {
        const Target moving{naturalPicture(4), 3.2, 2.4}, still{naturalPicture(5), 3.2, 2.4};
        std::mt19937 random{grain(9)};
        std::vector<cv::Mat> drawn;
        for (int frame = 0; frame < 30; ++frame) {
            const double t = frame / 30.0;
            cv::Mat picture = clutter({640, 480}, 5);
            drawTarget(picture, still, facingPose(3.2, 200, 20, 20, 60, {130, 110}));
            drawTarget(picture, moving, facingPose(3.2, 220, 10 * std::sin(3 * t), 25, 40,
                                                   {430 + 20 * std::sin(4 * t), 320}));
            degrade(picture, random);
            drawn.push_back(picture);
        }
        return drawn;
    }();
    MarkerRig rig{detector, {4, 5}};
    const ref_ptr<Holdup> holdup(new Holdup(held));
    rig.system().getMarkerPipeline()->getDetector()->addCallback(holdup);
    Replay replay;
    for (int frame = 0; frame < static_cast<int>(frames.size()); ++frame) {
        const double t = frame / 30.0;
        for (const Report& report : path == Path::CAMERA ? rig.feed(frames[frame], t) : rig.process(frames[frame], t)) {
            replay.events.emplace_back(frame, report.kind, report.appearance);
            replay.poses.push_back(report.pose);
        }
    }
    return replay;
}

TEST(MarkerSystem, TheSameFramesGiveTheSamePosesInEveryRun)
{
    // The estimators and the matcher's index draw at random: each run, whatever ran before it on the thread that
    // builds the rig or detects, and however the detection is held up, gives the same poses.
    test::TemporaryDirectory folder;
    const std::string detector = imageDetector(folder, {4, 5}, 2);
    const Replay first = swayBeside(detector, Path::HANDED_IN, {});
    ASSERT_GT(first.events.size(), 40u);
    for (const Path path : {Path::HANDED_IN, Path::CAMERA})
        for (const std::vector<int>& held : {std::vector<int>{}, {3, 9}}) {
            SCOPED_TRACE(std::string(path == Path::CAMERA ? "from the camera" : "handed in") + ", " +
                         std::to_string(held.size()) + " held");
            cv::theRNG().next(); // What ran before on this thread.
            const Replay run = swayBeside(detector, path, held);
            EXPECT_EQ(run.events, first.events);
            if (run.events != first.events)
                continue;
            for (std::size_t index = 0; index < first.poses.size(); ++index) {
                SCOPED_TRACE("frame " + std::to_string(std::get<0>(first.events[index])));
                EXPECT_LT(cv::norm(run.poses[index].position - first.poses[index].position),
                          1e-5 * cv::norm(first.poses[index].position));
                EXPECT_LT(cv::norm(run.poses[index].rotation - first.poses[index].rotation), 1e-5);
            }
        }
}

/// A picture growing at an even rate from 40 to 160 pixels wide over a desk, in 640 by 480 frames at 30 a second,
/// turning and moving a little as it comes nearer; where `beside` is given, that picture lies still in a corner.
struct GrowingClip {
    std::vector<cv::Mat> frames;
    std::vector<double> widths;
    std::vector<Pose> truths;
};

GrowingClip growingClip(unsigned picture, double seconds, std::optional<unsigned> beside)
{
    const Target target{naturalPicture(picture), 3.2, 2.4};
    const cv::Mat desk = clutter({640, 480}, picture);
    std::mt19937 random{grain(picture)};
    GrowingClip clip;
    const int count = static_cast<int>(seconds * 30);
    for (int frame = 0; frame < count; ++frame) {
        const double share = double(frame) / (count - 1), width = 40 + 120 * share;
        const Pose truth = facingPose(3.2, width, 15 + 5 * share, 20, 30, {300 + 30 * share, 250 - 20 * share});
        cv::Mat image = desk.clone();
        if (beside)
            drawTarget(image, {naturalPicture(*beside), 3.2, 2.4}, facingPose(3.2, 200, 10, 20, 60, {140, 120}));
        drawTarget(image, target, truth);
        degrade(image, random);
        clip.frames.push_back(image);
        clip.widths.push_back(width);
        clip.truths.push_back(truth);
    }
    return clip;
}

/// What a rig reports over a growing clip, and the first frame with a pose of the growing picture.
struct GrowthReplay {
    Replay replay;
    int firstPose = -1;
};

/// Replays the clip with `busy` threads spinning beside the rig and the detection held up at those frames.
GrowthReplay replayGrowth(const std::string& detector, const std::vector<int>& kit, int id, const GrowingClip& clip,
                          Path path, const std::vector<int>& held, int busy, PoseJudge& judge)
{
    std::atomic<bool> done = false;
    std::vector<std::jthread> spinners;
    for (int thread = 0; thread < busy; ++thread)
        spinners.emplace_back([&done] {
            while (!done)
                std::atomic_signal_fence(std::memory_order_seq_cst);
        });
    MarkerRig rig{detector, kit};
    const ref_ptr<Holdup> holdup(new Holdup(held));
    rig.system().getMarkerPipeline()->getDetector()->addCallback(holdup);
    GrowthReplay run;
    for (int frame = 0; frame < static_cast<int>(clip.frames.size()); ++frame) {
        const double t = frame / 30.0;
        const auto reports = path == Path::CAMERA ? rig.feed(clip.frames[frame], t) : rig.process(clip.frames[frame], t);
        for (const Report& report : reports) {
            run.replay.events.emplace_back(frame, report.kind, report.appearance);
            run.replay.poses.push_back(report.pose);
            if (report.id != id)
                continue;
            judge.judge({report}, {clip.truths[frame]}, "frame " + std::to_string(frame));
            if (report.kind != Report::LOST && run.firstPose < 0)
                run.firstPose = frame;
        }
    }
    done = true;
    return run;
}

TEST(MarkerSystem, AGrowingPictureIsPlacedFromEightyPixelsAtTheSameFramesInEveryRun)
{
    // The picture is found by the search of each frame while nothing is followed, and by the search beside the
    // following of another picture otherwise. However long that search takes against the frames, held up, loaded or
    // from the camera, the same frames give the same reports and poses, from about 80 pixels on; ORB finds these
    // pictures on the same frames from about 150 pixels.
    const struct {
        const char* what;
        unsigned picture;
        double seconds;
        std::vector<int> kit;
        int maxTrackables;
        std::optional<unsigned> beside;
    } cases[] = {{"a kit of one", 4, 4, {4}, 1, {}},
                 {"a kit of four beside a followed picture, growing in 2 s", 7, 2, {4, 5, 6, 7}, 4, 5},
                 {"a kit of one, growing in 2 s", 7, 2, {7}, 1, {}},
                 {"a kit of two beside a followed picture, growing in 6 s", 6, 6, {5, 6}, 2, 5}};
    // Under a sanitizer, one search of each kind.
    const std::size_t tried = test::sanitized ? 2 : std::size(cases);
    for (std::size_t index = 0; index < tried; ++index) {
        const auto& [what, picture, seconds, kit, maxTrackables, beside] = cases[index];
        SCOPED_TRACE(what);
        const GrowingClip clip = growingClip(picture, seconds, beside);
        const OrbFinder peer(naturalPicture(picture));
        const Target target{naturalPicture(picture), 3.2, 2.4};
        int peerFirst = -1;
        for (int frame = 0; frame < static_cast<int>(clip.frames.size()) && peerFirst < 0; ++frame)
            if (const auto corners = peer.find(clip.frames[frame]))
                if (farthestCorner(*corners, projectedCorners(target, clip.truths[frame])) < 5)
                    peerFirst = frame;
        // Held up where the picture is about 70 and 78 pixels wide: a search beside ends within a held frame.
        const auto frameAt = [&](double width) {
            return static_cast<int>((width - 40) / 120 * (clip.frames.size() - 1));
        };
        const std::vector<int> held{frameAt(70), frameAt(78)};
        test::TemporaryDirectory folder;
        const std::string detector = imageDetector(folder, kit, maxTrackables);
        PoseJudge judge(0.02, 5);
        const GrowthReplay first = replayGrowth(detector, kit, int(picture), clip, Path::HANDED_IN, {}, 0, judge);
        EXPECT_GE(first.firstPose, 0) << judge.summary();
        if (first.firstPose < 0)
            continue;
        std::cout << what << ": first pose at " << clip.widths[first.firstPose] << " px, ORB first at "
                  << (peerFirst < 0 ? 0.0 : clip.widths[peerFirst]) << " px\n";
        // Within a fifth of a second of its growth after 80 pixels: the tracker's presence delay, and the frames
        // between two searches beside and until one is taken up.
        EXPECT_LE(clip.widths[first.firstPose], 80 + 120 / seconds / 5);
        if (peerFirst >= 0) {
            EXPECT_LE(clip.widths[first.firstPose], clip.widths[peerFirst] + 8);
        }
        for (const Path path : {Path::HANDED_IN, Path::CAMERA}) {
            SCOPED_TRACE(path == Path::CAMERA ? "from the camera, held up" : "handed in, held up and loaded");
            const GrowthReplay run =
                replayGrowth(detector, kit, int(picture), clip, path, held, path == Path::CAMERA ? 0 : 2, judge);
            EXPECT_EQ(run.replay.events, first.replay.events);
            if (run.replay.events != first.replay.events)
                continue;
            for (std::size_t report = 0; report < first.replay.poses.size(); ++report) {
                const Pose &expected = first.replay.poses[report], &actual = run.replay.poses[report];
                EXPECT_LT(cv::norm(actual.position - expected.position), 1e-5 * cv::norm(expected.position));
                EXPECT_LT(cv::norm(actual.rotation - expected.rotation), 1e-5);
            }
        }
        EXPECT_EQ(judge.wrong(), 0) << judge.summary();
    }
}

TEST(MarkerSystem, LosesTheMarkersOfACameraThatStops)
{
    test::TemporaryDirectory folder;
    MarkerRig rig{dashDotDetector(folder, {1}, 2), {1}};
    const Target marker = dashDotMarker(1, 2);
    int found = 0;
    for (int frame = 0; frame < 10; ++frame) {
        cv::Mat picture = clutter({640, 480}, 5);
        drawTarget(picture, marker, facingPose(2, 220, 0, 25, 40, {320, 240}));
        for (const Report& report : rig.feed(picture, frame / 30.0))
            found += report.kind == Report::FOUND;
    }
    ASSERT_EQ(found, 1);
    // No frame comes any more, nor does a detection run.
    EXPECT_TRUE(test::waitUntil(
        [&] { return std::ranges::any_of(rig.dispatch(), [](const Report& r) { return r.kind == Report::LOST; }); }));
}

/// A marker system on a camera of the video server, replayed from a picture of a marker.
class LiveCamera : public Test {
protected:
    LiveCamera()
    {
        cv::Mat picture = clutter({640, 480}, 3);
        drawTarget(picture, dashDotMarker(1, 2), facingPose(2, 160, 20, 30, 0, {320, 240}));
        cv::imwrite(path.string(), picture);
        ::setenv("NQ_CAMERAS", path.string().c_str(), 1);
        server->registerDriver(new VideoDriver_OpenCV);
    }
    ~LiveCamera() override { ::unsetenv("NQ_CAMERAS"); }

    /// Builds the system and dispatches its reports until the marker is found.
    void runUntilFound()
    {
        std::istringstream text("<markers><camera video_input='ext_0'><intrinsic fx='auto' fy='auto' cx='0.5' "
                                "cy='0.5'/></camera>" +
                                dashDotDetector(folder, {1}, 2) +
                                "<map><marker id='1'><handler type='count'/></marker></map></markers>");
        document = std::make_unique<nqxml::Document>(text);
        nqar::HandlerConstructors constructors{{"count", &counter}};
        const ref_ptr<VideoInput> input = server->openVideoInput(server->getVideoInputIds().at(0));
        system = new MarkerSystem(document->getRootNode(), constructors, input);
        ASSERT_TRUE(test::waitUntil([&] {
            system->update();
            return counter.poses > 0;
        }));
    }

    /// Counts the poses of all appearances.
    struct Counter : HandlerConstructor {
        struct Instance : InstanceHandler {
            explicit Instance(int& poses) : poses(poses) {}
            void update(const double*, const double*) override { ++poses; }
            void lost() override {}
            int& poses;
        };
        struct Handler : MarkerHandler {
            explicit Handler(int& poses) : poses(poses) {}
            ref_ptr<InstanceHandler> createInstance(int) override { return new Instance(poses); }
            int& poses;
        };
        MarkerHandler* create(const nqxml::Node&) override { return new Handler(poses); }
        std::vector<std::string> getTypes() const override { return {"count"}; }
        int poses = 0;
    };

    test::TemporaryDirectory folder;
    const std::filesystem::path path = folder / "marker.png";
    std::shared_ptr<VideoServer> server = std::make_shared<VideoServer>();
    std::unique_ptr<nqxml::Document> document;
    Counter counter;
    ref_ptr<MarkerSystem> system;
};

TEST_F(LiveCamera, SystemGoesCleanlyWhileFramesFlow)
{
    runUntilFound();
    system.reset();
    server.reset();
}

TEST_F(LiveCamera, UnpluggedCameraEndsTheReports)
{
    runUntilFound();
    std::filesystem::remove(path);
    ASSERT_TRUE(test::waitUntil([&] { return server->getVideoInputIds().empty(); }));
    system->update();
    const int poses = counter.poses;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    system->update();
    EXPECT_LE(counter.poses, poses + 1);
}

} // namespace
