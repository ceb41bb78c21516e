#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <vector>

namespace NQosgAV {

/// Everything from the stream's read position to its end; nothing when the stream breaks on the way.
inline std::vector<std::uint8_t> readBytes(std::istream& stream)
{
    constexpr std::size_t blockSize = 16384;
    std::array<char, blockSize> block;
    std::vector<std::uint8_t> bytes;
    while (stream.read(block.data(), block.size()).gcount() > 0)
        bytes.insert(bytes.end(), block.begin(), block.begin() + stream.gcount());
    if (stream.bad())
        return {};
    stream.clear(); // Reaching the end is no failure, and the owner may want to seek and read again.
    return bytes;
}

} // namespace NQosgAV
