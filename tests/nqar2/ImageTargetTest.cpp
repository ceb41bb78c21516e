#include "MarkerRig.h"

#include <gmock/gmock.h>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <numbers>
#include <random>

using namespace test::ar;
using namespace testing;

namespace {

constexpr double pictureWidth = 3.2;
constexpr double pictureHeight = 2.4;
constexpr double frameRate = 30;

/// The "detector" element of an image detector with the pictures of two seeds, written into the folder.
std::string imageDetector(const test::TemporaryDirectory& folder)
{
    std::string planes;
    for (const int id : {4, 5}) {
        const auto path = folder / ("picture" + std::to_string(id) + ".png");
        cv::imwrite(path.string(), naturalPicture(id));
        planes += "<plane_image id='" + std::to_string(id) +
                  "' phys_width='3.2' phys_height='2.4' grid_rows='4' "
                  "grid_cols='4' filename='" +
                  path.string() + "'/>";
    }
    return "<detector type='image'><kit max_trackables='1'>" + planes + "</kit></detector>";
}

/// Where a hand that holds the picture is at a time: it drifts, sways and turns slowly.
Pose heldByHand(double t)
{
    const double spin = 15 * std::sin(0.7 * t);
    const double tilt = 30 + 8 * std::sin(1.1 * t);
    const cv::Point2d centre(320 + 60 * std::sin(0.9 * t), 240 + 40 * std::sin(1.3 * t + 1));
    return facingPose(pictureWidth, 250 + 30 * std::sin(0.5 * t), spin, tilt, 20 + 10 * std::sin(0.4 * t), centre);
}

class ImageTarget : public Test {
protected:
    test::TemporaryDirectory folder;
    MarkerRig rig{imageDetector(folder), {4, 5}};
    Target picture{naturalPicture(4), pictureWidth, pictureHeight};
    std::mt19937 random{3};
};

TEST_F(ImageTarget, GlidingPictureIsFoundOnceAndNeverLost)
{
    int found = 0, lost = 0, moved = 0;
    for (int frame = 0; frame < 150; ++frame) {
        const double t = frame / frameRate;
        const Pose truth = heldByHand(t);
        cv::Mat picture = clutter({640, 480}, random());
        drawTarget(picture, this->picture, truth);
        degrade(picture, random);
        for (const Report& report : rig.process(picture, t)) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            EXPECT_EQ(report.id, 4);
            found += report.kind == Report::FOUND;
            lost += report.kind == Report::LOST;
            if (report.kind != Report::MOVED)
                continue;
            ++moved;
            EXPECT_LT(cv::norm(report.pose.position - truth.position), 0.01 * cv::norm(truth.position));
            EXPECT_LT(angleBetween(report.pose.rotation, truth.rotation), 2.0);
        }
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(lost, 0);
    EXPECT_GT(moved, 140);
}

TEST_F(ImageTarget, APictureThatLeavesIsFoundAgainEachTimeItComesBack)
{
    // In between, the camera is covered: tracking finds nothing at all.
    constexpr int visits = 3, framesIn = 30, framesOut = 15;
    int found = 0, lost = 0;
    for (int frame = 0; frame < visits * (framesIn + framesOut); ++frame) {
        const double t = frame / frameRate;
        const bool inView = frame % (framesIn + framesOut) < framesIn;
        cv::Mat picture = inView ? clutter({640, 480}, random()) : cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0));
        if (inView) {
            drawTarget(picture, this->picture, heldByHand(t));
            degrade(picture, random);
        }
        for (const Report& report : rig.process(picture, t)) {
            found += report.kind == Report::FOUND;
            lost += report.kind == Report::LOST;
        }
    }
    EXPECT_EQ(found, visits);
    EXPECT_EQ(lost, visits);
}

TEST_F(ImageTarget, StillPictureBarelyJitters)
{
    Camera camera;
    const Pose truth = heldByHand(0);
    cv::Mat background = clutter({640, 480}, 9);
    drawTarget(background, picture, truth);
    std::vector<cv::Point2d> centres;
    for (int frame = 0; frame < 60; ++frame) {
        cv::Mat noisy = background.clone();
        degrade(noisy, random);
        for (const Report& report : rig.process(noisy, frame / frameRate))
            if (report.kind == Report::MOVED)
                centres.push_back(camera.project(report.pose, {0, 0, 0}));
    }
    ASSERT_GE(centres.size(), 50u);
    const cv::Point2d last = centres.back();
    for (std::size_t index = centres.size() - 30; index < centres.size(); ++index)
        EXPECT_LT(cv::norm(centres[index] - last), 0.5);
}

TEST_F(ImageTarget, BlankAndClutteredFramesReportNothing)
{
    EXPECT_THAT(rig.process(cv::Mat(480, 640, CV_8UC3, cv::Scalar(0, 0, 0)), 0), IsEmpty());
    for (int frame = 1; frame < 30; ++frame)
        EXPECT_THAT(rig.process(clutter({640, 480}, frame), frame / frameRate), IsEmpty());
}

} // namespace
