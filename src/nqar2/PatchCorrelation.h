#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>

namespace nqar {

/// The normalised correlation of one small square patch of grey levels with every place of a small window, as
/// cv::matchTemplate gives it (TM_CCORR_NORMED, or TM_CCOEFF_NORMED with the means taken out), and what judges the
/// best place. Patches of 8 or 12 pixels and windows of at most 32 on a side: at these sizes the products, done
/// here with vector instructions, cost less than OpenCV's set-up and its threads. Reused from search to search; one
/// thread at a time.
class PatchCorrelation {
public:
    static constexpr int largestPatch = 12;
    static constexpr int largestWindow = 32;

    /// The best place of a search.
    struct Peak {
        /// Top-left pixel of the place in the window; the first of equal scores in row order.
        cv::Point location;
        /// Location refined between pixels, as the search's refinement asks; at the window's edge, along the axes
        /// where it can.
        cv::Point2f refined;
        /// The correlation there, as searched: with the means taken out or not.
        float score = 0;
        /// The correlation there with the means taken out.
        double zeroMeanScore = 0;
        /// The standard deviation of the window's grey levels there.
        double deviation = 0;
    };

    /// How a search places its best place between pixels.
    enum class Refinement {
        /// A parabola through each pair of neighbours of the score, along each axis apart.
        alongAxes,
        /// The top of the quadric through the 3 by 3 scores about it, twist and all; along the axes where it has
        /// none.
        quadric,
    };

    /// Takes the patch (CV_8UC1, 8 or 12 pixels square) that the searches look for.
    void setPatch(const cv::Mat& patch);
    /// The standard deviation of the patch's grey levels.
    double patchDeviation() const;

    /// Scores every place of the window (CV_8UC1, at least as large as the patch) into `scores` (CV_32F, the
    /// window's size less the patch's plus one). Where the patch or the place has no energy (with the means taken
    /// out: no contrast), the score is 0.
    Peak search(const cv::Mat& window, bool zeroMean, cv::Mat& scores, Refinement refinement = Refinement::alongAxes);

private:
    /// Per row of places and column of the window, the sums of its values and of their squares over the patch's
    /// height.
    void columnSums(const cv::Mat& window, int down);

    int size_ = 0;
    /// The patch's rows as 16-bit values, padded with zeros to whole vectors.
    alignas(16) std::array<std::int16_t, largestPatch * 16> patch_{};
    int sum_ = 0;
    int squares_ = 0;
    /// Per place of the window, row after row: the products with the patch, and the sums of the window's values
    /// and of their squares under the patch; per row of places and column, those sums over the patch's height.
    using PerPlace = std::array<int, largestWindow * largestWindow>;
    PerPlace products_{};
    PerPlace sums_{};
    PerPlace squareSums_{};
    PerPlace columnSums_{};
    PerPlace columnSquareSums_{};
};

} // namespace nqar
