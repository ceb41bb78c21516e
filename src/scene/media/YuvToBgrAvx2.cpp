// Compiled for AVX2 on x86-64 and left empty elsewhere.

#include "scene/media/YuvToBgrBlocks.h"

#ifdef __x86_64__

#include <immintrin.h>

namespace NQosgAV {
namespace {

using namespace yuv;

/// Blocks of 32 pixels in 256-bit registers. Most instructions work on each 128-bit half apart, so each half does
/// what YuvToBgrSsse3.cpp does for 16 pixels: the first half for pixels 0 to 15 of the block, the second for pixels
/// 16 to 31.
struct Avx2 {
    using Bytes = __m256i;
    using Words = short __attribute__((vector_size(sizeof(Bytes))));
    static constexpr unsigned blockPixels = sizeof(Bytes);

    static Bytes loadLuma(const std::uint8_t* y, int black)
    {
        return _mm256_subs_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y)), _mm256_set1_epi8(black));
    }

    /// Samples 0 to 7 in the first half and 8 to 15 in the second, as firstPairs and secondPairs expect them.
    static Words loadChroma(const std::uint8_t* c)
    {
        return Words(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c))));
    }

    static Words firstHalf(Bytes b) { return Words(_mm256_unpacklo_epi8(b, _mm256_setzero_si256())); }
    static Words secondHalf(Bytes b) { return Words(_mm256_unpackhi_epi8(b, _mm256_setzero_si256())); }
    static Words firstPairs(Words w) { return Words(_mm256_unpacklo_epi16(Bytes(w), Bytes(w))); }
    static Words secondPairs(Words w) { return Words(_mm256_unpackhi_epi16(Bytes(w), Bytes(w))); }
    static Bytes pack(Words first, Words second) { return _mm256_packus_epi16(Bytes(first), Bytes(second)); }

    static Bytes place(Bytes bytes, unsigned colour, unsigned offset)
    {
        const auto* shuffle = reinterpret_cast<const __m128i*>(&interleaving.shuffles[colour][offset]);
        return _mm256_shuffle_epi8(bytes, _mm256_broadcastsi128_si256(_mm_loadu_si128(shuffle)));
    }

    static Bytes third(Bytes blue, Bytes green, Bytes red, unsigned index)
    {
        const unsigned offset = index * laneBytes;
        return place(blue, 0, offset) | place(green, 1, offset) | place(red, 2, offset);
    }

    static void store(Bytes blue, Bytes green, Bytes red, std::uint8_t* bgr)
    {
        // Each third holds 16 bytes of pixels 0 to 15 in its first half and the same of pixels 16 to 31 in its second.
        const Bytes first = third(blue, green, red, 0);
        const Bytes second = third(blue, green, red, 1);
        const Bytes last = third(blue, green, red, 2);
        auto* out = reinterpret_cast<__m256i*>(bgr);
        _mm256_storeu_si256(out, _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(last, first, 0x30));
        _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(second, last, 0x31));
    }
};

} // namespace

unsigned convertBlocksAvx2(const Factors& factors, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                           unsigned width, std::uint8_t* bgr)
{
    return BlockConversion<Avx2>::convert(factors, y, u, v, width, bgr);
}

} // namespace NQosgAV

#endif
