#pragma once

#include "scene/media/WebMAudioSource.h"
#include "scene/media/WebMDecoderVideo.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace NQosgAV {

/// One decoded picture and its place in the playback.
struct FrameSlot {
    Picture picture;        ///< Without pixels, it only marks the start of a pass through a film that has none.
    double displayTime = 0; ///< Seconds since the last restart.
    std::int64_t pass = 0;  ///< How often the film had wrapped.
};

/// The decoding thread of one film. It reads the file round and round, ahead of the playback, into a ring of frames
/// and into the ring of an audio source, and sleeps while either is full. All calls come from one other thread.
class WebMPlayback {
public:
    /// Starts the thread. The demuxer, which is the thread's from now on, and the source (null: no sound) must
    /// outlive the playback. The film's name, as NQ::describeStream() gives it, is for messages.
    WebMPlayback(WebMDemuxer& demuxer, WebMAudioSource* audioSource, std::string name);
    ~WebMPlayback();

    /// Empties both rings and has decoding start again at the beginning of the file.
    void restart();

    std::size_t pendingFrames();

    /// The oldest pending frame, which is the caller's until popFrame(). Swapping its picture for a used one takes
    /// the pixels without a copy.
    FrameSlot& frontFrame() { return ring_[framesTaken_ % ring_.size()]; }
    void popFrame();

private:
    class Decoding;

    static constexpr std::size_t maxPendingFrames = 8;

    void run(WebMDemuxer& demuxer);

    WebMAudioSource* audioSource_;
    const std::string name_;
    std::array<FrameSlot, maxPendingFrames> ring_;

    std::mutex mutex_; ///< Guards the four below. It is never held while decoding.
    std::uint64_t framesWritten_ = 0;
    std::uint64_t framesTaken_ = 0;
    bool restartPending_ = false;
    bool stopping_ = false;
    std::condition_variable changed_;

    std::thread thread_;
};

} // namespace NQosgAV
