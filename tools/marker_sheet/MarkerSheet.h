#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <string>
#include <vector>

/// The printed dash-dot marker: four round dots at the corners of a square, a dash along each side between two of
/// them, and the pattern picture in the middle. All lengths are by the distance between the centres of two
/// neighbouring corner dots.
namespace nqtools::sheet {

inline constexpr double dotDiameter = 0.09;
inline constexpr double dashLength = 2.0 / 3;  ///< Centred between its dots.
inline constexpr double dashThickness = 0.07;  ///< Centred on the line through its dots.
inline constexpr double patternSide = 35.0 / 41; ///< Centred: 3/41 from the line through the dots to its edge.
inline constexpr double paperMargin = 0.15;    ///< White paper beyond the dots' centres, on every side.

/// Cells of a pattern picture drawn from rows of text: a white ring of cells around 5 by 5 inner cells.
inline constexpr int patternCells = 7;
inline constexpr int innerCells = 5;

/// The pattern picture whose inner cells are black where the five rows of five have '#', white where '.'; each cell
/// is that many pixels. Throws std::invalid_argument for rows of another shape or other characters.
cv::Mat patternFromCells(const std::array<std::string, innerCells>& rows, int cellPixels = 16);

/// The same, with the rows written one after the other, separated by '/': "#####/#..../####./#..../#....".
cv::Mat patternFromCells(const std::string& rows, int cellPixels = 16);

/// The sheet of a pattern picture (grey or colour, square), in grey, with that many pixels between the corner dots:
/// its side is 1.3 times that. The dots lie where the pattern's corners would be turned away from its top left, so
/// the pattern reads upright on the sheet.
cv::Mat drawSheet(const cv::Mat& pattern, int dotDistance);

/// Why the picture cannot be a pattern: it is not square, it is a whole sheet with its dots and dashes, or its edge
/// is dark, which joins the dashes on the sheet. Empty when it can.
std::vector<std::string> patternRefusals(const cv::Mat& pattern);

/// Whether the dash-dot detector, with a classifier of that pattern size holding this pattern alone, finds the
/// sheet's marker and reads it as the pattern the right way up, when the marker is seen that many pixels between
/// its dots in a picture of the detector's working width.
bool readsBack(const cv::Mat& sheet, const cv::Mat& pattern, int patternSize, int dotPixels);

} // namespace nqtools::sheet
