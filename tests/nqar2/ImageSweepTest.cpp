#include "MarkerRig.h"
#include "nqar2/SimpleMarkerTracker.h"
#include "support/ArPeers.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <deque>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>

using namespace test::ar;
using namespace testing;

namespace {

constexpr double pictureWidth = 3.2;
constexpr double pictureHeight = 2.4;
constexpr double frameRate = 30;

/// Smears the frame along the direction over that many pixels, centred on each pixel: the blur of a camera that
/// moves that far while its shutter is open.
void smear(cv::Mat& frame, cv::Point2d direction, double length)
{
    if (length < 1)
        return;
    const int side = 2 * static_cast<int>(std::ceil(length / 2)) + 1;
    cv::Mat kernel(side, side, CV_32F, cv::Scalar(0));
    const cv::Point2d centre(side / 2, side / 2), half = direction * (length / 2);
    constexpr int steps = 64;
    for (int step = 0; step <= steps; ++step) {
        const cv::Point2d at = centre - half + 2.0 * half * step / steps;
        // Split between the four pixels around the point, so that the smear is as long as asked.
        const int x = static_cast<int>(std::floor(at.x)), y = static_cast<int>(std::floor(at.y));
        const double fx = at.x - x, fy = at.y - y;
        const auto add = [&](int px, int py, double weight) {
            if (px >= 0 && py >= 0 && px < side && py < side)
                kernel.at<float>(py, px) += static_cast<float>(weight);
        };
        add(x, y, (1 - fx) * (1 - fy));
        add(x + 1, y, fx * (1 - fy));
        add(x, y + 1, (1 - fx) * fy);
        add(x + 1, y + 1, fx * fy);
    }
    kernel /= cv::sum(kernel)[0];
    cv::filter2D(frame, frame, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
}

struct Sweep {
    double speed;     ///< Camera pixels a frame, in the middle of the sweep.
    double blurShare; ///< Of the way moved in a frame, how much the shutter smears.
    int seenEvery;    ///< The tracker is given every n-th frame, as a busy machine drops the others.
    bool fromTurn;    ///< The picture comes into view at a turning point, or in the middle of a sweep.
    double direction; ///< Of the sweep, in degrees from the frame's rows.
};

std::string describe(const Sweep& sweep)
{
    std::ostringstream text;
    text << sweep.speed << " px a frame, blur " << sweep.speed * sweep.blurShare << " px, every " << sweep.seenEvery
         << (sweep.seenEvery == 1   ? "st"
             : sweep.seenEvery == 2 ? "nd"
                                    : "rd")
         << " frame, from " << (sweep.fromTurn ? "a turn" : "the middle") << ", at " << sweep.direction << " degrees";
    return text.str();
}

std::vector<Sweep> sweeps()
{
    std::vector<Sweep> table;
    const std::vector<double> speeds =
        test::sanitized ? std::vector<double>{11, 33} : std::vector<double>{11, 22, 33, 44};
    const std::vector<int> everies = test::sanitized ? std::vector{1, 3} : std::vector{1, 2, 3};
    for (const double speed : speeds)
        for (const double blur : {0.0, 0.5})
            for (const int every : everies)
                for (const bool fromTurn : {true, false})
                    table.push_back({speed, blur, every, fromTurn, speed == 22 ? 30.0 : speed == 44 ? 90.0 : 0.0});
    return table;
}

constexpr int seenFrames = 36;
/// How many numbers a sweep draws: two a frame, for its clutter and its noise.
constexpr int drawsPerSweep = 2 * seenFrames;

/// Sweeps a picture 200 px wide from side to side and back as a hand does, fastest in the middle, over frames of
/// clutter drawn from `random`, and judges every pose reported. In a frame wider than 640 px, the picture and its
/// sweep are as large a share of it.
void runSweep(const Sweep& sweep, std::mt19937& random, PoseJudge& judge, cv::Size frameSize = Camera().size)
{
    const Target picture{naturalPicture(4), pictureWidth, pictureHeight};
    const Camera camera(frameSize);
    const double enlarged = frameSize.width / 640.0;
    const double reach = 150 * enlarged; // From the middle of the frame to each turn, in pixels.
    test::TemporaryDirectory folder;
    MarkerRig rig(imageDetector(folder, {4}), {4}, frameSize);
    constexpr double degree = std::numbers::pi / 180;
    const cv::Point2d direction(std::cos(sweep.direction * degree), std::sin(sweep.direction * degree));
    const double pace = sweep.speed / reach; // Radians a frame.
    const double start = sweep.fromTurn ? std::numbers::pi / 2 / pace : 0;
    // The times and truths of the frames where the picture was seen, within the tracker's absence limit: a frame that
    // the tracker holds, though the picture was seen in it, keeps the pose of one of them, and a frame where the
    // picture is missed keeps the pose of the last.
    std::deque<std::pair<double, Pose>> seenLately;
    for (int seen = 0; seen < seenFrames; ++seen) {
        const double frame = start + seen * sweep.seenEvery;
        const double offset = reach * std::sin(pace * frame);
        const double velocity = sweep.speed * std::cos(pace * frame);
        const Pose truth =
            facingPose(pictureWidth, 200 * enlarged, 5, 25, 30,
                       cv::Point2d(frameSize.width / 2.0, frameSize.height / 2.0) + offset * direction, camera);
        cv::Mat image = clutter(frameSize, random());
        drawTarget(image, picture, truth, camera);
        smear(image, direction, std::abs(velocity) * sweep.blurShare);
        degrade(image, random);
        const double time = frame / frameRate;
        const auto reports = rig.process(image, time);
        if (!rig.detected().empty())
            seenLately.emplace_back(time, truth);
        while (seenLately.size() > 1 && time - seenLately.front().first > nqar::SimpleMarkerTracker::defaultMaxAbsence)
            seenLately.pop_front();
        std::vector<Pose> truths;
        for (const auto& [when, pose] : seenLately)
            truths.push_back(pose);
        judge.judge(reports, truths, describe(sweep) + ", frame " + std::to_string(seen));
    }
}

/// Runs the sweep of a pinned scene, the seed of a run of the table of sweeps and how many sweeps came before it
/// there, and expects poses, none of them wrong.
void expectSweptRight(const Sweep& sweep, unsigned seed, int sweepsBefore, cv::Size frameSize = Camera().size)
{
    std::mt19937 random(grain(seed));
    random.discard(static_cast<unsigned long long>(sweepsBefore) * drawsPerSweep);
    PoseJudge judge(0.02, 5);
    runSweep(sweep, random, judge, frameSize);
    EXPECT_EQ(judge.wrong(), 0) << judge.summary();
    EXPECT_GT(judge.poses(), 0) << judge.summary();
}

/// A sweep and the scene that showed a fault: the grain, the seed of a run of the table of sweeps, and how many sweeps
/// came before it there.
struct PinnedSweep {
    Sweep sweep;
    unsigned grain;
    unsigned seed;
    int sweepsBefore;
};

/// Runs each sweep on its own grain, and expects poses, none of them wrong.
void expectPinnedSweepsRight(const std::vector<PinnedSweep>& cases)
{
    for (const PinnedSweep& c : cases) {
        SCOPED_TRACE(describe(c.sweep) + ", grain " + std::to_string(c.grain));
        const PinnedGrain pinned(c.grain);
        expectSweptRight(c.sweep, c.seed, c.sweepsBefore);
    }
}

TEST(ImageSweep, AFastBlurredSweepNeverTipsThePicture)
{
    // Swept fast, smeared by the motion, and seen in every frame, every second or every third: each pose is within 2%
    // of the distance and 5 degrees of the truth, or none.
    std::mt19937 random(grain(21));
    PoseJudge judge(0.02, 5);
    for (const Sweep& sweep : sweeps())
        runSweep(sweep, random, judge);
    EXPECT_EQ(judge.wrong(), 0) << judge.summary();
    EXPECT_GT(judge.poses(), 0) << judge.summary();
}

TEST(ImageSweep, AFastSweepIsNotPlacedByThePatchesOfASmallPartOfThePicture)
{
    // In a fast sweep, the final placing in the frame may find again only the patches of a small part of a picture
    // that the coarse levels placed whole, or of a few clumps of it: their homography placed it 3 to 44 degrees off.
    // Each case is a sweep and the clutter that showed it: the seed of a run of the table of sweeps, and how many
    // sweeps came before it there.
    struct Case {
        Sweep sweep;
        unsigned seed;
        int sweepsBefore;
    };
    const std::vector<Case> cases{
        {{22, 0.5, 3, false, 30}, 115, 23},
        {{33, 0, 2, false, 0}, 127, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.sweep) + ", clutter " + std::to_string(c.seed));
        expectSweptRight(c.sweep, c.seed, c.sweepsBefore);
    }
}

TEST(ImageSweep, PatchesFarFromWhereTheOthersPlaceAFastSweepsPictureDoNotBendIt)
{
    // At the turn of a fast sweep, the final placing may find a few patches pixels away from where the others place
    // the picture: they bent the homography, which kept them within a pixel, and tipped the picture. In sharp frames
    // of 1280 by 960, two or three patches that scored 0.87 to 0.96 (the others about 0.99) lay 3.5 to 13 level-0
    // pixels from the others' placing, and the picture was tipped by 2.5 to 6.4 degrees and placed 2.4 to 6.9% off.
    // In one of 640 by 480, from a prediction 25 pixels beyond the turn, the placing found again the patches of the
    // picture's left half, and one on its right that scored as well as they but lay 4.3 pixels off, 4.6 from where
    // they placed it: alone on that side, it tipped the picture by 2.3 degrees and placed it 2.02% off. Each case is
    // a sweep and the scene that showed it: the frame's size, the grain, the seed of a run of the table of sweeps,
    // and how many sweeps came before it there.
    struct Case {
        Sweep sweep;
        cv::Size frameSize;
        unsigned grain;
        unsigned seed;
        int sweepsBefore;
    };
    const std::vector<Case> cases{
        {{110, 0, 1, true, 0}, {1280, 960}, 12001, 21, 12},
        {{110, 0, 1, false, 0}, {1280, 960}, 14065, 21, 13},
        {{110, 0, 1, false, 0}, {1280, 960}, 14274, 21, 13},
        {{22, 0.5, 3, true, 30}, {640, 480}, 909, 21, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.sweep) + ", " + std::to_string(c.frameSize.width) + " by " +
                     std::to_string(c.frameSize.height) + ", grain " + std::to_string(c.grain));
        const PinnedGrain pinned(c.grain);
        expectSweptRight(c.sweep, c.seed, c.sweepsBefore, c.frameSize);
    }
}

TEST(ImageSweep, AFollowedPictureIsPlacedFromItsPatchesLookedForAsFarAsItsSmearWasChosen)
{
    // A followed picture's smear is chosen from its patches looked for as far about their places as half the smear
    // tried. On the pinned grain, in a sweep seen every third frame, 82 px from the frame before, smeared over 16.5
    // px, patches smeared over 20 px scored best, found up to 10 px about their places; looked for again within 3 px,
    // most were not found, and the 22 that were placed the picture 2.05% and 4.9 degrees off.
    const PinnedGrain pinned(2028);
    expectSweptRight({33, 0.5, 3, true, 0}, 21, 34);
}

TEST(ImageSweep, AFollowedPictureIsPlacedFromPatchesSmearedNearlyAsTheFrame)
{
    // A followed picture's patches are smeared by a share of its way close to the frame's own smear. Seen every third
    // frame, 87 px from the frame before and smeared over 16.4 px, shares a factor of 2 apart offered 10.9 and 21.8
    // px: the patches smeared over 10.9 px matched anywhere along the 5.5 px between, and placed the picture 2.08% and
    // 5.5 degrees off. Seen every second frame, 52 px from the frame before and smeared over 15.4 px, shares a factor
    // of 1.4 apart offered 12.9 and 18.3 px, which scored alike: from the longer, it was placed 2.51% and 3.5 degrees
    // off. Seen every second frame, 65 px from the frame before and smeared over 16.4 px, patches smeared over 15.9
    // px, looked for within 8 px, scored 0.978, and over 22.5 px, looked for within 12, 0.982: taken on to 19.8 px, the
    // smear placed the picture 2.53% and 4.4 degrees off. Seen every third frame, 31 px from the frame before as the
    // coarse levels placed it some 70 px off the picture just after a turn, patches smeared over 3.9 to 11 px and
    // looked for within 10 px, as far as the longest share's, were found about that placing, scored up to 0.895, and
    // 15 of them placed the picture 3.4% and 8.5 degrees off.
    expectPinnedSweepsRight({
        {{33, 0.5, 3, true, 0}, 202, 21, 34},
        {{33, 0.5, 2, true, 0}, 2027, 21, 32},
        {{33, 0.5, 2, true, 0}, 31, 21, 32},
        {{33, 0.5, 3, true, 0}, 606, 21, 34},
    });
}

TEST(ImageSweep, APictureFoundAnewInASmearedFrameIsPlacedAsTheSmearShowsIt)
{
    // Lost in a fast sweep and found again by a search of the frame, a picture has no way since the frame before to
    // tell its smear by. In a frame smeared over 12 px along the sweep, the sharp picture's patches lay up to 3.1 px
    // off along it, both ways; the 25 of 33 that a homography kept within a pixel stretched the picture along the
    // sweep, and its pose was 5.4 degrees and 1.55% off. In one smeared over 17.5 px by a vertical sweep, patches
    // smeared over 12 px still lay 2.5 px off, and tipped it by 9 degrees.
    expectPinnedSweepsRight({
        {{33, 0.5, 2, false, 0}, 1001, 21, 33},
        {{44, 0.5, 1, true, 90}, 909, 21, 42},
    });
}

/// Picture 5 held still in a corner and followed, while picture 4 sweeps below it, back and forth, at two speeds, in
/// every frame or every third, smeared by half its motion. Returns how often picture 4 was found again.
int watchSweepBesideStill(PoseJudge& judge)
{
    const std::map<int, Target> pictures{{4, {naturalPicture(4), pictureWidth, pictureHeight}},
                                         {5, {naturalPicture(5), pictureWidth, pictureHeight}}};
    std::mt19937 random(grain(23));
    constexpr double reach = 150;
    constexpr int seenFrames = 36;
    const Pose still = facingPose(pictureWidth, 180, 40, 20, 60, {120, 90});
    int foundAgain = 0;
    for (const double speed : {22.0, 44.0})
        for (const int every : {1, 3})
            for (const bool fromTurn : {true, false}) {
                const Sweep sweep{speed, 0.5, every, fromTurn, 0};
                test::TemporaryDirectory folder;
                MarkerRig rig(imageDetector(folder, {4, 5}, 2), {4, 5});
                const double pace = sweep.speed / reach;
                const double start = sweep.fromTurn ? std::numbers::pi / 2 / pace : 0;
                std::map<int, std::deque<std::pair<double, Pose>>> seenLately;
                for (int seen = 0; seen < seenFrames; ++seen) {
                    const double frame = start + seen * sweep.seenEvery;
                    const double velocity = sweep.speed * std::cos(pace * frame);
                    const std::map<int, Pose> truths{
                        {4, facingPose(pictureWidth, 200, 5, 25, 30, {320 + reach * std::sin(pace * frame), 330})},
                        {5, still}};
                    cv::Mat image = clutter({640, 480}, random());
                    for (const auto& [id, truth] : truths)
                        drawTarget(image, pictures.at(id), truth);
                    smear(image, {1, 0}, std::abs(velocity) * sweep.blurShare);
                    degrade(image, random);
                    const double time = frame / frameRate;
                    const auto reports = rig.process(image, time);
                    for (const auto& object : rig.detected()) {
                        auto& lately = seenLately[object.id];
                        lately.emplace_back(time, truths.at(object.id));
                        while (lately.size() > 1 &&
                               time - lately.front().first > nqar::SimpleMarkerTracker::defaultMaxAbsence)
                            lately.pop_front();
                    }
                    for (const Report& report : reports) {
                        foundAgain += report.kind == Report::FOUND && report.id == 4 && report.appearance > 2;
                        if (!seenLately.contains(report.id))
                            continue;
                        std::vector<Pose> candidates;
                        for (const auto& [when, pose] : seenLately.at(report.id))
                            candidates.push_back(pose);
                        judge.judge({report}, candidates,
                                    describe(sweep) + ", picture " + std::to_string(report.id) + ", frame " +
                                        std::to_string(seen));
                    }
                }
            }
    return foundAgain;
}

TEST(ImageSweep, APictureFoundAsideWhileAnotherIsFollowedNeverTips)
{
    // Picture 4 is found again by the search that runs aside, from a frame that may be a few behind, and no pose of
    // either is wrong. As in the sweeps above, a frame that the tracker holds, though the picture was seen in it, keeps
    // the pose of a frame where the picture was seen within the tracker's absence limit. On the first pinned grain,
    // picture 4, followed into the fifth frame of a sweep from a turn at 44 px a frame, smeared over 22 pixels, was
    // placed 5.7% and 5.5 degrees off: the shares of its way that its smear was chosen from were scored on patches
    // looked for only within 3 pixels of where the coarse homography put them. On the second, followed into the frame
    // after a search found it, seen every third frame at 44 px a frame from a turn, it was placed 2.3% and 2.6 degrees
    // off: its patches were smeared along ways told from the coarse homography, 7% wider along the sweep than where it
    // was placed the frame before.
    for (const std::optional<unsigned> pinnedGrain :
         {std::optional<unsigned>(), std::optional(606u), std::optional(4242u)}) {
        SCOPED_TRACE(pinnedGrain ? "grain " + std::to_string(*pinnedGrain) : "own grain");
        std::optional<PinnedGrain> pinned;
        if (pinnedGrain)
            pinned.emplace(*pinnedGrain);
        PoseJudge judge(0.02, 5);
        // Picture 4 was lost in the sweeps and found again.
        EXPECT_GT(watchSweepBesideStill(judge), 0);
        EXPECT_EQ(judge.wrong(), 0) << judge.summary();
        EXPECT_GT(judge.poses(), 0) << judge.summary();
    }
}

} // namespace

namespace {

/// A picture spun in its plane, fast: the shutter, open for half of each frame, blurs it along its turn.
cv::Mat spunFrame(const Target& picture, double spinAtOpen, double spinWhileOpen, double tilt, std::mt19937& random)
{
    const cv::Mat background = clutter({640, 480}, random());
    constexpr int exposures = 6;
    cv::Mat sum(background.size(), CV_32FC3, cv::Scalar::all(0)), image;
    for (int exposure = 0; exposure < exposures; ++exposure) {
        image = background.clone();
        const double spin = spinAtOpen + spinWhileOpen * exposure / (exposures - 1);
        drawTarget(image, picture, facingPose(pictureWidth, 260, spin, tilt, 40, {320, 240}));
        cv::accumulate(image, sum);
    }
    sum.convertTo(image, CV_8UC3, 1.0 / exposures);
    degrade(image, random);
    return image;
}

TEST(ImageSpin, APictureSpunFastIsReportedWhereverDetectionFindsIt)
{
    // Spun in its plane at up to two turns a second, 24 degrees a frame: where following cannot keep up, the frame is
    // searched anew, and the picture is reported with its pose wherever ORB finds it.
    const Target picture{naturalPicture(4), pictureWidth, pictureHeight};
    const OrbFinder peer(picture.picture);
    std::mt19937 random(grain(31));
    constexpr int frames = 45;
    // Blurred over a sixth of a frame's turn, as a shutter of 1/200 s does; over half, as one of 1/60 s, at the
    // slowest; and over 0.45 and 0.6 of it, as shutters of 1/65 and 1/50 s, faster, where poses were off by up to
    // 9.2 degrees: a picture found anew had its patches smeared along one direction, and a followed one along the
    // chords of its points' ways since the frame before, which a turn bends away from the ways they head in the frame.
    for (const auto& [rate, blurShare] : {std::pair{360.0, 0.0},
                                          {360.0, 0.5},
                                          {540.0, 0.0},
                                          {540.0, 0.15},
                                          {630.0, 0.0},
                                          {630.0, 0.15},
                                          {720.0, 0.0},
                                          {720.0, 0.15},
                                          {450.0, 0.6},
                                          {630.0, 0.45}}) {
        std::ostringstream what;
        what << rate << " degrees a second, blurred over " << blurShare << " of a frame";
        SCOPED_TRACE(what.str());
        test::TemporaryDirectory folder;
        MarkerRig rig(imageDetector(folder, {4}), {4});
        PoseJudge judge(0.02, 5);
        int reported = 0, detected = 0, peerFound = 0;
        Pose held;
        for (int frame = 0; frame < frames; ++frame) {
            const double perFrame = rate / frameRate, spin = perFrame * frame;
            const cv::Mat image = spunFrame(picture, spin, perFrame * blurShare, 20, random);
            // The pose in the middle of the exposure.
            const Pose truth = facingPose(pictureWidth, 260, spin + perFrame * blurShare / 2, 20, 40, {320, 240});
            const auto reports = rig.process(image, frame / frameRate);
            // A frame where the picture is missed holds the pose of the last frame where it was seen.
            if (!rig.detected().empty())
                held = truth;
            judge.judge(reports, {held}, what.str() + ", frame " + std::to_string(frame));
            reported += std::ranges::any_of(reports, [](const Report& r) { return r.kind != Report::LOST; });
            detected += !rig.detected().empty();
            const auto corners = peer.find(image);
            peerFound += corners && farthestCorner(*corners, projectedCorners(picture, truth)) < 5;
        }
        std::cout << what.str() << ": reported in " << reported << ", detected in " << detected << ", ORB in "
                  << peerFound << " of " << frames << "; " << judge.summary() << "\n";
        // But for the frames of the tracker's minimum presence.
        EXPECT_GE(reported, peerFound - 4);
        EXPECT_EQ(judge.wrong(), 0) << judge.summary();
    }
}

} // namespace

namespace {

/// The pose that the picture's points at the truth, seen by the camera, fit best through the configured camera: where
/// the two focal lengths differ, the best that a tracker told only the configured one can give. Where the focal
/// length is a fifth off, it lies a fifth off the truth's distance, and away from the frame's middle it is tipped
/// from the truth, by up to 2.3 degrees in the pans below.
Pose bestConfiguredFit(const Pose& truth, const Camera& camera, const Camera& configured)
{
    constexpr int across = 9, down = 7;
    std::vector<cv::Point3d> points;
    std::vector<cv::Point2d> seen;
    for (int column = 0; column < across; ++column)
        for (int row = 0; row < down; ++row) {
            const cv::Point3d point((double(column) / (across - 1) - 0.5) * pictureWidth,
                                    (double(row) / (down - 1) - 0.5) * pictureHeight, 0);
            points.push_back(point);
            seen.push_back(camera.project(truth, point));
        }
    Pose fit;
    cv::solvePnP(points, seen, configured.intrinsic, cv::noArray(), fit.rotation, fit.position, false,
                 cv::SOLVEPNP_IPPE);
    cv::solvePnP(points, seen, configured.intrinsic, cv::noArray(), fit.rotation, fit.position, true);
    return fit;
}

/// A picture 200 px wide, still for `stillFrames` frames and then carried across the frame at the pan's speed while
/// it turns by 2 degrees a frame, seen at 30 frames a second. Poses are judged against the truth of the frame whose
/// turn they show, within 1% of the distance and 2 degrees; where the focal length is not the configuration's,
/// against the pose that fits the truth's points best through the configured camera, as closely; where the motion
/// smears the picture, within 2% and 5 degrees, as a blurred sweep is; or within `degrees`, where given. ORB's
/// corners, solved for a pose with the configured camera, are judged the same way. With `cameraSeen`, the camera has
/// first seen another picture, at a tilt of 10 degrees, still and then panned the same way, which left the view a
/// second before; its poses are not judged. A pan whose camera turns carries the picture's normal with the ray to it.
/// The frames' grain is drawn from `seed`; the pictures and the background are moved by `scene` from their own seeds,
/// as a grain moves them.
PanFindings watchPan(const Pan& pan, double tilt, int stillFrames, int panFrames, bool cameraSeen = false,
                     std::optional<double> degrees = std::nullopt, unsigned seed = 51, int scene = 0)
{
    const int id = 4 + scene, otherId = 5 + scene;
    const Target picture{naturalPicture(unsigned(id)), pictureWidth, pictureHeight};
    const OrbFinder peer(picture.picture);
    test::TemporaryDirectory folder;
    const std::vector<int> ids = cameraSeen ? std::vector{id, otherId} : std::vector{id};
    MarkerRig rig(imageDetector(folder, ids), ids);
    std::mt19937 random(grain(seed));
    const Camera configured;
    Camera camera = configured;
    camera.intrinsic(0, 0) *= pan.focalShare;
    camera.intrinsic(1, 1) *= pan.focalShare;
    const cv::Mat background = clutter(camera.size, unsigned(11 + scene));
    double time = 10;
    if (cameraSeen) {
        const Target other{naturalPicture(unsigned(otherId)), pictureWidth, pictureHeight};
        constexpr int otherStill = 8, otherPanned = 12, gone = 30;
        const cv::Point2d from = cv::Point2d(320, 240) - pan.velocity * (otherPanned / frameRate / 2);
        for (int frame = 0; frame < otherStill + otherPanned + gone; ++frame, time += 1 / frameRate) {
            cv::Mat image = background.clone();
            if (frame < otherStill + otherPanned) {
                const int moved = std::max(0, frame - otherStill + 1);
                const cv::Point2d centre = from + pan.velocity * (moved / frameRate);
                drawTarget(image, other, facingPose(pictureWidth, 200, 20 + 2 * moved, 10, 35, centre, camera), camera);
                if (frame >= otherStill && pan.readout > 0)
                    image = readRowByRow(image, pan.velocity, pan.readout, centre.y);
            }
            degrade(image, random);
            rig.process(image, time);
        }
    }
    const int lastMoved = panFrames - (stillFrames > 0 ? 0 : 1);
    const cv::Point2d start = cv::Point2d(320, 240) - pan.velocity * (lastMoved / frameRate / 2);
    if (!degrees)
        degrees = pan.blurShare > 0 ? 5 : 2;
    const double share = pan.blurShare > 0 ? 0.02 : 0.01;
    PoseJudge judge(share, *degrees), peerJudge(share, *degrees);
    const double speed = cv::norm(pan.velocity);
    std::vector<Pose> truths;
    for (int frame = 0; frame < stillFrames + panFrames; ++frame) {
        const bool panning = frame >= stillFrames;
        const int moved = panning ? frame - stillFrames + (stillFrames > 0) : 0;
        // The pose of the picture when its centre row is read.
        const cv::Point2d centre = start + pan.velocity * (moved / frameRate);
        const Pose placed =
            pan.turning ? turnedWithCamera(facingPose(pictureWidth, 200, 20 + 2 * moved, tilt, 35, start, camera),
                                           start, centre, camera)
                        : facingPose(pictureWidth, 200, 20 + 2 * moved, tilt, 35, centre, camera);
        const Pose truth = pan.focalShare == 1 ? placed : bestConfiguredFit(placed, camera, configured);
        cv::Mat image = background.clone();
        drawTarget(image, picture, placed, camera);
        if (panning) {
            if (pan.readout > 0)
                image = readRowByRow(image, pan.velocity, pan.readout, centre.y);
            smear(image, pan.velocity / std::max(speed, 1.0), speed / frameRate * pan.blurShare);
        }
        degrade(image, random);
        const std::string when = "frame " + std::to_string(frame);
        // A held frame keeps the pose of the last frame that was not, which its turn tells.
        truths.push_back(truth);
        judge.judge(rig.process(image, time + frame / frameRate), truths, when);
        if (const auto corners = peer.find(image))
            peerJudge.judge({{Report::MOVED, id, 1, poseOfCorners(picture, *corners, configured)}}, {truth}, when);
    }
    return {judge.poses(), judge.wrong(), peerJudge.poses(), peerJudge.wrong(), judge.summary(), peerJudge.summary()};
}

TEST(ImagePan, AGlobalShutterPanAndAWrongFocalLengthAreReportedInEveryFrame)
{
    // The tracker holds a frame whose points a rigid pose explains only once its rows are shifted along the picture's
    // motion. A picture panned fast before a camera that reads all its rows at once, smeared by the motion or not, or
    // seen with a focal length a fifth off what the configuration says, still or panned, shows no such shift: it is
    // reported in every frame from the least presence on, never off.
    constexpr int panFrames = 12;
    constexpr int unreported = 4;
    const Pan pans[] = {
        {{900, 0}, 0, 1}, {{-900, 0}, 0, 1}, {{0, 600}, 0, 1},   {{640, -640}, 0, 1}, {{900, 0}, 0, 1, 0.25},
        {{0, 0}, 0, 1.2}, {{0, 0}, 0, 0.8},  {{900, 0}, 0, 1.2}, {{0, 600}, 0, 0.8},  {{-600, 300}, 0, 1.2},
    };
    const auto expectReported = [&](const Pan& pan, double tilt, int still) {
        std::ostringstream what;
        what << "pan " << pan.velocity << " px/s, blur " << pan.blurShare << ", focal length x" << pan.focalShare
             << ", tilt " << tilt << ", " << still << " frames still first";
        SCOPED_TRACE(what.str());
        const PanFindings found = watchPan(pan, tilt, still, panFrames);
        std::cout << what.str() << ": " << found.poses << " poses, " << found.wrong << " off; ORB " << found.peerPoses
                  << ", " << found.peerWrong << " off\n";
        EXPECT_EQ(found.wrong, 0) << found.summary;
        // From a start in motion, where the first detection may come a frame or two late: wherever ORB places the
        // picture right, but for the frames of the least presence.
        if (still > 0)
            EXPECT_EQ(found.poses, still + panFrames - unreported) << found.summary;
        else
            EXPECT_GE(found.poses, found.peerPoses - found.peerWrong - unreported) << found.summary;
    };
    for (const double tilt : {10.0, 40.0})
        for (const int still : {0, 8})
            for (const Pan& pan : pans)
                expectReported(pan, tilt, still);
    // Nearly square on, a degree of tilt moves a picture's rim by a few tenths of a pixel. On the first pinned grain,
    // panned up and to the right from a start in motion, a sharp frame's points lay a fifth of a pixel off but for one
    // patch by the picture's rim, 1.6 pixels from where the others placed it: it bent the homography to keep itself
    // within a pixel of it, and the pose was reported 2.6 degrees off. On the second, after eight still frames, the
    // moving frames' points lay 0.21 pixels off their homography where the still ones had lain 0.135 off, and as the
    // picture passed square on to its ray, those that slid along lines aslant tipped it by 2.1 degrees.
    for (const auto& [grain, still] : {std::pair{2718u, 0}, {64u, 8}}) {
        SCOPED_TRACE("grain " + std::to_string(grain));
        const PinnedGrain pinned(grain);
        expectReported({{640, -640}, 0, 1}, 10, still);
    }
}

TEST(ImagePan, APlaceThatFollowingRefutedOnceIsFollowedAgainWhereTheFrameShowsNoOther)
{
    // On this grain, following a smeared pan's picture from where the search placed it right failed in a frame and
    // held it from the second search's place, the same, with other draws of its estimator: a search that leaves out
    // the refuted place reported no pose of the pan.
    const PinnedGrain pinned(147);
    const PanFindings found = watchPan({{900, 0}, 0, 1, 0.25}, 10, 0, 12);
    EXPECT_EQ(found.wrong, 0) << found.summary;
    EXPECT_GE(found.poses, found.peerPoses - found.peerWrong - 4) << found.summary;
}

} // namespace

namespace {

/// Pans across a camera that reads its rows one after another, at those tilts, after that many frames still (0: a
/// start in motion), the camera moving sideways or turning, its focal length the configuration's or a fifth off.
/// Returns how many poses ORB's corners gave off in the same frames.
int expectRollingPansHeld(const std::vector<double>& tilts, const std::vector<int>& stills, bool turning)
{
    constexpr int panFrames = 12;
    constexpr int unreported = 4;
    const Pan pans[] = {{{900, 0}, 0.03, 1},   {{-900, 0}, 0.03, 1},  {{0, 600}, 0.03, 1},     {{640, -640}, 0.03, 1},
                        {{300, 0}, 0.03, 1},   {{1200, 0}, 0.015, 1}, {{-600, 300}, 0.015, 1}, {{900, 0}, 0.015, 1},
                        {{900, 0}, 0.03, 1.2}, {{0, 600}, 0.03, 0.8}};
    int peerWrong = 0;
    for (const double tilt : tilts)
        for (const int still : stills)
            for (Pan pan : pans) {
                pan.turning = turning;
                std::ostringstream what;
                what << (turning ? "turn " : "pan ") << pan.velocity << " px/s, readout " << pan.readout
                     << " s, focal length x" << pan.focalShare << ", tilt " << tilt << ", " << still
                     << " frames still first";
                SCOPED_TRACE(what.str());
                const PanFindings found = watchPan(pan, tilt, still, panFrames);
                std::cout << what.str() << ": " << found.poses << " poses, " << found.wrong << " off (" << found.summary
                          << "); ORB " << found.peerPoses << ", " << found.peerWrong << " off (" << found.peerSummary
                          << ")\n";
                EXPECT_EQ(found.wrong, 0) << found.summary;
                // The still frames are reported.
                EXPECT_GE(found.poses, still - unreported) << found.summary;
                peerWrong += found.peerWrong;
            }
    return peerWrong;
}

/// The tilts at which pans start still: slightly tilted, a sheared picture fits no rigid pose closely; tilted far, it
/// fits a tipped one nearly as well as its own.
std::vector<double> stillStartTilts()
{
    return test::sanitized ? std::vector{10.0, 40.0} : std::vector{10.0, 25.0, 40.0};
}

TEST(ImagePan, ARollingShutterPanAfterAStillStartIsHeldAndNeverReportedOff)
{
    // A camera that reads its rows one after another while the picture is carried across the frame shears it along
    // the pan, which a rigid pose explains only tipped by degrees, as ORB's corners show. From a still start the
    // tracker knows how closely a rigid pose fits the picture while it is slow, and which way it faces; a misfit grown
    // beyond that, or a tip that the motion does not explain, which the shear explains, is the shutter's, and the
    // frame is held: no pose off is reported. Frames that agree on the shutter's readout make it known, and the poses
    // solved once the points are taken back by it are reported. Held for longer than a marker may be missed, the
    // picture is lost, and found again it starts from what it showed while slow.
    EXPECT_GT(expectRollingPansHeld(stillStartTilts(), {8}, false), 0);
}

TEST(ImagePan, ARollingShutterPanAfterAStillStartIsHeldWhateverItsGrain)
{
    // Tilted 40 degrees, a picture panned slowly tips by about as much as a first tip must show, and one seen with a
    // focal length a fifth off tips by what its shear does not wholly take back. On these grains, frames after the
    // first fast ones were reported with the shutter's tip, up to 1.35% off, where the best rigid fit of the picture's
    // true, sheared points lies 0.8 to 0.9% off for the slow pan and 1 to 1.9% off for the other. Turned past by a
    // camera that reads its rows over 0.015 s, on another picture and background, the picture tipped by 1.4 degrees,
    // but its points fitted the true readout worse than the tipped pose, and the frames after were reported up to
    // 1.58% off. On a third picture and background the first fast frame tipped it by 1.42 degrees, which a readout of
    // 0.0142 s kept within 0.01 degrees, but its points fitted that readout 9.9 squares of their noise worse than the
    // tipped pose, where the shear by itself shows 8, and 12 of 16 poses from that frame on were reported up to 1.42%
    // off. Panned down fast with the focal length a fifth short, on two more grains, the first fast frame
    // tipped the picture 3.5 to 3.6 degrees, of which its shear left 0.9 to 0.95: more than a quarter of the tip,
    // which a shear had to leave less of, so the tip was taken for the picture's own, and 12 of 16 poses from that
    // frame on were reported 2.4 to 3% off. On a sixth picture and background, panned at 300 px/s, the first fast
    // frame was held for its tip of 0.8 degrees, but the next one's noisier points let its normal lie 0.2 degrees off,
    // and with its tip of 0.66 degrees from where the held frame's shear placed the picture, short of four times that,
    // it was reported 1.08% and 1.47 degrees off. On a grain pinned here, panned down fast with the focal length a
    // fifth short, four frames were held for the shutter, and the first one reported after them lay 11% of the
    // picture's distance from the pose reported before them: taken for a jump, the pose restarted without its velocity,
    // the next frame was looked for 25 pixels behind the picture, its patches were found mostly on one side of it, and
    // it was reported 2.3 degrees off. Tilted 25 degrees and panned fast before a camera that reads its rows over
    // 0.01 s, through a focal length 1.1 times the configured one, the picture's sheared points fitted a rigid pose
    // through the configured one about as closely as its still points had, and 12 of 16 poses were reported up to
    // 1.64% and 3.2 degrees off; through the focal length that its still frames showed, they do not.
    struct Case {
        double tilt;
        Pan pan;
        unsigned seed;
        int scene;
        std::optional<unsigned> pinned = std::nullopt;
    };
    const Case cases[] = {{25, {{-1200, -400}, 0.01, 1.1}, 51, 0},
                          {40, {{300, 0}, 0.03, 1}, 57, 0},
                          {40, {{300, 0}, 0.03, 1}, 51 + 3000, 3000},
                          {40, {{0, 600}, 0.03, 0.8}, 55, 0},
                          {40, {{0, 600}, 0.03, 0.8}, 51 + 7, 0},
                          {40, {{0, 600}, 0.03, 0.8}, 51 + 909, 0},
                          {40, {{0, 600}, 0.03, 0.8}, 55, 0, 3006},
                          {40, {{900, 0}, 0.015, 1, 0, true}, 51 + 808, 808},
                          {40, {{900, 0}, 0.015, 1, 0, true}, 51 + 606, 606}};
    for (const auto& [tilt, pan, seed, scene, pinned] : cases) {
        std::ostringstream what;
        what << (pan.turning ? "turn " : "pan ") << pan.velocity << " px/s, readout " << pan.readout
             << " s, focal length x" << pan.focalShare << ", grain " << seed << ", scene " << scene;
        if (pinned)
            what << ", pinned to grain " << *pinned;
        SCOPED_TRACE(what.str());
        std::optional<PinnedGrain> pin;
        if (pinned)
            pin.emplace(*pinned);
        const PanFindings found = watchPan(pan, tilt, 8, 12, false, std::nullopt, seed, scene);
        std::cout << what.str() << ": " << found.poses << " poses, " << found.wrong << " off (" << found.summary
                  << "); ORB " << found.peerPoses << ", " << found.peerWrong << " off (" << found.peerSummary << ")\n";
        EXPECT_EQ(found.wrong, 0) << found.summary;
        // The still frames are reported.
        EXPECT_GE(found.poses, 4) << found.summary;
    }
}

TEST(ImagePan, ARollingShutterCameraTurningAfterAStillStartIsHeldAndNeverReportedOff)
{
    // A camera that turns carries the picture's normal with it as it carries the picture across the frame; that
    // turn is the motion's, and only a tip beyond it is the shutter's.
    EXPECT_GT(expectRollingPansHeld(stillStartTilts(), {8}, true), 0);
    // Turned past at 300 to 450 px/s, a picture tilted 15 degrees is turned past 20 degrees from the camera's axis
    // within the pan; from a still start, its shear is told from what it showed while slow, however far it turns.
    for (const bool turning : {true, false})
        for (const double speed : {300.0, 350.0, 400.0, 450.0}) {
            const Pan pan{{speed, 0}, 0.03, 1, 0, turning};
            std::ostringstream what;
            what << (turning ? "turn " : "pan ") << pan.velocity << " px/s, readout " << pan.readout << " s, tilt 15";
            SCOPED_TRACE(what.str());
            const PanFindings found = watchPan(pan, 15, 8, 12);
            std::cout << what.str() << ": " << found.poses << " poses, " << found.wrong << " off (" << found.summary
                      << "); ORB " << found.peerPoses << ", " << found.peerWrong << " off (" << found.peerSummary
                      << ")\n";
            EXPECT_EQ(found.wrong, 0) << found.summary;
            EXPECT_GE(found.poses, 4) << found.summary;
        }
    // On pinned grains: turned at 670 px/s before a camera that reads its rows over 0.015 s, three frames held for
    // their tips showed 0.0169 to 0.0211 s, which agreed: taken back by their 0.0197 s, the next frame's points missed
    // by 0.234 px, where its own shear left 0.178, and it was reported 2.02 degrees off. Turned at 900 px/s before one
    // that reads them over 0.04 s, through focal lengths 1.2 and 1.3 times the configured one, three frames held for
    // their tips showed 0.0408 to 0.0418 s, and the shears of the next three, 15 to 24% long, joined them: taken back
    // by the 0.0459 and 0.0461 s that they made, two poses of each were reported 2.02 to 2.35 degrees off. Turned at
    // 780 px/s past a picture tilted 15 degrees, through focal lengths 0.85 and 0.8 times the configured one, before a
    // camera that reads its rows over 0.025 s, frames held for their tips, each told from the pose tracked before the
    // hold, showed readouts that grew with the turn since, up to 0.0405 and 0.0462 s, and the points taken back by the
    // 0.0378 and 0.0392 s that they made gave 7 and 8 poses of 16 up to 3% and 5.7 degrees off. Told instead each
    // from where the frame before placed the picture, past one tilted 25 degrees, or turned at 710 px/s past one
    // tilted 15, the tips still grew by 2 to 6 ms a frame and agreed on 0.032 to 0.041 s, and the points taken back
    // by that gave 7 to 10 poses of 16 up to 3.4 degrees off, where the frames' own points, the focal length free,
    // showed 0.020 to 0.027 s. With the points of a picture once followed still placed at the top of their scores'
    // quadric in motion too, past one tilted 25 degrees through a focal length 0.85 times the configured one, three
    // such tips showed 0.0289, 0.0320 and 0.0327 s, and taken back by their 0.0320 s, the frame after them, whose own
    // points showed 0.0293 s, within the doubt, was reported 2.05 degrees off.
    struct Pinned {
        unsigned grain;
        Pan pan;
        double tilt = 10;
    };
    const Pinned pinnedCases[] = {
        {4003, {{-600, 300}, 0.015, 1, 0, true}},      {9085, {{900, 0}, 0.04, 1.2, 0, true}},
        {9089, {{900, 0}, 0.04, 1.3, 0, true}},        {0, {{-700, 350}, 0.025, 0.85, 0, true}, 15},
        {0, {{-700, 350}, 0.025, 0.8, 0, true}, 15},   {0, {{-700, 350}, 0.025, 0.8, 0, true}, 25},
        {13, {{-700, 350}, 0.025, 0.85, 0, true}, 25}, {13, {{-500, -500}, 0.025, 0.8, 0, true}, 15},
        {13, {{-500, -500}, 0.025, 0.85, 0, true}, 15}};
    for (const auto& [grain, pan, tilt] : pinnedCases) {
        std::ostringstream what;
        what << "turn " << pan.velocity << " px/s, readout " << pan.readout << " s, focal length x" << pan.focalShare
             << ", tilt " << tilt << ", pinned to grain " << grain;
        SCOPED_TRACE(what.str());
        const PinnedGrain pinned(grain);
        const PanFindings found = watchPan(pan, tilt, 8, 12);
        EXPECT_EQ(found.wrong, 0) << found.summary;
        EXPECT_GE(found.poses, 4) << found.summary;
    }
}

TEST(ImagePan, AGlobalShutterCameraTurningIsReportedInEveryFrame)
{
    // The turn of the picture's normal that a turning camera gives, fast and with a focal length a fifth off or
    // not, holds no frame.
    constexpr int panFrames = 12;
    constexpr int unreported = 4;
    const Pan pans[] = {{{900, 0}, 0, 1, 0, true},     {{0, 600}, 0, 1, 0, true},   {{640, -640}, 0, 1, 0, true},
                        {{900, 0}, 0, 1, 0.25, true},  {{900, 0}, 0, 1.2, 0, true}, {{0, 600}, 0, 0.8, 0, true},
                        {{-600, 300}, 0, 1.2, 0, true}};
    const auto expectReported = [&](const Pan& pan, double tilt) {
        std::ostringstream what;
        what << "turn " << pan.velocity << " px/s, blur " << pan.blurShare << ", focal length x" << pan.focalShare
             << ", tilt " << tilt;
        SCOPED_TRACE(what.str());
        const PanFindings found = watchPan(pan, tilt, 8, panFrames);
        std::cout << what.str() << ": " << found.poses << " poses, " << found.wrong << " off; ORB " << found.peerPoses
                  << ", " << found.peerWrong << " off\n";
        EXPECT_EQ(found.wrong, 0) << found.summary;
        EXPECT_EQ(found.poses, 8 + panFrames - unreported) << found.summary;
    };
    for (const double tilt : stillStartTilts())
        for (const Pan& pan : pans)
            expectReported(pan, tilt);
    // On the pinned grain, through a focal length a fifth long, the turn carried the picture from 40 to 50 degrees
    // from the camera's axis, where the misfit that the focal length left had grown to 0.27 to 0.29 pixels beyond the
    // points' noise, of 0.09 to 0.14, which a shear took down to the noise: three frames in a row showed readouts of
    // 0.065 to 0.070 s, which agreed, and the next three, taken back by them, were reported 8.4 degrees off.
    const PinnedGrain pinned(2027);
    expectReported({{900, 0}, 0, 1.2, 0, true}, 40);
}

TEST(ImagePan, ARollingShutterPictureFirstSeenMovingNearlySquareOnIsNeverReportedOff)
{
    // Seen first while it moves, a picture gives no misfit while slow to measure the shutter's against, and no steady
    // pose from which its tip would show: its rigid pose may be sheared by the readout from the first frame on. Nearly
    // square on to the camera, a shear along the motion that explains all of its misfit but the points' noise holds
    // the frame, and a tip is told only from a pose that no shutter tipped. Whether the camera moves sideways or
    // turns, no pose off is reported, though ORB's are. Once the frames have shown the readout, their points are
    // taken back by it, and a pose solved from one frame's points so taken back lies up to about 2.3 degrees off,
    // where ORB's lie 4 to 24 degrees off: they are judged within 3 degrees. On another grain, turned past at
    // 300 px/s, tilted 10 degrees, the shear was small beside the points' noise: after two frames held for it, two
    // showed less misfit beyond the noise than a hold needs, and their focal lengths explained them as well as their
    // shears did, and 6 poses from there on were reported 3.8 degrees off. On a third, the two frames held for it came
    // before the pooled frames showed a readout, and the two after them, sheared as they were, were let through: 6
    // poses were reported 3.9 degrees off. Turned past, a picture tilted 15 degrees is turned farther from the
    // camera's axis in every frame, past where its shear alone holds a frame: the frames that follow one held for it
    // are held too. On two more grains, turned past at 300 and 350 px/s, its first frames misfit their rigid poses by
    // less beyond their noise than one frame needs to be held, and each frame's own focal length, 1.16 to 1.27 times
    // the configured one, explained the pooled frames as closely as their shears did, though the readout that these
    // showed shifted the points by 2.75 to 3.1 pixels: 3 and 8 poses of 8 were reported up to 3.7 degrees off. Turned
    // past faster, from 1500 px/s on, a picture tilted 15 degrees is first seen farther from the frame's middle, and
    // its shear tips its rigid pose out of the cone in which a frame's shear alone tells the shutter: 22.7 degrees from
    // the camera's axis in the first frame followed, where the pose with its shear taken out lay 16.1 degrees from it.
    // Not held, each of their 7 or 8 poses was reported 3.5 to 6.5 degrees off; on some grains, turned past at 1650
    // and 1800 px/s, that pose leaves the cone too within a frame or two, and such turns are still reported tipped.
    // A case may pin the grain showing it.
    struct Case {
        double tilt;
        Pan pan;
        std::optional<unsigned> pinned = std::nullopt;
    };
    std::vector<Case> cases = {
        {0, {{-900, 0}, 0.03, 1, 0, true}},
        {0, {{-600, 300}, 0.015, 1, 0, true}},
        {10, {{300, 0}, 0.03, 1}},
        {0, {{0, 600}, 0.03, 1}},
        {-6, {{-600, 300}, 0.015, 1}},
        {0, {{1200, 0}, 0.015, 1}},
        {0, {{-900, 0}, 0.03, 1}},
        {0, {{640, -640}, 0.03, 1}},
        {0, {{-600, 300}, 0.015, 1}},
        {-6, {{0, 600}, 0.03, 1}},
        {10, {{900, 0}, 0.015, 1}},
        {0, {{0, 600}, 0.03, 1, 0, true}},
        {10, {{300, 0}, 0.03, 1, 0, true}},
        {0, {{-900, 0}, 0.015, 1, 0, true}},
        {-6, {{0, 600}, 0.015, 1, 0, true}},
        {15, {{300, 0}, 0.03, 1}},
        {15, {{450, 450}, 0.015, 1}},
        {10, {{300, 0}, 0.03, 1, 0, true}, 2027},
        {10, {{300, 0}, 0.03, 1, 0, true}, 202},
        {15, {{300, 0}, 0.03, 1, 0, true}, 0},
        {15, {{350, 0}, 0.03, 1, 0, true}, 0},
        {15, {{450, 0}, 0.03, 1, 0, true}, 0},
        {15, {{300, 0}, 0.03, 1, 0, true}, 2027},
        {15, {{300, 0}, 0.03, 1, 0, true}, 202},
        {15, {{350, 0}, 0.03, 1, 0, true}, 202},
        {15, {{350, 0}, 0.03, 1, 0, true}, 3000},
        {15, {{1650, 0}, 0.01, 1, 0, true}, 0},
        {15, {{1800, 0}, 0.01, 1, 0, true}, 7},
        {15, {{1500, 0}, 0.02, 1, 0, true}, 13},
    };
    if (test::sanitized)
        cases.resize(4);
    constexpr int panFrames = 12;
    int peerWrong = 0;
    for (const auto& [tilt, pan, pinned] : cases) {
        std::ostringstream what;
        what << (pan.turning ? "turn " : "pan ") << pan.velocity << " px/s, readout " << pan.readout << " s, tilt "
             << tilt;
        if (pinned)
            what << ", grain " << *pinned;
        SCOPED_TRACE(what.str());
        std::optional<PinnedGrain> pin;
        if (pinned)
            pin.emplace(*pinned);
        const PanFindings found = watchPan(pan, tilt, 0, panFrames, false, 3);
        std::cout << what.str() << ": " << found.poses << " poses, " << found.wrong << " off (" << found.summary
                  << "); ORB " << found.peerPoses << ", " << found.peerWrong << " off (" << found.peerSummary << ")\n";
        EXPECT_EQ(found.wrong, 0) << found.summary;
        peerWrong += found.peerWrong;
    }
    EXPECT_GT(peerWrong, 0);
}

TEST(ImagePan, OnceTheCameraShowedItsReadoutAPictureFirstSeenMovingIsReportedRight)
{
    // Tilted 40 degrees, a picture sheared by the rows' readout fits a tipped rigid pose nearly as well as its own,
    // and a focal length a fifth off looks the same within one frame, so a picture first seen moving cannot tell the
    // shutter by itself. Once another picture, seen slow and then panned, has shown how long the camera takes to read
    // its rows, the points are taken back by that and the poses reported are right. A camera that reads all its rows
    // at once shows no readout, however wrong its focal length: its poses stay as they were.
    constexpr int panFrames = 12;
    const Pan pans[] = {{{900, 0}, 0.03, 1}, {{-900, 0}, 0.03, 1},  {{0, 600}, 0.03, 1},     {{640, -640}, 0.03, 1},
                        {{300, 0}, 0.03, 1}, {{1200, 0}, 0.015, 1}, {{-600, 300}, 0.015, 1}, {{900, 0}, 0, 1.2},
                        {{0, 600}, 0, 0.8},  {{-600, 300}, 0, 1.2}, {{900, 0}, 0, 1}};
    int peerWrong = 0;
    for (const Pan& pan : pans) {
        std::ostringstream what;
        what << "pan " << pan.velocity << " px/s, readout " << pan.readout << " s, focal length x" << pan.focalShare;
        SCOPED_TRACE(what.str());
        const PanFindings found = watchPan(pan, 40, 0, panFrames, true);
        std::cout << what.str() << ": " << found.poses << " poses, " << found.wrong << " off (" << found.summary
                  << "); ORB " << found.peerPoses << ", " << found.peerWrong << " off (" << found.peerSummary << ")\n";
        EXPECT_EQ(found.wrong, 0) << found.summary;
        // Reported, not held until lost.
        EXPECT_GE(found.poses, panFrames / 2 - 1) << found.summary;
        peerWrong += pan.readout > 0 ? found.peerWrong : 0;
    }
    EXPECT_GT(peerWrong, 0);
}

TEST(ImagePan, APictureGlimpsedAtTheWorkingWidthIsLookedForFinerInTheSameFrame)
{
    // Panned at 640 px/s aside and as much up before a camera that reads its rows over 0.03 s, on another picture and
    // background, the picture gave the working width 4 to 7 matches, too few to place it, and was first found in its
    // fourth frame, when the finer widths' turn came: 4 poses in 12 frames where ORB found it in 9.
    const PanFindings found = watchPan({{640, -640}, 0.03, 1}, 40, 0, 12, true, std::nullopt, 51 + 101, 101);
    EXPECT_EQ(found.wrong, 0) << found.summary;
    EXPECT_GE(found.poses, 12 / 2 - 1) << found.summary;
}

/// Prints a pan's findings beside ORB's, and expects no pose off and, after `still` frames still first, a pose in every
/// frame but those of the least presence; from a start in motion, at least `leastMoving` poses.
void expectReported(const std::string& what, const PanFindings& found, int still, int panFrames, int leastMoving)
{
    constexpr int unreported = 4;
    std::cout << what << ": " << found.poses << " poses, " << found.wrong << " off (" << found.summary << "); ORB "
              << found.peerPoses << ", " << found.peerWrong << " off (" << found.peerSummary << ")\n";
    EXPECT_EQ(found.wrong, 0) << found.summary;
    if (still > 0)
        EXPECT_EQ(found.poses, still + panFrames - unreported) << found.summary;
    else
        EXPECT_GE(found.poses, leastMoving) << found.summary;
}

TEST(ImagePan, AFocalLengthOffIsNotTakenForTheShuttersReadoutWhateverItsGrain)
{
    // A focal length a fifth longer than the configuration's leaves a misfit that grows as the view changes, and a
    // shear along the motion takes it away about as well as the right focal length would. On another picture and
    // background, before a camera that reads all its rows at once: turned past at 900 px/s, tilted 25 degrees, one
    // frame was held for the readout that the shear showed; panned at 900 px/s after another picture had been seen,
    // tilted 40 degrees, the readout was taken and the last frame was reported 2.86% and 7.7 degrees off.
    struct Case {
        double tilt;
        Pan pan;
        int stillFrames;
        bool cameraSeen;
    };
    constexpr int panFrames = 12;
    constexpr int scene = 4242;
    const Case cases[] = {{25, {{900, 0}, 0, 1.2, 0, true}, 8, false}, {40, {{900, 0}, 0, 1.2}, 0, true}};
    for (const auto& [tilt, pan, still, cameraSeen] : cases) {
        std::ostringstream what;
        what << (pan.turning ? "turn " : "pan ") << pan.velocity << " px/s, focal length x" << pan.focalShare
             << ", tilt " << tilt << (cameraSeen ? ", after another picture" : "");
        SCOPED_TRACE(what.str());
        const PanFindings found = watchPan(pan, tilt, still, panFrames, cameraSeen, std::nullopt, 51 + scene, scene);
        expectReported(what.str(), found, still, panFrames, panFrames / 2 - 1);
    }
}

TEST(ImagePan, AFocalLengthShorterThanConfiguredIsNotTakenForTheShuttersTip)
{
    // Seen through a configured focal length a third or so longer than the camera's, a camera that turns seems to turn
    // its picture's normal by more than the ray to the picture, and a shear along the motion keeps the normal where
    // the turn carries it. Turned past at (-900, 300) px/s by a camera that reads all its rows at once, after 8 frames
    // still, the picture's first moving frames were held for that tip, its readout was taken, and 8 or 9 of the 16
    // poses came out 2.9 to 4.4 degrees off. Turned past at 600 px/s downwards, through one a quarter longer, the first
    // moving frame tipped by 1.2 degrees, which the right focal length explains once the still frames' pose is solved
    // again from their own points: solved from where that pose placed the moving frame's points, through no focal
    // length did it lose more than a seventh of its tip, the frames were held until the picture was lost, and 9 poses
    // of 16 were reported.
    struct Case {
        cv::Point2d velocity;
        double focalShare;
        double tilt;
        int scene;
        unsigned seed;
    };
    const Case cases[] = {{{-900, 300}, 0.7, 40, 202, 253},
                          {{-900, 300}, 0.7, 50, 4242, 4293},
                          {{-900, 300}, 0.74, 40, 555, 77},
                          {{0, 600}, 0.8, 40, 122, 51 + 122},
                          {{0, 600}, 0.8, 40, 164, 51 + 164}};
    constexpr int still = 8, panFrames = 12;
    for (const auto& [velocity, focalShare, tilt, scene, seed] : cases) {
        std::ostringstream what;
        what << "turn " << velocity << " px/s, focal length x" << focalShare << ", tilt " << tilt << ", scene "
             << scene;
        SCOPED_TRACE(what.str());
        const Pan pan{velocity, 0, focalShare, 0, true};
        const PanFindings found = watchPan(pan, tilt, still, panFrames, false, std::nullopt, seed, scene);
        expectReported(what.str(), found, still, panFrames, 0);
    }
}

TEST(ImagePan, AGlobalShutterPanIsReportedRightWhateverItsGrain)
{
    // Panned or turned past before a camera that reads all its rows at once, on other pictures and backgrounds, a
    // picture had one frame placed 2.1 to 2.6 degrees off, and 5.4 smeared by the motion: each refined point came back
    // short of its place by about a tenth of its distance from where the coarse homography had put it. Smeared over
    // 7.5 pixels on another picture and background, one frame was placed 5.6 degrees off: the sharp picture's patches
    // matched the smeared frame at 0.8 to 0.97 and lay up to 1.5 pixels off along the pan. Panned down at 600 px/s
    // from a start in motion, with a focal length a fifth short, the picture was predicted, until it was found, as far
    // beyond its latest place as it moves in all the frames since its first: following lost it in the fourth and fifth
    // frames, the search found it again in the fourth only, and 7 poses were reported where ORB placed 12 right.
    // Still before a focal length a fifth long, on another picture and background, a picture had one frame placed 2.55
    // degrees off: the second searches of two of its sharp patches peaked off their middles, one on an edge, where
    // the scores ran on along it, and kept where first found, 1.2 and 0.8 pixels off, they tipped the picture.
    struct Case {
        Pan pan;
        int stillFrames;
        int scene;
    };
    const Case cases[] = {{{{-600, 300}, 0, 1.2, 0, true}, 8, 101},
                          {{{640, -640}, 0, 1}, 0, 202},
                          {{{900, 0}, 0, 1, 0.25}, 0, 202},
                          {{{900, 0}, 0, 1.2}, 0, 202},
                          {{{640, -640}, 0, 1}, 0, 4242},
                          {{{900, 0}, 0, 1, 0.25}, 0, 303},
                          {{{0, 600}, 0, 0.8}, 0, 101},
                          {{{-600, 300}, 0, 1.2}, 8, 2028}};
    constexpr double tilt = 10;
    constexpr int panFrames = 12;
    constexpr int unreported = 4;
    for (const auto& [pan, still, scene] : cases) {
        std::ostringstream what;
        what << (pan.turning ? "turn " : "pan ") << pan.velocity << " px/s, blur " << pan.blurShare
             << ", focal length x" << pan.focalShare << ", " << still << " frames still first, scene " << scene;
        SCOPED_TRACE(what.str());
        const PanFindings found = watchPan(pan, tilt, still, panFrames, false, std::nullopt, 51 + scene, scene);
        expectReported(what.str(), found, still, panFrames, found.peerPoses - found.peerWrong - unreported);
    }
}

} // namespace
