#pragma once

#include "nqar2/VideoInput.h"

#include <opencv2/core.hpp>

#include <optional>
#include <random>
#include <string>

/// Camera pictures of printed targets at known poses, for the tests and benchmarks of the marker engine.
namespace test::ar {

/// A pose in the camera's coordinates: a Rodrigues rotation and a position.
struct Pose {
    cv::Vec3d rotation;
    cv::Vec3d position;
};

/// The pinhole camera of the pictures: 640 by 480 unless said otherwise, with the engine's default focal length
/// and no distortion.
struct Camera {
    cv::Size size{640, 480};
    cv::Matx33d intrinsic;

    Camera();
    explicit Camera(cv::Size frameSize);
    cv::Point2d project(const Pose& pose, const cv::Point3d& point) const;
};

/// A flat target: a picture that covers the rectangle of its plane from (-width/2, -height/2) to
/// (width/2, height/2), x along the picture's columns and y along its rows.
struct Target {
    cv::Mat picture;
    double width = 0;
    double height = 0;
};

/// The pattern picture of a dash-dot marker, grey, square: for ids 1 to 3 a pattern that no quarter turn maps onto
/// itself, for id 4 one that looks the same after a half turn.
cv::Mat dashDotPattern(int id);
constexpr int halfTurnPatternId = 4;

/// A dash-dot marker whose corner dots are `size` apart, on white paper: dashes two thirds of that distance long and
/// 7% of it thick, dots of 4.5% radius.
Target dashDotMarker(int id, double size);

/// A picture with features all over, like a photograph: 640 by 480, grey.
cv::Mat naturalPicture(unsigned seed);

/// Shapes, lines and text of many greys, BGR.
cv::Mat clutter(cv::Size size, unsigned seed);

/// Draws the target, seen with that pose, over the frame.
void drawTarget(cv::Mat& frame, const Target& target, const Pose& pose, const Camera& camera = {});

/// The seed of a scene's grain, and of the natural pictures and clutter above: `seed`, moved by the number in NQ_GRAIN
/// where that is set, so that a run can try the tests on grains, pictures and backgrounds other than their own. Unset,
/// as in every ordinary run, it is `seed` itself.
unsigned grain(unsigned seed);

/// Within its life, `grain` moves every seed by `offset` in place of NQ_GRAIN: a case that showed a fault on another
/// grain keeps its frames in every run. Scenes are drawn on the test's own thread.
class PinnedGrain {
public:
    explicit PinnedGrain(unsigned offset);
    ~PinnedGrain();
    PinnedGrain(const PinnedGrain&) = delete;
    PinnedGrain& operator=(const PinnedGrain&) = delete;

private:
    std::optional<unsigned> outer_;
};

/// Defocus and sensor noise.
void degrade(cv::Mat& frame, std::mt19937& random, double blur = 0.7, double noise = 3.0);

/// A camera that reads its rows one after another, top to bottom, over the readout, in seconds: where the picture
/// moves at that velocity, in pixels a second, each row shows it where it was when that row was read. The picture is
/// rendered as it was when the row `steady` was read; every other row is taken from where its content lay then.
cv::Mat readRowByRow(const cv::Mat& picture, cv::Point2d velocity, double readout, double steady);

/// A target's picture carried across the frame, as the camera sees it.
struct Pan {
    cv::Point2d velocity; ///< Pixels a second.
    double readout;       ///< Seconds from the first row to the last; 0 for a camera that reads all at once.
    double focalShare;    ///< The camera's focal length over the one that the configuration's "auto" gives.
    double blurShare = 0; ///< Of the way moved in a frame, how much the shutter smears.
    bool turning = false; ///< The camera turns, carrying the target's picture, rather than moving sideways.
};

/// What a run of a pan's frames gave: poses reported and how many of them were off, and the same for a peer in the
/// same frames.
struct PanFindings {
    int poses = 0, wrong = 0, peerPoses = 0, peerWrong = 0;
    std::string summary, peerSummary;
};

/// A pose facing the camera, spun about the target's normal and then tilted about an axis in its plane, at the
/// depth where the target's width looks that many pixels wide, with its centre at that picture point.
Pose facingPose(double targetWidth, double widthInPixels, double spinDegrees, double tiltDegrees,
                double tiltAxisDegrees, cv::Point2d centre, const Camera& camera = {});

/// The pose of a target at that pose once the camera has turned so that what it saw at `from` it sees at `to`.
Pose turnedWithCamera(const Pose& pose, cv::Point2d from, cv::Point2d to, const Camera& camera = {});

/// The same target turned by a half turn about its normal.
Pose halfTurned(const Pose& pose);

/// The angle, in degrees, of the rotation between two rotations.
double angleBetween(const cv::Vec3d& a, const cv::Vec3d& b);

/// Where the samples' unit crate, standing on a target at the pose, can appear in the camera's picture, whichever
/// way it has turned about its upright axis.
cv::Rect2d crateReach(const Pose& pose);

/// A video input that hands out the frames a test gives it, with the time stamps it chooses.
class FeedInput : public nqar::VideoInput {
public:
    explicit FeedInput(cv::Size size = Camera().size) : size_(size) {}

    void start() override { setStreams({{size_.width, 0, size_.height, 0}}); }

    /// A frame of this input holding the picture, not copied.
    nqar::ref_ptr<Frame> makeFrame(const cv::Mat& picture, double time) const;

    /// Hands the frame to the listeners on the calling thread.
    void feed(const cv::Mat& picture, double time) { deliver(makeFrame(picture, time)); }

private:
    cv::Size size_;
};

} // namespace test::ar
