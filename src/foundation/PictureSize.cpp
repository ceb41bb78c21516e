#include "foundation/PictureSize.h"

#include <algorithm>
#include <array>

namespace NQ {
namespace {

constexpr std::string_view pngSignature{"\x89PNG\r\n\x1a\n"};
constexpr std::string_view jpegSignature{"\xFF\xD8"};
constexpr std::string_view bmpSignature{"BM"};

/// The fields of a BMP's file header and of the information header after it, all little-endian.
constexpr std::size_t bmpPixelsAt = 10;
constexpr std::size_t bmpWidthAt = 18;
constexpr std::size_t bmpHeightAt = 22;
constexpr std::size_t bmpBitsAt = 28;
constexpr std::size_t bmpCompressionAt = 30;
constexpr std::size_t bmpHeaderEnd = 34;
constexpr std::uint32_t bmpUncompressed = 0;
constexpr std::uint32_t bmpBitFields = 3;

std::uint32_t bigEndian(std::string_view bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint32_t littleEndian(std::string_view bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint64_t magnitude(std::uint32_t field)
{
    const auto value = static_cast<std::int32_t>(field);
    return value < 0 ? std::uint64_t{0} - static_cast<std::int64_t>(value) : static_cast<std::uint64_t>(value);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> jpegSize(std::string_view bytes)
{
    // The segments up to the frame header; markers without a length stand alone.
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

/// Why the BMP's pixels cannot be what its header says, or "". Only uncompressed pixels are taken: their bytes
/// follow from the header, and all of them must be in the file.
std::string bmpRefusal(std::string_view bytes)
{
    const std::uint32_t bits = littleEndian(bytes, bmpBitsAt, 2);
    const std::uint32_t compression = littleEndian(bytes, bmpCompressionAt, 4);
    if (compression != bmpUncompressed && compression != bmpBitFields)
        return "the BMP picture is compressed (method " + std::to_string(compression) + "), which is not read";
    constexpr std::array depths{1u, 4u, 8u, 16u, 24u, 32u};
    if (std::find(depths.begin(), depths.end(), bits) == depths.end())
        return "the BMP picture gives " + std::to_string(bits) + " bits a pixel";
    const std::uint64_t width = magnitude(littleEndian(bytes, bmpWidthAt, 4));
    const std::uint64_t height = magnitude(littleEndian(bytes, bmpHeightAt, 4));
    if (width == 0 || height == 0)
        return "the BMP picture has no pixels";
    const std::uint64_t rowBytes = (width * bits + 31) / 32 * 4;
    const std::uint64_t pixelsAt = littleEndian(bytes, bmpPixelsAt, 4);
    if (pixelsAt > bytes.size() || rowBytes * height > bytes.size() - pixelsAt)
        return "the BMP picture claims " + std::to_string(width) + " by " + std::to_string(height) + " pixels of " +
               std::to_string(rowBytes * height) + " bytes, and the file has fewer";
    return {};
}

/// Why the PNG's chunks are not whole, or "". The scene graph's PNG reader does not see the end of its stream, and
/// its decoder reads on past it for as long as a chunk's length says.
std::string pngChunksRefusal(std::string_view bytes)
{
    constexpr std::size_t chunkFrame = 12; // The length, the type and, after the data, the check sum.
    for (std::size_t at = pngSignature.size(); at + chunkFrame <= bytes.size();) {
        const std::uint64_t length = bigEndian(bytes, at, 4);
        if (length > bytes.size() - at - chunkFrame)
            return "a chunk of the PNG picture claims " + std::to_string(length) + " bytes, past the end of the file";
        if (bytes.substr(at + 4, 4) == "IEND")
            return {};
        at += chunkFrame + length;
    }
    return "the PNG picture is cut short before its last chunk";
}

/// The kind that the file's first bytes show, as its usual extension, or "".
std::string_view contentKind(std::string_view bytes)
{
    if (bytes.starts_with(pngSignature))
        return "png";
    if (bytes.starts_with(jpegSignature))
        return "jpg";
    if (bytes.starts_with(bmpSignature))
        return "bmp";
    return {};
}

} // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> pictureSize(std::string_view bytes)
{
    constexpr std::size_t pngSizeAt = 16; // In the header chunk, which comes first.
    if (bytes.size() >= pngSizeAt + 8 && bytes.starts_with(pngSignature))
        return std::pair{bigEndian(bytes, pngSizeAt, 4), bigEndian(bytes, pngSizeAt + 4, 4)};
    if (bytes.size() >= bmpHeaderEnd && bytes.starts_with(bmpSignature))
        return std::pair{magnitude(littleEndian(bytes, bmpWidthAt, 4)),
                         magnitude(littleEndian(bytes, bmpHeightAt, 4))};
    if (bytes.starts_with(jpegSignature))
        return jpegSize(bytes);
    return {};
}

std::string pictureRefusal(std::string_view bytes)
{
    const auto size = pictureSize(bytes);
    if (!size)
        return {};
    if (size->first * size->second > maxPicturePixels)
        return "the picture claims " + std::to_string(size->first) + " by " + std::to_string(size->second) +
               " pixels, more than the " + std::to_string(maxPicturePixels) + " that a picture may have";
    return bytes.starts_with(bmpSignature) ? bmpRefusal(bytes) : std::string();
}

bool isPackagePicture(std::string_view extension)
{
    return extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "bmp";
}

std::string pictureRefusal(std::string_view extension, std::string_view bytes)
{
    if (!isPackagePicture(extension))
        return "pictures of the kind '." + std::string(extension) + "' are not read";
    const std::string_view kind = contentKind(bytes);
    if (kind != (extension == "jpeg" ? "jpg" : extension))
        return "the file is no ." + std::string(extension) + " picture";
    if (!pictureSize(bytes))
        return "the picture's header is cut short";
    if (std::string refusal = pictureRefusal(bytes); !refusal.empty())
        return refusal;
    return kind == "png" ? pngChunksRefusal(bytes) : std::string();
}

} // namespace NQ
