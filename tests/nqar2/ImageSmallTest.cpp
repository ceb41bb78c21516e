#include "MarkerRig.h"
#include "support/Wait.h"

#include <gmock/gmock.h>

#include <cmath>
#include <random>
#include <sstream>

using namespace test::ar;
using namespace testing;

namespace {

constexpr double pictureWidth = 3.2;
constexpr double pictureHeight = 2.4;
constexpr double frameRate = 30;

TEST(ImageSmall, PicturesFromEightyPixelsAreFoundInEveryFrameSize)
{
    // Each picture is held for a third of a second, drifting a little, somewhere in the frame, spun and tilted its
    // own way; then the camera is covered until it is lost. It must be found while it is held, and every pose
    // placed within 2% of the distance and 5 degrees.
    const Target picture{naturalPicture(4), pictureWidth, pictureHeight};
    const std::vector<cv::Size> sizes = test::sanitized
                                            ? std::vector<cv::Size>{{1280, 720}}
                                            : std::vector<cv::Size>{{640, 480}, {1280, 720}, {1920, 1080}};
    const std::vector<double> widths = test::sanitized ? std::vector{80.0} : std::vector{80.0, 100.0, 140.0};
    constexpr int held = 10;
    const int poses = test::sanitized ? 2 : 6;
    for (const cv::Size size : sizes)
        for (const double width : widths) {
            std::ostringstream what;
            what << size << ", " << width << " px wide";
            SCOPED_TRACE(what.str());
            test::TemporaryDirectory folder;
            MarkerRig rig(imageDetector(folder, {4}, 1), {4}, size);
            const Camera camera(size);
            std::mt19937 random(7);
            PoseJudge judge(0.02, 5);
            int found = 0, posed = 0;
            double t = 0;
            for (int pose = 0; pose < poses; ++pose) {
                // Across the frame, from near its left edge to near its right, and up and down.
                const cv::Point2d from(size.width * (0.15 + 0.14 * pose), size.height * (0.3 + 0.08 * (pose % 4)));
                bool seen = false;
                for (int frame = 0; frame < held; ++frame) {
                    t += 1 / frameRate;
                    const cv::Point2d centre = from + cv::Point2d(0.4 * frame, -0.3 * frame);
                    const Pose truth = facingPose(pictureWidth, width, 35.0 * pose + frame, 10 + 4 * pose,
                                                  50.0 * pose, centre, camera);
                    cv::Mat image = clutter(size, random());
                    drawTarget(image, picture, truth, camera);
                    degrade(image, random);
                    const std::vector<Report> reports = rig.process(image, t);
                    judge.judge(reports, {truth}, "pose " + std::to_string(pose) + ", frame " + std::to_string(frame));
                    const bool placed = std::ranges::any_of(reports, [](const Report& r) { return r.kind != Report::LOST; });
                    seen = seen || placed;
                    posed += placed;
                }
                found += seen;
                t += 1; // Long enough to be lost.
                rig.process(cv::Mat(size, CV_8UC3, cv::Scalar::all(0)), t);
            }
            std::cout << what.str() << ": found " << found << " of " << poses << ", " << posed << " poses of "
                      << poses * held << "; " << judge.summary() << "\n";
            EXPECT_EQ(found, poses) << judge.summary();
            EXPECT_EQ(judge.wrong(), 0) << judge.summary();
        }
}

} // namespace
