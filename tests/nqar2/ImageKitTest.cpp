#include "MarkerRig.h"

#include <gmock/gmock.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <random>

using namespace test::ar;
using namespace testing;

namespace {

constexpr double pictureWidth = 3.2;
constexpr double pictureHeight = 2.4;

TEST(ImageKit, AFollowedPictureKeepsThePaceOfAKitOfOne)
{
    // Picture 4 held in view. A kit of picture 4 alone detects each frame four times on this thread, which sets the
    // camera's pace; meanwhile each frame goes through the other kit's input to its detection thread, which drops
    // it if busy. A kit that may follow more pictures than are in view updates picture 4 about as often.
    struct Kit {
        std::string what;
        std::vector<int> ids;
        int maxTrackables;
    };
    const std::vector<Kit> kits{{"a kit of two", {4, 5}, 2},
                                {"a kit of three", {4, 5, 6}, 3},
                                {"a kit of one that may follow two", {4}, 2}};
    constexpr int frames = 60;
    /// The camera's frames come this many times as far apart as the kit of one takes for one.
    constexpr int paceShare = 4;
    const Target picture{naturalPicture(4), pictureWidth, pictureHeight};
    std::vector<cv::Mat> images;
    std::mt19937 random(9);
    for (int frame = 0; frame < frames; ++frame) {
        const double t = frame / 30.0;
        cv::Mat image = clutter({640, 480}, random());
        const cv::Point2d centre(320 + 40 * std::sin(0.9 * t), 240 + 30 * std::sin(1.3 * t));
        drawTarget(image, picture, facingPose(pictureWidth, 260, 10 * std::sin(0.7 * t), 30, 20, centre));
        degrade(image, random);
        images.push_back(image);
    }
    const auto seenIn = [](const MarkerRig& rig) {
        return std::ranges::count_if(rig.detected(), [](const auto& object) { return object.id == 4; });
    };
    for (const auto& [what, ids, maxTrackables] : kits) {
        SCOPED_TRACE(what);
        test::TemporaryDirectory folder;
        MarkerRig alone(imageDetector(folder, {4}, 1), {4});
        MarkerRig kit(imageDetector(folder, ids, maxTrackables), ids);
        std::size_t seenAlone = 0;
        for (int frame = 0; frame < frames; ++frame) {
            const double t = frame / 30.0;
            kit.input().feed(images[frame], t);
            alone.process(images[frame], t);
            seenAlone += seenIn(alone);
            for (int again = 1; again < paceShare; ++again)
                alone.process(images[frame], t + again / (30.0 * paceShare));
        }
        ASSERT_GT(seenAlone, 0.9 * frames);
        const std::size_t seen = kit.sightings(4);
        // Searching every frame, as a kit that may follow more once did, gives a fifth and less.
        EXPECT_GT(double(seen) / double(seenAlone), 0.5) << seen << " updates against " << seenAlone;
    }
}

} // namespace
namespace {

TEST(ImageKit, APictureIsFoundAndPlacedInFramesOfEverySize)
{
    // At about the smallest width at which the search at the working width finds it in each frame size: the final
    // placing in the frame itself searches as far in the detector's own pixels whatever the frame's size.
    const Target picture{naturalPicture(4), pictureWidth, pictureHeight};
    for (const auto& [size, width] : {std::pair{cv::Size(640, 480), 200.0}, std::pair{cv::Size(1280, 720), 480.0},
                                      std::pair{cv::Size(1920, 1080), 700.0}}) {
        SCOPED_TRACE(std::to_string(size.width) + " by " + std::to_string(size.height));
        test::TemporaryDirectory folder;
        MarkerRig rig(imageDetector(folder, {4}, 1), {4}, size);
        std::mt19937 random(5);
        const Camera camera(size);
        PoseJudge judge(0.02, 5);
        int found = 0;
        constexpr int poses = 6;
        for (int pose = 0; pose < poses; ++pose) {
            const Pose truth = facingPose(pictureWidth, width, 10 * pose, 20, 30 * pose,
                                          {size.width / 2.0 + 20 * pose, size.height / 2.0}, camera);
            cv::Mat image = clutter(size, random());
            drawTarget(image, picture, truth, camera);
            degrade(image, random);
            // Each pose a while after the last, so that each is found anew.
            judge.judge(rig.process(image, pose * 2.0), {truth}, "pose " + std::to_string(pose));
            found += !rig.detected().empty();
        }
        EXPECT_EQ(found, poses);
        EXPECT_EQ(judge.wrong(), 0) << judge.summary();
    }
}

} // namespace
namespace {

TEST(ImageKit, EveryPictureOfALargeKitIsFoundAsItself)
{
    // The kit's index is made once, of every picture's features: each picture shown alone is found under its own id.
    constexpr int pictures = 16;
    std::vector<int> ids;
    for (int id = 1; id <= pictures; ++id)
        ids.push_back(id);
    test::TemporaryDirectory folder;
    MarkerRig rig(imageDetector(folder, ids, 1), ids);
    std::mt19937 random(11);
    double time = 0;
    for (const int shown : {1, 6, 11, 16}) {
        SCOPED_TRACE("picture " + std::to_string(shown));
        const Target picture{naturalPicture(shown), pictureWidth, pictureHeight};
        std::vector<int> found;
        // A while apart, so that each is found anew.
        for (int frame = 0; frame < 3; ++frame, time += 2) {
            cv::Mat image = clutter({640, 480}, random());
            drawTarget(image, picture, facingPose(pictureWidth, 260, 10, 20, 30, {320, 240}));
            degrade(image, random);
            rig.process(image, time);
            for (const auto& object : rig.detected())
                found.push_back(object.id);
        }
        EXPECT_THAT(found, Contains(shown));
        EXPECT_THAT(found, Each(shown));
    }
}

} // namespace
