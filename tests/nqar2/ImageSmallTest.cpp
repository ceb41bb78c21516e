#include "MarkerRig.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <sstream>
#include <tuple>

using namespace test::ar;
using namespace testing;

namespace {

constexpr double pictureWidth = 3.2;
constexpr double pictureHeight = 2.4;
constexpr double frameRate = 30;

/// A picture of each width in frames of each size, for the scenes of each seed: each held for a third of a second at
/// each of `poses` poses, moving a few pixels a frame, somewhere in the frame, spun and tilted its own way; then the
/// camera is covered until it is lost. Expects it found while it is held, followed from then on, and every pose placed
/// within 2% of the distance and 5 degrees.
void expectFoundAndFollowed(const std::vector<cv::Size>& sizes, const std::vector<double>& widths,
                            const std::vector<unsigned>& seeds, int poses)
{
    const Target picture{naturalPicture(4), pictureWidth, pictureHeight};
    constexpr int held = 10;
    for (const unsigned seed : seeds)
        for (const cv::Size size : sizes)
            for (const double width : widths) {
                std::ostringstream what;
                what << size.width << " by " << size.height << ", " << width << " px wide, grain " << seed;
                SCOPED_TRACE(what.str());
                test::TemporaryDirectory folder;
                MarkerRig rig(imageDetector(folder, {4}, 1), {4}, size);
                const Camera camera(size);
                std::mt19937 random(grain(seed));
                PoseJudge judge(0.02, 5);
                int found = 0, lostAfterFound = 0;
                double t = 0;
                for (int pose = 0; pose < poses; ++pose) {
                    // From near the frame's left edge to near its right, and up and down, each moving its own way.
                    const cv::Point2d from(size.width * (0.15 + 0.14 * pose), size.height * (0.3 + 0.08 * (pose % 4)));
                    const cv::Point2d step(3 * std::cos(pose), 3 * std::sin(pose));
                    bool seen = false;
                    for (int frame = 0; frame < held; ++frame) {
                        t += 1 / frameRate;
                        const Pose truth = facingPose(pictureWidth, width, 35.0 * pose + frame, 10 + 4 * pose,
                                                      50.0 * pose, from + frame * step, camera);
                        cv::Mat image = clutter(size, random());
                        drawTarget(image, picture, truth, camera);
                        degrade(image, random);
                        const std::vector<Report> reports = rig.process(image, t);
                        judge.judge(reports, {truth},
                                    "pose " + std::to_string(pose) + ", frame " + std::to_string(frame));
                        const bool detected = !rig.detected().empty();
                        lostAfterFound += seen && !detected;
                        seen = seen || detected;
                    }
                    found += seen;
                    t += 1; // Long enough to be lost.
                    rig.process(cv::Mat(size, CV_8UC3, cv::Scalar::all(0)), t);
                }
                EXPECT_EQ(found, poses) << judge.summary();
                EXPECT_EQ(lostAfterFound, 0) << judge.summary();
                EXPECT_EQ(judge.wrong(), 0) << judge.summary();
            }
}

TEST(ImageSmall, PicturesFromEightyPixelsAreFoundAndFollowedInEveryFrameSize)
{
    // 80 to 140 pixels are found by the search at the frame's full size alone; 400 pixels, in a 1920 by 1080 frame, by
    // neither search but for the detection model's larger scales. With the second grain, a picture 100 pixels wide in
    // a 1920 by 1080 frame was placed tilted 41 degrees the wrong way, the other pose of a small flat target, from the
    // first frame solved.
    // Under a sanitizer, the largest frame, which searches the most, at the least width.
    const std::vector<cv::Size> sizes = test::sanitized ? std::vector<cv::Size>{{1920, 1080}}
                                                        : std::vector<cv::Size>{{640, 480}, {1280, 720}, {1920, 1080}};
    const std::vector<double> widths = test::sanitized ? std::vector{80.0} : std::vector{80.0, 100.0, 140.0, 400.0};
    expectFoundAndFollowed(sizes, widths, {7u, 108u}, test::sanitized ? 2 : 6);
}

TEST(ImageSmall, AFirstFrameWhosePointsTipThePerspectiveIsNotPlacedTiltedTheWrongWay)
{
    // Pictures 80 pixels wide in a 1920 by 1080 frame, tilted 10 to 18 degrees: the points of the first frame in which
    // each was found fitted its twin, tilted 30 to 43 degrees the wrong way, better than the true pose by more than
    // their misses of a homography told, and the frames that followed, solved from it, kept it. Each case is a scene
    // that showed it, on another grain.
    for (const auto& [scene, seed] : {std::pair{1234u, 108u}, {1234u, 7u}, {4242u, 7u}}) {
        SCOPED_TRACE("grain " + std::to_string(scene));
        const PinnedGrain pinned(scene);
        expectFoundAndFollowed({{1920, 1080}}, {80.0}, {seed}, 6);
    }
}

TEST(ImageSmall, ADriftingPictureIsNotHeldForAReadoutThatItsPointsCannotShow)
{
    // Pictures 120 pixels wide in a 640 by 480 frame, tilted 18 degrees, drifting mostly down at 90 px/s and turning a
    // degree a frame before a camera that reads its rows at once. Along the columns a shear is nearly a tilt: the
    // readouts of 0.056 to 0.070 s that the frames before showed together sheared the points 2.4 to 5.8 squares of
    // their noise from a rigid pose, and each frame's points placed the picture within 0.31 degrees. Five frames in a
    // row were held for them, and the picture was reported with the pose of the frame before, 5 degrees off at the
    // last. The scenes of both seeds on this grain showed it.
    const PinnedGrain pinned(54);
    expectFoundAndFollowed({{640, 480}}, {120.0}, {7u, 108u}, 6);
}

TEST(ImageSmall, APictureBelowEightyPixelsIsLostRatherThanTiltedTheWrongWay)
{
    // 60 and 70 pixels wide, far off in a 1920 by 1080 frame, held and moved for half a second at tilts of 5 to 30
    // degrees: its points placed it tilted 30 to 40 degrees the wrong way now and then. Each pose placed is the true
    // one.
    const Target picture{naturalPicture(4), pictureWidth, pictureHeight};
    const cv::Size size(1920, 1080);
    const Camera camera(size);
    const std::vector<double> widths = test::sanitized ? std::vector{60.0} : std::vector{60.0, 70.0};
    const int poses = test::sanitized ? 4 : 12;
    constexpr int held = 15;
    for (const double width : widths) {
        SCOPED_TRACE(std::to_string(int(width)) + " px wide");
        test::TemporaryDirectory folder;
        MarkerRig rig(imageDetector(folder, {4}, 1), {4}, size);
        std::mt19937 random(grain(11));
        PoseJudge judge(0.02, 5);
        double t = 0;
        for (int pose = 0; pose < poses; ++pose) {
            const cv::Point2d from(size.width * (0.15 + 0.06 * pose), size.height * (0.25 + 0.05 * (pose % 6)));
            const cv::Point2d step(2.5 * std::cos(pose * 1.3), 2.5 * std::sin(pose * 1.3));
            for (int frame = 0; frame < held; ++frame) {
                t += 1 / frameRate;
                const Pose truth = facingPose(pictureWidth, width, 31.0 * pose + frame, 5 + 2.5 * (pose % 11),
                                              47.0 * pose, from + frame * step, camera);
                cv::Mat image = clutter(size, random());
                drawTarget(image, picture, truth, camera);
                degrade(image, random);
                judge.judge(rig.process(image, t), {truth}, "pose " + std::to_string(pose));
            }
            t += 1; // Long enough to be lost.
            rig.process(cv::Mat(size, CV_8UC3, cv::Scalar::all(0)), t);
        }
        EXPECT_EQ(judge.wrong(), 0) << judge.summary();
    }
}

/// A picture of each width before photographs of shapes and text that fill a 1920 by 1080 frame, held for five frames
/// at each of `poses` poses and then lost: expects it seen at every pose, and no pose wrong.
void expectFoundBeforePhotographs(const std::vector<double>& widths, int poses)
{
    const Target picture{naturalPicture(4), pictureWidth, pictureHeight};
    const cv::Size size(1920, 1080);
    const Camera camera(size);
    for (const double width : widths) {
        SCOPED_TRACE(std::to_string(int(width)) + " px wide");
        test::TemporaryDirectory folder;
        MarkerRig rig(imageDetector(folder, {4}, 1), {4}, size);
        std::mt19937 random(grain(5));
        PoseJudge judge(0.02, 5);
        int found = 0;
        double t = 0;
        for (int pose = 0; pose < poses; ++pose) {
            cv::Mat grey, image;
            cv::resize(naturalPicture(9 + pose), grey, size);
            cv::cvtColor(grey, image, cv::COLOR_GRAY2BGR);
            const Pose truth =
                facingPose(pictureWidth, width, 30 * pose, 15, 40 * pose,
                           {size.width * (0.2 + 0.12 * pose), size.height * (0.3 + 0.08 * pose)}, camera);
            drawTarget(image, picture, truth, camera);
            degrade(image, random);
            bool seen = false;
            for (int frame = 0; frame < 5; ++frame) {
                t += 1 / frameRate;
                judge.judge(rig.process(image, t), {truth}, "pose " + std::to_string(pose));
                seen = seen || !rig.detected().empty();
            }
            found += seen;
            t += 1; // Long enough to be lost.
            rig.process(cv::Mat(size, CV_8UC3, cv::Scalar::all(0)), t);
        }
        EXPECT_EQ(found, poses) << judge.summary();
        EXPECT_EQ(judge.wrong(), 0) << judge.summary();
    }
}

TEST(ImageSmall, APictureBeforeAPhotographIsFoundInAFullHdFrame)
{
    // Pictures too small for the search at the working width, before photographs of shapes and text that fill a
    // 1920 by 1080 frame: most of the matches of the search at full size are the photograph's.
    const std::vector<double> widths = test::sanitized ? std::vector{300.0} : std::vector{200.0, 300.0, 450.0};
    expectFoundBeforePhotographs(widths, test::sanitized ? 2 : 6);
}

TEST(ImageSmall, APlaceThatFollowingRefutesIsTriedLastInTheSameFrame)
{
    // The search of a frame takes the first place that agrees with a picture's matches, and following may refute
    // it; the frame was then searched again, which found the same place first and was refuted again, in every frame.
    // Each case is a scene that showed it: on grain 909, the working image averaged over the frame placed a picture
    // 450 pixels wide from 7 of the photograph's matches, which ended the search before the frame's full size, where
    // the picture is found; on grain 45, the frame's full size placed one 200 pixels wide, at one of its six poses,
    // at a group of the photograph's matches before the group of the picture's own.
    for (const auto& [scene, width, poses] : {std::tuple{909u, 450.0, 1}, {45u, 200.0, 6}}) {
        SCOPED_TRACE("grain " + std::to_string(scene));
        const PinnedGrain pinned(scene);
        expectFoundBeforePhotographs({width}, poses);
    }
}

} // namespace
