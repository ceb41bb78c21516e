#pragma once

#include <cstdint>
#include <span>

namespace NQosgAV {

/// Converts one row of limited-range BT.601 samples to three bytes a pixel: blue, green, red.
/// Pixel j takes the chroma samples at j >> chromaShift.
using RowConversion = void (*)(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                               unsigned chromaShift, unsigned width, std::uint8_t* bgr);

/// The conversions that this processor can run, the portable one first and the fastest last. All give the same bytes.
std::span<const RowConversion> rowConversions();

/// The fastest of rowConversions().
void convertRowToBgr(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, unsigned chromaShift,
                     unsigned width, std::uint8_t* bgr);

/// The colours that luma and chroma samples stand for: the weights of red and blue in the luma of a standard, and
/// whether the samples span all 256 values or the 16 to 235 (luma) and 16 to 240 (chroma) of studio range.
struct YuvCoding {
    double redWeight = 0.299;
    double blueWeight = 0.114;
    bool fullRange = false;

    static constexpr YuvCoding bt601() { return {}; }
    static constexpr YuvCoding bt709() { return {0.2126, 0.0722}; }
    static constexpr YuvCoding smpte240() { return {0.212, 0.087}; }
    static constexpr YuvCoding bt2020() { return {0.2627, 0.0593}; }

    bool operator==(const YuvCoding&) const = default;
};

/// As convertRowToBgr(), for samples of any coding: those of limited-range BT.601 take the fast way.
void convertRowToBgr(const YuvCoding& coding, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                     unsigned chromaShift, unsigned width, std::uint8_t* bgr);

/// Puts the planes of a picture coded as RGB, which hold green, blue and red in this order, into blue, green, red.
void convertGbrRowToBgr(const std::uint8_t* g, const std::uint8_t* b, const std::uint8_t* r, unsigned width,
                        std::uint8_t* bgr);

} // namespace NQosgAV
