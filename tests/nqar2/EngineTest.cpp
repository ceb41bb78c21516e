#include "MarkerRig.h"
#include "nqar2/DashDotDetector.h"
#include "nqar2/TypeRegistry.h"
#include "nqar2/VideoDriver_OpenCV.h"
#include "nqar2/VideoServer.h"
#include "nqar2/base/Exception.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <opencv2/imgcodecs.hpp>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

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
