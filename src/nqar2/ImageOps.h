#pragma once

#include "nqar2/Image.h"

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

namespace nqar {

/// Runs the OpenCV calls of `steps` on this thread alone, as OpenCV runs the calls inside one of its parallel
/// regions. For the images of one frame, waking OpenCV's workers costs more than they save, and the workers, which
/// spin for a while after each call, slow what follows.
template <class Steps>
void serially(Steps&& steps)
{
    cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range&) { steps(); });
}

/// OpenCV's estimators and index builders draw from the generator of the thread that runs them. While one of these
/// lives, that generator starts afresh from a fixed state, so that the same pictures give the same findings whichever
/// thread runs them and whatever it ran before; the thread's own state is given back after.
class FreshRandom {
public:
    FreshRandom() : saved_(cv::theRNG().state) { cv::theRNG().state = seed; }
    ~FreshRandom() { cv::theRNG().state = saved_; }
    FreshRandom(const FreshRandom&) = delete;
    FreshRandom& operator=(const FreshRandom&) = delete;

private:
    static constexpr std::uint64_t seed = 0x2545f4914f6cdd1dULL;
    std::uint64_t saved_;
};

/// Writes one grey channel of the source into the destination; a grey source is shared, not copied.
/// Throws nqar::Exception "Cannot grayscale image" unless the source has 1, 3 or 4 channels.
void toGrayscale(const Image& source, Image& destination);

/// The source scaled by `scale` both ways, bilinearly, as cv::resize scales it, but at least a pixel each way: a frame
/// a few pixels high or wide, scaled down, would otherwise have no rows or columns, which cv::resize refuses.
void shrink(const cv::Mat& source, cv::Mat& destination, double scale);

/// A quarter turn: counter-clockwise (rows growing downwards) when `clockwise` is false.
void rotate90(const Image& source, Image& destination, bool clockwise);

cv::Scalar mean(const Image& image);
void invert(Image& image);

/// destination := a XOR b where the mask is not zero; elsewhere the destination keeps its pixels.
void xorMasked(const Image& a, const Image& b, Image& destination, const Image& mask);

/// The middle of the values, the upper of the two middle ones where their number is even; the values must not be
/// empty.
double median(std::vector<double> values);

/// Where the line through p1 and p2 meets the line through p3 and p4; false, with `point` untouched, when parallel.
bool intersectLines(cv::Point2f p1, cv::Point2f p2, cv::Point2f p3, cv::Point2f p4, cv::Point2f& point);

/// The three angles of the tracker's filter, from a Rodrigues vector (3x1 double), and back.
cv::Mat rodriguesToEuler(const cv::Mat& rotation);
cv::Mat eulerToRodrigues(const cv::Mat& angles);

/// Shapes 0, 1 and 2 are rectangle, cross and ellipse; others throw nqar::Exception "Unknown shape".
cv::Mat makeStructuringElement(int shape, int width, int height, int anchorX, int anchorY);
void erodeImage(const cv::Mat& element, const Image& source, Image& destination);

} // namespace nqar
