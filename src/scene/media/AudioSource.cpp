/*
 * Keeps the settings that AudioSystem::play() copies into a new voice, so a setter leaves running
 * voices as they are, and goes to the one AudioSystem to end voices or lock the mixer.
 */
#include "scene/media/AudioSource.h"

#include "scene/media/AudioSystem.h"

namespace NQosgAV {

AudioSource::~AudioSource()
{
    stop();
}

void AudioSource::setVolume(float volume)
{
    settings_.volume = volume;
}

void AudioSource::setLooping(bool looping)
{
    settings_.looping = looping;
}

void AudioSource::setInaudibleBehavior(bool mustTick, bool kill)
{
    settings_.tickWhenInaudible = mustTick;
    settings_.killWhenInaudible = kill;
}

void AudioSource::setSingleInstance(bool singleInstance)
{
    singleInstance_ = singleInstance;
}

void AudioSource::stop()
{
    AudioSystem::instance().stopAudioSource(*this);
}

std::unique_lock<std::mutex> AudioSource::lockMixer()
{
    // The mutex is not recursive: calling stop() or a voice operation while holding this lock
    // would deadlock.
    return std::unique_lock(AudioSystem::instance().mutex_);
}

} // namespace NQosgAV
