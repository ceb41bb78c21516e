#pragma once

#include "nqar2/PatternClassifier.h"
#include "nqar2/SeparateDetector.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace nqar {

/// The detector "dashdot": printed square markers drawn as four corner dots with a dash along each side between
/// them, around a pattern picture that names the marker. Per frame it marks dark strokes, collects dots and dashes,
/// joins them into four-sided candidates, fits their sides, unwarps each interior and asks the classifier which
/// pattern it shows. Runs on its detection thread; the work buffers are shared by all streams.
class DashDotDetector : public SeparateDetector {
public:
    /// Frames are searched at most this wide first; a wider frame is searched again at its full size, for the
    /// markers too small to be found at this width.
    static constexpr int workingWidth = 320;

    /// The region that a mark's border bounds on its outside, which the marks of one marker share: for the outer
    /// border of a blob, the unmarked pixels around it (4-connected), and for the border of a hole, the blob
    /// (8-connected).
    struct Family {
        int region = -1;
        bool hole = false;
        bool operator==(const Family&) const = default;
    };

    /// A small contour: centre of mass, family and point count. A dot that ran into the far end of its dash has no
    /// contour of its own: its centre is told from the dash's, and it is `merged`.
    struct Dot {
        double x = 0, y = 0;
        Family family;
        double length = 0;
        bool merged = false;
    };

    /// An elongated contour, with its half-length vector (dx, dy), the output dots beyond its two ends, its point
    /// count and how many times as long as thick it is. A contour with more than one dot that can end it is a dash
    /// for each pair, all of the same `contour`.
    struct Dash {
        double x = 0, y = 0;
        Family family;
        double major = 0;
        double dx = 0, dy = 0;
        std::uint32_t dotA = 0, dotB = 0;
        double length = 0;
        double elongation = 0;
        std::uint32_t contour = 0;
    };

    /// Point count, centre, principal axes per unit area and angle (0 to π) of a contour, and the way it runs round
    /// its area: 1 where its oriented area is positive, as the border of a hole runs, and -1 where negative.
    struct ShapeMeasures {
        double n = 0, cx = 0, cy = 0, major = 0, minor = 0, angle = 0;
        int orientation = 0;
    };

    /// Four dots and the dashes between them; dash k joins dot k and dot k + 1.
    struct Quad {
        std::array<std::uint32_t, 4> dots{};
        std::array<std::uint32_t, 4> dashes{};
    };

    using Corners = std::array<cv::Point2f, 4>;

    /// Which dots lie near a point: a grid of square cells over the working image, each listing its dots. The first
    /// query after dots are added lays them out cell by cell, so that a query reads each row of its cells at once.
    class DotIndex {
    public:
        /// The side of a cell, in pixels.
        static constexpr int cellSize = 16;

        DotIndex(int width, int height);

        void resize(int width, int height) { *this = DotIndex(width, height); }
        void clear();
        void add(const Dot& dot);

        /// The dots strictly within the radius, nearest first.
        void findNear(double x, double y, double radius, std::vector<unsigned>& near);

        const std::vector<Dot>& getDots() const { return dots_; }

    private:
        static int cellOf(double at, int cells);
        /// Lays the dots out cell by cell, in row-major order of the cells, for the queries.
        void sortByCell();

        /// A dot's place, where the queries read it.
        struct Entry {
            double x = 0, y = 0;
            unsigned index = 0;
        };

        std::vector<Dot> dots_;
        std::vector<int> cellsOfDots_;
        /// Where each cell's entries start, and past the last cell, where they end.
        std::vector<int> cellStarts_;
        std::vector<Entry> entries_;
        std::vector<int> nextEntries_;
        bool sorted_ = true;
        int columns_ = 0, rows_ = 0;
        std::vector<std::pair<double, unsigned>> distances_;
    };

    /// Throws nqar::Exception for a null classifier.
    explicit DashDotDetector(const ref_ptr<PatternClassifier>& classifier);

    /// The distance between neighbouring corner dots, in the configuration's unit; patterns with a size of their
    /// own use theirs.
    void setPhysSize(double size) { physSize_ = size; }
    double getPhysSize() const { return physSize_; }

    /// Dots and dashes of the binary image (0 and 255; its border pixels become 0): only dashes with a dot of their
    /// family beyond both ends, and only the dots that end such a dash. A dash's dots have fewer points than it. Where
    /// `elongated` is given, it is replaced by every contour that can be a dash, with dots or without (no dot set).
    /// Where `dotsInDashes`, a dash with a dot beyond one end only is also joined to a merged dot at its other end,
    /// and a dash that lacks a dot beyond an end to another's merged dot that lies there.
    static void extractMarks(DotIndex& index, Image& binary, std::vector<Dash>& dashes, std::vector<Dot>& dots,
                             std::vector<Dash>* elongated = nullptr, bool dotsInDashes = false);

    /// Every closed path of four dots and four dashes, turned one way, sorted, each once; the same dots joined by
    /// another dash make another path.
    static void findQuads(const std::vector<Dash>& dashes, const std::vector<Dot>& dots, std::vector<Quad>& quads);

    /// Adds the quads of a steeply tilted marker whose one side lacks its dash, closed through that side's two dots by
    /// a dash added in its place: the other three dashes join the four dots, the marker is at most 0.4 times as wide
    /// across that side as the side is long, and the opposite side's dash lies about parallel to it. Where
    /// `bothLongSides`, adds too those whose two long sides both lack their dashes, where the two short sides' dashes,
    /// alike, join the four dots and the long sides, about parallel, are from 1.5 to 12 times as long. Such pairs of
    /// dashes are few among the marks of a magnified image, whose small markers' marks stand apart, and thousands
    /// among those of a large frame's print, which would each be unwarped and classified.
    static void closeForeshortenedQuads(std::vector<Dash>& dashes, const std::vector<Dot>& dots,
                                        std::vector<Quad>& quads, bool bothLongSides = false);

    static ShapeMeasures measureShape(const std::vector<cv::Point>& contour);

protected:
    std::unique_ptr<Algorithm> createAlgorithm(const VideoInput* source, int stream) override;

private:
    class Search;

    /// Corner dots that the edge of the image may cut, by their index in the quad.
    using CutDots = std::array<bool, 4>;

    /// The corners where the fitted sides meet; a side is fitted without its cut dot. A corner between parallel
    /// sides keeps its value.
    bool refineCorners(const Quad& quad, const CutDots& cut, Corners& corners) const;
    /// Whether each corner dot that is not cut lies where the lines of its two dashes meet, and on each of them.
    bool dotsFitDashes(const Quad& quad, const CutDots& cut) const;
    /// Which corner dots may not lie whole within an image of that size, clear of its edge.
    CutDots dotsCutByEdge(const Quad& quad, cv::Size size) const;
    static bool isSameQuad(const Corners& corners, const Corners& other);

    ref_ptr<PatternClassifier> classifier_;
    Image pattern_;
    std::vector<Dash> dashes_;
    std::vector<Dot> dots_;
    std::vector<Quad> candidates_;
    double physSize_ = 7.0;
};

} // namespace nqar
