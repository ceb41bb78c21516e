#include "MarkerRig.h"
#include "nqar2/ImageKit.h"
#include "support/ArPeers.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>
#include <sstream>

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
    std::mt19937 random(grain(9));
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
        // Searching every frame, as a kit that may follow more once did, gives a fifth and less; a machine with more
        // threads at work than cores gives the other kit's detection thread less of its time than this one's, which
        // has given it as little as half as many.
        EXPECT_GT(double(seen) / double(seenAlone), 0.35) << seen << " updates against " << seenAlone;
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
        std::mt19937 random(grain(5));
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
    std::mt19937 random(grain(11));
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

/// White squares in black ones along each side, their corners 11 and 15 pixels from it: keypoints by the border
/// whatever the clutter's grain.
void markBorder(cv::Mat& image)
{
    constexpr int spacing = 160, inset = 13;
    const auto mark = [&](cv::Point centre) {
        cv::rectangle(image, centre - cv::Point(6, 6), centre + cv::Point(6, 6), cv::Scalar::all(0), cv::FILLED);
        cv::rectangle(image, centre - cv::Point(2, 2), centre + cv::Point(2, 2), cv::Scalar::all(255), cv::FILLED);
    };
    for (int x = spacing / 2; x < image.cols; x += spacing) {
        mark({x, inset});
        mark({x, image.rows - 1 - inset});
    }
    for (int y = spacing / 2; y < image.rows; y += spacing) {
        mark({inset, y});
        mark({image.cols - 1 - inset, y});
    }
}

} // namespace
namespace {

TEST(ImageKit, AFineSearchDescribesItsKeypointsAsBriskDoesInTheWholeImage)
{
    // The fine search of a large image describes each keypoint from the pixels about it alone, and of a small one
    // with many keypoints the whole image: the same keypoints as BRISK keeps in the whole image, those by the border
    // too, in the same order, and the same descriptors but for the few bits of the whole image's rounding.
    const nqar::ref_ptr<nqar::ImageKit> kit(new nqar::ImageKit);
    const cv::Ptr<cv::BRISK> brisk = cv::BRISK::create(255, 4, 1.0f);
    std::mt19937 random(grain(21));
    constexpr double roundingBits = 8;
    for (const cv::Size size : {cv::Size(640, 480), cv::Size(1920, 1080), cv::Size(2560, 1440)}) {
        SCOPED_TRACE(size);
        cv::Mat image = clutter(size, random()), grey;
        drawTarget(image, {naturalPicture(4), pictureWidth, pictureHeight},
                   facingPose(pictureWidth, 0.3 * size.width, 20, 15, 30, {size.width * 0.4, size.height * 0.5},
                              Camera(size)),
                   Camera(size));
        markBorder(image);
        degrade(image, random);
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
        // Every keypoint of FAST's, none left out for the cells' shares.
        std::vector<cv::KeyPoint> ours, chosen;
        cv::Mat described, expected;
        kit->detectAndComputeFine(grey, 100000, ours, described);
        cv::FastFeatureDetector::create(20, true)->detect(grey, chosen);
        brisk->compute(grey, chosen, expected);
        ASSERT_EQ(ours.size(), chosen.size());
        ASSERT_GT(ours.size(), 100u);
        int nearBorder = 0, same = 0, roundedApart = 0;
        double farthest = 0;
        for (std::size_t index = 0; index < ours.size(); ++index) {
            ASSERT_EQ(ours[index].pt, chosen[index].pt) << index;
            const double bits = cv::norm(described.row(int(index)), expected.row(int(index)), cv::NORM_HAMMING);
            farthest = std::max(farthest, bits);
            same += bits == 0;
            roundedApart += bits > roundingBits;
            const cv::Point2f at = ours[index].pt;
            nearBorder += std::min({at.x, at.y, size.width - at.x, size.height - at.y}) < 16;
        }
        std::cout << size << ": " << ours.size() << " keypoints, " << nearBorder << " by the border, " << same
                  << " described alike, the others by " << farthest << " bits at most\n";
        EXPECT_GT(nearBorder, 0);
        // The whole image's integral image sums values too large for a float to hold exactly: a keypoint's
        // descriptor may differ by a few bits, and one whose orientation lies that near the edge of its step by a
        // few more. A keypoint read from other pixels differs by half its bits.
        EXPECT_LE(farthest, 32);
        EXPECT_LE(roundedApart, int(ours.size()) / 500);
        EXPECT_GT(same, 0.9 * double(ours.size()));
    }
}

/// After one to three frames of clutter alone, which the working width alone searches, a picture large enough for
/// that search comes into view, in each quarter of the frame in turn, spun and tilted its own way in each: of
/// `draws` such first frames of each size it must be found wherever ORB finds it. The picture, the clutter and the
/// frames' grain are moved by `scene` from their own seeds, as a grain moves them.
void expectLargeFoundInFirstFrame(const std::vector<std::pair<cv::Size, double>>& cases, unsigned scene)
{
    const Target picture{naturalPicture(4 + scene), pictureWidth, pictureHeight};
    const OrbFinder peer(picture.picture);
    constexpr int draws = 24;
    for (const auto& [size, width] : cases) {
        std::ostringstream what;
        what << size.width << " by " << size.height << ", " << width << " px wide, scene " << scene;
        SCOPED_TRACE(what.str());
        const Camera camera(size);
        int found = 0, peerFound = 0;
        for (int draw = 0; draw < draws; ++draw) {
            test::TemporaryDirectory folder;
            const int id = 4 + int(scene);
            MarkerRig rig(imageDetector(folder, {id}, 1), {id}, size);
            std::mt19937 random(grain(100 + scene + unsigned(draw)));
            double t = 0;
            for (int frame = 0; frame <= draw % 3; ++frame) {
                cv::Mat empty = clutter(size, random() + scene);
                degrade(empty, random);
                rig.process(empty, t += 1 / 30.0);
            }
            const int quarter = draw % 4;
            const cv::Point2d centre(size.width * (quarter % 2 ? 0.7 : 0.3), size.height * (quarter / 2 ? 0.65 : 0.35));
            const Pose truth = facingPose(pictureWidth, width, 40.0 * quarter, 20, 60.0 * quarter, centre, camera);
            cv::Mat image = clutter(size, random() + scene);
            drawTarget(image, picture, truth, camera);
            degrade(image, random);
            rig.process(image, t += 1 / 30.0);
            const auto corners = peer.find(image);
            const bool theirs =
                corners && farthestCorner(*corners, projectedCorners(picture, truth, camera)) < 0.05 * width;
            peerFound += theirs;
            found += theirs && !rig.detected().empty();
        }
        std::cout << what.str() << ": found in " << found << " of the " << peerFound << " first frames where ORB "
                  << "found it, of " << draws << "\n";
        EXPECT_EQ(found, peerFound);
        EXPECT_GT(peerFound, draws / 2);
    }
}

TEST(ImageKit, ALargePictureComingIntoViewIsFoundInItsFirstFrameWhateverTheGrain)
{
    std::vector<std::pair<cv::Size, double>> cases = {{{1280, 720}, 470}, {{1920, 1080}, 700}};
    if (!test::sanitized)
        cases.push_back({{3840, 2160}, 1400});
    expectLargeFoundInFirstFrame(cases, 0);
}

TEST(ImageKit, ALargePictureThatTheWorkingWidthGlimpsesIsLookedForInTheAveragedFrame)
{
    // On other grains, a picture a third of the frame wide, spun 80 degrees in the lower left quarter, gave the
    // working width 1 to 3 matches, too few to place it: it was missed in 1 to 3 of 24 first frames at 1280 by 720 and
    // 1920 by 1080, where ORB found it, until the working level averaged the frame.
    // Under a sanitizer, the smaller frame on one grain.
    std::vector<std::pair<cv::Size, double>> cases = {{{1280, 720}, 470}};
    std::vector<unsigned> scenes = {1234};
    if (!test::sanitized) {
        cases.push_back({{1920, 1080}, 700});
        scenes.push_back(4242);
    }
    for (const unsigned scene : scenes)
        expectLargeFoundInFirstFrame(cases, scene);
    // In a frame twelve times the working width, a working level made of the 2 by 2 pixels about each of its pixels'
    // centres missed the picture in 2 and 1 of the 24 first frames on these grains, glimpsing it by 1 or 2 matches.
    if (!test::sanitized)
        for (const unsigned pinned : {1234u, 4242u}) {
            const PinnedGrain pin(pinned);
            expectLargeFoundInFirstFrame({{{3840, 2160}, 1400}}, 0);
        }
}

TEST(ImageKit, ALargePictureIsFoundInItsFirstFrameWhereTheFrameIsNoWholeNumberOfWorkingWidths)
{
    // A frame that is not a whole number of working widths, whose level's blocks are a fraction of a pixel wider and
    // higher than a whole number, had a working level made of the 2 by 2 pixels about each of its pixels' centres: on
    // these grains it missed the picture in 1 to 3 of the 24 first frames, glimpsing it by 1 or 2 matches, where ORB
    // found it.
    // Under a sanitizer, the smallest frame.
    std::vector<std::pair<unsigned, std::vector<std::pair<cv::Size, double>>>> pinned{{1234, {{{1366, 768}, 498.59}}}};
    if (!test::sanitized) {
        pinned.front().second.insert(pinned.front().second.end(), {{{2400, 1350}, 876}, {{3000, 1687}, 1095}});
        pinned.push_back({4242, {{{2048, 1152}, 748}}});
    }
    for (const auto& [grain, cases] : pinned) {
        const PinnedGrain pin(grain);
        expectLargeFoundInFirstFrame(cases, 0);
    }
}

TEST(ImageKit, APictureComingIntoViewIsFoundWhereverOrbFindsItInKitsOfOneToEight)
{
    // Frames of clutter alone, then the first picture of the kit held for six frames, somewhere else each time, in
    // each quarter of the frame in turn. A picture large enough for the search at the working width is found in the
    // first frame that shows it; one that needs a finer width, which frames with nothing in view search every fourth
    // frame, from the fourth at the latest. From then on it is reported in every frame where ORB with 2000
    // features finds it, and never placed wrong.
    struct Case {
        int kit;
        cv::Size size;
        double width;
        bool large;
    };
    std::vector<Case> cases;
    for (const int kit : test::sanitized ? std::vector{4} : std::vector{1, 4, 8})
        for (const auto& [size, width, large] : {std::tuple{cv::Size(640, 480), 260.0, true},
                                                 {cv::Size(640, 480), 120.0, false},
                                                 {cv::Size(1920, 1080), 700.0, true},
                                                 {cv::Size(1920, 1080), 260.0, false}})
            cases.push_back({kit, size, width, large});
    // Frames more than six working widths across have two finer widths; a picture that the first of them finds is
    // still found from the fourth frame at the latest.
    if (!test::sanitized) {
        cases.push_back({1, {3840, 2160}, 520, false});
        cases.push_back({4, {2400, 1350}, 324, false});
    }
    constexpr int held = 6;
    constexpr int searchedWithin = 4;
    const Target picture{naturalPicture(4), pictureWidth, pictureHeight};
    const OrbFinder peer(picture.picture);
    for (const auto& [kitSize, size, width, large] : cases) {
        std::ostringstream what;
        what << "a kit of " << kitSize << ", " << size.width << " by " << size.height << ", " << width << " px wide";
        SCOPED_TRACE(what.str());
        std::vector<int> ids;
        for (int id = 4; id < 4 + kitSize; ++id)
            ids.push_back(id);
        test::TemporaryDirectory folder;
        MarkerRig rig(imageDetector(folder, ids, 1), ids, size);
        const Camera camera(size);
        std::mt19937 random(grain(13));
        PoseJudge judge(0.02, 5);
        int peerFound = 0, missed = 0, latest = 0;
        double t = 0;
        for (int pose = 0; pose < 4; ++pose) {
            // Long enough for the last to be lost; as many frames as the pose's number and one more, so that the
            // first frame that shows the picture is searched in another part each time.
            for (int frame = 0; frame <= pose; ++frame) {
                cv::Mat empty = clutter(size, random());
                degrade(empty, random);
                rig.process(empty, t += 1);
                ASSERT_TRUE(rig.detected().empty());
            }
            const cv::Point2d centre(size.width * (pose % 2 ? 0.7 : 0.3), size.height * (pose / 2 ? 0.65 : 0.35));
            int first = held;
            for (int frame = 0; frame < held; ++frame) {
                const Pose truth = facingPose(pictureWidth, width, 40.0 * pose + frame, 20, 60.0 * pose,
                                              centre + cv::Point2d(frame, 0), camera);
                cv::Mat image = clutter(size, random());
                drawTarget(image, picture, truth, camera);
                degrade(image, random);
                judge.judge(rig.process(image, t += 1 / 30.0), {truth}, "pose " + std::to_string(pose));
                const bool ours =
                    std::ranges::any_of(rig.detected(), [](const auto& object) { return object.id == 4; });
                if (ours)
                    first = std::min(first, frame);
                const auto corners = peer.find(image);
                const bool theirs =
                    corners && farthestCorner(*corners, projectedCorners(picture, truth, camera)) < 0.05 * width;
                if (frame >= (large ? 0 : searchedWithin - 1) && theirs) {
                    ++peerFound;
                    missed += !ours;
                }
            }
            latest = std::max(latest, first);
        }
        std::cout << what.str() << ": ORB in " << peerFound << " of the frames judged, missed in " << missed
                  << "; found at the latest in frame " << latest + 1 << " in view\n";
        EXPECT_EQ(missed, 0);
        EXPECT_LT(latest, large ? 1 : searchedWithin);
        EXPECT_EQ(judge.wrong(), 0) << judge.summary();
    }
}

} // namespace
