/*
 * Sums the playing voices into one buffer whenever the output asks, while other threads start,
 * stop and change them by handle. play() builds a voice and splices it into the list, withVoice()
 * finds it there again, mix() lets it add its samples and may mark it as ended, and removeVoices()
 * takes it out later. Voices are allocated and freed outside the mutex, so that this does not hold
 * up the audio thread.
 */
#include "scene/media/AudioSystem.h"

#include "foundation/ScopeExit.h"
#include "scene/media/AudioConverter.h"
#include "scene/media/AudioOutput.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace NQosgAV {
namespace {

constexpr float quietestAudibleVolume = 0.001f;
constexpr std::size_t scratchFrames = 512;

float clip(float sample)
{
    // A NaN would pass through clamp(), as its comparisons are all false, so it is tested first;
    // infinities become 1 or -1.
    return std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f);
}

} // namespace

AudioSystem::AudioSystem() = default;
AudioSystem::~AudioSystem() = default;

AudioSystem& AudioSystem::instance()
{
    // Never deleted, so that an AudioSource destroyed late during exit can still call stop().
    static AudioSystem* const system = new AudioSystem;
    static const NQ::ScopeExit closeAtExit([] { system->deinit(); });
    return *system;
}

/// The operation's result on the live voice of that handle; without one, the zero of the result's type.
template <class Operation>
auto AudioSystem::withVoice(Handle handle, Operation operation)
{
    const std::lock_guard lock(mutex_);
    const auto voice = std::ranges::find(voices_, handle, &Voice::handle);
    if (voice != voices_.end() && !voice->ended)
        return operation(*voice);
    return std::invoke_result_t<Operation, Voice&>();
}

/// Removes the voices that match, and those that have ended.
template <class Predicate>
void AudioSystem::removeVoices(Predicate predicate)
{
    std::list<Voice> removed; // Outlives the lock.
    const std::lock_guard lock(mutex_);
    for (auto next = voices_.begin(); next != voices_.end();) {
        // The iterator moves on before the splice, which takes this node into the other list.
        // Splicing only relinks nodes, so nothing is allocated or freed here.
        const auto voice = next++;
        if (voice->ended || predicate(*voice))
            removed.splice(removed.end(), voices_, voice);
    }
}

void AudioSystem::init()
{
    if (!output_)
        output_ = AudioOutput::open([this](std::span<float> samples) { mix(samples); });
}

void AudioSystem::deinit()
{
    // The output goes first and without the lock: its destructor waits for the audio thread, which
    // may itself be waiting for the mutex in mix().
    output_.reset();
    removeVoices([](const Voice&) { return true; });
}

AudioSystem::Handle AudioSystem::play(AudioSource& source, float volume, bool paused)
{
    // For a source that is not single-instance nothing matches, but ended voices are still freed
    // here.
    removeVoices([&](const Voice& voice) { return source.singleInstance_ && voice.source == &source; });

    std::list<Voice> added;
    Voice& voice = added.emplace_back(Voice{0, &source, source.createInstance(), source.settings_, paused});
    // Zero is a volume of its own and starts the voice silent; a negative number or NaN keeps the
    // source's.
    if (volume >= 0)
        voice.settings.volume = volume;

    const std::lock_guard lock(mutex_);
    // The refused voice is freed with the list declared above the lock, thus after unlocking.
    if (voices_.size() >= maxVoices)
        return 0;
    // When the counter wraps round it skips 0, which means no voice.
    if (++lastHandle_ == 0)
        ++lastHandle_;
    voice.handle = lastHandle_;
    voices_.splice(voices_.end(), added);
    return lastHandle_;
}

void AudioSystem::stop(Handle handle)
{
    removeVoices([&](const Voice& voice) { return voice.handle == handle; });
}

void AudioSystem::stopAudioSource(AudioSource& source)
{
    removeVoices([&](const Voice& voice) { return voice.source == &source; });
}

bool AudioSystem::isValidVoiceHandle(Handle handle)
{
    return withVoice(handle, [](Voice&) { return true; });
}

bool AudioSystem::seek(Handle handle, double seconds)
{
    return withVoice(handle, [&](Voice& voice) { return voice.instance->seek(seconds); });
}

void AudioSystem::setPause(Handle handle, bool pause)
{
    withVoice(handle, [&](Voice& voice) { voice.paused = pause; });
}

void AudioSystem::setPauseAll(bool pause)
{
    const std::lock_guard lock(mutex_);
    for (Voice& voice : voices_)
        voice.paused = pause;
}

bool AudioSystem::getPause(Handle handle)
{
    return withVoice(handle, [](Voice& voice) { return voice.paused; });
}

void AudioSystem::setVolume(Handle handle, float volume)
{
    withVoice(handle, [&](Voice& voice) { voice.settings.volume = volume; });
}

float AudioSystem::getVolume(Handle handle)
{
    return withVoice(handle, [](Voice& voice) { return voice.settings.volume; });
}

void AudioSystem::setLooping(Handle handle, bool looping)
{
    withVoice(handle, [&](Voice& voice) { voice.settings.looping = looping; });
}

bool AudioSystem::getLooping(Handle handle)
{
    return withVoice(handle, [](Voice& voice) { return voice.settings.looping; });
}

void AudioSystem::setInaudibleBehavior(Handle handle, bool mustTick, bool kill)
{
    withVoice(handle, [&](Voice& voice) {
        voice.settings.tickWhenInaudible = mustTick;
        voice.settings.killWhenInaudible = kill;
    });
}

void AudioSystem::mix(std::span<float> samples)
{
    std::ranges::fill(samples, 0.0f);
    {
        const std::lock_guard lock(mutex_);
        for (Voice& voice : voices_)
            if (!voice.paused && !voice.ended)
                voice.addTo(samples);
    }
    // Clipping waits for the whole sum: 0.8 and 0.7 give 1.5, which becomes 1, while a third voice
    // at -0.6 would have brought it to 0.9.
    std::ranges::transform(samples, samples.begin(), clip);
}

void AudioSystem::Voice::addTo(std::span<float> samples)
{
    // The sign does not matter: -0.5 is audible and plays inverted. An infinite or NaN volume
    // counts as inaudible.
    const bool audible = std::isfinite(settings.volume) && std::abs(settings.volume) >= quietestAudibleVolume;
    ended = !audible && settings.killWhenInaudible;
    if (!audible && !settings.tickWhenInaudible)
        return;

    // An inaudible voice that must tick still reads its samples, so that its position advances,
    // but adds them at zero gain.
    const float gain = audible ? settings.volume : 0.0f;
    std::array<float, scratchFrames * mixerChannels> scratch;
    bool justRewound = false;
    while (!samples.empty() && !ended) {
        const std::size_t wanted = std::min(samples.size(), scratch.size());
        const std::size_t count = instance->getAudio({scratch.data(), wanted});
        for (std::size_t i = 0; i < count; ++i)
            samples[i] += gain * scratch[i];
        samples = samples.subspan(count);

        // A short read means the end of the sound, and a looping one rewinds and fills the rest of
        // the buffer. A sound of exactly 1024 samples reads full, then 0, rewinds and reads full
        // again. Nothing right after a rewind means an empty sound, which would otherwise loop
        // here forever under the lock.
        const bool emptySound = justRewound && count == 0;
        justRewound = count < wanted;
        if (count < wanted)
            ended = emptySound || !settings.looping || !instance->seek(0);
    }
}

} // namespace NQosgAV
