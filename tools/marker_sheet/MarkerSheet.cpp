/*
 * Draws marker sheets and tests them against the detector itself. A pattern comes from text cells
 * or from any picture; patternRefusals() tells what speaks against it, drawSheet() puts it inside
 * a square of dots and dashes, and readsBack() checks that the detector finds the result the right
 * way up. Both checks place their picture on a simulated desk and run the detector on it with a
 * classifier made for the purpose. Lengths on the sheet are shares of the distance between two
 * dots.
 */
#include "marker_sheet/MarkerSheet.h"

#include "nqar2/DashDotDetector.h"
#include "nqar2/Image.h"
#include "nqar2/PatternClassifier.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <stdexcept>

namespace nqtools::sheet {
namespace {

constexpr unsigned char black = 0, white = 255;
// OpenCV's drawing functions take whole numbers with this many fractional bits, so a coordinate
// counts sixteenths of a pixel: 10.25 is passed as 164.
constexpr int subPixelBits = 4;
constexpr double subPixel = 1 << subPixelBits;

/// The outer part of a pattern that must stay light, by its side: half a cell of a pattern of 7 by 7 cells.
constexpr double edgeBand = 0.5 / patternCells;
/// The share of dark pixels in that band from which the edge counts as dark.
constexpr double darkEdgeShare = 0.05;

/// The detector made to run on one picture at a time.
struct Probe : nqar::DashDotDetector {
    using DashDotDetector::createAlgorithm;
    using DashDotDetector::DashDotDetector;
};

cv::Mat grey(const cv::Mat& picture)
{
    cv::Mat result;
    // A picture with one channel is not copied: the result shares its pixels, so callers must only
    // read it.
    if (picture.channels() == 1)
        result = picture;
    else
        cv::cvtColor(picture, result, picture.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    // Dividing by 256 brings 16-bit values to 8 bits, and 65535 is capped at 255. Other depths are
    // not scaled, so their values must already run from 0 to 255.
    if (result.depth() != CV_8U)
        result.convertTo(result, CV_8U, result.depth() == CV_16U ? 1.0 / 256 : 1.0);
    return result;
}

/// The objects that the detector reports in the picture with the classifier.
std::vector<nqar::Detector::Object> detect(const cv::Mat& picture, const nqar::ref_ptr<nqar::PatternClassifier>& classifier)
{
    Probe probe(classifier);
    const std::unique_ptr<nqar::SeparateDetector::Algorithm> algorithm = probe.createAlgorithm(nullptr, 0);
    const nqar::ref_ptr<nqar::Detector::Objects> objects = new nqar::Detector::Objects;
    algorithm->run(nqar::Image(picture), *objects);
    return objects->objects;
}

/// A desk of the detector's working width with the picture in the middle, that many pixels wide.
cv::Mat onDesk(const cv::Mat& picture, int width, double turnDegrees = 0)
{
    constexpr int deskWidth = nqar::DashDotDetector::workingWidth, deskHeight = deskWidth * 3 / 4;
    cv::Mat desk(deskHeight, deskWidth, CV_8UC1, cv::Scalar(170));
    cv::Mat scaled;
    const double scale = double(width) / picture.cols;
    // Averaging over areas when shrinking keeps thin dashes and small cells from dropping out
    // between samples.
    cv::resize(picture, scaled, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    const cv::Point2d centre(deskWidth / 2.0, deskHeight / 2.0);
    // The matrix turns the picture about its own centre, and the two additions then move that
    // centre to the middle of the desk.
    cv::Mat place = cv::getRotationMatrix2D({float(scaled.cols / 2.0), float(scaled.rows / 2.0)}, turnDegrees, 1);
    place.at<double>(0, 2) += centre.x - scaled.cols / 2.0;
    place.at<double>(1, 2) += centre.y - scaled.rows / 2.0;
    // With the transparent border, pixels that the picture does not cover keep the desk's grey.
    // That works only because the desk already has its final size and type.
    cv::warpAffine(scaled, desk, place, desk.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    return desk;
}

} // namespace

cv::Mat patternFromCells(const std::array<std::string, innerCells>& rows, int cellPixels)
{
    cv::Mat pattern(patternCells * cellPixels, patternCells * cellPixels, CV_8UC1, cv::Scalar(white));
    for (int row = 0; row < innerCells; ++row) {
        const std::string& cells = rows[static_cast<std::size_t>(row)];
        if (cells.size() != innerCells)
            throw std::invalid_argument("a row of cells has " + std::to_string(cells.size()) + " cells, not 5: `" +
                                        cells + "'");
        for (int column = 0; column < innerCells; ++column) {
            const char cell = cells[static_cast<std::size_t>(column)];
            if (cell != '#' && cell != '.')
                throw std::invalid_argument(std::string("a cell is `") + cell + "': '#' is black and '.' white");
            // The offset of one cell leaves the outer ring white. With cells of 10 pixels, a '#'
            // in row 0, column 2 fills the square from (30, 10) to (40, 20).
            if (cell == '#')
                cv::rectangle(pattern,
                              cv::Rect((column + 1) * cellPixels, (row + 1) * cellPixels, cellPixels, cellPixels),
                              cv::Scalar(black), cv::FILLED);
        }
    }
    return pattern;
}

cv::Mat patternFromCells(const std::string& rows, int cellPixels)
{
    std::array<std::string, innerCells> split;
    std::size_t start = 0;
    for (int row = 0; row < innerCells; ++row) {
        const std::size_t end = rows.find('/', start);
        // Each row but the last must end at a slash, and the last must not, so both too few and
        // too many rows throw here. The length and the characters of a row are checked by the
        // other overload.
        if ((end == std::string::npos) != (row == innerCells - 1))
            throw std::invalid_argument("the cells are 5 rows separated by '/': `" + rows + "'");
        split[static_cast<std::size_t>(row)] = rows.substr(start, end == std::string::npos ? end : end - start);
        start = end + 1;
    }
    return patternFromCells(split, cellPixels);
}

cv::Mat drawSheet(const cv::Mat& pattern, int dotDistance)
{
    const double d = dotDistance;
    const int side = static_cast<int>(std::lround(d * (1 + 2 * paperMargin)));
    cv::Mat picture(side, side, CV_8UC1, cv::Scalar(white));
    const double centre = side / 2.0;
    const auto at = [](double x, double y) {
        return cv::Point(int(std::lround(x * subPixel)), int(std::lround(y * subPixel)));
    };
    // Pixel centres lie half a pixel in from their corners.
    const std::array<cv::Point2d, 4> dots{{{centre + d / 2, centre + d / 2},
                                           {centre + d / 2, centre - d / 2},
                                           {centre - d / 2, centre - d / 2},
                                           {centre - d / 2, centre + d / 2}}};
    // The dots run from the bottom right by the top right and top left to the bottom left, as y
    // grows downwards. Each round draws one dot and the dash to the next, and the remainder leads
    // the last back to the first.
    for (int k = 0; k < 4; ++k) {
        const cv::Point2d a = dots[k], b = dots[(k + 1) % 4];
        cv::circle(picture, at(a.x - 0.5, a.y - 0.5), int(std::lround(dotDiameter / 2 * d * subPixel)),
                   cv::Scalar(black), cv::FILLED, cv::LINE_AA, subPixelBits);
        // Neighbouring dots are d apart, so `along` has length 1, and `across` is at a right angle
        // to it. On the first side, going up, they are (0, -1) and (1, 0), so `l` is half the
        // dash's length and `t` half its thickness.
        const cv::Point2d middle = (a + b) / 2, along = (b - a) / d, across(-along.y, along.x);
        const cv::Point2d l = along * (dashLength * d / 2), t = across * (dashThickness * d / 2);
        const std::array<cv::Point, 4> bar{at(middle.x - l.x - t.x - 0.5, middle.y - l.y - t.y - 0.5),
                                           at(middle.x + l.x - t.x - 0.5, middle.y + l.y - t.y - 0.5),
                                           at(middle.x + l.x + t.x - 0.5, middle.y + l.y + t.y - 0.5),
                                           at(middle.x - l.x + t.x - 0.5, middle.y - l.y + t.y - 0.5)};
        cv::fillConvexPoly(picture, bar.data(), 4, cv::Scalar(black), cv::LINE_AA, subPixelBits);
    }
    const int inner = static_cast<int>(std::lround(patternSide * d));
    const cv::Mat source = grey(pattern);
    cv::Mat scaled;
    // Enlarging by the nearest pixel keeps the edges of the cells sharp.
    cv::resize(source, scaled, cv::Size(inner, inner), 0, 0, inner < source.cols ? cv::INTER_AREA : cv::INTER_NEAREST);
    const int corner = static_cast<int>(std::lround(centre - inner / 2.0));
    // grey() has made the pattern the same type as the sheet. With another type, copyTo() would
    // allocate a new matrix instead of writing into this part of the sheet.
    scaled.copyTo(picture(cv::Rect(corner, corner, inner, inner)));
    return picture;
}

// Returns at the first objection, and an empty list means none. The order matters: the later steps
// need a picture that has pixels and is square.
std::vector<std::string> patternRefusals(const cv::Mat& pattern)
{
    if (pattern.empty())
        return {"it is no picture"};
    if (pattern.cols != pattern.rows)
        return {"it is " + std::to_string(pattern.cols) + " by " + std::to_string(pattern.rows) +
                " pixels: a pattern is square"};
    // With a classifier that takes anything, every square of dots and dashes in the picture is reported.
    const nqar::ref_ptr<nqar::SimpleClassifier> anything = new nqar::SimpleClassifier(32);
    anything->setMaxError(2);
    anything->addPattern(nqar::Image(cv::Mat(32, 32, CV_8UC1, cv::Scalar(white))), 1, 0);
    cv::Mat framed;
    // The white margin keeps marks near the picture's edge apart from the grey desk. A picture 80
    // pixels wide gets 10 on each side, so it takes up 80 of 100 parts of the framed width.
    const int margin = pattern.cols / 8;
    cv::copyMakeBorder(grey(pattern), framed, margin, margin, margin, margin, cv::BORDER_CONSTANT, cv::Scalar(white));
    if (!detect(onDesk(framed, 230), anything).empty())
        return {"it is a whole sheet, with the dots and dashes: the pattern is the square inside them"};

    const cv::Mat picture = grey(pattern);
    // At least one pixel, so that a tiny pattern has a band too. At 7 cells, a pattern of 350
    // pixels has a band of 25: 122500 - 90000 = 32500 pixels, of which more than 1625 dark ones
    // are refused.
    const int band = std::max(1, int(std::lround(picture.cols * edgeBand)));
    cv::Mat inside = cv::Mat::zeros(picture.size(), CV_8UC1);
    inside(cv::Rect(band, band, picture.cols - 2 * band, picture.rows - 2 * band)).setTo(255);
    const cv::Mat dark = (picture < 128) & ~inside;
    const double bandPixels = double(picture.total()) - double(cv::countNonZero(inside));
    if (cv::countNonZero(dark) > darkEdgeShare * bandPixels)
        return {"its edge is dark: on the sheet the edge lies next to the dashes, which it joins in the camera's "
                "picture; leave the outer part of the pattern white (the outer ring of cells)"};
    return {};
}

bool readsBack(const cv::Mat& sheet, const cv::Mat& pattern, int patternSize, int dotPixels)
{
    const nqar::ref_ptr<nqar::SimpleClassifier> classifier = new nqar::SimpleClassifier(patternSize);
    classifier->addPattern(nqar::Image(grey(pattern)), 1, 0);
    // The same formula as in drawSheet(), so on the desk the dots end up about dotPixels apart,
    // whatever the size of the sheet passed in.
    const int sheetPixels = int(std::lround(dotPixels * (1 + 2 * paperMargin)));
    const std::vector<nqar::Detector::Object> found = detect(onDesk(sheet, sheetPixels), classifier);
    // Exactly one object must be found, carrying the id under which the pattern was added above. A
    // second find also counts as a failure.
    if (found.size() != 1 || found[0].id != 1 || found[0].imagePoints.size() != 4)
        return false;
    // Corner 0 is the bottom right of the upright pattern.
    const cv::Point2f corner = found[0].imagePoints[0];
    // The sheet lies unturned in the middle of the desk, so corner 0 must be right of the centre
    // and below it. If the pattern was taken for a turned one, this corner falls in another
    // quarter and the result is false.
    const double centreX = nqar::DashDotDetector::workingWidth / 2.0, centreY = centreX * 3 / 4;
    return corner.x > centreX && corner.y > centreY;
}

} // namespace nqtools::sheet
