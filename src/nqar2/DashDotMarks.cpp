#include "nqar2/DashDotDetector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <list>

namespace nqar {
namespace {

constexpr double sqrt3 = 1.7320508075688772;

/// Point counts of the contours that can be dots and dashes (all bounds exclusive).
constexpr double minPoints = 4;
constexpr double maxPoints = 20000;
constexpr double maxDotPoints = 2500;
constexpr double minDashPoints = 12;
/// A dash is two thirds of the dots' distance long and 7% of it thick; tilted by 80 degrees along its length it is
/// still 1.65 times as long as thick, and a dot as round as a dot is 1.
constexpr double minDashElongation = 1.3;

/// A dash's dots sit a quarter of its length beyond each end, within a quarter of its length.
constexpr double dotDistance = 1.5;
constexpr double dotRadius = 0.5 * sqrt3;

int clampCell(int cell)
{
    return std::max(std::min(cell, DashDotDetector::DotIndex::gridSize - 1), 0);
}

} // namespace

DashDotDetector::DotIndex::DotIndex(int width, int height)
    : cells_(gridSize * gridSize, Cell(cellCapacity)), cellWidth_(width / gridSize), cellHeight_(height / gridSize)
{
    scratch_.reserve(cells_.size());
}

void DashDotDetector::DotIndex::clear()
{
    dots_.clear();
    for (Cell& cell : cells_)
        cell.clear();
}

void DashDotDetector::DotIndex::add(const Dot& dot)
{
    const int column = clampCell(static_cast<int>(dot.x) / cellWidth_);
    const int row = clampCell(static_cast<int>(dot.y) / cellHeight_);
    cells_[row * gridSize + column].push_back(static_cast<unsigned>(dots_.size()));
    dots_.push_back(dot);
}

void DashDotDetector::DotIndex::cellsNear(int x, int y, int radius)
{
    const int cw = cellWidth_, ch = cellHeight_;
    const int ownColumn = clampCell(x / cw), ownRow = clampCell(y / ch);
    const int firstColumn = clampCell((x - radius) / cw), lastColumn = clampCell((x + radius) / cw);
    const int firstRow = clampCell((y - radius) / ch), lastRow = clampCell((y + radius) / ch);
    scratch_.clear();
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const int dx = std::abs(column * cw + cw / 2 - x) - cw / 2;
            const int dy = std::abs(row * ch + ch / 2 - y) - ch / 2;
            if (dx * dx + dy * dy < radius * radius || row == ownRow || column == ownColumn)
                scratch_.push_back(&cells_[row * gridSize + column]);
        }
    }
}

std::optional<unsigned> DashDotDetector::DotIndex::findNearest(double x, double y, int parent, double radius)
{
    cellsNear(static_cast<int>(x), static_cast<int>(y), static_cast<int>(radius));
    double best = radius * radius;
    std::optional<unsigned> nearest;
    for (const Cell* cell : scratch_) {
        for (const unsigned index : *cell) {
            const Dot& dot = dots_[index];
            if (dot.parent != parent)
                continue;
            const double distance = (dot.x - x) * (dot.x - x) + (dot.y - y) * (dot.y - y);
            if (distance < best) {
                best = distance;
                nearest = index;
            }
        }
    }
    return nearest;
}

DashDotDetector::ShapeMeasures DashDotDetector::measureShape(const std::vector<cv::Point>& contour)
{
    ShapeMeasures shape;
    if (contour.size() < minPoints)
        return shape;
    const cv::Moments moments = cv::moments(contour, true);
    if (!(moments.m00 > 0))
        return shape; // A line one pixel wide has no centre or axes: neither dot nor dash.
    shape.n = static_cast<double>(contour.size());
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

void DashDotDetector::extractMarks(DotIndex& index, Image& binary, std::vector<Dash>& dashes, std::vector<Dot>& dots)
{
    dashes.clear();
    dots.clear();
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(binary.getMat(), contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
    index.clear();

    std::vector<Dash> candidates;
    for (std::size_t contour = 0; contour < contours.size(); ++contour) {
        const double points = static_cast<double>(contours[contour].size());
        if (!(points > minPoints && points < maxPoints))
            continue; // Spares the moments of the many specks.
        const ShapeMeasures shape = measureShape(contours[contour]);
        if (!(shape.n > minPoints && shape.n < maxPoints))
            continue;
        const int parent = hierarchy[contour][3];
        if (shape.n < maxDotPoints)
            index.add({shape.cx, shape.cy, parent, shape.n});
        const double elongation = shape.major / shape.minor;
        if (std::isfinite(elongation) && elongation > minDashElongation && shape.n > minDashPoints) {
            const double half = shape.major * sqrt3;
            candidates.push_back(
                {shape.cx, shape.cy, parent, shape.major, std::cos(shape.angle) * half, std::sin(shape.angle) * half});
        }
    }

    std::vector<std::uint32_t> output(index.getDots().size(), std::numeric_limits<std::uint32_t>::max());
    const auto use = [&](unsigned dot) {
        if (output[dot] == std::numeric_limits<std::uint32_t>::max()) {
            output[dot] = static_cast<std::uint32_t>(dots.size());
            dots.push_back(index.getDots()[dot]);
        }
        return output[dot];
    };
    for (Dash& dash : candidates) {
        const float x1 = static_cast<float>(dash.x + dotDistance * dash.dx);
        const float y1 = static_cast<float>(dash.y + dotDistance * dash.dy);
        const float x2 = static_cast<float>(dash.x - dotDistance * dash.dx);
        const float y2 = static_cast<float>(dash.y - dotDistance * dash.dy);
        const double radius = dash.major * dotRadius;
        const auto first = index.findNearest(x1, y1, dash.parent, radius);
        if (!first)
            continue;
        const auto second = index.findNearest(x2, y2, dash.parent, radius);
        if (!second)
            continue;
        dash.dotA = use(*first);
        dash.dotB = use(*second);
        dashes.push_back(dash);
    }
}

namespace {

/// A bounded depth-first search for closed paths of four dots, each looked for only from its smallest dot.
class QuadFinder {
public:
    QuadFinder(const std::vector<DashDotDetector::Dash>& dashes, const std::vector<DashDotDetector::Dot>& dots,
               std::vector<DashDotDetector::Quad>& quads)
        : dots_(dots), quads_(quads), adjacency_(dots.size()), visited_(dots.size())
    {
        for (std::uint32_t dash = 0; dash < dashes.size(); ++dash) {
            adjacency_[dashes[dash].dotA].emplace_back(dashes[dash].dotB, dash);
            adjacency_[dashes[dash].dotB].emplace_back(dashes[dash].dotA, dash);
        }
    }

    void search()
    {
        for (start_ = 0; start_ < dots_.size(); ++start_) {
            std::fill(visited_.begin(), visited_.end(), false);
            path_.dots[0] = start_;
            visited_[start_] = true;
            for (const auto& [next, dash] : adjacency_[start_]) {
                path_.dashes[0] = dash;
                if (!visited_[next] && next > start_) {
                    visited_[next] = true;
                    visit(next, 1);
                }
            }
        }
    }

private:
    void visit(std::uint32_t dot, int depth)
    {
        path_.dots[depth] = dot;
        visited_[dot] = true;
        for (const auto& [next, dash] : adjacency_[dot]) {
            path_.dashes[depth] = dash;
            if (depth < 3) {
                if (!visited_[next] && next > start_) {
                    visited_[next] = true;
                    visit(next, depth + 1);
                }
            } else if (next == start_) {
                quads_.push_back(oriented(path_));
                return;
            }
        }
    }

    /// Turned so that dot 0, dot 1 and dot 2 turn counter-clockwise on the image (rows growing downwards).
    DashDotDetector::Quad oriented(DashDotDetector::Quad quad) const
    {
        const auto& p0 = dots_[quad.dots[0]];
        const auto& p1 = dots_[quad.dots[1]];
        const auto& p2 = dots_[quad.dots[2]];
        const double turn = (p2.y - p0.y) * p1.x + (p1.y - p2.y) * p0.x + (p0.y - p1.y) * p2.x;
        if (turn > 0) {
            std::swap(quad.dots[1], quad.dots[3]);
            std::reverse(quad.dashes.begin(), quad.dashes.end());
        }
        return quad;
    }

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
    std::sort(quads.begin(), quads.end(), [](const Quad& a, const Quad& b) { return a.dots < b.dots; });
    quads.erase(std::unique(quads.begin(), quads.end(), [](const Quad& a, const Quad& b) { return a.dots == b.dots; }),
                quads.end());
}

} // namespace nqar
