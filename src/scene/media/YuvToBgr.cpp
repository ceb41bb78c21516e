#include "scene/media/YuvToBgr.h"

#include <algorithm>
#include <array>

#ifdef __x86_64__
#include <tmmintrin.h>
#endif

namespace NQosgAV {
namespace {

constexpr int black = 16;
constexpr int neutralChroma = 128;
constexpr unsigned bytesPerPixel = 3;

// The BT.601 factors, with eight bits of fraction.
constexpr int fractionBits = 8;
constexpr int one = 1 << fractionBits;
constexpr int lumaGain = 298;
constexpr int blueFromU = 516;
constexpr int greenFromU = -100;
constexpr int greenFromV = -208;
constexpr int redFromV = 409;

std::uint8_t toByte(int scaled)
{
    return static_cast<std::uint8_t>(std::clamp((scaled + one / 2) >> fractionBits, 0, 255));
}

void convertPixel(int y, int u, int v, std::uint8_t* bgr)
{
    const int luma = lumaGain * std::max(y - black, 0);
    u -= neutralChroma;
    v -= neutralChroma;
    bgr[0] = toByte(luma + blueFromU * u);
    bgr[1] = toByte(luma + greenFromU * u + greenFromV * v);
    bgr[2] = toByte(luma + redFromV * v);
}

#ifdef __x86_64__

constexpr unsigned blockPixels = sizeof(__m128i);

/// Eight 16-bit lanes, for which the compiler provides the arithmetic operators.
using Words = short __attribute__((vector_size(sizeof(__m128i))));

/// Eight values of whole + fraction / 256. Apart, both fit 16 bits, and the result is still exactly convertPixel's.
struct Split {
    Words whole;
    Words fraction;
};

Words widenLow(__m128i bytes)
{
    return Words(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
}

Split scaleLuma(Words y)
{
    return {y, y * (lumaGain - one) + one / 2};
}

/// One colour of 16 pixels, each two of which share a chroma term.
__m128i colourBytes(const Split& leftLuma, const Split& rightLuma, const Split& chroma)
{
    const auto sum = [](const Split& luma, __m128i whole, __m128i fraction) {
        return __m128i(luma.whole + Words(whole) + ((luma.fraction + Words(fraction)) >> fractionBits));
    };
    const auto whole = __m128i(chroma.whole);
    const auto fraction = __m128i(chroma.fraction);
    return _mm_packus_epi16(sum(leftLuma, _mm_unpacklo_epi16(whole, whole), _mm_unpacklo_epi16(fraction, fraction)),
                            sum(rightLuma, _mm_unpackhi_epi16(whole, whole), _mm_unpackhi_epi16(fraction, fraction)));
}

/// For each colour, the shuffle that puts its 16 bytes in their places among the 48 of a block and zeroes the rest.
constexpr auto interleaving = [] {
    std::array<std::array<std::int8_t, blockPixels * bytesPerPixel>, bytesPerPixel> shuffles{};
    for (unsigned colour = 0; colour < bytesPerPixel; ++colour)
        for (unsigned i = 0; i < shuffles[colour].size(); ++i)
            shuffles[colour][i] = i % bytesPerPixel == colour ? static_cast<std::int8_t>(i / bytesPerPixel) : -1;
    return shuffles;
}();

[[gnu::target("ssse3")]] __m128i place(__m128i bytes, unsigned colour, unsigned offset)
{
    return _mm_shuffle_epi8(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&interleaving[colour][offset])));
}

/// Converts the whole blocks of a row whose chroma has half the width, and returns the number of their pixels.
[[gnu::target("ssse3"), gnu::flatten]] unsigned convertBlocks(const std::uint8_t* y, const std::uint8_t* u,
                                                              const std::uint8_t* v, unsigned width, std::uint8_t* bgr)
{
    unsigned j = 0;
    for (; j + blockPixels <= width; j += blockPixels) {
        const __m128i luma =
            _mm_subs_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + j)), _mm_set1_epi8(black));
        const Split left = scaleLuma(widenLow(luma));
        const Split right = scaleLuma(widenLow(_mm_unpackhi_epi64(luma, luma)));
        const Words cu = widenLow(_mm_loadu_si64(u + j / 2)) - neutralChroma;
        const Words cv = widenLow(_mm_loadu_si64(v + j / 2)) - neutralChroma;

        const __m128i blue = colourBytes(left, right, {cu * 2, cu * (blueFromU - 2 * one)});
        const __m128i green = colourBytes(left, right, {-cv, cu * greenFromU + cv * (greenFromV + one)});
        const __m128i red = colourBytes(left, right, {cv, cv * (redFromV - one)});
#pragma GCC unroll 3
        for (unsigned offset = 0; offset < blockPixels * bytesPerPixel; offset += sizeof(__m128i))
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr + j * bytesPerPixel + offset),
                             place(blue, 0, offset) | place(green, 1, offset) | place(red, 2, offset));
    }
    return j;
}

#endif

} // namespace

void convertRowToBgr(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, unsigned chromaShift,
                     unsigned width, std::uint8_t* bgr)
{
    unsigned j = 0;
#ifdef __x86_64__
    if (chromaShift == 1 && __builtin_cpu_supports("ssse3"))
        j = convertBlocks(y, u, v, width, bgr);
#endif
    for (; j < width; ++j)
        convertPixel(y[j], u[j >> chromaShift], v[j >> chromaShift], bgr + j * bytesPerPixel);
}

} // namespace NQosgAV
