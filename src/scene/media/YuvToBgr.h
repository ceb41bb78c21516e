#pragma once

#include <cstdint>

namespace NQosgAV {

/// Converts one row of limited-range BT.601 samples to three bytes a pixel: blue, green, red.
/// Pixel j takes the chroma samples at j >> chromaShift.
void convertRowToBgr(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, unsigned chromaShift,
                     unsigned width, std::uint8_t* bgr);

} // namespace NQosgAV
