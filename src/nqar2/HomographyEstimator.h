#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace nqar {

/// Estimates a homography robustly from point correspondences sorted best first: samples of four drawn from a
/// growing head of the list (progressive sampling, so that the best-scored correspondences are tried first), a guess
/// tried before any sample, as many samples as the confidence asks for the largest share of inliers found so far,
/// and a least-squares fit to the inliers at the end. Keeps its buffers and its sequence of samples from call to
/// call; one thread at a time.
class HomographyEstimator {
public:
    struct Settings {
        /// The largest distance, in pixels of the second points, at which a correspondence is an inlier.
        double threshold = 3;
        int maxIterations = 1000;
        /// The probability with which the samples drawn include one of inliers only.
        double confidence = 0.999;
        /// Fewer inliers than this make no homography.
        int minInliers = 7;
    };

    /// The homography from `from` to `to`, and in `inliers` a flag per correspondence; the number of inliers, or 0
    /// when no homography has at least `minInliers` of them (then `homography` is unchanged). `guess`, when given,
    /// is tried first, as a sample would be.
    int estimate(std::span<const cv::Point2f> from, std::span<const cv::Point2f> to, const Settings& settings,
                 const cv::Matx33d* guess, cv::Matx33d& homography, std::vector<uchar>& inliers);

    /// For each flagged correspondence, how far, in pixels of the second points, the least-squares homography of the
    /// other flagged ones maps its first point from its second: how far the others place it from where it was found.
    /// Zero for the correspondences not flagged, and infinite where the others make no homography.
    static std::vector<double> leftOutDistances(std::span<const cv::Point2f> from, std::span<const cv::Point2f> to,
                                                const std::vector<uchar>& flags);

private:
    int countInliers(const cv::Matx33d& homography, double threshold, int enough, std::vector<uchar>& flags) const;
    bool fit(const std::vector<uchar>& flags, cv::Matx33d& homography) const;
    unsigned nextRandom(unsigned below);

    std::span<const cv::Point2f> from_;
    std::span<const cv::Point2f> to_;
    std::vector<uchar> candidate_;
    std::uint64_t random_ = 0x853c49e6748fea9bULL;
};

} // namespace nqar
