#pragma once

#include "nqar2/CameraSetup.h"
#include "nqar2/VideoInput.h"

#include <opencv2/core/types.hpp>

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

namespace nqar {

/// Base of every detector. Each has a detection thread of its own, serving all the inputs it listens to; a frame
/// that arrives while a detection runs is dropped, never queued. Results go to the callbacks as a Detector::Frame.
///
/// A detection in progress holds its detector, so the owner ends the thread with stopDetection() before it lets the
/// detector go: otherwise the detector, and the thread with it, would outlive the owner until that detection ends.
class Detector : public PipelineElement {
public:
    /// One found marker: its points in its own plane and the matching points of the camera image, in pixels.
    struct Object {
        /// Flags: an ordinary detection; a request to project the object points with the tracked pose, and to
        /// extrapolate that pose to the frame's time first.
        static constexpr int DETECTED = 1;
        static constexpr int PROJECT = 2;
        static constexpr int EXTRAPOLATE = 4;

        int id = 0;
        int flags = 0;
        std::vector<cv::Point3f> objectPoints;
        std::vector<cv::Point2f> imagePoints;
        /// The image points' noise as the detector's own marks show it, in pixels (root mean square); 0 where they
        /// show none.
        double noise = 0;
    };

    /// What was found in one image of a frame.
    class Objects : public Referenced {
    public:
        Object& addObject(int id, int flags);

        /// Appends to the last object added.
        void addPoint(const cv::Point3f& objectPoint, const cv::Point2f& imagePoint);

        std::vector<Object> objects;
    };

    /// The result of one camera frame: one Objects per image of the frame, in stream order.
    class Frame : public Referenced {
    public:
        enum Mode { DETECTIONS = 0, PROJECTION = 1 };

        int mode = DETECTIONS;
        ref_ptr<VideoInput::Frame> videoFrame;
        std::vector<ref_ptr<Objects>> objects;
    };

    class Callback : public Referenced {
    public:
        virtual void onObjects(const ref_ptr<Frame>& frame) = 0;
    };

    /// Posts each frame to the detection thread, unless a detection is running.
    class Listener : public VideoInput::Listener {
    public:
        explicit Listener(Detector* detector);

        void onFrame(VideoInput& input, const ref_ptr<VideoInput::Frame>& frame) override;
        void onRemoved(VideoInput& input) override;

        /// Ends the detection thread once the detection that it runs has returned; the frames posted behind it, and
        /// those that arrive later, are dropped.
        void stop();

    private:
        std::mutex mutex_; ///< Guards detection_, which stop() takes away while frames may be arriving.
        ref_ptr<Pipeline> detection_;
        observer_ptr<Detector> detector_;
    };

    Detector();

    void addCallback(const ref_ptr<Callback>& callback);
    void setCameraSetup(const ref_ptr<CameraSetup>& setup) { cameraSetup_ = setup; }
    const ref_ptr<Listener>& getListener() const { return listener_; }

    /// Listener::stop(), for the owner; from any thread but the detection thread, which would only be left to end.
    void stopDetection() { listener_->stop(); }

    /// Runs detect() unless a detection is running; false when the frame was dropped.
    bool detectFrame(const ref_ptr<VideoInput::Frame>& frame);

    /// Whether a detection runs, or is just letting go of the detector; any thread may ask.
    bool isDetecting() const { return running_ > 0; }

    /// For how long up to `now`, a time by getTime() taken before the call, no frame has come from a camera through
    /// the listener and no detection has run: 0 while one runs, and 0 until a camera has delivered a frame, since
    /// whoever calls detectFrame() itself paces the frames. A detection that runs long is no camera that stopped: its
    /// frame came, and the frames that come meanwhile are dropped. Any thread may ask.
    double idleTime(double now) const;

    /// How many frames the cameras have handed to the listener so far, detected or dropped. A detection that sees
    /// this grow while it runs knows that a frame was dropped for it. Any thread may ask.
    std::uint64_t framesOffered() const { return offered_; }

    /// The detections of one frame, ending with notify(). Runs on the detection thread.
    virtual void detect(const ref_ptr<VideoInput::Frame>& frame) = 0;

    /// Forgets what the detector keeps for that input; called between two detections.
    virtual void removeSource(const VideoInput* source) = 0;

protected:
    static ref_ptr<Frame> createFrame() { return new Frame; }
    static ref_ptr<Objects> createObjects() { return new Objects; }

    /// Hands the frame to each live callback; dead ones leave the list.
    void notify(const ref_ptr<Frame>& frame);

    observer_ptr<CameraSetup> cameraSetup_;

private:
    std::list<observer_ptr<Callback>> callbacks_;
    ref_ptr<Listener> listener_;
    std::mutex detection_;
    std::atomic<int> running_{0};
    /// By getTime(): when a camera last delivered a frame, detected or dropped, and when the latest detection ended;
    /// negative before the first.
    std::atomic<double> arrived_{-1};
    std::atomic<double> detected_{-1};
    std::atomic<std::uint64_t> offered_{0};
};

} // namespace nqar
