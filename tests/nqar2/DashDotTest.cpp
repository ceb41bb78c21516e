#include "MarkerRig.h"

#include <gmock/gmock.h>

#include <map>
#include <random>

using namespace test::ar;
using namespace testing;

namespace {

constexpr double markerSize = 2.0;
constexpr double frameInterval = 0.04;

struct Truth {
    int id;
    Pose pose;
    double tilt;
};

/// A marker at a random pose, over clutter, blurred and noisy.
struct Scene {
    cv::Mat frame;
    Truth truth;
};

class Scenes {
public:
    explicit Scenes(unsigned seed) : random_(seed)
    {
        for (const int id : {1, 2, 3})
            markers_[id] = dashDotMarker(id, markerSize);
    }

    /// A pose that keeps the whole marker, paper included, in the frame.
    Truth randomTruth(int id)
    {
        std::uniform_real_distribution<double> width(100, 240), angle(0, 360), tilt(0, 60), unit(0, 1);
        const double paper = markers_.at(id).width / 2;
        for (;;) {
            const double tilted = tilt(random_);
            const cv::Point2d centre(unit(random_) * 640, unit(random_) * 480);
            const Pose pose = facingPose(markerSize, width(random_), angle(random_), tilted, angle(random_), centre);
            const cv::Rect2d inside(0, 0, 640, 480);
            const bool visible = std::ranges::all_of(std::array{-paper, paper}, [&](double x) {
                return std::ranges::all_of(std::array{-paper, paper}, [&](double y) {
                    return inside.contains(camera_.project(pose, {x, y, 0}));
                });
            });
            if (visible)
                return {id, pose, tilted};
        }
    }

    cv::Mat render(const Truth& truth)
    {
        cv::Mat frame = clutter(camera_.size, random_());
        drawTarget(frame, markers_.at(truth.id), truth.pose, camera_);
        degrade(frame, random_);
        return frame;
    }

    cv::Mat clutterOnly()
    {
        cv::Mat frame = clutter(camera_.size, random_());
        degrade(frame, random_);
        return frame;
    }

private:
    std::mt19937 random_;
    Camera camera_;
    std::map<int, Target> markers_;
};

class DashDot : public Test {
protected:
    test::TemporaryDirectory folder;
    MarkerRig rig{dashDotDetector(folder, {1, 2, 3}, markerSize), {1, 2, 3}};
    double time = 0;

    std::vector<Report> next(const cv::Mat& frame)
    {
        time += frameInterval;
        return rig.process(frame, time);
    }

    /// A frame without the marker, long after, so that the tracker forgets it.
    void forget()
    {
        time += 1;
        rig.process(cv::Mat(480, 640, CV_8UC3, cv::Scalar(128, 128, 128)), time);
    }
};

TEST_F(DashDot, FindsTiltedSpunMarkersAndReportsTheirPoses)
{
    Scenes scenes(7);
    int frames = 0, found = 0, wrong = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const Truth truth = scenes.randomTruth(1 + trial % 3);
        SCOPED_TRACE("trial " + std::to_string(trial) + ", tilt " + std::to_string(truth.tilt));
        std::optional<Report> last;
        for (int still = 0; still < 6; ++still) {
            for (const Report& report : next(scenes.render(truth)))
                if (report.kind != Report::LOST)
                    last = report;
            ++frames;
            const auto& objects = rig.detected();
            found += std::count_if(objects.begin(), objects.end(), [&](const auto& o) { return o.id == truth.id; });
            wrong += std::count_if(objects.begin(), objects.end(), [&](const auto& o) { return o.id != truth.id; });
        }
        ASSERT_TRUE(last) << "never reported";
        EXPECT_EQ(last->id, truth.id);
        const double distance = cv::norm(truth.pose.position);
        EXPECT_LT(cv::norm(last->pose.position - truth.pose.position), 0.01 * distance);
        if (truth.tilt >= 20) {
            EXPECT_LT(angleBetween(last->pose.rotation, truth.pose.rotation), 2.0);
        }
        forget();
    }
    EXPECT_GE(found, 0.95 * frames);
    EXPECT_EQ(wrong, 0);
}

TEST_F(DashDot, StillMarkerBarelyJitters)
{
    Scenes scenes(11);
    Camera camera;
    const Truth truth{2, facingPose(markerSize, 140, 30, 35, 70, {300, 250}), 35};
    std::vector<cv::Point2d> centres;
    for (int frame = 0; frame < 40; ++frame) {
        for (const Report& report : next(scenes.render(truth)))
            if (report.kind == Report::MOVED)
                centres.push_back(camera.project(report.pose, {0, 0, 0}));
    }
    ASSERT_GE(centres.size(), 30u);
    const cv::Point2d first = centres.front();
    for (const cv::Point2d& centre : centres)
        EXPECT_LT(cv::norm(centre - first), 0.5);
}

TEST_F(DashDot, ClutterAloneReportsNothing)
{
    Scenes scenes(5);
    for (int frame = 0; frame < 60; ++frame) {
        EXPECT_THAT(next(scenes.clutterOnly()), IsEmpty());
        EXPECT_THAT(rig.detected(), IsEmpty());
    }
}

} // namespace
