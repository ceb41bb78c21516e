#include "nqar2/ImageOps.h"
#include "nqar2/PatternClassifier.h"
#include "nqar2/base/Exception.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdint>

namespace nqar {
namespace {

/// The share of a view's pixels at each end of its grey levels that its dark and light levels lie within: a few
/// pixels of noise or a speck do not move them.
constexpr double extremeShare = 0.02;

/// A stored pattern's picture is sharp, and Otsu's level falls between its dark and its light.
void binarise(Image& image)
{
    cv::Mat& mat = image.getMat();
    cv::threshold(mat, mat, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
}

/// The grey level below which that share of the pixels lies.
int levelAtShare(const std::array<int, 256>& histogram, int pixels, double share)
{
    const int rank = static_cast<int>(share * (pixels - 1));
    int below = 0;
    for (int level = 0; level < 256; ++level)
        if ((below += histogram[static_cast<std::size_t>(level)]) > rank)
            return level;
    return 255;
}

/// A view is binarised halfway between its dark and its light level, where a blur leaves every edge between them.
/// A marker seen steeply has its picture blurred across the foreshortened axis over about a cell: the pixels between
/// its dark and light cells pull the mean of its dark ones toward the light, and Otsu's level with it, so that light
/// cells between dark ones were read dark: unwarped at their true corners in 640 by 480 frames, markers 48 to 96
/// pixels wide at 70 to 82 degrees were read in 250 poses of 345 at Otsu's level, and 305 halfway.
void binariseView(Image& image)
{
    cv::Mat& mat = image.getMat();
    std::array<int, 256> histogram{};
    for (int row = 0; row < mat.rows; ++row) {
        const std::uint8_t* pixel = mat.ptr<std::uint8_t>(row);
        for (int column = 0; column < mat.cols; ++column)
            ++histogram[pixel[column]];
    }
    const int pixels = mat.rows * mat.cols;
    const int dark = levelAtShare(histogram, pixels, extremeShare);
    const int light = levelAtShare(histogram, pixels, 1 - extremeShare);
    cv::threshold(mat, mat, (dark + light) / 2.0, 255, cv::THRESH_BINARY_INV);
}

} // namespace

SimpleClassifier::SimpleClassifier(int size) : size_(size)
{
    if (size < 1)
        throw Exception("pattern_size must be at least 1, not " + std::to_string(size));
    if (size > maxSize)
        throw Exception("pattern_size must be at most " + std::to_string(maxSize) + ", not " + std::to_string(size));
    work_ = Image::create(Image::Format::UINT8, 1, size, size);
}

void SimpleClassifier::addPattern(const Image& image, int id, float physSize)
{
    Image grey = Image::create(Image::Format::UINT8, 1, image.getWidth(), image.getHeight());
    toGrayscale(image, grey);

    Image picture;
    if (grey.getWidth() == size_ && grey.getHeight() == size_) {
        picture = grey;
    } else {
        picture = Image::create(Image::Format::UINT8, 1, size_, size_);
        cv::resize(grey.getMat(), picture.getMat(), cv::Size(size_, size_), 0, 0, cv::INTER_CUBIC);
    }

    // The mask leaves out the picture's edges and their neighbours, where a small misplacement changes pixels.
    Image mask = Image::create(Image::Format::UINT8, 1, size_, size_);
    cv::Canny(picture.getMat(), mask.getMat(), 0, 255, 3, false);
    invert(mask);
    erodeImage(makeStructuringElement(cv::MORPH_ELLIPSE, 2, 2, 1, 1), mask, mask);

    Image binary(picture.getMat().clone());
    binarise(binary);

    Pattern pattern;
    pattern.images[0] = binary;
    pattern.masks[0] = mask;
    pattern.images[turns] = Image(binary.getMat().clone());
    pattern.masks[turns] = Image(mask.getMat().clone());
    cv::flip(pattern.images[turns].getMat(), pattern.images[turns].getMat(), 1);
    cv::flip(pattern.masks[turns].getMat(), pattern.masks[turns].getMat(), 1);
    for (const int first : {0, turns})
        for (int view = first + 1; view < first + turns; ++view) {
            pattern.images[view] = Image::create(Image::Format::UINT8, 1, size_, size_);
            pattern.masks[view] = Image::create(Image::Format::UINT8, 1, size_, size_);
            rotate90(pattern.images[view - 1], pattern.images[view], false);
            rotate90(pattern.masks[view - 1], pattern.masks[view], false);
        }
    // A picture that is all edges compares nothing, and matches nothing.
    pattern.compared = std::max(1, cv::countNonZero(mask.getMat()));
    pattern.id = id;
    pattern.physSize = physSize;
    patterns_.push_back(std::move(pattern));
}

double SimpleClassifier::difference(const Image& image, const Pattern& pattern, int view)
{
    work_.getMat().setTo(0);
    xorMasked(pattern.images[view], image, work_, pattern.masks[view]);
    return cv::countNonZero(work_.getMat()) / pattern.compared;
}

std::vector<SimpleClassifier::Likeness> SimpleClassifier::likenesses()
{
    const double unsafe = 2 * maxError_;
    // A pattern within this of its own mirror image is symmetric, but for the resampling of its edges.
    const double symmetric = maxError_ / 5;
    std::vector<Likeness> found;
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        const Image& view = patterns_[i].images[0];
        for (std::size_t j = i; j < patterns_.size(); ++j) {
            for (int turn = i == j ? 1 : 0; turn < turns; ++turn)
                if (const double share = difference(view, patterns_[j], turn); share < unsafe) {
                    found.push_back({patterns_[i].id, patterns_[j].id, turn, share});
                    if (i == j)
                        break; // Its first such turn tells enough.
                }
            // Mirroring is its own inverse, so one order of each pair tells both.
            double closest = 1;
            int closestTurn = 0;
            for (int turn = 0; turn < turns; ++turn)
                if (const double share = difference(view, patterns_[j], turns + turn); share < closest)
                    closest = share, closestTurn = turn;
            if (closest < unsafe && !(i == j && closest < symmetric))
                found.push_back({patterns_[i].id, patterns_[j].id, closestTurn, closest, true});
        }
    }
    return found;
}

bool SimpleClassifier::classify(Image& image, Result& result)
{
    double best = maxError_;
    const Pattern* match = nullptr;
    int matchTurn = 0;
    binariseView(image);
    for (int turn = 0; turn < turns; ++turn) {
        for (const Pattern& pattern : patterns_) {
            if (const double error = difference(image, pattern, turn); error < best) {
                best = error;
                match = &pattern;
                matchTurn = turn;
            }
        }
    }
    if (!match)
        return false;
    // A mirror image that explains the view better than the match: the print, or the camera, is mirrored. A
    // pattern that is its own mirror image explains it equally well either way, and is read.
    for (const Pattern& pattern : patterns_)
        for (int turn = 0; turn < turns; ++turn)
            if (difference(image, pattern, turns + turn) < best)
                return false;
    result = {match->id, matchTurn, match->physSize};
    return true;
}

} // namespace nqar
