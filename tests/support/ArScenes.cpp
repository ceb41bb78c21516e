/*
 * Draws synthetic camera frames of flat targets whose poses are known exactly. A `Target` from
 * `dashDotMarker` or a picture is placed by a pose from `facingPose`, warped into a frame by
 * `drawTarget`, optionally spoilt by `degrade` or `readRowByRow`, and handed on through
 * `FeedInput`. `Camera::project` and `drawTarget` use the same pinhole model, so projected points
 * match the drawn pixels. Random content depends on seeds that pass through `grain`, whose offset
 * is shared state.
 */
#include "support/ArScenes.h"

#include "marker_sheet/MarkerSheet.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>

namespace test::ar {
namespace {

constexpr double defaultFocalLength = 1.3763819204711736; // Of the engine, by the width.

constexpr int markerPixels = 820; // Texture pixels between the corner dots.

/// 5 by 5 cells. None of the first three maps onto itself by a quarter or half turn; the fourth does by a half turn.
constexpr std::array<std::array<const char*, 5>, 4> glyphs{{
    {"#####", "#....", "####.", "#....", "#...."},
    {"#...#", "##..#", "#.#.#", "#..##", "##..#"},
    {"####.", "#...#", "####.", "#.#..", "#..##"},
    {"#####", "#....", "#.#.#", "....#", "#####"},
}};

cv::Matx33d rotationMatrix(const cv::Vec3d& rotation)
{
    cv::Matx33d matrix;
    cv::Rodrigues(rotation, matrix);
    return matrix;
}

/// The grain that a `PinnedGrain` sets, in place of NQ_GRAIN's.
std::optional<unsigned> pinnedGrain;

} // namespace

Camera::Camera() : Camera(cv::Size(640, 480)) {}

Camera::Camera(cv::Size frameSize) : size(frameSize)
{
    // One focal length serves both axes, so pixels are square, and the optical axis meets the
    // middle of the frame. At 640 by 480, f is about 880.9 and the centre is (320, 240).
    const double f = defaultFocalLength * size.width;
    intrinsic = {f, 0, size.width / 2.0, 0, f, size.height / 2.0, 0, 0, 1};
}

cv::Point2d Camera::project(const Pose& pose, const cv::Point3d& point) const
{
    // The third coordinate is the depth that the other two are divided by, so the point must lie
    // in front of the camera. With no rotation and position (0, 0, 2), the point (0.5, 0, 0) lands
    // at about x = 320 + 880.9 * 0.5 / 2 = 540, y = 240.
    const cv::Vec3d seen = intrinsic * (rotationMatrix(pose.rotation) * cv::Vec3d(point) + pose.position);
    return {seen[0] / seen[2], seen[1] / seen[2]};
}

cv::Mat dashDotPattern(int id)
{
    // Ids count from 1 and start over after the last glyph, so id 5 has the pattern of id 1.
    const auto& glyph = glyphs.at(static_cast<std::size_t>(id - 1) % glyphs.size());
    return nqtools::sheet::patternFromCells({glyph[0], glyph[1], glyph[2], glyph[3], glyph[4]});
}

// The sheets that authors make with tools/marker_sheet.
Target dashDotMarker(int id, double size)
{
    const cv::Mat picture = nqtools::sheet::drawSheet(dashDotPattern(id), markerPixels);
    // `size` spans the distance between the corner dots, so the whole sheet, paper included, is
    // scaled by its columns over that distance in pixels.
    const double extent = size * picture.cols / markerPixels;
    return {picture, extent, extent};
}

cv::Mat naturalPicture(unsigned seed)
{
    std::mt19937 random(grain(seed));
    std::uniform_int_distribution<int> x(0, 639), y(0, 479), grey(0, 255), radius(4, 60);
    cv::Mat picture(480, 640, CV_8UC1);
    for (int row = 0; row < picture.rows; ++row) {
        // A ramp from 60 in the top row to 179 in the last, so that the ground between the shapes
        // is not one flat grey.
        const int level = 60 + row * 120 / picture.rows;
        picture.row(row).setTo(cv::Scalar(level));
    }
    for (int shape = 0; shape < 160; ++shape) {
        const cv::Point a(x(random), y(random)), b(x(random), y(random));
        // The four kinds take turns, which gives 40 of each whatever the seed. The seed moves
        // their places, greys and sizes, while line widths and text scales follow from the shape's
        // number.
        switch (shape % 4) {
        case 0:
            cv::circle(picture, a, radius(random), cv::Scalar(grey(random)), cv::FILLED, cv::LINE_AA);
            break;
        case 1:
            cv::rectangle(picture, a, a + cv::Point(radius(random), radius(random)), cv::Scalar(grey(random)),
                          cv::FILLED);
            break;
        case 2:
            cv::line(picture, a, b, cv::Scalar(grey(random)), 1 + shape % 5, cv::LINE_AA);
            break;
        default:
            cv::putText(picture, std::to_string(random() % 100000), a, cv::FONT_HERSHEY_SIMPLEX,
                        0.6 + (shape % 7) * 0.3, cv::Scalar(grey(random)), 2, cv::LINE_AA);
        }
    }
    cv::GaussianBlur(picture, picture, cv::Size(3, 3), 0);
    return picture;
}

cv::Mat clutter(cv::Size size, unsigned seed)
{
    std::mt19937 random(grain(seed));
    std::uniform_int_distribution<int> x(0, size.width - 1), y(0, size.height - 1), grey(40, 230), extent(3, 50);
    cv::Mat picture(size, CV_8UC3, cv::Scalar(170, 175, 180));
    for (int shape = 0; shape < 120; ++shape) {
        const cv::Point a(x(random), y(random)), b(x(random), y(random));
        const cv::Scalar colour(grey(random), grey(random), grey(random));
        switch (shape % 5) {
        case 0:
            cv::circle(picture, a, extent(random) / 3 + 1, colour, cv::FILLED, cv::LINE_AA);
            break;
        case 1:
            cv::rectangle(picture, a, a + cv::Point(extent(random), extent(random) / 4 + 1), colour, cv::FILLED);
            break;
        case 2:
            cv::line(picture, a, b, colour, 1 + shape % 4, cv::LINE_AA);
            break;
        case 3:
            // The grey range serves here as the ellipse's angle too, 40 to 230 degrees.
            cv::ellipse(picture, a, cv::Size(extent(random), extent(random) / 5 + 1), grey(random), 0, 360, colour,
                        cv::FILLED, cv::LINE_AA);
            break;
        default:
            cv::putText(picture, "nq" + std::to_string(shape), a, cv::FONT_HERSHEY_PLAIN, 1.2, colour, 1, cv::LINE_AA);
        }
    }
    return picture;
}

void drawTarget(cv::Mat& frame, const Target& target, const Pose& pose, const Camera& camera)
{
    // Shrink the picture to about twice its size on screen first, so that the warp does not alias. The shrunken
    // picture's pixels must span it whole: a resize by a factor leaves its last row or column part empty or cut.
    const std::array<cv::Point3d, 2> edge{{{-target.width / 2, 0, 0}, {target.width / 2, 0, 0}}};
    // The width on screen is measured along the target's middle row. If that is 100 pixels for a
    // picture of 1000 columns, shrink is 0.2 and the picture is reduced to 200 columns.
    const double onScreen = cv::norm(camera.project(pose, edge[0]) - camera.project(pose, edge[1]));
    cv::Mat picture = target.picture;
    const double shrink = std::min(1.0, 2 * onScreen / picture.cols);
    if (shrink < 1)
        cv::resize(target.picture, picture,
                   cv::Size(std::max(1, cvRound(picture.cols * shrink)), std::max(1, cvRound(picture.rows * shrink))),
                   0, 0, cv::INTER_AREA);
    // Only a grey picture on a BGR frame is provided for. The result has another type and so gets
    // storage of its own, which leaves the target's picture untouched.
    if (picture.channels() != frame.channels())
        cv::cvtColor(picture, picture, cv::COLOR_GRAY2BGR);

    // Pixel centres lie at whole coordinates, hence the half pixel: for width 2 and 200 columns,
    // sx is 0.01, column 0 lies at -0.995 and column 199 at 0.995. The steps come from the
    // shrunken picture's size, so they must be taken after the resize.
    const double sx = target.width / picture.cols, sy = target.height / picture.rows;
    const cv::Matx33d toPlane(sx, 0, -target.width / 2 + 0.5 * sx, 0, sy, -target.height / 2 + 0.5 * sy, 0, 0, 1);
    const cv::Matx33d r = rotationMatrix(pose.rotation);
    // Points of the target have z = 0, so the rotation's third column drops out and the position
    // takes its place.
    const cv::Matx33d plane(r(0, 0), r(0, 1), pose.position[0], r(1, 0), r(1, 1), pose.position[1], r(2, 0), r(2, 1),
                            pose.position[2]);
    const cv::Matx33d homography = camera.intrinsic * plane * toPlane;
    // BORDER_TRANSPARENT leaves the frame's pixels outside the target as they were, so several
    // targets can be drawn one after another.
    cv::warpPerspective(picture, frame, cv::Mat(homography), frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
}

unsigned grain(unsigned seed)
{
    // Read once, at the first call: a later change of the variable has no effect in the same run.
    // Text that is no number counts as 0.
    static const unsigned offset = [] {
        const char* text = std::getenv("NQ_GRAIN");
        return text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 0u;
    }();
    // A pinned offset wins even when it is 0. With NQ_GRAIN at 100, seed 7 gives 107, but 9 while
    // an offset of 2 is pinned.
    return seed + pinnedGrain.value_or(offset);
}

// Keeps the pin that was in force, so pins can nest, provided that they end in the reverse order
// of their making.
PinnedGrain::PinnedGrain(unsigned offset) : outer_(pinnedGrain)
{
    pinnedGrain = offset;
}

PinnedGrain::~PinnedGrain()
{
    pinnedGrain = outer_;
}

void degrade(cv::Mat& frame, std::mt19937& random, double blur, double noise)
{
    // An empty kernel size makes OpenCV derive it from `blur`, which must then be above 0.
    cv::GaussianBlur(frame, frame, cv::Size(0, 0), blur);
    // Seeds OpenCV's generator from the caller's, so equal seeds give equal noise, whatever used
    // OpenCV's generator before.
    cv::theRNG().state = random();
    // Signed 16-bit, because noise goes below zero as well. The sum is cut to the frame's range
    // only when converted back, so 250 + 9 becomes 255 rather than wrapping around.
    cv::Mat grain(frame.size(), CV_16SC(frame.channels()));
    cv::randn(grain, 0, noise);
    cv::Mat noisy;
    frame.convertTo(noisy, CV_16S);
    noisy += grain;
    noisy.convertTo(frame, frame.type());
}

cv::Mat readRowByRow(const cv::Mat& picture, cv::Point2d velocity, double readout, double steady)
{
    cv::Mat mapX(picture.size(), CV_32F), mapY(picture.size(), CV_32F);
    for (int y = 0; y < picture.rows; ++y) {
        // Negative for rows read before `steady`. With 480 rows, a readout of 0.02 s and `steady`
        // at 240, row 360 is 0.005 s late; at 1000 pixels a second to the right it takes its
        // content from 5 pixels further left.
        const double late = readout * (y - steady) / picture.rows;
        for (int x = 0; x < picture.cols; ++x) {
            mapX.at<float>(y, x) = static_cast<float>(x - velocity.x * late);
            mapY.at<float>(y, x) = static_cast<float>(y - velocity.y * late);
        }
    }
    cv::Mat shown;
    // Places that the shift takes from beyond the picture repeat its edge pixels.
    cv::remap(picture, shown, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return shown;
}

Pose facingPose(double targetWidth, double widthInPixels, double spinDegrees, double tiltDegrees,
                double tiltAxisDegrees, cv::Point2d centre, const Camera& camera)
{
    constexpr double degree = std::numbers::pi / 180;
    const double f = camera.intrinsic(0, 0);
    // A target 1 wide that is to look 220 pixels wide at f = 880.9 lies about 4 away. This is its
    // width before tilting, and `widthInPixels` must not be 0.
    const double depth = f * targetWidth / widthInPixels;
    const cv::Vec3d axis(std::cos(tiltAxisDegrees * degree), std::sin(tiltAxisDegrees * degree), 0);
    const cv::Matx33d spin = rotationMatrix(cv::Vec3d(0, 0, spinDegrees * degree));
    const cv::Matx33d tilt = rotationMatrix(axis * (tiltDegrees * degree));
    cv::Vec3d rotation;
    // The right factor acts first: the target spins in its own plane, then tilts about an axis
    // that the spin does not move.
    cv::Rodrigues(tilt * spin, rotation);
    // Projection undone at that depth, so that the target's middle lands on `centre`: 100 pixels
    // right of the frame's middle at depth 4 is about 0.45.
    const cv::Vec3d position((centre.x - camera.intrinsic(0, 2)) * depth / f,
                             (centre.y - camera.intrinsic(1, 2)) * depth / f, depth);
    return {rotation, position};
}

Pose turnedWithCamera(const Pose& pose, cv::Point2d from, cv::Point2d to, const Camera& camera)
{
    const auto ray = [&](cv::Point2d point) {
        return cv::normalize(cv::Vec3d((point.x - camera.intrinsic(0, 2)) / camera.intrinsic(0, 0),
                                       (point.y - camera.intrinsic(1, 2)) / camera.intrinsic(1, 1), 1));
    };
    const cv::Vec3d before = ray(from), after = ray(to), axis = before.cross(after);
    // Equal points give parallel rays, which have no axis to turn about.
    if (cv::norm(axis) == 0)
        return pose;
    // For unit rays the cross product's length is the sine and the dot product the cosine. atan2
    // of both stays exact for tiny turns, where an arc cosine loses digits.
    const cv::Matx33d turn = rotationMatrix(cv::normalize(axis) * std::atan2(cv::norm(axis), before.dot(after)));
    cv::Vec3d rotation;
    cv::Rodrigues(turn * rotationMatrix(pose.rotation), rotation);
    // The turn is about the camera's centre, so it moves the target's position as well as its
    // orientation.
    return {rotation, turn * pose.position};
}

Pose halfTurned(const Pose& pose)
{
    cv::Vec3d rotation;
    // Multiplied on the right, so the turn is about the target's own normal, and the position
    // stays.
    cv::Rodrigues(rotationMatrix(pose.rotation) * rotationMatrix({0, 0, std::numbers::pi}), rotation);
    return {rotation, pose.position};
}

double angleBetween(const cv::Vec3d& a, const cv::Vec3d& b)
{
    cv::Vec3d difference;
    // The length of the Rodrigues vector of the rotation from `a` to `b` is their angle, so the
    // result lies between 0 and 180.
    cv::Rodrigues(rotationMatrix(a).t() * rotationMatrix(b), difference);
    return cv::norm(difference) * 180 / std::numbers::pi;
}

nqar::ref_ptr<nqar::VideoInput::Frame> FeedInput::makeFrame(const cv::Mat& picture, double time) const
{
    nqar::ref_ptr<Frame> frame(new Frame(this, 1));
    frame->writeImage(0) = nqar::Image(picture);
    // The caller's time rather than a clock's, so a test sets the spacing of its frames.
    frame->setTimestamp(time);
    return frame;
}

/// The box around the circles that its corners run on, at its base and at its top.
cv::Rect2d crateReach(const Pose& pose)
{
    std::vector<cv::Point2f> points;
    // With x right and y down the target's z axis points into the paper, so the crate's top is at
    // -1.
    for (const double height : {0.0, -1.0})
        for (int step = 0; step < 360; ++step) {
            const double angle = step * std::numbers::pi / 180;
            // Half the diagonal of the unit square: its corners, such as (0.5, 0.5), stay on this
            // circle however the crate turns.
            const double radius = std::sqrt(0.5);
            points.push_back(Camera().project(pose, {radius * std::cos(angle), radius * std::sin(angle), height}));
        }
    // Not cut to the frame, so the box can reach beyond the picture of the default camera.
    return cv::boundingRect(points);
}

} // namespace test::ar
