// The command that makes the printable sheet of a marker from its pattern picture: what it refuses, and that the
// marker system finds the sheets it makes.

#include "MarkerRig.h"
#include "nqar2/PatternClassifier.h"
#include "support/Files.h"

#include <gmock/gmock.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <tuple>

using namespace test;
using namespace test::ar;
using testing::HasSubstr;

namespace {

constexpr double sheetSize = 2.6; ///< The sheet's side, 1.3 times the distance between its dots, in the units of the map.
constexpr int markerId = 7;

struct Outcome {
    int status;
    std::string output;
};

/// Runs the build's marker_sheet with the arguments, which are quoted for the shell.
Outcome markerSheet(const std::vector<std::string>& arguments)
{
    std::string command = (buildDir() / "marker_sheet").string();
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    std::string output;
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        output.append(buffer, count);
    const int status = pclose(pipe.release());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

cv::Mat framed(const cv::Mat& picture, int border, int grey)
{
    cv::Mat result;
    cv::copyMakeBorder(picture, result, border, border, border, border, cv::BORDER_CONSTANT, cv::Scalar(grey));
    return result;
}

const std::string cells = "#...#/##..#/#.#.#/#..##/##..#";

/// How an author may frame the picture of the pattern that the cells draw.
struct Framing {
    const char* what;
    std::function<cv::Mat(const cv::Mat& pattern, const std::string& folder)> picture;
    const char* refusal; ///< Empty where the sheet is made.
};

const Framing framings[] = {
    {"as the cells draw it", [](const cv::Mat& pattern, const std::string&) { return pattern; }, ""},
    {"with a wide white margin", [](const cv::Mat& pattern, const std::string&) { return framed(pattern, 60, 255); },
     ""},
    {"with a black frame", [](const cv::Mat& pattern, const std::string&) { return framed(pattern, 8, 0); },
     "its edge is dark"},
    {"in colour", [](const cv::Mat& pattern, const std::string&) {
         cv::Mat colour;
         cv::cvtColor(pattern, colour, cv::COLOR_GRAY2BGR);
         colour.setTo(cv::Scalar(40, 0, 120), pattern < 128);
         return colour;
     }, ""},
    {"as the whole sheet", [](const cv::Mat& pattern, const std::string& folder) {
         cv::imwrite(folder + "/inner.png", pattern);
         EXPECT_EQ(markerSheet({folder + "/inner.png", folder + "/inner-sheet.png"}).status, 0);
         return cv::imread(folder + "/inner-sheet.png", cv::IMREAD_GRAYSCALE);
     }, "is a whole sheet, with the dots and dashes"},
    {"cut to a rectangle", [](const cv::Mat& pattern, const std::string&) { return pattern.colRange(0, 90).clone(); },
     "a pattern is square"},
};

TEST(MarkerSheet, IsFoundAndReadAsItsPatternOrRefusedWithTheReason)
{
    for (const auto& [what, picture, refusal] : framings) {
        SCOPED_TRACE(what);
        const TemporaryDirectory folder;
        const std::string cellsFile = (folder / "cells.png").string(), patternFile = (folder / "pattern.png").string(),
                          sheetFile = (folder / "sheet.png").string();
        ASSERT_EQ(markerSheet({"--cells", cells, cellsFile}).status, 0);
        cv::imwrite(patternFile, picture(cv::imread(cellsFile, cv::IMREAD_GRAYSCALE), folder.path().string()));

        const Outcome made = markerSheet({"--size", "100", "--dpi", "150", patternFile, sheetFile});
        if (*refusal) {
            EXPECT_EQ(made.status, 1);
            EXPECT_THAT(made.output, HasSubstr(refusal));
            EXPECT_FALSE(std::filesystem::exists(sheetFile));
            continue;
        }
        ASSERT_EQ(made.status, 0) << made.output;
        EXPECT_THAT(made.output, HasSubstr("768 by 768 pixels; printed at 150 dpi it is 130 mm square, with the dots' centres 100 mm apart"));
        const cv::Mat sheet = cv::imread(sheetFile, cv::IMREAD_GRAYSCALE);

        // The configuration reads the pattern as the author wrote it; the camera sees the printed sheet.
        MarkerRig rig("<detector type='dashdot' phys_size='2'><classifier type='simple' pattern_size='32'>"
                      "<pattern id='7' image='" + patternFile + "'/></classifier></detector>",
                      {markerId});
        int found = 0;
        for (const auto& [spin, width] : {std::pair{0.0, 260.0}, {35.0, 200.0}, {160.0, 130.0}}) {
            cv::Mat desk(480, 640, CV_8UC3, cv::Scalar(200, 120, 60));
            drawTarget(desk, Target{sheet, sheetSize, sheetSize}, facingPose(sheetSize, width, spin, 20, 0, {320, 240}));
            rig.process(desk, 0);
            const auto& objects = rig.detected();
            found += objects.size() == 1 && objects[0].id == markerId;
        }
        EXPECT_EQ(found, 3);
    }
}

TEST(MarkerSheet, RefusesCellsOfAnotherShape)
{
    const TemporaryDirectory folder;
    for (const char* const rows : {"#####/#..../####./#....", "#####/#..../####./#..../#...", "#####/#..../##x#./#..../#...."}) {
        SCOPED_TRACE(rows);
        const Outcome made = markerSheet({"--cells", rows, (folder / "pattern.png").string()});
        EXPECT_EQ(made.status, 1);
        EXPECT_THAT(made.output, HasSubstr("marker_sheet: "));
    }
}

} // namespace

namespace {

/// The guide's rule for the patterns of one package, checked by the classifier as it loads them: two patterns that
/// a view may be read as either of, or a pattern that looks like itself turned, or a mirror image that looks like a
/// pattern, are named.
TEST(MarkerSheet, PatternsThatAViewMayBeReadAsEitherOfAreNamed)
{
    TemporaryDirectory folder;
    const auto picture = [&](const std::string& rows) {
        const auto file = folder / "pattern.png";
        EXPECT_EQ(markerSheet({"--cells", rows, file.string()}).status, 0);
        return nqar::Image(cv::imread(file.string()));
    };
    // Its first pattern, its second, the second's turn, whether the second is mirrored.
    using Pairs = std::set<std::tuple<int, int, int, bool>>;
    const auto named = [&](const std::vector<std::string>& patterns) {
        nqar::SimpleClassifier classifier(32);
        for (std::size_t id = 0; id < patterns.size(); ++id)
            classifier.addPattern(picture(patterns[id]), static_cast<int>(id), 0);
        Pairs pairs;
        for (const auto& likeness : classifier.likenesses())
            pairs.emplace(likeness.first, likeness.second, likeness.turn, likeness.mirrored);
        return pairs;
    };
    // The guide's pattern differs from each of its turns and mirror images in at least 12 of the 25 cells.
    const std::string guide = "#.#../#.#../###../.####/####.";
    const std::string mirroredGuide = "..#.#/..#.#/..###/####./.####";
    const struct {
        const char* what;
        std::vector<std::string> patterns;
        Pairs named;
    } cases[] = {
        {"the guide's own pattern", {guide}, {}},
        {"two cells from its half turn", {"#...#/##..#/#.#.#/#..##/##..#"}, {{0, 0, 2, false}}},
        {"six cells from its mirror image turned by three quarters", {"###../###../###../#####/####."}, {{0, 0, 3, true}}},
        {"two prints of one pattern, one mirrored", {guide, mirroredGuide}, {{0, 1, 0, true}}},
        {"a pattern that is its own mirror image", {"##.##/##.##/##.##/...../....."}, {}},
    };
    for (const auto& [what, patterns, pairs] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(named(patterns), pairs);
    }
    // The guide's pattern against itself with the first cells changed, unturned: a cell is about 1.5% of the pixels
    // compared.
    for (const auto& [changed, alike] : {std::pair{2, true}, {4, true}, {5, true}, {8, false}, {12, false}}) {
        SCOPED_TRACE(std::to_string(changed) + " cells changed");
        std::string other = guide;
        for (int cell = 0, done = 0; done < changed; ++cell)
            if (other[cell] != '/')
                other[cell] = other[cell] == '#' ? '.' : '#', ++done;
        EXPECT_EQ(named({guide, other}).contains({0, 1, 0, false}), alike);
    }
}

} // namespace
