#pragma once

#include "scene/media/AudioConverter.h"
#include "scene/media/AudioSystem.h"

#include <array>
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

/// How far below a tone of the frequency, fitted to frames [first, end) of one channel by least squares, the rest of
/// that channel lies, in decibels: the power of the fitted tone over the power of what the fit leaves.
inline double cleanness(double hertz, const std::vector<float>& samples, std::size_t first, std::size_t end,
                        int channel = 0)
{
    // The fit of a cosine, a sine and a constant: the normal equations of three unknowns.
    double normal[3][3] = {}, right[3] = {};
    const auto basis = [&](std::size_t i) {
        const double phase = 2 * std::numbers::pi * hertz * static_cast<double>(i) / NQosgAV::mixerRate;
        return std::array{std::cos(phase), std::sin(phase), 1.0};
    };
    for (std::size_t i = first; i < end; ++i) {
        const auto b = basis(i);
        const double value = samples[i * NQosgAV::mixerChannels + channel];
        for (int r = 0; r < 3; ++r) {
            right[r] += b[r] * value;
            for (int c = 0; c < 3; ++c)
                normal[r][c] += b[r] * b[c];
        }
    }
    for (int pivot = 0; pivot < 3; ++pivot) // Gaussian elimination; the matrix is positive definite.
        for (int r = 0; r < 3; ++r)
            if (r != pivot) {
                const double factor = normal[r][pivot] / normal[pivot][pivot];
                for (int c = 0; c < 3; ++c)
                    normal[r][c] -= factor * normal[pivot][c];
                right[r] -= factor * right[pivot];
            }
    double fit[3];
    for (int r = 0; r < 3; ++r)
        fit[r] = right[r] / normal[r][r];
    double tone = 0, rest = 0;
    for (std::size_t i = first; i < end; ++i) {
        const auto b = basis(i);
        const double fitted = fit[0] * b[0] + fit[1] * b[1] + fit[2] * b[2];
        tone += fitted * fitted;
        const double left = samples[i * NQosgAV::mixerChannels + channel] - fitted;
        rest += left * left;
    }
    return 10 * std::log10(tone / std::max(rest, 1e-300));
}

inline float peak(const std::vector<float>& samples)
{
    float result = 0;
    for (const float sample : samples)
        result = std::max(result, std::abs(sample));
    return result;
}

} // namespace test
