#pragma once

#include "nqar2/Detector.h"
#include "nqar2/ImageKit.h"
#include "nqar2/PatchCorrelation.h"

#include <array>
#include <future>
#include <vector>

namespace nqar {

/// The detector "image": finds the figures of its kit by matching descriptors while fewer are tracked than the kit
/// allows, follows the found ones from frame to frame by patch matching over a three-level pyramid, and reports the
/// point correspondences of each followed figure. Runs on its detection thread.
///
/// While nothing is followed, each frame is searched before it is tracked. While some figures are followed and the
/// kit may follow more, a frame is searched on a thread of the search's own, and the frames that come meanwhile are
/// only tracked: the followed figures keep the camera's pace. What that search finds is tracked from the frame after
/// it ends, from where it was found.
class ImageDetector : public Detector {
public:
    /// Frames are processed at most this wide (pyramid level 0).
    static constexpr int workingWidth = 320;

    explicit ImageDetector(const ref_ptr<ImageKit>& kit);
    /// Returns once a search in progress has ended.
    ~ImageDetector() override;

    /// Throws nqar::Exception for frames with other than 1 or 3 channels.
    void detect(const ref_ptr<VideoInput::Frame>& frame) override;
    void removeSource(const VideoInput*) override {}

    /// Looks for untracked figures in the current frame, at once; false when enough are tracked already, or when
    /// every figure is.
    bool detectNewFigures();

    /// Follows a tracked figure into the frame, from where the tracker predicts it, or from where detection found it
    /// in this frame; null when it is lost.
    ImageKit::FigureData* trackFigure(const std::shared_ptr<ImageKit::Figure>& figure,
                                      const ref_ptr<VideoInput::Frame>& frame);

    const ref_ptr<ImageKit>& getKit() const { return kit_; }

private:
    /// A figure to look for, with the most correspondences to try for it.
    struct Sought {
        std::size_t figure;
        std::size_t capacity;
    };
    /// A figure found in a working image: its homography from its detection pixels, and its corners there.
    struct Found {
        std::size_t figure;
        cv::Mat homography;
        std::vector<cv::Point2f> corners;
    };
    /// A search of one working image, on any thread: it reads only what the kit's figures never change.
    struct Search {
        cv::Size size;
        std::vector<Found> found;
    };

    /// The untracked figures, when the kit may follow more than it does.
    std::vector<Sought> wantedFigures() const;
    static Search findFigures(const ImageKit& kit, const cv::Mat& working, const std::vector<Sought>& sought);
    /// Tracks the figures found, up to what the kit may follow, from this frame on.
    void adopt(const Search& search);
    /// Adopts what a finished search found; waits for the search first when `wait`.
    void collectSearch(bool wait);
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
    /// The figures that detection found in the current frame.
    std::vector<const ImageKit::Figure*> foundNow_;
    /// Scratch of tracking, kept from frame to frame.
    PatchCorrelation correlation_;
    std::vector<ImageKit::FigureData::Match> refined_;
    std::vector<uchar> flags_;
    /// The search on its own thread, while one runs.
    std::future<Search> search_;
};

} // namespace nqar
