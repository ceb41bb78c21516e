#include "nqar2/Image.h"
#include "nqar2/base/Exception.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

namespace nqar {
namespace {

std::uint32_t bigEndian(const std::vector<unsigned char>& bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[at + i];
    return value;
}

/// The width and height that a PNG or JPEG file's header gives; none for other files and for headers cut short.
std::optional<std::pair<std::uint64_t, std::uint64_t>> claimedSize(const std::vector<unsigned char>& bytes)
{
    constexpr std::array<unsigned char, 8> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    constexpr std::size_t pngSizeAt = 16; // In the header chunk, which comes first.
    if (bytes.size() >= pngSizeAt + 8 && std::equal(png.begin(), png.end(), bytes.begin()))
        return std::pair{bigEndian(bytes, pngSizeAt, 4), bigEndian(bytes, pngSizeAt + 4, 4)};
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return {};
    // The JPEG segments up to the frame header; markers without a length stand alone.
    for (std::size_t at = 2; at + 9 <= bytes.size() && bytes[at] == 0xFF;) {
        const unsigned marker = bytes[at + 1];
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

void screen(const std::vector<unsigned char>& bytes)
{
    const auto size = claimedSize(bytes);
    if (size && size->first * size->second > Image::maxFilePixels)
        throw Exception("the picture claims " + std::to_string(size->first) + " by " + std::to_string(size->second) +
                        " pixels, more than the " + std::to_string(Image::maxFilePixels) + " that a picture may have");
}

} // namespace

Image::Image(const cv::Mat& mat, int order) : rep_(std::make_shared<Rep>(Rep{mat, order})) {}

Image Image::create(int depth, int channels, int width, int height)
{
    const int type = depth == Format::UINT8 ? CV_8UC(channels) : depth == Format::FLOAT32 ? CV_32FC(channels) : -1;
    if (type < 0 || (channels != 1 && channels != 3 && channels != 4))
        throw Exception("Unsupported image type: depth " + std::to_string(depth) + ", " + std::to_string(channels) +
                        " channels");
    return Image(cv::Mat(height, width, type));
}

Image Image::load(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    if (bytes.empty())
        return Image(cv::Mat());
    screen(bytes);
    return Image(cv::imdecode(bytes, cv::IMREAD_UNCHANGED));
}

Image Image::decode(const std::vector<unsigned char>& bytes)
{
    if (bytes.empty())
        return Image(cv::Mat());
    screen(bytes);
    return Image(cv::imdecode(bytes, cv::IMREAD_GRAYSCALE));
}

const cv::Mat& Image::getMat() const
{
    static const cv::Mat empty;
    return rep_ ? rep_->mat : empty;
}

cv::Mat& Image::getMat()
{
    if (!rep_)
        rep_ = std::make_shared<Rep>();
    else if (rep_.use_count() > 1)
        rep_ = std::make_shared<Rep>(Rep{rep_->mat.clone(), rep_->order});
    return rep_->mat;
}

void Image::setMat(const cv::Mat& mat)
{
    const int order = rep_ ? rep_->order : Format::BGR;
    rep_ = std::make_shared<Rep>(Rep{mat, order});
}

Image::Format Image::getFormat() const
{
    if (!rep_ || rep_->mat.empty())
        throw Exception("Unknown image format!");
    Format format;
    format.depth = rep_->mat.depth() == CV_32F ? Format::FLOAT32 : Format::UINT8;
    format.channels = rep_->mat.channels();
    format.order = rep_->order;
    format.maximum = format.depth == Format::FLOAT32 ? 1.0 : 255.0;
    return format;
}

} // namespace nqar
