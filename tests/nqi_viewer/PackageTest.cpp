#include "Desktop.h"
#include "support/ArScenes.h"
#include "support/Files.h"
#include "support/Packages.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>

using namespace test;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

constexpr Rgb playTriangle = {241, 144, 39};
constexpr Rgb selectionFrame = {241, 101, 34};
constexpr Rgb paper = {255, 255, 255};
constexpr int visible = 500;
constexpr int crateBlue = 90;    ///< The most blue that the lit crate shows.
constexpr double markerSize = 2; // As the sample's configuration says.
const char* const ready = "setupShaderComposition done.";

/// The sample's files as the build made them, with the sample's script or another.
PackageFiles sampleFiles(const std::string& script = {})
{
    PackageFiles files;
    const fs::path sample = buildDir() / "examples/dashdot";
    for (const auto& entry : fs::recursive_directory_iterator(sample))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), sample).string()] = readFile(entry.path());
    if (!script.empty())
        files["main.lua"] = script;
    files.erase("cert.pem");
    return files;
}

/// Where the unit crate standing on the marker can appear in the camera's picture, whichever way it has turned:
/// the box around the circles that its corners run on, at its base and at its top.
cv::Rect2d crateReach(const ar::Pose& pose)
{
    std::vector<cv::Point2f> points;
    for (const double height : {0.0, -1.0})
        for (int step = 0; step < 360; ++step) {
            const double angle = step * std::numbers::pi / 180;
            const double radius = std::sqrt(0.5);
            points.push_back(ar::Camera().project(pose, {radius * std::cos(angle), radius * std::sin(angle), height}));
        }
    return cv::boundingRect(points);
}

/// The box around the paper of the marker in the camera's picture.
cv::Rect2d paperBounds(const ar::Pose& pose)
{
    const ar::Target marker = ar::dashDotMarker(1, markerSize);
    std::vector<cv::Point2f> corners;
    for (const double x : {-marker.width / 2, marker.width / 2})
        for (const double y : {-marker.height / 2, marker.height / 2})
            corners.push_back(ar::Camera().project(pose, {x, y, 0}));
    return cv::boundingRect(corners);
}

/// The pixels of the crate's browns: red well above blue, which the blue desk and the grey marker lack, darker than
/// the overlay's oranges, and bluer than where they blend with the desk.
cv::Rect2d crateBounds(const Screenshot& shot, int& pixels, Region region = {})
{
    if (region.width == 0)
        region = {0, 0, shot.width(), shot.height()};
    int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
    pixels = 0;
    for (int y = region.y; y < region.y + region.height; ++y)
        for (int x = region.x; x < region.x + region.width; ++x) {
            const Rgb& colour = shot.at(x, y);
            if (colour.red - colour.blue > 25 && colour.red > colour.green && colour.red < 215 &&
                colour.blue < crateBlue) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
                ++pixels;
            }
        }
    return {double(left), double(top), double(right - left + 1), double(bottom - top + 1)};
}

/// The viewer on a camera that sees the sample's marker on a blue desk, at a known pose.
class Package : public testing::Test {
protected:
    Package()
    {
        cv::Mat desk(480, 640, CV_8UC3, cv::Scalar(200, 120, 60));
        ar::drawTarget(desk, ar::dashDotMarker(1, markerSize), pose);
        cv::imwrite((folder / "camera.png").string(), desk);
    }

    /// Starts the viewer and presses its start button.
    void startAndPress(const std::vector<std::string>& arguments, const fs::path& program = {},
                       const std::string& camera = "camera.png")
    {
        viewer = std::make_unique<RunningViewer>(
            arguments, std::map<std::string, std::string>{{"NQ_CAMERAS", (folder / camera).string()}}, program);
        ASSERT_TRUE(waitUntil([&] {
            last = std::make_unique<Screenshot>(desktop.shoot());
            return last->count(playTriangle) > visible || !viewer->running();
        })) << viewer->log();
        ASSERT_TRUE(viewer->running()) << viewer->log();
        ASSERT_THAT(viewer->log(), HasSubstr(ready));
        const Region play = last->bounds(playTriangle);
        desktop.click(play.x + play.width / 2, play.y + play.height / 2);
    }

    /// Waits for the crate, and checks that it stands on the marker.
    void expectCrateOnMarker(const std::string& name)
    {
        int pixels = 0;
        cv::Rect2d crate;
        const bool shown = waitUntil([&] {
            last = std::make_unique<Screenshot>(desktop.shoot());
            crate = crateBounds(*last, pixels);
            // The camera row's frame goes with the start; until then its edges look brown too.
            return pixels > visible && last->count(selectionFrame) == 0 &&
                   viewer->log().find("found") != std::string::npos;
        });
        last->save(buildDir() / "test-output/nqi_viewer" / (name + ".png"));
        ASSERT_TRUE(shown) << viewer->log();

        // The picture fills the view at its own shape: the paper tells the scale and the place.
        const Region shownPaper = last->bounds(paper);
        const cv::Rect2d picturePaper = paperBounds(pose);
        const double scale = shownPaper.width / picturePaper.width;
        EXPECT_NEAR(shownPaper.height / picturePaper.height, scale, 0.02);
        const auto toScreen = [&](cv::Point2d point) {
            return cv::Point2d(shownPaper.x + (point.x - picturePaper.x) * scale,
                               shownPaper.y + (point.y - picturePaper.y) * scale);
        };
        const cv::Rect2d reach = crateReach(pose);
        const cv::Point2d reachTopLeft = toScreen(reach.tl()), reachBottomRight = toScreen(reach.br());
        const double tolerance = 3 + scale;
        EXPECT_GE(crate.x, reachTopLeft.x - tolerance);
        EXPECT_GE(crate.y, reachTopLeft.y - tolerance);
        EXPECT_LE(crate.br().x, reachBottomRight.x + tolerance);
        EXPECT_LE(crate.br().y, reachBottomRight.y + tolerance);
        const cv::Point2d base = toScreen(ar::Camera().project(pose, {0, 0, -0.5}));
        const Rgb& middle = last->at(int(base.x), int(base.y));
        EXPECT_GT(middle.red - middle.blue, 25) << "no crate over the marker's centre at " << base;
    }

    int close()
    {
        viewer->terminate();
        return viewer->waitForExit();
    }

    const ar::Pose pose = ar::facingPose(markerSize, 200, 20, 30, 0, {300, 250});
    TemporaryDirectory folder;
    Desktop desktop;
    std::unique_ptr<RunningViewer> viewer;
    std::unique_ptr<Screenshot> last;
};

TEST_F(Package, TheSampleStandsItsCrateOnTheMarkerFromADirectory)
{
    makeDirectoryPackage(folder / "sample", sampleFiles());
    startAndPress({(folder / "sample").string()});
    expectCrateOnMarker("sample-directory");
    EXPECT_THAT(viewer->log(), HasSubstr("marker 1 found"));
    EXPECT_EQ(close(), 0) << viewer->log();
}

TEST_F(Package, TheSampleStandsItsCrateOnTheMarkerFromAContainer)
{
    makeContainer(folder / "sample.nqa", sampleFiles());
    startAndPress({(folder / "sample.nqa").string()});
    expectCrateOnMarker("sample-container");
    EXPECT_EQ(close(), 0) << viewer->log();
}

TEST_F(Package, TheSampleStandsItsCrateOnTheMarkerAppendedToTheViewer)
{
    makeContainer(folder / "sample.nqa", sampleFiles());
    const std::string package = readFile(folder / "sample.nqa");
    const auto size = static_cast<std::uint32_t>(package.size());
    std::string trailer;
    for (int shift = 0; shift < 32; shift += 8)
        trailer += static_cast<char>(size >> shift & 0xFF);
    const fs::path carrier = folder / "nqi_viewer";
    writeFile(carrier, readFile(buildDir() / "nqi_viewer") + package + trailer + "INJ");
    fs::permissions(carrier, fs::perms::owner_all);
    startAndPress({}, carrier);
    expectCrateOnMarker("sample-appended");
    EXPECT_EQ(close(), 0) << viewer->log();
}

TEST_F(Package, TheScriptHearsFoundPosesAndLostInOrder)
{
    fs::copy_file(buildDir() / "examples/dashdot.avi", folder / "desk.avi");
    makeDirectoryPackage(folder / "recorder", sampleFiles(R"(
        function onMarkerFound(id, appearance)
            nqi.loginfo("found " .. id .. " " .. appearance)
            local posed = false
            return function(id, appearance, position, rotation)
                       if not posed then nqi.loginfo("posed " .. id .. " " .. appearance) end
                       posed = true
                   end,
                   function(id) nqi.loginfo("lost " .. id) end
        end
    )"));
    startAndPress({(folder / "recorder").string()}, {}, "desk.avi");
    // The clip's marker leaves the desk for a while, and comes back.
    ASSERT_TRUE(waitUntil([&] { return viewer->log().find("found 1 2") != std::string::npos; })) << viewer->log();
    const std::string log = viewer->log();
    const auto at = [&](const char* text) { return log.find(text); };
    EXPECT_LT(at("found 1 1"), at("posed 1 1"));
    EXPECT_LT(at("posed 1 1"), at("lost 1"));
    EXPECT_LT(at("lost 1"), at("found 1 2"));
    EXPECT_EQ(close(), 0) << viewer->log();
}

TEST_F(Package, AScriptThatFailsAtLoadIsReportedAndShowsNothing)
{
    makeDirectoryPackage(folder / "broken", sampleFiles("error('broken at load')"));
    startAndPress({(folder / "broken").string()});
    std::vector<std::string> dialogs;
    ASSERT_TRUE(waitUntil([&] { return !(dialogs = desktop.windowsBesides("Zanthe")).empty(); })) << viewer->log();
    int pixels = 0;
    const Screenshot shot = desktop.shoot();
    shot.save(buildDir() / "test-output/nqi_viewer/broken-script.png");
    crateBounds(shot, pixels, shot.bounds(paper)); // Where the crate would stand.
    EXPECT_LT(pixels, visible);
    for (const std::string& dialog : dialogs)
        desktop.typeInto(dialog, "Return");
    viewer->waitForExit();
    EXPECT_THAT(viewer->log(), HasSubstr("main.lua:1: broken at load"));
}

} // namespace
