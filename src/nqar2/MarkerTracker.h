#pragma once

#include "nqar2/Detector.h"

#include <array>
#include <cstdint>
#include <list>

namespace nqar {

/// Turns the detections of each frame into the life of tracked markers: found, updated and lost reports.
/// Its update runs on the detection thread of its detector.
class MarkerTracker : public PipelineElement {
public:
    /// One report.
    struct MarkerInfo {
        int id = 0;
        /// The appearance number: every new appearance of any marker gets the next one.
        std::int64_t instance = 0;
        /// In the camera's coordinates, in the length unit of the detector's object points.
        std::array<double, 3> position{};
        /// A Rodrigues vector in the camera's coordinates (axis times angle in radians).
        std::array<double, 3> rotation{};
        int flags = 0;
    };

    class Callback : public Referenced {
    public:
        virtual void found(MarkerTracker* tracker, const MarkerInfo& info) = 0;
        virtual void updated(MarkerTracker* tracker, const MarkerInfo& info) = 0;
        virtual void lost(MarkerTracker* tracker, const MarkerInfo& info) = 0;
    };

    /// Moves reports off the detection thread: each becomes a command on the bus of the tracker's pipeline, which
    /// calls the target, when it still exists, where the bus is dispatched.
    class Forwarder : public Callback {
    public:
        explicit Forwarder(const ref_ptr<Callback>& target) : target_(target) {}

        void found(MarkerTracker* tracker, const MarkerInfo& info) override { post(tracker, info, &Callback::found); }
        void updated(MarkerTracker* tracker, const MarkerInfo& info) override
        {
            post(tracker, info, &Callback::updated);
        }
        void lost(MarkerTracker* tracker, const MarkerInfo& info) override { post(tracker, info, &Callback::lost); }

    private:
        using Operation = void (Callback::*)(MarkerTracker*, const MarkerInfo&);

        /// Throws nqar::Exception "marker tracker is not in a pipeline".
        void post(MarkerTracker* tracker, const MarkerInfo& info, Operation operation);

        observer_ptr<Callback> target_;
    };

    MarkerTracker();

    void addCallback(const ref_ptr<Callback>& callback) { callbacks_.emplace_back(callback); }
    void setCameraSetup(const ref_ptr<CameraSetup>& setup) { cameraSetup_ = setup; }
    observer_ptr<CameraSetup> getCameraSetup() const { return cameraSetup_; }

    /// The callback to register with the detector.
    ref_ptr<Detector::Callback> getDetectorCallback() const { return detectorCallback_; }

    virtual void update(const ref_ptr<Detector::Frame>& frame) = 0;

    /// For a camera that delivers no more frames, whatever the reason: reports lost what has not been seen since
    /// longer than the tracker lets a marker be missed, given for how many seconds the detector has had no frame
    /// (Detector::idleTime()). Any thread may call it.
    virtual void expire(double /*idle*/) {}

protected:
    void notifyFound(const MarkerInfo& info) { notify(info, &Callback::found); }
    void notifyUpdated(const MarkerInfo& info) { notify(info, &Callback::updated); }
    void notifyLost(const MarkerInfo& info) { notify(info, &Callback::lost); }

private:
    void notify(const MarkerInfo& info, void (Callback::*operation)(MarkerTracker*, const MarkerInfo&));

    std::list<observer_ptr<Callback>> callbacks_;
    observer_ptr<CameraSetup> cameraSetup_;
    ref_ptr<Detector::Callback> detectorCallback_;
};

} // namespace nqar
