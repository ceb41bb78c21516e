#pragma once

#include <memory>
#include <span>
#include <vector>

struct _SDL_AudioStream;
struct soxr;

namespace NQosgAV {

/// The format of all sound inside the audio system: interleaved 32-bit floats. A frame is one sample of each channel.
constexpr int mixerRate = 48000;
constexpr int mixerChannels = 2;

/// Where the channels of surround sound lie in a frame.
enum class ChannelOrder {
    wave,  ///< Left, right, centre, low frequencies, the rest.
    vorbis ///< Left, centre, right, the rest, low frequencies. Opus uses it too.
};

/// Brings interleaved sound of any rate and channel count into the mixer's format, piece by piece. SDL places the
/// channels at the sound's own rate; a resampler made for the job brings the rate to the mixer's.
class AudioConverter {
public:
    /// False for the values that only a damaged file holds.
    static bool supports(double rate, unsigned long long channels);

    /// Throws NQ::Exception when the format cannot be converted.
    AudioConverter(int rate, int channels, ChannelOrder order);

    /// Appends to the output what is ready. Resampling holds some milliseconds back until more follow.
    void convert(std::span<const float> samples, std::vector<float>& output);

    /// Appends what was held back. The next samples start a new sound.
    void finish(std::vector<float>& output);

    /// Forgets what was held back.
    void reset();

private:
    void arrangeChannels(std::span<const float> samples);
    /// Turns what arrangeChannels() left into the mixer's channels, still at the sound's rate, in stereo_.
    void placeChannels();
    /// Appends stereo_, or with a null input what the resampler holds back, at the mixer's rate.
    void resample(const std::vector<float>* input, std::vector<float>& output);

    int rate_;
    std::size_t channels_;
    std::vector<int> channelMap_; ///< For each channel of the stream, its place in an input frame; -1 is silence.
    std::vector<float> arranged_; ///< In the stream's channel order.
    std::vector<float> stereo_;   ///< In the mixer's channels, at the sound's rate.
    std::size_t framesIn_ = 0;    ///< Since the last reset, like samplesOut_.
    std::size_t samplesOut_ = 0;
    std::unique_ptr<_SDL_AudioStream, void (*)(_SDL_AudioStream*)> stream_;
    std::unique_ptr<soxr, void (*)(soxr*)> resampler_; ///< Null where the sound has the mixer's rate.
};

} // namespace NQosgAV
