/*
 * Holds pictures in reference-counted matrices. Encoded bytes go through a check before OpenCV
 * decodes them, so a refused picture throws before its pixels are unpacked. Copied handles share
 * one Rep until a mutable access or setMat() gives a handle its own.
 */
#include "nqar2/Image.h"
#include "foundation/PictureSize.h"
#include "nqar2/base/Exception.h"

#include <opencv2/imgcodecs.hpp>

#include <fstream>
#include <iterator>

namespace nqar {
namespace {

void screen(const std::vector<unsigned char>& bytes)
{
    const std::string refusal = NQ::pictureRefusal({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    if (!refusal.empty())
        throw Exception(refusal);
}

} // namespace

Image::Image(const cv::Mat& mat, int order) : rep_(std::make_shared<Rep>(Rep{mat, order})) {}

Image Image::create(int depth, int channels, int width, int height)
{
    // Any other depth yields -1, which the check below turns into the exception.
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
    // A file that cannot be opened also reads as no bytes, so it gives an invalid image, not an
    // exception.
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
    // Static, so the returned reference outlives the call even for an empty handle.
    static const cv::Mat empty;
    return rep_ ? rep_->mat : empty;
}

// A non-const handle picks this overload even for reading, so use std::as_const to avoid a clone.
// With two handles on one Rep, the count is 2 and the caller gets the copy. Matrices outside
// handles are not counted: writes still reach pixels shared through the constructor or setMat().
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
    // A fresh Rep leaves other handles on the old matrix.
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
