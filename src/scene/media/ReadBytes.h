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
    // A stream that tells its size is read into one allocation, rather than into a vector that doubles.
    const std::istream::pos_type start = stream.tellg();
    if (start != std::istream::pos_type(-1) && stream.seekg(0, std::ios::end)) {
        const std::istream::pos_type end = stream.tellg();
        stream.seekg(start);
        if (end != std::istream::pos_type(-1) && end > start)
            bytes.reserve(static_cast<std::size_t>(end - start));
    }
    stream.clear();
    while (stream.read(block.data(), block.size()).gcount() > 0)
        bytes.insert(bytes.end(), block.begin(), block.begin() + stream.gcount());
    if (stream.bad())
        return {};
    stream.clear(); // Reaching the end is no failure, and the owner may want to seek and read again.
    return bytes;
}

} // namespace NQosgAV
