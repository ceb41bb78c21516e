#include "nqar2/ImageDetector.h"
#include "foundation/Logger.h"
#include "nqar2/Clock.h"
#include "nqar2/ImageOps.h"
#include "nqar2/PatchCorrelation.h"
#include "nqar2/PatchWarp.h"
#include "nqar2/base/Exception.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <utility>

namespace nqar {
namespace {

const auto& logger = NQ::Logger::Registry::category("nqar2.ImageDetector");

/// Detection: the largest descriptor distance used, in bits, and the fewest correspondences tried.
constexpr float maxMatchDistance = 90;
constexpr std::size_t minCorrespondences = 8;
/// The most matches of a figure that the search at the working width cannot place, from which it looks again at the
/// finer widths in that frame, whoever's turn it is: half of what a placing needs. Clutter alone gives a figure fewer
/// in most frames.
constexpr std::size_t glimpseMatches = minCorrespondences / 2;

/// Homography estimation: iterations, confidence and the fewest inliers accepted.
constexpr int estimatorIterations = 1000;
constexpr double estimatorConfidence = 0.999;
constexpr int minInliers = 7;
constexpr double detectionThreshold = 3.0;

/// Tracking, per pyramid level 0, 1 and 2: search radius in level pixels and estimation threshold in level-0 pixels.
constexpr std::array<int, 3> searchRadius{7, 7, 9};
constexpr std::array<double, 3> trackingThreshold{2.9, 2.9, 4.9};
constexpr std::size_t newMatchesPerLevel = 16;
constexpr int patchSize = 8;
constexpr int patchHalf = patchSize / 2;
constexpr double minCorrelation = 0.95;
/// The least standard deviation, in grey levels, of a patch and of the place where it is found. Correlation without
/// the mean taken out scores a flat area (a hand over the picture, a blank wall) high against any patch whose own
/// contrast is small beside its brightness, so a flat template or a flat match tells nothing.
constexpr double minContrast = 6;
/// The least correlation, with the means taken out, of a patch and of the place where it is found. The plain
/// correlation scores many a textured place high against a patch, since both are mostly their brightness: a
/// photograph, a sleeve or another print over the picture would lend it patches of its own.
constexpr double minZeroMeanCorrelation = 0.8;
/// The final refinement in the camera frame itself: patch size and search radius in frame pixels, and the
/// estimator's threshold in level-0 pixels for the refined points. The radius is that of a frame twice level 0's
/// width; a wider frame is searched as far in level-0 pixels, as far as the correlation's window allows.
constexpr int refinePatchSize = 12;
constexpr int refineRadius = 3;
constexpr int maxRefineRadius = (PatchCorrelation::largestWindow - refinePatchSize) / 2;
constexpr double refineThreshold = 1.0;
/// How far, in frame pixels, a refined point is looked for again about where it was found first.
constexpr int againRadius = 1;
/// A camera that moves while its shutter is open smears the picture along each point's way, as far as the shutter
/// is open of the time between frames, and a patch of the sharp picture matches the smeared frame worst along the
/// smear: where the structure in its window lies unevenly, its best place moves along it. Panned at 900 px/s and
/// smeared over a quarter of a frame, 7.5 pixels, a picture 200 pixels wide kept 24 to 32 refined points, which
/// matched at 0.8 to 0.97 and lay up to 1.5 pixels off along the pan, and its pose tipped by up to 5.6 degrees; with
/// the patches smeared as the frame, it kept 46 to 48, as a sharp frame's, within 0.2 pixels, and tipped by half a
/// degree. The shares of the way tried, the points that try them (the best matched at the finest level), how much
/// better their median correlation must be than without a smear, and the shortest smear, in frame pixels, that is
/// drawn: below, a smear hardly changes a patch. The shares lie a factor of about 1.4 apart, and the share chosen is
/// taken on to where the scores of the best and its neighbours peak. Seen every third frame, 87 pixels from the frame
/// before and smeared over 16.4, a picture placed from patches smeared over an eighth of its way, 10.9 pixels (a
/// quarter scored no better), kept 18 of 35 refined points, which lay up to 2.6 pixels off along the sweep, both ways,
/// and its pose was 2.08% and 5.5 degrees off; smeared over 15.1 pixels, it kept 31, and its corners lay within 0.5
/// pixels. Seen every second frame, 52 pixels from the frame before and smeared over 15.4, a picture whose patches
/// scored 0.971 smeared over 12.9 pixels and 0.974 over 18.3 was placed from the longer, kept 19 of 36 points, up to
/// 5.1 pixels off, and its pose was 2.51% and 3.5 degrees off.
constexpr std::array<double, 7> smearShares{0.125, 0.177, 0.25, 0.354, 0.5, 0.707, 1};
constexpr std::size_t smearTrials = 16;
constexpr double smearGain = 0.01;
constexpr double leastSmear = 1.5;
/// Where the way since the frame before is not known, as where a search of the frame has just placed the picture,
/// the smears tried: their lengths in frame pixels, shortest first, and how many directions over a half turn the
/// shortest is tried in; each longer one is tried along the best direction so far and its two neighbours. Found anew in
/// a frame smeared over 12 pixels by a sweep, a picture kept 25 of 33 refined points, which lay up to 3.1 pixels off
/// along the sweep, both ways, with a spread of 1.4 pixels, and its pose tipped by 5.4 degrees; with the patches
/// smeared over the 12 pixels along the sweep that matched best, it kept 46 of 48 with a spread of 0.26 pixels, and
/// tipped by 0.2 degrees. The lengths lie a factor of about 1.4 apart: one smeared over 17.5 pixels, placed from
/// patches smeared over 12, kept points 2.5 pixels off and tipped by 9 degrees. Shorter than the first, a smear moves a
/// point by less than a pixel and a half, and a sharp frame matched a smear of 3 pixels better than the sharp patches.
constexpr std::array<double, 6> smearLengths{6, 8.5, 12, 17, 24, 34};
constexpr int smearDirections = 8;
/// The most places along its smear that a patch is drawn at and averaged, a pixel apart or closer.
constexpr int mostSmearSamples = 16;
/// Of the refined points within `refineThreshold` of their homography, the estimator then keeps those within this
/// many times their spread (a standard deviation per axis, told from their median distance, which is 1.18 times it),
/// but at least those within a pixel of the frame. A sharp frame's points lie a tenth of a pixel or two off, a
/// blurred one's farther, and a level-0 pixel spans two of a frame twice its width or more. Where a cover hides part
/// of the picture, a patch of the cover, or one across its edge, may pass for one of the picture's points now and
/// then, pixels off and far from the part in view; a homography bent by one or two such points keeps them within a
/// level-0 pixel and tips the pose by degrees.
constexpr double refinedSpreads = 4;
constexpr double medianPerSpread = 1.1774;
/// The least share of the finest level's inliers that the final refinement must find again and keep as its own
/// inliers. A picture in view is found again nearly everywhere the coarse levels placed it (nine in ten and more, in
/// every clip of the tests); where far fewer are, the levels placed it on patches lent by whatever lies there now, as
/// when it has jumped away between two frames, and the picture is lost instead.
constexpr double minConfirmed = 0.5;
/// The least share of the area that a figure's tracking points span which the inliers of the levels' last estimation,
/// and those that the refinement keeps, must span, unless they span as much of the frame as `leastRefinedSpan` gives.
/// From less, a covered picture's pose rests on the small part still in view and tips easily: the figure is lost
/// instead. A picture half out of the frame spans about two fifths, since no patch is found at the frame's edge, and
/// is placed as well as a whole one; one that is larger than the frame spans less of itself the closer it is held,
/// but as much of the frame: 1100 pixels wide in a 640 by 480 frame, with a third of it in view, a quarter, and it was
/// not followed at all. In fast sweeps, the refinement found again, of a picture that the levels placed whole, only
/// the patches of a seventh or a fifth of its area, or of two or three clumps, whose homography placed it 3 to 44
/// degrees off.
constexpr double minSpread = 0.3;
/// How many times as far below a perfect correlation as the median refined point's a point may match and still count
/// as matching about as closely as the others. Blur, noise and light are much alike over a picture in one frame, and a
/// patch that matches far worse may lie on another part of the picture's texture: where such patches lie farther from
/// where the others place the picture than the refinement looks for a point, the picture is placed from the others.
/// In sharp frames of 1280 by 960 at the turn of a fast sweep, two or three patches that scored 0.87 to 0.96 (the
/// others about 0.99) lay 3.5 to 13 pixels from the others' placing; the homography, bent to keep them within a pixel,
/// tipped the picture by 2.5 to 6.4 degrees. Elsewhere in the tests, far worse patches lay up to 4.5 pixels from it,
/// most of them under a photograph or a hand over the picture, and the poses placed either way were within the tests'
/// limits.
constexpr double farWorseMatch = 4;
/// The side, in frame pixels, of a square as large as the area that the refinement's inliers span in the frame, from
/// which they place a picture however small a share of it they span. The fast sweeps' placings under `minSpread`
/// spanned 1,200 to 6,600 square pixels of a picture 200 pixels wide; a picture 1400 pixels wide, coming into view at
/// the edge of a frame of 3840 by 2160, whose points near that edge the refinement cannot look for, spanned 300,000
/// at a share of 0.26, and was placed right.
constexpr double leastRefinedSpan = 150;
/// The farthest, in level-0 pixels, that a followed figure's corner may land from where the prediction put it: a
/// little beyond the reach of the coarsest level's search (9 level-2 pixels, 30 level-0 pixels). Patches found within
/// that reach do not move the true picture farther; a homography that does so rests on patches lent by whatever lies
/// behind or over the picture, and the picture is lost instead.
constexpr double maxCornerShift = 40;
/// A place that a search of the frame finds again, each corner within this share of the place's longer diagonal of
/// where following refuted it, is taken for that place.
constexpr double samePlace = 0.1;

/// The most bytes of grey frames kept for the search beside, which may make it keep fewer than `asideLag` frames;
/// with that many kept, a late search is waited for.
constexpr std::size_t maxKeptBytes = std::size_t(64) << 20;
/// How often a detection that waits for the search beside looks whether a camera offers a frame.
constexpr std::chrono::milliseconds awaitStep(1);

/// Each search after the first looks at the frame this many times as wide as the last, or at its full size: the
/// detection model finds a picture from about 70 to about 600 pixels wide in the image searched.
constexpr int searchSteps = 6;
/// While the last frame's search found nothing and nothing is followed, a frame is searched at the working width, and
/// every fourth frame at the first finer width too, each whole: at 1280 by 720 and 1920 by 1080 that is the full size.
/// Larger frames search their next finer width every eighth frame: at 3840 by 2160, the full size, which alone finds
/// pictures under about 140 pixels wide. When every eighth frame searched both, a picture of 324 pixels in a frame of
/// 2400 by 1350, or of 520 in one of 3840 by 2160, which the first finer width finds, was found only from the 7th frame
/// in view, where ORB found it in each. Parts of the frame searched in turn would have to overlap by the widest
/// picture that the coarser search may miss, and so search the same pixels twice or more. A frame that is
/// searched at the working width alone needs only the rows of its grey picture that the working width is made of. A
/// frame after one in which something was found or followed is searched whole at every width.
constexpr std::size_t framesPerFinerSearch = 4;

/// The least square root of its area, in level-0 pixels, at which a figure is followed on a pyramid: about what a
/// picture of 4 by 3 needs that is 95 pixels wide, the least that the working width finds. A figure followed on a
/// finer pyramid goes back to a coarser one only from a quarter more, so that one near the limit does not swap
/// pyramids from frame to frame.
constexpr double followedSide = 80;
constexpr double coarserSide = 1.25 * followedSide;
/// The least square root of its area, in pixels of a level, at which a figure is searched on that level. A figure
/// smaller than `followedSide` on the finest pyramid starts at a finer level than the coarsest, where it spans too
/// few patches to be placed.
constexpr double leastLevelSide = 0.3 * followedSide;

using Match = ImageKit::FigureData::Match;

void sortByScore(std::vector<Match>& matches)
{
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.score > b.score; });
}

/// RHO from the model points to the frame points, best-scored first; empty unless at least 7 inliers support it.
cv::Mat estimateHomography(const std::vector<Match>& matches, double threshold, cv::Mat& inliers)
{
    std::vector<cv::Point2f> model, frame;
    for (const Match& match : matches) {
        model.push_back(match.model);
        frame.push_back(match.frame);
    }
    cv::Mat homography =
        cv::findHomography(model, frame, cv::RHO, threshold, inliers, estimatorIterations, estimatorConfidence);
    if (homography.empty() || cv::countNonZero(inliers) < minInliers)
        return {};
    homography.convertTo(homography, CV_32F);
    return homography;
}

/// The correspondences' model and frame points, x and y interleaved, as `srcPoints` and `dstPoints` hold them.
void storePoints(std::span<const Match> matches, ImageKit::FigureData& data)
{
    const int count = static_cast<int>(matches.size());
    data.srcPoints.create(1, 2 * count, CV_32F);
    data.dstPoints.create(1, 2 * count, CV_32F);
    for (int index = 0; index < count; ++index) {
        data.srcPoints.at<float>(2 * index) = matches[index].model.x;
        data.srcPoints.at<float>(2 * index + 1) = matches[index].model.y;
        data.dstPoints.at<float>(2 * index) = matches[index].frame.x;
        data.dstPoints.at<float>(2 * index + 1) = matches[index].frame.y;
    }
}

std::span<const cv::Point2f> asPoints(const cv::Mat& interleaved)
{
    return {reinterpret_cast<const cv::Point2f*>(interleaved.ptr<float>()), interleaved.total() / 2};
}

/// The homography of the stored points, with the figure's current one tried first; into `homography` and the
/// inlier flags, unless fewer than 7 inliers support any.
bool estimateTracked(ImageKit::Figure& figure, double threshold, std::vector<uchar>& flags, cv::Matx33d& homography)
{
    ImageKit::FigureData& data = figure.getData();
    HomographyEstimator::Settings settings;
    settings.threshold = threshold;
    settings.maxIterations = estimatorIterations;
    settings.confidence = estimatorConfidence;
    settings.minInliers = minInliers;
    const cv::Matx33d guess(cv::Mat_<double>(figure.homography));
    if (data.estimator.estimate(asPoints(data.srcPoints), asPoints(data.dstPoints), settings, &guess, homography,
                                flags) == 0)
        return false;
    data.inliers.create(1, static_cast<int>(flags.size()), CV_8S);
    std::copy(flags.begin(), flags.end(), data.inliers.ptr<uchar>());
    return true;
}

/// The median distance of the flagged points from the homography, in level-0 pixels.
double medianDistance(const ImageKit::FigureData& data, const std::vector<uchar>& flags, const cv::Matx33d& homography)
{
    const std::span<const cv::Point2f> from = asPoints(data.srcPoints), to = asPoints(data.dstPoints);
    std::vector<double> distances;
    for (std::size_t index = 0; index < from.size(); ++index)
        if (flags[index]) {
            const cv::Vec3d mapped = homography * cv::Vec3d(from[index].x, from[index].y, 1);
            distances.push_back(std::hypot(mapped[0] / mapped[2] - to[index].x, mapped[1] / mapped[2] - to[index].y));
        }
    return distances.empty() ? 0 : median(std::move(distances));
}

/// The area of the convex hull of the last estimation's inliers, of their model points (`srcPoints`, in working-image
/// pixels) or of their places in level 0 (`dstPoints`).
double inlierSpread(const ImageKit::FigureData& data, const cv::Mat& interleaved)
{
    std::vector<cv::Point2f> points;
    for (int index = 0; index < data.inliers.cols; ++index)
        if (data.inliers.at<signed char>(index))
            points.emplace_back(interleaved.at<float>(2 * index), interleaved.at<float>(2 * index + 1));
    if (points.size() < 3)
        return 0;
    std::vector<cv::Point2f> hull;
    cv::convexHull(points, hull);
    return cv::contourArea(hull);
}

/// Whether the inliers of a refinement, whose level 0 is `scale` times the frame, span enough to place the picture:
/// `minSpread` of its points' area, or `leastRefinedSpan` squared of the frame.
bool spansEnough(const ImageKit::FigureData& data, float scale)
{
    return inlierSpread(data, data.srcPoints) >= minSpread * data.modelSpread ||
           inlierSpread(data, data.dstPoints) >= leastRefinedSpan * leastRefinedSpan * scale * scale;
}

/// How many of the refined points, best-scored first, match their patches about as closely as the frame's others do.
std::size_t closelyMatching(std::span<const Match> refined)
{
    const double limit = farWorseMatch * (1 - refined[refined.size() / 2].score);
    std::size_t count = 0;
    while (count < refined.size() && 1 - refined[count].score <= limit)
        ++count;
    return count;
}

/// The least extent of a followed figure in frame pixels, below which it is lost. Its points place a picture 60 to 70
/// pixels wide in a 1280 by 720 or 1920 by 1080 frame tilted 30 to 40 degrees the wrong way now and then, for as long
/// as it is followed; from 80 pixels, never in the tests.
constexpr double leastWidth = 75;

/// The larger of a figure's width, between the middles of its left and right sides, and its height, between the
/// middles of its top and bottom, in frame pixels and in units of its physical width: a tilt about one axis of the
/// picture leaves the other whole.
double extentInFrame(const ImageKit::Figure& figure, float scale)
{
    const std::vector<cv::Point2f>& c = figure.corners;
    const double width = cv::norm((c[1] + c[2]) - (c[0] + c[3])) / 2;
    const double height = cv::norm((c[2] + c[3]) - (c[0] + c[1])) / 2;
    const cv::Vec2f size = figure.getPhysSize();
    return std::max(width, height * size[0] / size[1]) / scale;
}

/// A model keypoint and the frame keypoint matched to it.
struct KeypointPair {
    const cv::KeyPoint* model;
    const cv::KeyPoint* frame;
};

/// Agreeing groups: the bins of where the picture's centre lies, how large it is (in half octaves) and how it is
/// turned (in eighths of a turn), as the size and orientation of each matched pair of keypoints put it; each pair
/// counts in the two nearest bins of each. Bins are as wide as half the picture at their size. Before a photograph,
/// the picture's group is among the eight largest in the tests, where the background's groups are as large as its.
constexpr int groupTries = 8;
constexpr double turnsPerBin = 1.0 / 8;

/// The correspondences of the few largest groups that agree on the picture's place, size and turn, largest first:
/// the picture's own agree with each other, and the background's are spread over many groups.
std::vector<std::vector<Match>> agreeingGroups(const std::vector<Match>& correspondences,
                                               const std::vector<KeypointPair>& pairs,
                                               const std::vector<cv::Point2f>& detectionCorners)
{
    const cv::Point2d centre = (cv::Point2d(detectionCorners[0]) + cv::Point2d(detectionCorners[2])) / 2;
    const double binWidth = (detectionCorners[1].x - detectionCorners[0].x) / 2;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> bins;
    for (std::size_t index = 0; index < pairs.size(); ++index) {
        const cv::KeyPoint& model = *pairs[index].model;
        const cv::KeyPoint& frame = *pairs[index].frame;
        if (!(model.size > 0) || !(frame.size > 0))
            continue;
        const double scale = frame.size / model.size;
        const double turn = (frame.angle - model.angle) / 360.0;
        const double angle = turn * 2 * std::numbers::pi;
        const cv::Point2d offset = centre - cv::Point2d(model.pt);
        const cv::Point2d placed(frame.pt.x + scale * (std::cos(angle) * offset.x - std::sin(angle) * offset.y),
                                 frame.pt.y + scale * (std::sin(angle) * offset.x + std::cos(angle) * offset.y));
        const double size = 2 * std::log2(scale), turns = (turn - std::floor(turn)) / turnsPerBin;
        const int firstSize = static_cast<int>(std::floor(size - 0.5));
        const int firstTurn = static_cast<int>(std::floor(turns - 0.5));
        for (int sizeBin = firstSize; sizeBin <= firstSize + 1; ++sizeBin) {
            const double width = binWidth * std::exp2(sizeBin / 2.0);
            const int firstX = static_cast<int>(std::floor(placed.x / width - 0.5));
            const int firstY = static_cast<int>(std::floor(placed.y / width - 0.5));
            for (int x = firstX; x <= firstX + 1; ++x)
                for (int y = firstY; y <= firstY + 1; ++y)
                    for (int turnBin = firstTurn; turnBin <= firstTurn + 1; ++turnBin) {
                        const auto wrap = [](int value, int bits) { return std::uint64_t(value) & ((1u << bits) - 1); };
                        const std::uint64_t key = wrap(x, 20) | wrap(y, 20) << 20 | wrap(sizeBin, 16) << 40 |
                                                  wrap((turnBin % 8 + 8) % 8, 8) << 56;
                        bins[key].push_back(index);
                    }
        }
    }
    std::vector<const std::vector<std::size_t>*> largest;
    for (const auto& [key, members] : bins)
        if (members.size() >= minCorrespondences)
            largest.push_back(&members);
    const std::size_t tries = std::min<std::size_t>(groupTries, largest.size());
    std::partial_sort(largest.begin(), largest.begin() + static_cast<std::ptrdiff_t>(tries), largest.end(),
                      [](const auto* a, const auto* b) { return a->size() > b->size(); });
    std::vector<std::vector<Match>> groups;
    for (std::size_t group = 0; group < tries; ++group) {
        groups.emplace_back();
        for (const std::size_t member : *largest[group])
            groups.back().push_back(correspondences[member]);
    }
    return groups;
}

cv::Point2f mapPoint(const cv::Matx33d& h, double x, double y)
{
    const cv::Vec3d q = h * cv::Vec3d(x, y, 1);
    return {float(q[0] / q[2]), float(q[1] / q[2])};
}

double farthestShift(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to)
{
    double farthest = 0;
    for (std::size_t corner = 0; corner < std::min(from.size(), to.size()); ++corner)
        farthest = std::max(farthest, double(cv::norm(to[corner] - from[corner])));
    return farthest;
}

/// Whether the corners lie where following refuted a place.
bool atRefutedPlace(const std::vector<cv::Point2f>& corners, const std::vector<cv::Point2f>& refuted)
{
    if (refuted.empty())
        return false;
    const double extent = std::max(cv::norm(refuted[2] - refuted[0]), cv::norm(refuted[3] - refuted[1]));
    return farthestShift(corners, refuted) <= samePlace * extent;
}

/// Whether the best place of a search has places on all four sides within the search: one on the window's edge
/// may be only the slope of a peak beyond it, and would hold the point short of where it lies.
bool insideSearch(const PatchCorrelation::Peak& peak, int lastPlace)
{
    return peak.location.x > 0 && peak.location.y > 0 && peak.location.x < lastPlace && peak.location.y < lastPlace;
}

/// A figure's correspondences, which of them are inliers, and its estimator's draws, as they were before a trial that
/// changes them: put back where the trial is not kept.
struct Matched {
    explicit Matched(const ImageKit::FigureData& data)
        : model(data.srcPoints.clone()),
          frame(data.dstPoints.clone()),
          inliers(data.inliers.clone()),
          estimator(data.estimator)
    {
    }

    void restore(ImageKit::FigureData& data) const
    {
        data.srcPoints = model;
        data.dstPoints = frame;
        data.inliers = inliers;
        data.estimator = estimator;
    }

    cv::Mat model, frame, inliers;
    HomographyEstimator estimator;
};

/// How far a patch smeared along `smear` is looked for while the smear is chosen: a frame smeared that far tells the
/// coarse levels each point's place along the smear only to within half its length, and a patch that matches best
/// beyond the search counts as not found.
int smearedRadius(int radius, const cv::Point2f& smear)
{
    return std::clamp(static_cast<int>(std::ceil(cv::norm(smear) / 2)), radius, std::max(radius, maxRefineRadius));
}

bool isConvex(const std::vector<cv::Point2f>& corners)
{
    return cv::isContourConvex(corners);
}

/// The rows of an image that many rows high that a bilinear resize by that scale reads: the two about the centre of
/// each row that it makes, by the scale given and by the ratio of the heights alike, in order.
std::vector<int> rowsSampled(int rows, float scale)
{
    const int made = std::max(static_cast<int>(std::lround(rows * double(scale))), 1);
    std::vector<int> sampled;
    for (const double step : {1.0 / double(scale), double(rows) / made})
        for (int row = 0; row < made; ++row) {
            const int above = static_cast<int>(std::floor((row + 0.5) * step - 0.5));
            for (const int read : {above, above + 1})
                sampled.push_back(std::clamp(read, 0, rows - 1));
        }
    std::sort(sampled.begin(), sampled.end());
    sampled.erase(std::unique(sampled.begin(), sampled.end()), sampled.end());
    return sampled;
}

/// Calls `run` with the first and the end of each run of rows in the list, in order, with `in` true, or else of each
/// run of the others among that many.
template <typename Run>
void forEachRun(const std::vector<int>& rows, int count, bool in, const Run& run)
{
    int next = 0; // The first row after the last run in the list.
    for (std::size_t first = 0, last = 0; first < rows.size(); first = last) {
        for (last = first + 1; last < rows.size() && rows[last] == rows[last - 1] + 1;)
            ++last;
        if (in)
            run(rows[first], rows[last - 1] + 1);
        else if (rows[first] > next)
            run(next, rows[first]);
        next = rows[last - 1] + 1;
    }
    if (!in && next < count)
        run(next, count);
}

/// The widths finer than the working image's at which a frame that wide is searched, each so many times the last, up
/// to the frame's own.
std::vector<int> finerWidths(int working, int frame)
{
    std::vector<int> widths;
    for (int width = working; width < frame;)
        widths.push_back(width = std::min(width * searchSteps, frame));
    return widths;
}

/// Whether a search after that many in a row that found nothing (everyWidth: after one that found something)
/// searches at the finer width `level`, the first finer one being 0. The first is searched every
/// `framesPerFinerSearch` frames, the next every twice as many, and so on: a frame searched at a finer width is
/// searched at the first too.
bool searchesFiner(std::size_t turn, std::size_t level)
{
    return turn == std::size_t(-1) || (turn + 1) % (framesPerFinerSearch * (level + 1)) == 0;
}

/// How far, in frame pixels, the points of a followed picture, the median of them, may have moved since the frame
/// before for their places to be refined at the top of their scores' quadric: where a line runs aslant across a
/// patch, only that keeps a still picture's point from sliding along the line, which tipped a picture facing the
/// camera by 1.1 to 1.6 degrees in every frame. A picture first seen in motion is placed along the axes: the
/// shutter's hold judges its misfit against its points' noise and the camera's pooled shears, and the closer places
/// tipped those judgements both ways, taking a focal length a fifth off for a readout and a readout for a focal
/// length. A picture once seen still is placed at the quadric's top in motion too: its hold judges a moving frame's
/// misfit against the one that its slow frames showed, which were placed so. Placed along the axes, the points of a
/// picture 200 pixels wide at a tilt of 10 degrees, panned at 900 px/s after eight still frames, missed their
/// homography by 0.21 pixels where they had missed it by 0.135 while still, and as it passed square on to its ray,
/// where the points tell its tilt least, those that slid along lines aslant tipped it by 2.1 degrees; placed at the
/// quadric's top, they miss it by 0.10 to 0.15 pixels, and it is reported within 0.9 degrees.
constexpr double stillWay = 1.0;

/// The most frame pixels across and down of each block that the working level averages. Two by two about the block's
/// centre, as a bilinear resize reads them, leave a large frame's fine detail aliased and its noise barely averaged: a
/// large picture's keypoints were described unlike the model's, and in 1 to 3 of 24 first frames of 1366 by 768 to
/// 3840 by 2160 too few of them matched to place it where ORB did. Four by four, spread over the block, describe them
/// as the model does.
constexpr int averagedSide = 4;

/// Where a working level's pixels lie in the frame that it shrinks, across or down: of each level pixel in turn, the
/// `count` frame pixels that it averages, each the pixel nearest the middle of its share of the level pixel's block,
/// a tie going toward the block's centre, so that they lie alike about it. A level less than half the frame's size
/// that way is a bilinear resize, and has none. Where a block is a whole number of pixels, its `period`, every block's
/// pixels lie as the first's do.
struct LevelSamples {
    std::vector<int> at;
    int count = 0;
    int period = 0;
};

LevelSamples levelSamples(int frame, int level)
{
    LevelSamples samples;
    if (level <= 0 || frame < 2 * level)
        return samples;
    samples.count = std::min(frame / level, averagedSide);
    samples.period = frame % level == 0 ? frame / level : 0;
    // Sample k of level pixel p is the pixel nearest ((2 count p + 2k + 1) frame / level - count) / (2 count): the
    // numerator of that, doubled and less a half for a tie toward the centre, over `whole`, grows by `step` a pixel.
    const std::int64_t count = samples.count, whole = 4 * count * level, step = 4 * count * frame;
    std::array<std::int64_t, averagedSide> quotient{}, remainder{};
    for (std::int64_t index = 0; index < count; ++index) {
        const std::int64_t towardCentre = 2 * index < count ? 0 : 1;
        const std::int64_t numerator = 2 * ((2 * index + 1) * frame - count * level) + 2 * count * level - towardCentre;
        quotient[std::size_t(index)] = numerator / whole;
        remainder[std::size_t(index)] = numerator % whole;
    }
    samples.at.reserve(std::size_t(count * level));
    for (int pixel = 0; pixel < level; ++pixel)
        for (std::size_t index = 0; index < std::size_t(count); ++index) {
            samples.at.push_back(int(quotient[index]));
            quotient[index] += step / whole;
            remainder[index] += step % whole;
            if (remainder[index] >= whole) {
                ++quotient[index];
                remainder[index] -= whole;
            }
        }
    return samples;
}

/// The frame pixels that each pixel of a working level averages, across and down.
struct LevelGrid {
    LevelSamples across, down;

    LevelGrid(cv::Size frame, cv::Size level)
        : across(levelSamples(frame.width, level.width)), down(levelSamples(frame.height, level.height))
    {
    }

    /// A level that is not made of blocks of the frame both ways is a bilinear resize.
    bool averaged() const { return across.count != 0 && down.count != 0; }
};

/// Of a grey picture, whether its working level, that large, is the mean of blocks of it.
bool averagedLevel(const cv::Mat& grey, cv::Size level)
{
    return grey.type() == CV_8UC1 && LevelGrid(grey.size(), level).averaged();
}

/// The rows of a frame that its working level, that large, reads.
std::vector<int> levelRows(cv::Size frame, cv::Size level, float scale)
{
    const LevelGrid grid(frame, level);
    return grid.averaged() ? grid.down.at : rowsSampled(frame.height, scale);
}

/// The samples of a level whose pixels each average `count` neighbouring pixels of an image.
LevelSamples gathered(int level, int count)
{
    LevelSamples samples{std::vector<int>(std::size_t(level * count)), count, count};
    std::iota(samples.at.begin(), samples.at.end(), 0);
    return samples;
}

/// The pixels of a colour frame that its level averages, in their order: an image as many times the level's size as
/// each of its pixels averages across and down.
void gatherSampled(const cv::Mat& frame, const LevelGrid& grid, cv::Mat& sampled)
{
    constexpr std::size_t pixel = 3;
    sampled.create(int(grid.down.at.size()), int(grid.across.at.size()), CV_8UC3);
    for (int row = 0; row < sampled.rows; ++row) {
        const uchar* from = frame.ptr(grid.down.at[std::size_t(row)]);
        uchar* to = sampled.ptr(row);
        for (const int column : grid.across.at) {
            std::memcpy(to, from + std::size_t(column) * pixel, pixel);
            to += pixel;
        }
    }
}

/// Division of a sum of at most `averagedSide` squared pixels, rounded, by their number: a multiplication by its
/// reciprocal in fixed point, exact for those sums, in place of a division that took most of the level's time.
struct AreaDivision {
    static constexpr int shift = 22;
    std::uint32_t reciprocal;
    std::uint32_t half;

    explicit AreaDivision(int area)
        : reciprocal(((std::uint32_t(1) << shift) + std::uint32_t(area) - 1) / std::uint32_t(area)),
          half(std::uint32_t(area) / 2)
    {
    }

    uchar operator()(std::uint32_t sum) const { return uchar(((sum + half) * reciprocal) >> shift); }
};

/// The sum of the `Count` sums at those places.
template <std::size_t... Index>
std::uint32_t sumAt(const std::uint16_t* sums, const int* at, std::index_sequence<Index...>)
{
    return (std::uint32_t(sums[at[Index]]) + ...);
}

/// A row of level pixels: each the rounded mean of the `Count` sums of pixels down its block that `across` places.
template <int Count>
void averageRow(const std::uint16_t* sums, const LevelSamples& across, const AreaDivision& mean, uchar* to)
{
    constexpr auto each = std::make_index_sequence<Count>();
    const int width = int(across.at.size()) / Count;
    const int* at = across.at.data();
    if (across.period != 0) {
        std::array<int, Count> first; // Held apart from the level, whose bytes may alias the samples' places.
        std::copy_n(at, Count, first.begin());
        const int period = across.period;
        for (int column = 0; column < width; ++column, sums += period)
            to[column] = mean(sumAt(sums, first.data(), each));
        return;
    }
    for (int column = 0; column < width; ++column, at += Count)
        to[column] = mean(sumAt(sums, at, each));
}

/// The level of a grey picture: the rounded mean of the pixels of each block that the grid gives.
void averageBlocks(const cv::Mat& grey, const LevelGrid& grid, cv::Mat& averaged)
{
    const auto& [across, down] = grid;
    const int width = int(across.at.size()) / across.count, height = int(down.at.size()) / down.count;
    const AreaDivision mean(across.count * down.count);
    averaged.create(height, width, CV_8UC1);
    std::vector<std::uint16_t> sums(std::size_t(grey.cols));
    for (int row = 0; row < height; ++row) {
        std::ranges::fill(sums, std::uint16_t(0));
        for (int index = 0; index < down.count; ++index) {
            const uchar* from = grey.ptr(down.at[std::size_t(row * down.count + index)]);
            for (std::size_t column = 0; column < sums.size(); ++column)
                sums[column] = std::uint16_t(sums[column] + from[column]);
        }
        uchar* to = averaged.ptr(row);
        switch (across.count) {
        case 2:
            averageRow<2>(sums.data(), across, mean, to);
            break;
        case 3:
            averageRow<3>(sums.data(), across, mean, to);
            break;
        default:
            averageRow<averagedSide>(sums.data(), across, mean, to);
        }
    }
}

} // namespace

ImageDetector::ImageDetector(const ref_ptr<ImageKit>& kit) : kit_(kit)
{
    if (!kit_)
        throw Exception("an image detector needs a kit");
    kit_->buildIndex();
    followedAt_.assign(kit_->getFigures().size(), 0);
    placedLast_.assign(kit_->getFigures().size(), {});
    seenStill_.assign(kit_->getFigures().size(), false);
}

ImageDetector::~ImageDetector()
{
    if (aside_.search.valid())
        aside_.search.wait();
}

void ImageDetector::detect(const ref_ptr<VideoInput::Frame>& frame)
{
    const double start = getTime();
    if (frame->getNumImages() == 0)
        return;
    const Image& image = frame->getImage(0);
    const int channels = image.getMat().channels();
    if (channels != 1 && channels != 3)
        throw Exception("Bad number of channels in the incoming image");
    const FreshRandom random;
    // A frame with nothing followed whose search looks at a finer width converts its whole grey picture for it: it is
    // converted at once, and the working level averages it, rather than first the colour pixels that the level reads.
    const bool finer = searchesFiner(searchTurn(), 0);
    serially([&] { makePyramid(image, kit_->countTrackedFigures() != 0 || finer); });
    ++frameNumber_;

    const ref_ptr<Frame> result = createFrame();
    result->videoFrame = frame;
    foundNow_.clear();
    adopted_.clear();
    placedByDetection_.clear();
    if (kit_->countTrackedFigures() == 0) {
        detectNewFigures();
    } else {
        advanceAside();
        const std::vector<Sought> sought = wantedFigures();
        if (!sought.empty() && !aside_.search.valid())
            startAside(sought);
    }
    ref_ptr<Objects> objects;
    const auto& figures = kit_->getFigures();
    const auto follow = [&](std::size_t index) {
        const std::shared_ptr<ImageKit::Figure>& figure = figures[index];
        ImageKit::FigureData* data = trackFigure(figure, frame);
        if (!data) {
            figure->setState(0);
            return false;
        }
        if (!objects)
            objects = createObjects();
        report(*figure, pyramids_[followedAt_[index]], *data, *objects);
        return true;
    };
    std::vector<std::size_t> lost;
    for (std::size_t index = 0; index < figures.size(); ++index)
        if (figures[index]->getState() == ImageKit::TRACKED && !follow(index))
            lost.push_back(index);
    // A figure that following loses, spun or moved too far since the last frame, is looked for in this frame as
    // when nothing is followed: a figure found in every other frame is then seen in all of them. A place that
    // following refuted in this frame is taken last: the search would find it first once more, which would end the
    // search before the finer widths, or before the other places that agree on the figure.
    if (!lost.empty() && kit_->countTrackedFigures() == 0) {
        std::erase_if(adopted_,
                      [&](const Found& place) { return std::ranges::find(lost, place.figure) == lost.end(); });
        refuted_ = std::exchange(adopted_, {});
        foundNow_.clear();
        placedByDetection_.clear();
        detectNewFigures();
        refuted_.clear();
        for (std::size_t index = 0; index < figures.size(); ++index)
            if (figures[index]->getState() == ImageKit::TRACKED)
                follow(index);
    }
    if (objects)
        result->objects.push_back(objects);
    notify(result);
    // Every frame's: written where the channel admits debug records.
    logger.debug() << "detect compute and notify time is " << std::fixed << getTime() - start;
}

void ImageDetector::makePyramid(const Image& image, bool whole)
{
    const cv::Mat& pixels = image.getMat();
    colour_ = {};
    if (pixels.channels() == 1) {
        gray_ = pixels;
        makeWorkingLevel();
        return;
    }
    gray_.create(pixels.rows, pixels.cols, CV_8UC1);
    const float scale = workingScale(pixels.cols);
    const cv::Size level = workingSize(pixels.size());
    const LevelGrid grid(pixels.size(), level);
    if (whole || scale == 1.0f || pixels.cols <= averagedSide * level.width) {
        convertRows(image, 0, pixels.rows); // Or the level averages nearly every pixel of the frame.
    } else {
        // The grey picture is converted once it is needed. The working level is made from the colour pixels that it
        // reads, or else from the rows of the grey picture that it is made of.
        colour_ = image;
        sampledRows_ = pixels.type() != CV_8UC3 || !grid.averaged();
        if (sampledRows_)
            forEachRun(levelRows(pixels.size(), level, scale), pixels.rows, true,
                       [&](int first, int end) { convertRows(image, first, end); });
    }
    makeWorkingLevel();
}

void ImageDetector::convertRows(const Image& image, int first, int end)
{
    Image rows(image.getMat().rowRange(first, end), image.getFormat().order);
    Image destination;
    destination.setMat(gray_.rowRange(first, end));
    toGrayscale(rows, destination);
}

void ImageDetector::completeGrey()
{
    if (std::as_const(colour_).getMat().empty())
        return;
    serially([&] {
        if (!sampledRows_)
            convertRows(colour_, 0, gray_.rows);
        else
            forEachRun(levelRows(gray_.size(), workingSize(gray_.size()), workingScale(gray_.cols)), gray_.rows, false,
                       [&](int first, int end) { convertRows(colour_, first, end); });
    });
    colour_ = {};
}

cv::Size ImageDetector::workingSize(cv::Size frame)
{
    const double scale = workingScale(frame.width);
    return {std::max(cvRound(frame.width * scale), 1), std::max(cvRound(frame.height * scale), 1)};
}

float ImageDetector::workingScale(int width)
{
    return width <= workingWidth ? 1.0f : static_cast<float>(double(workingWidth) / width);
}

void ImageDetector::makeWorkingLevel()
{
    const float scale = workingScale(gray_.cols);
    if (scale != scale_ || pyramids_.empty()) {
        scale_ = scale;
        pyramids_.clear();
        for (float next = scale; pyramids_.empty() || pyramids_.back().scale < 1.0f; next *= 2)
            pyramids_.push_back({std::min(next, 1.0f), {}, false});
        for (std::size_t& index : followedAt_)
            index = std::min(index, pyramids_.size() - 1);
    }
    for (Pyramid& pyramid : pyramids_)
        pyramid.built = false;
    cv::Mat& working = pyramids_[0].levels[0];
    if (scale_ == 1.0f) {
        working = gray_;
        return;
    }
    const cv::Size size = workingSize(gray_.size());
    if (!averagedLevel(gray_, size)) {
        shrink(gray_, working, scale_);
        return;
    }
    // A colour frame's grey pixels are those of its grey picture, so the level is the same whichever it is made from.
    const LevelGrid grid(gray_.size(), size);
    if (std::as_const(colour_).getMat().empty() || sampledRows_) {
        averageBlocks(gray_, grid, working);
        return;
    }
    gatherSampled(std::as_const(colour_).getMat(), grid, colourSampled_);
    greySampled_.create(colourSampled_.size(), CV_8UC1);
    Image destination;
    destination.setMat(greySampled_);
    toGrayscale(Image(colourSampled_, colour_.getFormat().order), destination);
    LevelGrid compact = grid;
    compact.across = gathered(size.width, grid.across.count);
    compact.down = gathered(size.height, grid.down.count);
    averageBlocks(greySampled_, compact, working);
}

ImageDetector::Pyramid& ImageDetector::buildPyramid(std::size_t index)
{
    Pyramid& pyramid = pyramids_[index];
    if (pyramid.built)
        return pyramid;
    serially([&] {
        std::array<cv::Mat, 3>& levels = pyramid.levels;
        if (index > 0) {
            if (pyramid.scale == 1.0f)
                levels[0] = gray_;
            else
                shrink(gray_, levels[0], pyramid.scale);
        }
        shrink(levels[0], levels[1], levelScales_[1]);
        const double down = double(levelScales_[2]) / levelScales_[1];
        shrink(levels[1], levels[2], down);
    });
    pyramid.built = true;
    return pyramid;
}

std::size_t ImageDetector::choosePyramid(const std::vector<cv::Point2f>& corners, std::size_t current) const
{
    const double side = std::sqrt(std::abs(cv::contourArea(corners)));
    for (std::size_t index = 0; index + 1 < pyramids_.size(); ++index) {
        const double least = index < current ? coarserSide : followedSide;
        if (side * pyramids_[index].scale >= least)
            return index;
    }
    return pyramids_.size() - 1;
}

int ImageDetector::firstLevel(const std::vector<cv::Point2f>& corners) const
{
    const double side = std::sqrt(std::abs(cv::contourArea(corners)));
    int level = static_cast<int>(levelScales_.size()) - 1;
    while (level > 0 && side * levelScales_[level] < leastLevelSide)
        --level;
    return level;
}

std::size_t ImageDetector::indexOf(const ImageKit::Figure& figure) const
{
    const auto& figures = kit_->getFigures();
    const auto found = std::find_if(figures.begin(), figures.end(), [&](const auto& f) { return f.get() == &figure; });
    if (found == figures.end())
        throw Exception("the figure is not one of the detector's kit");
    return static_cast<std::size_t>(found - figures.begin());
}

std::vector<ImageDetector::Sought> ImageDetector::wantedFigures() const
{
    std::vector<Sought> sought;
    if (kit_->countTrackedFigures() >= kit_->getMaxTrackables())
        return sought;
    const auto& figures = kit_->getFigures();
    for (std::size_t index = 0; index < figures.size(); ++index)
        if (figures[index]->getState() != ImageKit::TRACKED) {
            sought.push_back({index, figures[index]->getData().modelPoints.size(), {}});
            for (const Found& place : refuted_)
                if (place.figure == index)
                    sought.back().refuted = place.corners;
        }
    return sought;
}

std::size_t ImageDetector::searchTurn() const
{
    return emptySearches_ == 0 ? everyWidth : emptySearches_ - 1;
}

bool ImageDetector::detectNewFigures()
{
    const std::vector<Sought> sought = wantedFigures();
    if (sought.empty())
        return false;
    dropAside(); // The kit's matcher and feature detector serve one search at a time.
    const std::size_t room = std::size_t(std::max(0, kit_->getMaxTrackables() - kit_->countTrackedFigures()));
    const Search search = findFigures(
        *kit_, pyramids_[0].levels[0], gray_, [this] { completeGrey(); }, wantedFigures(), room, searchTurn());
    emptySearches_ = search.found.empty() ? emptySearches_ + 1 : 0;
    if (!search.found.empty())
        completeGrey(); // Followed from this frame on.
    adopt(search);
    return true;
}

ImageDetector::Search ImageDetector::findFigures(const ImageKit& kit, const cv::Mat& working, const cv::Mat& frame,
                                                 const std::function<void()>& completeFrame, std::vector<Sought> sought,
                                                 std::size_t room, std::size_t turn)
{
    Search search{frame.size(), {}, {}};
    if (frame.empty())
        return search;
    // A place that following refuted in this frame is taken again only where the frame shows the figure nowhere
    // else: followed once more, from other draws of its estimator, it may hold.
    const auto settled = [&] {
        for (Found& place : search.refound)
            if (search.found.size() < room &&
                std::ranges::none_of(search.found, [&](const Found& found) { return found.figure == place.figure; }))
                search.found.push_back(std::move(place));
        search.refound.clear();
        return std::move(search);
    };
    const float workingScale = float(double(working.cols) / frame.cols);
    const std::size_t glimpsed = findIn(kit, working, workingScale, false, 0, sought, search);
    // A picture that the working width glimpses but cannot place, near the least width that it finds, or moving and
    // sheared by the camera's readout, is placed at the finer widths in the same frame: waiting for their turn would
    // leave it unfound for up to three frames where ORB finds it in each.
    const std::vector<int> widths = finerWidths(working.cols, frame.cols);
    const auto searched = [&](std::size_t level) { return glimpsed >= glimpseMatches || searchesFiner(turn, level); };
    if (widths.empty() || !searched(0))
        return settled();
    completeFrame();
    cv::Mat finer;
    for (std::size_t level = 0; level < widths.size() && search.found.size() < room && !sought.empty(); ++level) {
        if (!searched(level))
            continue;
        const float scale = widths[level] == frame.cols ? 1.0f : float(double(widths[level]) / frame.cols);
        if (scale == 1.0f)
            finer = frame;
        else
            shrink(frame, finer, scale);
        findIn(kit, finer, scale, true, ImageKit::maxFineKeypoints, sought, search);
    }
    return settled();
}

std::size_t ImageDetector::findIn(const ImageKit& kit, const cv::Mat& image, float scale, bool fine, std::size_t most,
                                  std::vector<Sought>& sought, Search& search)
{
    if (sought.empty())
        return 0;
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    if (fine)
        kit.detectAndComputeFine(image, most, keypoints, descriptors);
    else
        kit.detectAndCompute(image, cv::Mat(), keypoints, descriptors);
    if (descriptors.empty())
        return 0; // A blank frame: nothing to match.
    std::vector<cv::DMatch> matches;
    kit.getMatcher()->match(descriptors, matches);

    // From the image's pixels to the frame's, by their centres.
    const double x = 0.5 / scale - 0.5, y = 0.5 / scale - 0.5;
    const cv::Matx33d toFramePixels(1 / scale, 0, x, 0, 1 / scale, y, 0, 0, 1);
    const auto& figures = kit.getFigures();
    std::size_t mostUnplaced = 0;
    std::erase_if(sought, [&](const Sought& wanted) {
        const auto& [index, capacity, refuted] = wanted;
        const ImageKit::Figure& figure = *figures[index];
        // As many as the figure has tracking points; tracking leaves its match list shorter, even empty.
        std::vector<Match> correspondences;
        std::vector<KeypointPair> pairs;
        for (const cv::DMatch& match : matches) {
            if (match.imgIdx != static_cast<int>(index) || match.distance > maxMatchDistance)
                continue;
            if (correspondences.size() == capacity)
                break;
            const cv::KeyPoint& model = figure.getKeypoints()[match.trainIdx];
            correspondences.push_back({model.pt, keypoints[match.queryIdx].pt, float(1.0 / match.distance)});
            pairs.push_back({&model, &keypoints[match.queryIdx]});
        }
        const std::size_t matched = correspondences.size();
        const auto unplaced = [&] {
            mostUnplaced = std::max(mostUnplaced, matched);
            return false;
        };
        if (matched < minCorrespondences)
            return unplaced();
        // A fine search of a busy frame holds many more matches of the background than of a small picture, more than
        // the estimator finds its way through: it tries the groups that agree on where the picture lies first.
        std::vector<std::vector<Match>> tried;
        if (fine)
            tried = agreeingGroups(correspondences, pairs, figure.getDetectionCorners());
        tried.push_back(std::move(correspondences));
        for (std::vector<Match>& candidates : tried) {
            sortByScore(candidates);
            cv::Mat inliers;
            const cv::Mat homography = estimateHomography(candidates, detectionThreshold, inliers);
            if (homography.empty())
                continue;
            Found found{index, cv::Mat(toFramePixels * cv::Matx33d(cv::Mat_<double>(homography))), {}};
            found.homography.convertTo(found.homography, CV_32F);
            cv::perspectiveTransform(figure.getDetectionCorners(), found.corners, found.homography);
            if (!isConvex(found.corners))
                continue;
            if (atRefutedPlace(found.corners, refuted)) {
                if (std::ranges::none_of(search.refound,
                                         [&](const Found& held) { return held.figure == wanted.figure; }))
                    search.refound.push_back(std::move(found));
                continue;
            }
            search.found.push_back(std::move(found));
            return true;
        }
        return unplaced();
    });
    return mostUnplaced;
}

void ImageDetector::adopt(const Search& search)
{
    if (search.size != gray_.size())
        return; // Of a frame of another size: its places mean nothing here.
    const auto& figures = kit_->getFigures();
    for (const Found& found : search.found) {
        if (kit_->countTrackedFigures() >= kit_->getMaxTrackables())
            return;
        ImageKit::Figure& figure = *figures[found.figure];
        if (figure.getState() == ImageKit::TRACKED)
            continue;
        const std::size_t at = choosePyramid(found.corners, pyramids_.size());
        followedAt_[found.figure] = at;
        const float scale = pyramids_[at].scale;
        const cv::Matx33d toLevelPixels(scale, 0, 0.5 * scale - 0.5, 0, scale, 0.5 * scale - 0.5, 0, 0, 1);
        cv::Mat(toLevelPixels * cv::Matx33d(cv::Mat_<double>(found.homography))).convertTo(figure.homography, CV_32F);
        figure.corners.clear();
        for (const cv::Point2f& corner : found.corners)
            figure.corners.push_back(toLevel0(scale, corner));
        figure.setState(ImageKit::TRACKED);
        foundNow_.push_back(&figure);
        adopted_.push_back(found);
        placedByDetection_.push_back(&figure);
    }
}

void ImageDetector::startAside(const std::vector<Sought>& sought)
{
    const std::size_t room = std::size_t(kit_->getMaxTrackables() - kit_->countTrackedFigures());
    aside_.frame = frameNumber_;
    aside_.since.clear();
    aside_.search = std::async(
        std::launch::async, [kit = kit_, working = pyramids_[0].levels[0].clone(), grey = gray_.clone(), sought, room] {
            const FreshRandom random;
            Search search;
            serially([&] { search = findFigures(*kit, working, grey, [] {}, sought, room); });
            return search;
        });
}

void ImageDetector::advanceAside()
{
    if (!aside_.search.valid())
        return;
    const bool due = frameNumber_ - aside_.frame >= asideLag;
    const bool full = aside_.since.size() >= std::max<std::size_t>(asideLag, maxKeptBytes / gray_.total());
    const bool ended = aside_.search.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    if (!due || (!ended && !full && (aside_.late || !awaitAside()))) {
        aside_.since.push_back(gray_.clone());
        return;
    }
    const Search search = aside_.search.get();
    const std::vector<cv::Mat> since = std::move(aside_.since);
    aside_ = {};
    // What was found in a frame of another size than the frames since cannot be followed through them.
    if (std::ranges::any_of(since, [&](const cv::Mat& grey) { return grey.size() != gray_.size(); }))
        return;
    adopt(search);
    followThrough(since);
}

bool ImageDetector::awaitAside()
{
    const std::uint64_t offered = framesOffered();
    while (aside_.search.wait_for(awaitStep) != std::future_status::ready)
        if (framesOffered() != offered) {
            aside_.late = true;
            return false;
        }
    return true;
}

void ImageDetector::dropAside()
{
    if (aside_.search.valid())
        aside_.search.wait();
    aside_ = {};
}

void ImageDetector::followThrough(const std::vector<cv::Mat>& since)
{
    if (foundNow_.empty() || since.empty())
        return;
    const auto& figures = kit_->getFigures();
    const cv::Mat current = gray_;
    for (const cv::Mat& grey : since) {
        gray_ = grey;
        serially([&] { makeWorkingLevel(); });
        std::erase_if(foundNow_, [&](const ImageKit::Figure* found) {
            const std::size_t index = indexOf(*found);
            ImageKit::Figure& figure = *figures[index];
            std::vector<cv::Point2f> inFrame;
            for (const cv::Point2f& corner : figure.corners)
                inFrame.push_back(toFrame(pyramids_[followedAt_[index]].scale, corner));
            if (followFrom(figure, index, std::move(inFrame)))
                return false;
            figure.setState(0);
            return true;
        });
    }
    gray_ = current;
    serially([&] { makeWorkingLevel(); });
}

std::vector<cv::Point2f> ImageDetector::predictCorners(ImageKit::Figure& figure, const Pyramid& pyramid,
                                                       const ref_ptr<VideoInput::Frame>& frame)
{
    const ref_ptr<Frame> request = createFrame();
    request->mode = Frame::PROJECTION;
    request->videoFrame = frame;
    const ref_ptr<Objects> objects = createObjects();
    Object& object = objects->addObject(figure.getId(), Object::PROJECT | Object::EXTRAPOLATE);
    object.objectPoints = figure.objectCorners;
    request->objects.push_back(objects);
    notify(request);
    const auto& projected = objects->objects.front().imagePoints;
    std::vector<cv::Point2f> corners(4);
    for (std::size_t corner = 0; corner < 4; ++corner)
        corners[corner] = corner < projected.size()        ? cv::Point2f(projected[corner])
                          : corner < figure.corners.size() ? toFrame(pyramid.scale, figure.corners[corner])
                                                           : cv::Point2f();
    return corners;
}

ImageKit::FigureData* ImageDetector::trackFigure(const std::shared_ptr<ImageKit::Figure>& figure,
                                                 const ref_ptr<VideoInput::Frame>& frame)
{
    const std::size_t index = indexOf(*figure);
    // Where detection has just found the figure, that is where it is; the tracker may still hold where it was
    // before it went out of sight.
    std::vector<cv::Point2f> inFrame;
    if (std::find(foundNow_.begin(), foundNow_.end(), figure.get()) == foundNow_.end()) {
        inFrame = predictCorners(*figure, pyramids_[followedAt_[index]], frame);
    } else {
        for (const cv::Point2f& corner : figure->corners)
            inFrame.push_back(toFrame(pyramids_[followedAt_[index]].scale, corner));
    }
    return followFrom(*figure, index, std::move(inFrame));
}

ImageKit::FigureData* ImageDetector::followFrom(ImageKit::Figure& figure, std::size_t index,
                                                std::vector<cv::Point2f> inFrame)
{
    const bool placedByDetection = std::erase(placedByDetection_, &figure) != 0;
    ImageKit::FigureData& data = figure.getData();
    // Its way from the last frame is known where following placed it there, and detection has not placed it since.
    std::optional<cv::Matx33d> before;
    Placing& last = placedLast_[index];
    if (!placedByDetection && last.frame + 1 == frameNumber_ && last.corners.size() == data.corners.size())
        before = cv::Matx33d(cv::getPerspectiveTransform(data.corners, last.corners));
    followedAt_[index] = choosePyramid(inFrame, followedAt_[index]);
    const Pyramid& pyramid = buildPyramid(followedAt_[index]);
    figure.corners.clear();
    for (const cv::Point2f& corner : inFrame)
        figure.corners.push_back(toLevel0(pyramid.scale, corner));
    const std::vector<cv::Point2f> predicted = figure.corners;
    cv::getPerspectiveTransform(data.corners, figure.corners).convertTo(figure.homography, CV_32F);
    for (cv::KeyPoint& point : data.trackPoints) {
        point.response = -2;
        point.octave = -1;
    }
    data.matches.clear();
    const cv::Mat predictedHomography = figure.homography.clone();
    for (int level = firstLevel(figure.corners); level >= 0; --level)
        if (!searchLevel(figure, pyramid, level))
            return nullptr;
    if (!spansEnough(data, pyramid.scale))
        return nullptr;
    // Tilted steeply, a picture's far side is placed by the levels' few coarse pixels a point, and their homography
    // may miss the middle of the picture by more than the refinement looks, where the prediction did not: the levels'
    // points are looked for once more about where the prediction puts them.
    const Matched levels(data);
    if (!refine(figure, pyramid, placedByDetection, before)) {
        if (placedByDetection)
            return nullptr;
        levels.restore(data);
        figure.homography = predictedHomography;
        if (!refine(figure, pyramid, false, before))
            return nullptr;
    }
    // The points' ways since the frame before, along which their patches were smeared, are those of the levels'
    // homography, which a smeared frame may stretch along the smear by several percent: the patches are then smeared
    // unevenly across the picture, shorter at one side than at the other. Seen every third frame at 44 px a frame,
    // smeared over 22 pixels, a picture whose levels placed it 7% wider along the sweep than the frame before had
    // placed it kept 16 of 24 refined points, and its pose was 2.3% and 2.6 degrees off; smeared and looked for once
    // more along the ways of the refined homography, it kept 33 of 33, and its pose was within 0.25% and half a degree.
    // Where that finds too few, the first placing stands.
    if (smearedAlongWays_) {
        const Matched once(data);
        const cv::Mat refined = figure.homography.clone();
        const std::vector<cv::Point2f> corners = figure.corners;
        levels.restore(data);
        if (!refine(figure, pyramid, false, before)) {
            once.restore(data);
            figure.homography = refined;
            figure.corners = corners;
        }
    }
    if (farthestShift(predicted, figure.corners) > maxCornerShift) {
        if (placedByDetection) {
            // Detection may place a picture from the few keypoints that it matched farther off than a followed
            // picture moves between frames: following it once more from where its patches put it must land there.
            std::vector<cv::Point2f> followed;
            for (const cv::Point2f& corner : figure.corners)
                followed.push_back(toFrame(pyramid.scale, corner));
            return followFrom(figure, index, std::move(followed));
        }
        return nullptr;
    }
    if (extentInFrame(figure, pyramid.scale) < leastWidth)
        return nullptr;
    last.frame = frameNumber_;
    last.corners.clear();
    for (const cv::Point2f& corner : figure.corners)
        last.corners.push_back(toFrame(pyramid.scale, corner));
    return &data;
}

cv::Point2f ImageDetector::toFrame(float scale, const cv::Point2f& level0)
{
    return {(level0.x + 0.5f) / scale - 0.5f, (level0.y + 0.5f) / scale - 0.5f};
}

cv::Point2f ImageDetector::toLevel0(float scale, const cv::Point2f& frame)
{
    return {(frame.x + 0.5f) * scale - 0.5f, (frame.y + 0.5f) * scale - 0.5f};
}

bool ImageDetector::refine(ImageKit::Figure& figure, const Pyramid& pyramid, bool placedByDetection,
                           const std::optional<cv::Matx33d>& before)
{
    const float scale = pyramid.scale;
    // Each inlier is looked for once more, in the camera frame at its full size and close to where the homography
    // puts it: points found on the coarse levels carry their coarse places, and level 0 may be smaller than the
    // frame.
    ImageKit::FigureData& data = figure.getData();
    const int levelInliers = cv::countNonZero(data.inliers);
    const cv::Matx33d toFramePixels(1 / scale, 0, 0.5 / scale - 0.5, 0, 1 / scale, 0.5 / scale - 0.5, 0, 0, 1);
    const cv::Matx33d homography = toFramePixels * cv::Matx33d(cv::Mat_<double>(figure.homography));
    const cv::Matx33d inverse = homography.inv();
    // The levels keep where detection placed a picture for as long as each of their points lies within their
    // threshold of it, which detection's few keypoints may leave farther off than a followed picture's prediction:
    // its points are looked for as far as level 0's threshold reaches.
    const double reach = placedByDetection ? trackingThreshold[0] / scale : refineRadius * 0.5 / scale;
    const int radius = std::clamp(static_cast<int>(std::ceil(reach - 1e-6)), refineRadius, maxRefineRadius);
    // A point's way since the frame before runs along the chord of its path, which a turn bends away from where the
    // point heads now: its smear runs along the chord from where the same motion puts it a frame back to a frame on,
    // which is the same way in a pan. Spun at 810 degrees a second and smeared over 0.6 of a frame's turn, the rim of
    // a picture 260 pixels wide was smeared over 46 pixels along chords 13.5 degrees off its way, whose ends lay up to
    // 5 pixels off its path: the patches matched best smeared over 0.47 of the chords, the picture kept 23 of 35
    // refined points and its pose was 1.2% and 5.3 degrees off.
    const std::optional<cv::Matx33d> sinceBefore =
        before ? std::optional(homography * before->inv()) : std::optional<cv::Matx33d>();
    toRefine_.clear();
    for (int index = 0; index < data.inliers.cols; ++index) {
        if (!data.inliers.at<signed char>(index))
            continue;
        const cv::Point2f model(data.srcPoints.at<float>(2 * index), data.srcPoints.at<float>(2 * index + 1));
        const cv::Point2f predicted = mapPoint(homography, model.x, model.y);
        cv::Point2f way;
        if (before)
            way = 0.5f * (mapPoint(*sinceBefore, predicted.x, predicted.y) - mapPoint(*before, model.x, model.y));
        toRefine_.push_back({model, predicted, way, {}, {}});
    }
    for (RefinedPoint& point : toRefine_)
        point.sharp = findInFrame(data, inverse, point.predicted, {}, radius);
    std::vector<bool>::reference seenStill = seenStill_[indexOf(figure)];
    if (before && stillSince(*before, toRefine_))
        seenStill = true;
    const PatchCorrelation::Refinement placing =
        seenStill ? PatchCorrelation::Refinement::quadric : PatchCorrelation::Refinement::alongAxes;
    const double smearShare = before ? chooseSmear(data, inverse, toRefine_, radius) : 0;
    smearedAlongWays_ = smearShare > 0;
    // A picture spun in its plane turns about its middle. Found anew in frames smeared over 9.5 degrees of a spin at
    // 630 degrees a second, a picture 260 pixels wide placed from patches smeared along one direction, over 6 pixels,
    // kept 24 of 30 refined points and its pose was 2.3% and 6.2 degrees off; smeared along the turn that matched
    // best, 9.5 degrees, it kept 40 of 47.
    cv::Point2f middle;
    for (const cv::Point2f& corner : data.corners)
        middle += corner / float(data.corners.size());
    const FrameSmear frameSmear =
        before ? FrameSmear{} : findSmear(data, inverse, toRefine_, radius, mapPoint(homography, middle.x, middle.y));
    refined_.clear();
    for (const auto& [model, predicted, way, sharp, smeared] : toRefine_) {
        const cv::Point2f smear = before ? float(smearShare) * way : frameSmear.at(predicted);
        // The parabolas through the scores lean towards the whole pixels of the search, by a tenth or so of the
        // distance from the nearest: a point found from the homography's place carries that share of the
        // homography's error. Looked for again from where it was found, it lies close to a whole pixel of the second
        // search, where the parabolas hardly lean.
        // A smear chosen from the patches looked for as far about their places as half of it is looked for as far:
        // nearer, the patches that scored it may not be found.
        const int smearedReach = before ? smearedRadius(radius, smear) : radius;
        // The smears' trials placed their points along the axes, as the sharp search did.
        const bool alongAxes = placing == PatchCorrelation::Refinement::alongAxes;
        const bool sharpServes = smear == cv::Point2f() && alongAxes;
        const auto first = sharpServes ? sharp
                           : smeared && alongAxes
                               ? *smeared
                               : findInFrame(data, inverse, predicted, {}, smearedReach, smear, placing);
        if (!first)
            continue;
        // A point whose second search peaks off its middle shows no clear peak about there: a smeared one keeps the
        // place first found. A sharp one lies where its scores run on, as along an edge, and the place first found
        // may lie a pixel or more off: it places nothing.
        const auto again = findInFrame(data, inverse, predicted, first->place - predicted, againRadius, smear, placing);
        if (!again && smear == cv::Point2f())
            continue;
        const FoundPoint& found = again ? *again : *first;
        refined_.push_back({model, toLevel0(scale, found.place), found.score});
    }
    if (refined_.size() < minCorrespondences)
        return false;
    sortByScore(refined_);
    cv::Matx33d estimated;
    const auto place = [&](std::size_t count) {
        storePoints(std::span(refined_).first(count), data);
        if (!estimateTracked(figure, refineThreshold, flags_, estimated) ||
            cv::countNonZero(data.inliers) < minConfirmed * levelInliers)
            return false;
        // From the coarse levels' homography again, which no stray point of this refinement has bent.
        const double threshold = std::clamp(refinedSpreads * medianDistance(data, flags_, estimated) / medianPerSpread,
                                            refineThreshold * scale, refineThreshold);
        return threshold >= refineThreshold || (estimateTracked(figure, threshold, flags_, estimated) &&
                                                cv::countNonZero(data.inliers) >= minConfirmed * levelInliers);
    };
    // Points that match far worse than the others, and lie farther than the search looks from where the others place
    // the picture, are not the picture's: it is placed from the others, or lost where they cannot place it. A trial
    // that is not kept leaves the estimator's draws as they were.
    const std::size_t close = closelyMatching(refined_);
    bool placed = false;
    if (close < refined_.size() && close >= minCorrespondences) {
        const HomographyEstimator drawn = data.estimator;
        const auto offTheOthers = [&](const Match& match) {
            return cv::norm(mapPoint(estimated, match.model.x, match.model.y) - match.frame) > refineRadius * scale;
        };
        placed = place(close) && std::any_of(refined_.begin() + std::ptrdiff_t(close), refined_.end(), offTheOthers);
        if (!placed)
            data.estimator = drawn;
    }
    if (!placed && !place(refined_.size()))
        return false;
    // A point that the others place farther off than their spread lets a point lie, and half as far again as the
    // estimator keeps a point from the homography, or farther than the refinement looks for a point, is not the
    // picture's, though it matched as closely as they: where few others lie about it, the homography bends to keep it
    // within its threshold and tips the picture. The picture is placed from the others, farthest first, where they
    // place it. Where they do not, it is placed as before: in fast spins, points at the rim, smeared most, lay that
    // far from the few others there, and losing those frames lost the picture for a few more. Nearly square on, a
    // degree of tilt moves a picture's rim by a few tenths of a pixel: in a sharp frame whose points lay a fifth of a
    // pixel off, one patch by the picture's rim lay 1.6 pixels from where the others placed it, and kept within a
    // pixel of the homography that it bent, it tipped the pose by 2.6 degrees. A point that bends the homography
    // little lies about as far from the others' placing as from its own: 1.1 and 1.0 pixels.
    constexpr double unbentShare = 1.5;
    const double farOff = std::clamp(refinedSpreads * medianDistance(data, flags_, estimated) / medianPerSpread,
                                     unbentShare * refineThreshold * scale, double(refineRadius * scale));
    const Matched all(data);
    const cv::Matx33d allPlaced = estimated;
    const std::vector<uchar> allInliers = flags_;
    bool dropped = false, othersPlace = true;
    for (std::size_t used = placed ? close : refined_.size(); othersPlace;) {
        const std::vector<double> distances =
            HomographyEstimator::leftOutDistances(asPoints(data.srcPoints), asPoints(data.dstPoints), flags_);
        const auto farthest = std::max_element(distances.begin(), distances.end());
        if (farthest == distances.end() || *farthest <= farOff)
            break;
        dropped = true;
        refined_.erase(refined_.begin() + (farthest - distances.begin()));
        othersPlace = --used >= minCorrespondences && place(used);
    }
    if (dropped && !(othersPlace && spansEnough(data, scale))) {
        all.restore(data);
        estimated = allPlaced;
        flags_ = allInliers;
    }
    if (!spansEnough(data, scale))
        return false;
    cv::Mat single;
    cv::Mat(estimated).convertTo(single, CV_32F);
    std::vector<cv::Point2f> corners;
    cv::perspectiveTransform(data.corners, corners, single);
    if (!isConvex(corners))
        return false;
    figure.homography = single;
    figure.corners = corners;
    return true;
}

bool ImageDetector::stillSince(const cv::Matx33d& before, const std::vector<RefinedPoint>& points)
{
    std::vector<double> ways;
    for (const RefinedPoint& point : points)
        if (point.sharp)
            ways.push_back(cv::norm(point.sharp->place - mapPoint(before, point.model.x, point.model.y)));
    return !ways.empty() && median(std::move(ways)) < stillWay;
}

double ImageDetector::chooseSmear(ImageKit::FigureData& data, const cv::Matx33d& inverse,
                                  const std::vector<RefinedPoint>& points, int radius)
{
    const std::size_t trials = std::min(points.size(), smearTrials);
    if (trials == 0)
        return 0;
    std::vector<double> values;
    for (std::size_t point = 0; point < trials; ++point)
        values.push_back(cv::norm(points[point].way));
    const double way = median(values);
    // A point not found scores nothing. Two shares are compared with their patches looked for as far as the longer
    // one's: a longer share looked for farther finds patches that a shorter one misses, and scores better though it
    // lies beyond the frame's own smear. Looked for farther than both, as far as the longest share of all, the
    // patches of short smears are found pixels about a placing of the levels that lies off the picture.
    const auto medianScore = [&](double share, double reachShare) {
        values.clear();
        for (std::size_t point = 0; point < trials; ++point) {
            const RefinedPoint& trial = points[point];
            const cv::Point2f smear = float(share) * trial.way;
            const int reach = smearedRadius(radius, float(reachShare) * trial.way);
            const auto found = findInFrame(data, inverse, trial.predicted, {}, reach, smear);
            values.push_back(found ? found->score : 0);
        }
        return median(values);
    };
    // Scored without a smear once a smear is worth trying.
    std::optional<double> best;
    double chosen = 0;
    std::vector<std::pair<double, double>> scored; // Each share tried, with its score.
    for (const double share : smearShares) {
        if (share * way < leastSmear)
            continue;
        if (!best) {
            values.clear();
            for (std::size_t point = 0; point < trials; ++point)
                values.push_back(points[point].sharp ? points[point].sharp->score : 0);
            best = median(values) + smearGain;
        }
        // The scores rise towards the frame's own smear and fall beyond it: the first share that scores no better
        // than the last ends the trials.
        const double score = medianScore(share, share);
        scored.emplace_back(share, score);
        if (chosen > 0)
            best = medianScore(chosen, share);
        if (score <= *best)
            break;
        chosen = share;
        best = score;
    }
    // Between the best share and its neighbours, the frame's own smear lies where a parabola through their scores,
    // over the shares' logarithms, peaks.
    if (scored.size() >= 3 && scored.back().first != chosen) {
        const double lowShare = scored[scored.size() - 3].first;
        const auto [highShare, high] = scored.back();
        const double low = medianScore(lowShare, highShare);
        const double bend = low - 2 * *best + high;
        if (bend < 0) {
            const double offset = std::clamp((low - high) / (2 * bend), -0.5, 0.5);
            chosen *= std::pow(offset < 0 ? chosen / lowShare : highShare / chosen, offset);
        }
    }
    return chosen;
}

ImageDetector::FrameSmear ImageDetector::findSmear(ImageKit::FigureData& data, const cv::Matx33d& inverse,
                                                   std::vector<RefinedPoint>& points, int radius,
                                                   const cv::Point2f& centre)
{
    const std::size_t trials = std::min(points.size(), smearTrials);
    if (trials == 0)
        return {};
    std::vector<double> values;
    // A turn smears the points that try it, in the middle, as far as a smear of that length along one direction.
    for (std::size_t point = 0; point < trials; ++point)
        values.push_back(cv::norm(points[point].predicted - centre));
    const double reach = median(values);
    const auto smearAt = [&](double length, int turn) {
        if (turn == smearDirections)
            return FrameSmear{{}, centre, reach > 0 ? float(length / reach) : 0};
        const double angle = std::numbers::pi * turn / smearDirections;
        return FrameSmear{cv::Point2f(float(length * std::cos(angle)), float(length * std::sin(angle))), {}, 0};
    };
    // A point not found scores nothing. Where the points are found with the smear chosen is kept: the refinement
    // looks for them with it as they were looked for here.
    std::vector<std::optional<FoundPoint>> tried, topFound, chosenFound;
    const auto medianScore = [&](const FrameSmear& smear) {
        values.clear();
        tried.clear();
        for (std::size_t point = 0; point < trials; ++point) {
            const cv::Point2f& predicted = points[point].predicted;
            tried.push_back(findInFrame(data, inverse, predicted, {}, radius, smear.at(predicted)));
            values.push_back(tried.back() ? tried.back()->score : 0);
        }
        return median(values);
    };
    values.clear();
    for (std::size_t point = 0; point < trials; ++point)
        values.push_back(points[point].sharp ? points[point].sharp->score : 0);
    double best = median(values) + smearGain;
    FrameSmear chosen;
    // Every direction and the turn at the shortest length, then the best and, for a direction, its neighbours at
    // each longer one, for as long as the scores rise towards the frame's own smear.
    int direction = 0;
    for (std::size_t step = 0; step < smearLengths.size(); ++step) {
        const bool first = step == 0, turning = direction == smearDirections;
        std::optional<std::pair<double, int>> top;
        const int from = first ? 0 : turning ? direction : direction - 1;
        const int to = first ? smearDirections + 1 : turning ? direction + 1 : direction + 2;
        for (int turn = from; turn < to; ++turn) {
            // A smear is centred on its point: a half turn on, it is the same smear.
            const double score = medianScore(smearAt(smearLengths[step], turn));
            if (!top || score > top->first) {
                top = std::pair{score, turn};
                std::swap(topFound, tried);
            }
        }
        if (top->first <= best)
            break;
        best = top->first;
        direction = top->second;
        chosen = smearAt(smearLengths[step], direction);
        std::swap(chosenFound, topFound);
    }
    for (std::size_t point = 0; point < chosenFound.size(); ++point)
        points[point].smeared = chosenFound[point];
    return chosen;
}

std::optional<ImageDetector::FoundPoint>
ImageDetector::findInFrame(ImageKit::FigureData& data, const cv::Matx33d& inverse, const cv::Point2f& predicted,
                           const cv::Point2f& offset, int radius, const cv::Point2f& smear,
                           PatchCorrelation::Refinement placing)
{
    constexpr int half = refinePatchSize / 2;
    const cv::Point2f start = predicted + offset;
    const cv::Point origin(cvRound(start.x) - half, cvRound(start.y) - half);
    const cv::Rect window(origin.x - radius, origin.y - radius, refinePatchSize + 2 * radius,
                          refinePatchSize + 2 * radius);
    if ((window & cv::Rect(0, 0, gray_.cols, gray_.rows)) != window)
        return {};
    warpSmeared(data, inverse, cv::Point2f(origin) - offset, smear);
    correlation_.setPatch(data.patch);
    if (correlation_.patchDeviation() < minContrast)
        return {};
    const PatchCorrelation::Peak peak = correlation_.search(gray_(window), true, data.matchResult, placing);
    if (peak.score < minZeroMeanCorrelation || !insideSearch(peak, 2 * radius))
        return {};
    return FoundPoint{start + peak.refined - cv::Point2f(float(radius), float(radius)), peak.score};
}

void ImageDetector::warpSmeared(ImageKit::FigureData& data, const cv::Matx33d& inverse, const cv::Point2f& origin,
                                const cv::Point2f& smear)
{
    const auto toModel = [&](const cv::Point2f& at) { return inverse * cv::Matx33d(1, 0, at.x, 0, 1, at.y, 0, 0, 1); };
    const cv::Matx33d centred = toModel(origin);
    const cv::Point2f first = mapPoint(centred, 0, 0), across = mapPoint(centred, refinePatchSize - 1, 0),
                      down = mapPoint(centred, 0, refinePatchSize - 1);
    const double ratio = (cv::norm(across - first) + cv::norm(down - first)) / (2.0 * (refinePatchSize - 1));
    const cv::Mat& source = data.getBlurred(float(2.5 * ratio));
    const double length = cv::norm(smear);
    if (length < leastSmear) {
        warpPatch(source, centred, refinePatchSize, data.patch);
        return;
    }
    // Evenly along the smear, its ends included.
    const int samples = std::clamp(static_cast<int>(std::ceil(length)) + 1, 3, mostSmearSamples);
    smearSum_.create(refinePatchSize, refinePatchSize, CV_32F);
    smearSum_.setTo(0);
    for (int sample = 0; sample < samples; ++sample) {
        const float along = float(sample) / float(samples - 1) - 0.5f;
        warpPatch(source, toModel(origin + along * smear), refinePatchSize, smearSample_);
        // Whole grey levels, which a float adds exactly.
        for (int row = 0; row < refinePatchSize; ++row) {
            const uchar* from = smearSample_.ptr<uchar>(row);
            float* to = smearSum_.ptr<float>(row);
            for (int column = 0; column < refinePatchSize; ++column)
                to[column] += float(from[column]);
        }
    }
    smearSum_.convertTo(data.patch, CV_8U, 1.0 / samples);
}

bool ImageDetector::searchLevel(ImageKit::Figure& figure, const Pyramid& pyramid, int level)
{
    ImageKit::FigureData& data = figure.getData();
    const std::size_t limit = std::min(newMatchesPerLevel, data.modelPoints.size());
    if (limit == 0)
        return false;
    const cv::Matx33d homography(cv::Mat_<double>(figure.homography));
    if (cv::determinant(homography) == 0)
        return false;
    const cv::Matx33d inverse = homography.inv(cv::DECOMP_LU);

    std::size_t found = 0;
    for (std::size_t point = 0; point < data.modelPoints.size() && found < limit; ++point)
        if (data.trackPoints[point].response <= 0 && findPoint(data, pyramid, homography, inverse, level, point))
            ++found;

    if (data.matches.size() < minCorrespondences)
        return false;
    sortByScore(data.matches);
    storePoints(data.matches, data);
    cv::Matx33d estimated;
    if (!estimateTracked(figure, trackingThreshold[level], flags_, estimated))
        return false;
    cv::Mat(estimated).convertTo(figure.homography, CV_32F);
    cv::perspectiveTransform(data.corners, figure.corners, figure.homography);
    if (level > 0) // Outliers sort last at the next level, where they may become inliers again.
        for (std::size_t index = 0; index < flags_.size(); ++index)
            if (!flags_[index])
                data.matches[index].score = 0;
    return isConvex(figure.corners);
}

bool ImageDetector::findPoint(ImageKit::FigureData& data, const Pyramid& pyramid, const cv::Matx33d& homography,
                              const cv::Matx33d& inverse, int level, std::size_t point)
{
    const cv::Mat& image = pyramid.levels[level];
    const float s = levelScales_[level];
    cv::KeyPoint& track = data.trackPoints[point];
    const cv::Point2f predicted = mapPoint(homography, data.modelPoints[point].pt.x, data.modelPoints[point].pt.y);
    const float j = s * predicted.x, n = s * predicted.y;
    track.response = -1;

    const float k = j - patchHalf, o = j + patchHalf, m = n - patchHalf, l = n + patchHalf;
    if (k < 0 || o > image.cols - 1 || m < 0 || l > image.rows - 1)
        return false;
    track.response = 0;
    const std::array<cv::Point2f, 4> quad{mapPoint(inverse, k / s, m / s), mapPoint(inverse, o / s, m / s),
                                          mapPoint(inverse, o / s, l / s), mapPoint(inverse, k / s, l / s)};
    const cv::Rect bounds = cv::boundingRect(quad);
    const cv::Mat& working = data.blurCache.at(0);
    if (bounds.x < 0 || bounds.x + bounds.width > working.cols - 1 || bounds.y < 0 ||
        bounds.y + bounds.height > working.rows - 1)
        return false;

    // The predicted look of the level-pixel square at (k, m), from the working image smoothed to its scale.
    double perimeter = 0;
    for (int side = 0; side < 4; ++side)
        perimeter += cv::norm(quad[(side + 1) % 4] - quad[side]);
    const cv::Mat& source = data.getBlurred(static_cast<float>(perimeter / 4) * 0.25f);
    warpPatch(source, inverse * cv::Matx33d(1 / s, 0, k / s, 0, 1 / s, m / s, 0, 0, 1), patchSize, data.patch);
    correlation_.setPatch(data.patch);
    if (correlation_.patchDeviation() < minContrast)
        return false;

    const int radius = searchRadius[level];
    const float x0 = std::max(0.0f, j - radius), x1 = std::min(float(image.cols - 1), j + radius);
    const float y0 = std::max(0.0f, n - radius), y1 = std::min(float(image.rows - 1), n + radius);
    const cv::Rect window(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
    if (window.width < patchSize || window.height < patchSize)
        return false; // Cut off by the border: a miss.
    const PatchCorrelation::Peak peak = correlation_.search(image(window), false, data.matchResult);
    if (peak.score < minCorrelation || peak.deviation < minContrast || peak.zeroMeanScore < minZeroMeanCorrelation)
        return false;

    // The patch's centre in level pixels, refined between pixels: whole pixels of the coarse levels are large.
    cv::Point2f position = peak.refined + cv::Point2f(float(window.x + patchHalf), float(window.y + patchHalf));
    if (level > 0)
        position /= s;
    track.pt = position;
    track.response = peak.score;
    track.octave = level;
    data.matches.push_back({data.modelPoints[point].pt, position, peak.score});
    return true;
}

void ImageDetector::report(const ImageKit::Figure& figure, const Pyramid& pyramid, ImageKit::FigureData& data,
                           Objects& objects) const
{
    objects.addObject(figure.getId(), Object::DETECTED);
    const cv::Mat& working = data.blurCache.at(0);
    const cv::Vec2f size = figure.getPhysSize();
    for (int index = 0; index < data.inliers.cols; ++index) {
        if (!data.inliers.at<signed char>(index))
            continue;
        const float x = data.srcPoints.at<float>(2 * index), y = data.srcPoints.at<float>(2 * index + 1);
        const float u = data.dstPoints.at<float>(2 * index), v = data.dstPoints.at<float>(2 * index + 1);
        // Pixel centres: the picture spans its pixels' outer edges, and the frame's pixel (0, 0) spans the first of
        // level 0's pixels by half a pixel less.
        const cv::Point3f object(float(size[0] * ((x + 0.5) / working.cols - 0.5)),
                                 float(size[1] * ((y + 0.5) / working.rows - 0.5)), 0);
        objects.addPoint(object, toFrame(pyramid.scale, {u, v}));
    }
}

} // namespace nqar
