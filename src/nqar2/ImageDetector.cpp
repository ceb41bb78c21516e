#include "nqar2/ImageDetector.h"
#include "nqar2/Clock.h"
#include "nqar2/ImageOps.h"
#include "nqar2/base/Exception.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace nqar {
namespace {

/// Detection: the largest descriptor distance used, in bits, and the fewest correspondences tried.
constexpr float maxMatchDistance = 90;
constexpr std::size_t minCorrespondences = 8;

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
/// estimator's threshold in level-0 pixels for the refined points.
constexpr int refinePatchSize = 12;
constexpr int refineRadius = 3;
constexpr double refineThreshold = 1.0;
/// The least share of the area that a figure's tracking points span which the inliers of its last estimation must
/// span. From less, a covered picture's pose rests on the small part still in view and tips easily: the figure is
/// lost instead.
constexpr double minSpread = 0.45;
/// The farthest, in level-0 pixels, that a followed figure's corner may land from where the prediction put it: a
/// little beyond the reach of the coarsest level's search (9 level-2 pixels, 30 level-0 pixels). Patches found within
/// that reach do not move the true picture farther; a homography that does so rests on patches lent by whatever lies
/// behind or over the picture, and the picture is lost instead.
constexpr double maxCornerShift = 40;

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

/// Where between the neighbours of a peak of the correlation the true peak lies, by a parabola through the three.
cv::Point2f subPixelPeak(const cv::Mat& result, cv::Point peak)
{
    const auto offset = [](float before, float at, float after) {
        const float curvature = before - 2 * at + after;
        return curvature < 0 ? std::clamp(0.5f * (before - after) / curvature, -0.5f, 0.5f) : 0.0f;
    };
    cv::Point2f refined(float(peak.x), float(peak.y));
    if (peak.x > 0 && peak.x < result.cols - 1)
        refined.x +=
            offset(result.at<float>(peak.y, peak.x - 1), result.at<float>(peak), result.at<float>(peak.y, peak.x + 1));
    if (peak.y > 0 && peak.y < result.rows - 1)
        refined.y +=
            offset(result.at<float>(peak.y - 1, peak.x), result.at<float>(peak), result.at<float>(peak.y + 1, peak.x));
    return refined;
}

bool hasContrast(const cv::Mat& patch)
{
    cv::Scalar mean, deviation;
    cv::meanStdDev(patch, mean, deviation);
    return deviation[0] >= minContrast;
}

/// The area of the convex hull of the model points of the last estimation's inliers, in working-image pixels.
double inlierSpread(const ImageKit::FigureData& data)
{
    std::vector<cv::Point2f> points;
    for (int index = 0; index < data.inliers.cols; ++index)
        if (data.inliers.at<signed char>(index))
            points.emplace_back(data.srcPoints.at<float>(2 * index), data.srcPoints.at<float>(2 * index + 1));
    if (points.size() < 3)
        return 0;
    std::vector<cv::Point2f> hull;
    cv::convexHull(points, hull);
    return cv::contourArea(hull);
}

/// The correlation of two patches of the same size with their means taken out.
double zeroMeanCorrelation(const cv::Mat& patch, const cv::Mat& place)
{
    double a = 0, b = 0, aa = 0, bb = 0, ab = 0;
    for (int row = 0; row < patch.rows; ++row) {
        const uchar* p = patch.ptr<uchar>(row);
        const uchar* q = place.ptr<uchar>(row);
        for (int column = 0; column < patch.cols; ++column) {
            a += p[column];
            b += q[column];
            aa += double(p[column]) * p[column];
            bb += double(q[column]) * q[column];
            ab += double(p[column]) * q[column];
        }
    }
    const double n = double(patch.total());
    const double varianceA = aa - a * a / n, varianceB = bb - b * b / n;
    return varianceA > 0 && varianceB > 0 ? (ab - a * b / n) / std::sqrt(varianceA * varianceB) : 0;
}

/// The normalised correlation of the patch at every place of the window, with the means taken out or not, by hand:
/// for windows this small, OpenCV's template match costs far more in its set-up and its threads than the products.
/// The patch is `size` pixels square, so that the products unroll.
template <int size>
void correlate(const cv::Mat& window, const cv::Mat& patch, bool zeroMean, cv::Mat& result)
{
    constexpr int largest = 32; // The windows of the search and of the refinement are smaller.
    CV_Assert(window.rows <= largest && window.cols <= largest && patch.rows == size && patch.cols == size);
    result.create(window.rows - patch.rows + 1, window.cols - patch.cols + 1, CV_32F);
    const int n = int(patch.total());
    int sumT = 0, sumTT = 0;
    std::array<std::array<int, size>, size> t{};
    for (int row = 0; row < patch.rows; ++row)
        for (int column = 0; column < patch.cols; ++column) {
            const int value = patch.at<uchar>(row, column);
            t[row][column] = value;
            sumT += value;
            sumTT += value * value;
        }
    // Sums of the window's values and squares over every rectangle from its top left.
    std::array<std::array<int, largest + 1>, largest + 1> sums{}, squares{};
    for (int row = 0; row < window.rows; ++row) {
        const uchar* values = window.ptr<uchar>(row);
        int line = 0, lineSquares = 0;
        for (int column = 0; column < window.cols; ++column) {
            line += values[column];
            lineSquares += values[column] * values[column];
            sums[row + 1][column + 1] = sums[row][column + 1] + line;
            squares[row + 1][column + 1] = squares[row][column + 1] + lineSquares;
        }
    }
    const auto box = [&](const auto& table, int y, int x) {
        return table[y + patch.rows][x + patch.cols] - table[y][x + patch.cols] - table[y + patch.rows][x] +
               table[y][x];
    };
    const double energyT = zeroMean ? sumTT - double(sumT) * sumT / n : sumTT;
    for (int y = 0; y < result.rows; ++y)
        for (int x = 0; x < result.cols; ++x) {
            int sumTI = 0;
            for (int row = 0; row < size; ++row) {
                const uchar* i = window.ptr<uchar>(y + row) + x;
                for (int column = 0; column < size; ++column)
                    sumTI += t[row][column] * i[column];
            }
            const double sumI = box(sums, y, x), sumII = box(squares, y, x);
            const double energyI = zeroMean ? sumII - sumI * sumI / n : sumII;
            const double product = zeroMean ? sumTI - sumT * sumI / n : sumTI;
            result.at<float>(y, x) = energyT > 0 && energyI > 0 ? float(product / std::sqrt(energyT * energyI)) : 0;
        }
}

cv::Point2f mapPoint(const cv::Matx33d& h, double x, double y)
{
    const cv::Vec3d q = h * cv::Vec3d(x, y, 1);
    return {float(q[0] / q[2]), float(q[1] / q[2])};
}

/// The source at every pixel of the patch, whose pixel (column, row) lies at `toSource` (column, row) in the source,
/// interpolated linearly, with the source's border repeated beyond it. By hand: for patches this small, a remap costs
/// more in its maps, its set-up and its threads than the samples.
void warpPatch(const cv::Mat& source, const cv::Matx33d& toSource, int size, cv::Mat& patch)
{
    patch.create(size, size, CV_8UC1);
    const int lastColumn = source.cols - 1, lastRow = source.rows - 1;
    for (int row = 0; row < size; ++row) {
        uchar* out = patch.ptr<uchar>(row);
        for (int column = 0; column < size; ++column) {
            const cv::Point2f at = mapPoint(toSource, column, row);
            const float fx = std::floor(at.x), fy = std::floor(at.y);
            const float ax = at.x - fx, ay = at.y - fy;
            const int x0 = std::clamp(int(fx), 0, lastColumn), x1 = std::clamp(int(fx) + 1, 0, lastColumn);
            const int y0 = std::clamp(int(fy), 0, lastRow), y1 = std::clamp(int(fy) + 1, 0, lastRow);
            const uchar* top = source.ptr<uchar>(y0);
            const uchar* bottom = source.ptr<uchar>(y1);
            const float upper = top[x0] + ax * (top[x1] - top[x0]);
            const float lower = bottom[x0] + ax * (bottom[x1] - bottom[x0]);
            out[column] = cv::saturate_cast<uchar>(upper + ay * (lower - upper));
        }
    }
}

double farthestShift(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to)
{
    double farthest = 0;
    for (std::size_t corner = 0; corner < std::min(from.size(), to.size()); ++corner)
        farthest = std::max(farthest, double(cv::norm(to[corner] - from[corner])));
    return farthest;
}

bool isConvex(const std::vector<cv::Point2f>& corners)
{
    return cv::isContourConvex(corners);
}

} // namespace

ImageDetector::ImageDetector(const ref_ptr<ImageKit>& kit) : kit_(kit)
{
    if (!kit_)
        throw Exception("an image detector needs a kit");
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
    makePyramid(image);

    const ref_ptr<Frame> result = createFrame();
    result->videoFrame = frame;
    foundNow_.clear();
    detectNewFigures();
    ref_ptr<Objects> objects;
    bool pyramidBuilt = false;
    for (const std::shared_ptr<ImageKit::Figure>& figure : kit_->getFigures()) {
        if (figure->getState() != ImageKit::TRACKED)
            continue;
        if (!std::exchange(pyramidBuilt, true)) {
            cv::resize(pyramid_[0], pyramid_[1], cv::Size(), levelScales_[1], levelScales_[1], cv::INTER_LINEAR);
            const double down = double(levelScales_[2]) / levelScales_[1];
            cv::resize(pyramid_[1], pyramid_[2], cv::Size(), down, down, cv::INTER_LINEAR);
        }
        ImageKit::FigureData* data = trackFigure(figure, frame);
        if (!data) {
            figure->setState(0);
            continue;
        }
        if (!objects)
            objects = createObjects();
        report(*figure, *data, *objects);
    }
    if (objects)
        result->objects.push_back(objects);
    notify(result);
    std::printf("nqar2.ImageDetector [INF]: detect compute and notify time is %f\n", getTime() - start);
}

void ImageDetector::makePyramid(const Image& image)
{
    const int width = image.getWidth();
    scale_ = width <= workingWidth ? 1.0f : static_cast<float>(double(workingWidth) / width);
    if (image.getMat().channels() == 1) {
        gray_ = image.getMat();
    } else {
        gray_.create(image.getHeight(), width, CV_8UC1);
        Image destination;
        destination.setMat(gray_);
        toGrayscale(image, destination);
    }
    if (scale_ == 1.0f)
        pyramid_[0] = gray_;
    else
        cv::resize(gray_, pyramid_[0], cv::Size(), scale_, scale_, cv::INTER_LINEAR);
}

bool ImageDetector::detectNewFigures()
{
    if (kit_->countTrackedFigures() >= kit_->getMaxTrackables())
        return false;
    kit_->detectAndCompute(pyramid_[0], cv::Mat(), frameKeypoints_, frameDescriptors_);
    if (frameDescriptors_.empty())
        return true; // A blank frame: nothing to match.
    std::vector<cv::DMatch> matches;
    kit_->getMatcher()->match(frameDescriptors_, matches);

    const auto& figures = kit_->getFigures();
    for (std::size_t index = 0; index < figures.size(); ++index) {
        ImageKit::Figure& figure = *figures[index];
        if (figure.getState() == ImageKit::TRACKED)
            continue;
        // As many as the figure has tracking points; tracking leaves its match list shorter, even empty.
        const std::size_t capacity = figure.getData().modelPoints.size();
        std::vector<Match> correspondences;
        for (const cv::DMatch& match : matches) {
            if (match.imgIdx != static_cast<int>(index) || match.distance > maxMatchDistance)
                continue;
            if (correspondences.size() == capacity)
                break;
            correspondences.push_back({figure.getKeypoints()[match.trainIdx].pt, frameKeypoints_[match.queryIdx].pt,
                                       float(1.0 / match.distance)});
        }
        if (correspondences.size() < minCorrespondences)
            continue;
        sortByScore(correspondences);
        cv::Mat inliers;
        const cv::Mat homography = estimateHomography(correspondences, detectionThreshold, inliers);
        if (homography.empty())
            continue;
        figure.homography = homography;
        cv::perspectiveTransform(figure.getDetectionCorners(), figure.corners, homography);
        if (!isConvex(figure.corners))
            continue;
        figure.setState(ImageKit::TRACKED);
        foundNow_.push_back(&figure);
        if (kit_->countTrackedFigures() >= kit_->getMaxTrackables())
            return true;
    }
    return true;
}

void ImageDetector::predictCorners(ImageKit::Figure& figure, const ref_ptr<VideoInput::Frame>& frame)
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
    figure.corners.resize(4);
    for (std::size_t corner = 0; corner < std::min<std::size_t>(projected.size(), 4); ++corner)
        figure.corners[corner] = projected[corner] * scale_;
}

ImageKit::FigureData* ImageDetector::trackFigure(const std::shared_ptr<ImageKit::Figure>& figure,
                                                 const ref_ptr<VideoInput::Frame>& frame)
{
    // Where detection has just found the figure, that is where it is; the tracker may still hold where it was
    // before it went out of sight.
    if (std::find(foundNow_.begin(), foundNow_.end(), figure.get()) == foundNow_.end())
        predictCorners(*figure, frame);
    const std::vector<cv::Point2f> predicted = figure->corners;
    ImageKit::FigureData& data = figure->getData();
    cv::getPerspectiveTransform(data.corners, figure->corners).convertTo(figure->homography, CV_32F);
    for (cv::KeyPoint& point : data.trackPoints) {
        point.response = -2;
        point.octave = -1;
    }
    data.matches.clear();
    for (int level = 2; level >= 0; --level)
        if (!searchLevel(*figure, level))
            return nullptr;
    if (inlierSpread(data) < minSpread * data.modelSpread)
        return nullptr;
    if (!refine(*figure))
        return nullptr;
    if (farthestShift(predicted, figure->corners) > maxCornerShift)
        return nullptr;
    return &data;
}

cv::Point2f ImageDetector::toFrame(const cv::Point2f& level0) const
{
    return {(level0.x + 0.5f) / scale_ - 0.5f, (level0.y + 0.5f) / scale_ - 0.5f};
}

cv::Point2f ImageDetector::toLevel0(const cv::Point2f& frame) const
{
    return {(frame.x + 0.5f) * scale_ - 0.5f, (frame.y + 0.5f) * scale_ - 0.5f};
}

bool ImageDetector::refine(ImageKit::Figure& figure)
{
    // Each inlier is looked for once more, in the camera frame at its full size and close to where the homography
    // puts it: points found on the coarse levels carry their coarse places, and level 0 is at most half the frame.
    ImageKit::FigureData& data = figure.getData();
    const cv::Matx33d toFramePixels(1 / scale_, 0, 0.5 / scale_ - 0.5, 0, 1 / scale_, 0.5 / scale_ - 0.5, 0, 0, 1);
    const cv::Matx33d homography = toFramePixels * cv::Matx33d(cv::Mat_<double>(figure.homography));
    const cv::Matx33d inverse = homography.inv();
    constexpr int half = refinePatchSize / 2;
    std::vector<Match> refined;
    cv::Mat patch, result;
    for (int index = 0; index < data.inliers.cols; ++index) {
        if (!data.inliers.at<signed char>(index))
            continue;
        const cv::Point2f model(data.srcPoints.at<float>(2 * index), data.srcPoints.at<float>(2 * index + 1));
        const cv::Point2f predicted = mapPoint(homography, model.x, model.y);
        const cv::Point origin(cvRound(predicted.x) - half, cvRound(predicted.y) - half);
        const cv::Rect window(origin.x - refineRadius, origin.y - refineRadius, refinePatchSize + 2 * refineRadius,
                              refinePatchSize + 2 * refineRadius);
        if ((window & cv::Rect(0, 0, gray_.cols, gray_.rows)) != window)
            continue;
        const cv::Matx33d toModel = inverse * cv::Matx33d(1, 0, origin.x, 0, 1, origin.y, 0, 0, 1);
        const cv::Point2f first = mapPoint(toModel, 0, 0), across = mapPoint(toModel, refinePatchSize - 1, 0),
                          down = mapPoint(toModel, 0, refinePatchSize - 1);
        const double ratio = (cv::norm(across - first) + cv::norm(down - first)) / (2.0 * (refinePatchSize - 1));
        warpPatch(data.getBlurred(float(2.5 * ratio)), toModel, refinePatchSize, patch);
        if (!hasContrast(patch))
            continue;
        correlate<refinePatchSize>(gray_(window), patch, true, result);
        double best = 0;
        cv::Point location;
        cv::minMaxLoc(result, nullptr, &best, nullptr, &location);
        if (best < minZeroMeanCorrelation)
            continue;
        const cv::Point2f shift =
            subPixelPeak(result, location) - cv::Point2f(float(refineRadius), float(refineRadius));
        refined.push_back({model, toLevel0(predicted + shift), float(best)});
    }
    if (refined.size() < minCorrespondences)
        return false;
    sortByScore(refined);
    cv::Mat inliers;
    const cv::Mat estimated = estimateHomography(refined, refineThreshold, inliers);
    if (estimated.empty())
        return false;
    std::vector<cv::Point2f> corners;
    cv::perspectiveTransform(data.corners, corners, estimated);
    if (!isConvex(corners))
        return false;
    figure.homography = estimated;
    figure.corners = corners;
    const int count = static_cast<int>(refined.size());
    data.srcPoints.create(1, 2 * count, CV_32F);
    data.dstPoints.create(1, 2 * count, CV_32F);
    for (int index = 0; index < count; ++index) {
        data.srcPoints.at<float>(2 * index) = refined[index].model.x;
        data.srcPoints.at<float>(2 * index + 1) = refined[index].model.y;
        data.dstPoints.at<float>(2 * index) = refined[index].frame.x;
        data.dstPoints.at<float>(2 * index + 1) = refined[index].frame.y;
    }
    inliers.reshape(1, 1).convertTo(data.inliers, CV_8S);
    return true;
}

bool ImageDetector::searchLevel(ImageKit::Figure& figure, int level)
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
        if (data.trackPoints[point].response <= 0 && findPoint(data, homography, inverse, level, point))
            ++found;

    if (data.matches.size() < minCorrespondences)
        return false;
    sortByScore(data.matches);
    const int count = static_cast<int>(data.matches.size());
    data.srcPoints.create(1, 2 * count, CV_32F);
    data.dstPoints.create(1, 2 * count, CV_32F);
    for (int index = 0; index < count; ++index) {
        data.srcPoints.at<float>(2 * index) = data.matches[index].model.x;
        data.srcPoints.at<float>(2 * index + 1) = data.matches[index].model.y;
        data.dstPoints.at<float>(2 * index) = data.matches[index].frame.x;
        data.dstPoints.at<float>(2 * index + 1) = data.matches[index].frame.y;
    }
    cv::Mat inliers;
    const cv::Mat estimated = estimateHomography(data.matches, trackingThreshold[level], inliers);
    if (estimated.empty())
        return false;
    inliers.reshape(1, 1).convertTo(data.inliers, CV_8S);
    figure.homography = estimated;
    cv::perspectiveTransform(data.corners, figure.corners, estimated);
    if (level > 0) // Outliers sort last at the next level, where they may become inliers again.
        for (int index = 0; index < count; ++index)
            if (!data.inliers.at<signed char>(index))
                data.matches[index].score = 0;
    return isConvex(figure.corners);
}

bool ImageDetector::findPoint(ImageKit::FigureData& data, const cv::Matx33d& homography, const cv::Matx33d& inverse,
                              int level, std::size_t point)
{
    const cv::Mat& image = pyramid_[level];
    const float s = levelScales_[level];
    cv::KeyPoint& track = data.trackPoints[point];
    const cv::Point2f predicted = mapPoint(homography, data.modelPoints[point].pt.x, data.modelPoints[point].pt.y);
    const float j = s * predicted.x, n = s * predicted.y;
    track.response = -1;

    const float k = j - patchHalf, o = j + patchHalf, m = n - patchHalf, l = n + patchHalf;
    if (k < 0 || o > image.cols - 1 || m < 0 || l > image.rows - 1)
        return false;
    track.response = 0;
    const std::vector<cv::Point2f> quad{mapPoint(inverse, k / s, m / s), mapPoint(inverse, o / s, m / s),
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
    if (!hasContrast(data.patch))
        return false;

    const int radius = searchRadius[level];
    const float x0 = std::max(0.0f, j - radius), x1 = std::min(float(image.cols - 1), j + radius);
    const float y0 = std::max(0.0f, n - radius), y1 = std::min(float(image.rows - 1), n + radius);
    const cv::Rect window(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
    if (window.width < patchSize || window.height < patchSize)
        return false; // Cut off by the border: a miss.
    correlate<patchSize>(image(window), data.patch, false, data.matchResult);
    double best = 0;
    cv::Point location;
    cv::minMaxLoc(data.matchResult, nullptr, &best, nullptr, &location);
    if (best < minCorrelation)
        return false;
    const cv::Mat place = image(window)(cv::Rect(location, data.patch.size()));
    if (!hasContrast(place) || zeroMeanCorrelation(data.patch, place) < minZeroMeanCorrelation)
        return false;

    // The patch's centre in level pixels, refined between pixels: whole pixels of the coarse levels are large.
    cv::Point2f position = subPixelPeak(data.matchResult, location) +
                           cv::Point2f(float(window.x + patchHalf), float(window.y + patchHalf));
    if (level > 0)
        position /= s;
    track.pt = position;
    track.response = static_cast<float>(best);
    track.octave = level;
    data.matches.push_back({data.modelPoints[point].pt, position, static_cast<float>(best)});
    return true;
}

void ImageDetector::report(const ImageKit::Figure& figure, ImageKit::FigureData& data, Objects& objects) const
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
        objects.addPoint(object, toFrame({u, v}));
    }
}

} // namespace nqar
