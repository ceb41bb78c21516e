// Compiled for SSSE3 on x86-64 and left empty elsewhere.

#include "scene/media/YuvToBgrBlocks.h"

#ifdef __x86_64__

#include <tmmintrin.h>

namespace NQosgAV {
namespace {

using namespace yuv;

/// Blocks of 16 pixels in 128-bit registers.
struct Ssse3 {
    using Bytes = __m128i;
    using Words = short __attribute__((vector_size(sizeof(Bytes))));
    static constexpr unsigned blockPixels = sizeof(Bytes);

    static Bytes loadLuma(const std::uint8_t* y, int black)
    {
        // The subtraction saturates: a sample of 10 less a black of 16 gives 0 instead of wrapping
        // to 250.
        return _mm_subs_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)), _mm_set1_epi8(black));
    }

    static Words loadChroma(const std::uint8_t* c)
    {
        // Loads just the 8 samples that 16 pixels share; loading 16 could read past the end of the
        // chroma row.
        return Words(_mm_unpacklo_epi8(_mm_loadu_si64(c), _mm_setzero_si128()));
    }

    static Words firstHalf(Bytes b) { return Words(_mm_unpacklo_epi8(b, _mm_setzero_si128())); }
    static Words secondHalf(Bytes b) { return Words(_mm_unpackhi_epi8(b, _mm_setzero_si128())); }
    // Doubles each word, as in w0 w0 w1 w1, so words 0 to 3 serve pixels 0 to 7; secondPairs does
    // the same with words 4 to 7 for pixels 8 to 15.
    static Words firstPairs(Words w) { return Words(_mm_unpacklo_epi16(Bytes(w), Bytes(w))); }
    static Words secondPairs(Words w) { return Words(_mm_unpackhi_epi16(Bytes(w), Bytes(w))); }
    // Packing saturates signed words to 0..255, which does the work of the clamp in toByte(): 278
    // becomes 255 and -20 becomes 0.
    static Bytes pack(Words first, Words second) { return _mm_packus_epi16(Bytes(first), Bytes(second)); }

    static Bytes place(Bytes bytes, unsigned colour, unsigned offset)
    {
        // An index of -1 has its top bit set, for which the shuffle writes zero, so store() can
        // join the colours with OR.
        return _mm_shuffle_epi8(
            bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&interleaving.shuffles[colour][offset])));
    }

    static void store(Bytes blue, Bytes green, Bytes red, std::uint8_t* bgr)
    {
#pragma GCC unroll 3
        // Pixels straddle the registers: byte 15 is the blue of pixel 5, whose green opens the
        // next 16 bytes.
        for (unsigned offset = 0; offset < laneBytes * bytesPerPixel; offset += laneBytes)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr + offset),
                             place(blue, 0, offset) | place(green, 1, offset) | place(red, 2, offset));
    }
};

} // namespace

unsigned convertBlocksSsse3(const Factors& factors, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                            unsigned width, std::uint8_t* bgr)
{
    return BlockConversion<Ssse3>::convert(factors, y, u, v, width, bgr);
}

} // namespace NQosgAV

#endif
