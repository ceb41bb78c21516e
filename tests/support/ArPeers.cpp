/*
 * Makes and finds targets with OpenCV's own detectors, to compare results on the same frames. A
 * square marker goes into a frame as a `Target` and comes back as poses, while `OrbFinder` keeps a
 * picture's features from construction on and returns corners, which `poseOfCorners` turns into a
 * pose. Corners run in one order throughout: top left, top right, bottom right, bottom left.
 */
#include "support/ArPeers.h"

#include <opencv2/aruco.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace test::ar {
namespace {

const cv::Ptr<cv::aruco::Dictionary>& dictionary()
{
    static const cv::Ptr<cv::aruco::Dictionary> shared = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_4X4_50);
    return shared;
}

constexpr int markerPixels = 240;
constexpr double margin = 0.2;
constexpr int orbFeatures = 2000;
constexpr float ratio = 0.75f;
constexpr double ransacThreshold = 3.0;
constexpr int leastAgreeing = 10;

cv::Mat grey(const cv::Mat& frame)
{
    // A frame with one channel is returned as it is, sharing its pixels, so callers must not write
    // to the result.
    if (frame.channels() == 1)
        return frame;
    cv::Mat result;
    cv::cvtColor(frame, result, cv::COLOR_BGR2GRAY);
    return result;
}

} // namespace

Target squareMarker(int id, double size)
{
    cv::Mat marker;
    // The black border is one cell wide, which makes 6 cells across with the 4 of the pattern, 40
    // pixels each.
    cv::aruco::drawMarker(dictionary(), id, markerPixels, marker, 1);
    const int border = static_cast<int>(markerPixels * margin);
    cv::Mat paper;
    cv::copyMakeBorder(marker, paper, border, border, border, border, cv::BORDER_CONSTANT, cv::Scalar(255));
    // `size` measures the black square alone, so the target grows with its paper: 48 pixels on
    // each side make 336 columns, and the extent is 336 / 240 = 1.4 times `size`.
    const double extent = size * paper.cols / markerPixels;
    return {paper, extent, extent};
}

std::vector<Pose> findSquareMarkers(const cv::Mat& frame, int id, double size, const Camera& camera)
{
    std::vector<std::vector<cv::Point2f>> corners;
    std::vector<int> ids;
    cv::aruco::detectMarkers(grey(frame), dictionary(), corners, ids);
    const double half = size / 2;
    // In the order in which detectMarkers lists corners, clockwise from the marker's own top left,
    // with y pointing down. Another order would give a turned or mirrored pose.
    const std::vector<cv::Point3d> square{{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
    std::vector<Pose> poses;
    for (std::size_t marker = 0; marker < ids.size(); ++marker) {
        if (ids[marker] != id)
            continue;
        Pose pose;
        cv::solvePnP(square, corners[marker], camera.intrinsic, cv::noArray(), pose.rotation, pose.position, false,
                     cv::SOLVEPNP_IPPE);
        poses.push_back(pose);
    }
    return poses;
}

OrbFinder::OrbFinder(const cv::Mat& picture) : picture_(grey(picture))
{
    cv::ORB::create(orbFeatures)->detectAndCompute(picture_, cv::noArray(), keypoints_, descriptors_);
}

std::optional<std::vector<cv::Point2f>> OrbFinder::find(const cv::Mat& frame) const
{
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    cv::ORB::create(orbFeatures)->detectAndCompute(grey(frame), cv::noArray(), keypoints, descriptors);
    // Without features on either side there is nothing to match, so the picture counts as not
    // found.
    if (descriptors.empty() || descriptors_.empty())
        return std::nullopt;
    std::vector<std::vector<cv::DMatch>> pairs;
    cv::BFMatcher(cv::NORM_HAMMING).knnMatch(descriptors_, descriptors, pairs, 2);
    std::vector<cv::Point2f> from, to;
    // A match counts when it is clearly better than the runner-up: distances 30 and 50 pass, as 30
    // < 37.5, but 40 and 50 do not. A frame with a single keypoint gives no runner-up, hence the
    // size check.
    for (const auto& pair : pairs)
        if (pair.size() == 2 && pair[0].distance < ratio * pair[1].distance) {
            // The picture was the query and the frame the train side, so the homography leads from
            // picture to frame.
            from.push_back(keypoints_[pair[0].queryIdx].pt);
            to.push_back(keypoints[pair[0].trainIdx].pt);
        }
    if (from.size() < leastAgreeing)
        return std::nullopt;
    cv::Mat inliers;
    const cv::Mat homography = cv::findHomography(from, to, cv::RANSAC, ransacThreshold, inliers);
    // Enough matches may still disagree, so the count is taken again over those within 3 pixels of
    // the homography.
    if (homography.empty() || cv::countNonZero(inliers) < leastAgreeing)
        return std::nullopt;
    const float w = static_cast<float>(picture_.cols), h = static_cast<float>(picture_.rows);
    // The picture's outer edges, as projectedCorners() gives them.
    const std::vector<cv::Point2f> edges{{-0.5f, -0.5f}, {w - 0.5f, -0.5f}, {w - 0.5f, h - 0.5f}, {-0.5f, h - 0.5f}};
    std::vector<cv::Point2f> corners;
    cv::perspectiveTransform(edges, corners, homography);
    return corners;
}

std::vector<cv::Point2f> projectedCorners(const Target& target, const Pose& pose, const Camera& camera)
{
    const double w = target.width / 2, h = target.height / 2;
    std::vector<cv::Point2f> corners;
    for (const cv::Point3d& corner : {cv::Point3d(-w, -h, 0), {w, -h, 0}, {w, h, 0}, {-w, h, 0}})
        corners.push_back(camera.project(pose, corner));
    return corners;
}

Pose poseOfCorners(const Target& target, const std::vector<cv::Point2f>& corners, const Camera& camera)
{
    const double w = target.width / 2, h = target.height / 2;
    // Must list the corners in the same order as `projectedCorners`, since solvePnP pairs them
    // with `corners` by index.
    const std::vector<cv::Point3d> plane{{-w, -h, 0}, {w, -h, 0}, {w, h, 0}, {-w, h, 0}};
    Pose pose;
    cv::solvePnP(plane, corners, camera.intrinsic, cv::noArray(), pose.rotation, pose.position, false,
                 cv::SOLVEPNP_IPPE);
    return pose;
}

double farthestCorner(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b)
{
    double farthest = 0;
    // Corners without a partner in the other list are left out, so an empty list gives 0.
    for (std::size_t corner = 0; corner < std::min(a.size(), b.size()); ++corner)
        farthest = std::max(farthest, double(cv::norm(a[corner] - b[corner])));
    return farthest;
}

} // namespace test::ar
