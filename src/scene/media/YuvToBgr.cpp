#include "scene/media/YuvToBgr.h"

#include "scene/media/YuvToBgrBlocks.h"

#include <algorithm>
#include <vector>

namespace NQosgAV {
namespace {

using namespace yuv;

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

/// Pixels from..width of a row, one at a time.
void convertPixels(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, unsigned chromaShift,
                   unsigned from, unsigned width, std::uint8_t* bgr)
{
    for (unsigned j = from; j < width; ++j)
        convertPixel(y[j], u[j >> chromaShift], v[j >> chromaShift], bgr + j * bytesPerPixel);
}

void convertRowPortably(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, unsigned chromaShift,
                        unsigned width, std::uint8_t* bgr)
{
    convertPixels(y, u, v, chromaShift, 0, width, bgr);
}

#ifdef __x86_64__

template <unsigned (*convertBlocks)(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, unsigned,
                                    std::uint8_t*)>
void convertRowByBlocks(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, unsigned chromaShift,
                        unsigned width, std::uint8_t* bgr)
{
    const unsigned converted = chromaShift == 1 ? convertBlocks(y, u, v, width, bgr) : 0;
    convertPixels(y, u, v, chromaShift, converted, width, bgr);
}

#endif

std::vector<RowConversion> availableConversions()
{
    std::vector<RowConversion> conversions{convertRowPortably};
#ifdef __x86_64__
    if (__builtin_cpu_supports("ssse3"))
        conversions.push_back(convertRowByBlocks<convertBlocksSsse3>);
    if (__builtin_cpu_supports("avx2"))
        conversions.push_back(convertRowByBlocks<convertBlocksAvx2>);
#endif
    return conversions;
}

} // namespace

std::span<const RowConversion> rowConversions()
{
    static const std::vector<RowConversion> conversions = availableConversions();
    return conversions;
}

void convertRowToBgr(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, unsigned chromaShift,
                     unsigned width, std::uint8_t* bgr)
{
    static const RowConversion fastest = rowConversions().back();
    fastest(y, u, v, chromaShift, width, bgr);
}

} // namespace NQosgAV
