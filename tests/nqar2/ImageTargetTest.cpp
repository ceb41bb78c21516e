#include "MarkerRig.h"

#include <gmock/gmock.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <sstream>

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

/// Where the picture lies in the frame, as a mask.
cv::Mat pictureArea(const Pose& pose)
{
    const Camera camera;
    std::vector<cv::Point> corners;
    for (const cv::Point3d corner : {cv::Point3d(-pictureWidth / 2, -pictureHeight / 2, 0),
                                     {pictureWidth / 2, -pictureHeight / 2, 0},
                                     {pictureWidth / 2, pictureHeight / 2, 0},
                                     {-pictureWidth / 2, pictureHeight / 2, 0}})
        corners.push_back(camera.project(pose, corner));
    cv::Mat area(camera.size, CV_8UC1, cv::Scalar(0));
    cv::fillConvexPoly(area, corners, cv::Scalar(255));
    return area;
}

/// Covers that share of the picture with a hand that reaches in from the right: a flat skin-coloured area, whose
/// edge leans a little. Gives the share covered.
double coverByHand(cv::Mat& frame, const Pose& pose, double share)
{
    if (share <= 0)
        return 0;
    const cv::Mat area = pictureArea(pose);
    const double total = cv::countNonZero(area);
    cv::Mat hand(frame.size(), CV_8UC1);
    int edge = frame.cols;
    double covered = 0;
    for (; edge > 0 && covered < share; edge -= 2) {
        hand.setTo(0);
        const std::array<cv::Point, 4> outline{
            {{edge + 40, 0}, {frame.cols, 0}, {frame.cols, frame.rows}, {edge - 40, frame.rows}}};
        cv::fillConvexPoly(hand, outline.data(), 4, cv::Scalar(255));
        covered = cv::countNonZero(area & hand) / total;
    }
    frame.setTo(cv::Scalar(150, 170, 215), hand);
    return covered;
}

TEST_F(ImageTarget, AHandOverThePictureNeverMovesItsPoseFarOff)
{
    // Free, then a hand slides over two thirds of the picture, stays, and slides away again.
    constexpr int stage = 30;
    PoseJudge judge(0.05, 5);
    int framesHalfCovered = 0, posesHalfCovered = 0, posesAfter = 0;
    for (int frame = 0; frame < 5 * stage; ++frame) {
        const double t = frame / frameRate;
        const Pose truth = heldByHand(t);
        const double share = frame < stage       ? 0
                             : frame < 2 * stage ? 2.0 / 3 * (frame - stage + 1) / stage
                             : frame < 3 * stage ? 2.0 / 3
                             : frame < 4 * stage ? 2.0 / 3 * (4 * stage - frame - 1) / stage
                                                 : 0;
        cv::Mat picture = clutter({640, 480}, random());
        drawTarget(picture, this->picture, truth);
        const double covered = coverByHand(picture, truth, share);
        degrade(picture, random);
        const std::vector<Report> reports = rig.process(picture, t);
        std::ostringstream when;
        when << "frame " << frame << ", " << covered * 100 << "% covered";
        judge.judge(reports, {truth}, when.str());
        const bool posed = std::ranges::any_of(reports, [](const Report& r) { return r.kind != Report::LOST; });
        if (frame >= stage && frame < 2 * stage && covered <= 0.5) {
            ++framesHalfCovered;
            posesHalfCovered += posed;
        }
        if (frame >= 4 * stage + 5)
            posesAfter += posed;
    }
    EXPECT_EQ(judge.wrong(), 0) << judge.summary();
    // While the hand covers up to half, the part in view carries the pose; once it is gone, the picture is followed.
    EXPECT_EQ(posesHalfCovered, framesHalfCovered) << judge.summary();
    EXPECT_EQ(posesAfter, stage - 5) << judge.summary();
}

TEST_F(ImageTarget, APictureTakenAwayAndPutBackElsewhereIsFollowedThere)
{
    // Gone within one frame, and back a few frames later, turned and moved, before the tracker has given it up.
    PoseJudge judge(0.05, 5);
    Pose last;
    int posesBack = 0;
    for (int frame = 0; frame < 90; ++frame) {
        const double t = frame / frameRate;
        const bool away = frame >= 30 && frame < 34;
        const Pose truth = frame < 30 ? heldByHand(t) : facingPose(pictureWidth, 230, 140, 25, 70, {300, 250});
        cv::Mat picture = clutter({640, 480}, random());
        if (!away)
            drawTarget(picture, this->picture, truth);
        degrade(picture, random);
        const std::vector<Report> reports = rig.process(picture, t);
        // While it is away, the tracker may still report where it was last.
        judge.judge(reports, {away ? last : truth}, "frame " + std::to_string(frame));
        if (!away)
            last = truth;
        if (frame >= 40)
            posesBack += std::ranges::any_of(reports, [](const Report& r) { return r.kind != Report::LOST; });
    }
    EXPECT_EQ(judge.wrong(), 0) << judge.summary();
    EXPECT_EQ(posesBack, 50) << judge.summary();
}

} // namespace
