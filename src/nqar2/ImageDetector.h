#pragma once

#include "nqar2/Detector.h"
#include "nqar2/ImageKit.h"
#include "nqar2/PatchCorrelation.h"

#include <array>

namespace nqar {

/// The detector "image": finds the figures of its kit by matching descriptors while fewer are tracked than the kit
/// allows, follows the found ones from frame to frame by patch matching over a three-level pyramid, and reports the
/// point correspondences of each followed figure. Runs on its detection thread.
class ImageDetector : public Detector {
public:
    /// Frames are processed at most this wide (pyramid level 0).
    static constexpr int workingWidth = 320;

    explicit ImageDetector(const ref_ptr<ImageKit>& kit);

    /// Throws nqar::Exception for frames with other than 1 or 3 channels.
    void detect(const ref_ptr<VideoInput::Frame>& frame) override;
    void removeSource(const VideoInput*) override {}

    /// Looks for untracked figures; false when enough are tracked already.
    bool detectNewFigures();

    /// Follows a tracked figure into the frame, from where the tracker predicts it, or from where detection found it
    /// in this frame; null when it is lost.
    ImageKit::FigureData* trackFigure(const std::shared_ptr<ImageKit::Figure>& figure,
                                      const ref_ptr<VideoInput::Frame>& frame);

    const ref_ptr<ImageKit>& getKit() const { return kit_; }

private:
    void makePyramid(const Image& image);
    void predictCorners(ImageKit::Figure& figure, const ref_ptr<VideoInput::Frame>& frame);
    bool searchLevel(ImageKit::Figure& figure, int level);
    bool findPoint(ImageKit::FigureData& data, const cv::Matx33d& homography, const cv::Matx33d& inverse, int level,
                   std::size_t point);
    /// Places the inliers of the last estimation anew in the frame at its full size, and estimates the homography
    /// from them; false when too few are found there.
    bool refine(ImageKit::Figure& figure);
    void report(const ImageKit::Figure& figure, ImageKit::FigureData& data, Objects& objects) const;
    /// Between level-0 pixels and frame pixels, whose centres are not at the same places.
    cv::Point2f toFrame(const cv::Point2f& level0) const;
    cv::Point2f toLevel0(const cv::Point2f& frame) const;

    ref_ptr<ImageKit> kit_;
    cv::Mat gray_;
    float scale_ = 1.0f;
    std::array<cv::Mat, 3> pyramid_;
    std::array<float, 3> levelScales_{1.0f, 0.65f, 0.3f};
    std::vector<cv::KeyPoint> frameKeypoints_;
    cv::Mat frameDescriptors_;
    /// The figures that detection found in the current frame.
    std::vector<const ImageKit::Figure*> foundNow_;
    /// Scratch of tracking, kept from frame to frame.
    PatchCorrelation correlation_;
    std::vector<ImageKit::FigureData::Match> refined_;
    std::vector<uchar> flags_;
};

} // namespace nqar
