#include "MarkerRig.h"
#include "support/ArPeers.h"
#include "support/Wait.h"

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
    MarkerRig rig{imageDetector(folder, {4, 5}), {4, 5}};
    Target picture{naturalPicture(4), pictureWidth, pictureHeight};
    std::mt19937 random{grain(3)};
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

/// The side of the frame from which a cover reaches in.
enum class Side { LEFT, TOP, RIGHT };

/// Where a cover that reaches in from that side lies once its leaning edge has come that far into the frame.
cv::Mat coverArea(cv::Size size, Side side, int reach)
{
    std::array<cv::Point, 4> outline;
    switch (side) {
    case Side::RIGHT:
        outline = {{{size.width - reach + 40, 0}, {size.width, 0}, size, {size.width - reach - 40, size.height}}};
        break;
    case Side::LEFT:
        outline = {{{0, 0}, {reach - 40, 0}, {reach + 40, size.height}, {0, size.height}}};
        break;
    case Side::TOP:
        outline = {{{0, 0}, {size.width, 0}, {size.width, reach - 30}, {0, reach + 30}}};
        break;
    }
    cv::Mat area(size, CV_8UC1, cv::Scalar(0));
    cv::fillConvexPoly(area, outline.data(), 4, cv::Scalar(255));
    return area;
}

/// Covers that share of the picture with whatever `cover` shows (of the frame's size) from that side. Gives the
/// share covered.
double coverPicture(cv::Mat& frame, const Pose& pose, double share, Side side, const cv::Mat& cover)
{
    if (share <= 0)
        return 0;
    const cv::Mat area = pictureArea(pose);
    const double total = cv::countNonZero(area);
    cv::Mat covering;
    double covered = 0;
    for (int reach = 0; reach < frame.cols + 80 && covered < share; reach += 2) {
        covering = coverArea(frame.size(), side, reach);
        covered = cv::countNonZero(area & covering) / total;
    }
    cover.copyTo(frame, covering);
    return covered;
}

/// A hand that reaches in from the right: a flat skin-coloured area, whose edge leans a little.
double coverByHand(cv::Mat& frame, const Pose& pose, double share)
{
    return coverPicture(frame, pose, share, Side::RIGHT, cv::Mat(frame.size(), frame.type(), cv::Scalar(150, 170, 215)));
}

/// A photograph held over the picture, the size of the frame, in colour.
cv::Mat photograph(unsigned seed)
{
    cv::Mat grey, colour;
    cv::resize(naturalPicture(seed), grey, {640, 480});
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    return colour;
}

TEST_F(ImageTarget, AHandOverThePictureNeverMovesItsPoseFarOff)
{
    // Free, then a hand slides over two thirds of the picture, stays, and slides away again. Under a sanitizer, where
    // a frame takes half a second, it is free and stays for shorter, and slides at the same pace.
    constexpr int slide = 30;
    constexpr int still = test::sanitized ? 10 : 30;
    constexpr int slidIn = still + slide, stayed = slidIn + still, slidOut = stayed + slide;
    constexpr int after = test::sanitized ? 15 : 30;
    PoseJudge judge(0.05, 5);
    int framesHalfCovered = 0, posesHalfCovered = 0, posesAfter = 0;
    for (int frame = 0; frame < slidOut + after; ++frame) {
        const double t = frame / frameRate;
        const Pose truth = heldByHand(t);
        const double share = frame < still     ? 0
                             : frame < slidIn  ? 2.0 / 3 * (frame - still + 1) / slide
                             : frame < stayed  ? 2.0 / 3
                             : frame < slidOut ? 2.0 / 3 * (slidOut - frame - 1) / slide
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
        if (frame >= still && frame < slidIn && covered <= 0.5) {
            ++framesHalfCovered;
            posesHalfCovered += posed;
        }
        if (frame >= slidOut + 5)
            posesAfter += posed;
    }
    EXPECT_EQ(judge.wrong(), 0) << judge.summary();
    // While the hand covers up to half, the part in view carries the pose; once it is gone, the picture is followed.
    EXPECT_EQ(posesHalfCovered, framesHalfCovered) << judge.summary();
    EXPECT_EQ(posesAfter, after - 5) << judge.summary();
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

TEST_F(ImageTarget, APhotographOverThePictureNeverMovesItsPoseFarOff)
{
    // A print slides over the picture from a side, stays for 1.2 s and slides away: another photograph, or the kit's
    // other picture, whose patches look as textured as the picture's own. The picture is followed or lost.
    struct Cover {
        const char* what;
        unsigned seed;
    };
    // Each pass takes half a minute under a sanitizer: there, only the kit's other picture over the most of it.
    const std::vector<Cover> covers = test::sanitized
                                          ? std::vector<Cover>{{"the kit's other picture", 5}}
                                          : std::vector<Cover>{{"a photograph", 11}, {"the kit's other picture", 5}};
    const std::vector<Side> sides = test::sanitized ? std::vector{Side::LEFT} : std::vector{Side::LEFT, Side::TOP};
    const std::vector<double> shares = test::sanitized ? std::vector{0.6} : std::vector{0.25, 0.45, 0.6};
    for (const Cover cover : covers)
        for (const Side side : sides)
            for (const double share : shares) {
                MarkerRig rig{imageDetector(folder, {4, 5}), {4, 5}};
                const cv::Mat print = photograph(cover.seed);
                PoseJudge judge(0.02, 5);
                int posesAfter = 0;
                constexpr int slide = 15, hold = 36, frames = 30 + 2 * slide + hold + 30;
                for (int frame = 0; frame < frames; ++frame) {
                    const double t = frame / frameRate;
                    const Pose truth = heldByHand(t);
                    const int into = frame - 30;
                    const double now = into < 0               ? 0
                                       : into < slide         ? share * (into + 1) / slide
                                       : into < slide + hold  ? share
                                       : into < 2 * slide + hold ? share * (2 * slide + hold - into - 1) / slide
                                                                 : 0;
                    cv::Mat picture = clutter({640, 480}, random());
                    drawTarget(picture, this->picture, truth);
                    const double covered = coverPicture(picture, truth, now, side, print);
                    degrade(picture, random);
                    // The kit's other picture, once in view, is rightly reported as itself.
                    std::vector<Report> reports = rig.process(picture, t);
                    std::erase_if(reports, [](const Report& r) { return r.id != 4; });
                    std::ostringstream when;
                    when << cover.what << " from the " << (side == Side::LEFT ? "left" : "top") << ", frame "
                         << frame << ", " << covered * 100 << "% covered";
                    judge.judge(reports, {truth}, when.str());
                    if (frame >= frames - 20)
                        posesAfter += std::ranges::any_of(reports, [](const Report& r) { return r.kind != Report::LOST; });
                }
                SCOPED_TRACE(std::string(cover.what) + " over " + std::to_string(int(share * 100)) + "%");
                EXPECT_EQ(judge.wrong(), 0) << judge.summary();
                EXPECT_EQ(posesAfter, 20) << judge.summary();
            }
}


/// A photograph's texture: detail at every scale, the finer the fainter, in colour.
cv::Mat photoTexture(unsigned seed)
{
    cv::Mat sum(480, 640, CV_32F, cv::Scalar(128));
    cv::RNG random(seed);
    for (int octave = 1; octave <= 6; ++octave) {
        const int width = 640 >> (7 - octave);
        cv::Mat noise(width * 3 / 4, width, CV_32F), up;
        random.fill(noise, cv::RNG::NORMAL, 0, 60.0 / std::sqrt(double(1 << octave)));
        cv::resize(noise, up, {640, 480}, 0, 0, cv::INTER_CUBIC);
        sum += up;
    }
    cv::Mat grey, colour;
    sum.convertTo(grey, CV_8U);
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    return colour;
}

/// What lies behind a held picture: a photograph's texture, a photograph of shapes, or shapes with another print
/// lying at an angle over them.
enum class Behind { TEXTURE, SHAPES_PHOTOGRAPH, PRINT };

cv::Mat backgroundOf(Behind behind, unsigned seed)
{
    switch (behind) {
    case Behind::TEXTURE:
        return photoTexture(seed);
    case Behind::SHAPES_PHOTOGRAPH:
        return photograph(seed);
    case Behind::PRINT:
        break;
    }
    cv::Mat background = clutter({640, 480}, seed);
    drawTarget(background, Target{naturalPicture(seed + 100), pictureWidth, pictureHeight},
               facingPose(pictureWidth, 420, 25, 35, 110, {300, 250}));
    return background;
}

const char* nameOf(Behind behind)
{
    return behind == Behind::TEXTURE ? "a textured photograph" : behind == Behind::PRINT ? "another print" : "a photograph";
}

constexpr std::array<Behind, 3> backgrounds{Behind::TEXTURE, Behind::SHAPES_PHOTOGRAPH, Behind::PRINT};

/// A picture 0.2 m wide at half a metre, as wide as that in the frame, for a distance in metres.
double widthAt(double metres)
{
    return Camera().intrinsic(0, 0) * 0.2 / metres;
}

TEST_F(ImageTarget, APictureTakenOutOfViewIsHeldWhereItWasOrLost)
{
    // Found facing the camera, turned to a steep tilt over a second while it is followed, held there a moment and
    // taken out of view within one frame, for half a second, before a background that stays. While it is away the
    // tracker may report where it was last, and nothing else.
    PoseJudge judge(0.02, 5);
    int removals = 0, followed = 0;
    double t = 0;
    // Under a sanitizer, the steepest tilt and one below it, each about one axis.
    const std::vector<double> tilts = test::sanitized ? std::vector{50.0, 70.0} : std::vector{40.0, 50.0, 60.0, 70.0};
    const std::vector<double> axes = test::sanitized ? std::vector{0.0} : std::vector{0.0, 200.0};
    for (const Behind behind : backgrounds)
        for (const double tilt : tilts)
            for (const double axis : axes) {
                const cv::Mat background = backgroundOf(behind, 20 + ++removals);
                const double side = axis + 90 * (tilt / 10 - 4); // From every side in turn.
                constexpr int turning = 30, held = 10, away = 15;
                Pose last;
                for (int frame = 0; frame < turning + held + away; ++frame) {
                    t += 1 / frameRate;
                    const double share = std::min(1.0, double(frame) / turning);
                    const Pose truth = facingPose(pictureWidth, widthAt(0.5), 10 + 10 * share, 5 + (tilt - 5) * share,
                                                  side, {320 + 20 * share, 240 - 10 * share});
                    const bool gone = frame >= turning + held;
                    cv::Mat picture = background.clone();
                    if (!gone)
                        drawTarget(picture, this->picture, truth);
                    degrade(picture, random);
                    const std::vector<Report> reports = rig.process(picture, t);
                    std::ostringstream when;
                    when << nameOf(behind) << " behind, tilt " << tilt << " about " << side << ", frame " << frame
                         << (gone ? ", away" : "");
                    judge.judge(reports, {gone ? last : truth}, when.str());
                    if (!gone)
                        last = truth;
                    if (frame == turning + held - 1)
                        followed += std::ranges::any_of(reports, [](const Report& r) { return r.kind != Report::LOST; });
                }
                t += 1; // Long enough to be lost.
                rig.process(background, t);
            }
    EXPECT_EQ(judge.wrong(), 0) << judge.summary();
    // Followed up to the removal nearly every time, up to 70 degrees.
    EXPECT_GE(followed, removals - 3) << followed << " of " << removals << " followed; " << judge.summary();
}

/// What the runs of a picture turned in the hand gave: poses judged within 2% and `degrees`, and frames from the
/// `settling`-th of each turn on in which the detector delivered no picture.
struct TurnFindings {
    int missed = 0;
    int wrong = 0;
    std::string summary;
};

/// Before a camera that reads its frame at once, a picture drifting by a pixel a frame while the hand turns it over a
/// second to each of the tilts, from each side in turn, and holds it there for `held` frames, one turn after another
/// on one rig, each on its own background (from the `firstBackground`-th on), and then taken away for a second; on the
/// pinned grain where one is given, and the scene's own otherwise.
TurnFindings turnInHand(std::optional<unsigned> pinned, const std::vector<double>& tilts,
                        const std::vector<double>& sides, int held, unsigned firstBackground, double degrees)
{
    std::optional<PinnedGrain> pin;
    if (pinned)
        pin.emplace(*pinned);
    const Target picture{naturalPicture(4), pictureWidth, pictureHeight};
    test::TemporaryDirectory folder;
    MarkerRig rig(imageDetector(folder, {4}), {4});
    std::mt19937 random(grain(3));
    PoseJudge judge(0.02, degrees);
    TurnFindings findings;
    double t = 0;
    int turn = 0;
    constexpr int turning = 30, settling = 6;
    for (const double tilt : tilts)
        for (const double side : sides) {
            ++turn;
            const cv::Mat background =
                backgroundOf(backgrounds[std::size_t(turn) % backgrounds.size()], firstBackground + turn);
            for (int frame = 0; frame < turning + held; ++frame) {
                t += 1 / frameRate;
                const double share = std::min(1.0, double(frame) / turning);
                const Pose truth = facingPose(pictureWidth, widthAt(0.5), 10 + 10 * share, 5 + (tilt - 5) * share, side,
                                              {320 + 20 * share, 240 - 10 * share});
                cv::Mat image = background.clone();
                drawTarget(image, picture, truth);
                degrade(image, random);
                const std::vector<Report> reports = rig.process(image, t);
                std::ostringstream when;
                when << "tilt " << tilt << " about " << side << ", frame " << frame;
                judge.judge(reports, {truth}, when.str());
                findings.missed += frame >= settling && rig.detected().empty();
            }
            t += 1; // Long enough to be lost.
            rig.process(background, t);
        }
    findings.wrong = judge.wrong();
    findings.summary = judge.summary();
    return findings;
}

TEST(ImageTurned, APictureTurnedInTheHandIsNeverHeldForACameraReadout)
{
    // On some grains the picture's normal seemed to tip in a frame by more than any readout's shear could turn it at
    // that speed, and the tip was taken for the shear of the longest readout that the search tried; three such frames
    // made that the camera's readout, and from then on nearly every frame of a picture drifting that fast was held,
    // its last pose reported while it turned on, up to 6 degrees off.
    // Under a sanitizer, the grain that showed it, at the least tilt, where it did.
    std::vector<std::optional<unsigned>> grains{std::nullopt, 2027};
    std::vector<double> tilts{30, 40, 50};
    if (test::sanitized) {
        grains.erase(grains.begin());
        tilts.resize(1);
    }
    for (const std::optional<unsigned> pinned : grains) {
        SCOPED_TRACE(pinned ? "grain " + std::to_string(*pinned) : std::string("its own grain"));
        const TurnFindings found = turnInHand(pinned, tilts, {200, 20, 110, 290, 65, 155, 245, 335}, 0, 60, 3);
        EXPECT_EQ(found.wrong, 0) << found.summary;
        EXPECT_EQ(found.missed, 0) << found.summary;
    }
}

TEST(ImageTurned, APictureTurnedToASteepTiltIsFollowedInEveryFrame)
{
    // Tilted 60 degrees and more, the picture's far side is placed by the coarse levels' few pixels a point, and their
    // homography missed the middle of the picture by more than the refinement looks, where the prediction had not:
    // the picture was lost while it turned, and its last pose reported up to 8 degrees off.
    std::vector<std::optional<unsigned>> grains{std::nullopt, 7};
    std::vector<double> sides{270, 90, 0, 180, 45, 135, 225, 315};
    if (test::sanitized) {
        grains.erase(grains.begin());
        sides = {225};
    }
    for (const std::optional<unsigned> pinned : grains) {
        SCOPED_TRACE(pinned ? "grain " + std::to_string(*pinned) : std::string("its own grain"));
        const TurnFindings found = turnInHand(pinned, {60, 65}, sides, 10, 80, 5);
        EXPECT_EQ(found.wrong, 0) << found.summary;
        EXPECT_EQ(found.missed, 0) << found.summary;
    }
}

TEST_F(ImageTarget, APictureThatJumpsIsFollowedToItsNewPlaceOrLost)
{
    // Swaying, then in another place from one frame to the next: 8 cm nearer or further at half a metre, aside, to
    // the edge of the view, before textured backgrounds. A pose measured in a frame is that of the picture there;
    // in a frame where nothing is measured, the tracker may still hold the place before the jump.
    struct Jump {
        const char* what;
        double metres;
        cv::Point2d shift;
    };
    PoseJudge judge(0.02, 5);
    int posesAfter = 0, jumps = 0;
    double t = 0;
    // Under a sanitizer, a jump in depth and one across the view.
    const std::vector<Jump> leaps = test::sanitized
                                        ? std::vector<Jump>{{"further", 0.58, {0, 0}},
                                                            {"nearer and to the edge", 0.42, {-130, 60}}}
                                        : std::vector<Jump>{{"nearer", 0.42, {0, 0}}, {"further", 0.58, {0, 0}},
                                                            {"aside", 0.5, {60, -30}}, {"to the edge", 0.5, {150, 20}},
                                                            {"nearer and to the edge", 0.42, {-130, 60}}};
    for (const Behind behind : backgrounds)
        for (const double tilt : {20.0, 45.0})
            for (const Jump jump : leaps) {
                const cv::Mat background = backgroundOf(behind, 30 + ++jumps);
                for (int frame = 0; frame < 50; ++frame) {
                    t += 1 / frameRate;
                    const double sway = 5 * std::sin(2.3 * t);
                    const Pose before = facingPose(pictureWidth, widthAt(0.5), 10 + sway, tilt, 20, {320, 240});
                    const Pose after = facingPose(pictureWidth, widthAt(jump.metres), 14 + sway, tilt + 4, 20,
                                                  cv::Point2d(320, 240) + jump.shift);
                    const Pose& truth = frame < 25 ? before : after;
                    cv::Mat picture = background.clone();
                    drawTarget(picture, this->picture, truth);
                    degrade(picture, random);
                    const std::vector<Report> reports = rig.process(picture, t);
                    std::vector<Pose> truths{truth};
                    if (frame >= 25 && rig.detected().empty())
                        truths.push_back(before);
                    std::ostringstream when;
                    when << nameOf(behind) << " behind, tilt " << tilt << ", " << jump.what << ", frame " << frame;
                    judge.judge(reports, truths, when.str());
                    if (frame >= 35)
                        posesAfter +=
                            std::ranges::any_of(reports, [](const Report& r) { return r.kind != Report::LOST; });
                }
                t += 1; // Long enough to be lost.
                rig.process(background, t);
            }
    EXPECT_EQ(judge.wrong(), 0) << judge.summary();
    // Found again at its new place within a third of a second, but before the finest texture at 45 degrees.
    EXPECT_GT(posesAfter, 0.7 * jumps * 15) << posesAfter << " poses after the jumps; " << judge.summary();
}

TEST_F(ImageTarget, AStillPictureIsPlacedAccurately)
{
    // As accurately as a dash-dot marker: within 0.3% of the distance and a degree, from a few frames on.
    PoseJudge judge(0.003, 1);
    const auto placeStill = [&](const Target& picture, const Pose& truth, std::mt19937& random,
                                const std::string& what) {
        test::TemporaryDirectory folder;
        MarkerRig rig{imageDetector(folder, {4, 5}), {4, 5}};
        cv::Mat background = clutter({640, 480}, 9);
        drawTarget(background, picture, truth);
        for (int frame = 0; frame < 40; ++frame) {
            cv::Mat noisy = background.clone();
            degrade(noisy, random);
            const std::vector<Report> reports = rig.process(noisy, frame / frameRate);
            if (frame >= 10)
                judge.judge(reports, {truth}, what + "frame " + std::to_string(frame));
        }
    };
    const Pose facing = facingPose(pictureWidth, 250, 0, 0, 0, {320, 240});
    for (const Pose& truth : {facing, facingPose(pictureWidth, 250, 20, 30, 20, {300, 250}),
                              facingPose(pictureWidth, 220, -35, 50, 70, {340, 230}),
                              facingPose(pictureWidth, 300, 120, 20, 130, {330, 240})})
        placeStill(picture, truth, random, "");
    // Facing the camera, a tilt shows only in how much larger one side is than the other. On these grains, two to
    // nine points were placed 0.3 to 0.8 pixels off in every frame (on the first, two on a line that runs aslant
    // across their patches, along the line), and the picture was tipped by 1.1 to 1.6 degrees.
    for (const unsigned pinned : {2028u, 3000u}) {
        const PinnedGrain grained(pinned);
        const Target picture{naturalPicture(4), pictureWidth, pictureHeight};
        std::mt19937 random(grain(3));
        placeStill(picture, facing, random, "grain " + std::to_string(pinned) + ", ");
    }
    EXPECT_EQ(judge.wrong(), 0) << judge.summary();
    EXPECT_GT(judge.poses(), 6 * 25) << judge.summary();
}

} // namespace


namespace {

/// The share of the target's area that lies inside the frame.
double shareInView(const Target& target, const Pose& pose, cv::Size frame)
{
    const std::vector<cv::Point2f> corners = projectedCorners(target, pose);
    std::vector<cv::Point2f> clipped;
    const std::vector<cv::Point2f> inside{{0, 0}, {float(frame.width), 0}, {float(frame.width), float(frame.height)},
                                          {0, float(frame.height)}};
    const float area = cv::intersectConvexConvex(corners, inside, clipped);
    return area / cv::contourArea(corners);
}

TEST(ImageLarge, APictureLargerThanTheFrameIsFoundWhereverOrbFindsIt)
{
    // Held close, so that it is wider than the frame, and moved slowly aside, this way or that: from a fifth of it in
    // view, where that fills the frame, it is found wherever ORB finds it, and never placed wrong. Its points in view
    // spanned a quarter of the area of all its points, 1100 pixels wide with a third of it in view, and it was not
    // followed at all: under 0.3, a covered picture is lost, where its points span less of the frame than a picture
    // placed from them holds.
    const Target picture{naturalPicture(4), pictureWidth, pictureHeight};
    const OrbFinder peer(picture.picture);
    std::mt19937 random(grain(41));
    const cv::Point2d upLeft(1, 0.5), down(0, -1), right(-1, 0);
    for (const auto& [width, from, to, away] : {std::tuple{700.0, 0.62, 0.53, upLeft},
                                                {760.0, 0.60, 0.50, upLeft},
                                                {900.0, 0.50, 0.45, upLeft},
                                                {700.0, 0.45, 0.30, right},
                                                {900.0, 0.40, 0.30, down},
                                                {1100.0, 0.34, 0.25, right},
                                                {1300.0, 0.24, 0.20, down}}) {
        test::TemporaryDirectory folder;
        MarkerRig rig(imageDetector(folder, {4}), {4});
        PoseJudge judge(0.02, 3);
        int detected = 0, peerFound = 0, frames = 0;
        double least = 1, most = 0;
        for (int frame = 0; frame < 40; ++frame) {
            // Its centre moves aside and up until that share of it is in the frame.
            const double along = frame / 39.0, wanted = from + (to - from) * along;
            Pose truth;
            for (double shift = 0; shift < 640; shift += 1) {
                truth = facingPose(pictureWidth, width, 10 * along, 15, 30, cv::Point2d(320, 240) - shift * away);
                if (shareInView(picture, truth, {640, 480}) <= wanted)
                    break;
            }
            const double share = shareInView(picture, truth, {640, 480});
            least = std::min(least, share);
            most = std::max(most, share);
            cv::Mat image = clutter({640, 480}, random());
            drawTarget(image, picture, truth);
            degrade(image, random);
            judge.judge(rig.process(image, frame / frameRate), {truth}, "frame " + std::to_string(frame));
            detected += !rig.detected().empty();
            const auto corners = peer.find(image);
            peerFound += corners && farthestCorner(*corners, projectedCorners(picture, truth)) < 10;
            ++frames;
        }
        std::ostringstream what;
        what << width << " px wide, " << std::lround(most * 100) << "% to " << std::lround(least * 100) << "% in view";
        SCOPED_TRACE(what.str());
        std::cout << what.str() << ": detected in " << detected << ", ORB in " << peerFound << " of " << frames << "; "
                  << judge.summary() << "\n";
        EXPECT_GE(detected, peerFound - 1);
        EXPECT_EQ(judge.wrong(), 0) << judge.summary();
    }
}

} // namespace

namespace {

TEST(ImagePictureSize, APictureOfAnySizeIsPlacedWithoutBias)
{
    // A picture larger than the tracking model is shrunk to it. Where its sides did not shrink to whole pixels, the
    // model held part of a pixel more or less of it along one side, and every point was placed that much off on the
    // picture: still pictures of these sizes, each held at three poses, were placed 0.044 to 0.072% off their
    // distance, on average over their frames and poses, on 16 grains; 1024 by 768, which shrinks to whole pixels,
    // 0.004 to 0.015%. The last shrinks by its rows, to part of a column.
    const cv::Size frame(1280, 960);
    const Camera camera(frame);
    // Under a sanitizer, one size that does not shrink to whole pixels.
    const std::vector<cv::Size> sizes =
        test::sanitized ? std::vector<cv::Size>{{1024, 681}}
                        : std::vector<cv::Size>{{1024, 768}, {1024, 681}, {1024, 685}, {1000, 667}, {681, 1024}};
    for (const cv::Size size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " by " + std::to_string(size.height));
        test::TemporaryDirectory folder;
        cv::Mat grey;
        cv::resize(naturalPicture(4), grey, size, 0, 0, cv::INTER_AREA);
        const Target picture{grey, 3.2 * size.width / 1024, 3.2 * size.height / 1024};
        const auto path = folder / "picture4.png";
        cv::imwrite(path.string(), grey);
        std::ostringstream kit;
        kit << "<detector type='image'><kit max_trackables='1'><plane_image id='4' phys_width='" << picture.width
            << "' phys_height='" << picture.height << "' grid_rows='4' grid_cols='4' filename='" << path.string()
            << "'/></kit></detector>";
        std::mt19937 random(grain(5));
        // As wide as 800, 600 and 700 pixels over its longer side.
        const double across = double(size.width) / std::max(size.width, size.height);
        const std::vector<Pose> truths{facingPose(picture.width, 800 * across, 0, 0, 0, {640, 480}, camera),
                                       facingPose(picture.width, 600 * across, 20, 8, 20, {600, 500}, camera),
                                       facingPose(picture.width, 700 * across, -35, 15, 70, {680, 460}, camera)};
        double off = 0;
        for (const Pose& truth : truths) {
            MarkerRig rig{kit.str(), {4}, frame};
            cv::Mat background = clutter(frame, 9);
            drawTarget(background, picture, truth, camera);
            cv::Vec3d sum;
            int poses = 0; // From the tenth frame on.
            for (int index = 0; index < 30; ++index) {
                cv::Mat noisy = background.clone();
                degrade(noisy, random);
                for (const Report& report : rig.process(noisy, index / frameRate))
                    if (report.kind != Report::LOST && index >= 10) {
                        sum += report.pose.position;
                        ++poses;
                    }
            }
            ASSERT_GE(poses, 15);
            off += cv::norm(sum / poses - truth.position) / cv::norm(truth.position);
        }
        EXPECT_LT(off / double(truths.size()), 0.0003);
    }
}

} // namespace
