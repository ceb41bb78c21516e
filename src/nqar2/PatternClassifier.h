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
/// edges; the answer is the pattern and turn whose share of differing pixels is smallest and below the maximum
/// error. Not reentrant: one classification at a time.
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
    /// that is within the maximum error of the first may then be read as the second.
    struct Likeness {
        int first, second; ///< The ids; the same for a pattern that looks like itself turned.
        int turn;          ///< Counter-clockwise quarter turns of the second.
        double share;      ///< Of the pixels that differ, as a view is compared.
    };

    /// Every pair of the patterns added so far that a view may be read as either of, and every pattern that looks
    /// like itself turned, by its first such turn: its marker's pose may then turn with it.
    std::vector<Likeness> likenesses();

    unsigned getPatternWidth() const override { return static_cast<unsigned>(size_); }
    unsigned getPatternHeight() const override { return static_cast<unsigned>(size_); }
    bool classify(Image& image, Result& result) override;

private:
    struct Pattern {
        std::array<Image, 4> images; ///< images[r] is turned r quarter turns counter-clockwise.
        std::array<Image, 4> masks;  ///< 255 where pixels are compared.
        int id = 0;
        float physSize = 0;
    };

    /// The share of pixels of the second pattern, turned, that the first differs in, as classify() compares.
    double difference(const Pattern& first, const Pattern& second, int turn);

    int size_;
    Image work_;
    double maxError_ = defaultMaxError;
    std::vector<Pattern> patterns_;
};

} // namespace nqar
