#pragma once

#include "support/ArScenes.h"

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

/// The programs that the marker engine's findings are judged against, on the same frames: OpenCV's square markers for
/// printed markers, and ORB features matched by brute force with a homography for pictures.
namespace test::ar {

/// A square marker of OpenCV's 4 by 4 dictionary, `size` wide from edge to edge of its black square, on white paper
/// a fifth of that wider on each side.
Target squareMarker(int id, double size);

/// The poses of the square markers of that id in the frame, from their corners and the camera.
std::vector<Pose> findSquareMarkers(const cv::Mat& frame, int id, double size, const Camera& camera = {});

/// A picture's finder: ORB keypoints of the picture, matched to the frame's by Hamming distance with the ratio test,
/// and a RANSAC homography from them.
class OrbFinder {
public:
    /// The picture is grey.
    explicit OrbFinder(const cv::Mat& picture);

    /// Where the picture's corners lie in the frame, when at least 10 matches agree on a homography.
    std::optional<std::vector<cv::Point2f>> find(const cv::Mat& frame) const;

private:
    cv::Mat picture_;
    std::vector<cv::KeyPoint> keypoints_;
    cv::Mat descriptors_;
};

/// The corners of a target of that width and height at the pose, in the picture's order.
std::vector<cv::Point2f> projectedCorners(const Target& target, const Pose& pose, const Camera& camera = {});

/// The pose of a target of that width and height from where its corners lie in the frame, in the picture's order.
Pose poseOfCorners(const Target& target, const std::vector<cv::Point2f>& corners, const Camera& camera = {});

/// The largest distance, in pixels, between corresponding corners.
double farthestCorner(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b);

} // namespace test::ar
