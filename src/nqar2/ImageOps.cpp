/*
 * Gathers stateless image and geometry helpers, mostly thin layers over OpenCV. Image functions
 * work on the matrices inside Image, and OpenCV sizes the destination where needed. The two angle
 * conversions form a pair that must keep one matrix layout between them.
 */
#include "nqar2/ImageOps.h"
#include "nqar2/base/Exception.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace nqar {

void toGrayscale(const Image& source, Image& destination)
{
    const Image::Format format = source.getFormat();
    switch (format.channels) {
    case 1:
        // Both images now share pixels, so a later in-place change such as invert() on one shows
        // in the other.
        destination = source;
        return;
    case 3:
        cv::cvtColor(source.getMat(), destination.getMat(),
                     format.order == Image::Format::RGB ? cv::COLOR_RGB2GRAY : cv::COLOR_BGR2GRAY);
        return;
    case 4:
        cv::cvtColor(source.getMat(), destination.getMat(),
                     format.order == Image::Format::RGBA ? cv::COLOR_RGBA2GRAY : cv::COLOR_BGRA2GRAY);
        return;
    default:
        throw Exception("Cannot grayscale image");
    }
}

void shrink(const cv::Mat& source, cv::Mat& destination, double scale)
{
    const cv::Size made(cvRound(source.cols * scale), cvRound(source.rows * scale));
    // A 1000x4 source at 0.1 rounds to 100x0 and takes the other branch, giving 100x1. Here the
    // scale is passed instead of the size, so sampling follows the exact scale, not the ratio of
    // rounded sizes.
    if (made.width > 0 && made.height > 0)
        cv::resize(source, destination, cv::Size(), scale, scale, cv::INTER_LINEAR);
    else
        cv::resize(source, destination, {std::max(made.width, 1), std::max(made.height, 1)}, 0, 0, cv::INTER_LINEAR);
}

void rotate90(const Image& source, Image& destination, bool clockwise)
{
    cv::Mat& target = destination.getMat();
    if (clockwise) {
        // Flipping rows before transposing sends the top left pixel to the top right; the other
        // branch, transposing first, sends it to the bottom left.
        cv::Mat flipped;
        cv::flip(source.getMat(), flipped, 0);
        cv::transpose(flipped, target);
    } else {
        cv::transpose(source.getMat(), target);
        cv::flip(target, target, 0);
    }
}

cv::Scalar mean(const Image& image)
{
    return cv::mean(image.getMat());
}

void invert(Image& image)
{
    cv::Mat& mat = image.getMat();
    cv::bitwise_not(mat, mat);
}

void xorMasked(const Image& a, const Image& b, Image& destination, const Image& mask)
{
    // A destination of another size or type is reallocated and zeroed first.
    cv::bitwise_xor(a.getMat(), b.getMat(), destination.getMat(), mask.getMat());
}

double median(std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    // Orders only the caller's copy, and only as far as needed: {4, 1, 3, 2} gives index 2, the
    // value 3.
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

bool intersectLines(cv::Point2f p1, cv::Point2f p2, cv::Point2f p3, cv::Point2f p4, cv::Point2f& point)
{
    const cv::Point2f a = p2 - p1;
    const cv::Point2f b = p4 - p3;
    const double d = double(b.x) * a.y - double(b.y) * a.x;
    if (std::abs(d) < std::numeric_limits<double>::epsilon())
        return false;
    // For (0,0)-(2,0) and (1,-1)-(1,1), d is -4 and t is -2 / -4 = 0.5, so the point is (1, 0). As
    // t is not limited to 0..1, the point may lie outside both segments.
    const double t = (double(p3.y - p1.y) * b.x - double(p3.x - p1.x) * b.y) / d;
    point = cv::Point2f(float(p1.x + t * a.x), float(p1.y + t * a.y));
    return true;
}

cv::Mat rodriguesToEuler(const cv::Mat& rotation)
{
    cv::Mat r;
    cv::Rodrigues(rotation, r);
    cv::Mat angles(3, 1, CV_64F);
    angles.at<double>(0) = std::atan2(r.at<double>(0, 1), r.at<double>(1, 1));
    // Rounding can push the element just past 1, where asin gives NaN.
    angles.at<double>(1) = -std::asin(std::clamp(r.at<double>(2, 1), -1.0, 1.0));
    angles.at<double>(2) = std::atan2(r.at<double>(2, 0), r.at<double>(2, 2));
    return angles;
}

cv::Mat eulerToRodrigues(const cv::Mat& angles)
{
    const double s0 = std::sin(angles.at<double>(0)), c0 = std::cos(angles.at<double>(0));
    const double s1 = std::sin(angles.at<double>(1)), c1 = std::cos(angles.at<double>(1));
    const double s2 = std::sin(angles.at<double>(2)), c2 = std::cos(angles.at<double>(2));
    // Element (2,1) is -s1; the pairs read back by atan2 share the factor c1, which cancels while
    // it is positive.
    const cv::Mat r = (cv::Mat_<double>(3, 3) << s2 * s1 * s0 + c0 * c2, c1 * s0, s0 * s1 * c2 - c0 * s2,
                       s2 * s1 * c0 - c2 * s0, c0 * c1, c2 * s1 * c0 + s0 * s2, c1 * s2, -s1, c2 * c1);
    cv::Mat vector;
    cv::Rodrigues(r, vector);
    return vector;
}

cv::Mat makeStructuringElement(int shape, int width, int height, int anchorX, int anchorY)
{
    if (shape < cv::MORPH_RECT || shape > cv::MORPH_ELLIPSE)
        throw Exception("Unknown shape");
    return cv::getStructuringElement(shape, cv::Size(width, height), cv::Point(anchorX, anchorY));
}

void erodeImage(const cv::Mat& element, const Image& source, Image& destination)
{
    // The default border value never wins the minimum, so image edges are not eroded from outside.
    cv::erode(source.getMat(), destination.getMat(), element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
              cv::morphologyDefaultBorderValue());
}

} // namespace nqar
