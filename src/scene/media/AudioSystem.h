#pragma once

#include "scene/media/AudioSource.h"

#include <list>
#include <memory>
#include <mutex>
#include <span>

namespace NQosgAV {

class AudioOutput;

/// The process-wide mixer. A voice is one playing of a source. Any thread may call the voice operations; given the
/// handle of a voice that has ended, they change nothing and answer false or 0.
class AudioSystem {
public:
    using Handle = unsigned; ///< 0 is never a voice.

    /// As the volume of play(): that of the source. Any negative number does.
    static constexpr float sourceVolume = -1.0f;

    /// Bounds the mixer's work. Beyond it play() answers 0.
    static constexpr std::size_t maxVoices = 1024;

    /// Stays usable while static objects are destroyed; the output is closed at exit.
    static AudioSystem& instance();

    /// Starts mixing into the default audio device or, without one, into nothing at the same pace.
    /// Until then voices stand still, and so do films with sound.
    void init();

    /// Closes the output and ends every voice. For the thread that called init().
    void deinit();

    Handle play(AudioSource& source, float volume = sourceVolume, bool paused = false);
    void stop(Handle handle);
    void stopAudioSource(AudioSource& source);
    bool isValidVoiceHandle(Handle handle);

    /// False when the voice is gone or its sound cannot seek.
    bool seek(Handle handle, double seconds);

    void setPause(Handle handle, bool pause);
    void setPauseAll(bool pause);
    bool getPause(Handle handle);
    void setVolume(Handle handle, float volume);
    float getVolume(Handle handle);
    void setLooping(Handle handle, bool looping);
    bool getLooping(Handle handle);
    void setInaudibleBehavior(Handle handle, bool mustTick, bool kill);

    /// Advances the voices and writes their sum in the mixer's format (see AudioConverter.h). The output calls it;
    /// without init() anyone may, to take the sound at a pace of their own. It never allocates or frees.
    void mix(std::span<float> samples);

private:
    friend class AudioSource;

    struct Voice {
        Handle handle;
        const AudioSource* source;
        std::unique_ptr<AudioSourceInstance> instance;
        VoiceSettings settings;
        bool paused;
        bool ended = false; ///< Set by the mixer, which leaves the freeing to the next play or stop.

        void addTo(std::span<float> samples);
    };

    AudioSystem();
    ~AudioSystem();

    template <class Operation>
    auto withVoice(Handle handle, Operation operation);

    template <class Predicate>
    void removeVoices(Predicate predicate);

    std::mutex mutex_; ///< Guards the voices. Nobody allocates, frees or waits while holding it.
    std::list<Voice> voices_;
    Handle lastHandle_ = 0;
    std::unique_ptr<AudioOutput> output_;
};

} // namespace NQosgAV
