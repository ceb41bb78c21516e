#include "nqar2/DashDotDetector.h"
#include "nqar2/ImageOps.h"
#include "nqar2/base/Exception.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>

namespace nqar {
namespace {

/// Half the sides of the binarisation's windows: a pixel is marked where its 2 by 2 neighbourhood is darker by more
/// than the threshold than the 16 by 16 one around it, or the 8 by 8 one in a magnified image.
constexpr int wideReach = 8;
constexpr int magnifiedWideReach = 4;
constexpr int narrowReach = 1;
constexpr float darkerBy = 12.0f;
/// Both windows of a pixel span the pixels before it and as many from it on, so that each is centred half a pixel
/// above and left of the pixel it marks: the marks, and all that is measured on them, lie that much down and right.
constexpr float markShift = 0.5f;

/// A frame whose size magnified `magnification` times is at most `magnifiedWidth` wide is searched again so magnified.
/// A small marker that a steep tilt foreshortens has dashes and dots a pixel or two across, with little more between
/// them: at the frame's own size the marks run into each other, break, or thin to lines without an area, where at
/// twice it most of them stand apart. It costs such a frame about three times as much, still less than the square
/// markers' search; a larger frame is not magnified whole, for what that would cost, but only about the marks that
/// could be such a marker's (below).
/// The magnified image is marked against a window half as wide: the marks of such a marker lie within a pixel or two
/// of each other and of its pattern, whose darkness fills the wider window, so that a thin dot or dash, which the
/// blur leaves lighter than a thick mark, is no darker than its surroundings and vanishes or breaks. A mark twice as
/// thick as that window leaves it hollow there; a marker with such marks is found at the other sizes.
constexpr int magnification = 2;
constexpr int magnifiedWidth = 1280;

/// A frame too wide to be magnified whole is magnified about pairs of its dashes, for a millisecond or so at 2560 by
/// 1440 and at 3840 by 2160. In frame pixels and shares: a foreshortened side's dash up to 48
/// pixels long and 16 times as long as thick (5 where the tilt's axis lies along the sides; where it lies aslant of
/// them it thins the dash too, and the dashes of markers 48 to 96 pixels wide at 74 to 82 degrees were up to 16 times
/// as long as thick), paired with one up to 20 degrees turned from it, whose marker is up to 200 pixels wide. Where
/// that axis lies aslant, the marker is a narrow rhombus, along whose length the two dashes lie apart as much as across
/// it: the pair lies apart at 15 degrees or more to their length. A window reaches a tenth of the marker's size
/// beyond its corner dots, and 4 pixels more: past the dots and what the cut dots' test leaves about them. Of a frame
/// crowded with short marks, as a page of print is, only the 256 thickest are paired, and no window about more than 128
/// of those up to 8 times as long as thick is searched: the windows of the tests' clutter hold up to 120, most
/// under 20. The thinner ones, which the clutter holds more of, join windows as well and are not counted: counted, they
/// left a marker 64 pixels wide at 70 degrees in a 1280 by 720 frame in a window taken for print.
constexpr double maxShortDashLength = 48;
constexpr double maxShortDashElongation = 16;
constexpr double maxWindowDashTurn = 0.34;
constexpr double minWindowDashesApart = 2, maxWindowDashesApart = 16;
constexpr double minWindowThicknessesApart = 6, maxWindowThicknessesApart = 40;
constexpr double minWindowDashesAcross = 0.25;
constexpr double maxWindowMarkerSide = 200;
constexpr double windowMarginPerSide = 0.1;
constexpr double windowMargin = 4;
constexpr std::size_t maxShortDashes = 256, maxWindowShortDashes = 128;
constexpr double maxCrowdingDashElongation = 8;

/// The least width and height of an image that is searched.
constexpr int smallestSide = 8;

/// The corner dots lie 3/35 of the pattern's size outside the pattern picture on every side.
constexpr double patternLow = -3.0 / 35;
constexpr double patternHigh = 38.0 / 35;

/// Two quads are the same when their nearest corners are within 20 pixels and all four within 40 in sum of squares.
constexpr double sameCornerDistance2 = 400;
constexpr double sameQuadDistance2 = 1600;

/// How far a corner dot's centre may lie from where its two dashes point, as a share of the marker's side.
constexpr double maxDotOffset = 0.025;
/// How much farther a dot may lie where one side at it is foreshortened: a tenth more for each time that the longer
/// side is as long as the shorter, up to half more. The short side's dash, little longer than it is thick, points less
/// surely along its side; at 80 degrees of tilt the dots lie up to 2.9% of the longer side off.
constexpr double foreshortenedLeeway = 0.1;
constexpr double maxForeshortenedLeeway = 1.5;

/// Lines that meet at less than this sine of their angle, 8.6 degrees, place where they meet too loosely to say where
/// a dot may lie by how their dashes may turn: the sharpest corners of markers 48 to 96 pixels wide at 74 to 82 degrees
/// of tilt meet at 10 degrees, and a frame's clutter, whose dashes meet at any angle, closes many more quads there.
constexpr double minMeetSine = 0.15;
/// How far across, in pixels of the image searched, a dash's pixels leave its ends unsure. Two pixels let a blot of
/// the wrong size in a corner dot's place through, and tip a pose 2.1% and 1.6 degrees off.
constexpr double unsureDashEnd = 1;

/// A corner dot is 4.5% of the marker's side in radius, a little more where it lies nearer the camera than the rest of
/// its sides: one whose centre lies nearer the image's edge than this share of the sides at it reach towards the
/// edge, and the cleared border pixel and the marks' half-pixel shift beyond that, may be cut by the edge. Its centre
/// then lies inward of the dot's, close enough to where the lines of its dashes meet to pass for whole, and would tip
/// the pose by up to 7 degrees: its corner is placed without it, where the sides through its dashes and their other
/// dots meet. A large marker in a small frame often has a corner that close to the edge.
constexpr double edgeDotReach = 0.05;
constexpr double edgeMargin = 1.5;

/// The windows, in shares of the marker's side, in which the frame at its full size is weighed for the centre of a
/// corner dot (4.5% in radius) and of a dash (7% thick, from a sixth of the side to five sixths): each holds its mark
/// and the paper around it, and nothing of its neighbours or of the pattern, which starts 3/35 inside.
constexpr double dotWindow = 0.1;
constexpr double dashWindowFrom = 0.1, dashWindowTo = 0.9;
constexpr double dashWindowAcross = 0.065;
/// The least difference of grey levels, between the paper and the mark, that a window must show to be weighed.
constexpr double minMarkContrast = 20;
/// The corners of the polygon that is a dot's window.
constexpr int reachSteps = 16;

/// Whether the dot lies on the line of the dash's axis, within what that axis may turn over the distance along it and
/// within `maxDotOffset` of the marker's extent across that line, told by the opposite side's dash. At a steep tilt a
/// large marker is a few pixels across its long sides, and the paper's edge a pixel or two beyond a corner dot: a dot
/// merged with the darkness beyond that edge lies off its long dash's line by a tenth of that extent, though no
/// farther from where the dashes' lines meet than a whole dot may lie, where the short side's dash meets that line at
/// a shallow angle.
bool dotOnDashLine(const DashDotDetector::Dot& dot, const DashDotDetector::Dash& dash,
                   const DashDotDetector::Dash& opposite)
{
    const double length = std::hypot(dash.dx, dash.dy);
    if (!(length > 0))
        return false;
    const cv::Point2d axis(dash.dx / length, dash.dy / length);
    const cv::Point2d toDot(dot.x - dash.x, dot.y - dash.y), toOpposite(opposite.x - dash.x, opposite.y - dash.y);
    const double off = std::abs(toDot.cross(axis)), across = std::abs(toOpposite.cross(axis));
    // A sheared dash's moments turn its axis from its side by up to atan(1 / elongation).
    const double turned = std::abs(toDot.dot(axis)) / dash.elongation;
    return off <= turned + maxDotOffset * across;
}

/// How many times `maxDotOffset` a dot may lie off where the sides at it are that long.
double dotLeeway(double longer, double shorter)
{
    return std::min(maxForeshortenedLeeway, 1 + foreshortenedLeeway * (longer / std::max(1.0, shorter) - 1));
}

/// The distance from `point` to the parallelogram about the origin whose corners are at ±u ± v; 0 inside it.
double distanceToParallelogram(const cv::Point2d& point, const cv::Point2d& u, const cv::Point2d& v)
{
    const double area = u.cross(v);
    if (area != 0 && std::abs(point.cross(v) / area) <= 1 && std::abs(u.cross(point) / area) <= 1)
        return 0;
    const std::array<cv::Point2d, 4> corners{{u + v, u - v, -u - v, -u + v}};
    double nearest = std::numeric_limits<double>::infinity();
    for (int side = 0; side < 4; ++side) {
        const cv::Point2d from = corners[side], along = corners[(side + 1) % 4] - from;
        const double squared = along.dot(along);
        const double share = squared > 0 ? std::clamp((point - from).dot(along) / squared, 0.0, 1.0) : 0.0;
        nearest = std::min(nearest, cv::norm(point - (from + share * along)));
    }
    return nearest;
}

/// How far a dash's line may lie turned from its side, in radians: its pixels place its ends to about a pixel across,
/// and a sheared dash's moments turn it by no more than its thickness over its length.
double unsureTurn(const DashDotDetector::Dash& dash)
{
    return std::min(1 / dash.elongation, unsureDashEnd / (2 * std::hypot(dash.dx, dash.dy)));
}

/// How far the dot lies from `meet`, where the lines of the dashes `a` and `b` meet, beyond where those lines meet
/// when each is turned as far as `unsureTurn` leaves it: a line so turned moves at the dot by that times the dot's
/// distance along it, which moves the meeting point along the other line by that over the sine of the angle between
/// them. At a steep tilt a short dash a few pixels long meets the long side's line at a shallow angle, and a turn of
/// a pixel over its length moves the meeting point along that line farther than a dot may lie from it. A closing
/// dash runs through its dots, which lie on its line.
double dotOffMeet(const DashDotDetector::Dot& dot, const cv::Point2d& meet, const DashDotDetector::Dash& a,
                  const DashDotDetector::Dash& b)
{
    const cv::Point2d at(dot.x, dot.y);
    const cv::Point2d alongA = cv::Point2d(a.dx, a.dy) / std::hypot(a.dx, a.dy);
    const cv::Point2d alongB = cv::Point2d(b.dx, b.dy) / std::hypot(b.dx, b.dy);
    const double sine = std::abs(alongA.cross(alongB));
    if (!(sine >= minMeetSine))
        return cv::norm(meet - at);
    // A turn of b moves the meeting point along a's line, and one of a along b's.
    const double movedAlongA = std::abs((at - cv::Point2d(b.x, b.y)).dot(alongB)) * unsureTurn(b) / sine;
    const double movedAlongB = std::abs((at - cv::Point2d(a.x, a.y)).dot(alongA)) * unsureTurn(a) / sine;
    return distanceToParallelogram(meet - at, movedAlongA * alongA, movedAlongB * alongB);
}

/// Whether each dash's centre lies on the line through the dots at its ends, where all three were weighed, within half
/// of what a dot may lie off where its dashes point: so much a dot off the side moves the line at the side's middle.
/// The sides' lengths are told from the `corners`.
bool marksInLine(const std::array<std::optional<cv::Point2d>, 4>& dots,
                 const std::array<std::optional<cv::Point2d>, 4>& dashes, const std::array<cv::Point2f, 4>& corners)
{
    const auto length = [&](int side) { return cv::norm(corners[(side + 1) % 4] - corners[side]); };
    for (int side = 0; side < 4; ++side) {
        const std::optional<cv::Point2d>& from = dots[side];
        const std::optional<cv::Point2d>& to = dots[(side + 1) % 4];
        if (!from || !to || !dashes[side])
            continue;
        const double between = cv::norm(*to - *from);
        const double longer = std::max({length(side), length((side + 3) % 4), length((side + 1) % 4)});
        const double shorter = std::min({length(side), length((side + 3) % 4), length((side + 1) % 4)});
        if (!(between > 0) || std::abs((*dashes[side] - *from).cross((*to - *from) / between)) >
                                  maxDotOffset / 2 * dotLeeway(longer, shorter) * longer)
            return false;
    }
    return true;
}

double distance2(const cv::Point2f& a, const cv::Point2f& b)
{
    const cv::Point2f d = a - b;
    return double(d.x) * d.x + double(d.y) * d.y;
}

} // namespace

/// The state of the search on one stream: grey, working, integral and binary images, kept between frames.
class DashDotDetector::Search : public SeparateDetector::Algorithm {
public:
    explicit Search(DashDotDetector& detector) : detector_(detector) {}

    void run(const Image& image, Objects& objects) override
    {
        serially([&] { searchFrame(image, objects); });
    }

private:
    void searchFrame(const Image& image, Objects& objects)
    {
        makeGreyImage(image);
        // The working width finds the larger markers at little cost. The frame at its full size is searched again,
        // for the markers that are too small at that width, where it is larger.
        const int columns = grey_.cols;
        const float scale = columns > workingWidth ? static_cast<float>(double(workingWidth) / columns) : 1.0f;
        std::vector<Corners> found;
        if (scale < 1.0f)
            shrink(grey_, coarse_.working, scale);
        else
            coarse_.working = grey_;
        coarse_.scale = scale;
        search(coarse_, objects, found);
        const bool magnified = columns * magnification <= magnifiedWidth;
        const bool windowed = !magnified && scale < 1.0f;
        if (scale < 1.0f) {
            fine_.working = grey_;
            fine_.scale = 1.0f;
            search(fine_, objects, found, windowed ? &elongated_ : nullptr);
        }
        if (magnified) {
            cv::resize(grey_, magnified_.working, {}, magnification, magnification, cv::INTER_LINEAR);
            magnified_.scale = float(magnification);
            magnified_.wideReach = magnifiedWideReach;
            search(magnified_, objects, found);
        } else if (windowed) {
            searchSteepMarkerWindows(objects, found);
        }
    }

    /// A frame too large to be magnified whole is magnified where two of the marks of its full size could be the
    /// dashes of a steeply tilted marker's two foreshortened sides: at such a tilt its dots and its other dashes are
    /// a pixel or less thick and vanish, while those two dashes, short but as thick as ever, stand. Each window holds
    /// the marker that such a pair would bound, with room for its dots.
    void searchSteepMarkerWindows(Objects& objects, std::vector<Corners>& found)
    {
        shortDashes_.clear();
        for (const Dash& dash : elongated_) {
            const cv::Point2d half(dash.dx, dash.dy);
            const double length = 2 * cv::norm(half);
            if (length > 0 && length <= maxShortDashLength && dash.elongation <= maxShortDashElongation)
                shortDashes_.push_back(
                    {{dash.x, dash.y}, half, half * (2 / length), length, length / dash.elongation, dash.family});
        }
        // A frame of text holds thousands of short dashes, thin ones: the thickest are paired, each only with those
        // near enough along x to be its marker's other side.
        if (shortDashes_.size() > maxShortDashes) {
            std::ranges::nth_element(shortDashes_, shortDashes_.begin() + maxShortDashes, std::ranges::greater(),
                                     &ShortDash::thickness);
            shortDashes_.resize(maxShortDashes);
        }
        std::ranges::sort(shortDashes_, {}, [](const ShortDash& dash) { return dash.centre.x; });
        windows_.clear();
        const cv::Rect frame(0, 0, grey_.cols, grey_.rows);
        for (auto first = shortDashes_.begin(); first != shortDashes_.end(); ++first)
            for (auto second = first + 1;
                 second != shortDashes_.end() && second->centre.x - first->centre.x <= maxWindowMarkerSide; ++second)
                if (const auto window = steepMarkerWindow(*first, *second))
                    addWindow(*window & frame);
        for (const cv::Rect& window : windows_) {
            // A window about that many short dashes holds a page of print, not a marker and what lies about it.
            const auto inside = std::ranges::count_if(shortDashes_, [&](const ShortDash& dash) {
                return dash.length <= maxCrowdingDashElongation * dash.thickness &&
                       window.contains(cv::Point(int(dash.centre.x), int(dash.centre.y)));
            });
            if (std::size_t(inside) > maxWindowShortDashes)
                continue;
            cv::resize(grey_(window), window_.working, {}, magnification, magnification, cv::INTER_LINEAR);
            window_.scale = float(magnification);
            window_.wideReach = magnifiedWideReach;
            window_.origin = window.tl();
            search(window_, objects, found);
        }
    }

    /// A dash short enough to be a steeply tilted marker's foreshortened side, with what pairing it needs.
    struct ShortDash {
        cv::Point2d centre, half, along;
        double length = 0, thickness = 0;
        Family family;
    };

    /// The box of the marker whose foreshortened sides the two dashes could be, in frame pixels: dashes of one
    /// family, of lengths within twice each other, about parallel, and apart, at 15 degrees or more to their length,
    /// by from 2 to 16 times their length, as the sides of a marker tilted by 40 to 85 degrees are, and by 6 to 40
    /// times their thickness, which the tilt leaves about as it is.
    static std::optional<cv::Rect> steepMarkerWindow(const ShortDash& a, const ShortDash& b)
    {
        const cv::Point2d apart = b.centre - a.centre;
        if (std::abs(apart.y) > maxWindowMarkerSide || !(a.family == b.family))
            return std::nullopt;
        const double longer = std::max(a.length, b.length), shorter = std::min(a.length, b.length);
        if (longer > 2 * shorter || std::abs(a.along.cross(b.along)) > maxWindowDashTurn)
            return std::nullopt;
        const double distance = cv::norm(apart), length = (a.length + b.length) / 2;
        const double thickness = (a.thickness + b.thickness) / 2;
        if (distance < minWindowDashesApart * length || distance > maxWindowDashesApart * length ||
            distance < minWindowThicknessesApart * thickness || distance > maxWindowThicknessesApart * thickness ||
            distance > maxWindowMarkerSide || std::abs(a.along.cross(apart / distance)) < minWindowDashesAcross)
            return std::nullopt;
        // The corner dots lie half a side beyond each dash's centre, three halves of its half-length.
        const std::array<cv::Point2f, 4> corners{
            {a.centre + 1.5 * a.half, a.centre - 1.5 * a.half, b.centre + 1.5 * b.half, b.centre - 1.5 * b.half}};
        const double margin = windowMarginPerSide * (distance + longer) + windowMargin;
        const cv::Rect2d box = cv::boundingRect(corners);
        return cv::Rect(
            cv::Point(int(std::floor(box.x - margin)), int(std::floor(box.y - margin))),
            cv::Point(int(std::ceil(box.x + box.width + margin)), int(std::ceil(box.y + box.height + margin))));
    }

    /// Adds the window to those searched, joined with those it overlaps.
    void addWindow(cv::Rect window)
    {
        if (window.empty() ||
            std::ranges::any_of(windows_, [&](const cv::Rect& other) { return (other & window) == window; }))
            return;
        for (bool joined = true; joined;) {
            joined = false;
            for (auto other = windows_.begin(); other != windows_.end(); ++other)
                if (!(*other & window).empty()) {
                    window |= *other;
                    windows_.erase(other);
                    joined = true;
                    break;
                }
        }
        windows_.push_back(window);
    }

    /// One scale of the search, with the images that it keeps between frames.
    struct Level {
        cv::Mat working;
        float scale = 1.0f;
        /// Where the working image's first pixel lies in the frame, in frame pixels.
        cv::Point2f origin;
        int wideReach = nqar::wideReach;
        cv::Mat integral;
        Image binary;
        cv::Mat differences; // Of one row.
        DotIndex index{smallestSide, smallestSide};
    };

    /// Reports the markers of the level that are not among those found, in frame pixels, and adds them there.
    /// Where `elongated` is given, it receives the level's marks that can be dashes, with their dots or without.
    void search(Level& level, Objects& objects, std::vector<Corners>& found, std::vector<Dash>* elongated = nullptr)
    {
        const cv::Mat& working = level.working;
        if (working.cols < smallestSide || working.rows < smallestSide)
            return; // Too small to hold a marker.
        if (level.binary.getWidth() != working.cols || level.binary.getHeight() != working.rows) {
            level.index.resize(working.cols, working.rows);
            level.binary = Image::create(Image::Format::UINT8, 1, working.cols, working.rows);
        }
        cv::integral(working, level.integral, CV_32F);
        markDarkPixels(level);
        extractMarks(level.index, level.binary, detector_.dashes_, detector_.dots_, elongated, level.scale > 1);
        findQuads(detector_.dashes_, detector_.dots_, detector_.candidates_);
        closeForeshortenedQuads(detector_.dashes_, detector_.dots_, detector_.candidates_, level.scale > 1);
        for (const auto& [corners, cut, merged] : acceptCandidates(working.size())) {
            Corners inFrame;
            for (int corner = 0; corner < 4; ++corner)
                inFrame[corner] = toFrame(level, corners[corner]);
            if (std::any_of(found.begin(), found.end(), [&](const Corners& other) { return isSameQuad(inFrame, other); }))
                continue;
            if (classify(level, corners, cut, merged, objects))
                found.push_back(inFrame);
        }
    }

    void makeGreyImage(const Image& image)
    {
        if (image.getFormat().channels == 1) {
            grey_ = image.getMat();
        } else {
            grey_.create(image.getHeight(), image.getWidth(), CV_8UC1);
            Image destination;
            destination.setMat(grey_);
            toGrayscale(image, destination);
        }
    }

    /// How much darker each pixel's 2 by 2 neighbourhood is than the level's wide one around it, then the marks.
    void markDarkPixels(Level& level)
    {
        const int rows = level.working.rows, columns = level.working.cols;
        const int wideReach = level.wideReach;
        const cv::Mat& integral_ = level.integral;
        // One row at a time, marked while it is still in the cache.
        cv::Mat& differences_ = level.differences;
        differences_.create(1, columns, CV_32FC1);
        float* const difference = differences_.ptr<float>();
        cv::Mat& binary = level.binary.getMat();
        for (int y = 0; y < rows; ++y) {
            const int wy0 = std::max(y - wideReach, 0), wy1 = std::min(y + wideReach, rows - 1);
            const int ny0 = std::max(y - narrowReach, 0), ny1 = std::min(y + narrowReach, rows - 1);
            const Window wide{integral_.ptr<float>(wy0), integral_.ptr<float>(wy1)};
            const Window narrow{integral_.ptr<float>(ny0), integral_.ptr<float>(ny1)};
            const auto clamped = [&](int x) {
                const int wx0 = std::max(x - wideReach, 0), wx1 = std::min(x + wideReach, columns - 1);
                const int nx0 = std::max(x - narrowReach, 0), nx1 = std::min(x + narrowReach, columns - 1);
                difference[x] = wide.sum(wx0, wx1) / float((wx1 - wx0) * (wy1 - wy0)) -
                                narrow.sum(nx0, nx1) / float((nx1 - nx0) * (ny1 - ny0));
            };
            const int first = std::min(wideReach, columns), last = std::max(first, columns - wideReach);
            for (int x = 0; x < first; ++x)
                clamped(x);
            inner(wideReach, wide, narrow, float(2 * wideReach * (wy1 - wy0)), float(2 * narrowReach * (ny1 - ny0)),
                  difference, first, last);
            for (int x = last; x < columns; ++x)
                clamped(x);
            mark(difference, binary.ptr<std::uint8_t>(y), columns);
        }
    }

    /// 255 where the pixel is darker than around it by more than the threshold, else 0.
    static void mark(const float* __restrict difference, std::uint8_t* __restrict marks, int columns)
    {
        for (int x = 0; x < columns; ++x)
            marks[x] = difference[x] > darkerBy ? 255 : 0;
    }

    /// Two rows of the integral image, between which a window's sums are read.
    struct Window {
        const float* top;
        const float* bottom;
        float sum(int x0, int x1) const { return bottom[x1] - bottom[x0] - top[x1] + top[x0]; }
    };

    /// Where both windows are whole across the row, so that their areas are the same all along it. The loops
    /// vectorise; where the areas are powers of two, as inside the image, multiplying by their inverses is exact.
    static void inner(int wideReach, const Window& wide, const Window& narrow, float wideArea, float narrowArea,
                      float* __restrict difference, int first, int last)
    {
        const float* __restrict wt = wide.top;
        const float* __restrict wb = wide.bottom;
        const float* __restrict nt = narrow.top;
        const float* __restrict nb = narrow.bottom;
        const auto wideSum = [&](int x) {
            return wb[x + wideReach] - wb[x - wideReach] - wt[x + wideReach] + wt[x - wideReach];
        };
        const auto narrowSum = [&](int x) {
            return nb[x + narrowReach] - nb[x - narrowReach] - nt[x + narrowReach] + nt[x - narrowReach];
        };
        if (isPowerOfTwo(wideArea) && isPowerOfTwo(narrowArea)) {
            const float wideInverse = 1 / wideArea, narrowInverse = 1 / narrowArea;
            for (int x = first; x < last; ++x)
                difference[x] = wideSum(x) * wideInverse - narrowSum(x) * narrowInverse;
        } else {
            for (int x = first; x < last; ++x)
                difference[x] = wideSum(x) / wideArea - narrowSum(x) / narrowArea;
        }
    }

    static bool isPowerOfTwo(float area)
    {
        const auto whole = static_cast<unsigned>(area);
        return whole > 0 && (whole & (whole - 1)) == 0;
    }

    /// The fitted corners of each candidate in an image of that size that is not the same as one accepted before it,
    /// with its dots that the edge may cut or that ran into their dashes, and whether any ran so. Each side needs a
    /// whole dot to be fitted through.
    std::vector<std::tuple<Corners, CutDots, bool>> acceptCandidates(cv::Size size) const
    {
        std::vector<std::tuple<Corners, CutDots, bool>> accepted;
        for (const Quad& candidate : detector_.candidates_) {
            CutDots cut = detector_.dotsCutByEdge(candidate, size);
            // A merged dot's centre is only told from its dash's: its corner is placed from the dashes beside it.
            bool merged = false;
            for (int corner = 0; corner < 4; ++corner) {
                merged = merged || detector_.dots_[candidate.dots[corner]].merged;
                cut[corner] = cut[corner] || detector_.dots_[candidate.dots[corner]].merged;
            }
            if (neighboursCut(cut) || !detector_.dotsFitDashes(candidate, cut))
                continue;
            Corners corners{};
            detector_.refineCorners(candidate, cut, corners);
            for (cv::Point2f& corner : corners)
                corner -= cv::Point2f(markShift, markShift);
            const bool known = std::any_of(accepted.begin(), accepted.end(),
                                           [&](const auto& other) { return isSameQuad(corners, std::get<0>(other)); });
            if (!known)
                accepted.emplace_back(corners, cut, merged);
        }
        return accepted;
    }

    static bool neighboursCut(const CutDots& cut)
    {
        for (int corner = 0; corner < 4; ++corner)
            if (cut[corner] && cut[(corner + 1) % 4])
                return true;
        return false;
    }

    /// Whether the candidate is a marker of the classifier's, which it then reports.
    bool classify(const Level& level, const Corners& corners, const CutDots& cut, bool merged, Objects& objects)
    {
        Image& pattern = detector_.pattern_;
        unwarp(level, corners, pattern.getMat());
        PatternClassifier::Result result;
        if (!detector_.classifier_->classify(pattern, result))
            return false;
        double noise = 0;
        bool weighed = false;
        Corners placed = placeInFrame(level, corners, cut, noise, weighed);
        // The corner of a merged dot is placed from the frame's marks beside it, or not at all: the working image
        // tells its dot's centre only to a few hundredths of its side.
        if (merged && !weighed)
            return false;
        std::rotate(placed.begin(), placed.begin() + result.rotation, placed.end());
        objects.addObject(result.id, Detector::Object::DETECTED).noise = noise;
        const float half = static_cast<float>((result.physSize > 0 ? result.physSize : detector_.physSize_) * 0.5);
        const std::array<cv::Point3f, 4> corners3d{
            {{half, half, 0}, {half, -half, 0}, {-half, -half, 0}, {-half, half, 0}}};
        for (int corner = 0; corner < 4; ++corner)
            objects.addPoint(corners3d[corner], placed[corner]);
        return true;
    }

    /// Between working pixels and frame pixels, whose centres are not at the same places.
    static cv::Point2f toFrame(const Level& level, const cv::Point2f& working)
    {
        return {(working.x + 0.5f) / level.scale - 0.5f + level.origin.x,
                (working.y + 0.5f) / level.scale - 0.5f + level.origin.y};
    }

    /// The corners in the frame at its full size. The working image places them to a fraction of its own pixels,
    /// which are up to six of the frame's: there, each dot and dash is weighed anew, but for the cut dots, and the
    /// corners are where the sides through them meet. A mark whose window leaves the frame or shows no mark is left
    /// out of its side; a side that keeps fewer than two marks runs through the working image's corners. Where a dot so
    /// weighed lies off where its dashes' lines meet, it is left out; where one lies off the side through its dash, the
    /// working image's corners hold: the edge of a nearer print across a dot leaves in its window a darkness that
    /// pulls the dot's centre with it, by 5 pixels where half the dot was hidden, and the pose 2.1% and 3.9 degrees
    /// off. A corner so placed may lie from the working image's by up to a tenth of the longer of its two sides: a
    /// steep tilt leaves the working image's corners off along the long sides, and a tenth of the short side, 2.1
    /// pixels at 96 pixels wide and 82 degrees in a frame 1280 wide, kept them there, 1.2 to 2.3 pixels off, and the
    /// pose up to 2.2 degrees off. `noise` is how far the dots left out lay off, in pixels (root mean square), none
    /// where none was: marks that put a dot so far off may put the others off too, as they do where a steep tilt runs
    /// a small marker's dots into its dashes, and the corners then lie off by about as much. `weighed` tells whether
    /// each corner left without its dot was placed from the marks of both its sides.
    Corners placeInFrame(const Level& level, const Corners& working, const CutDots& cut, double& noise,
                         bool& weighed) const
    {
        weighed = false;
        Corners coarse;
        for (int corner = 0; corner < 4; ++corner)
            coarse[corner] = toFrame(level, working[corner]);
        // From the marker's plane, the unit square with corner k at dot k, to the frame.
        const std::array<cv::Point2f, 4> square{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
        const cv::Matx33d toFramePlane(cv::getPerspectiveTransform(square.data(), coarse.data()));
        std::array<std::optional<cv::Point2d>, 4> dots, dashes;
        for (int mark = 0; mark < 4; ++mark) {
            const cv::Point2d at(square[mark]), next(square[(mark + 1) % 4]);
            const cv::Point2d along = next - at, normal(-along.y, along.x);
            std::vector<cv::Point2d> dotReach;
            for (int step = 0; step < reachSteps; ++step) {
                const double angle = 2 * CV_PI * step / reachSteps;
                dotReach.push_back(at + dotWindow * cv::Point2d(std::cos(angle), std::sin(angle)));
            }
            const std::vector<cv::Point2d> dashReach{{at + dashWindowFrom * along - dashWindowAcross * normal,
                                                        at + dashWindowTo * along - dashWindowAcross * normal,
                                                        at + dashWindowTo * along + dashWindowAcross * normal,
                                                        at + dashWindowFrom * along + dashWindowAcross * normal}};
            if (!cut[mark])
                dots[mark] = weighMark(toFramePlane, dotReach);
            dashes[mark] = weighMark(toFramePlane, dashReach);
        }
        noise = leaveOutDotsOffTheirDashes(dots, dashes, coarse);
        if (!marksInLine(dots, dashes, coarse))
            return coarse;
        std::array<cv::Vec4f, 4> sides;
        std::vector<cv::Point2f> points;
        bool bothSidesWeighed = true;
        for (int side = 0; side < 4; ++side) {
            points.clear();
            for (const auto& mark : {dots[side], dashes[side], dots[(side + 1) % 4]})
                if (mark)
                    points.emplace_back(*mark);
            if (points.size() < 2) {
                // A corner without its dot is placed from the marks of both its sides, or not placed.
                bothSidesWeighed = bothSidesWeighed && !cut[side] && !cut[(side + 1) % 4];
                const cv::Point2f along = coarse[(side + 1) % 4] - coarse[side];
                sides[side] = cv::Vec4f(along.x, along.y, coarse[side].x, coarse[side].y);
                continue;
            }
            cv::fitLine(points, sides[side], cv::DIST_L2, 0, 0.001, 0.001);
        }
        Corners placed;
        for (int corner = 0; corner < 4; ++corner) {
            const cv::Vec4f& a = sides[(corner + 3) % 4];
            const cv::Vec4f& b = sides[corner];
            const cv::Point2f a1(a[2], a[3]), b1(b[2], b[3]);
            if (!intersectLines(a1, a1 + cv::Point2f(a[0], a[1]), b1, b1 + cv::Point2f(b[0], b[1]), placed[corner]) ||
                distance2(placed[corner], coarse[corner]) >
                    std::max(distance2(coarse[corner], coarse[(corner + 1) % 4]),
                             distance2(coarse[corner], coarse[(corner + 3) % 4])) *
                        0.01)
                return coarse;
        }
        weighed = bothSidesWeighed;
        return placed;
    }

    /// Leaves out each weighed dot that lies farther from where the lines through its two weighed dashes meet, each
    /// along its side in the working image, than a dot of the working image may lie from its dashes' lines. A print
    /// across half a dot leaves its centre 0.8 radii inward, where a line through it and the dash beside it still
    /// passes near the side's other marks; its corner is then placed through the dashes and the other dots. Gives how
    /// far the dots left out lay off, in pixels (root mean square), none where none was.
    static double leaveOutDotsOffTheirDashes(std::array<std::optional<cv::Point2d>, 4>& dots,
                                             const std::array<std::optional<cv::Point2d>, 4>& dashes,
                                             const Corners& coarse)
    {
        double offsets = 0;
        int leftOut = 0;
        const auto length = [&](int side) { return double(cv::norm(coarse[(side + 1) % 4] - coarse[side])); };
        for (int corner = 0; corner < 4; ++corner) {
            const int before = (corner + 3) % 4, after = (corner + 1) % 4;
            if (!dots[corner] || !dashes[before] || !dashes[corner])
                continue;
            const cv::Point2f a(*dashes[before]), b(*dashes[corner]);
            cv::Point2f meet;
            if (!intersectLines(a, a + (coarse[corner] - coarse[before]), b, b + (coarse[after] - coarse[corner]),
                                meet))
                continue;
            const double longer = std::max(length(before), length(corner));
            const double shorter = std::min(length(before), length(corner));
            const double offset = cv::norm(cv::Point2d(meet) - *dots[corner]);
            if (offset > maxDotOffset * dotLeeway(longer, shorter) * longer) {
                dots[corner].reset();
                offsets += offset * offset;
                ++leftOut;
            }
        }
        return leftOut > 0 ? std::sqrt(offsets / leftOut) : 0;
    }

    /// The centre of the darkness of the frame pixels that lie in the image of the plane's convex polygon `reach`,
    /// which must lie in the frame: each weighs by how much darker than halfway from the window's darkest to its
    /// lightest it is.
    std::optional<cv::Point2d> weighMark(const cv::Matx33d& toFramePlane, const std::vector<cv::Point2d>& reach) const
    {
        reachInFrame_.clear();
        for (const cv::Point2d& point : reach) {
            const cv::Vec3d q = toFramePlane * cv::Vec3d(point.x, point.y, 1);
            if (!(q[2] > 0))
                return std::nullopt;
            reachInFrame_.emplace_back(float(q[0] / q[2]), float(q[1] / q[2]));
        }
        const cv::Rect box = cv::boundingRect(reachInFrame_);
        if ((box & cv::Rect(0, 0, grey_.cols, grey_.rows)) != box)
            return std::nullopt;
        pixels_.clear();
        int darkest = 255, lightest = 0;
        const std::size_t corners = reachInFrame_.size();
        for (int y = box.y; y < box.y + box.height; ++y) {
            // The polygon is convex, and its image too: each row crosses it once, between two of its sides.
            float from = std::numeric_limits<float>::infinity(), to = -from;
            for (std::size_t corner = 0; corner < corners; ++corner) {
                const cv::Point2f& a = reachInFrame_[corner];
                const cv::Point2f& b = reachInFrame_[(corner + 1) % corners];
                if ((a.y <= float(y)) == (b.y <= float(y)))
                    continue;
                const float x = a.x + (float(y) - a.y) * (b.x - a.x) / (b.y - a.y);
                from = std::min(from, x);
                to = std::max(to, x);
            }
            if (!(from <= to))
                continue;
            const std::uint8_t* row = grey_.ptr<std::uint8_t>(y);
            const int first = std::max(box.x, static_cast<int>(std::ceil(from)));
            const int last = std::min(box.x + box.width - 1, static_cast<int>(std::floor(to)));
            for (int x = first; x <= last; ++x) {
                pixels_.push_back({x, y, row[x]});
                darkest = std::min<int>(darkest, row[x]);
                lightest = std::max<int>(lightest, row[x]);
            }
        }
        if (lightest - darkest < minMarkContrast)
            return std::nullopt;
        const double halfway = (darkest + lightest) / 2.0;
        double sum = 0, sx = 0, sy = 0;
        for (const Pixel& pixel : pixels_) {
            const double weight = halfway - pixel.grey;
            if (weight <= 0)
                continue;
            sum += weight;
            sx += weight * pixel.x;
            sy += weight * pixel.y;
        }
        if (!(sum > 0))
            return std::nullopt;
        return cv::Point2d(sx / sum, sy / sum);
    }

    struct Pixel {
        int x, y;
        std::uint8_t grey;
    };

    /// The marker's interior at the pattern's size; corner 0 is the bottom right of the picture, then top right.
    static void unwarp(const Level& level, const Corners& corners, cv::Mat& pattern)
    {
        const double width = pattern.cols, height = pattern.rows;
        const float xmin = float(width * patternLow), xmax = float(width * patternHigh - 1);
        const float ymin = float(height * patternLow), ymax = float(height * patternHigh - 1);
        const cv::Point2f source[4] = {{xmax, ymax}, {xmax, ymin}, {xmin, ymin}, {xmin, ymax}};
        const cv::Mat transform = cv::getPerspectiveTransform(source, corners.data());
        cv::warpPerspective(level.working, pattern, transform, pattern.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                            cv::BORDER_CONSTANT, 0);
    }

    DashDotDetector& detector_;
    cv::Mat grey_;
    Level coarse_, fine_, magnified_, window_;
    std::vector<Dash> elongated_;
    std::vector<ShortDash> shortDashes_;
    std::vector<cv::Rect> windows_;
    mutable std::vector<Pixel> pixels_;
    mutable std::vector<cv::Point2f> reachInFrame_;
};

DashDotDetector::DashDotDetector(const ref_ptr<PatternClassifier>& classifier)
    : classifier_(classifier)
{
    if (!classifier_)
        throw Exception("a dash-dot detector needs a classifier");
    pattern_ = Image::create(Image::Format::UINT8, 1, static_cast<int>(classifier_->getPatternWidth()),
                             static_cast<int>(classifier_->getPatternHeight()));
}

std::unique_ptr<SeparateDetector::Algorithm> DashDotDetector::createAlgorithm(const VideoInput*, int)
{
    return std::make_unique<Search>(*this);
}

bool DashDotDetector::dotsFitDashes(const Quad& quad, const CutDots& cut) const
{
    // Where the lines through the dashes alone meet, each dot's centre must lie, within what their turns leave unsure:
    // a dot that is partly hidden, or a stray blot in its place, has its centre elsewhere and would tip the pose. How
    // far is weighed against the longer side at the dot, where a steep tilt foreshortens the other.
    std::array<cv::Vec4f, 4> dashLines;
    std::array<double, 4> sides;
    for (int side = 0; side < 4; ++side) {
        const Dash& dash = dashes_[quad.dashes[side]];
        dashLines[side] = cv::Vec4f(float(dash.dx), float(dash.dy), float(dash.x), float(dash.y));
        const Dot& from = dots_[quad.dots[side]];
        const Dot& to = dots_[quad.dots[(side + 1) % 4]];
        sides[side] = std::hypot(to.x - from.x, to.y - from.y);
    }
    for (int corner = 0; corner < 4; ++corner) {
        if (cut[corner])
            continue;
        const Dot& dot = dots_[quad.dots[corner]];
        for (const int side : {(corner + 3) % 4, corner})
            if (!dotOnDashLine(dot, dashes_[quad.dashes[side]], dashes_[quad.dashes[(side + 2) % 4]]))
                return false;
        const cv::Vec4f& a = dashLines[(corner + 3) % 4];
        const cv::Vec4f& b = dashLines[corner];
        const cv::Point2f a1(a[2], a[3]), b1(b[2], b[3]);
        cv::Point2f meet;
        if (!intersectLines(a1, a1 + cv::Point2f(a[0], a[1]), b1, b1 + cv::Point2f(b[0], b[1]), meet))
            continue;
        const double longer = std::max(sides[(corner + 3) % 4], sides[corner]);
        const double shorter = std::min(sides[(corner + 3) % 4], sides[corner]);
        const double off = dotOffMeet(dot, meet, dashes_[quad.dashes[(corner + 3) % 4]], dashes_[quad.dashes[corner]]);
        if (off > maxDotOffset * dotLeeway(longer, shorter) * longer)
            return false;
    }
    return true;
}

DashDotDetector::CutDots DashDotDetector::dotsCutByEdge(const Quad& quad, cv::Size size) const
{
    CutDots cut{};
    for (int corner = 0; corner < 4; ++corner) {
        const Dot& dot = dots_[quad.dots[corner]];
        const Dot& before = dots_[quad.dots[(corner + 3) % 4]];
        const Dot& after = dots_[quad.dots[(corner + 1) % 4]];
        // The sides at the dot carry the marker's plane to the image: a circle about the dot reaches across and
        // down by the lengths of its image's axes along each.
        const double across = edgeDotReach * std::hypot(after.x - dot.x, before.x - dot.x) + edgeMargin;
        const double down = edgeDotReach * std::hypot(after.y - dot.y, before.y - dot.y) + edgeMargin;
        cut[corner] =
            dot.x < across || dot.y < down || dot.x > size.width - 1 - across || dot.y > size.height - 1 - down;
    }
    return cut;
}

bool DashDotDetector::refineCorners(const Quad& quad, const CutDots& cut, Corners& corners) const
{
    std::array<cv::Vec4f, 4> sides;
    for (int side = 0; side < 4; ++side) {
        const Dot& from = dots_[quad.dots[side]];
        const Dot& to = dots_[quad.dots[(side + 1) % 4]];
        const Dash& dash = dashes_[quad.dashes[side]];
        if (cut[side] || cut[(side + 1) % 4]) {
            // The dash's centre lies on its side wherever the edge cuts its end; its axis, which a steep tilt may
            // turn, and its ends do not.
            const Dot& whole = cut[side] ? to : from;
            const std::array<cv::Point2f, 2> points{{{float(whole.x), float(whole.y)}, {float(dash.x), float(dash.y)}}};
            cv::fitLine(points, sides[side], cv::DIST_L2, 0, 0.01, 0.01);
            continue;
        }
        const std::array<cv::Point2f, 5> points{{{float(from.x), float(from.y)},
                                                 {float(to.x), float(to.y)},
                                                 {float(dash.x + dash.dx / 2), float(dash.y + dash.dy / 2)},
                                                 {float(dash.x), float(dash.y)},
                                                 {float(dash.x - dash.dx / 2), float(dash.y - dash.dy / 2)}}};
        cv::fitLine(points, sides[side], cv::DIST_L2, 0, 0.01, 0.01);
    }
    bool all = true;
    for (int corner = 0; corner < 4; ++corner) {
        const cv::Vec4f& a = sides[(corner + 3) % 4];
        const cv::Vec4f& b = sides[corner];
        const cv::Point2f a1(a[2], a[3]), b1(b[2], b[3]);
        all =
            intersectLines(a1, a1 + cv::Point2f(a[0], a[1]), b1, b1 + cv::Point2f(b[0], b[1]), corners[corner]) && all;
    }
    return all;
}

bool DashDotDetector::isSameQuad(const Corners& corners, const Corners& other)
{
    int nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (int corner = 0; corner < 4; ++corner) {
        const double distance = distance2(corners[0], other[corner]);
        if (distance < best) {
            best = distance;
            nearest = corner;
        }
    }
    if (best > sameCornerDistance2)
        return false;
    double sum = best;
    for (int corner = 1; corner < 4; ++corner)
        sum += distance2(corners[corner], other[(nearest + corner) % 4]);
    return sum < sameQuadDistance2;
}

} // namespace nqar
