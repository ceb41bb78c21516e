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

} // namespace NQosgAV
