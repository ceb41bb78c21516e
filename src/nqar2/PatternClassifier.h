#pragma once

#include "nqar2/Image.h"
#include "nqar2/base/Referenced.h"

#include <array>
#include <vector>

namespace nqar {

/// Tells which marker an unwarped marker interior shows, and how it is turned.
class PatternClassifier : public Referenced {
public:
    struct Result {
        int id = 0;
        /// Counter-clockwise quarter turns, 0 to 3, by which the image shows the pattern.
        int rotation = 0;
        /// 0 when the pattern has none.
        float physSize = 0;
    };

    PatternClassifier() = default;
    PatternClassifier(const PatternClassifier&) = delete;
    PatternClassifier& operator=(const PatternClassifier&) = delete;

    virtual unsigned getPatternWidth() const = 0;
    virtual unsigned getPatternHeight() const = 0;

    /// The image has the pattern size, 8 bits and one channel, and may be changed. The result is written only when
    /// the answer is true.
    virtual bool classify(Image& image, Result& result) = 0;
};

/// The classifier "simple": black-and-white patterns in four turns, each with a mask that leaves out the picture's
/// edges; the answer is the pattern and turn whose share of differing pixels, among those compared, is smallest and
/// below the maximum error. A view is binarised halfway between its dark and its light level, a pattern's picture at
/// Otsu's level. A view that some pattern's mirror image explains better than any pattern is a mirrored
/// print (or a camera that mirrors its picture) and is not read. Not reentrant: one classification at a time.
class SimpleClassifier : public PatternClassifier {
public:
    static constexpr double defaultMaxError = 0.05;
    /// The largest side, in pixels. A marker's inside is seldom a tenth of a camera picture, and the classifier and
    /// its detector hold about nine pictures of this side, and eight more for each pattern.
    static constexpr int maxSize = 1024;

    /// Throws nqar::Exception unless the size is between 1 and maxSize.
    explicit SimpleClassifier(int size);

    void setMaxError(double maxError) { maxError_ = maxError; }

    /// Any size, with 1, 3 or 4 channels; throws nqar::Exception "Cannot grayscale image" otherwise.
    void addPattern(const Image& image, int id, float physSize);

    /// Two patterns, or a pattern and itself turned, that differ in less than twice the maximum error: a view
    /// that is within the maximum error of the first may then be read as the second. With `mirrored`, it is the
    /// second's mirror image that the first looks like, so that a mirrored print of the second may be read as the
    /// first.
    struct Likeness {
        int first, second; ///< The ids; the same for a pattern that looks like itself turned or mirrored.
        int turn;          ///< Counter-clockwise quarter turns of the second, after its mirroring.
        double share;      ///< Of the compared pixels that differ, as a view is compared.
        bool mirrored = false;
    };

    /// Every pair of the patterns added so far that a view may be read as either of, every pattern that looks like
    /// itself turned, by its first such turn (its marker's pose may then turn with it), and every pattern or pair
    /// that a mirror image may be read as. A pattern that is its own mirror image, turned or not, is left out: its
    /// mirrored print is the print itself.
    std::vector<Likeness> likenesses();

    unsigned getPatternWidth() const override { return static_cast<unsigned>(size_); }
    unsigned getPatternHeight() const override { return static_cast<unsigned>(size_); }
    bool classify(Image& image, Result& result) override;

private:
    struct Pattern {
        /// images[r] is turned r quarter turns counter-clockwise; images[4 + r] is the mirror image (left and right
        /// swapped) of images[0], then turned r quarter turns.
        std::array<Image, 8> images;
        std::array<Image, 8> masks; ///< 255 where pixels are compared; turned and mirrored like the images.
        double compared = 1;        ///< The number of pixels that a mask compares, the same in every turn.
        int id = 0;
        float physSize = 0;
    };
    static constexpr int turns = 4;

    /// The share of the compared pixels of that view (a turn, or 4 + a turn for the mirror images) of the pattern
    /// that the image differs in.
    double difference(const Image& image, const Pattern& pattern, int view);

    int size_;
    Image work_;
    double maxError_ = defaultMaxError;
    std::vector<Pattern> patterns_;
};

} // namespace nqar
