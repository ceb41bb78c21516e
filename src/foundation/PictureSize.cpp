#include "foundation/PictureSize.h"

namespace NQ {
namespace {

std::uint32_t bigEndian(std::string_view bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> pictureSize(std::string_view bytes)
{
    constexpr std::string_view png{"\x89PNG\r\n\x1a\n"};
    constexpr std::size_t pngSizeAt = 16; // In the header chunk, which comes first.
    if (bytes.size() >= pngSizeAt + 8 && bytes.starts_with(png))
        return std::pair{bigEndian(bytes, pngSizeAt, 4), bigEndian(bytes, pngSizeAt + 4, 4)};
    if (!bytes.starts_with("\xFF\xD8"))
        return {};
    // The JPEG segments up to the frame header; markers without a length stand alone.
    for (std::size_t at = 2; at + 9 <= bytes.size() && bytes[at] == '\xFF';) {
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker == 0xFF)
            ++at; // Fill.
        else if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            at += 2;
        else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return std::pair{bigEndian(bytes, at + 7, 2), bigEndian(bytes, at + 5, 2)};
        else if (marker == 0xDA || marker == 0xD9)
            return {};
        else
            at += 2 + bigEndian(bytes, at + 2, 2);
    }
    return {};
}

std::string pictureRefusal(std::string_view bytes)
{
    const auto size = pictureSize(bytes);
    if (!size || size->first * size->second <= maxPicturePixels)
        return {};
    return "the picture claims " + std::to_string(size->first) + " by " + std::to_string(size->second) +
           " pixels, more than the " + std::to_string(maxPicturePixels) + " that a picture may have";
}

} // namespace NQ
