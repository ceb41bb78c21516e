#pragma once

#include <functional>
#include <memory>
#include <span>

namespace NQosgAV {

/// Pulls sound in the mixer's format at the real pace, on a thread of its own, for as long as it lives.
class AudioOutput {
public:
    using Callback = std::function<void(std::span<float> samples)>;

    /// The default audio device or, where none opens, an output that throws the sound away.
    static std::unique_ptr<AudioOutput> open(const Callback& callback);

    virtual ~AudioOutput() = default;
};

} // namespace NQosgAV
