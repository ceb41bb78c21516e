#pragma once

#include "nqar2/MarkerTracker.h"

#include <opencv2/video/tracking.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace nqar {

/// The tracker of type "simple": a pose per detection from the camera's calibration, smoothed by one Kalman filter
/// per marker id; an appearance is found once it has been seen for longer than the minimum presence, missing it for
/// no longer than the maximum absence at a time, and lost once it has been missed for longer than the maximum absence.
/// A pose always lies in front of the camera (a detection with none there counts as missed), and a measurement far from
/// the tracked pose, a large turn or the other of two prints of one id, restarts the filter there instead of being
/// blended in. A detection whose points no rigid pose explains, but a rigid pose seen by a camera that reads its rows
/// one after another while the marker's picture moves does, is held: it counts as missed, and the marker keeps its last
/// pose; a shear that takes away no more of the misfit than the points' noise along the motion does by chance shows
/// no shutter. So is one whose rigid pose tips, as the marker starts to move, beyond where the motion carries it, where
/// that shear keeps it, and one of a moving marker seen slow before whose points lie far farther from any rigid pose
/// than they did then. Once frames of any marker have shown how long the camera takes to read its rows, a moving
/// marker's points are taken back by that instead, and the pose solved from them is reported. Runs on the detection
/// thread, but for expire().
class SimpleMarkerTracker : public MarkerTracker {
public:
    static constexpr double defaultMinPresence = 0.1;
    static constexpr double defaultMaxAbsence = 0.2;

    /// Seconds; no range check.
    void setMinPresence(double seconds) { minPresence_ = seconds; }
    void setMaxAbsence(double seconds) { maxAbsence_ = seconds; }

    /// Mode 0: the detections of a frame, which make the reports. Mode 1: a projection request, which fills the
    /// image points of the requested objects from the tracked poses and changes nothing.
    void update(const ref_ptr<Detector::Frame>& frame) override;

    /// Does nothing while detections arrive, which end appearances themselves.
    void expire(double idle) override;

    /// What one frame's shear showed of the camera's readout: how fast its points' misfit, in squared pixels summed
    /// over them, grows per squared second of readout away from the readout shown; that times the readout shown; and
    /// the square of the points' noise, in pixels; and how much more of the misfit the shear takes away than the focal
    /// length that explains the points best does, in squared pixels summed over them.
    struct ShearEvidence {
        double curvature = 0, moment = 0, squaredNoise = 0, beyondFocal = 0;
    };

private:
    /// The latest frame in which a marker's picture was slow: its points and the pose solved from them, and the focal
    /// length, as a share of the configured one, through which a rigid pose explains them best, with how far beyond
    /// their noise they lie from it (root mean square, in pixels), told once a frame asks for it: a share of 0 until
    /// then.
    struct SlowView {
        Detector::Object points;
        cv::Vec3d rotation, position;
        double focalShare = 0, focalMisfit = 0;
    };

    /// The filter's states: position, its first and second derivatives, then the three angles and theirs.
    struct TrackedMarker {
        MarkerInfo info;
        /// Of the first detection until the marker is reported found, of the latest detection afterwards.
        double time = 0;
        /// Of the latest detection. A candidate not yet found is kept through absences as short as a found marker's,
        /// so that one seen in every other frame is found, and its presence counts from its first detection.
        double lastSeen = 0;
        bool reported = false;
        bool seen = false;
        cv::KalmanFilter filter;
        cv::Vec3d angles;
        /// Multiples of 2π added to the measured angles, so that the filter sees no jumps.
        cv::Vec3d angleOffsets;
        cv::Vec3d linearVelocity;
        cv::Vec3d angularVelocity;
        /// The latest measurement: position and offset angles.
        cv::Vec6d measurement;
        /// Where the latest detection, held or not, showed the marker's origin, and its time: how fast, in pixels
        /// a second, and which way the marker's picture moves.
        cv::Point2d imageCentre;
        double imageTime = 0;
        cv::Point2d imageVelocity;
        bool imageMoved = false;
        /// How far beyond their own noise the points lay from the rigid pose, in pixels (root mean square), when
        /// the marker's picture was last slow; negative while it has not been slow yet.
        double slowMisfit = -1;
        /// The latest frame in which the marker's picture was slow: the focal length that it shows is the one
        /// through which a moving frame's misfit is counted.
        SlowView slowView;
        /// How much better the other pose of a flat target's points than the one tracked has fitted them since the
        /// marker was first solved, in squares of their noise summed over their points and frames, each frame
        /// counting at most a few either way.
        double twinEvidence = 0;
        /// Whether the pose tracked is one that no shutter tipped: that of a frame in which the marker's picture was
        /// slow, of one whose points the camera's known readout took back, or of one that tipped no further from
        /// such a pose. A marker first seen moving has none, and its tip is not told until it has.
        bool steadyTracked = false;
        /// The points that the pose tracked was solved from, taken back by the readout where it was: their misfit
        /// tells the focal length through which a tip is told.
        Detector::Object trackedPoints;
        /// Where the latest frame held for its tip placed the marker once its points were taken back by the shear
        /// that keeps its normal; the next frame's tip is told from there too, and a next frame whose normal lies
        /// beyond its noise from there is held. Unset once a frame is reported.
        bool steadyHeld = false;
        cv::Vec3d steadyRotation, steadyPosition;
        /// The points, taken back by that shear, that placed it there.
        Detector::Object steadyPoints;
        /// The readout, in seconds, that the first frame held for its tip since the pose tracked showed.
        double firstTipReadout = 0;
        /// The velocity of the marker's picture, in pixels a second, in the frame whose rigid pose is tracked: the
        /// shear of a camera that reads its rows one after another is in that pose already. None where the pose
        /// tracked is one that no shutter sheared.
        cv::Point2d steadyVelocity;
        /// The readout that the pooled frames showed when the latest frame of the marker, first seen moving nearly
        /// square on, was held for its shear, or that frame's own shear showed before the pooled frames told one;
        /// none where that frame was not held for its shear. Unset once a frame is reported.
        std::optional<double> shearHeldReadout;
        /// The readout that the shear of the latest frame held for its row shift showed, of a marker whose points
        /// tell no noise; none where that frame was not so held. Unset once a frame is reported or the marker is slow.
        std::optional<double> rowShiftReadout;
        /// Whether a frame has been held since the latest one reported, and where the latest held frame's rigid pose
        /// placed the marker: held while its picture moves fast, it moves on, which the pose reported no longer shows.
        /// Unset once a frame is reported.
        bool heldSinceReport = false;
        cv::Vec3d heldRotation, heldPosition;
        /// Whether the marker was lost while its frames were held for their tip, and has not been slow since: found
        /// again while moving, its rigid pose is the shutter's as theirs was, though it shows no tip of its own.
        bool lostSheared = false;
    };

    static void initFilter(TrackedMarker& marker);
    /// A fresh filter at the measured pose, which the marker then reports unsmoothed; no velocities, no offsets.
    static void startFilter(TrackedMarker& marker, const cv::Vec3d& rotation, const cv::Vec3d& position);
    static void setTimeStep(TrackedMarker& marker, double dt);
    static void filterStep(TrackedMarker& marker, const cv::Vec6d& measurement, double dt);

    void detected(const Detector::Object& object, const CameraSetup::Camera& camera, int cameraIndex, double time,
                  std::vector<TrackedMarker>& next);
    /// Follows the picture of the detected marker, seen at that pose, from its last detection.
    static void followPicture(TrackedMarker& marker, const CameraSetup::Camera& camera, const cv::Vec3d& rotation,
                              const cv::Vec3d& position, double time);
    void project(Detector::Object& object, const CameraSetup::Camera& camera, double time) const;
    void endFrame(double time, std::vector<TrackedMarker>& next);

    TrackedMarker* findMarker(int id);

    std::mutex mutex_; ///< Between the detection thread and the callers of expire().
    std::vector<TrackedMarker> markers_;
    /// The slow misfit of each id last seen slow, kept when the marker is lost: it tells of the camera and the print,
    /// which stay, and an appearance found anew while moving starts from it.
    std::map<int, double> slowMisfits_;
    /// The slow view of each id last seen slow, kept as its slow misfit is: held for longer than a marker may be
    /// missed, a picture panned aslant through a focal length 0.8 times the configured one was lost, and found anew
    /// while moving, without the focal length that its slow frames showed, its last two frames were reported 1.7% and
    /// 2.6 degrees off.
    std::map<int, SlowView> slowViews_;
    /// The ids lost while held for their tip and not seen slow since.
    std::set<int> lostSheared_;
    /// What a camera's frames showed of how long it takes to read its rows, which is the same in every frame,
    /// whichever target it sees: the readouts, in seconds, of the latest frames that show one, the latest last, and
    /// whether enough of them in a row agreed for the readout to be known.
    struct Readouts {
        std::vector<double> shown;
        bool agreed = false;
        /// What the latest frames of targets first seen moving nearly square on showed of the readout, the latest
        /// last: one frame's shear tells it only roughly.
        std::vector<ShearEvidence> pooled;
    };
    std::map<int, Readouts> readouts_;
    /// How many of the intervals at which frames of detections came expire() waits for the next.
    static constexpr double framesWaitedFor = 4;

    double lastDetections_ = 0;     ///< When the latest frame of detections came, by getTime().
    double detectionsInterval_ = 0; ///< Between the last two frames of detections, in seconds by getTime().
    std::int64_t instances_ = 0;
    double minPresence_ = defaultMinPresence;
    double maxAbsence_ = defaultMaxAbsence;
};

} // namespace nqar
