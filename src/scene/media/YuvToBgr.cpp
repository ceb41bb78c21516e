/*
 * Turns rows of luma and chroma samples into blue, green, red bytes with integer factors in fixed
 * point. Limited-range BT.601 goes through a function pointer picked once for the processor; other
 * codings have their factors worked out for each row. Either way a block conversion, where one is
 * usable, takes the front of the row and a loop over single pixels finishes it, so both must round
 * and clamp alike.
 */
#include "scene/media/YuvToBgr.h"

#include "scene/media/YuvToBgrBlocks.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace NQosgAV {
namespace {

using namespace yuv;

Factors factorsOf(const YuvCoding& coding)
{
    constexpr double studioLuma = 255.0 / 219, studioChroma = 255.0 / 224;
    const double lumaScale = coding.fullRange ? 1 : studioLuma;
    const double chromaScale = coding.fullRange ? 1 : studioChroma;
    const double kr = coding.redWeight, kb = coding.blueWeight, kg = 1 - kr - kb;
    const auto fixed = [](double value) { return static_cast<int>(std::lround(value * one)); };
    return {coding.fullRange ? 0 : black,
            fixed(lumaScale),
            fixed(2 * (1 - kb) * chromaScale),
            -fixed(2 * kb * (1 - kb) / kg * chromaScale),
            -fixed(2 * kr * (1 - kr) / kg * chromaScale),
            fixed(2 * (1 - kr) * chromaScale)};
}

std::uint8_t toByte(int scaled)
{
    // Adding a half before the shift rounds to the nearest value. The clamp is needed because sums
    // leave the byte range: y = 255 with neutral chroma gives 298 × 239 = 71222, which shifts to
    // 278 and is stored as 255.
    return static_cast<std::uint8_t>(std::clamp((scaled + one / 2) >> fractionBits, 0, 255));
}

void convertPixel(Factors factors, int y, int u, int v, std::uint8_t* bgr)
{
    // Luma below black counts as black, as with the saturating subtraction of the blocks'
    // loadLuma; otherwise the two ways would differ for such samples.
    const int luma = factors.lumaGain * std::max(y - factors.black, 0);
    u -= neutralChroma;
    v -= neutralChroma;
    bgr[0] = toByte(luma + factors.blueFromU * u);
    bgr[1] = toByte(luma + factors.greenFromU * u + factors.greenFromV * v);
    bgr[2] = toByte(luma + factors.redFromV * v);
}

/// Pixels from..width of a row, one at a time.
void convertPixels(Factors factors, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                   unsigned chromaShift, unsigned from, unsigned width, std::uint8_t* bgr)
{
    // Here j counts from the start of the row, so callers pass the row's own pointers even when
    // from is not 0.
    for (unsigned j = from; j < width; ++j)
        convertPixel(factors, y[j], u[j >> chromaShift], v[j >> chromaShift], bgr + j * bytesPerPixel);
}

void convertPixels(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, unsigned chromaShift,
                   unsigned from, unsigned width, std::uint8_t* bgr)
{
    convertPixels(studioBt601, y, u, v, chromaShift, from, width, bgr);
}

void convertRowPortably(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, unsigned chromaShift,
                        unsigned width, std::uint8_t* bgr)
{
    convertPixels(y, u, v, chromaShift, 0, width, bgr);
}

using BlocksOfARow = unsigned (*)(const Factors&, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                  unsigned, std::uint8_t*);

/// The blocks take rows whose chroma has half the width; the rest goes a pixel at a time.
void convertRow(const Factors& factors, BlocksOfARow convertBlocks, const std::uint8_t* y, const std::uint8_t* u,
                const std::uint8_t* v, unsigned chromaShift, unsigned width, std::uint8_t* bgr)
{
    // The blocks spread each chroma sample over two pixels, hence the test for a shift of 1. Of 50
    // pixels AVX2 converts 32 and SSSE3 48, which leaves 18 or 2 to the next line.
    const unsigned converted = convertBlocks && chromaShift == 1 ? convertBlocks(factors, y, u, v, width, bgr) : 0;
    convertPixels(factors, y, u, v, chromaShift, converted, width, bgr);
}

/// The widest block conversion that this processor can run; null where it has none.
BlocksOfARow fastestBlocks()
{
#ifdef __x86_64__
    if (__builtin_cpu_supports("avx2"))
        return convertBlocksAvx2;
    if (__builtin_cpu_supports("ssse3"))
        return convertBlocksSsse3;
#endif
    return nullptr;
}

#ifdef __x86_64__

// Taking the block function as a template argument yields a plain function that fits
// RowConversion, which has no room for factors.
template <BlocksOfARow convertBlocks>
void convertRowByBlocks(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, unsigned chromaShift,
                        unsigned width, std::uint8_t* bgr)
{
    convertRow(studioBt601, convertBlocks, y, u, v, chromaShift, width, bgr);
}

#endif

std::vector<RowConversion> availableConversions()
{
    // The order matters: convertRowToBgr() takes the last entry, and the portable one ensures that
    // there is one.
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
    // Being static, the vector outlives the call, so the returned span stays valid.
    static const std::vector<RowConversion> conversions = availableConversions();
    return conversions;
}

void convertRowToBgr(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, unsigned chromaShift,
                     unsigned width, std::uint8_t* bgr)
{
    static const RowConversion fastest = rowConversions().back();
    fastest(y, u, v, chromaShift, width, bgr);
}

void convertRowToBgr(const YuvCoding& coding, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                     unsigned chromaShift, unsigned width, std::uint8_t* bgr)
{
    if (coding == YuvCoding::bt601())
        return convertRowToBgr(y, u, v, chromaShift, width, bgr);
    // Working the factors out for each row costs little beside the row.
    static const BlocksOfARow fastest = fastestBlocks();
    const Factors factors = factorsOf(coding);
    // The blocks sum fractions in 16 bits, so factors that could overflow there go pixel by pixel
    // in int. Limited-range BT.709 just fits: 10166 for luma and 22400 for green make 32566,
    // against a limit of 32767.
    convertRow(factors, fitsBlockConversion(factors) ? fastest : nullptr, y, u, v, chromaShift, width, bgr);
}

void convertGbrRowToBgr(const std::uint8_t* g, const std::uint8_t* b, const std::uint8_t* r, unsigned width,
                        std::uint8_t* bgr)
{
    for (unsigned j = 0; j < width; ++j, bgr += bytesPerPixel) {
        bgr[0] = b[j];
        bgr[1] = g[j];
        bgr[2] = r[j];
    }
}

} // namespace NQosgAV
