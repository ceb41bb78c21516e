#include "nqar2/PatchWarp.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace nqar {
namespace {

constexpr int group = 4;
constexpr int largestPatch = 16;

/// One pixel of the patch at (x, y) of the source, with the border repeated; (x, y) within a pixel of the source.
uchar sample(const uchar* pixels, std::size_t step, int lastColumn, int lastRow, float x, float y)
{
    const int left = cvFloor(x), top = cvFloor(y);
    const float ax = x - float(left), ay = y - float(top);
    const int x0 = std::clamp(left, 0, lastColumn), x1 = std::clamp(left + 1, 0, lastColumn);
    const uchar* upperRow = pixels + std::clamp(top, 0, lastRow) * step;
    const uchar* lowerRow = pixels + std::clamp(top + 1, 0, lastRow) * step;
    const float upper = upperRow[x0] + ax * (upperRow[x1] - upperRow[x0]);
    const float lower = lowerRow[x0] + ax * (lowerRow[x1] - lowerRow[x0]);
    return cv::saturate_cast<uchar>(upper + ay * (lower - upper));
}

} // namespace

void warpPatch(const cv::Mat& source, const cv::Matx33d& toSource, int size, cv::Mat& patch)
{
    CV_Assert(source.type() == CV_8UC1 && !source.empty() && size > 0 && size % group == 0 && size <= largestPatch);
    patch.create(size, size, CV_8UC1);
    const cv::Matx33d& h = toSource;
    const int lastColumn = source.cols - 1, lastRow = source.rows - 1;
    const uchar* pixels = source.ptr<uchar>();
    const std::size_t step = source.step[0];
#if CV_SIMD128 && CV_SIMD128_64F
    using namespace cv;
    // First the places of all pixels, each pixel's neighbours asked of the memory as soon as it is known: a
    // patch's pixels lie far apart in the source, so they come from memory more than from the cache. Then the
    // pixels themselves.
    alignas(16) std::array<float, largestPatch * largestPatch> xs, ys;
    alignas(16) std::array<int, largestPatch * largestPatch> offsets;
    std::array<bool, largestPatch * largestPatch / group> inside;
    for (int row = 0; row < size; ++row) {
        const double x0 = h(0, 1) * row + h(0, 2), y0 = h(1, 1) * row + h(1, 2), w0 = h(2, 1) * row + h(2, 2);
        for (int column = 0; column < size; column += group) {
            const int at = row * size + column;
            // Places in double, as the homography's entries are: the source is hundreds of pixels across.
            const v_float64x2 first(column, column + 1), second(column + 2, column + 3);
            const auto along = [](const v_float64x2& c, double slope, double start) {
                return v_setall_f64(start) + c * v_setall_f64(slope);
            };
            const v_float64x2 w1 = v_setall_f64(1) / along(first, h(2, 0), w0),
                              w2 = v_setall_f64(1) / along(second, h(2, 0), w0);
            v_float32x4 x = v_cvt_f32(along(first, h(0, 0), x0) * w1, along(second, h(0, 0), x0) * w2);
            v_float32x4 y = v_cvt_f32(along(first, h(1, 0), y0) * w1, along(second, h(1, 0), y0) * w2);
            const v_float32x4 zero = v_setzero_f32();
            inside[at / group] = v_check_all((x >= zero) & (x < v_setall_f32(float(lastColumn))) & (y >= zero) &
                                             (y < v_setall_f32(float(lastRow))));
            if (inside[at / group]) {
                v_store_aligned(&offsets[at], v_floor(y) * v_setall_s32(int(step)) + v_floor(x));
                for (int lane = 0; lane < group; ++lane) {
                    __builtin_prefetch(pixels + offsets[at + lane]);
                    __builtin_prefetch(pixels + offsets[at + lane] + step);
                }
            } else {
                // By a border, or beyond it. Places beyond the source by more than a pixel sample its border as
                // well; so do those of no place at all (the maximum gives its second operand for a NaN).
                x = v_min(v_max(x, v_setall_f32(-1)), v_setall_f32(float(lastColumn + 1)));
                y = v_min(v_max(y, v_setall_f32(-1)), v_setall_f32(float(lastRow + 1)));
            }
            v_store_aligned(&xs[at], x);
            v_store_aligned(&ys[at], y);
        }
    }
    for (int row = 0; row < size; ++row) {
        uchar* out = patch.ptr<uchar>(row);
        for (int column = 0; column < size; column += group) {
            const int at = row * size + column;
            if (!inside[at / group]) {
                for (int lane = 0; lane < group; ++lane)
                    out[column + lane] = sample(pixels, step, lastColumn, lastRow, xs[at + lane], ys[at + lane]);
                continue;
            }
            // Each pixel's four neighbours are two pairs of adjacent bytes, gathered into one word.
            alignas(16) std::uint32_t words[group];
            for (int lane = 0; lane < group; ++lane) {
                const uchar* neighbours = pixels + offsets[at + lane];
                std::uint16_t upper, lower;
                std::memcpy(&upper, neighbours, sizeof upper);
                std::memcpy(&lower, neighbours + step, sizeof lower);
                words[lane] = upper | std::uint32_t(lower) << 16;
            }
            const v_float32x4 x = v_load_aligned(&xs[at]), y = v_load_aligned(&ys[at]);
            const v_float32x4 ax = x - v_cvt_f32(v_floor(x)), ay = y - v_cvt_f32(v_floor(y));
            const v_uint32x4 neighbours = v_load_aligned(words), byte = v_setall_u32(0xff);
            const auto toFloat = [](const v_uint32x4& values) { return v_cvt_f32(v_reinterpret_as_s32(values)); };
            const v_float32x4 topLeft = toFloat(neighbours & byte), topRight = toFloat((neighbours >> 8) & byte);
            const v_float32x4 bottomLeft = toFloat((neighbours >> 16) & byte), bottomRight = toFloat(neighbours >> 24);
            const v_float32x4 upper = topLeft + ax * (topRight - topLeft);
            const v_float32x4 lower = bottomLeft + ax * (bottomRight - bottomLeft);
            const v_int32x4 values = v_round(upper + ay * (lower - upper));
            const v_int16x8 narrow = v_pack(values, values);
            const std::uint32_t bytes = v_reinterpret_as_u32(v_pack_u(narrow, narrow)).get0();
            std::memcpy(out + column, &bytes, sizeof bytes);
        }
    }
#else
    for (int row = 0; row < size; ++row) {
        uchar* out = patch.ptr<uchar>(row);
        const double x0 = h(0, 1) * row + h(0, 2), y0 = h(1, 1) * row + h(1, 2), w0 = h(2, 1) * row + h(2, 2);
        for (int column = 0; column < size; ++column) {
            const double w = 1 / (h(2, 0) * column + w0);
            const float x = float((h(0, 0) * column + x0) * w), y = float((h(1, 0) * column + y0) * w);
            out[column] = sample(pixels, step, lastColumn, lastRow, x >= -1 ? std::min(x, float(lastColumn + 1)) : -1.0f,
                                 y >= -1 ? std::min(y, float(lastRow + 1)) : -1.0f);
        }
    }
#endif
}

} // namespace nqar
