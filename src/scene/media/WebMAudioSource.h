#pragma once

#include "scene/media/AudioConverter.h"
#include "scene/media/AudioSource.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

namespace NQosgAV {

/// Carries a film's sound from its decoding thread (the writer) to the mixer through a ring of buffers.
/// Only the writer ever waits; the voice plays silence while the ring is empty and never ends by itself.
class WebMAudioSource : public AudioSource {
public:
    struct Buffer {
        std::vector<float> samples; ///< In the mixer's format.
        double time = 0;            ///< The voice starts it no earlier than so many seconds after the last clear().
        std::int64_t pass = 0;      ///< How often the film had wrapped.
    };

    static constexpr std::int64_t everyPass = std::numeric_limits<std::int64_t>::max();

    /// Two fewer than bufferCount can be pending.
    explicit WebMAudioSource(std::size_t bufferCount);
    ~WebMAudioSource() override;

    /// The buffer to fill next. Null when none is free; with wait, only once writing has been stopped.
    Buffer* takeWriteBuffer(bool wait);
    void commitWriteBuffer();

    /// Releases a waiting writer, and keeps it from waiting again. The end of the voice does the same.
    void stopWriting();

    /// Drops the committed buffers and sets the voice's time back to 0.
    void clear();

    /// Says that every sample before the time, in seconds since the last clear(), has been committed. Silence that
    /// the voice plays while no buffer is pending counts as played up to there only: beyond it the sound is late,
    /// and what follows the played position waits for it rather than running ahead of it.
    void markCompleteUntil(double time);

    /// The buffers of later passes are played as silence, so that a film's end is not followed by its first notes.
    void setLastAudiblePass(std::int64_t pass) { lastAudiblePass_ = pass; }

    /// Where the sound that the voice has played ends, in seconds since the last clear(): the time of its last sample
    /// that the mixer took, on the times of the buffers. It stands still while the voice is paused, nothing mixes or
    /// the writer is behind, and it keeps the pace of the output, whatever the system's clock does. Any thread may
    /// ask.
    double playedSeconds() const { return static_cast<double>(playedFrames_.load()) / mixerRate; }

private:
    friend class WebMAudioSourceInstance;

    std::unique_ptr<AudioSourceInstance> createInstance() override;

    bool hasFreeBuffer() const;
    void wakeWriter();

    /// Fills the front of the samples from one buffer or with silence, moves the played position on, and returns how
    /// many.
    std::size_t read(std::span<float> samples);
    std::size_t playSilence(std::span<float> samples, std::uint64_t playedUntil);

    std::vector<Buffer> ring_;
    std::atomic<std::uint64_t> writeCount_ = 0;
    std::atomic<std::uint64_t> readCount_ = 0;
    std::atomic<bool> writingEnabled_ = true;
    std::atomic<int> changes_ = 0; ///< What the writer sleeps on: the mixer can wake it without taking a lock.
    std::atomic<std::int64_t> lastAudiblePass_ = everyPass;
    std::atomic<std::uint64_t> playedFrames_ = 0; ///< framesPlayed_ as the mixer left it.
    std::atomic<std::uint64_t> completeFrames_ = 0; ///< Since the last clear(): see markCompleteUntil().

    // Guarded by the mixer's lock.
    std::size_t readOffset_ = 0;     ///< Samples of the current buffer that have been played.
    std::uint64_t framesPlayed_ = 0; ///< Since the last clear(), silence included; a late buffer sets it back.
};

} // namespace NQosgAV
