#include "nqar2/ImageOps.h"
#include "nqar2/SimpleMarkerTracker.h"
#include "nqxml/Document.h"
#include "support/ArScenes.h"

#include <gmock/gmock.h>

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <random>
#include <sstream>

using namespace nqar;
using namespace test::ar;
using namespace testing;

namespace {

struct Delivery {
    char kind; ///< 'f'ound, 'u'pdated or 'l'ost.
    std::int64_t instance;
    MarkerTracker::MarkerInfo info;
};

class Recorder : public MarkerTracker::Callback {
public:
    void found(MarkerTracker*, const MarkerTracker::MarkerInfo& info) override { add('f', info); }
    void updated(MarkerTracker*, const MarkerTracker::MarkerInfo& info) override { add('u', info); }
    void lost(MarkerTracker*, const MarkerTracker::MarkerInfo& info) override { add('l', info); }

    /// The kinds of the reports since the last call, which are kept as the previous reports.
    std::string kinds()
    {
        std::string text;
        for (const Delivery& event : events)
            text += event.kind;
        previous = std::exchange(events, {});
        return text;
    }

    cv::Vec3d position() const { return cv::Vec3d(previous.at(0).info.position.data()); }
    cv::Vec3d rotation() const { return cv::Vec3d(previous.at(0).info.rotation.data()); }

    std::vector<Delivery> events;
    std::vector<Delivery> previous;

private:
    void add(char kind, const MarkerTracker::MarkerInfo& info) { events.push_back({kind, info.instance, info}); }
};

const std::vector<cv::Point3f> square{{1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {-1, 1, 0}};

/// A tracker over one camera of the test pictures, fed with detections made by projecting known poses.
class Tracking : public Test {
protected:
    Tracking()
    {
        input->start();
        std::istringstream text("<markers><camera video_input='ext_0'><intrinsic fx='auto' fy='auto' cx='0.5' "
                                "cy='0.5'/></camera></markers>");
        const nqxml::Document document(text);
        setup = CameraSetup::create(document.getRootNode(), {input}, nullptr);
        setup->getCamera(0).intrinsic(0, 0) = camera.intrinsic(0, 0) / 640;
        setup->getCamera(0).intrinsic(1, 1) = camera.intrinsic(1, 1) / 480;
        tracker->setCameraSetup(setup);
        tracker->addCallback(recorder);
    }

    static Pose pose(double x = 0, double angle = 0.3) { return {{0.4, 0.1, angle}, {x, 0.5, 20}}; }

    Detector::Object detection(int id, const Pose& at) const
    {
        Detector::Object object{id, Detector::Object::DETECTED, square, {}};
        for (const cv::Point3f& point : square)
            object.imagePoints.push_back(camera.project(at, point));
        return object;
    }

    /// One frame with these detections.
    std::string frame(double time, const std::vector<Detector::Object>& objects = {}, int mode = 0)
    {
        ref_ptr<Detector::Frame> result(new Detector::Frame);
        result->mode = mode;
        result->videoFrame = input->makeFrame(cv::Mat(), time);
        result->objects.emplace_back(new Detector::Objects);
        result->objects[0]->objects = objects;
        last = result;
        tracker->update(result);
        return recorder->kinds();
    }

    Camera camera;
    ref_ptr<FeedInput> input{new FeedInput};
    ref_ptr<CameraSetup> setup;
    ref_ptr<SimpleMarkerTracker> tracker{new SimpleMarkerTracker};
    ref_ptr<Recorder> recorder{new Recorder};
    ref_ptr<Detector::Frame> last;
};

TEST_F(Tracking, FindsAfterTheMinimumPresenceAndLosesAfterTheMaximumAbsence)
{
    const auto seen = [&](double time) { return frame(time, {detection(7, pose())}); };
    EXPECT_EQ(seen(0.00), "");
    EXPECT_EQ(seen(0.04), "");
    EXPECT_EQ(seen(0.08), "");
    EXPECT_EQ(seen(0.12), "f");
    EXPECT_EQ(seen(0.16), "u");
    EXPECT_EQ(frame(0.24), "u"); // Coasting on the prediction.
    EXPECT_EQ(frame(0.36), "u");
    EXPECT_EQ(frame(0.37), "l");
    EXPECT_EQ(seen(0.40), "");
    EXPECT_EQ(seen(0.56), "f");
}

TEST_F(Tracking, NumbersEveryAppearanceAndForgetsCandidatesSilently)
{
    const auto seen = [&](double time) { return frame(time, {detection(7, pose())}); };
    seen(0.00);
    EXPECT_EQ(frame(0.12), "");
    EXPECT_EQ(frame(0.24), ""); // A candidate missed for longer than the maximum absence is gone without a report.
    seen(0.28);
    ASSERT_EQ(seen(0.40), "f");
    EXPECT_EQ(recorder->previous[0].instance, 2);
    ASSERT_EQ(frame(0.61), "l");
    seen(0.70);
    ASSERT_EQ(seen(0.82), "f");
    EXPECT_EQ(recorder->previous[0].instance, 3);
}

TEST_F(Tracking, FindsACandidateSeenInEveryOtherFrame)
{
    // Seen in one frame of two, or of three: its presence counts from its first detection, and it is found once that
    // has lasted the minimum presence; a missed frame before then neither ends nor restarts it.
    for (const int every : {2, 3}) {
        SCOPED_TRACE(every);
        tracker = new SimpleMarkerTracker;
        tracker->setCameraSetup(setup);
        recorder = new Recorder;
        tracker->addCallback(recorder);
        std::string kinds;
        for (int step = 0; step < 12; ++step) {
            const double time = step / 30.0;
            kinds += step % every == 0 ? frame(time, {detection(7, pose())}) : frame(time);
        }
        EXPECT_EQ(kinds.substr(0, 1), "f");
        EXPECT_EQ(kinds.find('l'), std::string::npos);
        EXPECT_EQ(recorder->previous.at(0).instance, 1);
    }
}

TEST_F(Tracking, ReportsFilteredPosesNearTheTruth)
{
    const Pose truth = pose(1.5);
    for (int step = 0; step < 10; ++step)
        frame(step * 0.04, {detection(7, truth)});
    EXPECT_LT(cv::norm(recorder->position() - truth.position), 1e-3);
    EXPECT_LT(angleBetween(recorder->rotation(), truth.rotation), 0.05);
}

TEST_F(Tracking, FurtherDetectionsOfAnIdInAFrameAddNothing)
{
    tracker->setMinPresence(-1);
    for (const double time : {0.0, 0.04}) {
        SCOPED_TRACE(time);
        ASSERT_EQ(frame(time, {detection(7, pose()), detection(7, pose(4))}), time == 0 ? "f" : "u");
        EXPECT_LT(cv::norm(recorder->position() - pose().position), 1e-3);
        EXPECT_LT(angleBetween(recorder->rotation(), pose().rotation), 0.05);
    }
}

TEST_F(Tracking, CoastsOnTheFirstMeasurementBeforeASecondDetection)
{
    tracker->setMinPresence(-1);
    EXPECT_EQ(frame(0, {detection(7, pose(2))}), "f");
    EXPECT_EQ(frame(0.04), "u");
    EXPECT_LT(cv::norm(recorder->position() - pose(2).position), 1e-3);
    EXPECT_LT(angleBetween(recorder->rotation(), pose(2).rotation), 0.05);
}

TEST_F(Tracking, WrapsAnglesWithoutJumps)
{
    tracker->setMinPresence(-1);
    // The first of the filter's angles crosses ±π.
    const auto turned = [](double angle) {
        return Pose{cv::Vec3d(eulerToRodrigues(cv::Mat(cv::Vec3d(angle, 0.2, 0.1)))), {0, 0.5, 20}};
    };
    frame(0.00, {detection(7, turned(3.10))});
    frame(0.04, {detection(7, turned(3.12))});
    ASSERT_EQ(frame(0.08, {detection(7, turned(-3.14))}), "u");
    // Across the seam the filter sees a small step, not a turn of almost 2π.
    EXPECT_LT(angleBetween(recorder->rotation(), turned(-3.14).rotation), 0.5);
}

TEST_F(Tracking, ProjectsTrackedPosesOnRequestAndChangesNothing)
{
    tracker->setMinPresence(-1);
    frame(0.00, {detection(7, pose(0))});
    frame(0.10, {detection(7, pose(1))});
    struct Case {
        int flags;
        Pose expected;
    };
    for (const auto& [flags, expected] : {Case{Detector::Object::PROJECT, pose(1)},
                                          Case{Detector::Object::PROJECT | Detector::Object::EXTRAPOLATE, pose(2)}}) {
        SCOPED_TRACE(flags);
        EXPECT_EQ(frame(0.2, {{7, flags, square, {}}}, Detector::Frame::PROJECTION), "");
        const auto& projected = last->objects[0]->objects[0].imagePoints;
        ASSERT_EQ(projected.size(), 4u);
        for (std::size_t corner = 0; corner < 4; ++corner)
            EXPECT_LT(cv::norm(cv::Point2d(projected[corner]) - camera.project(expected, square[corner])), 3.0);
    }
    frame(0.2, {{7, Detector::Object::DETECTED, square, {}}}, Detector::Frame::PROJECTION);
    EXPECT_THAT(last->objects[0]->objects[0].imagePoints, IsEmpty());
    EXPECT_EQ(frame(0.21, {detection(7, pose(1))}), "u"); // Still tracked: the requests changed nothing.
}

TEST_F(Tracking, EqualTimeStampsGiveFiniteExtrapolations)
{
    tracker->setMinPresence(-1);
    frame(0.1, {detection(7, pose(0))});
    frame(0.1, {detection(7, pose(1))});
    frame(0.2, {{7, Detector::Object::PROJECT | Detector::Object::EXTRAPOLATE, square, {}}},
          Detector::Frame::PROJECTION);
    for (const cv::Point2f& point : last->objects[0]->objects[0].imagePoints)
        EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y));
}

/// A picture's points, 7 by 6 across 3.2 by 2.4 units, as a detector follows them.
std::vector<cv::Point3f> picturePoints()
{
    std::vector<cv::Point3f> points;
    for (int column = 0; column < 7; ++column)
        for (int row = 0; row < 6; ++row)
            points.emplace_back(float(3.2 * (column / 6.0 - 0.5)), float(2.4 * (row / 5.0 - 0.5)), 0.0f);
    return points;
}

TEST_F(Tracking, AMovingPicturesNoiseHoldsNoFrameAndPointsThatNoPoseExplainsAreNotReported)
{
    // A picture 200 px wide, still and then carried to and fro at 20 px a frame. Its points scatter more along the
    // motion than across it, as a moving picture's do, and lie on no shear: every frame is reported where its
    // points show the picture, never held at the last frame's pose. Then one frame's points are followed onto a
    // quadrilateral that no rigid pose explains, its left side pulled inward by 40 px: that frame is not reported
    // at the pose they fit.
    tracker->setMinPresence(-1);
    std::mt19937 random(grain(61));
    std::normal_distribution<double> noise(0, 1);
    const std::vector<cv::Point3f> points = picturePoints();
    const auto at = [](double x) { return facingPose(3.2, 200, 5, 25, 30, {x, 240}); };
    const auto seen = [&](const Pose& truth, double along, double across, const cv::Matx33d& misplaced) {
        Detector::Object object{4, Detector::Object::DETECTED, points, {}};
        for (const cv::Point3f& point : points) {
            const cv::Point2d shown = camera.project(truth, point);
            const cv::Vec3d moved = misplaced * cv::Vec3d(shown.x, shown.y, 1);
            object.imagePoints.emplace_back(moved[0] / moved[2] + along * noise(random),
                                            moved[1] / moved[2] + across * noise(random));
        }
        return object;
    };
    double time = 0, x = 320;
    for (int still = 0; still < 8; ++still, time += 1 / 30.0)
        frame(time, {seen(at(x), 0.15, 0.15, cv::Matx33d::eye())});
    int reported = 0, offFrames = 0;
    for (int step = 0, direction = 1; step < 900; ++step, time += 1 / 30.0) {
        if (x + 20 * direction > 480 || x + 20 * direction < 160)
            direction = -direction;
        x += 20 * direction;
        const Pose truth = at(x);
        if (frame(time, {seen(truth, 0.35, 0.1, cv::Matx33d::eye())}) != "u")
            continue;
        ++reported;
        // Half a frame's motion off: a held frame keeps the last frame's pose, a whole frame's motion off.
        offFrames +=
            cv::norm(recorder->position() - truth.position) > 0.5 * 20 * truth.position[2] / camera.intrinsic(0, 0);
    }
    EXPECT_EQ(reported, 900);
    EXPECT_EQ(offFrames, 0);

    // The next frame, followed onto the wrong quadrilateral.
    x += 20;
    const Pose truth = at(x);
    std::vector<cv::Point2f> corners, pulled;
    for (const cv::Point3f corner : {cv::Point3f(-1.6f, -1.2f, 0), cv::Point3f(1.6f, -1.2f, 0),
                                     cv::Point3f(1.6f, 1.2f, 0), cv::Point3f(-1.6f, 1.2f, 0)})
        corners.push_back(cv::Point2f(camera.project(truth, corner)));
    pulled = corners;
    pulled[0] += cv::Point2f(40, 20);
    pulled[3] += cv::Point2f(40, 0);
    const cv::Matx33d misplaced(cv::getPerspectiveTransform(corners, pulled));
    frame(time, {seen(truth, 0.35, 0.1, misplaced)});
    EXPECT_LT(angleBetween(recorder->rotation(), truth.rotation), 5);
}

} // namespace

namespace {

TEST_F(Tracking, AFirstPoseThatNoiseTurnedToItsTwinIsNotReportedWhileTheFramesThatFollowFavourTheOther)
{
    // A picture 100 px wide, slightly tilted, still or moving slowly: a flat target's points fit two poses about
    // alike, tilted opposite ways. Its first frame's points happen to fit the wrong one closely enough to be taken;
    // every frame after fits the true one. It is never reported at the wrong pose: each frame is held until the
    // picture is lost and found again at the pose that its points show.
    tracker->setMinPresence(0.1);
    const std::vector<cv::Point3f> points = picturePoints();
    for (const double tilt : {12.0, 16.0, 24.0})
        for (const double step : {0.0, 2.0}) {
            SCOPED_TRACE("tilt " + std::to_string(tilt) + ", " + std::to_string(step) + " px a frame");
            std::mt19937 random(grain(67));
            std::normal_distribution<double> noise(0, 0.15);
            const auto truthAt = [&](int index) {
                return facingPose(3.2, 100, 20, tilt, 60, {300 + step * index, 220 + step * index / 2});
            };
            const auto seen = [&](const Pose& shown) {
                Detector::Object object{4, Detector::Object::DETECTED, points, {}};
                for (const cv::Point3f& point : points) {
                    const cv::Point2d at = camera.project(shown, point);
                    object.imagePoints.emplace_back(at.x + noise(random), at.y + noise(random));
                }
                return object;
            };
            // The other pose of the first frame's true points.
            std::vector<cv::Point2f> exact;
            for (const cv::Point3f& point : points)
                exact.emplace_back(camera.project(truthAt(0), point));
            std::vector<cv::Mat> rotations, positions;
            cv::solvePnPGeneric(points, exact, camera.intrinsic, cv::noArray(), rotations, positions, false,
                                cv::SOLVEPNP_IPPE);
            ASSERT_EQ(rotations.size(), 2u);
            const std::size_t twin = angleBetween(cv::Vec3d(rotations[0]), truthAt(0).rotation) >
                                             angleBetween(cv::Vec3d(rotations[1]), truthAt(0).rotation)
                                         ? 0
                                         : 1;
            double time = 100 * tilt + 10 * step;
            frame(time, {seen({cv::Vec3d(rotations[twin]), cv::Vec3d(positions[twin])})});
            int off = 0, right = 0;
            for (int index = 1; index < 30; ++index) {
                time += 1 / 30.0;
                const std::string kinds = frame(time, {seen(truthAt(index))});
                if (kinds.empty() || kinds.back() == 'l')
                    continue;
                const bool placed = angleBetween(recorder->rotation(), truthAt(index).rotation) <= 5;
                off += !placed;
                right += placed;
            }
            EXPECT_EQ(off, 0);
            EXPECT_GT(right, 0);
            frame(time + 10); // Lost.
        }
}

} // namespace

namespace {

TEST_F(Tracking, ATargetTurnedFarBetweenTwoDetectionsIsReportedAtItsNewPose)
{
    // Seen, then missed for two frames while it spins in its plane, then seen again turned that far from the pose
    // tracked. Solved from that pose, a picture whose points lie about its middle, as a blurred spin leaves them,
    // settled 39 and 79 degrees off, where its points fitted that pose within 2 pixels: it is reported at the pose
    // that they show.
    tracker->setMinPresence(-1);
    std::vector<cv::Point3f> middle;
    for (const cv::Point3f& point : picturePoints())
        middle.push_back(point * 0.4f);
    struct Shape {
        const char* name;
        const std::vector<cv::Point3f>& points;
        double width, noise;
    };
    double time = 0;
    for (const auto& [name, points, width, noise] :
         {Shape{"picture", middle, 3.2, 0.5}, Shape{"marker", square, 2.0, 0}})
        for (const double tilt : {20.0, 40.0})
            for (double turn = 30; turn <= 180; turn += 15) {
                SCOPED_TRACE(std::string(name) + ", tilt " + std::to_string(tilt) + ", turned " + std::to_string(turn));
                std::mt19937 random(grain(71));
                std::normal_distribution<double> jitter(0, 1);
                const auto seen = [&](const Pose& shown) {
                    Detector::Object object{4, Detector::Object::DETECTED, points, {}};
                    for (const cv::Point3f& point : points) {
                        const cv::Point2d at = camera.project(shown, point);
                        object.imagePoints.emplace_back(at.x + noise * jitter(random), at.y + noise * jitter(random));
                    }
                    return object;
                };
                const auto truthAt = [&](double spin) { return facingPose(width, 260, spin, tilt, 40, {320, 240}); };
                for (int step = 0; step < 4; ++step, time += 1 / 30.0)
                    frame(time, {seen(truthAt(7 * step))});
                time += 2 / 30.0;
                const Pose truth = truthAt(21 + turn);
                ASSERT_EQ(frame(time, {seen(truth)}), "u");
                EXPECT_LT(angleBetween(recorder->rotation(), truth.rotation), 2);
                time += 10; // Lost before the next case.
                frame(time);
            }
}

} // namespace
