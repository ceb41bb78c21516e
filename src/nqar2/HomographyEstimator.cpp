#include "nqar2/HomographyEstimator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace nqar {
namespace {

constexpr int sampleSize = 4;
/// Rounds of fitting to the inliers and finding the inliers of the fit, at most.
constexpr int fitRounds = 3;
/// Twice the area, in square pixels, below which three points of a sample count as on one line.
constexpr double collinear = 1e-3;

/// Solves the n by n system in `rows` (each row n coefficients and the right-hand side) by elimination with
/// partial pivoting; false when it is singular.
template <int n>
bool solve(std::array<std::array<double, n + 1>, n>& rows, std::array<double, n>& solution)
{
    for (int column = 0; column < n; ++column) {
        int pivot = column;
        for (int row = column + 1; row < n; ++row)
            if (std::abs(rows[row][column]) > std::abs(rows[pivot][column]))
                pivot = row;
        if (!(std::abs(rows[pivot][column]) > 1e-12))
            return false;
        std::swap(rows[pivot], rows[column]);
        for (int row = column + 1; row < n; ++row) {
            const double factor = rows[row][column] / rows[column][column];
            for (int k = column; k <= n; ++k)
                rows[row][k] -= factor * rows[column][k];
        }
    }
    for (int row = n - 1; row >= 0; --row) {
        double value = rows[row][n];
        for (int k = row + 1; k < n; ++k)
            value -= rows[row][k] * solution[k];
        solution[row] = value / rows[row][row];
    }
    return true;
}

cv::Matx33d fromEntries(const std::array<double, 8>& h)
{
    return {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], 1};
}

/// The homography through four correspondences exactly.
bool throughFour(const std::array<cv::Point2f, sampleSize>& from, const std::array<cv::Point2f, sampleSize>& to,
                 cv::Matx33d& homography)
{
    std::array<std::array<double, 9>, 8> rows{};
    for (int point = 0; point < sampleSize; ++point) {
        const double x = from[point].x, y = from[point].y, u = to[point].x, v = to[point].y;
        rows[2 * point] = {x, y, 1, 0, 0, 0, -x * u, -y * u, u};
        rows[2 * point + 1] = {0, 0, 0, x, y, 1, -x * v, -y * v, v};
    }
    std::array<double, 8> h;
    if (!solve<8>(rows, h))
        return false;
    homography = fromEntries(h);
    return true;
}

double cross(const cv::Point2f& a, const cv::Point2f& b, const cv::Point2f& c)
{
    return double(b.x - a.x) * (c.y - a.y) - double(b.y - a.y) * (c.x - a.x);
}

/// A sample makes no homography of a plane seen from one side when three of its points lie on a line, or when the
/// points turn one way in one set and the other way in the other for some triangles but not for all.
bool isDegenerate(const std::array<cv::Point2f, sampleSize>& from, const std::array<cv::Point2f, sampleSize>& to)
{
    constexpr std::array<std::array<int, 3>, 4> triangles{{{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}}};
    int kept = 0;
    for (const auto& [a, b, c] : triangles) {
        const double before = cross(from[a], from[b], from[c]), after = cross(to[a], to[b], to[c]);
        if (std::abs(before) < collinear || std::abs(after) < collinear)
            return true;
        kept += (before > 0) == (after > 0);
    }
    return kept != 0 && kept != int(triangles.size());
}

/// Moves points to their centroid and scales them to a mean distance of √2 from it, for a well-conditioned fit.
cv::Matx33d normalisation(std::span<const cv::Point2f> points, const std::vector<uchar>& flags)
{
    double x = 0, y = 0, distance = 0;
    int count = 0;
    for (std::size_t index = 0; index < points.size(); ++index)
        if (flags[index]) {
            x += points[index].x;
            y += points[index].y;
            ++count;
        }
    x /= count;
    y /= count;
    for (std::size_t index = 0; index < points.size(); ++index)
        if (flags[index]) {
            const double dx = points[index].x - x, dy = points[index].y - y;
            distance += std::sqrt(dx * dx + dy * dy);
        }
    distance /= count;
    const double scale = distance > 0 ? std::sqrt(2.0) / distance : 1;
    return {scale, 0, -scale * x, 0, scale, -scale * y, 0, 0, 1};
}

cv::Point2d apply(const cv::Matx33d& h, const cv::Point2f& p)
{
    const double w = h(2, 0) * p.x + h(2, 1) * p.y + h(2, 2);
    return {(h(0, 0) * p.x + h(0, 1) * p.y + h(0, 2)) / w, (h(1, 0) * p.x + h(1, 1) * p.y + h(1, 2)) / w};
}

/// The normal equations of the least-squares homography with its last entry fixed at 1: the eight coefficients of
/// each and its right-hand side.
using NormalEquations = std::array<std::array<double, 9>, 8>;

/// Adds a correspondence's two equations to the normal equations, or takes them away with `weight` -1.
void addCorrespondence(NormalEquations& normal, const cv::Point2d& p, const cv::Point2d& q, double weight = 1)
{
    const std::array<std::array<double, 9>, 2> rows{
        {{p.x, p.y, 1, 0, 0, 0, -p.x * q.x, -p.y * q.x, q.x}, {0, 0, 0, p.x, p.y, 1, -p.x * q.y, -p.y * q.y, q.y}}};
    for (const auto& row : rows)
        for (int i = 0; i < 8; ++i)
            if (row[i] != 0)
                for (int j = 0; j <= 8; ++j)
                    normal[i][j] += weight * row[i] * row[j];
}

} // namespace

std::vector<double> HomographyEstimator::leftOutDistances(std::span<const cv::Point2f> from,
                                                          std::span<const cv::Point2f> to,
                                                          const std::vector<uchar>& flags)
{
    CV_Assert(from.size() == to.size() && flags.size() == from.size());
    std::vector<double> distances(from.size(), 0);
    if (std::none_of(flags.begin(), flags.end(), [](uchar flag) { return flag != 0; }))
        return distances;
    // One normalisation for all: each fit differs from the whole one by a single correspondence.
    const cv::Matx33d fromNormal = normalisation(from, flags), toNormal = normalisation(to, flags);
    const cv::Matx33d back = toNormal.inv();
    NormalEquations all{};
    for (std::size_t index = 0; index < from.size(); ++index)
        if (flags[index])
            addCorrespondence(all, apply(fromNormal, from[index]), apply(toNormal, to[index]));
    for (std::size_t index = 0; index < from.size(); ++index) {
        if (!flags[index])
            continue;
        NormalEquations others = all;
        addCorrespondence(others, apply(fromNormal, from[index]), apply(toNormal, to[index]), -1);
        std::array<double, 8> h;
        if (!solve<8>(others, h)) {
            distances[index] = std::numeric_limits<double>::infinity();
            continue;
        }
        const cv::Point2d placed = apply(back * fromEntries(h) * fromNormal, from[index]);
        const double distance = std::hypot(placed.x - to[index].x, placed.y - to[index].y);
        distances[index] = std::isfinite(distance) ? distance : std::numeric_limits<double>::infinity();
    }
    return distances;
}

unsigned HomographyEstimator::nextRandom(unsigned below)
{
    // A 64-bit linear congruential generator; its upper bits are good enough to pick samples.
    random_ = random_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return unsigned((random_ >> 33) % below);
}

int HomographyEstimator::countInliers(const cv::Matx33d& homography, double threshold, int enough,
                                      std::vector<uchar>& flags) const
{
    const double limit = threshold * threshold;
    const int total = int(from_.size());
    flags.resize(from_.size());
    int count = 0;
    for (int index = 0; index < total; ++index) {
        const cv::Point2d mapped = apply(homography, from_[index]);
        const double dx = mapped.x - to_[index].x, dy = mapped.y - to_[index].y;
        const bool inlier = dx * dx + dy * dy <= limit;
        flags[index] = inlier;
        count += inlier;
        if (count + (total - index - 1) < enough)
            return count; // Cannot reach it any more.
    }
    return count;
}

bool HomographyEstimator::fit(const std::vector<uchar>& flags, cv::Matx33d& homography) const
{
    // Least squares with the last entry fixed at 1, in normalised coordinates, where neither point set's centroid
    // maps to infinity.
    const cv::Matx33d fromNormal = normalisation(from_, flags), toNormal = normalisation(to_, flags);
    NormalEquations normal{};
    for (std::size_t index = 0; index < from_.size(); ++index)
        if (flags[index])
            addCorrespondence(normal, apply(fromNormal, from_[index]), apply(toNormal, to_[index]));
    std::array<double, 8> h;
    if (!solve<8>(normal, h))
        return false;
    const cv::Matx33d result = toNormal.inv() * fromEntries(h) * fromNormal;
    if (!(std::abs(result(2, 2)) > 1e-12))
        return false;
    homography = result * (1 / result(2, 2));
    for (int entry = 0; entry < 9; ++entry)
        if (!std::isfinite(homography.val[entry]))
            return false;
    return true;
}

int HomographyEstimator::estimate(std::span<const cv::Point2f> from, std::span<const cv::Point2f> to,
                                  const Settings& settings, const cv::Matx33d* guess, cv::Matx33d& homography,
                                  std::vector<uchar>& inliers)
{
    CV_Assert(from.size() == to.size());
    from_ = from;
    to_ = to;
    const int total = int(from.size());
    inliers.assign(from.size(), 0);
    if (total < std::max(sampleSize, settings.minInliers))
        return 0;

    // As many samples as make it that likely that one of them is of inliers only, were that share of them inliers.
    const auto samplesFor = [&](int count) {
        const double allInliers = std::pow(double(count) / total, sampleSize);
        if (allInliers >= 1)
            return 0;
        if (allInliers <= 0)
            return settings.maxIterations;
        const double needed = std::ceil(std::log(1 - settings.confidence) / std::log(1 - allInliers));
        return int(std::min(needed, double(settings.maxIterations)));
    };

    cv::Matx33d best;
    int bestCount = 0;
    if (guess) {
        best = *guess;
        bestCount = countInliers(best, settings.threshold, 0, inliers);
    }
    int samples = samplesFor(bestCount);

    // The head of the list that samples are drawn from grows on the schedule of progressive sampling: by the time
    // the whole list is drawn from, as many samples have come from each head as uniform sampling would have drawn
    // from it.
    int head = sampleSize;
    double headSamples = settings.maxIterations;
    for (int index = 0; index < sampleSize; ++index)
        headSamples *= double(sampleSize - index) / (total - index);
    double growAt = 1;
    std::array<cv::Point2f, sampleSize> sampleFrom, sampleTo;
    for (int iteration = 1; iteration <= samples; ++iteration) {
        if (iteration > growAt && head < total) {
            const double next = headSamples * (head + 1) / (head + 1 - sampleSize);
            growAt += std::max(1.0, std::ceil(next - headSamples));
            headSamples = next;
            ++head;
        }
        // The newest of the head, and others of it; from the whole list alike once the head is all of it.
        std::array<int, sampleSize> picked;
        const bool uniform = head == total && iteration > growAt;
        for (int slot = 0; slot < sampleSize; ++slot) {
            bool repeated = true;
            while (repeated) {
                picked[slot] = !uniform && slot == 0 ? head - 1 : int(nextRandom(unsigned(uniform ? head : head - 1)));
                repeated = std::find(picked.begin(), picked.begin() + slot, picked[slot]) != picked.begin() + slot;
            }
            sampleFrom[slot] = from[picked[slot]];
            sampleTo[slot] = to[picked[slot]];
        }
        cv::Matx33d candidate;
        if (isDegenerate(sampleFrom, sampleTo) || !throughFour(sampleFrom, sampleTo, candidate))
            continue;
        const int count = countInliers(candidate, settings.threshold, bestCount + 1, candidate_);
        if (count <= bestCount)
            continue;
        best = candidate;
        bestCount = count;
        inliers.swap(candidate_);
        samples = std::min(samples, samplesFor(bestCount));
    }
    if (bestCount < std::max(sampleSize, settings.minInliers))
        return 0;

    for (int round = 0; round < fitRounds; ++round) {
        cv::Matx33d fitted;
        if (!fit(inliers, fitted))
            break;
        const int count = countInliers(fitted, settings.threshold, 0, candidate_);
        if (count < bestCount)
            break; // The fit lost support: keep what it came from.
        const bool settled = count == bestCount && candidate_ == inliers;
        best = fitted;
        bestCount = count;
        inliers.swap(candidate_);
        if (settled)
            break;
    }
    if (bestCount < settings.minInliers)
        return 0;
    homography = best;
    return bestCount;
}

} // namespace nqar
