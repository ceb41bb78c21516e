#pragma once

#include <memory>
#include <mutex>
#include <span>

namespace NQosgAV {

/// One playing of a source. The audio system calls it under its lock, mostly on the mixer's thread,
/// so it must neither wait nor allocate.
class AudioSourceInstance {
public:
    virtual ~AudioSourceInstance() = default;

    /// Writes the next samples in the mixer's format and returns their number, which falls short only at the end.
    virtual std::size_t getAudio(std::span<float> samples) = 0;

    /// Goes to a time counted from the start. False when the sound cannot.
    virtual bool seek(double seconds) = 0;
};

/// How a voice plays.
struct VoiceSettings {
    float volume = 1.0f;
    bool looping = false;
    bool tickWhenInaudible = false; ///< Without it, a voice that is turned down to nothing stands still.
    bool killWhenInaudible = false;
};

/// A sound that the AudioSystem can play. Its settings are those that its later voices start with.
class AudioSource {
public:
    /// A subclass whose instances read its members calls stop() in its own destructor.
    virtual ~AudioSource();

    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    void setVolume(float volume);
    void setLooping(bool looping);
    void setInaudibleBehavior(bool mustTick, bool kill);

    /// Playing a single-instance source ends the voice that plays it already.
    void setSingleInstance(bool singleInstance);

    /// Ends every voice that plays it.
    void stop();

protected:
    AudioSource() = default;

    /// Keeps the mixer out of every instance for as long as the lock lives.
    [[nodiscard]] static std::unique_lock<std::mutex> lockMixer();

private:
    friend class AudioSystem;

    virtual std::unique_ptr<AudioSourceInstance> createInstance() = 0;

    VoiceSettings settings_;
    bool singleInstance_ = false;
};

} // namespace NQosgAV
