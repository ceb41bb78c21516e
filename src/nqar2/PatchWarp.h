#pragma once

#include <opencv2/core.hpp>

namespace nqar {

/// Fills `patch` (CV_8UC1, `size` pixels square, `size` a multiple of 4) from `source` (CV_8UC1): pixel (column,
/// row) of the patch is the source at `toSource` (column, row), interpolated linearly, with the source's border
/// repeated beyond it. By hand and four pixels at a time: for patches this small, a remap or a warp costs more in
/// its maps, its set-up and its threads than the samples.
void warpPatch(const cv::Mat& source, const cv::Matx33d& toSource, int size, cv::Mat& patch);

} // namespace nqar
