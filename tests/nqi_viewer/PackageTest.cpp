#include "Desktop.h"
#include "support/ArScenes.h"
#include "support/Ffmpeg.h"
#include "support/Files.h"
#include "support/Packages.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <regex>
#include <span>

using namespace test;
using testing::AllOf;
using testing::Gt;
using testing::HasSubstr;
using testing::Lt;
using testing::Not;
namespace fs = std::filesystem;

namespace {

constexpr Rgb selectionFrame = {241, 101, 34};
constexpr Rgb paper = {255, 255, 255};
constexpr int crateBlue = 90;    ///< The most blue that the lit crate shows.
constexpr double markerSize = 2; // As the sample's configuration says.
constexpr int cameraWidth = 640, cameraHeight = 480;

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

/// The pixels for which the test holds, and the rectangle around them; empty when there are none.
cv::Rect pixelsWhere(const Screenshot& shot, const std::function<bool(const Rgb&)>& test, int& pixels)
{
    int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
    pixels = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (test(shot.at(x, y))) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
                ++pixels;
            }
    return pixels ? cv::Rect(left, top, right - left + 1, bottom - top + 1) : cv::Rect();
}

// Colours by their hue, whatever the lights make of them: none is in the camera pictures or the overlay.
bool confetti(const Rgb& c) // Magenta.
{
    return c.red > 100 && c.blue > 100 && c.green * 2 < c.red && std::abs(c.red - c.blue) < 50;
}
bool caption(const Rgb& c) // Green.
{
    return c.green > 80 && c.green > 2 * c.red && c.green > 2 * c.blue;
}
bool hopper(const Rgb& c) // Green.
{
    return c.green > 60 && c.green > 1.5 * c.red && c.green > 1.5 * c.blue;
}
bool filmSkyOrHills(const Rgb& c) // Violet and purple.
{
    return c.blue > 60 && c.blue > 2 * c.green && c.red > c.green + 20;
}
bool filmSun(const Rgb& c) // Yellow.
{
    return c.red > 180 && c.green > 150 && c.blue < 120;
}

/// The viewer on a camera that sees the sample's marker on a blue desk, at a known pose.
class Package : public testing::Test {
protected:
    Package()
    {
        cv::Mat desk(cameraHeight, cameraWidth, CV_8UC3, cv::Scalar(200, 120, 60));
        ar::drawTarget(desk, ar::dashDotMarker(1, markerSize), pose);
        cv::imwrite((folder / "camera.png").string(), desk);
    }

    /// Starts the viewer and presses its start button.
    void startAndPress(const std::vector<std::string>& arguments, const fs::path& program = {},
                       const std::string& camera = "camera.png", std::map<std::string, std::string> environment = {})
    {
        environment["NQ_CAMERAS"] = (folder / camera).string();
        viewer = std::make_unique<RunningViewer>(arguments, environment, program);
        ASSERT_TRUE(waitUntil([&] {
            last = std::make_unique<Screenshot>(desktop.shoot());
            return last->count(playTriangle) > visible || !viewer->running();
        })) << viewer->log();
        ASSERT_TRUE(viewer->running()) << "Ended with status " << viewer->waitForExit(std::chrono::seconds(0)) << "\n"
                                       << viewer->log();
        ASSERT_THAT(viewer->log(), HasSubstr(ready));
        const Region play = last->bounds(playTriangle);
        desktop.click(play.x + play.width / 2, play.y + play.height / 2);
    }

    /// Waits for the crate, and checks that it stands on the marker. Returns where the middle of the crate shows.
    cv::Point2d expectCrateOnMarker(const std::string& name)
    {
        int pixels = 0, confettiPixels = 0;
        cv::Rect2d crate;
        const bool shown = waitUntil([&] {
            last = std::make_unique<Screenshot>(desktop.shoot());
            crate = crateBounds(*last, pixels);
            pixelsWhere(*last, confetti, confettiPixels);
            // The camera row's frame goes with the start; until then its edges look brown too. The confetti that
            // greets the marker flies over the crate for a moment.
            return pixels > visible && last->count(selectionFrame) == 0 && confettiPixels == 0 &&
                   viewer->log().find("found") != std::string::npos;
        });
        last->save(buildDir() / "test-output/nqi_viewer" / (name + ".png"));
        EXPECT_TRUE(shown) << viewer->log();
        if (!shown)
            return {};

        // The picture fills the view at its own shape: the paper tells the scale and the place.
        const Region shownPaper = last->bounds(paper);
        const cv::Rect2d picturePaper = paperBounds(pose);
        const double scale = shownPaper.width / picturePaper.width;
        EXPECT_NEAR(shownPaper.height / picturePaper.height, scale, 0.02);
        const auto toScreen = [&](cv::Point2d point) {
            return cv::Point2d(shownPaper.x + (point.x - picturePaper.x) * scale,
                               shownPaper.y + (point.y - picturePaper.y) * scale);
        };
        const cv::Rect2d reach = ar::crateReach(pose);
        const cv::Point2d reachTopLeft = toScreen(reach.tl()), reachBottomRight = toScreen(reach.br());
        const double tolerance = 3 + scale;
        EXPECT_GE(crate.x, reachTopLeft.x - tolerance);
        EXPECT_GE(crate.y, reachTopLeft.y - tolerance);
        EXPECT_LE(crate.br().x, reachBottomRight.x + tolerance);
        EXPECT_LE(crate.br().y, reachBottomRight.y + tolerance);
        const cv::Point2d base = toScreen(ar::Camera().project(pose, {0, 0, -0.5}));
        const Rgb& middle = last->at(int(base.x), int(base.y));
        EXPECT_GT(middle.red - middle.blue, 25) << "no crate over the marker's centre at " << base;
        return base;
    }

    /// Waits until the screen shows more than that many pixels of the colour; keeps the picture under the name.
    cv::Rect waitFor(const std::string& name, const std::function<bool(const Rgb&)>& colour, int atLeast = visible)
    {
        int pixels = 0;
        cv::Rect found;
        const bool shown = waitUntil([&] {
            last = std::make_unique<Screenshot>(desktop.shoot());
            found = pixelsWhere(*last, colour, pixels);
            return pixels > atLeast || !viewer->running();
        });
        last->save(buildDir() / "test-output/nqi_viewer" / (name + ".png"));
        EXPECT_TRUE(shown && viewer->running()) << name << "\n" << viewer->log();
        return found;
    }

    /// Watches a burst of the colour come and go: from the first picture that shows it until one shows it no more.
    /// Gives the box around all that it showed, whose first picture it keeps under the name.
    cv::Rect watchBurst(const std::string& name, const std::function<bool(const Rgb&)>& colour)
    {
        cv::Rect reach;
        int pictures = 0;
        const bool cameAndWent = waitUntil([&] {
            const Screenshot shot = desktop.shoot();
            int pixels = 0;
            reach |= pixelsWhere(shot, colour, pixels);
            if (pixels > 0 && pictures++ == 0)
                shot.save(buildDir() / "test-output/nqi_viewer" / (name + ".png"));
            return (pictures > 0 && pixels == 0) || !viewer->running();
        });
        EXPECT_TRUE(cameAndWent && viewer->running()) << name << ": shown in " << pictures << " pictures\n"
                                                      << viewer->log();
        return reach;
    }

    const ar::Pose pose = ar::facingPose(markerSize, 200, 20, 30, 0, {300, 250});
    TemporaryDirectory folder;
    Desktop desktop;
    std::unique_ptr<RunningViewer> viewer;
    std::unique_ptr<Screenshot> last;
};

TEST_F(Package, TheSampleStandsItsCrateOnTheMarkerFromADirectory)
{
    makeDirectoryPackage(folder / "sample", sampleFiles("dashdot"));
    startAndPress({(folder / "sample").string()});
    expectCrateOnMarker("sample-directory");
    EXPECT_THAT(viewer->log(), HasSubstr("marker 1 found"));
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Package, TheRunningPackageShowsItsCameraFileReplacedUnderItsName)
{
    makeContainer(folder / "sample.nqa", sampleFiles("dashdot"));
    startAndPress({(folder / "sample.nqa").string()});
    expectCrateOnMarker("replaced-camera-before");
    const Rgb firstDesk = {60, 120, 200};
    ASSERT_GT(last->count(firstDesk), 100 * visible);

    // Still for still, written into the file, at another size and colour; then a clip renamed over it.
    const Rgb secondDesk = {60, 160, 60}, clipDesk = {150, 150, 40};
    const fs::path camera = folder / "camera.png";
    cv::imwrite((folder / "second.png").string(),
                cv::Mat(360, 480, CV_8UC3, cv::Scalar(secondDesk.blue, secondDesk.green, secondDesk.red)));
    fs::copy_file(folder / "second.png", camera, fs::copy_options::overwrite_existing);
    const auto shows = [&](const Rgb& now, const Rgb& gone) {
        return waitUntil([&] {
            last = std::make_unique<Screenshot>(desktop.shoot());
            return (last->count(now) > 100 * visible && last->count(gone) == 0) || !viewer->running();
        });
    };
    EXPECT_TRUE(shows(secondDesk, firstDesk)) << viewer->log();
    last->save(buildDir() / "test-output/nqi_viewer/replaced-camera-still.png");

    char colour[16];
    std::snprintf(colour, sizeof colour, "0x%02X%02X%02X", clipDesk.red, clipDesk.green, clipDesk.blue);
    writeFile(folder / "clip.mkv", ffmpeg(std::string("-f lavfi -i 'color=c=") + colour +
                                          ":s=320x240:r=10:d=1' -c:v ffv1 -pix_fmt bgr0 -f matroska"));
    fs::rename(folder / "clip.mkv", camera);
    EXPECT_TRUE(shows(clipDesk, secondDesk)) << viewer->log();
    last->save(buildDir() / "test-output/nqi_viewer/replaced-camera-clip.png");
    EXPECT_TRUE(viewer->running());
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Package, TheSampleStandsItsCrateOnTheMarkerFromAContainer)
{
    makeContainer(folder / "sample.nqa", sampleFiles("dashdot"));
    startAndPress({(folder / "sample.nqa").string()});
    expectCrateOnMarker("sample-container");
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Package, TheSampleStandsItsCrateOnTheMarkerAppendedToTheViewer)
{
    makeContainer(folder / "sample.nqa", sampleFiles("dashdot"));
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
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Package, TheSampleGreetsTheMarkerWithACaptionAndConfettiAndAClickOnTheCrateWithMore)
{
    makeDirectoryPackage(folder / "sample", sampleFiles("dashdot"));
    startAndPress({(folder / "sample").string()});
    const cv::Rect burst = watchBurst("sample-confetti", confetti);
    const cv::Rect text = waitFor("sample-caption", caption, 100);
    const cv::Point2d crate = expectCrateOnMarker("sample-caption");
    // The caption, a line on the turned marker, above the crate; the confetti flew out of the crate to all sides.
    EXPECT_GT(text.width, 2 * text.height);
    EXPECT_LT(text.br().y, crate.y);
    EXPECT_NEAR(text.x + text.width / 2.0, crate.x, text.width / 4.0);
    EXPECT_TRUE(burst.contains(cv::Point(crate))) << burst << " " << crate;
    ASSERT_EQ(viewer->log().find("crate picked"), std::string::npos) << viewer->log();

    // A click beside the crate picks nothing; one on it brings more confetti.
    desktop.click(int(crate.x), text.y - 20);
    desktop.click(int(crate.x), int(crate.y));
    ASSERT_TRUE(waitUntil([&] { return viewer->log().find("crate picked") != std::string::npos; })) << viewer->log();
    EXPECT_TRUE(watchBurst("sample-picked", confetti).contains(cv::Point(crate)));
    const std::string log = viewer->log();
    EXPECT_EQ(log.find("crate picked"), log.rfind("crate picked")) << log;
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Package, TheCrateStandsOnTheMarkerAndTakesAClickAtEveryScaleOfTheDesktop)
{
    // A scaled desktop draws each of the toolkit's pixels as several of the screen's; its text may be scaled apart.
    const std::map<std::string, std::string> scales[] = {
        {{"GDK_SCALE", "2"}},
        {{"GDK_SCALE", "2"}, {"GDK_DPI_SCALE", "0.75"}},
        {{"GDK_SCALE", "1"}, {"GDK_DPI_SCALE", "1.5"}},
    };
    makeDirectoryPackage(folder / "sample", sampleFiles("dashdot"));
    int number = 0;
    for (const auto& scale : scales) {
        const std::string name = "scaled-" + std::to_string(++number);
        SCOPED_TRACE(name);
        startAndPress({(folder / "sample").string()}, {}, "camera.png", scale);
        watchBurst(name + "-confetti", confetti);
        const cv::Point2d crate = expectCrateOnMarker(name);
        // The camera's picture fills the height of the view below the menu bar, and not a part of it.
        const Region view = desktop.windowGeometry(title);
        const double shownScale = last->bounds(paper).width / paperBounds(pose).width;
        EXPECT_GT(shownScale, 0.8 * view.height / cameraHeight) << "the view " << view.width << "x" << view.height;
        desktop.click(int(crate.x), int(crate.y));
        EXPECT_TRUE(waitUntil([&] { return viewer->log().find("crate picked") != std::string::npos; }))
            << viewer->log();
        EXPECT_EQ(viewer->close(), 0) << viewer->log();
    }
}

TEST_F(Package, ThePictureSamplePlaysItsFilmWithSoundOnThePictureAndAModelHopsBesideIt)
{
    const ar::Target target{ar::naturalPicture(4), 3.2, 2.4}; // As the sample's configuration says.
    const ar::Pose at = ar::facingPose(target.width, 240, 10, 20, 0, {250, 250});
    cv::Mat desk(480, 640, CV_8UC3, cv::Scalar(150, 150, 150)); // Grey: none of the colours looked for.
    ar::drawTarget(desk, target, at);
    cv::imwrite((folder / "picture.png").string(), desk);
    makeDirectoryPackage(folder / "picture", sampleFiles("picture"));
    // The sound goes to a file, as to a sound card.
    const fs::path sound = folder / "sound.raw";
    startAndPress({(folder / "picture").string()}, {}, "picture.png",
                  {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", sound.string()}});

    // The film covers the picture: the same shape, in the picture's place. The target's corners tell the scale.
    const cv::Rect film = waitFor("picture-film", filmSkyOrHills, 5 * visible);
    std::vector<cv::Point2f> corners;
    for (const double x : {-target.width / 2, target.width / 2})
        for (const double y : {-target.height / 2, target.height / 2})
            corners.push_back(ar::Camera().project(at, {x, y, 0}));
    const cv::Rect2d picture = cv::boundingRect(corners);
    const double scale = film.width / picture.width;
    EXPECT_NEAR(film.height / picture.height, scale, 0.05 * scale);
    const auto toScreen = [&](cv::Point2d point) {
        return cv::Point2d(film.x + (point.x - picture.x) * scale, film.y + (point.y - picture.y) * scale);
    };

    // The sun of the film moves.
    int pixels = 0;
    const cv::Rect sun = pixelsWhere(*last, filmSun, pixels);
    ASSERT_GT(pixels, visible / 5) << viewer->log();
    EXPECT_TRUE(film.contains((sun.tl() + sun.br()) / 2));
    ASSERT_TRUE(waitUntil([&] {
        return std::abs(pixelsWhere(desktop.shoot(), filmSun, pixels).x - sun.x) > 5 && pixels > visible / 5;
    })) << viewer->log();

    // The model stands to the right of the picture where the sample puts it, and moves. It reaches half a unit from
    // its upright axis, and a unit and a half up at the top of its hop.
    const cv::Rect model = waitFor("picture-model", hopper);
    std::vector<cv::Point2f> reach;
    for (const double height : {0.0, -1.5})
        for (int step = 0; step < 360; ++step) {
            const double angle = step * std::numbers::pi / 180;
            reach.push_back(ar::Camera().project(
                at, {target.width / 2 + 0.6 + 0.5 * std::cos(angle), 0.5 * std::sin(angle), height}));
        }
    const cv::Rect2d modelReach = cv::boundingRect(reach);
    const cv::Point2d reachTopLeft = toScreen(modelReach.tl()), reachBottomRight = toScreen(modelReach.br());
    const double tolerance = 3 + scale;
    EXPECT_GE(model.x, reachTopLeft.x - tolerance);
    EXPECT_GE(model.y, reachTopLeft.y - tolerance);
    EXPECT_LE(model.br().x, reachBottomRight.x + tolerance);
    EXPECT_LE(model.br().y, reachBottomRight.y + tolerance);
    ASSERT_TRUE(waitUntil([&] {
        const cv::Rect now = pixelsWhere(desktop.shoot(), hopper, pixels);
        const int moved = std::abs(now.x - model.x) + std::abs(now.y - model.y) + std::abs(now.width - model.width) +
                          std::abs(now.height - model.height);
        return pixels > visible && moved > 6;
    })) << viewer->log();

    // The film's chime reaches the sound card, and again once the film has looped: loud notes of the pitch of a high
    // C and above. The card takes frames of two floats at 48 kHz; a tenth of a second tells the pitch.
    EXPECT_THAT(viewer->log(), Not(HasSubstr("No audio device")));
    constexpr std::size_t rate = 48000, tenth = rate / 10;
    std::vector<float> left;
    const auto loudTenthFrom = [&](std::size_t from) -> std::optional<std::size_t> {
        const std::string bytes = readFile(sound);
        const std::size_t known = left.size();
        left.resize(bytes.size() / 8);
        for (std::size_t frame = known; frame < left.size(); ++frame)
            std::memcpy(&left[frame], bytes.data() + frame * 8, sizeof(float));
        for (std::size_t start = from; start + tenth <= left.size(); start += tenth)
            if (*std::max_element(left.begin() + start, left.begin() + start + tenth / 10) > 0.1f)
                return start;
        return std::nullopt;
    };
    // By the middle period between rising zero crossings, which a gap of silence in a busy machine's mix leaves alone.
    const auto hertz = [&](std::size_t start) {
        std::vector<std::size_t> rises, periods;
        for (std::size_t frame = start + 1; frame < start + tenth; ++frame)
            if (left[frame - 1] < 0 && left[frame] >= 0)
                rises.push_back(frame);
        for (std::size_t rise = 1; rise < rises.size(); ++rise)
            periods.push_back(rises[rise] - rises[rise - 1]);
        if (periods.empty())
            return 0.0;
        std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
        return double(rate) / periods[periods.size() / 2];
    };
    std::optional<std::size_t> first, afterLoop;
    ASSERT_TRUE(waitUntil([&] { return (first = loudTenthFrom(0)).has_value(); })) << viewer->log();
    EXPECT_THAT(hertz(*first), AllOf(Gt(500), Lt(1100)));
    const std::size_t filmLength = 4 * rate;
    ASSERT_TRUE(waitUntil([&] { return (afterLoop = loudTenthFrom(*first + filmLength + rate / 2)).has_value(); }))
        << viewer->log();
    EXPECT_THAT(hertz(*afterLoop), AllOf(Gt(500), Lt(1100)));
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Package, TheScriptHearsFoundPosesAndLostInOrder)
{
    fs::copy_file(buildDir() / "examples/dashdot.avi", folder / "desk.avi");
    makeDirectoryPackage(folder / "recorder", sampleFiles("dashdot", R"(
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
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

/// A film whose pictures flash white as its sound clicks, every 0.4 s of its first 1.1 s of 1.2, plays in a loop, as
/// a package loads or once its marker is posed; the script pauses it after its fourth flash, within that flash or as
/// the next begins, holds up a frame after it plays on, and rewinds it after its eighth. Each time a flash reaches the
/// film's image, the script logs how much sound the card had taken by the frame before and by this one, and the click
/// of the flash lies in between, give or take a picture of the film. The card is a file, which takes the sound at a
/// pace of its own, as a real card does, and here faster or slower than the system's clock.
TEST_F(Package, AFilmsPicturesAndSoundStayTogetherFromWhereverTheScriptPlaysIt)
{
    const struct {
        const char* start; ///< "load": at the top of the script; "pose": from the first pose of the marker.
        int rate;
        const char* soundLength;
        const char* options;
        const char* cardDelay; ///< Milliseconds that the card waits after each 1024 frames: 21 is fast, 22 slow.
        /// Frames of sound after the fourth flash at which the script pauses: 4800 within that flash, 18200 as the
        /// next begins, where the frame that pauses the film may show the next flash, whose click it has just heard.
        const char* pauseAfter;
    } cases[] = {{"load", 25, "1.2", "-c:v libvpx-vp9 -c:a libopus", "21", "4800"},
                 {"pose", 10, "1.5", "-c:v libvpx -c:a libvorbis", "22", "4800"},
                 {"load", 25, "0.9", "-c:v libvpx -c:a libvorbis", "22", "18200"}};
    for (const auto& [start, rate, soundLength, options, cardDelay, pauseAfter] :
         std::span(cases).first(sanitized ? 1 : 3)) {
        SCOPED_TRACE(std::string(start) + ", " + std::to_string(rate) + " pictures/s, " + soundLength +
                     " s of sound, " + options + ", paused " + pauseAfter + " frames after the fourth flash");
        // Each flash lasts half its period, a fifth of a second, so that a frame of a slow or loaded machine's viewer
        // sees it too: a tenth was missed there. Its start is what is measured. Each flash is less bright than the one
        // before, by turns of three, so that a flash is told from the last one seen even where no dark picture came
        // between them: after the hold-up, the film catches up with its sound, and may show the next flash at once.
        const std::string every = std::to_string(std::lround(0.4 * rate)),
                          flashing = std::to_string(std::max(1L, std::lround(0.2 * rate)));
        const std::string film =
            ffmpeg("-f lavfi -i 'aevalsrc=0.8*sin(2*PI*2000*t)*lt(t\\,1.1)*lt(mod(t\\,0.4)\\,0.01):s=48000:d=" +
                   std::string(soundLength) + "' -f lavfi -i 'color=s=32x16:r=" + std::to_string(rate) +
                   ":d=1.2,geq=lum=if(lt(mod(N\\," + every + ")\\," + flashing + ")\\,235-10*mod(floor(N/" + every +
                   ")\\,3)\\,40):cb=128:cr=128' " +
                   options + " -crf 4 -b:v 1M -f webm");
        const std::string script = std::string("local start, pauseAfter = '") + start + "', " + pauseAfter + R"(
            local card = os.getenv("SDL_DISKAUDIOFILE")
            local function framesTaken()
                local file = io.open(card, "rb")
                if not file then return 0 end
                local size = file:seek("end")
                file:close()
                return math.floor(size / 8)
            end
            local stream = std.stringstream()
            archive:loadFile("film.webm", stream)
            film = NQosgAV.WebMImageStream(stream)
            film:setLoopingMode(osg.ImageStream.LOOPING)
            local screen = osg.Geode()
            screen:addDrawable(osg.createTexturedQuadGeometry(osg.Vec3(-1, -1, 0), osg.Vec3(2, 0, 0), osg.Vec3(0, 2, 0)))
            screen:getOrCreateStateSet():setTextureAttributeAndModes(0, film:createSuitableTexture())
            -- Before the film's texture in the update traversal: the frame after the held-up one waits until the card
            -- has just taken its next buffer, so that the film chooses its picture as far as it can be from the
            -- card's next take of its sound.
            local syncing = false
            local syncer = osg.Group()
            syncer:setUpdateCallback(osg.NodeCallback(function()
                if syncing then
                    local taken = framesTaken()
                    while framesTaken() == taken do end
                    syncing = false
                end
            end))
            nqar:sceneRoot():addChild(syncer)
            local place = osg.MatrixTransform()
            place:setMatrix(osg.Matrix.translate(0, 0, -10))
            place:addChild(screen)
            place:accept(NQosgUtil.UniformSetVisitor())
            nqar:sceneRoot():addChild(place)
            if start == "load" then
                film:play()
                -- The rest of a large package takes a second to load.
                local loading = os.clock()
                while os.clock() - loading < 1 do end
            end

            -- What the script does once the card has taken so many frames more than at a flash, between its flashes:
            -- pauseAfter frames after the fourth it pauses, 0.5 s after the fourth it plays on, and 0.2 s after the
            -- eighth it rewinds. The frame after the one that plays on, which a slow machine's may show with the next
            -- flash, is held up by 0.7 s of the script's work, as a loaded machine's may be: longer than the pictures
            -- that the film decodes ahead, so that its sound runs out while nothing takes them.
            local function holdUp()
                local held = os.clock()
                while os.clock() - held < 0.7 do end
                nqi.loginfo("held up until " .. framesTaken())
                syncing = true
            end
            local steps = {{after = 4, wait = pauseAfter, act = function() film:pause() end},
                           {after = 4, wait = 24000, act = function() film:play() end},
                           {after = 4, wait = 0, act = holdUp},
                           {after = 8, wait = 9600, act = function() film:rewind() end}}
            local flashes, flashing, flashLevel, before, flashedAt, step = 0, false, 0, framesTaken(), 0, 1
            local hasPlayed = false
            -- After the film's texture in the update traversal, so that it sees the image of this frame.
            local watcher = osg.Group()
            watcher:setUpdateCallback(osg.NodeCallback(function()
                local now = framesTaken()
                -- The picture that the film shows before it first plays is heard once it plays, and seen then. From
                -- then on a picture is seen in the frame that shows it, the frame that pauses the film included, which
                -- shows what the card has just taken; the flash that a pause holds is not seen again as the film plays
                -- on from it.
                hasPlayed = hasPlayed or film:getStatus() == osg.ImageStream.PLAYING
                local level = film:getColor(0.5, 0.5):x()
                local flash = hasPlayed and level > 0.7
                if flash and (not flashing or math.abs(level - flashLevel) > 0.02) then
                    flashes, flashedAt = flashes + 1, now
                    nqi.loginfo("flash " .. flashes .. " between " .. before .. " and " .. now)
                    if flashes == 14 then nqi.loginfo("flashes counted") end
                end
                if hasPlayed then flashing, flashLevel = flash, flash and level or flashLevel end
                local next = steps[step]
                if next and flashes >= next.after and now >= flashedAt + next.wait then
                    next.act()
                    step = step + 1
                end
                before = now
            end))
            nqar:sceneRoot():addChild(watcher)

            function onMarkerFound()
                local played = false
                return function()
                           if start == "pose" and not played then film:play() end
                           played = true
                       end,
                       function() end
            end
        )";
        makeDirectoryPackage(folder / start, [&] {
            auto files = sampleFiles("dashdot", script);
            files["film.webm"] = film;
            return files;
        }());
        const fs::path sound = folder / (std::string(start) + cardDelay + ".raw");
        startAndPress(
            {(folder / start).string()}, {}, "camera.png",
            {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", sound.string()}, {"SDL_DISKAUDIODELAY", cardDelay}});
        ASSERT_TRUE(waitUntil([&] {
            return viewer->log().find("flashes counted") != std::string::npos || !viewer->running();
        })) << viewer->log();
        const std::string log = viewer->log();
        EXPECT_EQ(viewer->close(), 0) << log;

        struct Flash {
            long before, now;
        };
        std::vector<Flash> flashes;
        const std::regex flashRecord("flash (\\d+) between (\\d+) and (\\d+)");
        for (auto at = std::sregex_iterator(log.begin(), log.end(), flashRecord); at != std::sregex_iterator(); ++at)
            flashes.push_back({std::stol((*at)[2]), std::stol((*at)[3])});
        const std::string bytes = readFile(sound);
        std::vector<long> clicks;
        constexpr long quiet = 48000 * 3 / 100;
        long lastLoud = 0;
        for (long frame = 0; frame < long(bytes.size() / 8); ++frame) {
            float left;
            std::memcpy(&left, bytes.data() + frame * 8, sizeof left);
            if (std::abs(left) > 0.2f) {
                if (clicks.empty() || frame - lastLoud > quiet)
                    clicks.push_back(frame);
                lastLoud = frame;
            }
        }
        // The sound goes on while the test reads the log: clicks after the last flash are not counted. A film played
        // from a pose shows its first flash before it plays, which counts once it plays.
        while (!clicks.empty() && !flashes.empty() && clicks.back() > flashes.back().now + 48000 / 5)
            clicks.pop_back();
        // Every flash that a frame saw has its click in that frame's span, give or take a picture of the film. A
        // frame that a busy machine leaves out misses the flash under it, which says nothing of the film; the first
        // flash, which a film started late would lose, must be seen, and most of the others.
        // Besides the picture, the card's file is measured a buffer of 1024 frames at a time on either side.
        // The frame after the hold-up spans it: the flash that it shows, if any, is the latest to have started, and
        // where the sound ran out meanwhile, its click may have come long before the sound went on.
        const long picture = 48000 / rate + 2 * 1024;
        ASSERT_FALSE(clicks.empty()) << log;
        std::smatch heldUp;
        ASSERT_TRUE(std::regex_search(log, heldUp, std::regex("held up until (\\d+)"))) << log;
        const long heldUntil = std::stol(heldUp[1]);
        std::vector<bool> clickSeen(clicks.size(), false);
        for (std::size_t i = 0; i < flashes.size(); ++i) {
            const bool afterHoldUp = flashes[i].before < heldUntil && flashes[i].now >= heldUntil;
            const auto within = [&](long frame) {
                return frame >= flashes[i].before - picture && frame <= flashes[i].now + picture;
            };
            auto click = std::find_if(clicks.begin(), clicks.end(), within);
            if (afterHoldUp)
                for (auto later = click; later != clicks.end() && within(*later); ++later)
                    click = later;
            EXPECT_NE(click, clicks.end()) << "flash " << i + 1 << " between " << flashes[i].before << " and "
                                           << flashes[i].now << " has no click\n"
                                           << log;
            if (click != clicks.end())
                clickSeen[std::size_t(click - clicks.begin())] = true;
        }
        EXPECT_TRUE(clickSeen.front()) << "the first click, at " << clicks.front() << ", has no flash\n" << log;
        // Nor may the pictures leap over the sound that came late after the held-up frame.
        const auto next = std::upper_bound(clicks.begin(), clicks.end(), heldUntil);
        ASSERT_NE(next, clicks.end()) << log;
        EXPECT_TRUE(clickSeen[std::size_t(next - clicks.begin())])
            << "the click at " << *next << ", the first after the held-up frame, has no flash\n"
            << log;
        EXPECT_GE(2 * std::count(clickSeen.begin(), clickSeen.end(), true), long(clicks.size())) << log;
    }
}

TEST_F(Package, AScriptThatFailsAtLoadIsReportedAndShowsNothing)
{
    makeDirectoryPackage(folder / "broken", sampleFiles("dashdot", "error('broken at load')"));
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
