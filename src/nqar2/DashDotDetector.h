#pragma once

#include "nqar2/PatternClassifier.h"
#include "nqar2/SeparateDetector.h"

#include <boost/circular_buffer.hpp>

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

    /// A small contour: centre of mass, parent contour (-1 at the top level) and point count.
    struct Dot {
        double x = 0, y = 0;
        int parent = -1;
        double length = 0;
    };

    /// An elongated contour, with its half-length vector (dx, dy) and the output dots beyond its two ends.
    struct Dash {
        double x = 0, y = 0;
        int parent = -1;
        double major = 0;
        double dx = 0, dy = 0;
        std::uint32_t dotA = 0, dotB = 0;
    };

    /// Point count, centre, principal axes per unit area and orientation (0 to π) of a contour.
    struct ShapeMeasures {
        double n = 0, cx = 0, cy = 0, major = 0, minor = 0, angle = 0;
    };

    /// Four dots and the dashes between them; dash k joins dot k and dot k + 1.
    struct Quad {
        std::array<std::uint32_t, 4> dots{};
        std::array<std::uint32_t, 4> dashes{};
    };

    using Corners = std::array<cv::Point2f, 4>;

    /// Which dot of a contour family lies nearest to a point: an 8 by 8 grid over the working image, each cell
    /// remembering its 64 latest dots.
    class DotIndex {
    public:
        static constexpr int gridSize = 8;
        static constexpr std::size_t cellCapacity = 64;

        /// Needs at least 8 by 8 pixels, so that no cell is empty.
        DotIndex(int width, int height);

        void resize(int width, int height) { *this = DotIndex(width, height); }
        void clear();
        void add(const Dot& dot);

        /// The nearest dot of that parent strictly within the radius.
        std::optional<unsigned> findNearest(double x, double y, int parent, double radius);

        const std::vector<Dot>& getDots() const { return dots_; }

    private:
        using Cell = boost::circular_buffer<unsigned>;

        void cellsNear(int x, int y, int radius);

        std::vector<Dot> dots_;
        std::vector<Cell> cells_;
        int cellWidth_ = 0, cellHeight_ = 0;
        std::vector<const Cell*> scratch_;
    };

    /// Throws nqar::Exception for a null classifier.
    explicit DashDotDetector(const ref_ptr<PatternClassifier>& classifier);

    /// The distance between neighbouring corner dots, in the configuration's unit; patterns with a size of their
    /// own use theirs.
    void setPhysSize(double size) { physSize_ = size; }
    double getPhysSize() const { return physSize_; }

    /// Dots and dashes of the binary image (0 and 255, which the contour search changes): only dashes with a dot of
    /// their family beyond both ends, and only the dots that end such a dash.
    static void extractMarks(DotIndex& index, Image& binary, std::vector<Dash>& dashes, std::vector<Dot>& dots);

    /// Every closed path of four dots and four dashes, turned one way, sorted, each set of dots once.
    static void findQuads(const std::vector<Dash>& dashes, const std::vector<Dot>& dots, std::vector<Quad>& quads);

    static ShapeMeasures measureShape(const std::vector<cv::Point>& contour);

protected:
    std::unique_ptr<Algorithm> createAlgorithm(const VideoInput* source, int stream) override;

private:
    class Search;

    /// The corners where the fitted sides meet; a corner between parallel sides keeps its value.
    bool refineCorners(const Quad& quad, Corners& corners) const;
    /// Whether each corner dot lies where the lines of its two dashes meet.
    bool dotsFitDashes(const Quad& quad) const;
    static bool isSameQuad(const Corners& corners, const Corners& other);

    ref_ptr<PatternClassifier> classifier_;
    Image pattern_;
    std::vector<Dash> dashes_;
    std::vector<Dot> dots_;
    std::vector<Quad> candidates_;
    double physSize_ = 7.0;
};

} // namespace nqar
