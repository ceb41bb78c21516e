#include "nqar2/ImageKit.h"
#include "foundation/Logger.h"
#include "nqar2/ImageOps.h"
#include "nqar2/base/Exception.h"

#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace nqar {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_ar2.nqar2.ImageKit");

constexpr int largestBlur = 23;
constexpr int gridMargin = 16;

cv::Ptr<cv::ORB> makeOrb()
{
    return cv::ORB::create(500, std::sqrt(2.0f), 4, 7, 0, 2, cv::ORB::HARRIS_SCORE, 7, 20);
}

cv::Ptr<cv::BRISK> makeBrisk()
{
    return cv::BRISK::create(255, 4, 1.0f);
}

/// The corners of a picture that fills an image of that size: the outer edges of the image's corner pixels, whose
/// centres lie at whole coordinates.
std::vector<cv::Point2f> pictureCorners(cv::Size size)
{
    const float left = -0.5f, top = -0.5f, right = float(size.width) - 0.5f, bottom = float(size.height) - 0.5f;
    return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
}

/// The detection image at another width, in pixels, squeezed across and down by those shares, with the most ORB
/// features taken there and the blurs that they are taken from (1: none).
struct Rescaling {
    double width;
    double across;
    double down;
    int features;
    std::array<int, 2> blurs;
};

/// The ORB pyramid sees the detection image from 256 pixels wide down to 90 (four levels, the square root of two
/// apart), and a search finds the picture from about 95 pixels wide in the image that it searches. These see it down
/// to about 70 pixels, and squeezed as a small picture tilted by 40 degrees is, so that a search at the frame's full
/// size finds an 80-pixel picture; and up to about 600 pixels, so that the same search finds every picture too small
/// for the search at the working width, in a frame up to six times that width.
const std::array<Rescaling, 6> rescalings{{
    {75, 1, 1, 150, {1, 3}},
    {64, 1, 1, 150, {1, 3}},
    {80, 0.75, 1, 150, {1, 3}},
    {80, 1, 0.75, 150, {1, 3}},
    {384, 1, 1, 500, {1, 5}},
    {512, 1, 1, 500, {1, 5}},
}};

/// The side of the cells, in pixels of the image searched, among which a search shares the keypoints that it
/// describes: a small picture in a corner of a busy frame keeps the keypoints of its cells.
constexpr int fineCell = 40;
/// At most this many keypoints the search at the working width describes. Describing takes about 7 microseconds a
/// keypoint, most of that search's time; a frame of clutter has 700 to 950 corners at the working width, of which
/// this keeps about 240, and a picture large enough for that search is found from the strongest of each cell in the
/// first frame that shows it, whatever the camera's grain. From 200 at most (about 150 kept), it was missed there in
/// half of the grains tried at 1920 by 1080.
constexpr std::size_t maxWorkingKeypoints = 300;
/// The FAST threshold of a fine search, in grey levels: twice the working width's, whose shrunken pixels carry less of
/// the camera's noise. The tests' small pictures are found as often as with 10, from half the keypoints of a frame of
/// clutter.
constexpr int fineThreshold = 20;

/// Keeps at most `most` keypoints, the same number in every cell that holds more than that number, the strongest
/// there, and every keypoint of the other cells.
void shareAmongCells(std::vector<cv::KeyPoint>& keypoints, cv::Size size, std::size_t most)
{
    if (keypoints.size() <= most)
        return;
    const int columns = (size.width + fineCell - 1) / fineCell, rows = (size.height + fineCell - 1) / fineCell;
    std::vector<std::vector<cv::KeyPoint>> cells(static_cast<std::size_t>(columns * rows));
    for (const cv::KeyPoint& keypoint : keypoints) {
        const int column = std::clamp(static_cast<int>(keypoint.pt.x) / fineCell, 0, columns - 1);
        const int row = std::clamp(static_cast<int>(keypoint.pt.y) / fineCell, 0, rows - 1);
        cells[static_cast<std::size_t>(row * columns + column)].push_back(keypoint);
    }
    // The largest share per cell that keeps the total within `most`: the cells are kept whole from the emptiest on,
    // while the others can still have as many each.
    std::vector<std::size_t> counts;
    for (const auto& cell : cells)
        counts.push_back(cell.size());
    std::sort(counts.begin(), counts.end());
    std::size_t share = most, kept = 0;
    for (std::size_t index = 0; index < counts.size(); ++index) {
        const std::size_t remaining = counts.size() - index;
        if (kept + counts[index] * remaining > most) {
            share = (most - kept) / remaining;
            break;
        }
        kept += counts[index];
    }
    keypoints.clear();
    for (auto& cell : cells) {
        if (cell.size() > share) {
            std::nth_element(cell.begin(), cell.begin() + static_cast<std::ptrdiff_t>(share), cell.end(),
                             [](const cv::KeyPoint& a, const cv::KeyPoint& b) { return a.response > b.response; });
            cell.resize(share);
        }
        keypoints.insert(keypoints.end(), cell.begin(), cell.end());
    }
}

/// How far from a FAST keypoint BRISK reads the pixels that describe it, and more: about 14 pixels for their size.
constexpr int describedReach = 16;

/// BRISK's descriptors of the keypoints, made from the pixels about each alone: BRISK makes the integral image of all
/// that it is given, which for a large frame takes longer than describing its keypoints. Each keypoint's square is
/// copied into a column of squares, and described there; one nearer the image's border than that is described in
/// its square cut by the border, so that BRISK drops it where the border is as near as in the image. The keypoints keep
/// their order, without those that BRISK drops.
void describeAlone(cv::DescriptorExtractor& extractor, const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                   cv::Mat& descriptors)
{
    constexpr int side = 2 * describedReach + 1;
    const cv::Rect bounds(0, 0, image.cols, image.rows);
    std::vector<cv::KeyPoint> inner, kept;
    std::vector<int> classes;
    std::vector<cv::Point2f> unplaced;
    for (std::size_t index = 0; index < keypoints.size(); ++index) {
        cv::KeyPoint keypoint = keypoints[index];
        classes.push_back(keypoint.class_id);
        unplaced.push_back(keypoint.pt);
        keypoint.class_id = static_cast<int>(index);
        const cv::Rect square(cvFloor(keypoint.pt.x) - describedReach, cvFloor(keypoint.pt.y) - describedReach, side,
                              side);
        if ((square & bounds) == square) {
            inner.push_back(keypoint);
            continue;
        }
        const cv::Rect cut = square & bounds;
        std::vector<cv::KeyPoint> one{keypoint};
        one.front().pt -= cv::Point2f(cut.tl());
        cv::Mat descriptor;
        extractor.compute(image(cut).clone(), one, descriptor);
        if (!one.empty()) {
            kept.push_back(one.front());
            descriptors.push_back(descriptor);
        }
    }
    // Columns of few enough squares that their integral images sum no more than a float holds exactly, as a small
    // image's do: the descriptors of a larger image may differ by a bit or more, by its sums' rounding.
    constexpr std::size_t squaresPerColumn = (1 << 24) / (side * side * 255);
    cv::Mat column, described;
    for (std::size_t first = 0; first < inner.size(); first += squaresPerColumn) {
        std::vector<cv::KeyPoint> chunk(
            inner.begin() + static_cast<std::ptrdiff_t>(first),
            inner.begin() + static_cast<std::ptrdiff_t>(std::min(first + squaresPerColumn, inner.size())));
        column.create(side * static_cast<int>(chunk.size()), side, CV_8UC1);
        for (std::size_t index = 0; index < chunk.size(); ++index) {
            const int top = side * static_cast<int>(index);
            const cv::Point corner(cvFloor(chunk[index].pt.x) - describedReach,
                                   cvFloor(chunk[index].pt.y) - describedReach);
            image(cv::Rect(corner, cv::Size(side, side))).copyTo(column.rowRange(top, top + side));
            chunk[index].pt -= cv::Point2f(corner) - cv::Point2f(0, float(top));
        }
        extractor.compute(column, chunk, described);
        kept.insert(kept.end(), chunk.begin(), chunk.end());
        descriptors.push_back(described);
    }
    // Both lists in the keypoints' order.
    std::vector<std::size_t> order(kept.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return kept[a].class_id < kept[b].class_id; });
    cv::Mat sorted(descriptors.rows, descriptors.cols, descriptors.type());
    keypoints.clear();
    for (std::size_t index = 0; index < order.size(); ++index) {
        descriptors.row(static_cast<int>(order[index])).copyTo(sorted.row(static_cast<int>(index)));
        const auto original = static_cast<std::size_t>(kept[order[index]].class_id);
        keypoints.push_back(kept[order[index]]);
        keypoints.back().pt = unplaced[original];
        keypoints.back().class_id = classes[original];
    }
    descriptors = sorted;
}

} // namespace

const cv::Mat& ImageKit::FigureData::getBlurred(float size)
{
    if (size < 2)
        return blurCache.at(0);
    int kernel = static_cast<int>(std::ceil(size));
    if (kernel % 2 == 0)
        ++kernel;
    kernel = std::min(kernel, largestBlur);
    cv::Mat& blurred = blurCache[kernel];
    if (blurred.empty())
        cv::GaussianBlur(blurCache.at(0), blurred, cv::Size(kernel, kernel), 0);
    return blurred;
}

ImageKit::Figure::Figure(int id, const Image& picture, cv::Vec2f physSize, const cv::Vec2i& grid, ImageKit* kit)
    : homography(cv::Mat::eye(3, 3, CV_32F)), id_(id), physSize_(physSize), grid_(grid), kit_(kit)
{
    logger.info() << "Constructing figure...";
    image_ = Image::create(Image::Format::UINT8, 1, picture.getWidth(), picture.getHeight());
    toGrayscale(picture, image_);
    if (image_.getWidth() < detectionWidth || image_.getHeight() < detectionWidth)
        throw Exception("Figure's image too small! The picture of figure " + std::to_string(id) + " is " +
                        std::to_string(image_.getWidth()) + " by " + std::to_string(image_.getHeight()) +
                        " pixels, and a target's picture must be at least " + std::to_string(detectionWidth) + " by " +
                        std::to_string(detectionWidth));
    if (grid_[0] < 1 || grid_[1] < 1)
        throw Exception("The grid of figure " + std::to_string(id) + " must have at least one column and row, not " +
                        std::to_string(grid_[0]) + " by " + std::to_string(grid_[1]));
    buildDetectionModel();
    buildTrackingModel();
    objectCorners = {{-physSize[0] / 2, -physSize[1] / 2, 0},
                     {physSize[0] / 2, -physSize[1] / 2, 0},
                     {physSize[0] / 2, physSize[1] / 2, 0},
                     {-physSize[0] / 2, physSize[1] / 2, 0}};
    logger.info() << "Figure constructed!";
}

void ImageKit::Figure::buildDetectionModel()
{
    const cv::Mat& grey = image_.getMat();
    const int height = static_cast<int>(grey.rows * double(detectionWidth) / grey.cols);
    cv::resize(grey, detectionImage_, cv::Size(detectionWidth, height), 0, 0, cv::INTER_LINEAR);
    detectionCorners_ = pictureCorners(detectionImage_.size());

    const cv::Ptr<cv::ORB> orb = makeOrb();
    const cv::Ptr<cv::BRISK> brisk = makeBrisk();
    orb->detect(detectionImage_, keypoints_);
    brisk->compute(detectionImage_, keypoints_, descriptors_);
    for (const int kernel : {3, 7, 11, 15, 19, 23}) {
        cv::Mat blurred;
        cv::GaussianBlur(detectionImage_, blurred, cv::Size(kernel, kernel), 0);
        std::vector<cv::KeyPoint> keypoints;
        cv::Mat descriptors;
        orb->detect(blurred, keypoints);
        brisk->compute(blurred, keypoints, descriptors);
        // A smooth picture loses its corners to the stronger blurs.
        addFeatures(keypoints, descriptors);
    }
    addRescaledFeatures(orb, brisk);
    logger.info() << "Found " << keypoints_.size() << " keypoints!";
    if (descriptors_.empty())
        throw Exception("The picture of figure " + std::to_string(id_) + " has no features to detect it by");
    kit_->getMatcher()->add(std::vector<cv::Mat>{descriptors_});
}

void ImageKit::Figure::addRescaledFeatures(const cv::Ptr<cv::ORB>& orb, const cv::Ptr<cv::BRISK>& brisk)
{
    for (const Rescaling& rescaling : rescalings) {
        // From the picture itself, which is sharper than the detection image wherever it is larger.
        const cv::Mat& grey = image_.getMat();
        const double scale = rescaling.width / detectionWidth;
        const double sx = scale * rescaling.across, sy = scale * rescaling.down;
        const double fromX = rescaling.width * rescaling.across / grey.cols;
        const double fromY = rescaling.width * rescaling.down / grey.cols;
        cv::Mat rescaled;
        cv::resize(grey, rescaled, cv::Size(), fromX, fromY, fromX < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
        orb->setMaxFeatures(rescaling.features);
        orb->setNLevels(1);
        for (const int kernel : rescaling.blurs) {
            cv::Mat blurred = rescaled;
            if (kernel > 1)
                cv::GaussianBlur(rescaled, blurred, cv::Size(kernel, kernel), 0);
            std::vector<cv::KeyPoint> keypoints;
            cv::Mat descriptors;
            orb->detect(blurred, keypoints);
            brisk->compute(blurred, keypoints, descriptors);
            // Back to detection-image pixels, by the pixels' centres; the sizes as those of the ORB pyramid's levels.
            for (cv::KeyPoint& keypoint : keypoints) {
                keypoint.pt.x = float((keypoint.pt.x + 0.5) / sx - 0.5);
                keypoint.pt.y = float((keypoint.pt.y + 0.5) / sy - 0.5);
                keypoint.size /= float(scale);
            }
            addFeatures(keypoints, descriptors);
        }
    }
}

void ImageKit::Figure::addFeatures(const std::vector<cv::KeyPoint>& keypoints, const cv::Mat& descriptors)
{
    if (keypoints.empty())
        return; // Nothing to stack.
    keypoints_.insert(keypoints_.end(), keypoints.begin(), keypoints.end());
    if (descriptors_.empty())
        descriptors_ = descriptors;
    else
        cv::vconcat(descriptors_, descriptors, descriptors_);
}

void ImageKit::Figure::buildTrackingModel()
{
    const cv::Mat& grey = image_.getMat();
    double scale = std::numeric_limits<double>::max();
    if (grey.cols > maxWorkingSide)
        scale = std::min(scale, double(maxWorkingSide) / grey.cols);
    if (grey.rows > maxWorkingSide)
        scale = std::min(scale, double(maxWorkingSide) / grey.rows);
    cv::Mat& working = data_.blurCache[0];
    // Resized to whole pixels both ways, so that the picture spans the working image's pixels exactly: a resize by
    // the factor alone would leave part of its last row or column outside the picture, and every point's place on
    // the picture off along that side.
    if (scale == std::numeric_limits<double>::max())
        working = grey.clone();
    else
        cv::resize(grey, working, cv::Size(cvRound(grey.cols * scale), cvRound(grey.rows * scale)), 0, 0,
                   cv::INTER_LINEAR);
    for (int size = 3; size <= largestBlur; size += 2)
        data_.getBlurred(float(size));

    // Corners per grid cell, strongest first, from the working image without a margin.
    const cv::Rect inner(gridMargin, gridMargin, working.cols - 2 * gridMargin, working.rows - 2 * gridMargin);
    const float cellWidth = float(inner.width) / grid_[0], cellHeight = float(inner.height) / grid_[1];
    if (cellWidth < 1 || cellHeight < 1)
        throw Exception("The grid of figure " + std::to_string(id_) + " has cells under one pixel");
    const cv::Ptr<cv::GFTTDetector> gftt =
        cv::GFTTDetector::create(std::max(1, int(cellWidth * cellHeight)), 0.01, 4, 3, true, 0.04);
    std::vector<std::vector<cv::KeyPoint>> cells;
    for (int row = 0; row < grid_[1]; ++row) {
        for (int column = 0; column < grid_[0]; ++column) {
            const cv::Rect cell(int(column * cellWidth), int(row * cellHeight), int(cellWidth), int(cellHeight));
            std::vector<cv::KeyPoint> corners;
            gftt->detect(working(inner)(cell), corners);
            for (cv::KeyPoint& corner : corners) {
                corner.pt += cv::Point2f(float(cell.x + gridMargin), float(cell.y + gridMargin));
                corner.response = -2;
                corner.class_id = row * grid_[0] + column;
            }
            cells.push_back(std::move(corners));
        }
    }
    // Interleaved over the cells, each pass taking each cell's weakest remaining corner.
    for (bool taken = true; taken;) {
        taken = false;
        for (std::vector<cv::KeyPoint>& cell : cells) {
            if (cell.empty())
                continue;
            data_.modelPoints.push_back(cell.back());
            cell.pop_back();
            taken = true;
        }
    }
    data_.trackPoints = data_.modelPoints;
    if (data_.modelPoints.size() >= 3) {
        std::vector<cv::Point2f> points, hull;
        cv::KeyPoint::convert(data_.modelPoints, points);
        cv::convexHull(points, hull);
        data_.modelSpread = cv::contourArea(hull);
    }
    data_.corners = pictureCorners(working.size());
    data_.matches.resize(data_.modelPoints.size());
}

ImageKit::ImageKit()
    : matcher_(cv::makePtr<cv::FlannBasedMatcher>(cv::makePtr<cv::flann::LshIndexParams>(4, 16, 0),
                                                  cv::makePtr<cv::flann::SearchParams>(256, 0, true))),
      detector_(cv::AgastFeatureDetector::create(10, true, cv::AgastFeatureDetector::OAST_9_16)),
      extractor_(makeBrisk()),
      fineDetector_(cv::FastFeatureDetector::create(fineThreshold, true, cv::FastFeatureDetector::TYPE_9_16))
{
}

void ImageKit::buildIndex()
{
    const FreshRandom random; // The index hashes at random: the same kit gets the same index in every run.
    if (!matcher_->empty())
        matcher_->train();
}

int ImageKit::countTrackedFigures() const
{
    return static_cast<int>(std::count_if(figures_.begin(), figures_.end(),
                                          [](const auto& figure) { return figure->getState() == TRACKED; }));
}

void ImageKit::detectAndCompute(const cv::Mat& image, const cv::Mat& mask, std::vector<cv::KeyPoint>& keypoints,
                                cv::Mat& descriptors) const
{
    detector_->detect(image, keypoints, mask);
    shareAmongCells(keypoints, image.size(), maxWorkingKeypoints);
    extractor_->compute(image, keypoints, descriptors);
}

void ImageKit::detectAndComputeFine(const cv::Mat& image, std::size_t most, std::vector<cv::KeyPoint>& keypoints,
                                    cv::Mat& descriptors) const
{
    fineDetector_->detect(image, keypoints);
    shareAmongCells(keypoints, image.size(), most);
    // Whichever sums fewer pixels: the squares about the keypoints, or the image.
    constexpr double square = (2 * describedReach + 1) * (2 * describedReach + 1);
    if (double(keypoints.size()) * square >= double(image.total())) {
        extractor_->compute(image, keypoints, descriptors);
        return;
    }
    descriptors.release();
    describeAlone(*extractor_, image, keypoints, descriptors);
}

} // namespace nqar
