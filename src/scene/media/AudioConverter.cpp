#include "scene/media/AudioConverter.h"

#include "foundation/Exception.h"

#include <SDL_audio.h>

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

/// SDL resamples each piece by itself and rounds the result's length, which crackles and drifts unless a piece
/// comes to a whole number of output frames. It also regroups pieces that are shorter than its filter.
std::size_t pieceFramesFor(int rate)
{
    if (rate == mixerRate || rate <= 0) // SDL refuses a rate that is not positive.
        return 1;
    constexpr int filterFrames = 512;
    const int shortest = filterFrames * (rate / mixerRate + 1);
    const int period = rate / std::gcd(rate, mixerRate);
    if (period > 2 * shortest) // Waiting for so much sound would starve a film's voice.
        return shortest;
    return (shortest + period - 1) / period * period;
}

[[noreturn]] void throwSdlError()
{
    throw NQ::Exception(std::string("Cannot convert audio: ") + SDL_GetError(), -1);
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
      pieceFrames_(pieceFramesFor(rate)),
      stream_(SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(channelMap_.size()), rate, AUDIO_F32SYS,
                                 mixerChannels, mixerRate),
              SDL_FreeAudioStream)
{
    if (!stream_)
        throwSdlError();
}

void AudioConverter::convert(std::span<const float> samples, std::vector<float>& output)
{
    framesIn_ += samples.size() / channels_;
    arrangeChannels(samples);
    feed(pending_.size() / channelMap_.size() / pieceFrames_ * pieceFrames_);
    drain(output);
}

void AudioConverter::finish(std::vector<float>& output)
{
    // SDL's own flush loses the last milliseconds, so silence pushes them out and is cut off again.
    const std::size_t total = framesIn_ * mixerRate / rate_ * mixerChannels;
    const std::size_t end = output.size() + total - std::min(samplesOut_, total);
    while (output.size() < end) {
        pending_.resize(pieceFrames_ * channelMap_.size());
        feed(pieceFrames_);
        drain(output);
    }
    output.resize(end);
    reset();
}

void AudioConverter::reset()
{
    pending_.clear();
    framesIn_ = 0;
    samplesOut_ = 0;
    SDL_AudioStreamClear(stream_.get());
}

void AudioConverter::arrangeChannels(std::span<const float> samples)
{
    for (; samples.size() >= channels_; samples = samples.subspan(channels_)) {
        const auto frame = samples.first(channels_);
        if (channels_ > maxSpeakers)
            pending_.push_back(std::reduce(frame.begin(), frame.end()) / static_cast<float>(channels_));
        else
            for (const int place : channelMap_)
                pending_.push_back(place < 0 ? 0.0f : frame[place]);
    }
}

void AudioConverter::feed(std::size_t frames)
{
    const std::size_t count = frames * channelMap_.size();
    if (count > 0 && SDL_AudioStreamPut(stream_.get(), pending_.data(), static_cast<int>(count * sizeof(float))) != 0)
        throwSdlError();
    pending_.erase(pending_.begin(), pending_.begin() + count);
}

void AudioConverter::drain(std::vector<float>& output)
{
    const int bytes = SDL_AudioStreamAvailable(stream_.get());
    if (bytes <= 0)
        return;
    const std::size_t start = output.size();
    output.resize(start + bytes / sizeof(float));
    samplesOut_ += output.size() - start;
    if (SDL_AudioStreamGet(stream_.get(), &output[start], bytes) != bytes)
        throwSdlError();
}

} // namespace NQosgAV
