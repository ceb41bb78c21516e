// Makes the printable sheet of a dash-dot marker from its pattern picture, or a pattern picture from its cells:
//
//     marker_sheet [--size MM] [--dpi DPI] [--pattern-size PIXELS] PATTERN SHEET
//     marker_sheet --cells ROWS PATTERN
//
// The sheet is checked first: the detector must find its marker and read it as the pattern.

#include "marker_sheet/MarkerSheet.h"

#include <opencv2/imgcodecs.hpp>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double millimetresPerInch = 25.4;
/// Seen this many pixels between its dots in a picture of the detector's working width, the marker must be read.
constexpr int checkedDotPixels[] = {150, 80};

// The defaults quoted here (150, 300, 32) repeat the starting values in main, and the 1.3 is 1 + 2
// * paperMargin; change them together.
const char* const usage = R"(Usage: marker_sheet [OPTION]... PATTERN SHEET
       marker_sheet --cells ROWS PATTERN

Writes SHEET, a PNG to print, of the dash-dot marker whose pattern picture is PATTERN, once the detector has found
the marker on it and read it as PATTERN. The sheet is white paper with four round dots at the corners of a square,
a dash along each side between them, and PATTERN in the middle; its side is 1.3 times the distance between the dots.

  --size MM            the distance between the centres of neighbouring dots when printed (default: 150)
  --dpi DPI            the resolution the sheet is drawn and printed at (default: 300)
  --pattern-size PIXELS  the "pattern_size" of the classifier in ar.xml (default: 32)

With --cells, writes PATTERN from its cells instead: ROWS are five rows of five cells, '#' black and '.' white,
separated by '/', as in "#####/#..../####./#..../#....". The picture is 7 by 7 cells, the outer ring white.
)";

/// The bytes of a PNG chunk: length, type, data and the checksum of type and data.
std::string pngChunk(const std::string& type, const std::string& data)
{
    std::string chunk;
    // Appends the value to the chunk with its highest byte first, the order PNG demands, whatever
    // the byte order of the machine.
    const auto bigEndian = [&](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk += static_cast<char>(value >> shift & 0xff);
    };
    // The length counts the data alone, without the type or the checksum.
    bigEndian(static_cast<std::uint32_t>(data.size()));
    chunk += type + data;
    // The checksum leaves out the length, so it is taken over a separate string and not over the
    // chunk built so far.
    const std::string checked = type + data;
    bigEndian(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(checked.data()), static_cast<uInt>(checked.size()))));
    return chunk;
}

/// A PNG of the picture that tells its resolution, so that it prints at its size.
void writePng(const std::string& file, const cv::Mat& picture, double dpi)
{
    std::vector<uchar> encoded;
    if (!cv::imencode(".png", picture, encoded))
        throw std::runtime_error("cannot encode " + file);
    std::string bytes(encoded.begin(), encoded.end());
    // PNG stores whole pixels per metre: 300 dpi gives 300 * 1000 / 25.4 = 11811.02, stored as
    // 11811.
    const auto perMetre = static_cast<std::uint32_t>(std::lround(dpi * 1000 / millimetresPerInch));
    // Nine bytes in all: the horizontal and the vertical resolution, four bytes each and equal
    // here, then the unit.
    std::string resolution;
    for (int axis = 0; axis < 2; ++axis)
        for (int shift = 24; shift >= 0; shift -= 8)
            resolution += static_cast<char>(perMetre >> shift & 0xff);
    resolution += '\1'; // Per metre.
    // 33 bytes. The header chunk must stay first and the resolution must precede the picture data,
    // so right behind the header is a valid place.
    constexpr std::size_t afterHeader = 8 + 8 + 13 + 4; // Signature, then the header chunk.
    bytes.insert(afterHeader, pngChunk("pHYs", resolution));
    std::ofstream out(file, std::ios::binary);
    // Small writes can stay in the stream's buffer, so a full disk may only show at the flush.
    if (!(out << bytes) || !out.flush())
        throw std::runtime_error("cannot write " + file);
}

// Reads an option's value; text is null when the option was the last argument, which is refused
// like a bad number.
double number(const std::string& option, const char* text)
{
    std::size_t used = 0;
    const double value = text ? std::stod(text, &used) : 0;
    // A character left after the number refuses values such as "150mm". Writing !(value > 0)
    // rather than value <= 0 refuses NaN as well.
    if (!text || text[used] || !(value > 0))
        throw std::invalid_argument(option + " needs a positive number");
    return value;
}

// Returns the exit code: 1 after telling why the pattern is refused or not read back, 0 once the
// sheet is written. Failures to read or write a file are thrown instead. Nothing is written before
// every check has passed.
int makeSheet(const std::string& patternFile, const std::string& sheetFile, double millimetres, double dpi,
              int patternSize)
{
    const cv::Mat pattern = cv::imread(patternFile, cv::IMREAD_UNCHANGED);
    // imread reports a missing or undecodable file by an empty picture, not by an exception.
    if (pattern.empty())
        throw std::runtime_error(patternFile + ": cannot read the picture");
    if (const auto refusals = nqtools::sheet::patternRefusals(pattern); !refusals.empty()) {
        std::cerr << "marker_sheet: " << patternFile << " cannot be a pattern: " << refusals.front() << "\n";
        return 1;
    }

    // Millimetres to whole pixels: 150 / 25.4 * 300 = 1771.65, so the defaults put 1772 pixels
    // between the dots.
    const int dotDistance = static_cast<int>(std::lround(millimetres / millimetresPerInch * dpi));
    const cv::Mat sheet = nqtools::sheet::drawSheet(pattern, dotDistance);
    for (const int dotPixels : checkedDotPixels)
        if (!nqtools::sheet::readsBack(sheet, pattern, patternSize, dotPixels)) {
            std::cerr << "marker_sheet: the detector does not read the marker of " << patternFile
                      << " as that pattern when it sees the sheet " << dotPixels << " pixels between the dots, in a "
                      << "picture 320 wide: give the pattern larger black and white areas\n";
            return 1;
        }
    // This must be the dpi that dotDistance was computed with, or the print comes out at another
    // size.
    writePng(sheetFile, sheet, dpi);
    const double sheetMillimetres = sheet.cols / dpi * millimetresPerInch;
    std::cout << sheetFile << ": " << sheet.cols << " by " << sheet.rows << " pixels; printed at " << dpi
              << " dpi it is " << std::lround(sheetMillimetres) << " mm square, with the dots' centres "
              << millimetres << " mm apart\n";
    return 0;
}

} // namespace

// The try block is the whole body of main, so exceptions from parsing, drawing and writing all end
// in the one handler below, with exit code 1. Wrong usage returns 2.
int main(int argc, char** argv)
try {
    std::vector<std::string> files;
    double millimetres = 150, dpi = 300;
    int patternSize = 32;
    std::string cells;
    bool fromCells = false;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        const char* const value = index + 1 < argc ? argv[index + 1] : nullptr;
        if (argument == "--help" || argument == "-h") {
            std::cout << usage;
            return 0;
        } else if (argument == "--size") {
            // The comma runs number() first; the extra increment then steps over the value, so
            // that the loop doesn't take it for a file.
            millimetres = number(argument, value), ++index;
        } else if (argument == "--dpi") {
            dpi = number(argument, value), ++index;
        } else if (argument == "--pattern-size") {
            patternSize = static_cast<int>(number(argument, value)), ++index;
        } else if (argument == "--cells") {
            if (!value)
                throw std::invalid_argument("--cells needs the rows of cells");
            // The flag, not the text, records that the option was given, so empty rows still reach
            // patternFromCells, which refuses them.
            cells = value, fromCells = true, ++index;
        } else if (argument.starts_with("-")) {
            // Tested after the known options. A file whose name starts with a dash has to be given
            // with a path, as in "./-sheet.png".
            throw std::invalid_argument("unknown option " + argument);
        } else {
            files.push_back(argument);
        }
    }
    if (fromCells && files.size() == 1) {
        // imwrite chooses the format by the file's extension. At the default 16 pixels a cell the
        // picture is 7 * 16 = 112 pixels wide.
        if (!cv::imwrite(files[0], nqtools::sheet::patternFromCells(cells)))
            throw std::runtime_error("cannot write " + files[0]);
        return 0;
    }
    // With --cells this is reached only when the number of files isn't one.
    if (fromCells || files.size() != 2) {
        std::cerr << usage;
        return 2;
    }
    return makeSheet(files[0], files[1], millimetres, dpi, patternSize);
} catch (const std::exception& error) {
    std::cerr << "marker_sheet: " << error.what() << "\n";
    return 1;
}
