#pragma once

// The conversion of YuvToBgr.h a block of pixels at a time, for rows whose chroma has half the width. Each register
// set has a source file of its own, compiled for that set, which instantiates BlockConversion with a small struct of
// its operations (see YuvToBgrSsse3.cpp). Nothing here calls the standard library, so that no code built for one
// register set can stand in for another's.

#include <cstdint>

namespace NQosgAV {
namespace yuv {

/// The factors of a coding, with fractionBits bits of fraction: a colour is (lumaGain × (y − black) + its factors ×
/// the chroma samples less neutralChroma + one / 2) >> fractionBits, clamped to 0..255.
struct Factors {
    int black;
    int lumaGain;
    int blueFromU;
    int greenFromU;
    int greenFromV;
    int redFromV;
};

} // namespace yuv

/// Each of these converts the whole blocks of a row and returns the number of their pixels; the caller converts the
/// rest. They may run only where the processor has their register set, and only with factors that
/// fitsBlockConversion() takes.
unsigned convertBlocksSsse3(const yuv::Factors& factors, const std::uint8_t* y, const std::uint8_t* u,
                            const std::uint8_t* v, unsigned width, std::uint8_t* bgr);
unsigned convertBlocksAvx2(const yuv::Factors& factors, const std::uint8_t* y, const std::uint8_t* u,
                           const std::uint8_t* v, unsigned width, std::uint8_t* bgr);

namespace yuv {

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

constexpr Factors studioBt601{black, lumaGain, blueFromU, greenFromU, greenFromV, redFromV};

/// A factor as whole + fraction / 256, with the fraction between -128 and 128.
struct Parts {
    int whole;
    int fraction;
};

constexpr Parts partsOf(int factor)
{
    const int whole = (factor + one / 2) >> fractionBits;
    return {whole, factor - whole * one};
}

constexpr int magnitude(int value)
{
    return value < 0 ? -value : value;
}

constexpr int larger(int a, int b)
{
    return a < b ? b : a;
}

/// Whether the fractions of a colour, summed in 16 bits as the blocks sum them, stay within 16 bits.
constexpr bool fitsBlockConversion(const Factors& factors)
{
    const auto term = [](int factor) { return magnitude(partsOf(factor).fraction) * neutralChroma; };
    const int luma = magnitude(factors.lumaGain - one) * (255 - factors.black) + one / 2;
    const int chroma = larger(larger(term(factors.blueFromU), term(factors.greenFromU) + term(factors.greenFromV)),
                              term(factors.redFromV));
    constexpr int largestWord = 32767;
    return partsOf(factors.lumaGain).whole == 1 && luma + chroma <= largestWord;
}

static_assert(fitsBlockConversion(studioBt601));

/// The bytes of one 128-bit lane.
constexpr unsigned laneBytes = 16;

/// For each colour, the byte shuffles that put its 16 bytes in their places among the 48 of 16 pixels, a lane at a
/// time, and zero the rest.
struct Interleaving {
    std::int8_t shuffles[bytesPerPixel][laneBytes * bytesPerPixel];
};

constexpr Interleaving interleaving = [] {
    Interleaving table{};
    for (unsigned colour = 0; colour < bytesPerPixel; ++colour)
        for (unsigned i = 0; i < laneBytes * bytesPerPixel; ++i)
            table.shuffles[colour][i] = i % bytesPerPixel == colour ? static_cast<std::int8_t>(i / bytesPerPixel) : -1;
    return table;
}();

/// Isa gives the registers (Bytes, and Words: the same bits as 16-bit lanes), the pixels of a block, and these steps:
/// loadLuma (the luma samples of a block, less a black, not below 0), loadChroma (the chroma samples of a block, one
/// a word), firstHalf and secondHalf (widen bytes to words), firstPairs and secondPairs (the chroma word of each
/// pixel of those halves), pack (words back to bytes, clamped to 0..255) and store (a block's three colours,
/// interleaved).
template <class Isa>
struct BlockConversion {
    using Bytes = typename Isa::Bytes;
    using Words = typename Isa::Words;

    /// Values of whole + fraction / 256. Apart, both fit 16 bits, and the result is still exactly the formula's.
    struct Split {
        Words whole;
        Words fraction;
    };

    static short word(int value) { return static_cast<short>(value); }

    static Split scaleLuma(const Factors& factors, Words y)
    {
        return {y, y * word(factors.lumaGain - one) + word(one / 2)};
    }

    /// A chroma term: the factor's whole part and fraction times the samples.
    static Split scaleChroma(int factor, Words c)
    {
        const Parts parts = partsOf(factor);
        return {c * word(parts.whole), c * word(parts.fraction)};
    }

    static Words sum(const Split& luma, Words whole, Words fraction)
    {
        return luma.whole + whole + ((luma.fraction + fraction) >> fractionBits);
    }

    /// One colour of a block, each two pixels of which share a chroma term.
    static Bytes colour(const Split& first, const Split& second, const Split& chroma)
    {
        return Isa::pack(sum(first, Isa::firstPairs(chroma.whole), Isa::firstPairs(chroma.fraction)),
                         sum(second, Isa::secondPairs(chroma.whole), Isa::secondPairs(chroma.fraction)));
    }

    static unsigned convert(const Factors& factors, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                            unsigned width, std::uint8_t* bgr)
    {
        unsigned j = 0;
        for (; j + Isa::blockPixels <= width; j += Isa::blockPixels) {
            const Bytes luma = Isa::loadLuma(y + j, factors.black);
            const Split first = scaleLuma(factors, Isa::firstHalf(luma));
            const Split second = scaleLuma(factors, Isa::secondHalf(luma));
            const Words cu = Isa::loadChroma(u + j / 2) - word(neutralChroma);
            const Words cv = Isa::loadChroma(v + j / 2) - word(neutralChroma);

            const Split greenU = scaleChroma(factors.greenFromU, cu), greenV = scaleChroma(factors.greenFromV, cv);
            const Bytes blue = colour(first, second, scaleChroma(factors.blueFromU, cu));
            const Bytes green = colour(first, second, {greenU.whole + greenV.whole, greenU.fraction + greenV.fraction});
            const Bytes red = colour(first, second, scaleChroma(factors.redFromV, cv));
            Isa::store(blue, green, red, bgr + j * bytesPerPixel);
        }
        return j;
    }
};

} // namespace yuv
} // namespace NQosgAV
