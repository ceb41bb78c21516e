#include "nqar2/SimpleMarkerTracker.h"
#include "nqar2/Clock.h"
#include "nqar2/ImageOps.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

namespace nqar {
namespace {

constexpr int states = 18;
constexpr int measurements = 6;
constexpr int firstAngleState = 9;

/// Measurement noise: a 1500th of the length unit for positions, a 2700th of π for angles.
constexpr double positionNoise = 1.0 / 1500;
constexpr double angleNoise = std::numbers::pi / 2700;

/// Process noise per second.
constexpr double positionDrift = 0.1;
constexpr double velocityDrift = 5 * std::numbers::pi / 180;

/// A solution from the previous pose is kept only when it reprojects the points within this, in pixels (root mean
/// square), and lies in front of the camera.
constexpr double closeReprojection = 2.0;

/// A measurement this far from the tracked pose, in degrees or as a share of the marker's distance, is no motion
/// that smoothing may blend into the pose: the marker turned by a large part of a turn between two detections, or a
/// twin print is followed now. The filter starts afresh from it.
constexpr double jumpDegrees = 30;
constexpr double jumpShare = 0.1;

struct Pose {
    cv::Vec3d rotation;
    cv::Vec3d position;
};

/// The steps of the search for a shear.
constexpr int shearSteps = 20;

/// How far the rotation of one pose lies from the other's, in degrees.
double degreesBetween(const Pose& from, const Pose& to)
{
    cv::Matx33d a, b;
    cv::Rodrigues(from.rotation, a);
    cv::Rodrigues(to.rotation, b);
    cv::Vec3d turn;
    cv::Rodrigues(a.t() * b, turn);
    return cv::norm(turn) * 180 / std::numbers::pi;
}

bool isJump(const Pose& from, const Pose& to)
{
    return degreesBetween(from, to) > jumpDegrees ||
           cv::norm(to.position - from.position) > jumpShare * cv::norm(from.position);
}

/// Whether every point of the object lies in front of the camera at the pose.
bool inFront(const std::vector<cv::Point3f>& objectPoints, const Pose& pose)
{
    cv::Matx33d rotation;
    cv::Rodrigues(pose.rotation, rotation);
    return std::all_of(objectPoints.begin(), objectPoints.end(), [&](const cv::Point3f& point) {
        return (rotation * cv::Vec3d(point.x, point.y, point.z) + pose.position)[2] > 0;
    });
}

/// Root mean square distance in pixels between the image points and the object points projected at the pose.
double reprojectionError(const std::vector<cv::Point3f>& objectPoints, const std::vector<cv::Point2f>& imagePoints,
                         const CameraSetup::Camera& camera, const Pose& pose)
{
    std::vector<cv::Point2f> projected;
    cv::projectPoints(objectPoints, pose.rotation, pose.position, camera.getIntrinsicMatrix(), camera.distortion,
                      projected);
    double sum = 0;
    for (std::size_t index = 0; index < projected.size(); ++index) {
        const cv::Point2f miss = projected[index] - imagePoints[index];
        sum += double(miss.x) * miss.x + double(miss.y) * miss.y;
    }
    return std::sqrt(sum / double(std::max<std::size_t>(projected.size(), 1)));
}

double reprojectionError(const Detector::Object& object, const CameraSetup::Camera& camera, const Pose& pose)
{
    return reprojectionError(object.objectPoints, object.imagePoints, camera, pose);
}

/// The argument between `low` and `high` where the cost, which falls and then rises there, is least, by a
/// golden-section search of `shearSteps` steps.
template <class Cost>
double leastCostAt(double low, double high, const Cost& cost)
{
    constexpr double golden = 0.6180339887498949;
    double a = high - golden * (high - low), b = low + golden * (high - low);
    double ca = cost(a), cb = cost(b);
    for (int step = 0; step < shearSteps; ++step) {
        if (ca < cb) {
            high = b;
            b = a;
            cb = ca;
            a = high - golden * (high - low);
            ca = cost(a);
        } else {
            low = a;
            a = b;
            ca = cb;
            b = low + golden * (high - low);
            cb = cost(b);
        }
    }
    return ca < cb ? a : b;
}

/// How closely a rigid pose explains the image points (root mean square, in pixels), and how closely once the
/// points are taken back by the shift of a camera that reads its rows one after another while the picture moves
/// along `direction` (a unit vector): each point by `shear` times its row's distance from the points' mean row. The
/// shear is the one that explains them best, of those from -maxShear to maxShear.
struct ShearFit {
    double rigid = 0, sheared = 0, shear = 0;
};

ShearFit fitShear(const Detector::Object& object, const CameraSetup::Camera& camera, const Pose& rigid,
                  cv::Point2d direction, double maxShear)
{
    double meanRow = 0;
    for (const cv::Point2f& point : object.imagePoints)
        meanRow += point.y;
    meanRow /= double(std::max<std::size_t>(object.imagePoints.size(), 1));
    std::vector<cv::Point2f> unsheared(object.imagePoints.size());
    const auto residual = [&](double shear) {
        for (std::size_t index = 0; index < unsheared.size(); ++index) {
            const cv::Point2f& point = object.imagePoints[index];
            unsheared[index] = point - cv::Point2f(direction * (shear * (point.y - meanRow)));
        }
        Pose pose = rigid;
        camera.solvePnP(object.objectPoints, unsheared, pose.rotation, pose.position, true);
        return reprojectionError(object.objectPoints, unsheared, camera, pose);
    };
    ShearFit fit;
    fit.rigid = reprojectionError(object.objectPoints, object.imagePoints, camera, rigid);
    fit.shear = leastCostAt(-maxShear, maxShear, residual);
    fit.sheared = residual(fit.shear);
    return fit;
}

/// A camera that reads its rows one after another shifts each row of a moving picture by how far it moved before
/// that row was read, which no rigid pose explains and which tips the pose by degrees. The shift is told from other
/// misfits, such as those of a focal length that is not the camera's, by lying along the picture's motion, growing
/// down the rows as fast as a whole readout of at most this many seconds gives, and explaining all of the misfit but
/// this share of it, or but the corners' own noise, in pixels (root mean square). Once the picture has been seen
/// slow, the misfit is counted beyond the points' own noise and beyond what it showed then, and the shift takes away
/// no more than `keptMisfit` of that. A shift of less than a pixel between the points' top and bottom rows, or a
/// misfit of less than a tenth of a pixel, or grown by less than that, tips no pose much.
constexpr double maxReadout = 0.1;
/// A shear that fits best at the longest readout searched, within this share of it, is no readout's: the points would
/// have a longer one, as a picture that the hand turns while it drifts seems to, and no camera reads its rows that
/// slowly. Taken for the camera's, such a readout held nearly every later frame of a picture drifting by a pixel a
/// frame.
constexpr double searchEdge = 0.01;
constexpr double unexplainedShare = 0.15;
constexpr double keptMisfit = 0.2;
constexpr double cornerNoise = 0.05;
constexpr double slightShift = 1;
constexpr double slightMisfit = 0.1;

/// How far each point lies from the best homography of a flat target's points, which any view of a flat target is,
/// however its rows were read; none for fewer than 5 points, or points not in a plane.
std::vector<cv::Point2f> flatMisses(const Detector::Object& object)
{
    constexpr std::size_t fewest = 5;
    if (object.objectPoints.size() < fewest)
        return {};
    std::vector<cv::Point2f> flat;
    flat.reserve(object.objectPoints.size());
    for (const cv::Point3f& point : object.objectPoints) {
        if (point.z != 0)
            return {};
        flat.emplace_back(point.x, point.y);
    }
    const cv::Mat homography = cv::findHomography(flat, object.imagePoints, 0);
    if (homography.empty())
        return {};
    std::vector<cv::Point2f> misses;
    cv::perspectiveTransform(flat, misses, homography);
    for (std::size_t index = 0; index < misses.size(); ++index)
        misses[index] = object.imagePoints[index] - misses[index];
    return misses;
}

/// The points' own noise, in pixels (root mean square), from their `misses` of that homography; none for no misses.
double pointNoise(const std::vector<cv::Point2f>& misses)
{
    double sum = 0;
    for (const cv::Point2f& miss : misses)
        sum += double(miss.x) * miss.x + double(miss.y) * miss.y;
    return misses.empty() ? 0 : std::sqrt(sum / double(misses.size()));
}

/// The part of the points' own noise that lies along `direction` (a unit vector), in pixels (root mean square).
double pointNoiseAlong(const std::vector<cv::Point2f>& misses, cv::Point2d direction)
{
    double sum = 0;
    for (const cv::Point2f& miss : misses)
        sum += std::pow(miss.x * direction.x + miss.y * direction.y, 2);
    return misses.empty() ? 0 : std::sqrt(sum / double(misses.size()));
}

/// The part of a misfit beyond the points' noise.
double beyondNoise(double misfit, double noise)
{
    return std::sqrt(std::max(0.0, misfit * misfit - noise * noise));
}

/// How many rows lie between the detection's top and bottom points.
double rowSpan(const Detector::Object& object)
{
    if (object.imagePoints.empty())
        return 0;
    const auto [top, bottom] =
        std::minmax_element(object.imagePoints.begin(), object.imagePoints.end(),
                            [](const cv::Point2f& a, const cv::Point2f& b) { return a.y < b.y; });
    return bottom->y - top->y;
}

/// The shift between the top and bottom rows of the points that a readout of that many seconds gives at that speed,
/// in pixels a second.
double shiftAcross(double speed, double readout, const Detector::Object& object, const CameraSetup::Camera& camera)
{
    const double rows = 2 * camera.getIntrinsicMatrix()(1, 2);
    return speed * readout * rowSpan(object) / rows;
}

/// The largest shift between the top and bottom rows of the points that a readout of `maxReadout` gives at that
/// speed, in pixels a second: under `slightShift`, the picture is slow, and no readout tips its pose.
double largestShift(double speed, const Detector::Object& object, const CameraSetup::Camera& camera)
{
    return shiftAcross(speed, maxReadout, object, camera);
}

/// A frame shows the camera's readout, in seconds, where its shear explains all of the misfit but the points' noise,
/// and that misfit lies well beyond the noise and beyond what the picture showed while slow: neither a picture
/// smeared by its motion nor a focal length that is not the camera's leaves a misfit that large which a shear along
/// the motion takes away. The latest `agreeingReadouts` such frames, of any target the camera sees, must agree
/// within `readoutAgreement` of their middle one before the camera's readout is taken for known; from then on it is
/// the middle one of the latest `readoutsKept` that agree with it.
constexpr double shownMisfit = 1.5;    ///< Times the points' noise.
constexpr double explainedNoise = 1.1; ///< Times the points' noise: what the shear may leave at most.
constexpr std::size_t agreeingReadouts = 3;
constexpr double readoutAgreement = 0.2;
constexpr std::size_t readoutsKept = 9;

/// The shear that best explains the points of a picture moving at that velocity, in pixels a second, where their
/// misfit from the rigid pose, beyond their `noise`, is large enough that a shear may show the camera's readout or
/// make the frame held; none otherwise.
std::optional<ShearFit> fitMotionShear(cv::Point2d velocity, const Detector::Object& object,
                                       const CameraSetup::Camera& camera, const Pose& pose, double noise,
                                       double slowMisfit)
{
    const double speed = cv::norm(velocity);
    if (!(speed > 0) || object.imagePoints.empty())
        return std::nullopt;
    const double misfit = reprojectionError(object, camera, pose);
    const bool mayShowReadout =
        noise > 0 && beyondNoise(beyondNoise(misfit, noise), std::max(slowMisfit, 0.0)) >= shownMisfit * noise;
    const bool mayHold =
        slowMisfit >= 0 ? beyondNoise(misfit, noise) > slowMisfit + slightMisfit : misfit > slightMisfit;
    if (!mayShowReadout && !mayHold)
        return std::nullopt;
    const double rows = 2 * camera.getIntrinsicMatrix()(1, 2);
    return fitShear(object, camera, pose, velocity / speed, speed * maxReadout / rows);
}

/// The readout, in seconds, that the shear shows at that speed, in pixels a second.
double readoutOf(const ShearFit& fit, double speed, const CameraSetup::Camera& camera)
{
    return fit.shear * 2 * camera.getIntrinsicMatrix()(1, 2) / speed;
}

/// Nearly square on to the camera, within `squareOnDegrees` of facing along its axis, a target seen with a focal length
/// that is not the camera's fits a rigid pose at another distance almost exactly, as a flat target parallel to the
/// image fits it exactly. There a misfit beyond `heldMisfit` times the points' own noise that a shear along the motion
/// explains is the shutter's, even before the target has been seen slow: explains down to `explainedNoise` times the
/// noise, or to `unexplainedBeyondNoise` of the rigid pose's misfit beyond it, since the noise told from one frame's
/// points varies by a tenth and more from frame to frame. A still picture, and a steady one seen by a camera that reads
/// all its rows at once, misfits by at most 0.6 times the noise beyond it in the tests' frames.
constexpr double squareOnDegrees = 20;
constexpr double heldMisfit = 0.75;
constexpr double unexplainedBeyondNoise = 0.35;

/// One frame's misfit beyond its points' noise is told only roughly, and a shear that tips a target nearly square on
/// by degrees may leave less than `heldMisfit` of it in that frame. The camera's readout is the same in every frame:
/// the shears of the latest `pooledFrames` frames of targets first seen moving nearly square on, pooled, show it
/// where together they take away as much of the misfit, in squares of the points' noise summed over the points, as
/// one frame of the target's points must show by itself.
constexpr std::size_t pooledFrames = 9;

/// How far the target's normal at the pose lies from the camera's axis, in degrees.
double tiltFromAxis(const Pose& pose)
{
    cv::Matx33d rotation;
    cv::Rodrigues(pose.rotation, rotation);
    return std::acos(std::min(1.0, std::abs(rotation(2, 2)))) * 180 / std::numbers::pi;
}

/// What a frame's shear shows of the readout. Its points' misfit, in squared pixels summed over them, grows about as
/// the square of the readout's distance from the one that the shear shows, from the shear's misfit there to the rigid
/// pose's at no readout; summed over frames, these give the readout that the frames explain best together.
SimpleMarkerTracker::ShearEvidence evidenceOf(const ShearFit& fit, double speed, const Detector::Object& object,
                                              const CameraSetup::Camera& camera, double noise, double focalMisfit)
{
    const double readout = readoutOf(fit, speed, camera);
    const double count = double(object.imagePoints.size());
    const double explained = count * (fit.rigid * fit.rigid - fit.sheared * fit.sheared);
    if (!(explained > 0 && std::abs(readout) > 0 && noise > 0))
        return {};
    return {explained / (readout * readout), explained / readout, noise * noise,
            count * (focalMisfit * focalMisfit - fit.sheared * fit.sheared)};
}

/// The mean square of the pooled frames' points' noise, in squared pixels; 0 for no frames.
double pooledSquaredNoise(const std::vector<SimpleMarkerTracker::ShearEvidence>& pooled)
{
    double noise = 0;
    for (const auto& evidence : pooled)
        noise += evidence.squaredNoise;
    return pooled.empty() ? 0 : noise / double(pooled.size());
}

/// The readout that the pooled frames explain best, and how much of their misfit it takes away, in squares of their
/// mean noise.
std::pair<double, double> pooledReadout(const std::vector<SimpleMarkerTracker::ShearEvidence>& pooled)
{
    double curvature = 0, moment = 0;
    for (const auto& evidence : pooled) {
        curvature += evidence.curvature;
        moment += evidence.moment;
    }
    const double noise = pooledSquaredNoise(pooled);
    if (!(curvature > 0 && noise > 0))
        return {0, 0};
    return {moment / curvature, moment * moment / curvature / noise};
}

/// How much more than the best fit, in squares of the points' noise summed over the points, a fit may miss them by and
/// still explain them about as well.
constexpr double keptFit = 6;

/// A moving picture's points scatter most along its motion, and a shear along the motion takes some of that scatter
/// away by chance: summed over the points, about one square of their noise along the motion (`noiseAlong`), and in
/// the tests' fast sweeps, smeared or not, up to 19 of them on points that lay on no shear, enough to hold a frame and
/// report its picture a frame's motion behind. A shutter's shear mostly takes away more: in the tests' rolling-shutter
/// pans, 30 and more in nine held frames of ten, and the poses of the few frames under `chanceShear`, from 14 on, lie
/// within the pans' limits once reported.
constexpr double chanceShear = 24;

/// Whether the detection's points are those of a rigid pose seen by a camera that reads its rows one after another
/// while the marker's picture moves at that speed, in pixels a second, rather than of the pose alone, by the shear
/// that fits them best, taking away more than chance does. `slowMisfit` is the misfit beyond the points' `noise`
/// that the marker showed while slow, or negative where it has not been slow yet: a shear that explains the whole
/// misfit then is taken for the shutter's, since within one frame a focal length that is not the camera's can look
/// the same, but where the target may lie nearly square on (`squareOn`) and the misfit beyond the noise is large
/// enough, in this frame or in the `pooled` ones together.
bool showsRowShift(const ShearFit& fit, double speed, const Detector::Object& object, const CameraSetup::Camera& camera,
                   double noise, double noiseAlong, double slowMisfit, bool squareOn, bool pooled)
{
    // The frames pooled together show their readout beyond what chance gives one of them.
    const double explained = double(object.imagePoints.size()) * (fit.rigid * fit.rigid - fit.sheared * fit.sheared);
    if (!pooled && noiseAlong > 0 && explained < chanceShear * noiseAlong * noiseAlong)
        return false;
    // Slow before, the misfit is counted beyond the points' noise and must have grown beyond the misfit shown then.
    const bool slowBefore = slowMisfit >= 0;
    const double rigid = slowBefore ? beyondNoise(fit.rigid, noise) : fit.rigid;
    if (!(rigid > (slowBefore ? slowMisfit : 0) + slightMisfit))
        return false;
    const double readout = readoutOf(fit, speed, camera);
    if (!(readout > 0 && readout <= maxReadout && fit.shear * rowSpan(object) >= slightShift))
        return false;
    if (!slowBefore) // Not slow yet: the shear must explain all of the misfit, or, square on, all of it but noise.
        return fit.sheared <= std::max(unexplainedShare * fit.rigid, cornerNoise) ||
               (noise > 0 && squareOn && (beyondNoise(fit.rigid, noise) >= heldMisfit * noise || pooled) &&
                (fit.sheared <= explainedNoise * noise ||
                 beyondNoise(fit.sheared, noise) <= unexplainedBeyondNoise * beyondNoise(fit.rigid, noise)));
    // The shear must explain what grew, and take away little of the misfit shown while slow: a shear that takes away
    // much of it explains a misfit that no shutter made.
    const double sheared = beyondNoise(fit.sheared, noise);
    return beyondNoise(slowMisfit, sheared) <= keptMisfit &&
           sheared <= slowMisfit + std::max(unexplainedShare * (rigid - slowMisfit), cornerNoise);
}

/// The camera whose focal length is `share` times `camera`'s, and the points' rigid pose through it, solved from
/// `rigid`; none where that pose lies behind the camera.
std::optional<std::pair<CameraSetup::Camera, Pose>> solvedThrough(double share, const Detector::Object& object,
                                                                  const CameraSetup::Camera& camera, const Pose& rigid)
{
    CameraSetup::Camera scaled = camera;
    scaled.intrinsic(0, 0) *= share;
    scaled.intrinsic(1, 1) *= share;
    // Seen through a longer focal length, the same picture lies as much farther off.
    Pose pose{rigid.rotation, rigid.position * share};
    scaled.solvePnP(object.objectPoints, object.imagePoints, pose.rotation, pose.position, true);
    if (!inFront(object.objectPoints, pose))
        return std::nullopt;
    return std::pair{scaled, pose};
}

/// Whether the points show a row shift, as `showsRowShift` tells it, seen through a camera whose focal length is
/// `share` times the configured one, where the target's points while slow missed a rigid pose through it by
/// `slowMisfit` beyond their noise. A focal length not the camera's leaves a misfit in the slow frames that the focal
/// length which they show takes away, and that a shutter's shear may take up instead of adding to it: panned at 1265
/// px/s before a camera that reads its rows over 0.01 s, through a focal length 1.1 times the configured one, a picture
/// tilted 25 degrees missed its rigid pose while still by 0.082 to 0.089 pixels beyond its points' noise, and moving,
/// by 0.092 to 0.096, short of what a misfit grown by the shear must show; through the 1.094 times that the still
/// frames showed, they missed it by 0.003 still and by 0.21 to 0.24 pixels moving, with a noise of 0.15 to 0.19, which
/// the shear took down to that noise. Not held, 12 of its 16 poses were reported up to 1.64% and 3.2 degrees off.
bool showsRowShiftThrough(double share, cv::Point2d velocity, const Detector::Object& object,
                          const CameraSetup::Camera& camera, const Pose& rigid, double noise, double noiseAlong,
                          double slowMisfit)
{
    const auto seen = solvedThrough(share, object, camera, rigid);
    if (!seen)
        return false;
    const auto& [scaled, pose] = *seen;
    const std::optional<ShearFit> fit = fitMotionShear(velocity, object, scaled, pose, noise, slowMisfit);
    return fit && showsRowShift(*fit, cv::norm(velocity), object, scaled, noise, noiseAlong, slowMisfit,
                                tiltFromAxis(pose) <= squareOnDegrees, false);
}

/// How far beyond the points' noise and the misfit that the target showed while slow, in times that noise, the points
/// of a moving target may lie from its rigid pose and still be a view of it: in the tests' pans, smeared or not, tipped
/// or turning, the points of frames that no shear explains lie up to 1.4 times their noise beyond; where following put
/// a swept picture's points on a quadrilateral pulled 45 pixels in at one side, 3.4 times, and their pose 39 degrees
/// off.
constexpr double unexplainedMisfit = 2.5;

/// The readout that the frame's shear shows, if it shows one.
std::optional<double> shownReadout(const ShearFit& fit, double speed, const Detector::Object& object,
                                   const CameraSetup::Camera& camera, double noise, double slowMisfit)
{
    const double readout = readoutOf(fit, speed, camera);
    const double shown = beyondNoise(beyondNoise(fit.rigid, noise), std::max(slowMisfit, 0.0));
    if (!(noise > 0 && readout > 0 && readout < (1 - searchEdge) * maxReadout &&
          fit.shear * rowSpan(object) >= slightShift && shown >= shownMisfit * noise &&
          fit.sheared <= explainedNoise * noise))
        return std::nullopt;
    return readout;
}

/// A focal length other than the configuration's leaves a misfit that changes as the view does, which a shear along
/// the motion may take away about as well: a fifth off, a picture tilted 40 degrees that the camera turns past
/// misfits by up to twice as much as while it was slow, three to four times its points' noise. The focal lengths
/// tried are from 1/maxFocalShare to maxFocalShare times the configured one.
constexpr double maxFocalShare = 1.3;

/// Of the focal lengths from 1/maxShare to maxShare times the camera's, the share through which a rigid pose, solved
/// on from `rigid`, explains the image points best, and how closely it then does (root mean square, in pixels).
struct FocalFit {
    double share = 1, misfit = 0;
};

FocalFit bestFocalLength(const Detector::Object& object, const CameraSetup::Camera& camera, const Pose& rigid,
                         double maxShare)
{
    const auto misfit = [&](double logShare) {
        const auto seen = solvedThrough(std::exp(logShare), object, camera, rigid);
        return seen ? reprojectionError(object, seen->first, seen->second) : std::numeric_limits<double>::infinity();
    };
    const double range = std::log(maxShare);
    const double best = leastCostAt(-range, range, misfit);
    return {std::exp(best), misfit(best)};
}

/// How closely a rigid pose explains the image points (root mean square, in pixels) through the camera with the
/// focal length that explains them best.
double focalFit(const Detector::Object& object, const CameraSetup::Camera& camera, const Pose& rigid)
{
    return bestFocalLength(object, camera, rigid, maxFocalShare).misfit;
}

/// A focal length that is not the camera's leaves a misfit that grows as the target turns from the camera's axis,
/// beyond what the picture showed while slow, and a shear along the motion may take it up as closely as the focal
/// length does. A camera that reads its rows at once, turned at 900 px/s past a picture tilted 40 degrees through a
/// focal length a fifth longer than the configured one, left 0.14 to 0.17 pixels beyond the points' noise of 0.13
/// while slow, and 0.27 to 0.29 beyond a noise of 0.09 to 0.14 once the turn had carried the picture 47 to 50 degrees
/// from the camera's axis: the shear took that down to the noise and showed 0.065 to 0.070 s in three frames in a
/// row, which agreed, and the points of the next three, taken back by that readout, gave poses 8.4 degrees off. The
/// focal length that fits the slow frames' points best, 1.14 to 1.18 times the configured one, left them within 0.01
/// pixels of their noise, and the three moving frames' within 0.04 to 0.05 pixels of it, beyond what it left of the
/// slow frames' misfit, where 0.14 to 0.22 must lie beyond for a shear to show a readout. Whether the misfit of a
/// moving frame, seen through that focal length, lies as far beyond the points' noise and what that focal length left
/// of the slow frame's misfit (`lasting`) as a frame's must for its shear to show a readout, seen through `share` times
/// the configured focal length.
bool shownThroughFocalLength(const Detector::Object& object, const CameraSetup::Camera& camera, const Pose& rigid,
                             double share, double lasting, double noise)
{
    const auto seen = solvedThrough(share, object, camera, rigid);
    if (!seen)
        return true;
    const auto& [scaled, pose] = *seen;
    return beyondNoise(beyondNoise(reprojectionError(object, scaled, pose), noise), lasting) >= shownMisfit * noise;
}

/// The camera's readout from those that its frames showed, the latest last; none while it is not known. `agreed`
/// tells whether the latest ones have agreed since the camera was first seen, and is set once they do.
std::optional<double> knownReadout(const std::vector<double>& readouts, bool& agreed)
{
    if (!agreed && readouts.size() >= agreeingReadouts) {
        const std::vector<double> latest(readouts.end() - agreeingReadouts, readouts.end());
        const double latestMiddle = median(latest);
        agreed = std::all_of(latest.begin(), latest.end(), [&](double value) {
            return std::abs(value - latestMiddle) <= readoutAgreement * latestMiddle;
        });
    }
    return agreed ? std::optional(median(readouts)) : std::nullopt;
}

/// Whether points that a pose misses by `misfit` (root mean square, in pixels) are explained about as well as by the
/// pose that misses them by `best`: within what a few more degrees of freedom in their noise account for, and twice
/// the `lasting` misfit that the target showed while slow, as a focal length that is not the camera's leaves, which a
/// pose held to its normal cannot take up as a free one does. Without a noise, only as well or better.
bool fitsAboutAsWell(double misfit, double best, std::size_t points, double noise, double lasting)
{
    if (!(noise > 0))
        return misfit <= best;
    const double count = double(points);
    return count * (misfit * misfit - best * best) <= keptFit * noise * noise + count * 4 * lasting * lasting;
}

/// The points taken back by the picture's motion at that velocity over their rows' time after the points' mean row,
/// for a camera whose rows are read over that many seconds.
std::vector<cv::Point2f> unshear(const std::vector<cv::Point2f>& points, const CameraSetup::Camera& camera,
                                 cv::Point2d velocity, double readout)
{
    double meanRow = 0;
    for (const cv::Point2f& point : points)
        meanRow += point.y;
    meanRow /= double(std::max<std::size_t>(points.size(), 1));
    const double rows = 2 * camera.getIntrinsicMatrix()(1, 2);
    std::vector<cv::Point2f> unsheared(points.size());
    for (std::size_t index = 0; index < unsheared.size(); ++index) {
        const cv::Point2f& point = points[index];
        unsheared[index] = point - cv::Point2f(velocity * (readout * (point.y - meanRow) / rows));
    }
    return unsheared;
}

/// How far, in degrees, the target's normal at `to` lies from where motion since `from` may have carried it: a
/// camera that moves sideways keeps the normal, one that turns turns it with the ray to the target, and a camera
/// that does both turns it part of the way.
double normalTurn(const Pose& from, const Pose& to)
{
    cv::Matx33d a, b;
    cv::Rodrigues(from.rotation, a);
    cv::Rodrigues(to.rotation, b);
    const cv::Vec3d before(a(0, 2), a(1, 2), a(2, 2)), after(b(0, 2), b(1, 2), b(2, 2));
    const cv::Vec3d rayBefore = cv::normalize(from.position), rayAfter = cv::normalize(to.position);
    const cv::Vec3d axis = rayBefore.cross(rayAfter);
    const double rayTurn = std::atan2(cv::norm(axis), rayBefore.dot(rayAfter));
    const auto fromCarried = [&](double share) {
        cv::Matx33d turn = cv::Matx33d::eye();
        if (cv::norm(axis) > 0)
            cv::Rodrigues(cv::normalize(axis) * (rayTurn * share), turn);
        const cv::Vec3d carried = turn * before;
        return std::atan2(cv::norm(carried.cross(after)), carried.dot(after));
    };
    // Carried along a cone about the axis, the normal comes nearest to where it lies at one place of the way, or at
    // either end of it.
    const double nearest = std::min({fromCarried(0), fromCarried(1), fromCarried(leastCostAt(0, 1, fromCarried))});
    return nearest * 180 / std::numbers::pi;
}

/// How far, in degrees (root mean square), points as noisy as that, in pixels, let the target's normal at the pose
/// lie from where they place it: from the least-squares spread of the pose that the points' projections give.
double normalSpread(const std::vector<cv::Point3f>& objectPoints, const CameraSetup::Camera& camera, const Pose& pose,
                    double noise)
{
    if (objectPoints.size() < 4 || !(noise > 0))
        return 0;
    const cv::Matx33d intrinsic(camera.getIntrinsicMatrix());
    std::vector<cv::Point2f> base;
    cv::projectPoints(objectPoints, pose.rotation, pose.position, intrinsic, camera.distortion, base);
    cv::Matx33d rotation;
    cv::Rodrigues(pose.rotation, rotation);
    constexpr double step = 1e-6;
    cv::Mat jacobian(2 * int(objectPoints.size()), 6, CV_64F);
    for (int column = 0; column < 6; ++column) {
        Pose moved = pose;
        cv::Vec3d delta;
        delta[column % 3] = step;
        if (column < 3) {
            cv::Matx33d turn;
            cv::Rodrigues(delta, turn);
            cv::Rodrigues(turn * rotation, moved.rotation);
        } else {
            moved.position += delta;
        }
        std::vector<cv::Point2f> shifted;
        cv::projectPoints(objectPoints, moved.rotation, moved.position, intrinsic, camera.distortion, shifted);
        for (std::size_t index = 0; index < shifted.size(); ++index) {
            jacobian.at<double>(2 * int(index), column) = (shifted[index].x - base[index].x) / step;
            jacobian.at<double>(2 * int(index) + 1, column) = (shifted[index].y - base[index].y) / step;
        }
    }
    cv::Mat covariance;
    if (cv::invert(jacobian.t() * jacobian, covariance, cv::DECOMP_SVD) == 0)
        return 0;
    covariance *= noise * noise;
    const cv::Vec3d normal(rotation(0, 2), rotation(1, 2), rotation(2, 2));
    const cv::Matx33d turns(covariance(cv::Rect(0, 0, 3, 3)));
    const cv::Matx33d across = cv::Matx33d::eye() - normal * normal.t();
    return std::sqrt(std::max(0.0, cv::trace(across * turns * across))) * 180 / std::numbers::pi;
}

/// A target's normal tips when it turns, from one detection to the next, by more than `tippedTurn` degrees and
/// `spreadTurns` times its spread beyond where motion carries it; a shear keeps the normal where it leaves at most
/// `keptTurn` of that turn. A picture tilted 40 degrees and panned at 300 px/s before a camera that reads its rows in
/// 0.03 s tips by 0.76 to 0.9 degrees, its points' noise letting the normal lie about 0.1 degrees off, and its rigid
/// pose lies 0.85% off the truth. The shears of the tests' rolling-shutter pans left 0 to 0.43 of their frames' tips;
/// those of a camera that reads its frame at once, 0.64 of their turns and more.
constexpr double tippedTurn = 0.5;
constexpr double spreadTurns = 4;
constexpr double keptTurn = 0.5;

/// The readout, in seconds, whose shear brings the target's normal nearest to where motion since the tracked pose
/// may have carried it, how far it then lies, in degrees, and how closely the pose solved then explains the points
/// taken back (root mean square, in pixels); and those points.
struct SteadyShear {
    double readout = 0, turn = 0, misfit = 0;
    Pose pose;
    std::vector<cv::Point2f> points;
};

SteadyShear steadyShear(const Detector::Object& object, const CameraSetup::Camera& camera, const Pose& tracked,
                        const Pose& rigid, cv::Point2d velocity)
{
    const auto solve = [&](double readout) {
        SteadyShear shear{readout, 0, 0, rigid, unshear(object.imagePoints, camera, velocity, readout)};
        camera.solvePnP(object.objectPoints, shear.points, shear.pose.rotation, shear.pose.position, true);
        shear.turn = inFront(object.objectPoints, shear.pose) ? normalTurn(tracked, shear.pose)
                                                              : std::numeric_limits<double>::infinity();
        shear.misfit = reprojectionError(object.objectPoints, shear.points, camera, shear.pose);
        return shear;
    };
    return solve(leastCostAt(0, maxReadout, [&](double readout) { return solve(readout).turn; }));
}

/// How far, in pixels (root mean square), the shear of a readout of that many seconds at that velocity lies from any
/// rigid pose by itself: laid on the points that the rigid pose projects, how closely the pose that fits them best then
/// explains them. Tilted far, a shear is nearly a tip of the pose, and this is small.
double shearBeyondRigid(const Detector::Object& object, const CameraSetup::Camera& camera, const Pose& rigid,
                        cv::Point2d velocity, double readout)
{
    std::vector<cv::Point2f> projected;
    cv::projectPoints(object.objectPoints, rigid.rotation, rigid.position, camera.getIntrinsicMatrix(),
                      camera.distortion, projected);
    // Taken back against the motion: sheared as the rows' readout shears them.
    const std::vector<cv::Point2f> sheared = unshear(projected, camera, -velocity, readout);
    Pose pose = rigid;
    camera.solvePnP(object.objectPoints, sheared, pose.rotation, pose.position, true);
    return reprojectionError(object.objectPoints, sheared, camera, pose);
}

/// A focal length that is not the camera's and a shutter's shear may explain a frame's points equally well, and place
/// the target degrees apart: where the readout that the pooled frames show shifts the points' top row from their
/// bottom one by `focalShift` pixels or more, the pose that the focal length explains is in doubt by degrees, and the
/// frame is held whichever of the two made the misfit. Turned past at 300 and 350 px/s by a camera that reads its rows
/// over 0.03 s, a picture tilted 15 degrees first seen moving showed pooled readouts of 0.025 to 0.027 s, which
/// shifted its points by 2.75 to 3.1 pixels and took away 30 to 47 squares of their noise, but each frame's own focal
/// length, 1.16 to 1.27 times the configured one, explained the points within 0.17 squares as closely as its shear;
/// no frame was held, and 3 or 8 poses of 8 were reported up to 3.7 degrees off. Before a camera that reads all its
/// rows at once, with a focal length 0.75 to 1.3 times the configured one, such holds cost 3 and 13 poses of 1834 and
/// 1899 in 160 pans and turns at 350 to 900 px/s, tilted 10 to 25 degrees, and gave none off.
constexpr double focalShift = 1.5;

/// Whether the pooled frames show a readout that shifts the detection's points by at least `slightShift` at that
/// velocity, in pixels a second, and take away as much misfit as `heldMisfit` of the noise in each of its points does.
/// A focal length that is not the camera's leaves a misfit in every frame that a shear takes away as steadily: the
/// shears must also explain the pooled frames better than the focal lengths that fit each of them best do, by more
/// than `keptFit` squares of their noise, unless the readout shifts the points by `focalShift` or more. Pooled, a focal
/// length a fifth off and a shear explain the frames of a picture nearly square on, panned before a camera that reads
/// its rows at once, within 0.2 squares of the noise a point; a readout of 0.03 s, that of a picture first seen panned
/// at 300 px/s, the slowest tried, the shears mostly explain better by 0.3 and more from the second frame pooled on,
/// and faster pans by far more. Not always: in one scene each frame's own focal length explained such a pan's frames
/// better than their shears did, the readout was not taken, and the frames were reported tipped; a focal length common
/// to the pooled frames, as the readout is, would not bend with each of them. Nor do they show a readout whose shear,
/// laid on this frame's points at the `rigid` pose, lies no farther from a rigid pose than a fit may miss the points,
/// of that `noise`, by and still explain them about as well: the points cannot tell such a shear from a tip, and what
/// the pooled frames showed of it is their own errors, which tip the perspective that a small picture's points show and
/// repeat from frame to frame of a steady view. Along the columns a shear is nearly a tilt. Pictures 100 to 200 pixels
/// wide, drifting at 90 px/s before a camera that reads its rows at once, pooled readouts of 0.03 to 0.1 s whose shears
/// lay 0.5 to 8.6 squares of the noise from a rigid pose, from frames that misfit their rigid poses by 0.16 to 0.51
/// times their noise beyond it, as still pictures do; held for them, five frames in a row of a picture turning a degree
/// a frame were reported with the pose of the frame before, 5 degrees off at the last. The frames of the tests'
/// rolling-shutter pans that the pooled frames alone held lay 10 to 21 squares from one.
bool pooledShowReadout(const std::vector<SimpleMarkerTracker::ShearEvidence>& pooled, cv::Point2d velocity,
                       const Detector::Object& object, const CameraSetup::Camera& camera, const Pose& rigid,
                       double noise)
{
    const auto [readout, explained] = pooledReadout(pooled);
    double beyondFocal = 0;
    for (const auto& evidence : pooled)
        beyondFocal += evidence.beyondFocal;
    const std::size_t points = object.imagePoints.size();
    const double shift = shiftAcross(cv::norm(velocity), readout, object, camera);
    return readout > 0 && readout <= maxReadout && shift >= slightShift &&
           explained >= heldMisfit * heldMisfit * double(points) &&
           (shift >= focalShift || beyondFocal > keptFit * pooledSquaredNoise(pooled)) &&
           !fitsAboutAsWell(shearBeyondRigid(object, camera, rigid, velocity, readout), 0, points, noise, 0);
}

/// Through a focal length that is not the camera's, a camera that turns seems to turn its target's normal by more or
/// less than the ray to the target, and one that moves sideways seems to turn it as the target crosses the frame,
/// which a shear along the motion may take away: 0.7 to 0.74 times the configured one, a picture tilted 40 to 50
/// degrees that the camera turns past at 950 px/s seemed to tip by 0.5 to 0.8 degrees in its first moving frame. The
/// focal lengths tried for a tip are from 1/maxTippingFocalShare to maxTippingFocalShare times the configured one.
/// Tried for a misfit as widely, they explained the misfit of a camera that reads its rows one after another as well
/// as its shear did, in a turn past a picture first seen moving nearly square on, and its frames were reported tipped.
constexpr double maxTippingFocalShare = 2;

/// How near, in degrees, the target's normal lies to where motion since `tracked` may have carried it, through the
/// focal length that explains the points that the tracked pose was solved from (`trackedPoints`) best: both poses
/// solved again through it, each from its own points. A focal length not the camera's leaves its misfit in those
/// points, and they tell it: of a picture tilted 40 degrees, seen still through a configured focal length a quarter or
/// three sevenths longer than the camera's, 0.81 or 0.70 times the configured one. A turn past it at 600 px/s
/// downwards seemed to tip it by 1.2 degrees in its first moving frame, which kept 0.27 through that focal length;
/// solved again from where the tracked pose placed the detection's points, which the misfit was taken out of, the
/// tracked pose kept 1 to 1.05 of it through every focal length tried. Nor may the focal length be whichever brings
/// the normal nearest: a picture so seen and panned down as fast before a camera that reads its rows over 0.03 s
/// tipped by 3.3 degrees, of which the camera's focal length left 2.6, but another took the tip away, and 12 of 16
/// poses were reported 2 to 3.1% off.
double focalSteadyTurn(const Detector::Object& object, const CameraSetup::Camera& camera, const Pose& tracked,
                       const Detector::Object& trackedPoints, const Pose& rigid)
{
    const double share = bestFocalLength(trackedPoints, camera, tracked, maxTippingFocalShare).share;
    CameraSetup::Camera scaled = camera;
    scaled.intrinsic(0, 0) *= share;
    scaled.intrinsic(1, 1) *= share;
    Pose from{tracked.rotation, tracked.position * share}, to{rigid.rotation, rigid.position * share};
    scaled.solvePnP(trackedPoints.objectPoints, trackedPoints.imagePoints, from.rotation, from.position, true);
    scaled.solvePnP(object.objectPoints, object.imagePoints, to.rotation, to.position, true);
    return inFront(trackedPoints.objectPoints, from) && inFront(object.objectPoints, to)
               ? normalTurn(from, to)
               : std::numeric_limits<double>::infinity();
}

/// The points' errors that their misses of a homography do not show move how much better a frame's points fit once
/// taken back by the shutter's shear than they fit their rigid pose, from what the shear by itself gives, by up to
/// this many squares of their noise summed over the points: in the tests' pans and turns before a camera that reads
/// its rows one after another, they fit up to 18 worse than that, 17 and 18 in turns at 900 px/s past a picture
/// tilted 40 degrees before a readout of 0.015 s, whose shear by itself gave 4 and 8.
constexpr double shearMisfitErrors = 20;

/// Whether points that the rigid pose misses by `rigid`, and the pose solved once they are taken back by a shear by
/// `sheared` (root mean square, in pixels), fit as the points of a camera that reads its rows one after another do,
/// within what their errors and twice the target's `lasting` misfit move that: by `alone` less once taken back, the
/// shear's own distance from any rigid pose. A frame without any readout fits by about as much worse instead, and
/// passes only where that shear lies within half those errors of a rigid pose.
bool fitsAsTheShutterDoes(double sheared, double rigid, double alone, std::size_t points, double noise, double lasting)
{
    const double count = double(points);
    return noise > 0 && count * (sheared * sheared - rigid * rigid + alone * alone) <=
                            shearMisfitErrors * noise * noise + count * 4 * lasting * lasting;
}

/// Whether the target's normal at the rigid pose lies beyond where its points' noise lets it lie from where motion
/// since `from` may have carried it.
bool turnsBeyondNoise(const Detector::Object& object, const CameraSetup::Camera& camera, const Pose& from,
                      const Pose& rigid, double noise)
{
    noise = std::max(noise, cornerNoise);
    return normalTurn(from, rigid) > spreadTurns * normalSpread(object.objectPoints, camera, rigid, noise);
}

/// The shear, and the readout, that a frame shows by tipping its target: a target followed while still or slow whose
/// rigid pose's normal turns, once it moves fast, by degrees more than motion carries it and than its points' noise
/// (at least the corners' own, for the four corners of a marker, which show none) lets it lie, where a shear along its
/// motion keeps the normal and explains the points about as well, or as a readout that earlier frames showed does.
/// Tilted far, a sheared picture fits a tipped rigid pose nearly as well as its own, so that its misfit shows little;
/// its tip does. A frame without any readout, taken back by a shear, misfits by about as much more than its rigid pose
/// as the shear lies from any rigid pose by itself, and a frame that has it, by about as much less; but the points'
/// errors, which their misses of a homography do not show, since a homography takes up any shear, move that by ten
/// squares of their noise and more either way in the tests' pans and turns. Where the shear by itself would explain the
/// points about as well as the rigid pose does, their misfit cannot tell it from a tip, and the tip alone shows it;
/// where it lies within those errors of what the shear gives a frame that has the readout, it does not tell a tip.
std::optional<SteadyShear> tippingShear(const Detector::Object& object, const CameraSetup::Camera& camera,
                                        const Pose& tracked, const Detector::Object& trackedPoints, const Pose& rigid,
                                        cv::Point2d velocity, double noise, double lasting,
                                        const std::vector<double>& shownBefore)
{
    noise = std::max(noise, cornerNoise);
    const double turn = normalTurn(tracked, rigid);
    if (!(turn > tippedTurn && turnsBeyondNoise(object, camera, tracked, rigid, noise)))
        return std::nullopt;
    const SteadyShear steady = steadyShear(object, camera, tracked, rigid, velocity);
    if (!(steady.readout < (1 - searchEdge) * maxReadout && steady.turn <= keptTurn * turn &&
          shiftAcross(cv::norm(velocity), steady.readout, object, camera) >= slightShift))
        return std::nullopt;
    // A tip that another focal length takes away about as well as the shear does shows no readout: as well as the
    // shear must, or within the normal's own spread of where the shear keeps it.
    const double spread = normalSpread(object.objectPoints, camera, rigid, noise);
    if (focalSteadyTurn(object, camera, tracked, trackedPoints, rigid) <=
        std::max(keptTurn * turn, steady.turn + spreadTurns * spread))
        return std::nullopt;
    const std::size_t points = object.imagePoints.size();
    const double rigidMisfit = reprojectionError(object, camera, rigid);
    const double alone = shearBeyondRigid(object, camera, rigid, velocity, steady.readout);
    const bool fits = fitsAboutAsWell(steady.misfit, rigidMisfit, points, noise, lasting) ||
                      fitsAboutAsWell(alone, 0, points, noise, lasting) ||
                      fitsAsTheShutterDoes(steady.misfit, rigidMisfit, alone, points, noise, lasting);
    const bool agrees = !shownBefore.empty() &&
                        std::abs(steady.readout - median(shownBefore)) <= readoutAgreement * median(shownBefore);
    return fits || agrees ? std::optional(steady) : std::nullopt;
}

/// A target's points, each taken back by the picture's motion over its row's time after the points' mean row for a
/// camera whose rows are read over that many seconds, the pose solved from them from the rigid one, and how closely it
/// explains them (root mean square, in pixels).
struct Unsheared {
    std::vector<cv::Point2f> points;
    Pose pose;
    double misfit = 0;
};

Unsheared unshearedFit(const Detector::Object& object, const CameraSetup::Camera& camera, const Pose& rigid,
                       cv::Point2d velocity, double readout)
{
    Unsheared unsheared{unshear(object.imagePoints, camera, velocity, readout), rigid};
    camera.solvePnP(object.objectPoints, unsheared.points, unsheared.pose.rotation, unsheared.pose.position, true);
    unsheared.misfit = reprojectionError(object.objectPoints, unsheared.points, camera, unsheared.pose);
    return unsheared;
}

/// Whether the target may lie nearly square on to the camera: its rigid pose does, or the pose solved once its points
/// are taken back by the shear that fits them best does. The shutter tips the rigid pose: turned past at 1500 px/s,
/// tilted 15 degrees, before a camera that reads its rows over 0.02 s, a picture first seen moving fitted a rigid pose
/// 22.7 degrees from the camera's axis in the first frame after the one it was found in, and one 16.1 degrees from it
/// once its shear was taken out; judged by the rigid pose, its frames were not held for their shear, and every pose was
/// reported 6.45 degrees off.
bool maySquareOn(const ShearFit& fit, double speed, const Detector::Object& object, const CameraSetup::Camera& camera,
                 const Pose& rigid, cv::Point2d velocity)
{
    if (tiltFromAxis(rigid) <= squareOnDegrees)
        return true;
    const Unsheared unsheared = unshearedFit(object, camera, rigid, velocity, readoutOf(fit, speed, camera));
    return inFront(object.objectPoints, unsheared.pose) && tiltFromAxis(unsheared.pose) <= squareOnDegrees;
}

/// The readout whose shear explains the points best, each readout's points seen through the focal length that fits
/// them best. A focal length not the camera's leaves a misfit that grows as the target turns from the camera's axis,
/// and a shear through the configured one takes part of it up: turned past at 900 px/s by a camera that reads its
/// rows over 0.03 s, through a focal length a fifth longer than configured, frames 17 to 34 degrees from the axis
/// showed 0.0336 to 0.0379 s through the configured one and 0.029 to 0.035 s with the focal length free. Over such
/// turns through focal lengths 0.8 to 1.3 times the configured one, the middle of what the frames showed through the
/// configured one lay 54% short to 24% long, and with the focal length free, 1 to 3% long.
double focalFreeReadout(const Detector::Object& object, const CameraSetup::Camera& camera, const Pose& rigid,
                        cv::Point2d velocity)
{
    Detector::Object unsheared = object;
    return leastCostAt(0, maxReadout, [&](double readout) {
        const Unsheared fit = unshearedFit(object, camera, rigid, velocity, readout);
        unsheared.imagePoints = fit.points;
        return focalFit(unsheared, camera, fit.pose);
    });
}

/// Whether a marker's four corners, which tell no noise, are those of a camera that reads its rows one after another
/// through a focal length that is not the configured one: the focal length that fits them best leaves more of their
/// rigid pose's misfit than a shear that shows a row shift may leave (`fit`, through the configured one), and with
/// the focal length free, a shear along the motion that shifts their top row from their bottom one by `slightShift`
/// or more explains them within their own noise. Panned at 1265 px/s before a camera that reads its rows over
/// 0.02 s, through a focal length 1.1 times the configured one, a marker tilted 25 degrees missed its rigid pose by
/// 0.53 to 0.59 pixels, which the shear through the configured one took down to 0.13 to 0.145, and the best focal
/// length to 0.48 to 0.55; with it free, the shears showed 0.019 to 0.0204 s. Not held, each of its 8 poses was
/// reported up to 3.2% and 6.7 degrees off.
bool cornersShowShutter(const ShearFit& fit, const Detector::Object& object, const CameraSetup::Camera& camera,
                        const Pose& rigid, cv::Point2d velocity, double focalMisfit)
{
    if (!(focalMisfit > std::max(unexplainedShare * fit.rigid, cornerNoise)))
        return false;
    const double readout = focalFreeReadout(object, camera, rigid, velocity);
    if (!(readout < (1 - searchEdge) * maxReadout &&
          shiftAcross(cv::norm(velocity), readout, object, camera) >= slightShift))
        return false;
    const Unsheared taken = unshearedFit(object, camera, rigid, velocity, readout);
    Detector::Object unsheared = object;
    unsheared.imagePoints = taken.points;
    return focalFit(unsheared, camera, taken.pose) <= cornerNoise;
}

/// The points taken back for that readout and their pose; none where that explains the points less well than the
/// rigid pose does, by more than their noise and the target's `lasting` misfit account for, or the pose lies behind
/// the camera.
std::optional<Unsheared> unshearedPose(const Detector::Object& object, const CameraSetup::Camera& camera,
                                       const Pose& rigid, cv::Point2d velocity, double readout, double noise,
                                       double lasting)
{
    Unsheared unsheared = unshearedFit(object, camera, rigid, velocity, readout);
    if (!inFront(object.objectPoints, unsheared.pose) ||
        !fitsAboutAsWell(unsheared.misfit, reprojectionError(object, camera, rigid), object.imagePoints.size(), noise,
                         lasting))
        return std::nullopt;
    return unsheared;
}

/// Frames' tips may agree on a readout far off the camera's, which takes the points back by a shear as far off: where
/// the readout that the frame's own points show with the focal length free takes them back to a pose more than
/// `doubtDegrees` from the known readout's, which of the two is the camera's is in doubt by degrees, and the frame is
/// held. Turned at 710 and 780 px/s past a picture tilted 15 and 25 degrees, through focal lengths 0.8 and 0.85 times
/// the configured one, before a camera that reads its rows over 0.025 s, three frames held for their tips, each told
/// from where the one before placed the picture, showed readouts that grew by 2 to 6 ms a frame and agreed on 0.031
/// to 0.041 s; the frames' points, the focal length free, showed 0.020 to 0.027 s, and took them back to poses 1.4 to
/// 4.8 degrees from those of the known readout, which were reported up to 3.4 degrees off. In 90 such turns, where the
/// known readout's poses lay within a degree of the truth, the two lay within `doubtDegrees` of each other in four
/// frames of five, and up to 9 degrees apart where the focal length free leaves the readout unsettled: those frames
/// are held too.
constexpr double doubtDegrees = 1.25;

/// Whether the pose that the points taken back by the known readout give (`unsheared`) is in doubt: see
/// `doubtDegrees`.
bool readoutInDoubt(const Detector::Object& object, const CameraSetup::Camera& camera, const Pose& rigid,
                    cv::Point2d velocity, const Pose& unsheared)
{
    const double shown = focalFreeReadout(object, camera, rigid, velocity);
    return degreesBetween(unshearedFit(object, camera, rigid, velocity, shown).pose, unsheared) > doubtDegrees;
}

/// Whether a frame, after one held for its tip, is sheared as that one was, though its normal lies within its points'
/// noise of where the held frame's shear placed the marker (`held`): it turns from there by more than a first tip
/// must, and the `readout` that the frames before showed takes the points back to a pose whose normal keeps to within
/// `keptTurn` of that turn, and explains them about as well as the rigid pose does. A picture tilted 40 degrees and
/// panned at 300 px/s before a camera that reads its rows in 0.03 s, still before, had its first fast frame held for a
/// tip of 0.8 degrees; the next frame's 36 points, noisier, let its normal lie 0.2 degrees off, and its tip of 0.66
/// degrees from there fell short of four times that, though the readout that the held frame showed, 0.0285 s, took it
/// back to 0.29 degrees: it was reported 1.08% and 1.47 degrees off.
bool keepsHeldTip(const Detector::Object& object, const CameraSetup::Camera& camera, const Pose& held,
                  const Pose& rigid, cv::Point2d velocity, double readout, double noise, double lasting)
{
    const double turn = normalTurn(held, rigid);
    if (!(turn > tippedTurn && shiftAcross(cv::norm(velocity), readout, object, camera) >= slightShift))
        return false;
    const Unsheared unsheared = unshearedFit(object, camera, rigid, velocity, readout);
    return inFront(object.objectPoints, unsheared.pose) && normalTurn(held, unsheared.pose) <= keptTurn * turn &&
           fitsAboutAsWell(unsheared.misfit, reprojectionError(object, camera, rigid), object.imagePoints.size(),
                           std::max(noise, cornerNoise), lasting);
}

/// Whether points that their rigid pose misses by `fit.rigid`, taken back by a readout that earlier frames showed, are
/// explained better than by that pose, and about as well as by the shear that explains them best: within what their
/// noise leaves room for, and down to `explainedNoise` times that noise. The noise told from one frame's points varies
/// by a tenth and more from frame to frame, as the picture's own does not: it is taken at least as large as the
/// pooled frames' noise (`pooledNoise`). In a turn at 300 px/s past a picture tilted 15 degrees, before a camera that
/// reads its rows over 0.03 s, a frame's own noise was 0.152 pixels and its best shear left 0.170, where the frames
/// pooled before it told 0.18: the frame was reported, and its pose and those of the frames after it lay 3 degrees
/// off.
bool keepsShear(const ShearFit& fit, const Detector::Object& object, const CameraSetup::Camera& camera,
                const Pose& rigid, cv::Point2d velocity, double readout, double frameNoise, double pooledNoise)
{
    const double noise = std::max(frameNoise, pooledNoise);
    if (!(frameNoise > 0 && fit.sheared <= explainedNoise * noise))
        return false;
    const Unsheared unsheared = unshearedFit(object, camera, rigid, velocity, readout);
    return inFront(object.objectPoints, unsheared.pose) && unsheared.misfit < fit.rigid &&
           fitsAboutAsWell(unsheared.misfit, fit.sheared, object.imagePoints.size(), noise, 0);
}

/// A flat target seen small or far off has two poses that place its points about alike, tilted opposite ways about
/// the line of sight. Beyond this many degrees apart, a first pose taken from those points may be the wrong one, which
/// the following frames, solved from it, keep.
constexpr double twinDegrees = 5;

/// The poses of a flat target's points that lie more than `twinDegrees` from the solved one, in front of the camera:
/// none for points that give no plane's poses, such as points on one line.
std::vector<Pose> twinsOf(const Detector::Object& object, const CameraSetup::Camera& camera, const Pose& solved)
{
    std::vector<cv::Mat> rotations, positions;
    try {
        cv::solvePnPGeneric(object.objectPoints, object.imagePoints, camera.getIntrinsicMatrix(), camera.distortion,
                            rotations, positions, false, cv::SOLVEPNP_IPPE);
    } catch (const cv::Exception&) {
        return {};
    }
    std::vector<Pose> twins;
    for (std::size_t index = 0; index < rotations.size(); ++index) {
        const Pose twin{cv::Vec3d(rotations[index]), cv::Vec3d(positions[index])};
        if (degreesBetween(solved, twin) > twinDegrees && inFront(object.objectPoints, twin))
            twins.push_back(twin);
    }
    return twins;
}

/// How far the image points lie from where the `other` pose places them, along the way to where `pose` places them, in
/// pixels: as far as the two poses place them apart where the points fit `pose` exactly, none where they fit `other`.
double alongTheWay(const Detector::Object& object, const CameraSetup::Camera& camera, const Pose& other,
                   const Pose& pose)
{
    std::vector<cv::Point2f> from, to;
    cv::projectPoints(object.objectPoints, other.rotation, other.position, camera.getIntrinsicMatrix(),
                      camera.distortion, from);
    cv::projectPoints(object.objectPoints, pose.rotation, pose.position, camera.getIntrinsicMatrix(), camera.distortion,
                      to);
    double along = 0, apart = 0;
    for (std::size_t index = 0; index < from.size(); ++index) {
        const cv::Point2d way(to[index] - from[index]), seen(object.imagePoints[index] - from[index]);
        along += way.dot(seen);
        apart += way.dot(way);
    }
    return apart > 0 ? along / std::sqrt(apart) : 0;
}

/// The errors of a small picture's points do not scatter independently from point to point: together they tip the
/// perspective that the points show by more than their misses of a homography tell, since a homography takes up any
/// perspective. In the first frames of the tests' pictures 80 to 400 pixels wide, in frames of every size, the points
/// lay up to 4 times their noise (root mean square) from where the true pose placed them, along the way to where its
/// twin did. Of pictures 80 pixels wide, that made the twin fit them better than the true pose, by 6.6 to 18 squares
/// of their noise, and the picture was placed tilted 30 to 43 degrees the wrong way, which the frames that followed,
/// solved from that pose, kept. A first pose is taken only where its points lie farther than this many times their
/// noise from every twin, along the way to it: 94% of the true first poses were, and all of those at 140 pixels.
constexpr double twinMargin = 5;

/// A marker's four corners, which every homography fits, show no noise of their own. They are weighed against a twin
/// as points of this noise, in pixels, over the share of the marker's face that it turns along the line of sight,
/// since a tilt thins the marks that place them. A marker far off for its size places its corners within a few tenths
/// of a pixel of where its twin does: 64 pixels wide at 70 degrees in a frame 1920 wide, 0.26 pixels, which the
/// corners' own misses, 0.1 to 0.3 pixels, took up, so that it was reported tilted the other way, 141 degrees off,
/// in every frame. Of 2,574 first poses of dash-dot markers 32 to 128 pixels wide, tilted 20 to 80 degrees, in frames
/// 640 to 3840 wide, whose twins lay beyond `farTwinDegrees`, the 17 taken wrong lay 0.03 to 0.12 pixels from their
/// twins times that share, and 89 of those taken right lay within 0.15, which `twinMargin` times this noise leaves.
constexpr double facingCornerNoise = 0.03;
/// Of a marker's first pose, only a twin this far off is weighed: a marker nearly facing the camera has its twin
/// a few degrees the other way, which places it about as well.
constexpr double farTwinDegrees = 30;
/// The least share of its face that a target is taken to turn to the camera, so that a target seen edge on does not
/// take its corners' noise as boundless.
constexpr double leastFacing = 0.1;

/// The share of its face that the target at that pose turns along the line of sight to it: 1 facing the camera.
double facingShare(const Pose& pose)
{
    cv::Matx33d rotation;
    cv::Rodrigues(pose.rotation, rotation);
    const cv::Vec3d normal(rotation(0, 2), rotation(1, 2), rotation(2, 2));
    const double distance = cv::norm(pose.position);
    return distance > 0 ? std::abs(normal.dot(pose.position)) / distance : 1;
}

/// The noise of a detection's points at that pose, in pixels: a marker's four corners are taken to have
/// `facingCornerNoise` over the share of its face turned to the camera, or the noise that the detector's marks show
/// where that is more; other points show theirs by their misses of a homography, none where they are too few.
double detectionNoise(const Detector::Object& object, const Pose& pose)
{
    return object.objectPoints.size() == 4
               ? std::max(facingCornerNoise / std::max(facingShare(pose), leastFacing), object.noise)
               : pointNoise(flatMisses(object));
}

/// The first pose of a flat target: of the solved pose and the other poses of its points, the one that fits them best,
/// where its points fit no other about as well and lie beyond `twinMargin` times their noise from each, along the way
/// to it; none where the points do not tell the poses apart. Of a marker's corners, only its far twins are weighed.
/// Points not in a plane, or too few but for four corners, give the solved pose.
std::optional<Pose> firstPose(const Detector::Object& object, const CameraSetup::Camera& camera, const Pose& solved)
{
    const bool corners = object.objectPoints.size() == 4;
    const double noise = detectionNoise(object, solved);
    if (!(noise > 0))
        return solved;
    std::vector<Pose> poses = twinsOf(object, camera, solved);
    if (corners)
        std::erase_if(poses, [&](const Pose& twin) { return degreesBetween(twin, solved) <= farTwinDegrees; });
    if (poses.empty())
        return solved;
    poses.push_back(solved);
    std::vector<double> misfits;
    for (const Pose& pose : poses)
        misfits.push_back(reprojectionError(object, camera, pose));
    const std::size_t best = std::size_t(std::min_element(misfits.begin(), misfits.end()) - misfits.begin());
    // A pose leaves two of the eight coordinates of a marker's four corners free, so that their misses of the pose that
    // fits them best are noise of their own: their noise is taken to be at least that.
    const double shown = corners ? std::max(noise, misfits[best]) : noise;
    for (std::size_t other = 0; other < poses.size(); ++other)
        if (degreesBetween(poses[best], poses[other]) > twinDegrees &&
            (fitsAboutAsWell(misfits[other], misfits[best], object.imagePoints.size(), shown, 0) ||
             alongTheWay(object, camera, poses[other], poses[best]) <= twinMargin * shown))
            return std::nullopt;
    if (best + 1 == poses.size())
        return solved;
    // A twin is placed from the points' homography: the pose is solved again from there.
    Pose twin = poses[best];
    camera.solvePnP(object.objectPoints, object.imagePoints, twin.rotation, twin.position, true);
    return inFront(object.objectPoints, twin) && degreesBetween(twin, poses[best]) <= twinDegrees ? twin : poses[best];
}

/// How much better than the solved pose the other pose of a flat target's points fits them, in squares of their noise
/// summed over the points, at most `keptFit` either way, so that no one frame's points outweigh the others; none for
/// points not in a plane or without a twin.
double twinShown(const Detector::Object& object, const CameraSetup::Camera& camera, const Pose& solved, double noise)
{
    if (!(noise > 0))
        return 0; // Not flat, or too few points to tell their noise from a misfit.
    double best = std::numeric_limits<double>::infinity();
    for (const Pose& twin : twinsOf(object, camera, solved))
        best = std::min(best, reprojectionError(object, camera, twin));
    if (!std::isfinite(best))
        return 0;
    const double own = reprojectionError(object, camera, solved);
    return std::clamp(double(object.imagePoints.size()) * (own * own - best * best) / (noise * noise), -keptFit,
                      keptFit);
}

/// The pose that a detection shows, solved from the guess when there is one and again without it; none when no
/// solution lies in front of the camera. From a guess far off (the marker turned by half a turn, or a twin print was
/// seen first), the iterative solver can settle on the mirror pose behind the camera, which reprojects onto the same
/// points, or on a pose far off in front of it that still fits them within a pixel or two, as a twin may: a picture
/// spun by 75 degrees while two blurred frames missed it, whose points lay about its middle, was solved from the pose
/// tracked to one 35 degrees off that missed them by 1.8 pixels, where the solution without the guess missed them by
/// 0.8, and the next frame was solved from there. So the guided solution is kept where it fits closely, lies in front
/// and fits about as well as the other, or is the other's twin within a jump of the guess, as a target that the
/// points tell poorly from its twin is followed until the frames tell the two apart; otherwise the better fit in
/// front wins.
std::optional<Pose> solvePose(const Detector::Object& object, const CameraSetup::Camera& camera,
                              const std::optional<Pose>& guess)
{
    const auto error = [&](const Pose& pose) {
        return inFront(object.objectPoints, pose) ? reprojectionError(object, camera, pose)
                                                  : std::numeric_limits<double>::infinity();
    };
    Pose fresh;
    camera.solvePnP(object.objectPoints, object.imagePoints, fresh.rotation, fresh.position, false);
    const double freshError = error(fresh);
    std::optional<Pose> guided;
    double guidedError = std::numeric_limits<double>::infinity();
    if (guess) {
        guided = *guess;
        camera.solvePnP(object.objectPoints, object.imagePoints, guided->rotation, guided->position, true);
        guidedError = error(*guided);
    }
    if (guidedError <= closeReprojection &&
        (guidedError <= freshError ||
         fitsAboutAsWell(guidedError, freshError, object.imagePoints.size(), detectionNoise(object, fresh), 0) ||
         (degreesBetween(*guess, *guided) <= jumpDegrees &&
          std::ranges::any_of(twinsOf(object, camera, fresh),
                              [&](const Pose& twin) { return degreesBetween(twin, *guided) <= twinDegrees; }))))
        return guided;
    if (freshError < guidedError)
        return fresh;
    if (guidedError < std::numeric_limits<double>::infinity())
        return guided;
    return std::nullopt;
}

cv::Vec3d toVec(const std::array<double, 3>& values)
{
    return {values[0], values[1], values[2]};
}

std::array<double, 3> toArray(const cv::Vec3d& values)
{
    return {values[0], values[1], values[2]};
}

cv::Vec3d toEuler(const cv::Vec3d& rotation)
{
    return cv::Vec3d(rodriguesToEuler(cv::Mat(rotation)));
}

cv::Vec3d toRodrigues(const cv::Vec3d& angles)
{
    return cv::Vec3d(eulerToRodrigues(cv::Mat(angles)));
}

cv::Vec6d measurementOf(const cv::Vec3d& position, const cv::Vec3d& angles)
{
    return {position[0], position[1], position[2], angles[0], angles[1], angles[2]};
}

} // namespace

void SimpleMarkerTracker::initFilter(TrackedMarker& marker)
{
    cv::KalmanFilter& filter = marker.filter;
    filter.init(states, measurements, 0, CV_64F);
    cv::setIdentity(filter.errorCovPost);
    setTimeStep(marker, 0);
    cv::setIdentity(filter.measurementNoiseCov, positionNoise * positionNoise);
    for (int index = 3; index < 6; ++index)
        filter.measurementNoiseCov.at<double>(index, index) = angleNoise * angleNoise;
    filter.measurementMatrix.setTo(0);
    for (int index = 0; index < 3; ++index) {
        filter.measurementMatrix.at<double>(index, index) = 1;
        filter.measurementMatrix.at<double>(index + 3, index + firstAngleState) = 1;
    }
}

void SimpleMarkerTracker::startFilter(TrackedMarker& marker, const cv::Vec3d& rotation, const cv::Vec3d& position)
{
    marker.info.position = toArray(position);
    marker.info.rotation = toArray(rotation);
    initFilter(marker);
    marker.angles = toEuler(rotation);
    marker.angleOffsets = {};
    marker.linearVelocity = {};
    marker.angularVelocity = {};
    // Kept, so that a marker that coasts before its next detection holds this measurement.
    marker.measurement = measurementOf(position, marker.angles);
    marker.filter.predict();
    marker.filter.correct(cv::Mat(marker.measurement));
}

void SimpleMarkerTracker::setTimeStep(TrackedMarker& marker, double dt)
{
    cv::Mat& transition = marker.filter.transitionMatrix;
    cv::setIdentity(transition);
    for (const int first : {0, firstAngleState}) {
        for (int index = first; index < first + 6; ++index)
            transition.at<double>(index, index + 3) = dt;
        for (int index = first; index < first + 3; ++index)
            transition.at<double>(index, index + 6) = dt * dt / 2;
    }
    cv::Mat& noise = marker.filter.processNoiseCov;
    cv::setIdentity(noise, std::pow(positionDrift * dt, 2));
    for (int index = 3; index < 6; ++index)
        noise.at<double>(index, index) = std::pow(velocityDrift * dt, 2);
}

void SimpleMarkerTracker::filterStep(TrackedMarker& marker, const cv::Vec6d& measurement, double dt)
{
    if (dt > 0)
        setTimeStep(marker, dt);
    marker.filter.predict();
    const cv::Mat& state = marker.filter.correct(cv::Mat(measurement));
    for (int axis = 0; axis < 3; ++axis) {
        marker.info.position[axis] = state.at<double>(axis);
        marker.angles[axis] = state.at<double>(firstAngleState + axis);
    }
}

SimpleMarkerTracker::TrackedMarker* SimpleMarkerTracker::findMarker(int id)
{
    const auto found = std::find_if(markers_.begin(), markers_.end(),
                                    [id](const TrackedMarker& marker) { return marker.info.id == id; });
    return found == markers_.end() ? nullptr : &*found;
}

void SimpleMarkerTracker::followPicture(TrackedMarker& marker, const CameraSetup::Camera& camera,
                                        const cv::Vec3d& rotation, const cv::Vec3d& position, double time)
{
    // The marker's own origin, where the pose places it: the mean of the points would move with whichever of them
    // are found in a frame.
    std::vector<cv::Point2f> projected;
    cv::projectPoints(std::vector<cv::Point3f>{{0, 0, 0}}, rotation, position, camera.getIntrinsicMatrix(),
                      camera.distortion, projected);
    const cv::Point2d centre(projected.front());
    const double dt = time - marker.imageTime;
    marker.imageMoved = marker.imageTime > 0 && dt > 0;
    if (marker.imageMoved)
        marker.imageVelocity = (centre - marker.imageCentre) / dt;
    marker.imageCentre = centre;
    marker.imageTime = time;
}

void SimpleMarkerTracker::update(const ref_ptr<Detector::Frame>& frame)
{
    const std::lock_guard lock(mutex_);
    const double time = frame->videoFrame->getTimestamp();
    const bool detections = frame->mode == Detector::Frame::DETECTIONS;
    if (detections) {
        const double now = getTime();
        if (lastDetections_ > 0)
            detectionsInterval_ = now - lastDetections_;
        lastDetections_ = now;
    }
    if (detections)
        for (TrackedMarker& marker : markers_)
            marker.seen = false;

    std::vector<TrackedMarker> next;
    const VideoInput* source = frame->videoFrame->getSource().get();
    for (std::size_t image = 0; image < frame->objects.size(); ++image) {
        const ref_ptr<CameraSetup> setup = getCameraSetup().lock();
        if (!setup)
            continue;
        const int camera = setup->findCamera(source, static_cast<int>(image));
        if (camera < 0)
            continue;
        for (Detector::Object& object : frame->objects[image]->objects) {
            if (detections)
                detected(object, setup->getCamera(camera), camera, time, next);
            else
                project(object, setup->getCamera(camera), time);
        }
    }
    if (detections)
        endFrame(time, next);
}

void SimpleMarkerTracker::expire(double idle)
{
    const std::lock_guard lock(mutex_);
    // The time stamps of frames may run on a clock of their own: the wait for the next frame is told by getTime().
    // Frames that come slowly, from a slow detector say, are waited for a few of their own intervals.
    const double patience = std::max(maxAbsence_, framesWaitedFor * detectionsInterval_);
    if (idle <= patience)
        return;
    // No frame has come for longer than a marker may be missed: none of them is seen any more.
    for (TrackedMarker& marker : markers_)
        if (marker.reported)
            notifyLost(marker.info);
    markers_.clear();
}

void SimpleMarkerTracker::detected(const Detector::Object& object, const CameraSetup::Camera& camera, int cameraIndex,
                                   double time, std::vector<TrackedMarker>& next)
{
    const auto inNext = [&next](auto matches) { return std::any_of(next.begin(), next.end(), matches); };
    TrackedMarker* known = findMarker(object.id);
    if (!known) {
        // Only the first detection of a new id in a frame makes its entry; the others add nothing.
        if (inNext([&](const TrackedMarker& entry) { return entry.info.id == object.id; }))
            return;
        const std::optional<Pose> solved = solvePose(object, camera, std::nullopt);
        const std::optional<Pose> first = solved ? firstPose(object, camera, *solved) : std::nullopt;
        if (!first)
            return;
        const auto& [rotation, position] = *first;
        TrackedMarker& entry = next.emplace_back();
        entry.info.id = object.id;
        entry.info.instance = ++instances_;
        entry.info.flags = object.flags;
        entry.time = time;
        entry.lastSeen = time;
        followPicture(entry, camera, rotation, position, time);
        if (const auto slow = slowMisfits_.find(object.id); slow != slowMisfits_.end())
            entry.slowMisfit = slow->second;
        if (const auto slow = slowViews_.find(object.id); slow != slowViews_.end())
            entry.slowView = slow->second;
        entry.lostSheared = lostSheared_.contains(object.id);
        entry.trackedPoints = object;
        startFilter(entry, rotation, position);
        return;
    }
    if (inNext([&](const TrackedMarker& entry) { return entry.info.instance == known->info.instance; }))
        return; // Seen twice in one frame, say through two cameras: the first detection counts.

    const Pose tracked{toVec(known->info.rotation), toVec(known->info.position)};
    const std::optional<Pose> solved = solvePose(object, camera, tracked);
    if (!solved)
        return; // Not seen in this frame.
    followPicture(*known, camera, solved->rotation, solved->position, time);
    const std::vector<cv::Point2f> misses = flatMisses(object);
    const double noise = pointNoise(misses);
    known->twinEvidence += twinShown(object, camera, *solved, noise);
    const double speed = cv::norm(known->imageVelocity);
    Pose pose = *solved;
    Detector::Object taken = object; // The points that the pose is solved from.
    if (known->imageMoved && largestShift(speed, object, camera) < slightShift) {
        known->slowMisfit = beyondNoise(reprojectionError(object, camera, *solved), noise);
        slowMisfits_[object.id] = known->slowMisfit;
        known->slowView = {object, solved->rotation, solved->position};
        slowViews_[object.id] = known->slowView;
        known->steadyTracked = true;
        known->steadyVelocity = {};
        known->lostSheared = false;
        known->rowShiftReadout.reset();
        lostSheared_.erase(object.id);
    } else if (known->imageMoved) {
        const std::optional<ShearFit> fit =
            fitMotionShear(known->imageVelocity, object, camera, *solved, noise, known->slowMisfit);
        std::optional<double> shown =
            fit ? shownReadout(*fit, speed, object, camera, noise, known->slowMisfit) : std::nullopt;
        // A misfit that another focal length explains about as closely as the shear does shows no readout, nor does
        // one that the focal length which the slow frames showed leaves too small to show one.
        std::optional<double> focalMisfit;
        const auto focalMisfitOf = [&] {
            if (!focalMisfit)
                focalMisfit = focalFit(object, camera, *solved);
            return *focalMisfit;
        };
        const auto byFocalLength = [&] {
            return fitsAboutAsWell(focalMisfitOf(), fit->sheared, object.imagePoints.size(), noise, 0);
        };
        // The focal length through which a rigid pose explains the points of the latest slow frame best, told once a
        // frame asks for it, and kept while the marker is.
        const auto slowFocal = [&]() -> const SlowView& {
            SlowView& slow = known->slowView;
            if (!(slow.focalShare > 0)) {
                const FocalFit focal =
                    bestFocalLength(slow.points, camera, {slow.rotation, slow.position}, maxFocalShare);
                slow.focalShare = focal.share;
                slow.focalMisfit = beyondNoise(focal.misfit, pointNoise(flatMisses(slow.points)));
                slowViews_[object.id] = slow;
            }
            return slow;
        };
        // A slow misfit of a tenth of a pixel or less tells no focal length: pictures panned before a camera that
        // reads its rows over 0.03 s, through the configured focal length, that had left 0.02 pixels beyond their
        // noise while slow, were fitted best through 1.01 and 1.02 times it, which took 0.002 and 0.019 pixels off
        // moving frames whose shears had only just shown the readout, and hid it.
        const bool slowShowsFocal = !known->slowView.points.imagePoints.empty() && known->slowMisfit > slightMisfit;
        if (shown && (byFocalLength() ||
                      (slowShowsFocal && !shownThroughFocalLength(object, camera, *solved, slowFocal().focalShare,
                                                                  slowFocal().focalMisfit, noise))))
            shown.reset();
        auto& [readouts, agreed, pooled] = readouts_[cameraIndex];
        // The shutter tips the pose by what the picture's velocity has changed since the pose that the tip is told
        // from, whose own shear is in it already. A frame held for its tip is told first from where the previous held
        // frame's shear placed the marker, which follows a normal that a focal length not the camera's turns across
        // the frame, and else from the pose tracked. Through a focal length shorter than the camera's, a camera that
        // turns seems to turn the normal further than the ray to the target, and a tip told from the pose tracked
        // before the hold takes up that excess of every frame since: turned at 780 px/s past a picture tilted 15
        // degrees, through a focal length 0.85 times the configured one, before a camera that reads its rows over
        // 0.025 s, four frames so told showed 0.0257, 0.0335, 0.0378 and 0.0405 s, whose last three agreed, and the
        // points taken back by their 0.0378 s gave 7 poses of 16 up to 3% and 5.7 degrees off; told from the frame
        // before, they showed 0.0257, 0.0251 and 0.0261 s.
        const auto tipFrom = [&, &shownBefore = readouts](const Pose& from, const Detector::Object& fromPoints,
                                                          cv::Point2d velocityChange) {
            return tippingShear(object, camera, from, fromPoints, *solved, velocityChange, noise,
                                std::max(known->slowMisfit, 0.0), shownBefore);
        };
        std::optional<SteadyShear> tipped;
        bool toldFromHeld = false;
        if (!agreed && known->steadyTracked) {
            if (known->steadyHeld)
                tipped =
                    tipFrom({known->steadyRotation, known->steadyPosition}, known->steadyPoints, known->imageVelocity);
            toldFromHeld = tipped.has_value();
            if (!tipped) {
                tipped = tipFrom(tracked, known->trackedPoints, known->imageVelocity - known->steadyVelocity);
                if (tipped)
                    known->firstTipReadout = tipped->readout;
            }
        }
        // The frame after one held for its tip, its picture still moving fast, is sheared as that one was, though
        // its own tip may fall short of what a first tip must show: its normal turned beyond its noise from where
        // the held frame's shear placed the marker holds it too, and so does a turn from there that the readout
        // shown before takes back.
        const Pose steadyPose{known->steadyRotation, known->steadyPosition};
        const bool tipKept =
            !tipped && !agreed && known->steadyHeld &&
            (turnsBeyondNoise(object, camera, steadyPose, *solved, noise) ||
             (!readouts.empty() && keepsHeldTip(object, camera, steadyPose, *solved, known->imageVelocity,
                                                median(readouts), noise, std::max(known->slowMisfit, 0.0))));
        if (tipped) {
            known->steadyHeld = true;
            known->steadyRotation = tipped->pose.rotation;
            known->steadyPosition = tipped->pose.position;
            known->steadyPoints = object;
            known->steadyPoints.imagePoints = std::move(tipped->points);
        }
        // Once known, the readout is refined only by frames that agree with it: a target whose misfit lasts, as a
        // focal length that is not the camera's leaves, or tilted far, may show another in every frame. What a frame's
        // shear then shows is told with the focal length free: through the configured one, frames of a camera turning
        // past at 900 px/s, its focal length a fifth off, showed readouts 15 to 23% long, which joined one that tips
        // had made known 5% long, and the points taken back by the readout that they made, 21% long, gave poses
        // 2.1 to 2.2 degrees off.
        // A tip told from where the previous held frame's shear placed the marker carries the error of the readout
        // that placed it there, and its agreement with the tips before it shows little of the camera's readout: one
        // that agrees with the hold's first tip, told from the pose tracked, shows that tip's readout again. Turned at
        // 700 px/s past a picture tilted 25 degrees, through a focal length 0.85 times the configured one, before a
        // camera that reads its rows over 0.025 s, three frames' tips, each told from the one before, showed 0.0289,
        // 0.0320 and 0.0327 s, which agreed; taken back by their 0.0320 s, the third frame and the next were
        // reported 1.8 and 2.05 degrees off, the next one's own points, the focal length free, showing 0.0293 s, within
        // the doubt. By the first tip's readout no pose of the turn lies more than 1.4 degrees off.
        const bool confirmsFirstTip = toldFromHeld && std::abs(tipped->readout - known->firstTipReadout) <=
                                                          readoutAgreement * known->firstTipReadout;
        const std::optional<double> showing =
            confirmsFirstTip  ? std::optional(known->firstTipReadout)
            : tipped          ? std::optional(tipped->readout)
            : shown && agreed ? std::optional(focalFreeReadout(object, camera, *solved, known->imageVelocity))
                              : shown;
        if (showing && (!agreed || std::abs(*showing - median(readouts)) <= readoutAgreement * median(readouts))) {
            readouts.push_back(*showing);
            if (readouts.size() > readoutsKept)
                readouts.erase(readouts.begin());
        }
        // A frame of a target first seen moving nearly square on adds its shear to the camera's pooled ones.
        const bool squareOnFirstSeen =
            fit && known->slowMisfit < 0 && maySquareOn(*fit, speed, object, camera, *solved, known->imageVelocity);
        if (squareOnFirstSeen) {
            if (const ShearEvidence evidence = evidenceOf(*fit, speed, object, camera, noise, focalMisfitOf());
                evidence.curvature > 0)
                pooled.push_back(evidence);
            if (pooled.size() > pooledFrames)
                pooled.erase(pooled.begin());
        }
        // A frame whose shear the marker's own misfit while slow shows is held; otherwise, where the camera's readout
        // is known, the points are taken back by it and the pose solved from them is the frame's, and a frame that
        // the readout shears but whose points it does not explain is held. A frame that shows a readout not yet
        // known, by its misfit or by its tip, is held, and so is every frame of a marker lost while so held, until
        // the readout is known or the marker is slow.
        // A shear that explains the misfit of a target first seen moving nearly square on holds the frame though
        // another focal length explains the points about as well, within what their noise leaves room for. The four
        // corners of a marker tell no noise, and their frame is held only where the focal length that fits them best
        // explains them less well than the shear does. In the tests' pans of a marker nearly square on, that focal
        // length left 8.6 times the shear's misfit and more before a camera that reads its rows one after another;
        // before one that reads them at once with a focal length a fifth off, at most 0.42 of it, where the corners
        // missed the rigid pose by 0.1 to 0.3 pixels and the shear alone showed a readout of 2 to 3 milliseconds.
        const bool pooledShows =
            squareOnFirstSeen && pooledShowReadout(pooled, known->imageVelocity, object, camera, *solved, noise);
        const bool shearShows = fit && showsRowShift(*fit, speed, object, camera, noise,
                                                     pointNoiseAlong(misses, known->imageVelocity / speed),
                                                     known->slowMisfit, squareOnFirstSeen, pooledShows);
        const bool rowShift = shearShows && ((squareOnFirstSeen && noise > 0) || !byFocalLength());
        // Points that tell no noise, a marker's four corners, may in a frame or two of a camera turning past it be
        // fitted by some focal length as well as by the shear, which the frames before and after show the shutter's:
        // where that shear shows the readout of the latest frame held for its row shift, the frame is held too. A
        // camera turning at 1400 px/s past a marker tilted 40 degrees, reading its rows over 20 ms, held four frames
        // for their shear, which showed 19.6 to 21.3 ms, and then came two whose corners a focal length fitted to
        // 0.003 and 0.006 pixels against the shear's 0.020 and 0.008, though their shears showed 20.0 and 20.3 ms: the
        // first was reported 3.6% and 3.3 degrees off, and so were the held frames after it.
        const bool shiftAgrees = shearShows && noise == 0 && known->rowShiftReadout &&
                                 std::abs(readoutOf(*fit, speed, camera) - *known->rowShiftReadout) <=
                                     readoutAgreement * *known->rowShiftReadout;
        if (rowShift && noise == 0)
            known->rowShiftReadout = readoutOf(*fit, speed, camera);
        const std::optional<double> readout = knownReadout(readouts, agreed);
        std::optional<Unsheared> unsheared = readout && !(rowShift && known->slowMisfit >= 0)
                                                 ? unshearedPose(object, camera, *solved, known->imageVelocity,
                                                                 *readout, noise, std::max(known->slowMisfit, 0.0))
                                                 : std::nullopt;
        // A readout told from a few frames' tips may lie a third off the camera's: points that it takes back less
        // closely than the frame's own shear does, beyond their noise, are not taken back by the camera's readout.
        // Turned past at 670 px/s before a camera that reads its rows over 0.015 s, three frames held for their tips
        // showed 0.0169 to 0.0211 s; taken back by their 0.0197 s, the next frame's points missed by 0.234 px where its
        // own shear, and the true readout, left 0.178, with a noise of 0.158, and its pose was reported 2.02 degrees
        // off.
        if (unsheared && fit &&
            !fitsAboutAsWell(unsheared->misfit, fit->sheared, object.imagePoints.size(), noise,
                             std::max(known->slowMisfit, 0.0)))
            unsheared.reset();
        // Only a picture seen slow first is held for the readout's doubt. The four corners of a marker fit any focal
        // length alike, and tell no readout with it free; a picture first seen moving, tilted far, tells a focal
        // length a fifth off from the shutter's shear no better within one frame, and its poses are those of the
        // readout that the camera's other targets showed.
        if (unsheared && noise > 0 && known->slowMisfit >= 0 &&
            readoutInDoubt(object, camera, *solved, known->imageVelocity, unsheared->pose))
            unsheared.reset();
        // While frames have shown a readout that is not yet known, a frame whose shear agrees with them is held too.
        const bool agrees =
            !readout && !readouts.empty() && fit && noise > 0 && fit->sheared <= explainedNoise * noise &&
            std::abs(readoutOf(*fit, speed, camera) - median(readouts)) <= readoutAgreement * median(readouts);
        // The frame after one held for its shear, its picture still moving, is sheared as that one was, though its
        // own misfit may show less than a hold needs: where the shear is small beside the points' noise, one frame's
        // misfit beyond that noise, and what the pooled frames show beyond each one's own focal length, fall short
        // of it by chance. Where the readout that the pooled frames showed then explains its points about as well as
        // their own shear does, it is held too, however far the target has tilted since: a camera that turns tilts
        // it further in every frame. Turned past at 350 px/s, a picture tilted 15 degrees lay 19 degrees from the
        // camera's axis when first held and 20.1 in the frame after, and held no longer, its frames were reported
        // 3.4 to 3.6 degrees off.
        const bool shearKept = fit && !readout && known->slowMisfit < 0 && known->shearHeldReadout &&
                               shiftAcross(speed, *known->shearHeldReadout, object, camera) >= slightShift &&
                               keepsShear(*fit, object, camera, *solved, known->imageVelocity, *known->shearHeldReadout,
                                          noise, std::sqrt(pooledSquaredNoise(pooled)));
        // Points that the rigid pose misses by far more than the target's own misfit while slow are no view of the
        // target through this camera, where no known readout takes them back: following placed them on something else.
        const bool unexplained = known->slowMisfit >= 0 && noise > 0 &&
                                 beyondNoise(reprojectionError(object, camera, *solved), noise) >
                                     known->slowMisfit + unexplainedMisfit * noise;
        // Through the focal length that the picture's slow frames showed, or with it free for the four corners of a
        // marker, a frame that no rigid pose explains but a shear along the motion does is the shutter's, though the
        // configured focal length, or the one that fits the frame best, explains its points about as closely.
        const auto shutterThroughFocal = [&] {
            if (noise == 0)
                return fit && !rowShift &&
                       cornersShowShutter(*fit, object, camera, *solved, known->imageVelocity, focalMisfitOf());
            if (known->slowMisfit < 0 || known->slowView.points.imagePoints.empty())
                return false;
            const SlowView& slow = slowFocal();
            return showsRowShiftThrough(slow.focalShare, known->imageVelocity, object, camera, *solved, noise,
                                        pointNoiseAlong(misses, known->imageVelocity / speed), slow.focalMisfit);
        };
        if (unsheared) {
            pose = unsheared->pose;
            taken.imagePoints = std::move(unsheared->points);
            known->steadyTracked = true;
        } else if (shown || tipped || tipKept || (known->lostSheared && !readout) || rowShift || shiftAgrees ||
                   shearKept || agrees || unexplained ||
                   (readout && shiftAcross(speed, *readout, object, camera) >= slightShift) || shutterThroughFocal()) {
            // Held: no rigid pose explains this frame, and the marker counts as missed in it. The next frame's shear
            // is kept by the readout that the pooled frames show, or before they show one, by this frame's own.
            const double pooledShown = pooledReadout(pooled).first;
            const double ownShown = rowShift && squareOnFirstSeen ? readoutOf(*fit, speed, camera) : 0;
            const std::optional<double> keptBy = known->shearHeldReadout;
            known->heldSinceReport = true;
            known->heldRotation = solved->rotation;
            known->heldPosition = solved->position;
            known->shearHeldReadout.reset();
            if (((rowShift && pooledShows) || shearKept) && pooledShown > 0 && pooledShown <= maxReadout)
                known->shearHeldReadout = pooledShown;
            else if (ownShown > 0 && ownShown <= maxReadout)
                known->shearHeldReadout = ownShown;
            else if (shearKept)
                known->shearHeldReadout = keptBy;
            return;
        }
        known->steadyVelocity = unsheared ? cv::Point2d() : known->imageVelocity;
    }
    // A first pose is taken only where its points fit no twin about as well; but of a target seen small and slightly
    // tilted, the points of one frame may favour the wrong one of the two, and those of the next the other. While
    // the frames since have favoured the twin, the pose is not known, and the frame is held.
    if (known->twinEvidence > 0)
        return;
    const auto& [rotation, position] = pose;
    // A marker that the frames held since its last report showed moving on jumped from where they placed it, not
    // from where it was reported: at 600 px/s, after four frames held, from a pose 11% of its distance away, and
    // restarted without its velocity, the next frame was looked for where the picture had been, 25 pixels off.
    const Pose from = known->heldSinceReport ? Pose{known->heldRotation, known->heldPosition} : tracked;
    known->heldSinceReport = false;
    known->steadyHeld = false;
    known->shearHeldReadout.reset();
    known->rowShiftReadout.reset();
    known->trackedPoints = std::move(taken);

    const cv::Vec3d previousPosition = toVec(known->info.position);
    const cv::Vec3d previousAngles = known->angles;
    known->seen = true;
    TrackedMarker& entry = next.emplace_back(std::move(*known));
    const double dt = time - entry.lastSeen;
    entry.lastSeen = time;
    if (entry.reported)
        entry.time = time;
    entry.info.flags = object.flags;
    if (isJump(from, pose)) {
        startFilter(entry, rotation, position);
        return;
    }

    const cv::Vec3d measured = toEuler(rotation);
    cv::Vec3d angles = measured + entry.angleOffsets;
    for (int axis = 0; axis < 3; ++axis) {
        const double jump = angles[axis] - previousAngles[axis];
        if (std::abs(jump) > std::numbers::pi) {
            entry.angleOffsets[axis] -= std::copysign(2 * std::numbers::pi, jump);
            angles[axis] = measured[axis] + entry.angleOffsets[axis];
        }
    }
    entry.measurement = measurementOf(position, angles);
    filterStep(entry, entry.measurement, dt);
    entry.info.rotation = toArray(toRodrigues(entry.angles));
    if (dt > 0) { // Equal time stamps keep the velocities they had.
        entry.linearVelocity = (toVec(entry.info.position) - previousPosition) / dt;
        entry.angularVelocity = (entry.angles - previousAngles) / dt;
    }
}

void SimpleMarkerTracker::project(Detector::Object& object, const CameraSetup::Camera& camera, double time) const
{
    const auto known = std::find_if(markers_.begin(), markers_.end(),
                                    [&](const TrackedMarker& marker) { return marker.info.id == object.id; });
    if (known == markers_.end() || !(object.flags & Detector::Object::PROJECT))
        return;
    cv::Vec3d rotation = toVec(known->info.rotation);
    cv::Vec3d position = toVec(known->info.position);
    if (object.flags & Detector::Object::EXTRAPOLATE) {
        // From the latest detection, whose pose the marker holds: a candidate's `time` is that of its first.
        const double dt = time - known->lastSeen;
        rotation = toRodrigues(known->angles + dt * known->angularVelocity);
        position += dt * known->linearVelocity;
    }
    cv::projectPoints(object.objectPoints, rotation, position, camera.getIntrinsicMatrix(), camera.distortion,
                      object.imagePoints);
}

void SimpleMarkerTracker::endFrame(double time, std::vector<TrackedMarker>& next)
{
    // Candidates missed in this frame wait, unfound, for their next detection.
    std::vector<TrackedMarker> waiting;
    for (TrackedMarker& marker : markers_) {
        if (marker.seen)
            continue;
        if (time - marker.lastSeen > maxAbsence_) {
            if (marker.steadyHeld || marker.lostSheared)
                lostSheared_.insert(marker.info.id);
            continue;
        }
        if (!marker.reported) {
            waiting.push_back(std::move(marker));
            continue;
        }
        filterStep(marker, marker.measurement, 0);
        marker.info.rotation = toArray(toRodrigues(marker.angles));
        marker.seen = true;
        next.push_back(std::move(marker));
    }
    for (const TrackedMarker& marker : markers_)
        if (marker.reported && !marker.seen)
            notifyLost(marker.info);
    for (TrackedMarker& marker : next) {
        if (marker.reported) {
            notifyUpdated(marker.info);
        } else if (time - marker.time > minPresence_) {
            marker.time = time;
            marker.reported = true;
            notifyFound(marker.info);
        }
    }
    std::move(waiting.begin(), waiting.end(), std::back_inserter(next));
    markers_ = std::move(next);
}

} // namespace nqar
