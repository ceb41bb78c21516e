#pragma once

#include "scene/media/AudioConverter.h"
#include "scene/media/AudioSystem.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace test {

/// The next seconds of the mixer's output.
inline std::vector<float> mix(double seconds)
{
    std::vector<float> samples(std::lround(seconds * NQosgAV::mixerRate) * NQosgAV::mixerChannels);
    NQosgAV::AudioSystem::instance().mix(samples);
    return samples;
}

/// The amplitude of one frequency in one channel. A jump of phase or a wrong pitch makes it smaller.
inline double amplitudeAt(double hertz, const std::vector<float>& samples, int channel = 0)
{
    const std::size_t frames = samples.size() / NQosgAV::mixerChannels;
    std::complex<double> sum;
    for (std::size_t i = 0; i < frames; ++i)
        sum += std::polar(1.0, 2 * std::numbers::pi * hertz * i / NQosgAV::mixerRate) *
               double{samples[i * NQosgAV::mixerChannels + channel]};
    return 2 * std::abs(sum) / frames;
}

inline float peak(const std::vector<float>& samples)
{
    float result = 0;
    for (const float sample : samples)
        result = std::max(result, std::abs(sample));
    return result;
}

} // namespace test
