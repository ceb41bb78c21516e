#include "nqar2/PatchCorrelation.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace nqar {
namespace {

/// Vectors of 8 lanes of 16 bits per patch row; a row of 12 takes its last 4 from a second load 4 pixels on.
constexpr int lanes = 8;
constexpr int rowStride = 2 * lanes;
constexpr int secondLoad = 4;

float parabolaOffset(float before, float at, float after)
{
    const float curvature = before - 2 * at + after;
    return curvature < 0 ? std::clamp(0.5f * (before - after) / curvature, -0.5f, 0.5f) : 0.0f;
}

/// How far, along either axis, the top of a peak's quadric may lie from its best whole pixel. That pixel scores
/// highest, so the top lies about half a pixel from it at most; a quadric that puts it farther rests on a ridge too
/// flat to tell where along it the top lies, as along a smear. Up to a pixel out, the points of a fast sweep smeared
/// over 22 pixels moved along the smear, and the picture's pose was 2.3% and 2.7 degrees off.
constexpr double farthestTop = 0.5;

/// The top of the quadric through the 3 by 3 scores about a peak, `at` being the middle: its slopes, curvatures and
/// twist from the differences of the neighbours, drawn back along its way to within `farthestTop`. Where a patch's
/// structure runs aslant, as along a line across it, the scores form a ridge aslant, and a parabola along each axis
/// alone finds where the ridge crosses that axis, which lies off the top along the ridge by about as much as the top
/// lies off the whole pixel: searched again from there, it hardly moves. None where the quadric has no top.
std::optional<cv::Point2f> quadricTop(const cv::Mat& scores, cv::Point at)
{
    const auto score = [&](int x, int y) { return double(scores.at<float>(at.y + y, at.x + x)); };
    const double slopeX = 0.5 * (score(1, 0) - score(-1, 0)), slopeY = 0.5 * (score(0, 1) - score(0, -1));
    const double curveX = score(1, 0) - 2 * score(0, 0) + score(-1, 0);
    const double curveY = score(0, 1) - 2 * score(0, 0) + score(0, -1);
    const double twist = 0.25 * (score(1, 1) - score(1, -1) - score(-1, 1) + score(-1, -1));
    const double determinant = curveX * curveY - twist * twist;
    if (curveX >= 0 || curveY >= 0 || determinant <= 0)
        return std::nullopt;
    cv::Point2d offset((twist * slopeY - curveY * slopeX) / determinant,
                       (twist * slopeX - curveX * slopeY) / determinant);
    const double farthest = std::max(std::abs(offset.x), std::abs(offset.y));
    if (farthest > farthestTop)
        offset *= farthestTop / farthest;
    return cv::Point2f(offset);
}

/// The products of the patch with every place of the window, row after row.
template <int size, int... rows>
void products(const std::int16_t* patch, const cv::Mat& window, int across, int down, int* out,
              std::integer_sequence<int, rows...>)
{
    const std::size_t step = window.step[0];
#if CV_SIMD128
    using namespace cv;
    const auto row = [&](const uchar* pixels, int index) {
        const std::int16_t* weights = patch + index * rowStride;
        v_int32x4 sum = v_dotprod(v_reinterpret_as_s16(v_load_expand(pixels)), v_load_aligned(weights));
        if constexpr (size > lanes)
            sum += v_dotprod(v_reinterpret_as_s16(v_load_expand(pixels + secondLoad)), v_load_aligned(weights + lanes));
        return sum;
    };
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x) {
            const uchar* pixels = window.ptr<uchar>(y) + x;
            out[y * across + x] = v_reduce_sum((row(pixels + rows * step, rows) + ...));
        }
#else
    const auto row = [&](const uchar* pixels, int index) {
        const std::int16_t* weights = patch + index * rowStride;
        int sum = 0;
        for (int column = 0; column < lanes; ++column)
            sum += weights[column] * pixels[column];
        if constexpr (size > lanes)
            for (int column = 0; column < lanes; ++column)
                sum += weights[lanes + column] * pixels[secondLoad + column];
        return sum;
    };
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x) {
            const uchar* pixels = window.ptr<uchar>(y) + x;
            out[y * across + x] = (row(pixels + rows * step, rows) + ...);
        }
#endif
}

} // namespace

void PatchCorrelation::setPatch(const cv::Mat& patch)
{
    CV_Assert(patch.type() == CV_8UC1 && patch.rows == patch.cols && (patch.rows == 8 || patch.rows == largestPatch));
    size_ = patch.rows;
    sum_ = 0;
    squares_ = 0;
    for (int row = 0; row < size_; ++row) {
        const uchar* values = patch.ptr<uchar>(row);
        std::int16_t* weights = &patch_[row * rowStride];
        for (int column = 0; column < size_; ++column) {
            sum_ += values[column];
            squares_ += values[column] * values[column];
        }
        std::copy_n(values, lanes, weights);
        if (size_ > lanes) {
            // The second load starts 4 pixels on, where the first vector's last 4 pixels are already counted.
            std::fill_n(weights + lanes, lanes - secondLoad, 0);
            std::copy_n(values + lanes, size_ - lanes, weights + 2 * lanes - secondLoad);
        }
    }
}

double PatchCorrelation::patchDeviation() const
{
    const double n = double(size_) * size_;
    const double mean = sum_ / n;
    return std::sqrt(std::max(0.0, squares_ / n - mean * mean));
}

void PatchCorrelation::columnSums(const cv::Mat& window, int down)
{
    const int columns = window.cols;
#if CV_SIMD128
    using namespace cv;
    // Eight columns at a time, the last eight overlapping the others where the window is no multiple of eight
    // wide. The sums of values fit 16 bits, those of squares 32; a square fits 16.
    for (int start = 0; start < columns; start += lanes) {
        const int column = std::min(start, columns - lanes);
        v_uint16x8 sum = v_setzero_u16();
        v_uint32x4 squaresLow = v_setzero_u32(), squaresHigh = v_setzero_u32();
        const auto add = [&](const uchar* pixels, bool entering) {
            const v_uint16x8 values = v_load_expand(pixels + column);
            v_uint32x4 low, high;
            v_expand(v_mul_wrap(values, values), low, high);
            if (entering) {
                sum += values;
                squaresLow += low;
                squaresHigh += high;
            } else {
                sum -= values;
                squaresLow -= low;
                squaresHigh -= high;
            }
        };
        for (int row = 0; row < size_; ++row)
            add(window.ptr<uchar>(row), true);
        for (int y = 0; y < down; ++y) {
            if (y > 0) {
                add(window.ptr<uchar>(y + size_ - 1), true);
                add(window.ptr<uchar>(y - 1), false);
            }
            v_uint32x4 low, high;
            v_expand(sum, low, high);
            int* sums = &columnSums_[y * columns + column];
            int* squares = &columnSquareSums_[y * columns + column];
            v_store(sums, v_reinterpret_as_s32(low));
            v_store(sums + lanes / 2, v_reinterpret_as_s32(high));
            v_store(squares, v_reinterpret_as_s32(squaresLow));
            v_store(squares + lanes / 2, v_reinterpret_as_s32(squaresHigh));
        }
    }
#else
    for (int column = 0; column < columns; ++column) {
        int sum = 0, square = 0;
        for (int row = 0; row < size_; ++row) {
            const int value = window.at<uchar>(row, column);
            sum += value;
            square += value * value;
        }
        for (int y = 0; y < down; ++y) {
            if (y > 0) {
                const int entering = window.at<uchar>(y + size_ - 1, column), leaving = window.at<uchar>(y - 1, column);
                sum += entering - leaving;
                square += entering * entering - leaving * leaving;
            }
            columnSums_[y * columns + column] = sum;
            columnSquareSums_[y * columns + column] = square;
        }
    }
#endif
}

PatchCorrelation::Peak PatchCorrelation::search(const cv::Mat& window, bool zeroMean, cv::Mat& scores,
                                                Refinement refinement)
{
    CV_Assert(size_ > 0 && window.type() == CV_8UC1 && window.rows >= size_ && window.cols >= size_ &&
              window.rows <= largestWindow && window.cols <= largestWindow);
    const int across = window.cols - size_ + 1, down = window.rows - size_ + 1;
    scores.create(down, across, CV_32F);
    if (size_ == largestPatch)
        products<largestPatch>(patch_.data(), window, across, down, products_.data(),
                               std::make_integer_sequence<int, largestPatch>());
    else
        products<8>(patch_.data(), window, across, down, products_.data(), std::make_integer_sequence<int, 8>());

    columnSums(window, down);
    // Along each row of places, over the patch's width.
    for (int y = 0; y < down; ++y) {
        const int* sums = &columnSums_[y * window.cols];
        const int* squares = &columnSquareSums_[y * window.cols];
        int sum = 0, square = 0;
        for (int column = 0; column < size_; ++column) {
            sum += sums[column];
            square += squares[column];
        }
        int* placeSums = &sums_[y * across];
        int* placeSquares = &squareSums_[y * across];
        placeSums[0] = sum;
        placeSquares[0] = square;
        for (int x = 1; x < across; ++x) {
            placeSums[x] = sum += sums[x + size_ - 1] - sums[x - 1];
            placeSquares[x] = square += squares[x + size_ - 1] - squares[x - 1];
        }
    }

    const double n = double(size_) * size_;
    const double energyT = squares_ - double(sum_) * sum_ / n;
    const double zeroMeanEnergyT = zeroMean ? energyT : squares_;
    Peak peak;
    peak.score = -2; // Below any correlation.
    for (int y = 0; y < down; ++y) {
        float* row = scores.ptr<float>(y);
        const int* sums = &sums_[y * across];
        const int* squares = &squareSums_[y * across];
        const int* products = &products_[y * across];
        const auto score = [&](double sumI, double sumII, double product) {
            const double energyI = zeroMean ? sumII - sumI * sumI / n : sumII;
            const double numerator = zeroMean ? product - sum_ * sumI / n : product;
            return zeroMeanEnergyT > 0 && energyI > 0 ? float(numerator / std::sqrt(zeroMeanEnergyT * energyI))
                                                      : 0.0f;
        };
        int x = 0;
#if CV_SIMD128 && CV_SIMD128_64F
        if (zeroMeanEnergyT > 0) {
            using namespace cv;
            const v_float64x2 places = v_setall_f64(n), energyPatch = v_setall_f64(zeroMeanEnergyT),
                              sumPatch = v_setall_f64(sum_), none = v_setzero_f64();
            const auto half = [&](const v_float64x2& sumI, const v_float64x2& sumII, const v_float64x2& product) {
                const v_float64x2 energyI = zeroMean ? sumII - sumI * sumI / places : sumII;
                const v_float64x2 numerator = zeroMean ? product - sumPatch * sumI / places : product;
                return (numerator / v_sqrt(energyPatch * energyI)) & (energyI > none);
            };
            for (; x + 4 <= across; x += 4) {
                const v_int32x4 sumI = v_load(sums + x), sumII = v_load(squares + x);
                const v_int32x4 product = v_load(products + x);
                v_store(row + x, v_cvt_f32(half(v_cvt_f64(sumI), v_cvt_f64(sumII), v_cvt_f64(product)),
                                           half(v_cvt_f64_high(sumI), v_cvt_f64_high(sumII),
                                                v_cvt_f64_high(product))));
            }
        }
#endif
        for (; x < across; ++x)
            row[x] = score(sums[x], squares[x], products[x]);
        for (x = 0; x < across; ++x)
            if (row[x] > peak.score) {
                peak.score = row[x];
                peak.location = {x, y};
            }
    }

    const cv::Point at = peak.location;
    peak.refined = cv::Point2f(float(at.x), float(at.y));
    const bool insideX = at.x > 0 && at.x < across - 1;
    const bool insideY = at.y > 0 && at.y < down - 1;
    const std::optional<cv::Point2f> top =
        refinement == Refinement::quadric && insideX && insideY ? quadricTop(scores, at) : std::nullopt;
    if (top) {
        peak.refined += *top;
    } else {
        if (insideX)
            peak.refined.x +=
                parabolaOffset(scores.at<float>(at.y, at.x - 1), peak.score, scores.at<float>(at.y, at.x + 1));
        if (insideY)
            peak.refined.y +=
                parabolaOffset(scores.at<float>(at.y - 1, at.x), peak.score, scores.at<float>(at.y + 1, at.x));
    }

    const double sumI = sums_[at.y * across + at.x], sumII = squareSums_[at.y * across + at.x];
    const double energyI = sumII - sumI * sumI / n;
    const double product = products_[at.y * across + at.x];
    peak.zeroMeanScore = energyT > 0 && energyI > 0 ? (product - sum_ * sumI / n) / std::sqrt(energyT * energyI) : 0;
    peak.deviation = std::sqrt(std::max(0.0, energyI / n));
    return peak;
}

} // namespace nqar
