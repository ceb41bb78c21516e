#include "nqar2/DashDotDetector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <list>
#include <cstring>
#include <memory>
#include <tuple>

namespace nqar {
namespace {

constexpr double sqrt3 = 1.7320508075688772;

/// Point counts of the contours that can be dots and dashes (all bounds exclusive).
constexpr double minPoints = 4;
constexpr double maxPoints = 20000;
constexpr double maxDotPoints = 2500;
constexpr double minDashPoints = 12;
/// The least pixels of a blob and of a hole whose border has more than the least points.
constexpr int minBlobPixels = 4;
constexpr int minHolePixels = 2;
/// A dash is two thirds of the dots' distance long and 7% of it thick; tilted by 80 degrees along its length it is
/// still 1.65 times as long as thick, and a dot as round as a dot is 1.
constexpr double minDashElongation = 1.3;

/// A dot is 9% of the side across, where the dash is two thirds of it long and 7% thick. A tilt narrows the dot one
/// way only, so that its longest diameter stays at least 0.135 times the dash's length and 1.29 times its thickness
/// as the image shows them, and its border runs round at least twice that. A quarter of that border, the least kept,
/// allows for the perspective that shrinks the far dot and for the marks' pixels, which leave the dots of markers in
/// a varied set of scenes 0.6 of it at least: a speck of the camera's grain that lies nearer the dot's place than the
/// dot itself is no dot.
constexpr double dotPerLength = 0.09 / (2.0 / 3), dotPerThickness = 0.09 / 0.07;
constexpr double leastDotBorderShare = 0.25 * 2; // Of that least diameter.
/// The marks that can end each end of a dash, nearest first, that are joined by it.
constexpr std::size_t dotChoices = 2;

/// A marker tilted so steeply that a side is at least this many times as long as the marker is across it lies across
/// that side within a few pixels, and the paper between the side's dash and the pattern, 5% of the side, within a
/// pixel: blurred, that dash runs into the pattern, and its side is closed through its two dots. The opposite side,
/// whose dash stands, is within this share of it in length and turned from it by no more than this sine.
constexpr double minForeshortening = 2.5;
constexpr double maxLongSidesRatio = 1.5;
constexpr double maxLongSidesTurn = 0.25;
/// Small, or tilted further, a marker loses both its long sides' dashes, 7% of the side thick foreshortened to a pixel
/// or less, while its dots and its short sides' dashes, as thick as ever, stand: two such dashes, alike in length and
/// from 1.5 to 12 times their sides' length apart along two about parallel sides, close it through their dots. A tilt
/// about an axis aslant of the sides thins all four dashes, and a marker 48 pixels wide at 78 degrees so tilted, in a
/// 640 by 480 frame, lost both long dashes where they were twice as long as the short ones; 12 times is a tilt of 85
/// degrees.
constexpr double minBothForeshortening = 1.5;
constexpr double maxForeshortening = 12;
/// The long sides run along the tilt's axis and stay parallel; the short ones run away from the camera and meet
/// where it looks along the marker's plane: those of a marker 160 pixels wide in a 640 by 480 frame, tilted by 60
/// degrees, are turned by 18 degrees from each other. Up to 30 degrees.
constexpr double maxShortSidesTurn = 0.5;

/// A dash's dots sit a quarter of its length beyond each end, within a quarter of its length.
constexpr double dotDistance = 1.5;
constexpr double dotRadius = 0.5 * sqrt3;
/// A dash's dots are looked for where its long axis points, within a third of their distance from its centre: up to
/// asin(1/3), 19.5 degrees, off the axis. A sheared dash's moments turn that axis from its side, towards its width, by
/// up to atan(1 / elongation), which is more than that only on a dash less than the square root of 8 times as long as
/// thick.
constexpr double maxTurnedElongation = 2.8284271247461903;

/// A dash two thirds of its side long, from a sixth of the side, whose far dot (4.5% of the side in radius) the blur
/// of a steep tilt runs into its end: the mark reaches from a sixth of the side to 1.045 of it, with its centre of mass
/// at 0.606 were it as thick all along, and the dot's centre lies beyond that centre by 0.65 of the way from the near
/// dot. The dot, thicker than the dash, draws the centre towards it: for markers 48 to 96 pixels wide at 70 to 82
/// degrees, magnified twice, the dot lay beyond it by 0.62 to 0.73 of that way, 0.69 in the middle.
constexpr double mergedDotReach = 0.69;

void clearBorder(cv::Mat& binary)
{
    binary.row(0).setTo(0);
    binary.row(binary.rows - 1).setTo(0);
    binary.col(0).setTo(0);
    binary.col(binary.cols - 1).setTo(0);
}

/// Up to this many pixels, the contour tree gives the marks' borders and families; beyond, the regions of the runs
/// do, and only the borders of regions that can be a dot or a dash are traced. The tree's search walks the borders
/// already found for every hole it meets, which costs little over the clutter of a frame of 1280 by 720, and grows
/// with the square of the borders' number over that of larger frames.
constexpr std::size_t treeArea = 1280 * 720;

/// The connected regions of a binary image whose first column is unmarked, as the contour tree nests them: the
/// unmarked pixels 4-connected, the marked ones 8-connected. Made of the runs along each row, joined from row to row;
/// in every row the runs alternate, from an unmarked one. A run that touches none of its kind above starts a region,
/// numbered in raster order; regions that meet further down are joined into the first of them, whose first run is
/// theirs. The regions are far fewer than the runs: their records, apart from the runs', stay in the cache while the
/// rows are joined.
class Regions {
public:
    void find(const cv::Mat& binary)
    {
        columns_ = binary.cols;
        starts_.clear();
        rowFirst_.assign(1, 0);
        for (int y = 0; y < binary.rows; ++y) {
            readRuns(binary.ptr<std::uint8_t>(y));
            starts_.push_back(columns_); // Where the row's last run ends.
            rowFirst_.push_back(static_cast<int>(starts_.size()));
        }
        labels_.resize(starts_.size());
        parent_.clear();
        bounds_.clear();
        firstRuns_.clear();
        firstRows_.clear();
        for (int y = 0; y < binary.rows; ++y)
            joinRows(y);
    }

    /// A region other than that of the image's border: its first pixel in raster order, whether it is marked, its
    /// pixels' count, the width and height of its bounds, and the region left of its first pixel, which is the
    /// unmarked one around a blob, or the blob around a hole.
    struct Region {
        cv::Point first;
        bool marked = false;
        int pixels = 0, width = 0, height = 0;
        int around = 0;
    };

    /// Calls `visit` with each region, from the last first pixel in raster order to the first, as the contour
    /// search lists their borders.
    template <class Visit> void forEachRegion(Visit&& visit) const
    {
        // Region 0 is that of the image's border.
        for (int region = static_cast<int>(parent_.size()); region-- > 1;) {
            if (parent_[region] != region)
                continue;
            const int run = firstRuns_[region], y = firstRows_[region];
            const Bounds& bounds = bounds_[region];
            visit(Region{{starts_[run], y},
                         ((run ^ rowFirst_[y]) & 1) != 0,
                         bounds.pixels,
                         bounds.right - bounds.left + 1,
                         bounds.bottom - y + 1,
                         firstRuns_[root(labels_[run - 1])]});
        }
    }

private:
    /// The runs start where a pixel differs from the one before it: eight pixels at a time, where the marks are 0 or
    /// 255, as the bytes of a word in which those that differ from their left neighbour are set.
    void readRuns(const std::uint8_t* row)
    {
        starts_.push_back(0);
        std::uint64_t before = 0;
        int x = 0;
        for (; x + 8 <= columns_; x += 8) {
            std::uint64_t word;
            std::memcpy(&word, row + x, sizeof word);
            if constexpr (std::endian::native == std::endian::big)
                word = byteswap(word);
            std::uint64_t changes = word ^ (word << 8 | before >> 56);
            before = word;
            while (changes) {
                const int byte = std::countr_zero(changes) / 8;
                starts_.push_back(x + byte);
                changes &= ~(std::uint64_t(0xff) << (8 * byte));
            }
        }
        std::uint8_t last = static_cast<std::uint8_t>(before >> 56);
        for (; x < columns_; ++x) {
            if ((row[x] != 0) != (last != 0))
                starts_.push_back(x);
            last = row[x];
        }
    }

    static std::uint64_t byteswap(std::uint64_t word)
    {
        std::uint64_t swapped = 0;
        for (int byte = 0; byte < 8; ++byte)
            swapped = swapped << 8 | ((word >> (8 * byte)) & 0xff);
        return swapped;
    }

    /// Joins the runs of the row to those of the row above that touch them, and adds each to its region's bounds.
    /// Run r ends where r + 1 starts; the runs of a row alternate from an unmarked one, so that every other one is of
    /// the same kind.
    void joinRows(int y)
    {
        const int* starts = starts_.data();
        const int first = rowFirst_[y], last = rowFirst_[y + 1] - 1;
        const int firstAbove = y > 0 ? rowFirst_[y - 1] : first, endAbove = y > 0 ? first - 1 : first;
        int above = firstAbove;
        for (int run = first; run < last; ++run) {
            const bool marked = ((run ^ first) & 1) != 0;
            // Marked pixels touch diagonally too.
            const int reach = marked ? 1 : 0;
            const int from = starts[run], to = starts[run + 1];
            while (above < endAbove && starts[above + 1] + reach <= from)
                ++above;
            int other = above;
            if ((((other ^ firstAbove) & 1) != 0) != marked)
                ++other;
            // The region of the runs above that it touches; a region of its own where it touches none.
            int region = -1;
            for (; other < endAbove && starts[other] < to + reach; other += 2)
                region = region < 0 ? root(labels_[other]) : unite(root(labels_[other]), region);
            if (region < 0) {
                region = static_cast<int>(parent_.size());
                parent_.push_back(region);
                bounds_.push_back({to - from, from, to - 1, y});
                firstRuns_.push_back(run);
                firstRows_.push_back(y);
            } else {
                Bounds& bounds = bounds_[region];
                bounds.pixels += to - from;
                bounds.left = std::min(bounds.left, from);
                bounds.right = std::max(bounds.right, to - 1);
                bounds.bottom = y;
            }
            labels_[run] = region;
        }
        labels_[last] = 0; // Where the row's last run ends.
    }

    int root(int region) const
    {
        while (parent_[region] != region)
            region = parent_[region] = parent_[parent_[region]];
        return region;
    }

    /// Of a region: its pixels' count, its first and last columns and its last row.
    struct Bounds {
        int pixels = 0;
        int left = 0, right = 0, bottom = 0;
    };

    /// Joins two regions into the first of them, which gathers both bounds.
    int unite(int a, int b)
    {
        if (a == b)
            return a;
        const int kept = std::min(a, b), joined = std::max(a, b);
        parent_[joined] = kept;
        Bounds& bounds = bounds_[kept];
        const Bounds& other = bounds_[joined];
        bounds.pixels += other.pixels;
        bounds.left = std::min(bounds.left, other.left);
        bounds.right = std::max(bounds.right, other.right);
        bounds.bottom = std::max(bounds.bottom, other.bottom);
        return kept;
    }

    int columns_ = 0;
    std::vector<int> starts_;
    std::vector<int> rowFirst_;
    /// Of each run, its region when its row was joined.
    std::vector<int> labels_;
    /// Of each region, the one that it was joined to, or itself; its bounds, its first run and that run's row.
    mutable std::vector<int> parent_;
    std::vector<Bounds> bounds_;
    std::vector<int> firstRuns_, firstRows_;
};

/// The moments of the area within a contour up to the second, as the contour's moments are taken: by Green's
/// theorem along its points, m00 positive whichever way it runs, and the way it runs in `orientation` (the sign of its
/// oriented area). The same sums in the same order as OpenCV's, without the third moments and the cost of a call
/// per contour, which the many contours of a large frame make much of.
struct AreaMoments {
    double m00 = 0, m10 = 0, m01 = 0, mu20 = 0, mu11 = 0, mu02 = 0;
    int orientation = 0;
};

/// The sums of Green's theorem over the edges of a closed path, from which its area's moments come.
class AreaSums {
public:
    void add(const cv::Point& from, const cv::Point& to)
    {
        const double xi_1 = from.x, yi_1 = from.y, xi = to.x, yi = to.y;
        const double xi2 = xi * xi, yi2 = yi * yi;
        const double dxy = xi_1 * yi - xi * yi_1;
        const double xii_1 = xi_1 + xi, yii_1 = yi_1 + yi;
        a00_ += dxy;
        a10_ += dxy * xii_1;
        a01_ += dxy * yii_1;
        a20_ += dxy * (xi_1 * xii_1 + xi2);
        a11_ += dxy * (xi_1 * (yii_1 + yi_1) + xi * (yii_1 + yi));
        a02_ += dxy * (yi_1 * yii_1 + yi2);
    }

    AreaMoments moments() const
    {
        AreaMoments moments;
        if (!(std::abs(a00_) > std::numeric_limits<float>::epsilon()))
            return moments;
        moments.orientation = a00_ > 0 ? 1 : -1;
        const double sign = moments.orientation;
        moments.m00 = a00_ * (sign * 0.5);
        moments.m10 = a10_ * (sign * 0.16666666666666666666666666666667);
        moments.m01 = a01_ * (sign * 0.16666666666666666666666666666667);
        const double m20 = a20_ * (sign * 0.083333333333333333333333333333333);
        const double m11 = a11_ * (sign * 0.041666666666666666666666666666667);
        const double m02 = a02_ * (sign * 0.083333333333333333333333333333333);
        const double inverse = 1. / moments.m00;
        const double cx = moments.m10 * inverse, cy = moments.m01 * inverse;
        moments.mu20 = m20 - moments.m10 * cx;
        moments.mu11 = m11 - moments.m10 * cy;
        moments.mu02 = m02 - moments.m01 * cy;
        return moments;
    }

private:
    // Each term is a whole number, and their sums stay exact in a double, whatever the order of the terms.
    double a00_ = 0, a10_ = 0, a01_ = 0, a20_ = 0, a11_ = 0, a02_ = 0;
};

AreaMoments areaMoments(const std::vector<cv::Point>& contour)
{
    AreaSums sums;
    if (contour.empty())
        return {};
    cv::Point previous = contour.back();
    for (const cv::Point& point : contour) {
        sums.add(previous, point);
        previous = point;
    }
    return sums.moments();
}

/// Follows the border of a region of a binary image whose border pixels are unmarked, as the contour search does,
/// from the same pixel and in the same direction, and gives `visit` each pixel on the way: for a blob, from its first
/// pixel; for a hole, from the marked pixel left of the hole's first. A blob of one pixel gives none. Stops after
/// `most` pixels, and gives the number visited.
/// For each set of marked neighbours (bit k for direction k) and each direction, the first direction after it,
/// counter-clockwise, that is marked; none for no neighbour.
const std::array<std::array<std::uint8_t, 8>, 256> nextMarked = [] {
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (unsigned neighbours = 1; neighbours < 256; ++neighbours)
        for (unsigned direction = 0; direction < 8; ++direction)
            for (unsigned turn = 1; turn <= 8; ++turn)
                if (neighbours >> ((direction + turn) & 7) & 1) {
                    table[neighbours][direction] = static_cast<std::uint8_t>((direction + turn) & 7);
                    break;
                }
    return table;
}();

template <class Visit>
std::size_t followBorder(const cv::Mat& marks, cv::Point origin, bool hole, std::size_t most, Visit&& visit)
{
    // Steps of the eight directions, counter-clockwise from the right (rows down).
    const int step = static_cast<int>(marks.step[0]);
    const std::array<int, 8> deltas{{1, 1 - step, -step, -1 - step, -1, step - 1, step, step + 1}};
    static const std::array<cv::Point, 8> moves{{{1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}}};

    const std::uint8_t* const start = marks.ptr<std::uint8_t>(origin.y) + origin.x;
    // The first neighbour that is marked, clockwise from the unmarked side: where the path leaves the start.
    const int none = hole ? 0 : 4;
    int direction = none;
    const std::uint8_t* second = nullptr;
    do {
        direction = (direction - 1) & 7;
        second = start + deltas[direction];
    } while (*second == 0 && direction != none);
    if (direction == none)
        return 0;
    std::size_t points = 0;
    const std::uint8_t* at = start;
    const std::uint8_t* next = nullptr;
    cv::Point point = origin;
    for (;;) {
        // Counter-clockwise from the pixel that the path came from, the first marked neighbour is the next.
        // The marks are 0 or 255: each neighbour gives its own bit.
        const unsigned neighbours =
            ((at[deltas[0]] & 1u) | (at[deltas[1]] & 2u)) | ((at[deltas[2]] & 4u) | (at[deltas[3]] & 8u)) |
            (((at[deltas[4]] & 16u) | (at[deltas[5]] & 32u)) | ((at[deltas[6]] & 64u) | (at[deltas[7]] & 128u)));
        direction = nextMarked[neighbours][direction];
        next = at + deltas[direction];
        visit(point);
        if (++points == most)
            break;
        point += moves[direction];
        if (next == start && at == second)
            break;
        at = next;
        direction = (direction + 4) & 7;
    }
    return points;
}

/// The measures of a contour of that many points whose area has those moments.
DashDotDetector::ShapeMeasures shapeOf(const AreaMoments& moments, std::size_t points)
{
    DashDotDetector::ShapeMeasures shape;
    if (!(moments.m00 > 0))
        return shape; // A line one pixel wide has no centre or axes: neither dot nor dash.
    shape.orientation = moments.orientation;
    shape.n = static_cast<double>(points);
    shape.cx = moments.m10 / moments.m00;
    shape.cy = moments.m01 / moments.m00;
    const float a = static_cast<float>(moments.mu20 / moments.m00);
    const float b = static_cast<float>(moments.mu11 / moments.m00);
    const float c = static_cast<float>(moments.mu02 / moments.m00);
    const float f = static_cast<float>(std::sqrt(4 * b * b + (a - c) * (a - c)) * 0.5);
    const float o = (a + c) * 0.5f;
    shape.major = std::sqrt(o + f);
    shape.minor = std::sqrt(o - f);
    constexpr float epsilon = std::numeric_limits<float>::epsilon();
    // Half the angle of the moments' principal axis; equal variances with a covariance are 45 degrees.
    if (std::abs(a - c) < epsilon && std::abs(b) < epsilon)
        shape.angle = 0;
    else
        shape.angle = cv::fastAtan2(2 * b, a - c) * (CV_PI / 360);
    return shape;
}

} // namespace

DashDotDetector::DotIndex::DotIndex(int width, int height)
    : columns_(std::max(1, (width + cellSize - 1) / cellSize)), rows_(std::max(1, (height + cellSize - 1) / cellSize))
{
    cellStarts_.resize(static_cast<std::size_t>(columns_) * rows_ + 1);
}

void DashDotDetector::DotIndex::clear()
{
    dots_.clear();
    cellsOfDots_.clear();
    sorted_ = true;
}

int DashDotDetector::DotIndex::cellOf(double at, int cells)
{
    return std::clamp(static_cast<int>(std::floor(at / cellSize)), 0, cells - 1);
}

void DashDotDetector::DotIndex::add(const Dot& dot)
{
    cellsOfDots_.push_back(cellOf(dot.y, rows_) * columns_ + cellOf(dot.x, columns_));
    dots_.push_back(dot);
    sorted_ = false;
}

void DashDotDetector::DotIndex::sortByCell()
{
    std::fill(cellStarts_.begin(), cellStarts_.end(), 0);
    for (const int cell : cellsOfDots_)
        ++cellStarts_[cell + 1];
    for (std::size_t cell = 1; cell < cellStarts_.size(); ++cell)
        cellStarts_[cell] += cellStarts_[cell - 1];
    entries_.resize(dots_.size());
    std::vector<int>& next = nextEntries_;
    next.assign(cellStarts_.begin(), cellStarts_.end() - 1);
    for (unsigned index = 0; index < dots_.size(); ++index)
        entries_[next[cellsOfDots_[index]]++] = {dots_[index].x, dots_[index].y, index};
    sorted_ = true;
}

void DashDotDetector::DotIndex::findNear(double x, double y, double radius, std::vector<unsigned>& near)
{
    if (!sorted_)
        sortByCell();
    distances_.clear();
    for (int row = cellOf(y - radius, rows_); row <= cellOf(y + radius, rows_); ++row) {
        // The cells of a row lie one after another.
        const int from = cellStarts_[row * columns_ + cellOf(x - radius, columns_)];
        const int to = cellStarts_[row * columns_ + cellOf(x + radius, columns_) + 1];
        for (int entry = from; entry < to; ++entry) {
            const Entry& dot = entries_[entry];
            const double distance = (dot.x - x) * (dot.x - x) + (dot.y - y) * (dot.y - y);
            if (distance < radius * radius)
                distances_.emplace_back(distance, dot.index);
        }
    }
    std::sort(distances_.begin(), distances_.end());
    near.clear();
    for (const auto& [distance, index] : distances_)
        near.push_back(index);
}

DashDotDetector::ShapeMeasures DashDotDetector::measureShape(const std::vector<cv::Point>& contour)
{
    if (contour.size() < minPoints)
        return {};
    return shapeOf(areaMoments(contour), contour.size());
}

void DashDotDetector::extractMarks(DotIndex& index, Image& binary, std::vector<Dash>& dashes, std::vector<Dot>& dots,
                                   std::vector<Dash>* elongated, bool dotsInDashes)
{
    dashes.clear();
    dots.clear();
    cv::Mat marks = binary.getMat();
    // The contour search takes the border as unmarked; so do the families' regions.
    clearBorder(marks);
    index.clear();

    std::vector<Dash> candidates;
    const auto consider = [&](const ShapeMeasures& shape, const Family& family) {
        if (!(shape.n > minPoints && shape.n < maxPoints))
            return;
        const double elongation = shape.major / shape.minor;
        const bool dash = std::isfinite(elongation) && elongation > minDashElongation && shape.n > minDashPoints;
        if (!dash && !(shape.n < maxDotPoints))
            return;
        if (shape.n < maxDotPoints)
            index.add({shape.cx, shape.cy, family, shape.n});
        if (dash) {
            const double half = shape.major * sqrt3;
            candidates.push_back({shape.cx, shape.cy, family, shape.major, std::cos(shape.angle) * half,
                                  std::sin(shape.angle) * half, 0, 0, shape.n, elongation});
        }
    };
    const auto inRange = [](std::size_t points) {
        return double(points) > minPoints && double(points) < maxPoints; // Spares the moments of the many specks.
    };
    if (marks.total() <= treeArea) {
        // A contour's family is its parent in the tree: the hole around an outer border, the blob around a hole's.
        std::vector<std::vector<cv::Point>> contours;
        std::vector<cv::Vec4i> hierarchy;
        cv::findContours(marks, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
        for (std::size_t contour = 0; contour < contours.size(); ++contour)
            if (inRange(contours[contour].size()))
                consider(measureShape(contours[contour]), Family{hierarchy[contour][3], false});
    } else {
        // Each blob and each hole has one border, which the contour search would find where the raster first meets
        // the region. Only the regions that can give more than the least points and have an area are followed.
        // Kept by the thread between frames, whose buffers, as large as a frame's runs, it would otherwise map anew.
        thread_local Regions regions;
        regions.find(marks);
        regions.forEachRegion([&](const Regions::Region& region) {
            if (region.marked ? region.pixels < minBlobPixels || region.width < 2 || region.height < 2
                              : region.pixels < minHolePixels)
                return;
            const bool hole = !region.marked;
            const cv::Point origin = hole ? region.first - cv::Point(1, 0) : region.first;
            AreaSums sums;
            cv::Point previous = origin;
            // A border of more points than a mark's is not followed to its end.
            const std::size_t points =
                followBorder(marks, origin, hole, std::size_t(maxPoints), [&](const cv::Point& point) {
                    sums.add(previous, point);
                    previous = point;
                });
            sums.add(previous, origin);
            if (inRange(points))
                consider(shapeOf(sums.moments(), points), Family{region.around, hole});
        });
    }

    if (elongated)
        *elongated = candidates;

    std::vector<std::uint32_t> output(index.getDots().size(), std::numeric_limits<std::uint32_t>::max());
    const auto use = [&](unsigned dot) {
        if (output[dot] == std::numeric_limits<std::uint32_t>::max()) {
            output[dot] = static_cast<std::uint32_t>(dots.size());
            dots.push_back(index.getDots()[dot]);
        }
        return output[dot];
    };
    std::vector<unsigned> nearFirst, nearSecond;
    std::vector<unsigned> firstDots, secondDots;
    // Where `dotsInDashes`, a dash with a dot beyond one end only may have run the other into its far end.
    struct MergedDot {
        Dot dot;
        std::uint32_t contour;
        unsigned found;
        bool atFirst;
    };
    // A dash that lacks a dot beyond an end, which another's merged dot may be.
    struct Lacking {
        std::uint32_t contour;
        std::vector<unsigned> firstDots, secondDots;
    };
    std::vector<MergedDot> merged;
    std::vector<Lacking> lacking;
    for (std::uint32_t contour = 0; contour < candidates.size(); ++contour) {
        const Dash& dash = candidates[contour];
        const double radius = dash.major * dotRadius;
        const double length = 2 * sqrt3 * dash.major; // The deviation of its moments along it is length / sqrt(12).
        const double leastDotBorder =
            leastDotBorderShare * std::max(dotPerLength * length, dotPerThickness * length / dash.elongation);
        index.findNear(dash.x + dotDistance * dash.dx, dash.y + dotDistance * dash.dy, radius, nearFirst);
        index.findNear(dash.x - dotDistance * dash.dx, dash.y - dotDistance * dash.dy, radius, nearSecond);
        // A dot's border is far shorter than that of the dash it ends, at any tilt: a larger mark whose centre lies
        // there, such as a stroke of the background round the corner of the paper, is no dot of the dash's; nor is
        // a speck far smaller than the dash's dots. Of the marks that can be, the two nearest are kept: where a steep
        // tilt shears the dash, its axis points off its dot, and a stray mark beside the dot may lie nearer that
        // place than the dot. The quad search then takes whichever closes the marker's path through its dashes.
        const auto nearestOfFamily = [&](const std::vector<unsigned>& near, std::vector<unsigned>& choices) {
            choices.clear();
            for (const unsigned dot : near)
                if (index.getDots()[dot].family == dash.family && index.getDots()[dot].length < dash.length &&
                    index.getDots()[dot].length >= leastDotBorder && choices.size() < dotChoices)
                    choices.push_back(dot);
        };
        nearestOfFamily(nearFirst, firstDots);
        nearestOfFamily(nearSecond, secondDots);
        // A short dash that a steep tilt also shears has its long axis turned from its side, by about 20 degrees at
        // 80 degrees of tilt, and may point past its dots: the side runs through the dash's centre, halfway between
        // them, so that where one of them is found the other lies opposite it.
        const auto opposite = [&](unsigned found, std::vector<unsigned>& near, std::vector<unsigned>& choices) {
            const Dot& dot = index.getDots()[found];
            index.findNear(2 * dash.x - dot.x, 2 * dash.y - dot.y, radius, near);
            nearestOfFamily(near, choices);
        };
        if (dash.elongation < maxTurnedElongation) {
            if (!firstDots.empty() && secondDots.empty())
                opposite(firstDots.front(), nearSecond, secondDots);
            else if (!secondDots.empty() && firstDots.empty())
                opposite(secondDots.front(), nearFirst, firstDots);
        }
        for (const unsigned first : firstDots)
            for (const unsigned second : secondDots) {
                Dash joined = dash;
                joined.dotA = use(first);
                joined.dotB = use(second);
                joined.contour = contour;
                dashes.push_back(joined);
            }
        if (!dotsInDashes || (firstDots.empty() == secondDots.empty() && !firstDots.empty()))
            continue;
        lacking.push_back({contour, firstDots, secondDots});
        if (firstDots.empty() == secondDots.empty())
            continue;
        // One end's dot, and none beyond the other: that dot may have run into the dash's far end.
        const bool atFirst = !firstDots.empty();
        const Dot& found = index.getDots()[atFirst ? firstDots.front() : secondDots.front()];
        merged.push_back({{dash.x + mergedDotReach * (dash.x - found.x), dash.y + mergedDotReach * (dash.y - found.y),
                           dash.family, 0, true},
                          contour,
                          atFirst ? firstDots.front() : secondDots.front(),
                          atFirst});
    }
    if (merged.empty())
        return;
    // The merged dots, and each dash that lacks a dot where one lies.
    std::vector<std::uint32_t> mergedOutput;
    for (const MergedDot& dot : merged) {
        mergedOutput.push_back(static_cast<std::uint32_t>(dots.size()));
        dots.push_back(dot.dot);
    }
    for (std::size_t at = 0; at < merged.size(); ++at) {
        const MergedDot& dot = merged[at];
        Dash joined = candidates[dot.contour];
        joined.dotA = dot.atFirst ? use(dot.found) : mergedOutput[at];
        joined.dotB = dot.atFirst ? mergedOutput[at] : use(dot.found);
        joined.contour = dot.contour;
        dashes.push_back(joined);
    }
    // A dot is output only where it ends a dash: the real dots of a lacking dash's other end are taken as it joins.
    std::vector<std::uint32_t> firstMerged, secondMerged;
    for (const Lacking& lack : lacking) {
        const Dash& dash = candidates[lack.contour];
        const double radius = dash.major * dotRadius;
        const auto mergedNear = [&](double sign, std::vector<std::uint32_t>& near) {
            near.clear();
            const cv::Point2d end(dash.x + sign * dotDistance * dash.dx, dash.y + sign * dotDistance * dash.dy);
            for (std::size_t at = 0; at < merged.size(); ++at)
                if (merged[at].contour != lack.contour && merged[at].dot.family == dash.family &&
                    cv::norm(cv::Point2d(merged[at].dot.x, merged[at].dot.y) - end) < radius)
                    near.push_back(mergedOutput[at]);
        };
        mergedNear(1, firstMerged);
        mergedNear(-1, secondMerged);
        const auto join = [&](std::uint32_t first, std::uint32_t second) {
            Dash joined = dash;
            joined.dotA = first;
            joined.dotB = second;
            joined.contour = lack.contour;
            dashes.push_back(joined);
        };
        if (lack.firstDots.empty() && lack.secondDots.empty()) {
            for (const std::uint32_t first : firstMerged)
                for (const std::uint32_t second : secondMerged)
                    join(first, second);
        } else if (lack.firstDots.empty()) {
            for (const std::uint32_t first : firstMerged)
                for (const unsigned second : lack.secondDots)
                    join(first, use(second));
        } else {
            for (const unsigned first : lack.firstDots)
                for (const std::uint32_t second : secondMerged)
                    join(use(first), second);
        }
    }
}

namespace {

/// Turned so that dot 0, dot 1 and dot 2 turn counter-clockwise on the image (rows growing downwards).
DashDotDetector::Quad oriented(DashDotDetector::Quad quad, const std::vector<DashDotDetector::Dot>& dots)
{
    const auto& p0 = dots[quad.dots[0]];
    const auto& p1 = dots[quad.dots[1]];
    const auto& p2 = dots[quad.dots[2]];
    const double turn = (p2.y - p0.y) * p1.x + (p1.y - p2.y) * p0.x + (p0.y - p1.y) * p2.x;
    if (turn > 0) {
        std::swap(quad.dots[1], quad.dots[3]);
        std::reverse(quad.dashes.begin(), quad.dashes.end());
    }
    return quad;
}

double distanceOf(const DashDotDetector::Dot& a, const DashDotDetector::Dot& b)
{
    return std::hypot(b.x - a.x, b.y - a.y);
}

/// A bounded depth-first search for closed paths of four dots, each looked for only from its smallest dot.
class QuadFinder {
public:
    QuadFinder(const std::vector<DashDotDetector::Dash>& dashes, const std::vector<DashDotDetector::Dot>& dots,
               std::vector<DashDotDetector::Quad>& quads)
        : dashes_(dashes), dots_(dots), quads_(quads), adjacency_(dots.size()), visited_(dots.size())
    {
        for (std::uint32_t dash = 0; dash < dashes.size(); ++dash) {
            adjacency_[dashes[dash].dotA].emplace_back(dashes[dash].dotB, dash);
            adjacency_[dashes[dash].dotB].emplace_back(dashes[dash].dotA, dash);
        }
    }

    void search()
    {
        for (start_ = 0; start_ < dots_.size(); ++start_) {
            visited_[start_] = true;
            visit(start_, 0);
            visited_[start_] = false;
        }
    }

private:
    /// Extends the path through `dot`, its dot at `depth`, by each of its dashes to a dot that the path has not
    /// passed; a dot is passed only while the path runs through it, so that every path from the start is tried. The
    /// sides are four contours: the ways that one contour joins the dots near its ends close no marker.
    void visit(std::uint32_t dot, int depth)
    {
        path_.dots[depth] = dot;
        for (const auto& [next, dash] : adjacency_[dot]) {
            const std::uint32_t contour = dashes_[dash].contour;
            if (std::any_of(path_.dashes.begin(), path_.dashes.begin() + depth,
                            [&](std::uint32_t before) { return dashes_[before].contour == contour; }))
                continue;
            path_.dashes[depth] = dash;
            if (depth < 3) {
                if (!visited_[next] && next > start_) {
                    visited_[next] = true;
                    visit(next, depth + 1);
                    visited_[next] = false;
                }
            } else if (next == start_) {
                quads_.push_back(oriented(path_, dots_));
            }
        }
    }

    const std::vector<DashDotDetector::Dash>& dashes_;
    const std::vector<DashDotDetector::Dot>& dots_;
    std::vector<DashDotDetector::Quad>& quads_;
    std::vector<std::list<std::pair<std::uint32_t, std::uint32_t>>> adjacency_;
    std::vector<bool> visited_;
    std::uint32_t start_ = 0;
    DashDotDetector::Quad path_;
};

} // namespace

void DashDotDetector::findQuads(const std::vector<Dash>& dashes, const std::vector<Dot>& dots, std::vector<Quad>& quads)
{
    quads.clear();
    QuadFinder(dashes, dots, quads).search();
    // A stroke of the background that runs beside a side of the marker, from near one of its dots to near the other,
    // joins them too: every such path is kept, and the dots' fit to the dashes tells which one is the marker's.
    const auto key = [](const Quad& quad) { return std::tie(quad.dots, quad.dashes); };
    std::sort(quads.begin(), quads.end(), [&](const Quad& a, const Quad& b) { return key(a) < key(b); });
    quads.erase(std::unique(quads.begin(), quads.end(), [&](const Quad& a, const Quad& b) { return key(a) == key(b); }),
                quads.end());
}

namespace {

/// A dash that closes a side through its two dots, in the side's dash's place, two thirds of the side long; its own
/// dots lie on its line. Its contour is none that a mark has.
DashDotDetector::Dash closingDash(const DashDotDetector::Dash& like, const std::vector<DashDotDetector::Dot>& dots,
                                  std::uint32_t from, std::uint32_t to, std::size_t index)
{
    DashDotDetector::Dash closing = like;
    closing.x = (dots[from].x + dots[to].x) / 2;
    closing.y = (dots[from].y + dots[to].y) / 2;
    closing.dx = (dots[to].x - dots[from].x) / 3;
    closing.dy = (dots[to].y - dots[from].y) / 3;
    closing.dotA = to;
    closing.dotB = from;
    closing.contour = std::numeric_limits<std::uint32_t>::max() - std::uint32_t(index);
    return closing;
}

double turnBetween(const cv::Point2d& a, const cv::Point2d& b)
{
    return std::abs(a.cross(b)) / (cv::norm(a) * cv::norm(b));
}

/// The pairs of the `found` dashes first in the list, each in order and the pairs in order, where the middles between
/// the two dashes' dots lie within `reach` times the distance between the first's dots of each other, on both axes: a
/// frame of print holds thousands of short dashes, of which each has few so near. Found through a grid of the middles.
std::vector<std::pair<std::uint32_t, std::uint32_t>> pairsWithin(const std::vector<DashDotDetector::Dash>& dashes,
                                                                 const std::vector<DashDotDetector::Dot>& dots,
                                                                 std::size_t found, double reach)
{
    constexpr double cell = 32;
    std::vector<cv::Point2d> middles(found);
    std::vector<double> sides(found);
    cv::Point2d low(std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()), high = -low;
    for (std::size_t dash = 0; dash < found; ++dash) {
        const DashDotDetector::Dot &a = dots[dashes[dash].dotA], &b = dots[dashes[dash].dotB];
        middles[dash] = {(a.x + b.x) / 2, (a.y + b.y) / 2};
        sides[dash] = distanceOf(a, b);
        low = {std::min(low.x, middles[dash].x), std::min(low.y, middles[dash].y)};
        high = {std::max(high.x, middles[dash].x), std::max(high.y, middles[dash].y)};
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    if (found < 2)
        return pairs;
    const int columns = int((high.x - low.x) / cell) + 1, rows = int((high.y - low.y) / cell) + 1;
    const auto column = [&](double x) { return std::clamp(int((x - low.x) / cell), 0, columns - 1); };
    const auto row = [&](double y) { return std::clamp(int((y - low.y) / cell), 0, rows - 1); };
    // The dashes cell by cell, in row-major order of the cells.
    std::vector<int> starts(std::size_t(columns) * rows + 1, 0);
    std::vector<std::uint32_t> byCell(found);
    for (std::size_t dash = 0; dash < found; ++dash)
        ++starts[std::size_t(row(middles[dash].y)) * columns + column(middles[dash].x) + 1];
    for (std::size_t at = 1; at < starts.size(); ++at)
        starts[at] += starts[at - 1];
    std::vector<int> next(starts.begin(), starts.end() - 1);
    for (std::uint32_t dash = 0; dash < found; ++dash)
        byCell[next[std::size_t(row(middles[dash].y)) * columns + column(middles[dash].x)]++] = dash;
    for (std::uint32_t first = 0; first < found; ++first) {
        const double within = reach * sides[first] + 1;
        const cv::Point2d& middle = middles[first];
        for (int y = row(middle.y - within); y <= row(middle.y + within); ++y)
            for (int at = starts[std::size_t(y) * columns + column(middle.x - within)];
                 at < starts[std::size_t(y) * columns + column(middle.x + within) + 1]; ++at) {
                const std::uint32_t second = byCell[at];
                if (second > first && std::abs(middles[second].x - middle.x) <= within &&
                    std::abs(middles[second].y - middle.y) <= within)
                    pairs.emplace_back(first, second);
            }
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

/// Adds the quads of the markers whose two long sides both lack their dashes, closed through their dots by dashes
/// added in their places. Of the `found` dashes first in the list, the two short sides' are of one family, within
/// `maxLongSidesRatio` of each other in length and turned from each other by no more than `maxShortSidesTurn`; the
/// long sides are too, turned by no more than `maxLongSidesTurn`, from `minBothForeshortening` to `maxForeshortening`
/// times as long as the short ones, and no dash joins their dots (`joined` tells whether one joins two dots).
template <class Joined>
void closeBothLongSides(std::vector<DashDotDetector::Dash>& dashes, const std::vector<DashDotDetector::Dot>& dots,
                        std::vector<DashDotDetector::Quad>& quads, std::size_t found, const Joined& joined)
{
    using Dash = DashDotDetector::Dash;
    const auto at = [&](std::uint32_t dot) { return cv::Point2d(dots[dot].x, dots[dot].y); };
    for (const auto& [first, second] : pairsWithin(dashes, dots, found, maxForeshortening)) {
        // Copies: the closing dashes are added to the same list.
        const Dash one = dashes[first], other = dashes[second];
        if (one.contour == other.contour || !(one.family == other.family))
            continue;
        const std::uint32_t a = one.dotA, b = one.dotB;
        // The other dash's dot on a's long side, and on b's: the sides do not cross.
        const bool same = (at(b) - at(a)).dot(at(other.dotB) - at(other.dotA)) > 0;
        const std::uint32_t p = same ? other.dotA : other.dotB, q = same ? other.dotB : other.dotA;
        if (p == a || p == b || q == a || q == b)
            continue;
        const cv::Point2d shortOne = at(b) - at(a), shortOther = at(q) - at(p);
        const cv::Point2d longAtB = at(q) - at(b), longAtA = at(p) - at(a);
        const double shorter = std::min(cv::norm(shortOne), cv::norm(shortOther));
        const double longer = std::max(cv::norm(shortOne), cv::norm(shortOther));
        const double nearer = std::min(cv::norm(longAtB), cv::norm(longAtA));
        const double farther = std::max(cv::norm(longAtB), cv::norm(longAtA));
        if (!(shorter > 0) || longer > maxLongSidesRatio * shorter || nearer < minBothForeshortening * longer ||
            farther > maxForeshortening * shorter || farther > maxLongSidesRatio * nearer ||
            turnBetween(shortOne, shortOther) > maxShortSidesTurn || turnBetween(longAtB, longAtA) > maxLongSidesTurn ||
            joined(b, q) || joined(a, p))
            continue;
        const auto closedAtB = static_cast<std::uint32_t>(dashes.size());
        dashes.push_back(closingDash(one, dots, b, q, dashes.size()));
        const auto closedAtA = static_cast<std::uint32_t>(dashes.size());
        dashes.push_back(closingDash(one, dots, p, a, dashes.size()));
        quads.push_back(oriented({{a, b, q, p}, {first, closedAtB, second, closedAtA}}, dots));
    }
}

} // namespace

void DashDotDetector::closeForeshortenedQuads(std::vector<Dash>& dashes, const std::vector<Dot>& dots,
                                              std::vector<Quad>& quads, bool bothLongSides)
{
    std::vector<std::vector<std::uint32_t>> dashesAt(dots.size());
    for (std::uint32_t dash = 0; dash < dashes.size(); ++dash) {
        dashesAt[dashes[dash].dotA].push_back(dash);
        dashesAt[dashes[dash].dotB].push_back(dash);
    }
    const auto otherDot = [&](std::uint32_t dash, std::uint32_t dot) {
        return dashes[dash].dotA == dot ? dashes[dash].dotB : dashes[dash].dotA;
    };
    const auto joined = [&](std::uint32_t a, std::uint32_t b) {
        return std::ranges::any_of(dashesAt[a], [&](std::uint32_t dash) { return otherDot(dash, a) == b; });
    };
    const std::size_t found = dashes.size();
    for (std::uint32_t opposite = 0; opposite < found; ++opposite) {
        const Dash longDash = dashes[opposite]; // The closing dashes are added to the same list.
        const std::uint32_t a = longDash.dotA, b = longDash.dotB;
        const double longSide = distanceOf(dots[a], dots[b]);
        for (const std::uint32_t first : dashesAt[a])
            for (const std::uint32_t second : dashesAt[b]) {
                const Dash &atA = dashes[first], &atB = dashes[second];
                if (first == opposite || second == opposite || atA.contour == atB.contour ||
                    atA.contour == longDash.contour || atB.contour == longDash.contour)
                    continue;
                const std::uint32_t c = otherDot(first, a), d = otherDot(second, b);
                if (c == d || c == b || d == a || joined(c, d))
                    continue;
                const double missingSide = distanceOf(dots[c], dots[d]);
                if (std::max(longSide, missingSide) > maxLongSidesRatio * std::min(longSide, missingSide))
                    continue;
                const cv::Point2d along(dots[d].x - dots[c].x, dots[d].y - dots[c].y);
                if (turnBetween(along, {longDash.dx, longDash.dy}) > maxLongSidesTurn)
                    continue;
                const cv::Point2d across((dots[a].x + dots[b].x - dots[c].x - dots[d].x) / 2,
                                         (dots[a].y + dots[b].y - dots[c].y - dots[d].y) / 2);
                if (std::abs(along.cross(across)) > missingSide * missingSide / minForeshortening)
                    continue;
                const auto closed = static_cast<std::uint32_t>(dashes.size());
                dashes.push_back(closingDash(longDash, dots, c, d, dashes.size()));
                quads.push_back(oriented({{a, b, d, c}, {opposite, second, closed, first}}, dots));
            }
    }
    if (bothLongSides)
        closeBothLongSides(dashes, dots, quads, found, joined);
}

} // namespace nqar
