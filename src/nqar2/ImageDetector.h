#pragma once

#include "nqar2/Detector.h"
#include "nqar2/ImageKit.h"
#include "nqar2/PatchCorrelation.h"

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <vector>

namespace nqar {

/// The detector "image": finds the figures of its kit by matching descriptors while fewer are tracked than the kit
/// allows, follows the found ones from frame to frame by patch matching over a three-level pyramid, and reports the
/// point correspondences of each followed figure. Runs on its detection thread.
///
/// A frame is searched at the working width first, which finds the larger pictures at little cost. Where that finds
/// nothing of what is sought, a wider frame is searched again at its full size, and in a frame more than six times
/// the working width at widths between, each six times the last: the smaller pictures are found there. A figure is
/// followed at the coarsest of the widths 320, 640, 1280 and so on up to the frame's, at which it is large enough to
/// follow.
///
/// While nothing is followed, each frame is searched before it is tracked, and so is a frame in which following loses
/// every figure. While some figures are followed and the kit may follow more, a frame is searched on a thread of the
/// search's own, and the frames that come meanwhile are only tracked: the followed figures keep the camera's pace.
/// What that search finds is taken up `asideLag` frames after the frame searched, waiting for the search only where
/// it has not ended by then, and followed through the frames between to where it is now. Which frames are searched,
/// and what is found and reported in each frame, thus follow from the frames detected alone, however long the search
/// takes beside them. A camera's frame that comes while a detection runs is dropped, so that the frames detected
/// from a camera that the detector cannot keep up with depend on timing anyway: the wait ends there when a camera
/// offers the next frame, and the search is taken up at the first frame after it that finds it ended, so that the
/// followed figures keep the camera's pace.
class ImageDetector : public Detector {
public:
    /// Frames are searched and followed at most this wide first (level 0 of the working pyramid).
    static constexpr int workingWidth = 320;
    /// How many frames after the frame that it searches a search on its own thread is taken up: a tenth of a second
    /// at 30 frames a second, more than a search of a 640 by 480 frame takes on a loaded machine. The grey frames
    /// between are kept until then.
    static constexpr std::uint64_t asideLag = 3;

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
    /// The frame at one scale, and the two coarser levels that tracking searches first.
    struct Pyramid {
        /// Level-0 pixels per frame pixel.
        float scale = 1.0f;
        std::array<cv::Mat, 3> levels;
        /// Whether all three levels hold the current frame.
        bool built = false;
    };
    /// A figure to look for, with the most correspondences to try for it, and the corners, in frame pixels, of a place
    /// that following refuted in this frame (none where empty).
    struct Sought {
        std::size_t figure;
        std::size_t capacity;
        std::vector<cv::Point2f> refuted;
    };
    /// A figure found in a frame: its homography from its detection pixels, and its corners, in frame pixels.
    struct Found {
        std::size_t figure;
        cv::Mat homography;
        std::vector<cv::Point2f> corners;
    };
    /// A search of one frame, on any thread: it reads only what the kit's figures never change. A place found again
    /// where following refuted it is held back until the search ends.
    struct Search {
        cv::Size size;
        std::vector<Found> found;
        std::vector<Found> refound;
    };
    /// A search on a thread of its own: the number of the frame that it searches, and the grey frames detected since,
    /// through which what it finds is followed when it is taken up; late once a camera's frame was dropped while its
    /// detection waited for it.
    struct Aside {
        std::future<Search> search;
        std::uint64_t frame = 0;
        std::vector<cv::Mat> since;
        bool late = false;
    };

    /// Of findFigures(): search at every finer width.
    static constexpr std::size_t everyWidth = std::size_t(-1);

    /// The untracked figures, when the kit may follow more than it does, with the places refuted in this frame.
    std::vector<Sought> wantedFigures() const;
    /// Searches the working image, then the frame at the finer widths for what that misses, until `room` figures
    /// are found; for another `turn` than everyWidth (the number of searches in a row that found nothing, less one),
    /// at the finer widths only where it is their turn or where the working width glimpses a figure that it cannot
    /// place. A figure found at its `refuted` place is taken there only where it is found nowhere else. The frame is
    /// grey and at its full size, but for rows that `completeFrame` converts, which it calls before reading them.
    static Search findFigures(const ImageKit& kit, const cv::Mat& working, const cv::Mat& frame,
                              const std::function<void()>& completeFrame, std::vector<Sought> sought,
                              std::size_t room, std::size_t turn = everyWidth);
    /// Adds the figures found in one image of the frame, `scale` of its pixels a frame pixel, to the search, and
    /// takes them from those sought. A fine search describes at most `most` keypoints. Returns the most matches
    /// that any figure still sought had.
    static std::size_t findIn(const ImageKit& kit, const cv::Mat& image, float scale, bool fine, std::size_t most,
                       std::vector<Sought>& sought, Search& search);
    /// Tracks the figures found, up to what the kit may follow, from this frame on.
    void adopt(const Search& search);
    /// Starts the search of the current frame on a thread of its own.
    void startAside(const std::vector<Sought>& sought);
    /// Once the search beside has run its `asideLag` frames, waits for it if need be, follows what it found through
    /// the frames since to the current frame and adopts it there; before then, keeps the current frame for that.
    void advanceAside();
    /// Waits for the search beside until it ends or a camera offers another frame; whether it ended.
    bool awaitAside();
    /// Waits for the search beside, if one runs, and forgets it: the current frame is searched at once instead.
    void dropAside();
    /// Follows the figures just found through the frames kept since the frame searched; those that it loses are
    /// dropped. Leaves the current frame's pyramids as they were.
    void followThrough(const std::vector<cv::Mat>& since);
    /// The turn of the next search of a frame with nothing followed, as findFigures takes it.
    std::size_t searchTurn() const;
    /// The grey frame, whole, or only the rows that the working level needs, or none of it where the working level is
    /// made from the colour pixels that it reads; and the working level.
    void makePyramid(const Image& image, bool whole);
    void convertRows(const Image& image, int first, int end);
    /// The rest of the grey frame, where makePyramid() left it unconverted.
    void completeGrey();
    static float workingScale(int width);
    static cv::Size workingSize(cv::Size frame);
    /// The working pyramid's level 0 for the grey frame, and the finer pyramids made anew.
    void makeWorkingLevel();
    /// The pyramid's levels for the current frame, made once a frame.
    Pyramid& buildPyramid(std::size_t index);
    /// The index of the coarsest pyramid at which a figure with those corners, in frame pixels, is large enough to
    /// follow; one coarser than `current` only where it is well larger than that.
    std::size_t choosePyramid(const std::vector<cv::Point2f>& corners, std::size_t current) const;
    /// The coarsest level of a pyramid at which a figure with those corners, in its level-0 pixels, is searched.
    int firstLevel(const std::vector<cv::Point2f>& corners) const;
    std::size_t indexOf(const ImageKit::Figure& figure) const;
    /// Follows the figure into the current frame from those corners, in frame pixels; null when it is lost.
    ImageKit::FigureData* followFrom(ImageKit::Figure& figure, std::size_t index, std::vector<cv::Point2f> inFrame);
    /// Where the tracker expects the figure's corners in this frame, in frame pixels; where it does not answer,
    /// where they were last.
    std::vector<cv::Point2f> predictCorners(ImageKit::Figure& figure, const Pyramid& pyramid,
                                            const ref_ptr<VideoInput::Frame>& frame);
    bool searchLevel(ImageKit::Figure& figure, const Pyramid& pyramid, int level);
    bool findPoint(ImageKit::FigureData& data, const Pyramid& pyramid, const cv::Matx33d& homography,
                   const cv::Matx33d& inverse, int level, std::size_t point);
    /// Places the inliers of the last estimation anew in the frame at its full size, and estimates the homography
    /// from them; false when too few are found there. A figure that detection placed in this frame is searched
    /// farther. `before` maps the model to where the figure was placed in the frame before, in frame pixels, where
    /// it was: the patches are then smeared along each point's way since, as far as the frame shows it smeared. Where
    /// it was not, they are smeared as a few of them match best. The points of a picture seen still in this frame
    /// or any before are placed between pixels at the top of their scores' quadric, those of one only seen moving
    /// along the axes.
    bool refine(ImageKit::Figure& figure, const Pyramid& pyramid, bool placedByDetection,
                const std::optional<cv::Matx33d>& before);
    /// A point of the frame at its full size, and the correlation of its patch there.
    struct FoundPoint {
        cv::Point2f place;
        float score = 0;
    };
    /// A point to refine: its model point, and where the coarse levels' homography puts it in the frame.
    struct RefinedPoint {
        cv::Point2f model;
        cv::Point2f predicted;
        /// Its way in frame pixels since the frame before, where that is known.
        cv::Point2f way;
        /// Where its patch is found first without a smear.
        std::optional<FoundPoint> sharp;
        /// Where a point that tried the smears of findSmear is found with the smear chosen, whether found or not.
        std::optional<std::optional<FoundPoint>> smeared;
    };
    /// Of its way since the frame before, the share over which the points' patches are smeared as the frame shows
    /// them: the one at which a few of them match best, or none.
    double chooseSmear(ImageKit::FigureData& data, const cv::Matx33d& inverse, const std::vector<RefinedPoint>& points,
                       int radius);
    /// A smear of the whole frame, in frame pixels: the same for every point, or a turn about a centre, which smears
    /// each point across its way from the centre, as far as it lies from it.
    struct FrameSmear {
        cv::Point2f along;
        cv::Point2f centre;
        /// Radians.
        float turn = 0;
        cv::Point2f at(const cv::Point2f& point) const
        {
            return turn == 0 ? along : turn * cv::Point2f(centre.y - point.y, point.x - centre.x);
        }
    };
    /// Where the points' way since the frame before is not known: the smear at which a few of them match best, along
    /// one direction or turning about `centre` (frame pixels), or none.
    /// The points that try them keep where they are found with the smear chosen.
    FrameSmear findSmear(ImageKit::FigureData& data, const cv::Matx33d& inverse, std::vector<RefinedPoint>& points,
                         int radius, const cv::Point2f& centre);
    /// Looks for a model point's patch in the frame, within `radius` frame pixels of where the homography moved by
    /// `offset` puts it, as that homography shows it, smeared evenly along `smear` (frame pixels, centred on the
    /// point) as a shutter open while the point moves that far does; `inverse` maps the frame to the model and
    /// `predicted` is where the homography itself puts the point. The peak is placed between pixels as `placing`
    /// asks.
    std::optional<FoundPoint>
    findInFrame(ImageKit::FigureData& data, const cv::Matx33d& inverse, const cv::Point2f& predicted,
                const cv::Point2f& offset, int radius, const cv::Point2f& smear = {},
                PatchCorrelation::Refinement placing = PatchCorrelation::Refinement::alongAxes);
    /// Whether the points, where first found without a smear, lie where `before` placed them (frame pixels): the
    /// median of them within `stillWay`.
    static bool stillSince(const cv::Matx33d& before, const std::vector<RefinedPoint>& points);
    /// Into `data.patch`: the model's look of the frame's patch at `origin` (frame pixels), smeared along `smear`.
    void warpSmeared(ImageKit::FigureData& data, const cv::Matx33d& inverse, const cv::Point2f& origin,
                     const cv::Point2f& smear);
    void report(const ImageKit::Figure& figure, const Pyramid& pyramid, ImageKit::FigureData& data,
                Objects& objects) const;
    /// Between level-0 pixels and frame pixels, whose centres are not at the same places.
    static cv::Point2f toFrame(float scale, const cv::Point2f& level0);
    static cv::Point2f toLevel0(float scale, const cv::Point2f& frame);

    ref_ptr<ImageKit> kit_;
    cv::Mat gray_;
    /// The frame, while rows of gray_ are still to be converted from it; whether the rows that the working level is
    /// made of are converted, or none.
    Image colour_;
    bool sampledRows_ = true;
    /// The pixels of the frame that the working level is made from, kept from frame to frame.
    cv::Mat colourSampled_;
    cv::Mat greySampled_;
    float scale_ = 1.0f;
    /// At the working width, then each twice as wide as the last, up to the frame's full size.
    std::vector<Pyramid> pyramids_;
    /// Per figure of the kit, the pyramid that it is followed at; its corners and homography are in that pyramid's
    /// level-0 pixels.
    std::vector<std::size_t> followedAt_;
    std::array<float, 3> levelScales_{1.0f, 0.65f, 0.3f};
    /// The figures that detection found in the current frame.
    std::vector<const ImageKit::Figure*> foundNow_;
    /// Of those, the ones not followed since: their corners are where detection placed them.
    std::vector<const ImageKit::Figure*> placedByDetection_;
    /// Where detection placed the figures found in the current frame; of those places, the ones that following
    /// refuted, which the frame's next search takes only where it finds the figure nowhere else.
    std::vector<Found> adopted_;
    std::vector<Found> refuted_;
    /// Per figure of the kit, the frame numbered when it was last placed, and its corners there in frame pixels.
    struct Placing {
        std::uint64_t frame = 0;
        std::vector<cv::Point2f> corners;
    };
    std::vector<Placing> placedLast_;
    /// Per figure of the kit, whether it has been followed still in any frame.
    std::vector<bool> seenStill_;
    /// Scratch of tracking, kept from frame to frame.
    PatchCorrelation correlation_;
    cv::Mat smearSum_;
    cv::Mat smearSample_;
    std::vector<RefinedPoint> toRefine_;
    std::vector<ImageKit::FigureData::Match> refined_;
    std::vector<uchar> flags_;
    /// Whether the last refinement smeared its patches along the points' ways since the frame before.
    bool smearedAlongWays_ = false;
    /// The search on its own thread, from its start until it is taken up.
    Aside aside_;
    /// The frames detected so far, numbering them.
    std::uint64_t frameNumber_ = 0;
    /// How many searches in a row, of frames with nothing followed, have found nothing.
    std::size_t emptySearches_ = 0;
};

} // namespace nqar
