#pragma once

#include "nqar2/VideoInput.h"

#include <condition_variable>

namespace nqar {

/// What the video server hands out in place of a device input, so that several users can share one device.
///
/// It belongs to the pipeline of its user: once started it forwards the device's newest frame on that pipeline's
/// thread, every 5 ms, as a frame of its own that shares the device frame's pictures.
class VideoInputSubstitute : public VideoInput {
public:
    static constexpr double forwardInterval = 0.005;
    static constexpr double startTimeout = 5.0;

    explicit VideoInputSubstitute(ref_ptr<VideoInput> device);
    ~VideoInputSubstitute() override;

    /// Waits up to 5 s for the device's first frame, then copies its streams. Throws nqar::Exception when the
    /// substitute is in no pipeline; a device that does not deliver is logged and leaves the substitute idle.
    /// A device that stops is reported to the listeners as stopped, and one that restarts (its source was replaced)
    /// as restarted, with the device's streams copied again, both on the pipeline's thread.
    void start() override;

private:
    class Relay;

    /// What the device's thread hands over; the device never holds the substitute itself.
    struct Mailbox {
        std::mutex mutex;
        std::condition_variable arrived;
        ref_ptr<Frame> newest;
        bool delivering = false;
        bool stopped = false;
        bool restarted = false;
    };

    void copyStreams();
    void forward();

    ref_ptr<VideoInput> device_;
    std::shared_ptr<Mailbox> mailbox_;
    ref_ptr<Relay> relay_;
    std::mutex mutex_;
    bool started_ = false;
    bool stopReported_ = false;
    observer_ptr<Pipeline> pipeline_;
    int timer_ = 0;
};

} // namespace nqar
