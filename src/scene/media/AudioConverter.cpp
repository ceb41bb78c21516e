#include "scene/media/AudioConverter.h"

#include "foundation/Exception.h"

#include <SDL_audio.h>
#include <soxr.h>

#include <algorithm>
#include <numeric>

namespace NQosgAV {
namespace {

constexpr int minRate = 1000;
constexpr int maxRate = 768000;
constexpr unsigned maxChannels = 255;
constexpr int maxSpeakers = 8;

std::vector<int> makeChannelMap(int channels, ChannelOrder order)
{
    // Beyond 7.1 no layout is agreed on; such a sound is folded into one channel.
    if (channels > maxSpeakers)
        return {0};
    if (order == ChannelOrder::vorbis) {
        switch (channels) {
        case 3: // SDL has no layout of three front speakers: the centre plays as that of 5.1.
            return {0, 2, 1, -1, -1, -1};
        case 5:
            return {0, 2, 1, -1, 3, 4};
        case 6:
            return {0, 2, 1, 5, 3, 4};
        case 7:
            return {0, 2, 1, 6, 5, 3, 4};
        case 8:
            return {0, 2, 1, 7, 5, 6, 3, 4};
        }
    }
    std::vector<int> map(channels);
    std::iota(map.begin(), map.end(), 0);
    return map;
}

[[noreturn]] void throwSdlError()
{
    throw NQ::Exception(std::string("Cannot convert audio: ") + SDL_GetError(), -1);
}

[[noreturn]] void throwResamplerError(soxr_error_t error)
{
    throw NQ::Exception(std::string("Cannot resample audio: ") + soxr_strerror(error), -1);
}

/// A resampler of the default quality (a passband to 91% of the lower rate's half, images 125 dB down), or null
/// where the rates agree.
std::unique_ptr<soxr, void (*)(soxr*)> makeResampler(int rate)
{
    if (rate == mixerRate)
        return {nullptr, soxr_delete};
    soxr_error_t error = nullptr;
    const soxr_runtime_spec_t oneThread = soxr_runtime_spec(1);
    std::unique_ptr<soxr, void (*)(soxr*)> resampler(
        soxr_create(rate, mixerRate, mixerChannels, &error, nullptr, nullptr, &oneThread), soxr_delete);
    if (error || !resampler)
        throwResamplerError(error);
    return resampler;
}

} // namespace

bool AudioConverter::supports(double rate, unsigned long long channels)
{
    return rate >= minRate && rate <= maxRate && channels >= 1 && channels <= maxChannels;
}

AudioConverter::AudioConverter(int rate, int channels, ChannelOrder order)
    : rate_(rate),
      channels_(channels),
      channelMap_(makeChannelMap(channels, order)),
      // At one rate SDL converts the channels of each frame by itself and holds nothing back.
      stream_(SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(channelMap_.size()), rate, AUDIO_F32SYS,
                                 mixerChannels, rate),
              SDL_FreeAudioStream),
      resampler_(makeResampler(rate))
{
    if (!stream_)
        throwSdlError();
}

void AudioConverter::convert(std::span<const float> samples, std::vector<float>& output)
{
    framesIn_ += samples.size() / channels_;
    arrangeChannels(samples);
    placeChannels();
    resample(&stereo_, output);
}

void AudioConverter::finish(std::vector<float>& output)
{
    // The resampler gives out what it holds back, and what it rounds at the end is set to the length of the input.
    const std::size_t total = framesIn_ * mixerRate / rate_ * mixerChannels;
    const std::size_t end = output.size() + total - std::min(samplesOut_, total);
    resample(nullptr, output);
    output.resize(end);
    reset();
}

void AudioConverter::reset()
{
    arranged_.clear();
    framesIn_ = 0;
    samplesOut_ = 0;
    SDL_AudioStreamClear(stream_.get());
    if (resampler_)
        soxr_clear(resampler_.get());
}

void AudioConverter::arrangeChannels(std::span<const float> samples)
{
    for (; samples.size() >= channels_; samples = samples.subspan(channels_)) {
        const auto frame = samples.first(channels_);
        if (channels_ > maxSpeakers)
            arranged_.push_back(std::reduce(frame.begin(), frame.end()) / static_cast<float>(channels_));
        else
            for (const int place : channelMap_)
                arranged_.push_back(place < 0 ? 0.0f : frame[place]);
    }
}

void AudioConverter::placeChannels()
{
    stereo_.clear();
    if (arranged_.empty())
        return;
    if (SDL_AudioStreamPut(stream_.get(), arranged_.data(), static_cast<int>(arranged_.size() * sizeof(float))) != 0)
        throwSdlError();
    arranged_.clear();
    const int bytes = SDL_AudioStreamAvailable(stream_.get());
    if (bytes <= 0)
        return;
    stereo_.resize(bytes / sizeof(float));
    if (SDL_AudioStreamGet(stream_.get(), stereo_.data(), bytes) != bytes)
        throwSdlError();
}

void AudioConverter::resample(const std::vector<float>* input, std::vector<float>& output)
{
    const std::size_t start = output.size();
    if (!resampler_) {
        if (input)
            output.insert(output.end(), input->begin(), input->end());
        samplesOut_ += output.size() - start;
        return;
    }
    // Room for the input's length at the mixer's rate and what the filter held back, the rest in further rounds.
    const std::size_t inFrames = input ? input->size() / mixerChannels : 0;
    if (input && inFrames == 0)
        return; // A null input would end the sound.
    const std::size_t room = inFrames * mixerRate / rate_ + 1024;
    std::size_t used = 0;
    for (;;) {
        const std::size_t at = output.size();
        output.resize(at + room * mixerChannels);
        std::size_t taken = 0, made = 0;
        const soxr_error_t error =
            input ? soxr_process(resampler_.get(), input->data() + used * mixerChannels, inFrames - used, &taken,
                                 output.data() + at, room, &made)
                  : soxr_process(resampler_.get(), nullptr, 0, nullptr, output.data() + at, room, &made);
        output.resize(at + made * mixerChannels);
        if (error)
            throwResamplerError(error);
        used += taken;
        if (made < room && used == inFrames)
            break;
    }
    samplesOut_ += output.size() - start;
}

} // namespace NQosgAV
