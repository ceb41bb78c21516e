#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace NQ {

/// The most pixels of a picture file that is decoded. A picture's header claims its size in a few bytes, and the
/// decoders allocate for it before they find that the pixels are missing.
constexpr std::uint64_t maxPicturePixels = std::uint64_t{8192} * 8192;

/// The width and height that a PNG, JPEG or BMP file's header gives; none for other files and for headers cut short.
std::optional<std::pair<std::uint64_t, std::uint64_t>> pictureSize(std::string_view bytes);

/// Why the picture file is not to be decoded (its header claims more than maxPicturePixels, or a BMP's pixels are
/// not all there), or "" when it may be. Other kinds of file pass.
std::string pictureRefusal(std::string_view bytes);

/// Whether a package may hold pictures of the kind of this lower-case extension: "png", "jpg", "jpeg" and "bmp".
/// The decoders of the other kinds allocate what their headers claim, and their headers are not screened.
bool isPackagePicture(std::string_view extension);

/// Why the picture file of this lower-case extension is not to be decoded, or "" when it may be: it must be of a
/// package's kind, its contents of that kind, its header whole and within pictureRefusal(), and a PNG's chunks whole.
std::string pictureRefusal(std::string_view extension, std::string_view bytes);

} // namespace NQ
