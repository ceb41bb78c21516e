#include "nqar2/ImageOps.h"
#include "nqar2/PatternClassifier.h"
#include "nqar2/base/Exception.h"

#include <opencv2/imgproc.hpp>

namespace nqar {
namespace {

void binarise(Image& image)
{
    cv::Mat& mat = image.getMat();
    cv::threshold(mat, mat, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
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
    for (int turn = 1; turn < 4; ++turn) {
        pattern.images[turn] = Image::create(Image::Format::UINT8, 1, size_, size_);
        pattern.masks[turn] = Image::create(Image::Format::UINT8, 1, size_, size_);
        rotate90(pattern.images[turn - 1], pattern.images[turn], false);
        rotate90(pattern.masks[turn - 1], pattern.masks[turn], false);
    }
    pattern.id = id;
    pattern.physSize = physSize;
    patterns_.push_back(std::move(pattern));
}

double SimpleClassifier::difference(const Pattern& first, const Pattern& second, int turn)
{
    work_.getMat().setTo(0);
    xorMasked(second.images[turn], first.images[0], work_, second.masks[turn]);
    return mean(work_)[0] / 255;
}

std::vector<SimpleClassifier::Likeness> SimpleClassifier::likenesses()
{
    const double unsafe = 2 * maxError_;
    std::vector<Likeness> found;
    for (std::size_t i = 0; i < patterns_.size(); ++i)
        for (std::size_t j = i; j < patterns_.size(); ++j)
            for (int turn = i == j ? 1 : 0; turn < 4; ++turn)
                if (const double share = difference(patterns_[i], patterns_[j], turn); share < unsafe) {
                    found.push_back({patterns_[i].id, patterns_[j].id, turn, share});
                    if (i == j)
                        break; // Its first such turn tells enough.
                }
    return found;
}

bool SimpleClassifier::classify(Image& image, Result& result)
{
    double best = maxError_;
    const Pattern* match = nullptr;
    int matchTurn = 0;
    binarise(image);
    for (int turn = 0; turn < 4; ++turn) {
        for (const Pattern& pattern : patterns_) {
            work_.getMat().setTo(0);
            xorMasked(pattern.images[turn], image, work_, pattern.masks[turn]);
            const double error = mean(work_)[0] / 255;
            if (error < best) {
                best = error;
                match = &pattern;
                matchTurn = turn;
            }
        }
    }
    if (!match)
        return false;
    result = {match->id, matchTurn, match->physSize};
    return true;
}

} // namespace nqar
