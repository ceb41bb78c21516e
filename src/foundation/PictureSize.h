#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace NQ {

/// The most pixels of a picture file that is decoded. A PNG or JPEG header claims its size in a few bytes, and the
/// decoders allocate for it before they find that the pixels are missing.
constexpr std::uint64_t maxPicturePixels = std::uint64_t{8192} * 8192;

/// The width and height that a PNG or JPEG file's header gives; none for other files and for headers cut short.
std::optional<std::pair<std::uint64_t, std::uint64_t>> pictureSize(std::string_view bytes);

/// Why the picture file is not to be decoded (its header claims more than maxPicturePixels), or "" when it may be.
std::string pictureRefusal(std::string_view bytes);

} // namespace NQ
