#include "MarkerRig.h"
#include "support/ArPeers.h"
#include "support/Wait.h"

#include <gmock/gmock.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>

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
    explicit Scenes(unsigned seed) : random_(grain(seed))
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

/// A print a tenth of a metre between its corner dots, held in the hand well under a metre from the camera.
constexpr double printSize = 0.1;

Pose heldAt(double depth, double spin, double tilt, double tiltAxis, cv::Point2d centre)
{
    return facingPose(printSize, Camera().intrinsic(0, 0) * printSize / depth, spin, tilt, tiltAxis, centre);
}

/// The pose of a print that lies at that place of a sheet, turned by that many degrees in the sheet's plane.
Pose onSheet(const Pose& sheet, const cv::Vec3d& place, double spin)
{
    cv::Matx33d rotation, turn;
    cv::Rodrigues(sheet.rotation, rotation);
    cv::Rodrigues(cv::Vec3d(0, 0, spin * std::numbers::pi / 180), turn);
    cv::Vec3d turned;
    cv::Rodrigues(rotation * turn, turned);
    return {turned, sheet.position + rotation * place};
}

/// Every pose that these tests receive must lie within 5% of the distance and 5 degrees of the truth of its frame.
class HeldMarker : public Test {
protected:
    cv::Mat render(const std::vector<Pose>& poses, const Target& marker)
    {
        cv::Mat frame = clutter({640, 480}, random());
        for (const Pose& pose : poses)
            drawTarget(frame, marker, pose);
        degrade(frame, random);
        return frame;
    }

    test::TemporaryDirectory folder;
    MarkerRig rig{dashDotDetector(folder, {1, halfTurnPatternId}, printSize), {1, halfTurnPatternId}};
    std::mt19937 random{grain(5)};
    PoseJudge judge{0.05, 5};
};

TEST_F(HeldMarker, HalfTurnSymmetricPatternTurnedOnceRound)
{
    // Past each quarter turn the pattern reads as the other way up: both are the truth.
    const Target marker = dashDotMarker(halfTurnPatternId, printSize);
    constexpr int frames = 125; // Once round in five seconds.
    for (int frame = 0; frame < frames; ++frame) {
        const Pose truth = heldAt(0.6, 360.0 * frame / frames, 20, 30, {320, 240});
        judge.judge(rig.process(render({truth}, marker), frame * frameInterval), {truth, halfTurned(truth)},
                    "frame " + std::to_string(frame));
    }
    EXPECT_EQ(judge.wrong(), 0) << judge.summary();
    EXPECT_GT(judge.poses(), 0.9 * frames) << judge.summary();
}

TEST_F(HeldMarker, OfTwinPrintsThePoseIsThatOfThePrintReportedFirst)
{
    const Target marker = dashDotMarker(1, printSize);
    constexpr int frames = 150;
    const Camera camera;
    int switches = 0;
    std::optional<std::size_t> followed;
    std::vector<Pose> prints;
    for (int frame = 0; frame < frames; ++frame) {
        const double t = frame * frameInterval;
        // A sheet with two prints side by side, the second laid at another turn; it sways a little.
        const Pose sheet = heldAt(0.6, 10 * std::sin(0.6 * t), 25, 60, {320 + 25 * std::sin(0.8 * t), 240});
        const std::vector<Pose> now{onSheet(sheet, {-0.09, 0, 0}, 0), onSheet(sheet, {0.09, 0, 0}, 150)};
        const auto reports = rig.process(render(now, marker), t);
        if (!rig.detected().empty()) {
            // The print whose centre is nearest the middle of the first detection's corners.
            const auto& corners = rig.detected().front().imagePoints;
            const cv::Point2d middle = (cv::Point2d(corners[0]) + cv::Point2d(corners[2])) / 2;
            const auto distance = [&](const Pose& print) { return cv::norm(camera.project(print, {}) - middle); };
            const std::size_t first = distance(now[0]) < distance(now[1]) ? 0 : 1;
            switches += followed && *followed != first;
            followed = first;
            prints = now;
        }
        // A frame without detections coasts on the print followed before.
        if (followed)
            judge.judge(reports, {prints[*followed]}, "frame " + std::to_string(frame));
    }
    EXPECT_GT(switches, 0);
    EXPECT_EQ(judge.wrong(), 0) << judge.summary();
    EXPECT_GT(judge.poses(), 0.9 * frames) << judge.summary();
}

TEST_F(HeldMarker, TurnsOfAtLeastThreeEighthsBetweenTwoFrames)
{
    const Target marker = dashDotMarker(1, printSize);
    double time = 0;
    int frames = 0;
    for (const double turn : {135.0, 160.0, 180.0, -150.0}) {
        // Still, then turned and moved three centimetres from one frame to the next, then still again.
        const Pose before = heldAt(0.6, 10, 25, 30, {300, 240});
        const Pose after = heldAt(0.6, 10 + turn, 25, 30, {300 + 0.03 * Camera().intrinsic(0, 0) / 0.6, 240});
        for (int frame = 0; frame < 30; ++frame, ++frames) {
            const Pose& truth = frame < 10 ? before : after;
            time += frameInterval;
            judge.judge(rig.process(render({truth}, marker), time), {truth},
                        "turn " + std::to_string(turn) + ", frame " + std::to_string(frame));
        }
        time += 1; // Long enough to be lost.
        rig.process(render({}, marker), time);
    }
    EXPECT_EQ(judge.wrong(), 0) << judge.summary();
    EXPECT_GT(judge.poses(), 0.8 * frames) << judge.summary();
}

} // namespace

namespace {

TEST_F(HeldMarker, ACornerDotHalfHiddenNeverMovesThePoseFarOff)
{
    // Over one corner dot the edge of a nearer print or of a white strip slides in from outside the marker, across
    // the dot and back: the marker is placed as it is, or not at all. On another grain, the print's darkness beside
    // the half-hidden dot pulled the dot's centre 5 pixels towards it where the frame was weighed at its full size,
    // and the pose was 2.1% and 3.9 degrees off. On a third, the visible half of a dot was weighed 6.4 pixels inward of
    // where its dashes' lines meet, its corner was placed 4.1 pixels off, and the pose 2.0% and 2.6 degrees.
    const Target marker = dashDotMarker(1, printSize);
    const Camera camera;
    cv::Mat white(480, 640, CV_8UC3, cv::Scalar::all(245));
    PoseJudge near(0.02, 5);
    double time = 0;
    for (const std::optional<unsigned> pinned :
         {std::optional<unsigned>(), std::optional(3000u), std::optional(5005u)}) {
        // A pinned grain's scene is its own from the start: its print, its frames, and a rig that saw nothing before.
        std::optional<PinnedGrain> pin;
        test::TemporaryDirectory pinnedFolder;
        std::optional<MarkerRig> pinnedRig;
        if (pinned) {
            pin.emplace(*pinned);
            random.seed(grain(5));
            pinnedRig.emplace(dashDotDetector(pinnedFolder, {1, halfTurnPatternId}, printSize),
                              std::vector<int>{1, halfTurnPatternId});
        }
        MarkerRig& seen = pinnedRig ? *pinnedRig : rig;
        cv::Mat photo, grey;
        cv::resize(naturalPicture(11), grey, {640, 480});
        cv::cvtColor(grey, photo, cv::COLOR_GRAY2BGR);
        for (const cv::Mat* cover : {&photo, &white})
            for (const int corner : {0, 1, 2, 3}) {
                const Pose truth = heldAt(0.6, 15 + 20 * corner, 30, 40 + 30 * corner, {320, 240});
                const double half = printSize / 2;
                const cv::Point2d centre = camera.project(truth, {0, 0, 0});
                const cv::Point2d dot =
                    camera.project(truth, {corner < 2 ? half : -half, corner % 3 ? -half : half, 0});
                const cv::Point2d outward = (dot - centre) / cv::norm(dot - centre);
                const double radius = cv::norm(camera.project(truth, {0.045 * printSize, 0, 0}) - centre);
                for (int frame = 0; frame < 40; ++frame) {
                    time += frameInterval;
                    // From two radii outside the dot's centre to one inside and back.
                    const double offset = 2 * radius - 3 * radius * (frame < 20 ? frame : 39 - frame) / 19.0;
                    cv::Mat picture = clutter({640, 480}, random());
                    drawTarget(picture, marker, truth);
                    const cv::Point2d edge = dot + offset * outward, along(-outward.y, outward.x);
                    const std::array<cv::Point, 4> area{cv::Point(edge + 2000 * along), cv::Point(edge - 2000 * along),
                                                        cv::Point(edge - 2000 * along + 2000 * outward),
                                                        cv::Point(edge + 2000 * along + 2000 * outward)};
                    cv::Mat mask(480, 640, CV_8UC1, cv::Scalar(0));
                    cv::fillConvexPoly(mask, area.data(), 4, cv::Scalar(255));
                    cover->copyTo(picture, mask);
                    degrade(picture, random);
                    std::ostringstream when;
                    when << (cover == &photo ? "a print" : "a white strip") << " over corner " << corner << ", frame "
                         << frame << ", edge " << offset / radius << " radii out";
                    if (pinned)
                        when << ", grain " << *pinned;
                    near.judge(seen.process(picture, time), {truth}, when.str());
                }
                time += 1; // Long enough to be lost.
                seen.process(render({}, marker), time);
            }
    }
    EXPECT_EQ(near.wrong(), 0) << near.summary();
    EXPECT_GT(near.poses(), 0) << near.summary();
}

} // namespace

namespace {

/// Where one corner dot of a held print lies in the frame.
struct CornerDot {
    cv::Point2d centre;
    cv::Point2d outward;  ///< From the marker's centre through the dot.
    cv::Point2d sideways; ///< Across the side that leaves the dot, away from the marker.
    double radius;        ///< The dot's radius in frame pixels, roughly.
};

CornerDot cornerDot(const Pose& pose, int corner)
{
    const Camera camera;
    const double half = printSize / 2;
    const std::array<cv::Point3d, 4> dots{{{half, half, 0}, {half, -half, 0}, {-half, -half, 0}, {-half, half, 0}}};
    const cv::Point2d middle = camera.project(pose, {0, 0, 0});
    const cv::Point2d dot = camera.project(pose, dots[corner]);
    const cv::Point2d next = camera.project(pose, dots[(corner + 1) % 4]);
    const cv::Point2d along = (next - dot) / cv::norm(next - dot);
    cv::Point2d across(-along.y, along.x);
    if (across.dot(middle - dot) > 0)
        across = -across;
    const double radius = cv::norm(camera.project(pose, {0.045 * printSize, 0, 0}) - middle);
    return {dot, (dot - middle) / cv::norm(dot - middle), across, radius};
}

/// Copies the cover over the half plane beyond the edge, which runs across the direction.
void coverBeyond(cv::Mat& picture, const cv::Mat& cover, cv::Point2d edge, cv::Point2d direction)
{
    const cv::Point2d along(-direction.y, direction.x);
    const std::array<cv::Point, 4> area{cv::Point(edge + 2000 * along), cv::Point(edge - 2000 * along),
                                        cv::Point(edge - 2000 * along + 2000 * direction),
                                        cv::Point(edge + 2000 * along + 2000 * direction)};
    cv::Mat mask(picture.size(), CV_8UC1, cv::Scalar(0));
    cv::fillConvexPoly(mask, area.data(), 4, cv::Scalar(255));
    cover.copyTo(picture, mask);
}

TEST_F(HeldMarker, ACornerDotOfTheWrongSizeNeverMakesAPose)
{
    // A corner dot that a cover shrinks while its centre stays near where the dashes point, a blot of another size
    // in its place, or a dot cut by the edge of the frame: the marker is placed as it is, or not at all.
    const Target marker = dashDotMarker(1, printSize);
    cv::Mat photo, grey;
    cv::resize(naturalPicture(13), grey, {640, 480});
    cv::cvtColor(grey, photo, cv::COLOR_GRAY2BGR);
    const cv::Mat paper(480, 640, CV_8UC3, cv::Scalar::all(245));
    constexpr int frames = 30;
    /// How far into the dot a cover reaches, in radii from its far side (0) past its middle (1.7).
    const auto reach = [](int frame) {
        return 1.7 * (frame < frames / 2 ? frame : frames - 1 - frame) / (frames / 2 - 1);
    };
    using Change = std::function<void(cv::Mat&, const CornerDot&, int)>;
    const auto across = [&](const cv::Mat& cover, bool bothSides) -> Change {
        return [&cover, bothSides, reach](cv::Mat& picture, const CornerDot& dot, int frame) {
            const double depth = 2 * dot.radius - reach(frame) * dot.radius;
            coverBeyond(picture, cover, dot.centre + depth * dot.sideways, dot.sideways);
            if (bothSides)
                coverBeyond(picture, cover, dot.centre - depth * dot.sideways, -dot.sideways);
        };
    };
    const auto blot = [&](double size) -> Change {
        return [&paper, size](cv::Mat& picture, const CornerDot& dot, int frame) {
            cv::circle(picture, dot.centre, int(std::lround(1.3 * dot.radius)), cv::Scalar::all(245), cv::FILLED,
                       cv::LINE_AA);
            const cv::Point2d place =
                dot.centre + 0.5 * dot.radius * (frame % 3 - 1) * (frame % 2 ? dot.sideways : dot.outward);
            cv::circle(picture, cv::Point(place * 16), int(std::lround(size * dot.radius * 16)), cv::Scalar::all(20),
                       cv::FILLED, cv::LINE_AA, 4);
        };
    };
    const std::vector<std::pair<std::string, Change>> changes{
        {"a print from across a side", across(photo, false)},
        {"a white strip from across a side", across(paper, false)},
        {"prints from both sides", across(photo, true)},
        {"a small blot", blot(0.55)},
        {"a large blot", blot(1.6)},
    };
    PoseJudge near(0.02, 5);
    // Under a sanitizer, two opposite corners of the four.
    const std::vector<int> corners = test::sanitized ? std::vector{0, 2} : std::vector{0, 1, 2, 3};
    double time = 0;
    for (const auto& [what, change] : changes)
        for (const int corner : corners) {
            const Pose truth = heldAt(0.9, 25 + 20 * corner, 60, 40 + 30 * corner, {320, 240});
            const CornerDot dot = cornerDot(truth, corner);
            for (int frame = 0; frame < frames; ++frame) {
                time += frameInterval;
                cv::Mat picture = clutter({640, 480}, random());
                drawTarget(picture, marker, truth);
                change(picture, dot, frame);
                degrade(picture, random);
                near.judge(rig.process(picture, time), {truth},
                           what + " at corner " + std::to_string(corner) + ", frame " + std::to_string(frame));
            }
            time += 1; // Long enough to be lost.
            rig.process(render({}, marker), time);
        }
    // The frame's edge crosses a corner dot as the print moves out of view, to each side.
    for (const int corner : corners) {
        const Pose start = heldAt(0.9, 25 + 20 * corner, 60, 40 + 30 * corner, {320, 240});
        const CornerDot first = cornerDot(start, corner);
        // Towards the frame edge that the dot's outward direction points to most.
        const bool sideways = std::abs(first.outward.x) > std::abs(first.outward.y);
        const double edge = sideways ? (first.outward.x > 0 ? 639.5 : -0.5) : (first.outward.y > 0 ? 479.5 : -0.5);
        const double from = sideways ? first.centre.x : first.centre.y;
        const double sign = edge > from ? 1 : -1;
        for (int frame = 0; frame < frames; ++frame) {
            time += frameInterval;
            // The dot's centre from two radii inside the edge to a radius beyond it.
            const double target = edge - sign * (2 - 3.0 * frame / (frames - 1)) * first.radius;
            const cv::Point2d shift = sideways ? cv::Point2d(target - from, 0) : cv::Point2d(0, target - from);
            const Pose truth = heldAt(0.9, 25 + 20 * corner, 60, 40 + 30 * corner, cv::Point2d(320, 240) + shift);
            near.judge(rig.process(render({truth}, marker), time), {truth},
                       "the frame's edge at corner " + std::to_string(corner) + ", frame " + std::to_string(frame));
        }
        time += 1;
        rig.process(render({}, marker), time);
    }
    EXPECT_EQ(near.wrong(), 0) << near.summary();
    EXPECT_GT(near.poses(), 0) << near.summary();
}

} // namespace

namespace {

/// A marker over clutter in a frame of that size, from a rig that delivers frames of that size.
class MarkerInFrame {
public:
    explicit MarkerInFrame(cv::Size size)
        : camera(size), rig(dashDotDetector(folder, {1, 2, 3}, printSize), {1, 2, 3}, size)
    {
    }

    cv::Mat render(const std::vector<std::pair<int, Pose>>& markers, bool degraded = true)
    {
        cv::Mat frame = clutter(camera.size, random());
        for (const auto& [id, pose] : markers)
            drawTarget(frame, marker(id), pose, camera);
        if (degraded)
            degrade(frame, random);
        return frame;
    }

    const Target& marker(int id)
    {
        auto found = markers_.find(id);
        if (found == markers_.end())
            found = markers_.emplace(id, dashDotMarker(id, printSize)).first;
        return found->second;
    }

    Camera camera;
    test::TemporaryDirectory folder;
    MarkerRig rig;
    std::mt19937 random{grain(3)};

private:
    std::map<int, Target> markers_;
};

TEST(DashDotEdge, ACornerDotCutByTheFrameEdgeNeverTipsThePose)
{
    // The marker slides out of the frame across each of its edges, and back, until the corner dot that leads lies
    // half beyond it: while the dot lies whole in view the marker is found and placed as it is; once the edge may cut
    // the dot, the marker is placed without it. A dot cut by the edge has its centre inward of the dot's, near enough
    // to where its dashes point to pass for whole, and it tipped the pose by up to 7 degrees. Frames up to 1280 by 720
    // and larger ones find their marks each their own way.
    const double half = printSize / 2;
    const std::array<cv::Point3d, 4> dots{{{half, half, 0}, {half, -half, 0}, {-half, -half, 0}, {-half, half, 0}}};
    const std::array<cv::Point2d, 4> outwards{{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
    for (const cv::Size size : {cv::Size(640, 480), cv::Size(1920, 1080)}) {
        SCOPED_TRACE(std::to_string(size.width) + " by " + std::to_string(size.height));
        MarkerInFrame scene(size);
        const cv::Point2d middle(size.width / 2.0, size.height / 2.0);
        const double width = 150.0 * size.width / 640;
        PoseJudge judge(0.02, 2);
        int whole = 0, foundWhole = 0;
        double time = 0;
        for (int edge = 0; edge < 4; ++edge)
            for (const double tilt : test::sanitized ? std::vector{30.0} : std::vector{0.0, 30.0, 55.0}) {
                const cv::Point2d outward = outwards[edge];
                const auto poseAt = [&](cv::Point2d centre) {
                    return facingPose(printSize, width, 15 + 20 * edge, tilt, 40 + 30 * edge, centre, scene.camera);
                };
                const auto along = [&](cv::Point2d point) { return point.dot(outward); };
                // The dot that leads towards the edge, and how far it reaches from its centre towards it.
                const Pose centred = poseAt(middle);
                int leading = 0;
                for (int corner = 1; corner < 4; ++corner)
                    if (along(scene.camera.project(centred, dots[corner])) >
                        along(scene.camera.project(centred, dots[leading])))
                        leading = corner;
                const cv::Point2d dotCentre = scene.camera.project(centred, dots[leading]);
                double radius = 0;
                for (int point = 0; point < 36; ++point) {
                    const double angle = point * std::numbers::pi / 18;
                    const cv::Point3d rim =
                        dots[leading] + 0.045 * printSize * cv::Point3d(std::cos(angle), std::sin(angle), 0);
                    radius = std::max(radius, along(scene.camera.project(centred, rim) - dotCentre));
                }
                // Where the edge lies along the outward direction.
                const double edgeAt =
                    along(outward.x + outward.y > 0 ? cv::Point2d(size.width - 1, size.height - 1) : cv::Point2d(0, 0));
                constexpr int steps = 15;
                for (int frame = 0; frame < 2 * steps; ++frame) {
                    // From two of the dot's reaches inside the edge to one and a half beyond, and back.
                    const int step = frame < steps ? frame : 2 * steps - 1 - frame;
                    const double inside = radius * (2 - 3.5 * step / (steps - 1));
                    cv::Point2d centre = middle;
                    for (int settle = 0; settle < 3; ++settle)
                        centre +=
                            outward * (edgeAt - inside - along(scene.camera.project(poseAt(centre), dots[leading])));
                    const Pose truth = poseAt(centre);
                    time += frameInterval;
                    std::ostringstream when;
                    when << "edge " << edge << ", tilt " << tilt << ", frame " << frame << ", the dot's centre "
                         << inside / radius << " of its reaches inside the edge";
                    judge.judge(scene.rig.process(scene.render({{1, truth}}), time), {truth}, when.str());
                    // Whole, and clear of the edge by more than its border pixel.
                    if (inside >= 1.6 * radius) {
                        ++whole;
                        foundWhole += !scene.rig.detected().empty();
                    }
                }
                time += 1; // Long enough to be lost.
                scene.rig.process(scene.render({}), time);
            }
        std::cout << size << ": found in " << foundWhole << " of " << whole << " frames with the dot whole; "
                  << judge.summary() << "\n";
        EXPECT_EQ(judge.wrong(), 0) << judge.summary();
        EXPECT_EQ(foundWhole, whole);
        EXPECT_GT(judge.poses(), 0);
    }
}

TEST(DashDotCorners, LieOnTheirRenderedTruth)
{
    // Every frame size, widths from small to large, spun and tilted: the corners that the detector reports are those
    // that the renderer drew, with no shift of their own. One by one they stray with the noise and with the
    // renderer's own sampling of a steeply tilted print.
    struct Case {
        cv::Size frame;
        double width;
    };
    const std::vector<Case> cases{{{640, 480}, 90},   {{640, 480}, 160},   {{640, 480}, 300},   {{1280, 720}, 200},
                                  {{1280, 720}, 260}, {{1920, 1080}, 240}, {{1920, 1080}, 400}, {{320, 240}, 100}};
    for (const auto& [size, width] : cases) {
        SCOPED_TRACE(std::to_string(size.width) + " by " + std::to_string(size.height) + ", " + std::to_string(width) +
                     " px wide");
        MarkerInFrame scene(size);
        cv::Point2d sum;
        double worst = 0;
        int corners = 0;
        for (int pose = 0; pose < 12; ++pose) {
            // Across the frame, with the paper inside it.
            const double across = pose / 11.0 - 0.5;
            const cv::Point2d centre(size.width / 2 + across * (size.width - 1.6 * width),
                                     size.height / 2 - across * (size.height - 1.6 * width));
            const Pose truth =
                facingPose(printSize, width, 17 + 29 * pose, 10 + 4 * pose, 13 * pose, centre, scene.camera);
            scene.rig.process(scene.render({{1, truth}}), 0.04 * pose);
            const auto& objects = scene.rig.detected();
            ASSERT_EQ(objects.size(), 1u) << "pose " << pose;
            for (std::size_t corner = 0; corner < objects[0].imagePoints.size(); ++corner) {
                const cv::Point3f& object = objects[0].objectPoints[corner];
                const cv::Point2d error = cv::Point2d(objects[0].imagePoints[corner]) -
                                          scene.camera.project(truth, {object.x, object.y, object.z});
                sum += error;
                worst = std::max(worst, cv::norm(error));
                ++corners;
            }
        }
        const cv::Point2d bias = sum / corners;
        EXPECT_LT(cv::norm(bias), 0.1) << "the corners lie " << bias << " px off on average";
        EXPECT_LT(worst, 0.5) << "the worst corner lies " << worst << " px off";
    }
}

TEST(DashDotCorners, PosesAtArmsLengthAreAsExactAsTheCorners)
{
    // A print of a tenth of a metre held still from 0.3 to 1 m, turned and tilted: once settled, its pose is within
    // 0.3% of the distance and a degree of the truth.
    for (const double depth : {0.3, 0.45, 0.6, 0.8, 1.0})
        for (const auto& [spin, tilt, axis] :
             {std::tuple{20.0, 30.0, 40.0}, {140.0, 45.0, 100.0}, {250.0, 35.0, 200.0}}) {
            SCOPED_TRACE("at " + std::to_string(depth) + " m, tilted " + std::to_string(tilt));
            MarkerInFrame scene({640, 480});
            const Pose truth = heldAt(depth, spin, tilt, axis, {330, 230});
            std::optional<Report> last;
            for (int frame = 0; frame < 8; ++frame)
                for (const Report& report : scene.rig.process(scene.render({{1, truth}}), 0.04 * frame))
                    if (report.kind != Report::LOST)
                        last = report;
            ASSERT_TRUE(last);
            EXPECT_LT(cv::norm(last->pose.position - truth.position), 0.003 * depth);
            EXPECT_LT(angleBetween(last->pose.rotation, truth.rotation), 1.0);
        }
}

} // namespace

namespace {

TEST(DashDotSmall, MarkersFromSixtyPixelsAreFoundInEveryFrameSize)
{
    for (const cv::Size size : {cv::Size(640, 480), cv::Size(1280, 720), cv::Size(1920, 1080)})
        for (const double width : {60.0, 80.0, 120.0, 170.0}) {
            SCOPED_TRACE(std::to_string(size.width) + " by " + std::to_string(size.height) + ", " +
                         std::to_string(width) + " px wide");
            MarkerInFrame scene(size);
            int found = 0;
            constexpr int poses = 8;
            for (int pose = 0; pose < poses; ++pose) {
                const cv::Point2d centre(size.width * (0.3 + 0.05 * pose), size.height * (0.65 - 0.04 * pose));
                const Pose truth =
                    facingPose(printSize, width, 20 + 41 * pose, 15 + 5 * pose, 23 * pose, centre, scene.camera);
                scene.rig.process(scene.render({{1 + pose % 3, truth}}), 0.04 * pose);
                found += scene.rig.detected().size() == 1 && scene.rig.detected()[0].id == 1 + pose % 3;
            }
            std::cout << size << " " << width << ": " << found << "\n";
            EXPECT_EQ(found, poses);
        }
}

} // namespace

namespace {

TEST(DashDotSmall, ManyMarkersInOneFullHdFrameAreAllFound)
{
    // Rows of markers across a 1920 by 1080 frame, each turned and tilted its own way, of widths that the working
    // width alone finds few of.
    for (const auto& [columns, rows, width] :
         {std::tuple{8, 4, 110.0}, std::tuple{4, 4, 150.0}, std::tuple{10, 6, 70.0}}) {
        SCOPED_TRACE(std::to_string(columns * rows) + " markers " + std::to_string(width) + " px wide");
        MarkerInFrame scene({1920, 1080});
        std::vector<std::pair<int, Pose>> markers;
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                const int index = row * columns + column;
                const cv::Point2d centre(1920.0 * (column + 0.5) / columns, 1080.0 * (row + 0.5) / rows);
                markers.emplace_back(1 + index % 3, facingPose(printSize, width, 37.0 * index, 10 + index % 5 * 6,
                                                               29.0 * index, centre, scene.camera));
            }
        scene.rig.process(scene.render(markers), 0);
        const auto& objects = scene.rig.detected();
        EXPECT_EQ(objects.size(), markers.size());
        // Each where one of them lies, and read as that one.
        for (const auto& object : objects) {
            const cv::Point2d middle = (cv::Point2d(object.imagePoints[0]) + cv::Point2d(object.imagePoints[2])) / 2;
            const auto nearest = std::ranges::min_element(markers, {}, [&](const auto& marker) {
                return cv::norm(scene.camera.project(marker.second, {0, 0, 0}) - middle);
            });
            EXPECT_EQ(object.id, nearest->first);
            EXPECT_LT(cv::norm(scene.camera.project(nearest->second, {0, 0, 0}) - middle), 2.0);
        }
    }
}

} // namespace

namespace {

/// A dark dash between two dots of the frame, as a marker's own are drawn: two thirds of their distance long and 7%
/// of it thick, about the middle.
void drawDash(cv::Mat& frame, cv::Point2d from, cv::Point2d to)
{
    const cv::Point2d middle = (from + to) / 2, half = (to - from) / 3;
    constexpr int shift = 4; // Sixteenths of a pixel.
    const auto at = [](cv::Point2d point) { return cv::Point(cvRound(point.x * 16), cvRound(point.y * 16)); };
    cv::line(frame, at(middle - half), at(middle + half), cv::Scalar::all(30),
             std::max(1, cvRound(0.07 * cv::norm(to - from))), cv::LINE_AA, shift);
}

TEST(DashDotClutter, AMarkerWhoseCornerDotsOtherDashesAlsoJoinIsFound)
{
    // Beside a marker, a dot of the background that dashes join to two of its corner dots, as the strokes of a busy
    // frame may: the marker is a closed path of four dots and dashes however many other paths pass through its dots.
    // Each side of the marker in turn, the marker turned each way, and at two tilts.
    MarkerInFrame scene({640, 480});
    const double half = printSize / 2;
    const std::array<cv::Point3d, 4> dots{{{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}}};
    int found = 0, frames = 0;
    for (const double tilt : {10.0, 35.0})
        for (const double spin : {0.0, 90.0, 180.0, 270.0})
            for (int side = 0; side < 4; ++side) {
                const int id = 1 + frames % 3;
                const Pose truth = facingPose(printSize, 150, spin + 7, tilt, 30, {320, 240}, scene.camera);
                cv::Mat frame(scene.camera.size, CV_8UC3, cv::Scalar::all(200));
                drawTarget(frame, scene.marker(id), truth, scene.camera);
                const cv::Point2d a = scene.camera.project(truth, dots[side]);
                const cv::Point2d b = scene.camera.project(truth, dots[(side + 1) % 4]);
                const cv::Point2d centre = scene.camera.project(truth, {0, 0, 0});
                const cv::Point2d out = (a + b) / 2 - centre;
                const cv::Point2d beyond = (a + b) / 2 + out * (0.9 * cv::norm(b - a) / cv::norm(out));
                cv::circle(frame, beyond, std::max(2, cvRound(0.045 * cv::norm(b - a))), cv::Scalar::all(30),
                           cv::FILLED, cv::LINE_AA);
                drawDash(frame, a, beyond);
                drawDash(frame, beyond, b);
                degrade(frame, scene.random);
                scene.rig.process(frame, 0.04 * frames++);
                const bool seen = scene.rig.detected().size() == 1 && scene.rig.detected()[0].id == id;
                EXPECT_TRUE(seen) << "tilt " << tilt << ", spin " << spin << ", side " << side;
                found += seen;
            }
    EXPECT_EQ(found, frames);
}

TEST(DashDotClutter, AStrokeBesideASideIsNoDashOfTheMarker)
{
    // A dark stroke as long and thick as a dash, just outside a side of the marker and along it, as a line of a
    // background as light as the paper may run beside it: its ends point at the side's dots as the side's own dash
    // does, and the marker is still the path through its own dashes. Each side in turn, 11% and 15% of the side
    // beyond it, at four spins and two tilts.
    MarkerInFrame scene({640, 480});
    const double half = printSize / 2;
    const std::array<cv::Point3d, 4> dots{{{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}}};
    int found = 0, frames = 0;
    for (const double tilt : {10.0, 40.0})
        for (const double spin : {0.0, 90.0, 180.0, 270.0})
            for (const double beside : {0.11, 0.15})
                for (int side = 0; side < 4; ++side) {
                    const int id = 1 + frames % 3;
                    const Pose truth = facingPose(printSize, 150, spin + 7, tilt, 30, {320, 240}, scene.camera);
                    cv::Mat frame(scene.camera.size, CV_8UC3, cv::Scalar::all(255));
                    drawTarget(frame, scene.marker(id), truth, scene.camera);
                    // On the marker's plane, so that the stroke runs along the side as the tilt draws it.
                    const cv::Point3d from = dots[side], to = dots[(side + 1) % 4];
                    const cv::Point3d out = (from + to) * beside;
                    drawDash(frame, scene.camera.project(truth, from + out), scene.camera.project(truth, to + out));
                    degrade(frame, scene.random);
                    scene.rig.process(frame, 0.04 * frames++);
                    const bool seen = scene.rig.detected().size() == 1 && scene.rig.detected()[0].id == id;
                    EXPECT_TRUE(seen) << "tilt " << tilt << ", spin " << spin << ", " << beside << " beside side "
                                      << side;
                    found += seen;
                }
    EXPECT_EQ(found, frames);
}

TEST(DashDotClutter, SpecksOfGrainBesideTheCornerDotsAreNoDots)
{
    // Dark specks of a few pixels beside each corner dot, as the grain of a dim picture leaves on the paper. A steep
    // tilt shears the dashes and thins their ends away, so that where a dash's moments put its dot lies off the dot,
    // towards the dash, and a speck beside the dot may be nearer that place than the dot: the marker is still found
    // through its dots. Each frame after an empty one, so that the tracker carries nothing over.
    MarkerInFrame scene({640, 480});
    const double half = printSize / 2;
    const std::array<cv::Point3d, 4> dots{{{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}}};
    int found = 0, frames = 0, specks = 0;
    for (const double tilt : {76.0, 80.0})
        for (const double spin : {0.0, 30.0, 60.0, 90.0, 120.0, 150.0}) {
            const int id = 1 + frames % 3;
            const Pose truth = facingPose(printSize, 256, spin + 7, tilt, 23 + spin, {320, 240}, scene.camera);
            cv::Mat frame(scene.camera.size, CV_8UC3, cv::Scalar::all(200));
            drawTarget(frame, scene.marker(id), truth, scene.camera);
            cv::Mat drawn;
            cv::cvtColor(frame, drawn, cv::COLOR_BGR2GRAY);
            for (int corner = 0; corner < 4; ++corner)
                for (const int next : {(corner + 1) % 4, (corner + 3) % 4}) {
                    const cv::Point2d dot = scene.camera.project(truth, dots[corner]);
                    const cv::Point2d side = scene.camera.project(truth, dots[next]) - dot;
                    const cv::Point2d aside = cv::Point2d(-side.y, side.x) / cv::norm(side);
                    for (const double along : {0.04, 0.05, 0.06})
                        for (const double pixels : {-9.0, -7.0, 7.0, 9.0}) {
                            // Only where the paper is clear round it, so that the speck joins neither the dot nor
                            // a dash.
                            const cv::Point2d place = dot + side * along + aside * pixels;
                            const cv::Rect around(cvRound(place.x) - 2, cvRound(place.y) - 2, 5, 5);
                            if ((around & cv::Rect({}, frame.size())) != around)
                                continue;
                            double darkest = 0;
                            cv::minMaxLoc(drawn(around), &darkest);
                            if (darkest < 230)
                                continue;
                            cv::rectangle(frame, cv::Rect(cvRound(place.x) - 1, cvRound(place.y) - 1, 3, 3),
                                          cv::Scalar::all(40), cv::FILLED);
                            cv::rectangle(drawn, around, cv::Scalar::all(0), cv::FILLED);
                            ++specks;
                        }
                }
            degrade(frame, scene.random);
            scene.rig.process(cv::Mat(scene.camera.size, CV_8UC3, cv::Scalar::all(200)), 1.0 * frames);
            scene.rig.process(frame, 1.0 * frames++ + 0.5);
            const bool seen = scene.rig.detected().size() == 1 && scene.rig.detected()[0].id == id;
            EXPECT_TRUE(seen) << "tilt " << tilt << ", spin " << spin;
            found += seen;
        }
    EXPECT_EQ(found, frames);
    EXPECT_GT(specks, 4 * frames);
}

} // namespace

namespace {

/// A print mirrored as it was made, or a camera that mirrors its picture: the marker's frame may still be found, but
/// what it holds is no pattern, and nothing may be reported.
TEST(DashDotMirror, AMirroredPrintIsNeverTakenForAMarker)
{
    const std::function<cv::Mat(const cv::Mat&)> mirrors[] = {
        [](const cv::Mat& picture) {
            cv::Mat out;
            cv::flip(picture, out, 1);
            return out;
        },
        [](const cv::Mat& picture) {
            cv::Mat out;
            cv::flip(picture, out, 0);
            return out;
        },
        [](const cv::Mat& picture) { return cv::Mat(picture.t()); },
        [](const cv::Mat& picture) {
            cv::Mat out;
            cv::flip(picture.t(), out, -1);
            return out;
        },
    };
    constexpr int poses = 10;
    const auto truth = [](int pose) {
        return facingPose(printSize, 130 + 6 * pose, 37.0 * pose, 5 + 6 * pose, 41.0 * pose,
                          {320 + 9.0 * pose, 240 - 5.0 * pose});
    };
    MarkerInFrame scene({640, 480});
    for (const int id : {1, 2, 3}) {
        const Target& marker = scene.marker(id);
        int found = 0;
        for (int pose = 0; pose < poses; ++pose) {
            scene.rig.process(scene.render({{id, truth(pose)}}), 0.04 * pose);
            found += scene.rig.detected().size() == 1 && scene.rig.detected()[0].id == id;
        }
        EXPECT_EQ(found, poses) << "the print of " << id << " as it should be";
        for (std::size_t mirror = 0; mirror < std::size(mirrors); ++mirror) {
            SCOPED_TRACE("marker " + std::to_string(id) + ", mirror " + std::to_string(mirror));
            const Target mirrored{mirrors[mirror](marker.picture), marker.width, marker.height};
            int reported = 0;
            for (int pose = 0; pose < poses; ++pose) {
                cv::Mat frame = clutter(scene.camera.size, scene.random());
                drawTarget(frame, mirrored, truth(pose), scene.camera);
                degrade(frame, scene.random);
                scene.rig.process(frame, 1 + 0.04 * pose);
                reported += static_cast<int>(scene.rig.detected().size());
            }
            EXPECT_EQ(reported, 0);
        }
        // The camera that mirrors its whole picture.
        int reported = 0;
        for (int pose = 0; pose < poses; ++pose) {
            cv::Mat frame = scene.render({{id, truth(pose)}});
            cv::flip(frame, frame, 1);
            scene.rig.process(frame, 2 + 0.04 * pose);
            reported += static_cast<int>(scene.rig.detected().size());
        }
        EXPECT_EQ(reported, 0) << "a mirroring camera, marker " << id;
    }
}

} // namespace

namespace {

/// What twelve poses of a marker at a tilt gave, each alone in five still frames of its own: in how many of them ours
/// found it in the last frame and reported a pose at all, and how its poses were judged, within 2% and 2 degrees; and
/// in how many the square marker, drawn at the same pose in the same frames, was found and placed right.
struct TiltFindings {
    int found = 0, reported = 0, peerFound = 0, peerRight = 0;
    int wrong = 0;
    std::string summary;
};

TiltFindings watchTilted(cv::Size size, double width, double tilt)
{
    MarkerInFrame scene(size);
    const Target square = squareMarker(3, printSize);
    PoseJudge judge(0.02, 2);
    TiltFindings findings;
    constexpr int poses = 12;
    for (int pose = 0; pose < poses; ++pose) {
        const cv::Point2d centre(size.width * (0.4 + 0.02 * pose), size.height * (0.55 - 0.01 * pose));
        const Pose truth = facingPose(printSize, width, 23.0 * pose, tilt, 31.0 * pose, centre, scene.camera);
        const cv::Mat background = clutter(scene.camera.size, scene.random());
        cv::Mat frame = background.clone(), peerFrame = background.clone();
        drawTarget(frame, scene.marker(1), truth, scene.camera);
        drawTarget(peerFrame, square, truth, scene.camera);
        // Alone in its own frames, so that the tracker does not carry the last pose over to it.
        const double time = 1.0 * pose;
        scene.rig.process(background, time);
        bool seen = false;
        const int posesBefore = judge.poses();
        for (int still = 1; still <= 5; ++still) {
            cv::Mat shown = frame.clone();
            degrade(shown, scene.random);
            judge.judge(scene.rig.process(shown, time + 0.5 + 0.04 * still), {truth}, "pose " + std::to_string(pose));
            seen = scene.rig.detected().size() == 1 && scene.rig.detected()[0].id == 1;
        }
        findings.found += seen;
        findings.reported += judge.poses() > posesBefore;
        degrade(peerFrame, scene.random);
        const std::vector<Pose> peer = findSquareMarkers(peerFrame, 3, printSize, scene.camera);
        findings.peerFound += !peer.empty();
        PoseJudge peerJudge(0.02, 2);
        for (const Pose& seen : peer)
            peerJudge.judge({{Report::MOVED, 3, 1, seen}}, {truth}, "");
        findings.peerRight += !peer.empty() && peerJudge.wrong() == 0;
    }
    findings.wrong = judge.wrong();
    findings.summary = judge.summary();
    std::cout << size << " " << width << " px, tilt " << tilt << ": ours " << findings.found << " ("
              << findings.reported << " reported), peer " << findings.peerFound << " (" << findings.peerRight
              << " right); " << findings.summary << "\n";
    return findings;
}

/// Markers by frame size and width in pixels, each at those tilts; on a grain of its own where one is pinned.
struct TiltCase {
    cv::Size size;
    double width;
    std::vector<double> tilts;
    std::optional<unsigned> pinned = std::nullopt;
};

/// Runs every case at each of its tilts, with a trace that names it, and checks what it found.
template <class Check>
void forEachTilt(const std::vector<TiltCase>& cases, const Check& check)
{
    for (const auto& [size, width, tilts, pinned] : cases)
        for (const double tilt : tilts) {
            SCOPED_TRACE(std::to_string(size.width) + " by " + std::to_string(size.height) + ", " +
                         std::to_string(width) + " px wide, tilt " + std::to_string(tilt) +
                         (pinned ? ", grain " + std::to_string(*pinned) : ""));
            // A pinned grain's scene is its own from the start: its frames and a rig that saw nothing before.
            std::optional<PinnedGrain> pin;
            if (pinned)
                pin.emplace(*pinned);
            check(watchTilted(size, width, tilt), tilt);
        }
}

/// Steep tilts, where the dashes that run away from the camera are foreshortened to little more than their width:
/// the marker is found, with its pose, in every frame where the square marker is found at the same pose, but for one
/// of twelve from 78 degrees, where the nearer dots may run into their dashes. A large marker in a small frame brings
/// its corners near the frame's edge, as close as the square marker's.
TEST(DashDotTilt, SteepTiltsAreFoundWhereTheSquareMarkerIs)
{
    // Widths in pixels. A small marker that a steep tilt foreshortens has dots and dashes a pixel or two across, which
    // merge and break at the frame's own size; a frame too wide to be searched at twice its size whole is searched so
    // about such a marker's two foreshortened dashes, whatever its width (at 2560 by 1440, 80 pixels wide at 74
    // degrees was found in 9 or 10 poses of 12 before, where the square marker is found in 12), and tilted about an
    // axis aslant of its sides, whose short dashes it thins to 16 times as long as thick (at 800 by 600, 56 pixels
    // wide at 74 degrees was found in 11 poses before, and at 1024 by 768, 64 at 74 in 10 on one grain). A large
    // marker in a small frame is a few pixels across its long sides, and the paper's edge lies a pixel or two beyond
    // its corner dots: on the pinned grain, one such dot merged with the darkness beyond that edge, its corner was
    // placed 5.5 pixels off in the working image, and the pose 2.1% off. A small marker's short dash, a few pixels
    // long, points along its side to about a pixel over its length, which moves where its line meets the long side's
    // far along that line: on the pinned grain, 56 pixels wide at 75 degrees was found in 11 poses of 12 before, and
    // 72 at 78 in 10, where the square marker is found in 12. The foreshortened axis blurs the pattern over about a
    // cell, and at Otsu's level its light cells between dark ones were read dark: 64 pixels wide at 78 degrees was
    // found in 9 poses and 96 at 82 in 6 or 7, where the square marker is found in 11 and 7 or 8. The blur of such a
    // tilt runs a short side's far dot into the end of its dash, which then has a dot beyond one end only: on the
    // pinned grains, 80 pixels wide at 82 degrees in a 1280 by 720 frame was found in 6 poses of 12 before, where the
    // square marker is found in 8, and 96 at 82 in 7 in frames of 1280 by 720 and of 1920 by 1080, where it is found
    // in 9 and 10.
    const std::vector<TiltCase> cases{
        {{640, 480}, 256, {70, 76, 80}}, {{1280, 720}, 384, {70, 76, 80}}, {{320, 240}, 192, {70, 76, 80}},
        {{320, 240}, 48, {65}},          {{320, 240}, 100, {74}},          {{640, 480}, 64, {70, 74, 78}},
        {{640, 480}, 80, {74, 78}},      {{640, 480}, 128, {80, 82}},      {{1280, 720}, 56, {70}},
        {{640, 480}, 56, {74}},          {{640, 480}, 64, {76}},           {{640, 480}, 96, {80, 82}},
        {{1280, 720}, 64, {70}},         {{1920, 1080}, 64, {70}},         {{2560, 1440}, 80, {74}},
        {{800, 600}, 56, {74}},          {{1024, 768}, 64, {74}},          {{320, 240}, 192, {80}, 2718},
        {{640, 480}, 56, {75}, 606},     {{640, 480}, 72, {78}, 606},      {{1280, 720}, 80, {82}, 0},
        {{1280, 720}, 96, {82}, 7},      {{1920, 1080}, 96, {82}, 7}};
    forEachTilt(cases, [](const TiltFindings& found, double tilt) {
        // The square marker's pose at 80 degrees is itself 2 degrees off in a frame or two of twelve on some grains;
        // the marker is found wherever the square one is, placed right or not.
        EXPECT_GE(found.found, found.peerFound - (tilt >= 78 ? 1 : 0));
        EXPECT_EQ(found.wrong, 0) << found.summary;
    });
}

/// A marker whose two long sides have lost their dashes, as a steep tilt loses them on a small marker while its dots
/// and its short sides' dashes stand, is found through its dots and those two dashes, at its pose.
TEST(DashDotTilt, AMarkerWithoutItsLongSidesDashesIsFoundAtItsPose)
{
    MarkerInFrame scene({640, 480});
    const Target& marker = scene.marker(1);
    // The marker with the dashes of its sides along x (those along y) painted over with its paper.
    const auto withoutDashes = [&](bool alongX) {
        Target target = marker;
        target.picture = marker.picture.clone();
        const double dotDistance = marker.picture.cols * printSize / marker.width;
        const cv::Point2d centre(marker.picture.cols / 2.0, marker.picture.rows / 2.0);
        // Over the dash and the paper beside it, clear of the dots and of the pattern.
        const cv::Point2d half(0.36 * dotDistance, 0.06 * dotDistance);
        for (const double side : {-0.5, 0.5}) {
            const cv::Point2d middle = centre + side * dotDistance * (alongX ? cv::Point2d(0, 1) : cv::Point2d(1, 0));
            const cv::Point2d reach = alongX ? half : cv::Point2d(half.y, half.x);
            cv::rectangle(target.picture, cv::Rect2d(middle - reach, middle + reach),
                          cv::Scalar::all(marker.picture.at<std::uint8_t>(0, 0)), cv::FILLED);
        }
        return target;
    };
    const std::array<Target, 2> lost{withoutDashes(true), withoutDashes(false)};
    PoseJudge judge(0.02, 2);
    int found = 0, poses = 0;
    for (const double width : {100.0, 160.0})
        for (const double tilt : {60.0, 70.0})
            for (int turn = 0; turn < 3; ++turn) {
                // The tilt's axis lies within a few degrees of the sides along x, or of those along y.
                const double spin = 50.0 * turn + width / 10;
                const bool alongX = turn % 2 == 0;
                const cv::Point2d centre(260 + 40 * turn, 280 - 20 * turn);
                const Pose truth =
                    facingPose(printSize, width, spin, tilt, spin + (alongX ? 4 : 94), centre, scene.camera);
                const double half = printSize / 2;
                const auto side = [&](cv::Point3d a, cv::Point3d b) {
                    return cv::norm(scene.camera.project(truth, a) - scene.camera.project(truth, b));
                };
                const double sideAlongX = side({-half, -half, 0}, {half, -half, 0});
                const double sideAlongY = side({-half, -half, 0}, {-half, half, 0});
                ASSERT_GT(alongX ? sideAlongX / sideAlongY : sideAlongY / sideAlongX, 1.6) << "the lost sides are long";
                const cv::Mat background = clutter(scene.camera.size, scene.random());
                cv::Mat frame = background.clone();
                drawTarget(frame, lost[alongX ? 0 : 1], truth, scene.camera);
                const double time = 1.0 * poses;
                scene.rig.process(background, time);
                bool seen = false;
                for (int still = 1; still <= 5; ++still) {
                    cv::Mat shown = frame.clone();
                    degrade(shown, scene.random);
                    judge.judge(scene.rig.process(shown, time + 0.5 + 0.04 * still), {truth},
                                "pose " + std::to_string(poses));
                    seen = scene.rig.detected().size() == 1 && scene.rig.detected()[0].id == 1;
                }
                found += seen;
                ++poses;
            }
    EXPECT_EQ(found, poses);
    EXPECT_EQ(judge.wrong(), 0) << judge.summary();
}

/// A marker far off for its size, small in a wide frame, places its corners within a few tenths of a pixel of where
/// its twin does, tilted as far the other way about the line of sight, and its corners' own misses are as large: it is
/// reported tilted its own way or not at all, and reported wherever the square marker is placed right.
TEST(DashDotTilt, AFarMarkerIsNeverReportedTiltedTheOtherWay)
{
    // Tilted 70 degrees, 64 pixels wide in a frame 1920 wide, the marker's twin placed its corners 0.26 pixels from its
    // own pose, and one pose of twelve was reported 141 degrees off on every grain tried; 32 pixels wide at 20 and 40
    // degrees, its twin lay 40 and 80 degrees off.
    std::vector<TiltCase> cases{{{1920, 1080}, 64, {70}}, {{1920, 1080}, 32, {20, 40}}, {{1280, 720}, 32, {60}}};
    if (!test::sanitized)
        cases.push_back({{3840, 2160}, 48, {20}});
    forEachTilt(cases, [](const TiltFindings& found, double) {
        EXPECT_EQ(found.wrong, 0) << found.summary;
        EXPECT_GE(found.reported, found.peerRight);
    });
}

/// A small marker tilted steeply has marks a pixel or two across, which place its corners up to a pixel or more off,
/// beyond what its tilt alone leaves room for, and its twin may fit them better than its own pose: it is reported
/// tilted its own way or not at all.
TEST(DashDotTilt, ASteepSmallMarkerIsNeverReportedTiltedTheOtherWay)
{
    // Tilted 78 degrees, 64 pixels wide in a frame 1024 wide, and 82 degrees, 96 pixels wide in one 1920 wide, the
    // marker's corners lay up to 0.6 and 1.3 pixels off, its twin missed them by 0.30 and 0.52 pixels where its own
    // pose missed them by 0.45 and 0.84, and one pose of twelve was reported 157 and 167 degrees off. Tilted 80
    // degrees, 80 pixels wide in a frame 1280 wide, two of its dots were left out off their dashes, two corners lay
    // 2.4 and 2.8 pixels off, its twin missed them by 0.16 to 0.19 pixels, and one pose was reported 166 degrees off.
    // Tilted 82 degrees, 96 pixels wide in a frame 1280 wide, the corners placed from its marks lay 2.3 to 3.1 pixels
    // from the working image's at the short side's end, where a tenth of that side is 2.1, and were given up for
    // the working image's, which lay 1.2 to 2.3 pixels off along the long sides: one pose was reported 2.04 to 2.17
    // degrees off.
    forEachTilt({{{1024, 768}, 64, {78}}, {{1920, 1080}, 96, {82}}, {{1280, 720}, 80, {80}}, {{1280, 720}, 96, {82}}},
                [](const TiltFindings& found, double) {
                    EXPECT_EQ(found.wrong, 0) << found.summary;
                    EXPECT_GT(found.reported, 0);
                });
}

} // namespace

namespace {

/// A marker, still for `stillFrames` frames and then carried across the frame at the pan's speed while it turns by 2
/// degrees a frame, seen at 30 frames a second. Poses are judged against the truth of the frame whose turn they
/// show, within 1% of the distance and 2 degrees; where the focal length is not the configuration's, within the
/// share by which the distance then is off and 3 degrees, since a focal length a fifth off tips a marker away from the
/// frame's middle by up to about 2.3 degrees.
PanFindings watchPan(const Pan& pan, double tilt, int stillFrames, int panFrames)
{
    constexpr double interval = 1.0 / 30;
    MarkerInFrame scene({640, 480});
    Camera camera = scene.camera;
    camera.intrinsic(0, 0) *= pan.focalShare;
    camera.intrinsic(1, 1) *= pan.focalShare;
    // The pan's frames lie about the frame's centre.
    const int lastMoved = panFrames - (stillFrames > 0 ? 0 : 1);
    const cv::Point2d start = cv::Point2d(320, 240) - pan.velocity * (interval * lastMoved / 2);
    const double share = 0.01 + std::abs(1 - 1 / pan.focalShare);
    const double degrees = pan.focalShare == 1 ? 2 : 3;
    PoseJudge judge(share, degrees), peerJudge(share, degrees);
    const Target square = squareMarker(3, printSize);
    const cv::Mat background = clutter(camera.size, 11);
    std::vector<Pose> truths;
    for (int frame = 0; frame < stillFrames + panFrames; ++frame) {
        // From the first frame of the pan on, the marker has moved since the frame before.
        const bool panning = frame >= stillFrames;
        const int moved = panning ? frame - stillFrames + (stillFrames > 0) : 0;
        // The pose of the marker when its centre row is read.
        const cv::Point2d centre = start + pan.velocity * (interval * moved);
        const Pose truth = pan.turning
                               ? turnedWithCamera(facingPose(printSize, 150, 20 + 2 * moved, tilt, 35, start, camera),
                                                  start, centre, camera)
                               : facingPose(printSize, 150, 20 + 2 * moved, tilt, 35, centre, camera);
        const auto show = [&](const Target& target) {
            cv::Mat picture = background.clone();
            drawTarget(picture, target, truth, camera);
            if (panning && pan.readout > 0)
                picture = readRowByRow(picture, pan.velocity, pan.readout, centre.y);
            degrade(picture, scene.random);
            return picture;
        };
        const std::string when = "frame " + std::to_string(frame);
        // A held frame keeps the pose of the last frame that was not, which its turn tells.
        truths.push_back(truth);
        judge.judge(scene.rig.process(show(scene.marker(1)), 10 + interval * frame), truths, when);
        std::vector<Report> peer;
        for (const Pose& pose : findSquareMarkers(show(square), 3, printSize, scene.camera))
            peer.push_back({Report::MOVED, 3, 1, pose});
        peerJudge.judge(peer, {truth}, when);
    }
    return {judge.poses(), judge.wrong(), peerJudge.poses(), peerJudge.wrong(), judge.summary(), peerJudge.summary()};
}

/// A camera that reads its rows over 30 ms, panned across a marker or turned past it: every row is read at its own
/// time, so that the marker is sheared along the pan, which a rigid pose explains only tipped by degrees. No pose off
/// is reported: such a frame is held. A camera that reads all its rows at once, or whose focal length is a fifth off
/// what the configuration says, with the marker still or panned, still has its poses reported in every frame from the
/// least presence on. Both together, the marker's corners are neither the shear's alone nor the focal length's: a
/// marker first seen moving, panned at 1265 px/s before a camera that reads its rows over 20 ms, through a focal length
/// 1.1 times the configured one, was reported 3.2% and 6.7 degrees off in each of 8 frames; with the focal length free,
/// its corners show the shutter's readout, and it is held.
TEST(DashDotPan, ARollingShutterIsHeldAndAWrongFocalLengthIsNot)
{
    constexpr int panFrames = 12;
    // The frames before the first report: the least presence of 0.1 s at 30 frames a second.
    constexpr int unreported = 4;
    const struct {
        Pan pan;
        bool rollingShutter;
    } cases[] = {
        {{{900, 0}, 0.03, 1}, true},
        {{{-900, 0}, 0.03, 1}, true},
        {{{0, 600}, 0.03, 1}, true},
        {{{0, -600}, 0.03, 1}, true},
        {{{640, 640}, 0.03, 1}, true},
        {{{300, 0}, 0.03, 1}, true},
        {{{1200, 0}, 0.03, 1}, true},
        {{{-600, 300}, 0.015, 1}, true},
        {{{-1200, -400}, 0.02, 1.1}, true},
        {{{900, 0}, 0, 1}, false},
        {{{0, 600}, 0, 1}, false},
        {{{0, 0}, 0, 1.2}, false},
        {{{0, 0}, 0, 0.8}, false},
        {{{900, 0}, 0, 1.2}, false},
        {{{0, 600}, 0, 0.8}, false},
        {{{1330, 420}, 0.02, 1, 0, true}, true},
        {{{900, 0}, 0.03, 1, 0, true}, true},
        {{{-600, 600}, 0.03, 1, 0, true}, true},
        {{{900, 0}, 0, 1, 0, true}, false},
        {{{900, 300}, 0, 1.2, 0, true}, false},
    };
    const std::vector<double> tilts = test::sanitized ? std::vector{10.0, 40.0} : std::vector{10.0, 25.0, 40.0};
    for (const double tilt : tilts)
        for (const int still : {0, 8})
            for (const auto& [pan, rollingShutter] : cases) {
                std::ostringstream what;
                what << "pan " << pan.velocity << " px/s, readout " << pan.readout << " s, focal length x"
                     << pan.focalShare << ", tilt " << tilt << ", " << still << " frames still first";
                SCOPED_TRACE(what.str());
                const PanFindings found = watchPan(pan, tilt, still, panFrames);
                std::cout << what.str() << ": " << found.poses << " poses, " << found.wrong << " off; peer "
                          << found.peerPoses << ", " << found.peerWrong << " off\n";
                EXPECT_EQ(found.wrong, 0) << found.summary;
                if (!rollingShutter) {
                    EXPECT_EQ(found.poses, still + panFrames - unreported);
                }
            }
    // On these grains, one frame of a marker nearly square on, panned at 900 px/s before a camera that reads all its
    // rows at once with a focal length a fifth longer than the configured one, was held: its corners missed the rigid
    // pose by 0.15 pixels, which a shear along the pan took down to 0.04, though the focal length that fits them best
    // took it to 0.01.
    for (const unsigned scene : {1234u, 202u}) {
        SCOPED_TRACE("grain " + std::to_string(scene));
        const PinnedGrain pinned(scene);
        const PanFindings found = watchPan({{900, 0}, 0, 1.2}, 10, 0, panFrames);
        EXPECT_EQ(found.wrong, 0) << found.summary;
        EXPECT_EQ(found.poses, panFrames - unreported) << found.summary;
    }
}

} // namespace
