#include "Desktop.h"
#include "support/Ffmpeg.h"
#include "support/Files.h"
#include "support/Packages.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <osg/Image>
#include <osgDB/WriteFile>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include <unistd.h>

using namespace test;
using testing::AllOf;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Colours of the standard overlay and of the test's camera pictures.
constexpr Rgb noCameraFace = {61, 61, 66};
constexpr Rgb selectionFrame = {241, 101, 34};
constexpr Rgb firstTop = {0, 0, 255}, firstBottom = {0, 200, 0};
constexpr Rgb secondTop = {255, 255, 0};
constexpr Rgb marker = {255, 0, 0};

/// The last record of an orderly shut-down.
const char* const shutDown = "[nq_nqi.nqi_wx.RenderThread] [info] Destroyed!";

/// A camera picture: its top colour above its bottom colour, with a red square in its top-left corner.
void writeCameraPicture(const fs::path& path, const Rgb& top, const Rgb& bottom)
{
    const osg::ref_ptr image = new osg::Image;
    constexpr int width = 320, height = 240, square = 40;
    image->allocateImage(width, height, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            // The file's rows run upwards.
            const bool upper = row >= height / 2;
            const Rgb& color = upper && column < square && row >= height - square ? marker : upper ? top : bottom;
            unsigned char* pixel = image->data(column, row);
            pixel[0] = static_cast<unsigned char>(color.red);
            pixel[1] = static_cast<unsigned char>(color.green);
            pixel[2] = static_cast<unsigned char>(color.blue);
        }
    const fs::path written = path.parent_path() / ("new-" + path.filename().string());
    ASSERT_TRUE(osgDB::writeImageFile(*image, written.string()));
    fs::rename(written, path);
}

/// A looping clip as a camera: ten frames a second, the top half one second of the first top colour, then one second
/// of the second, above the bottom colour. Losslessly coded, so that the screen shows the very colours.
void writeCameraClip(const fs::path& path)
{
    const auto colour = [](const Rgb& rgb) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%02X%02X%02X", rgb.red, rgb.green, rgb.blue);
        return std::string(text);
    };
    const std::string half = ":s=320x120:r=10:d=";
    const std::string graph = "color=c=" + colour(firstTop) + half + "1[first];color=c=" + colour(secondTop) + half +
                              "1[second];[first][second]concat=n=2[top];color=c=" + colour(firstBottom) + half +
                              "2[bottom];[top][bottom]vstack[out0]";
    const fs::path written = path.parent_path() / ("new-" + path.filename().string());
    writeFile(written, ffmpeg("-f lavfi -i '" + graph + "' -c:v ffv1 -pix_fmt bgr0 -f matroska"));
    fs::rename(written, path);
}

std::string ffmpegColour(const Rgb& rgb)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X%02X%02X", rgb.red, rgb.green, rgb.blue);
    return text;
}

/// A camera file of one colour and size, written beside the path and renamed over it or copied into it: a still
/// picture or a looping clip of ten frames a second, losslessly coded so that the screen shows the very colour. The
/// name needs no extension: a camera is read by what its file holds.
enum class Kind { still, clip };
enum class Replacing { byRenaming, byCopying };
void writeCamera(const fs::path& path, Kind kind, const Rgb& colour, int width, int height,
                 Replacing how = Replacing::byRenaming)
{
    const fs::path written =
        path.parent_path() / ("new-" + path.filename().string() + (kind == Kind::still ? ".png" : ".mkv"));
    if (kind == Kind::still) {
        const osg::ref_ptr image = new osg::Image;
        image->allocateImage(width, height, 1, GL_RGB, GL_UNSIGNED_BYTE);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                unsigned char* pixel = image->data(column, row);
                pixel[0] = static_cast<unsigned char>(colour.red);
                pixel[1] = static_cast<unsigned char>(colour.green);
                pixel[2] = static_cast<unsigned char>(colour.blue);
            }
        ASSERT_TRUE(osgDB::writeImageFile(*image, written.string()));
    } else {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        writeFile(written, ffmpeg("-f lavfi -i 'color=c=" + ffmpegColour(colour) + ":s=" + size +
                                  ":r=10:d=1' -c:v ffv1 -pix_fmt bgr0 -f matroska"));
    }
    if (how == Replacing::byRenaming)
        fs::rename(written, path);
    else
        fs::copy_file(written, path, fs::copy_options::overwrite_existing);
}

/// The viewer on this test's display, with a folder for its cameras and packages.
class Viewer : public testing::Test {
protected:
    void start(const std::vector<std::string>& arguments = {}, const std::vector<std::string>& cameras = {})
    {
        std::string list;
        for (const std::string& camera : cameras)
            list += (list.empty() ? "" : ":") + (folder / camera).string();
        viewer = std::make_unique<RunningViewer>(arguments, std::map<std::string, std::string>{{"NQ_CAMERAS", list}});
        ASSERT_TRUE(waitUntil([&] { return viewer->log().find(ready) != std::string::npos || !viewer->running(); }))
            << viewer->log();
        ASSERT_TRUE(viewer->running()) << "Ended with status " << viewer->waitForExit(std::chrono::seconds(0)) << "\n"
                                       << viewer->log();
    }

    /// Waits until a screenshot satisfies the condition, and keeps the last one to look at.
    template <class Condition>
    bool screenShows(const std::string& name, Condition condition)
    {
        const bool shown = waitUntil([&] {
            last = std::make_unique<Screenshot>(desktop.shoot());
            return condition(*last);
        });
        last->save(buildDir() / "test-output/nqi_viewer" / (name + ".png"));
        return shown;
    }

    /// The status once the viewer has been asked to end.
    /// Confirms the message box and gives the viewer's status.
    int confirmMessage()
    {
        std::vector<std::string> dialogs;
        EXPECT_TRUE(waitUntil([&] { return !(dialogs = desktop.windowsBesides(title)).empty(); })) << viewer->log();
        for (const std::string& dialog : dialogs)
            desktop.typeInto(dialog, "Return");
        return viewer->waitForExit();
    }

    TemporaryDirectory folder;
    Desktop desktop;
    std::unique_ptr<RunningViewer> viewer;
    std::unique_ptr<Screenshot> last;
};

TEST_F(Viewer, ShowsTheNoCameraPictureWithoutCameras)
{
    start();
    EXPECT_TRUE(screenShows("no-camera", [](const Screenshot& shot) { return shot.count(noCameraFace) > 20000; }));
    EXPECT_LT(last->count(playTriangle), visible);
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Viewer, LeavesTheGuiThreadAsleepWhileNothingHappens)
{
    // The render thread draws all the while; a still camera picture gives the toolkit nothing to do. Counted, not
    // timed: a toolkit woken by every frame's traffic would switch hundreds of times in the span.
    constexpr auto span = std::chrono::seconds(3);
    constexpr long fewSwitches = 30;
    writeCameraPicture(folder / "a.png", firstTop, firstBottom);
    start({}, {"a.png"});
    ASSERT_TRUE(screenShows("idle", [](const Screenshot& shot) { return shot.count(firstBottom) > visible; }));
    const long before = viewer->mainThreadSwitches();
    std::this_thread::sleep_for(span);
    EXPECT_LT(viewer->mainThreadSwitches() - before, fewSwitches);
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Viewer, DrawsNoMoreFramesThanTheDisplayRefreshes)
{
    // An upper bound, which no machine's speed can break: a loop that drew as fast as it could would draw several
    // times as many frames in the span on any machine of today.
    constexpr auto span = std::chrono::seconds(3);
    writeCameraPicture(folder / "a.png", firstTop, firstBottom);
    start({}, {"a.png"});
    ASSERT_TRUE(screenShows("paced", [](const Screenshot& shot) { return shot.count(firstBottom) > visible; }));
    const std::string said = "the display refreshes ";
    const std::size_t rate = viewer->log().find(said);
    ASSERT_NE(rate, std::string::npos) << viewer->log();
    const double refreshes = std::stod(viewer->log().substr(rate + said.size()));
    const long frames = desktop.framesDrawn(title, span);
    EXPECT_GT(frames, 0);
    // A frame of slack at either end of the span.
    EXPECT_LE(frames, refreshes * std::chrono::duration<double>(span).count() + 2);
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Viewer, FollowsACameraPluggedInAndPulledOut)
{
    start({}, {"camera.png"});
    ASSERT_TRUE(screenShows("unplugged", [](const Screenshot& shot) { return shot.count(noCameraFace) > 20000; }));

    writeCameraPicture(folder / "camera.png", firstTop, firstBottom);
    ASSERT_TRUE(screenShows("plugged", [](const Screenshot& shot) { return shot.count(firstTop) > 20000; }));
    EXPECT_LT(last->count(noCameraFace), visible);
    // Upright, and mirrored as a camera's preview is.
    const Region top = last->bounds(firstTop), bottom = last->bounds(firstBottom), square = last->bounds(marker);
    EXPECT_LT(top.y, bottom.y);
    EXPECT_GT(square.x, top.x + top.width / 2);
    EXPECT_LT(square.y, top.y + top.height / 2);

    fs::remove(folder / "camera.png");
    EXPECT_TRUE(screenShows("pulled", [](const Screenshot& shot) {
        return shot.count(noCameraFace) > 20000 && shot.count(firstTop) == 0;
    }));
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Viewer, ShowsTheNewPictureOfACameraFileReplacedUnderItsName)
{
    struct Camera {
        const char* what;
        Kind before;
        Rgb first;
        Kind after;
        Rgb second;
        Replacing how;
    };
    // Other colours than the overlay's, and other sizes after than before.
    const Camera cameras[] = {
        {"still for still", Kind::still, {0, 0, 255}, Kind::still, {200, 0, 200}, Replacing::byCopying},
        {"clip for clip", Kind::clip, {255, 255, 0}, Kind::clip, {0, 200, 200}, Replacing::byRenaming},
        {"clip for still", Kind::still, {0, 200, 0}, Kind::clip, {128, 64, 0}, Replacing::byRenaming},
        {"still for clip", Kind::clip, {255, 0, 0}, Kind::still, {90, 90, 160}, Replacing::byCopying},
    };
    std::vector<std::string> names;
    for (const Camera& camera : cameras) {
        names.push_back("camera-" + std::to_string(names.size()));
        writeCamera(folder / names.back(), camera.before, camera.first, 320, 240);
    }
    start({}, names);
    const auto all = [&](auto colourOf) {
        return [&, colourOf](const Screenshot& shot) {
            return std::all_of(std::begin(cameras), std::end(cameras),
                               [&](const Camera& camera) { return shot.count(colourOf(camera)) > 20 * visible; });
        };
    };
    ASSERT_TRUE(screenShows("replaced-before", all([](const Camera& camera) { return camera.first; })));

    for (std::size_t index = 0; index < std::size(cameras); ++index)
        writeCamera(folder / names[index], cameras[index].after, cameras[index].second, 256, 144, cameras[index].how);
    EXPECT_TRUE(screenShows("replaced-after", [&](const Screenshot& shot) {
        return all([](const Camera& camera) { return camera.second; })(shot) &&
               std::none_of(std::begin(cameras), std::end(cameras),
                            [&](const Camera& camera) { return shot.count(camera.first) > 0; });
    })) << viewer->log();
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Viewer, PlaysAVideoFileAsACameraOverAndOver)
{
    start({}, {"camera.mkv"});
    ASSERT_TRUE(screenShows("clip-unplugged", [](const Screenshot& shot) { return shot.count(noCameraFace) > 20000; }));

    writeCameraClip(folder / "camera.mkv");
    const auto showsTop = [](Rgb shown, Rgb gone) {
        return [shown, gone](const Screenshot& shot) { return shot.count(shown) > 20000 && shot.count(gone) == 0; };
    };
    ASSERT_TRUE(screenShows("clip-first", showsTop(firstTop, secondTop)));
    const Region top = last->bounds(firstTop), bottom = last->bounds(firstBottom);
    EXPECT_LT(top.y, bottom.y);
    EXPECT_TRUE(screenShows("clip-second", showsTop(secondTop, firstTop)));
    EXPECT_TRUE(screenShows("clip-again", showsTop(firstTop, secondTop)));

    fs::remove(folder / "camera.mkv");
    EXPECT_TRUE(screenShows("clip-pulled", [](const Screenshot& shot) {
        return shot.count(noCameraFace) > 20000 && shot.count(firstTop) == 0 && shot.count(secondTop) == 0;
    }));
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Viewer, ShowsTheStartButtonOnlyOnceAPackageIsKnown)
{
    writeCameraPicture(folder / "a.png", firstTop, firstBottom);
    start({}, {"a.png"});
    ASSERT_TRUE(
        screenShows("camera-without-package", [](const Screenshot& shot) { return shot.count(firstTop) > 20000; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(desktop.shoot().count(playTriangle), visible);
    EXPECT_EQ(viewer->close(), 0) << viewer->log();

    fs::create_directory(folder / "package");
    start({(folder / "package").string()}, {"a.png"});
    EXPECT_TRUE(screenShows("camera-with-package", [](const Screenshot& shot) {
        return shot.count(firstTop) > 20000 && shot.count(playTriangle) > visible;
    }));
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Viewer, ShowsTheStartButtonOfAKnownPackageWhileACameraIsThere)
{
    fs::create_directory(folder / "package");
    start({(folder / "package").string()}, {"camera.png"});
    ASSERT_TRUE(
        screenShows("package-without-camera", [](const Screenshot& shot) { return shot.count(noCameraFace) > 20000; }));
    EXPECT_LT(last->count(playTriangle), visible);

    writeCameraPicture(folder / "camera.png", firstTop, firstBottom);
    EXPECT_TRUE(screenShows("package-with-camera", [](const Screenshot& shot) {
        return shot.count(firstTop) > 20000 && shot.count(playTriangle) > visible;
    }));
    fs::remove(folder / "camera.png");
    EXPECT_TRUE(screenShows("package-camera-pulled", [](const Screenshot& shot) {
        return shot.count(noCameraFace) > 20000 && shot.count(playTriangle) < visible;
    }));
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Viewer, SelectsTheCameraThatIsClicked)
{
    writeCameraPicture(folder / "a.png", firstTop, firstBottom);
    writeCameraPicture(folder / "b.png", secondTop, firstBottom);
    start({}, {"a.png", "b.png"});
    ASSERT_TRUE(screenShows("two-cameras", [](const Screenshot& shot) {
        return shot.count(firstTop) > 20000 && shot.count(secondTop) > 20000 && shot.count(selectionFrame) > visible;
    }));
    const Region first = last->bounds(firstTop), second = last->bounds(secondTop);
    const auto framesAround = [](const Screenshot& shot, const Region& tile) {
        return shot.count(selectionFrame, {tile.x - 4, tile.y - 4, tile.width + 8, tile.height + 8}) > visible;
    };
    EXPECT_TRUE(framesAround(*last, first));

    desktop.click(second.x + second.width / 2, second.y + second.height - 10);
    EXPECT_TRUE(screenShows("second-selected", [&](const Screenshot& shot) {
        return framesAround(shot, second) && !framesAround(shot, first);
    }));
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Viewer, OffersOnlyTheCamerasThatGivePictures)
{
    // What a camera file may be that gives no picture; the last is a camera that comes later.
    writeFile(folder / "notes.txt", "not a picture\n");
    writeFile(folder / "empty.png", "");
    writeFile(folder / "noise.mkv", std::string(4000, '\x5a'));
    fs::create_directory(folder / "package");
    start({(folder / "package").string()}, {"notes.txt", "empty.png", "noise.mkv", "a.png"});
    ASSERT_TRUE(screenShows("no-picture", [](const Screenshot& shot) { return shot.count(noCameraFace) > 20000; }));

    // The camera that gives pictures is the only tile: in the middle of the view, selected, with the start button.
    writeCameraPicture(folder / "a.png", firstTop, firstBottom);
    const Region view = desktop.windowGeometry(title);
    ASSERT_TRUE(screenShows("only-picture", [](const Screenshot& shot) {
        return shot.count(firstTop) > 20000 && shot.count(playTriangle) > visible;
    })) << viewer->log();
    const Region tile = last->bounds(firstTop);
    EXPECT_LE(std::abs(tile.x + tile.width / 2 - (view.x + view.width / 2)), 2);
    EXPECT_GT(last->count(selectionFrame, {tile.x - 4, tile.y - 4, tile.width + 8, tile.height + 8}), visible);

    // A file that changes into a picture is tried again, and offered.
    writeCameraPicture(folder / "b.png", secondTop, firstBottom);
    fs::rename(folder / "b.png", folder / "notes.txt");
    EXPECT_TRUE(screenShows("changed-into-picture", [](const Screenshot& shot) {
        return shot.count(firstTop) > 20000 && shot.count(secondTop) > 20000;
    })) << viewer->log();
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Viewer, ShowsEachCameraInItsOwnShapeAndNamesThoseItHasNoRoomFor)
{
    struct Camera {
        const char* name;
        Kind kind;
        Rgb colour;
        int width, height;
    };
    const Camera cameras[] = {
        {"wide", Kind::clip, {0, 0, 255}, 1280, 720},       {"portrait", Kind::still, {255, 0, 255}, 720, 1280},
        {"strip", Kind::still, {0, 255, 0}, 4000, 100},     {"pillar", Kind::still, {0, 255, 255}, 100, 4000},
        {"square", Kind::still, {255, 255, 0}, 500, 500},   {"usual", Kind::still, {128, 128, 255}, 640, 480},
        {"cinema", Kind::clip, {255, 255, 255}, 1920, 800}, {"phone", Kind::still, {128, 255, 128}, 1080, 2340},
        {"ninth", Kind::still, {255, 128, 128}, 640, 480},  {"tenth", Kind::still, {128, 0, 0}, 640, 360},
    };
    std::vector<std::string> names;
    for (const auto& [name, kind, colour, width, height] : cameras) {
        writeCamera(folder / name, kind, colour, width, height);
        names.push_back(name);
    }
    start({}, names);
    const auto allShown = [&](const Screenshot& shot) {
        for (int index = 0; index < 8; ++index)
            if (shot.count(cameras[index].colour) < 100)
                return false;
        return true;
    };
    ASSERT_TRUE(screenShows("camera-shapes", allShown)) << viewer->log();
    // Within a pixel of its shape at either end, however far its picture is scaled down.
    for (int index = 0; index < 8; ++index) {
        const auto& [name, kind, colour, width, height] = cameras[index];
        SCOPED_TRACE(name);
        const Region shown = last->bounds(colour);
        if (width >= height)
            EXPECT_NEAR(shown.height, double(shown.width) * height / width, 1.5) << shown.width << "x" << shown.height;
        else
            EXPECT_NEAR(shown.width, double(shown.height) * width / height, 1.5) << shown.width << "x" << shown.height;
    }
    // The frame lies around the selected picture, not around its tile.
    const Region first = last->bounds(cameras[0].colour);
    EXPECT_GT(last->count(selectionFrame, {first.x - 2, first.y - 2, first.width + 4, first.height + 4}), visible);
    EXPECT_LT(last->count(selectionFrame), 3 * (first.width + first.height) * 2);

    for (const char* left : {"ninth", "tenth"}) {
        EXPECT_EQ(last->count(cameras[left == std::string("ninth") ? 8 : 9].colour), 0) << left;
        EXPECT_THAT(viewer->log(), HasSubstr("Camera " + (folder / left).string() + " is not shown"));
    }
    // Once a place is free, the next of the list takes it, and nothing more is said of it.
    fs::remove(folder / "wide");
    EXPECT_TRUE(screenShows("camera-shapes-moved-up", [&](const Screenshot& shot) {
        return shot.count(cameras[0].colour) == 0 && shot.count(cameras[8].colour) > 100;
    }));
    const std::string log = viewer->log();
    EXPECT_EQ(log.find("ninth is not shown"), log.rfind("ninth is not shown")) << log;
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST(FirstWindow, HasItsSizeWithinTheWorkAreaOfTheScreen)
{
    struct Screen {
        int width, height, windowWidth, windowHeight;
    };
    for (const auto& [width, height, windowWidth, windowHeight] :
         {Screen{800, 600, 800, 540}, Screen{640, 480, 640, 480}, Screen{1920, 1080, 960, 540}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const VirtualDisplay display(width, height);
        const Desktop desktop(display.name());
        RunningViewer viewer({}, {{"DISPLAY", display.name()}, {"NQ_CAMERAS", ""}});
        ASSERT_TRUE(waitUntil([&] { return viewer.log().find(ready) != std::string::npos || !viewer.running(); }))
            << viewer.log();
        const Region frame = desktop.windowGeometry(title);
        EXPECT_EQ(frame.width, windowWidth);
        EXPECT_EQ(frame.height, windowHeight);
        EXPECT_GE(frame.x, 0);
        EXPECT_GE(frame.y, 0);
        EXPECT_LE(frame.x + frame.width, width);
        EXPECT_LE(frame.y + frame.height, height);
        EXPECT_EQ(viewer.close(), 0) << viewer.log();
    }
}

TEST_F(Viewer, FillsTheViewWindowedAndInFullScreenAtEveryScale)
{
    constexpr Rgb picture = {255, 255, 0};
    constexpr int tileMargin = 10;
    writeCamera(folder / "camera.png", Kind::still, picture, 320, 240);
    // The picture in the middle of the region (a window's with its menu bar) and nearly as high: the tile's margins
    // and the bar are all that is left.
    const auto fillsHeight = [&](const Screenshot& shot, const Region& region) {
        const Region shown = shot.bounds(picture);
        return shown.height > region.height * 7 / 10 &&
               std::abs(2 * shown.x + shown.width - 2 * region.x - region.width) <= 4 &&
               std::abs(2 * shown.y + shown.height - 2 * region.y - region.height) <= region.height / 4;
    };
    for (const char* scale : {"1", "2", "3"}) {
        SCOPED_TRACE(std::string("GDK_SCALE=") + scale);
        viewer = std::make_unique<RunningViewer>(
            std::vector<std::string>{},
            std::map<std::string, std::string>{{"NQ_CAMERAS", (folder / "camera.png").string()}, {"GDK_SCALE", scale}});
        ASSERT_TRUE(screenShows(std::string("scaled-windowed-") + scale, [&](const Screenshot& shot) {
            return fillsHeight(shot, desktop.windowGeometry(title));
        })) << viewer->log();
        // In full screen the tile is the screen's height, and the picture in its middle within the margins: a
        // screen that the scale does not divide may leave the window a pixel or two short of it.
        desktop.press(title, "ctrl+shift+f");
        EXPECT_TRUE(screenShows(std::string("scaled-full-screen-") + scale, [&](const Screenshot& shot) {
            const Region shown = shot.bounds(picture);
            const int below = shot.height() - (shown.y + shown.height);
            return shown.height > shot.height() - 4 * tileMargin && std::abs(shown.y - below) <= 3 &&
                   std::abs(2 * shown.x + shown.width - shot.width()) <= 4;
        })) << viewer->log();
        EXPECT_EQ(viewer->close(), 0) << viewer->log();
    }
}

/// A display of its own number, far above the lowest free ones that servers started elsewhere take, so that no other
/// server takes it the moment it is let go. A number that another run still holds is passed over.
std::unique_ptr<VirtualDisplay> displayOfItsOwnNumber()
{
    constexpr int first = 600, numbers = 200;
    for (int offset = 0;; ++offset) {
        try {
            return std::make_unique<VirtualDisplay>(1280, 800, VirtualDisplay::Kind::framebuffer,
                                                    ":" + std::to_string(first + (getpid() + offset) % numbers));
        } catch (const std::runtime_error&) {
            if (offset + 1 == numbers)
                throw;
        }
    }
}

TEST(LostDisplay, EndsTheViewerWithARecordOfWhy)
{
    // While OpenGL is set up, held there until the display is gone: in the toolkit's start on the main thread, where
    // the window system finds the connection lost before the viewer's own handler is in place, and where the driver's
    // software path instead takes a reply that never came and faults; in the drawing thread's first call, where it
    // faults too. Then once it draws, and with a dialog open. Each also where another server takes the display's
    // number at once, and answers there while the viewer's own connection is gone.
    enum class Moment { toolkitStart, toolkitSoftwarePath, drawingSoftwarePath, drawing, withDialog };
    // The thread held and the extension whose request it is held at: the driver asks for GLX first, and for shared
    // memory as it sets up its software path.
    const struct {
        const char* thread;
        const char* extension;
    } holds[] = {{"main", "GLX"}, {"main", "MIT-SHM"}, {"drawing", "MIT-SHM"}};
    for (const bool numberTaken : {false, true})
        for (const Moment moment : {Moment::toolkitStart, Moment::toolkitSoftwarePath, Moment::drawingSoftwarePath,
                                    Moment::drawing, Moment::withDialog}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(moment)) + (numberTaken ? ", its number taken" : ""));
            // Another server takes the number of one that is gone: no test's server but the next one here may.
            auto display = numberTaken ? displayOfItsOwnNumber() : std::make_unique<VirtualDisplay>(1280, 800);
            const std::string name = display->name();
            const bool settingUp = moment < Moment::drawing;
            const TemporaryDirectory hold;
            std::map<std::string, std::string> environment = {{"DISPLAY", name}, {"NQ_CAMERAS", ""}};
            if (settingUp)
                environment.insert({{"LD_PRELOAD", NQ_HELD_SET_UP},
                                    {"NQ_HOLD_THREAD", holds[static_cast<int>(moment)].thread},
                                    {"NQ_HOLD_EXTENSION", holds[static_cast<int>(moment)].extension},
                                    {"NQ_HOLD_FOLDER", hold.path().string()},
                                    // The library comes before the sanitizer's run time, which then works all the same.
                                    {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
            RunningViewer viewer({}, environment);
            if (settingUp) {
                ASSERT_TRUE(waitUntil([&] { return fs::exists(hold / "held") || !viewer.running(); })) << viewer.log();
                ASSERT_TRUE(viewer.running()) << viewer.log();
            } else {
                const Desktop desktop(name);
                ASSERT_TRUE(waitUntil([&] { return desktop.hasWindow(title) || !viewer.running(); })) << viewer.log();
                ASSERT_TRUE(waitUntil([&] { return viewer.log().find(ready) != std::string::npos; })) << viewer.log();
                if (moment == Moment::withDialog) {
                    desktop.click(62, 12);
                    ASSERT_TRUE(waitUntil([&] { return !desktop.windowsBesides(title).empty(); }));
                    desktop.click(75, 40);
                    ASSERT_TRUE(waitUntil([&] { return desktop.hasWindow("About Zanthe"); }));
                }
            }
            display.reset();
            // Under load, the server gone may not have let go of its number yet: the next one tries again.
            std::optional<VirtualDisplay> successor;
            for (int attempt = 1; numberTaken && !successor; ++attempt) {
                try {
                    successor.emplace(1280, 800, VirtualDisplay::Kind::framebuffer, name);
                } catch (const std::runtime_error&) {
                    if (attempt == 50)
                        throw;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
            writeFile(hold / "go", "");
            EXPECT_EQ(viewer.waitForExit(), 1) << viewer.log();
            EXPECT_THAT(viewer.log(), HasSubstr("The connection to the display " + name + " was lost"));
        }
}

TEST(LostDisplay, LeavesAFaultWithTheDisplayStillThereACrash)
{
    const VirtualDisplay display(1280, 800);
    RunningViewer viewer({}, {{"DISPLAY", display.name()}, {"NQ_CAMERAS", ""}});
    ASSERT_TRUE(waitUntil([&] { return viewer.log().find(ready) != std::string::npos || !viewer.running(); }))
        << viewer.log();
    viewer.signal(SIGSEGV);
    const int status = viewer.waitForExit();
    EXPECT_THAT(viewer.log(), Not(HasSubstr("was lost")));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    EXPECT_NE(status, 0) << viewer.log(); // The sanitizer's own report of the fault ends it.
#else
    EXPECT_EQ(status, 128 + SIGSEGV) << viewer.log();
#endif
}

TEST(ResizedScreen, TheFullScreenViewFollowsItWithoutAWindowManager)
{
    constexpr Rgb picture = {255, 255, 0};
    TemporaryDirectory folder;
    writeCamera(folder / "camera.png", Kind::still, picture, 320, 240);
    const Desktop host;
    const VirtualDisplay nested(1280, 800, VirtualDisplay::Kind::nested);
    const Desktop desktop(nested.name());
    std::string monitor;
    // Its title names the display it would have had without being given one: the test's display has no other.
    ASSERT_TRUE(waitUntil([&] { return !(monitor = host.windowOf("Xephyr on .*")).empty(); }));
    RunningViewer viewer({}, {{"DISPLAY", nested.name()}, {"NQ_CAMERAS", (folder / "camera.png").string()}});
    ASSERT_TRUE(waitUntil([&] { return desktop.shoot().count(picture) > visible || !viewer.running(); }))
        << viewer.log();
    desktop.press(title, "ctrl+shift+f");

    // The picture of the screen's height in its middle, in the window that covers the screen.
    std::unique_ptr<Screenshot> last;
    const auto fills = [&](int width, int height) {
        last = std::make_unique<Screenshot>(desktop.shoot());
        const Region window = desktop.windowGeometry(title), shown = last->bounds(picture);
        return last->width() == width && last->height() == height && window.x == 0 && window.y == 0 &&
               window.width == width && window.height == height && shown.height > height * 3 / 4 &&
               std::abs(2 * shown.x + shown.width - width) <= 4 && std::abs(2 * shown.y + shown.height - height) <= 4;
    };
    ASSERT_TRUE(waitUntil([&] { return fills(1280, 800); })) << viewer.log();
    for (const auto& [width, height] : {std::pair{1024, 700}, std::pair{800, 600}, std::pair{1400, 900}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(size);
        host.resize(monitor, width, height);
        EXPECT_TRUE(waitUntil([&] { return fills(width, height); })) << viewer.log();
        last->save(buildDir() / "test-output/nqi_viewer" / ("resized-screen-" + size + ".png"));
    }
    EXPECT_EQ(viewer.close(), 0) << viewer.log();
}

TEST_F(Viewer, SwitchesToFullScreenAndBack)
{
    start();
    ASSERT_TRUE(screenShows("windowed", [](const Screenshot& shot) { return shot.count(noCameraFace) > 20000; }));
    const Region windowed = last->bounds(noCameraFace);
    const int screenCentre = last->width() / 2;
    EXPECT_LT(windowed.x + windowed.width / 2, screenCentre - 50);

    desktop.doubleClick(100, 200);
    ASSERT_TRUE(screenShows("full-screen", [&](const Screenshot& shot) {
        const Region face = shot.bounds(noCameraFace);
        return std::abs(face.x + face.width / 2 - screenCentre) <= 2;
    }));

    desktop.type(title, "Escape");
    EXPECT_TRUE(screenShows("windowed-again", [&](const Screenshot& shot) {
        const Region face = shot.bounds(noCameraFace);
        return std::abs(face.x - windowed.x) <= 2 && std::abs(face.y - windowed.y) <= 2;
    }));
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Viewer, FollowsEveryFullScreenRequestInOrderHoweverFastTheyCome)
{
    start();
    ASSERT_TRUE(
        screenShows("requests-windowed", [](const Screenshot& shot) { return shot.count(noCameraFace) > 20000; }));
    const Region windowed = desktop.windowGeometry(title);
    const int screenWidth = last->width(), screenHeight = last->height();
    const std::function<bool()> isWindowed = [&] {
        const Region now = desktop.windowGeometry(title);
        return now.x == windowed.x && now.y == windowed.y && now.width == windowed.width &&
               now.height == windowed.height;
    };
    const std::function<bool()> isFullScreen = [&] {
        const Region now = desktop.windowGeometry(title);
        return now.x <= 0 && now.y <= 0 && now.x + now.width >= screenWidth && now.y + now.height >= screenHeight;
    };
    const auto geometry = [&] {
        const Region now = desktop.windowGeometry(title);
        return std::to_string(now.x) + "," + std::to_string(now.y) + " " + std::to_string(now.width) + "x" +
               std::to_string(now.height);
    };
    // Bursts of requests by the menu's key and by Escape, which go by different ways, the menu and the view; then
    // requests one at a time, which are followed too.
    const std::string pair = " ctrl+shift+f Escape";
    std::string pairs;
    for (int count = 0; count < 20; ++count)
        pairs += pair;
    const struct {
        std::string keys;
        bool fullScreen;
    } bursts[] = {{pair, false}, {pairs, false}, {pair + " ctrl+shift+f", true}, {pairs + " ctrl+shift+f", true}};
    for (const auto& [keys, fullScreen] : bursts) {
        SCOPED_TRACE(keys);
        desktop.type(title, keys, 0);
        EXPECT_TRUE(waitUntil(fullScreen ? isFullScreen : isWindowed)) << geometry();
        for (const bool again : {!fullScreen, fullScreen}) {
            desktop.type(title, again ? "ctrl+shift+f" : "Escape");
            EXPECT_TRUE(waitUntil(again ? isFullScreen : isWindowed))
                << (again ? "full screen" : "windowed") << " asked, " << geometry();
        }
    }
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Viewer, ShowsTheFullScreenButtonWhileThePointerMoves)
{
    start();
    // The button's arrows are the lightest pixels at the bottom of the view.
    const auto buttonShown = [](const Screenshot& shot) {
        return shot.count({240, 240, 240}, {shot.width() / 4, 400, shot.width() / 2, 140}, 40) > 100;
    };
    ASSERT_TRUE(screenShows("button-gone", [&](const Screenshot& shot) { return !buttonShown(shot); }));
    desktop.moveTo(300, 300);
    desktop.moveTo(320, 310);
    EXPECT_TRUE(screenShows("button-shown", buttonShown));
    EXPECT_TRUE(screenShows("button-faded", [&](const Screenshot& shot) { return !buttonShown(shot); }));
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Viewer, LandsThePointerOnThePixelUnderIt)
{
    start();
    ASSERT_TRUE(screenShows("pixels", [](const Screenshot& shot) { return shot.count(noCameraFace) > 20000; }));
    // The view fills the frame below the menu bar.
    const Region frame = desktop.windowGeometry(title);
    const int width = frame.width, bottom = frame.y + frame.height;

    // The full-screen button, 64 pixels square, is centred at the bottom of the view; hovered, its arrows are orange.
    constexpr int side = 64;
    const int left = frame.x + (width - side) / 2, upper = bottom - side;
    const auto hovered = [&](int x, int y) {
        desktop.moveTo(x, y);
        return screenShows("pixel-" + std::to_string(x) + "-" + std::to_string(y), [&](const Screenshot& shot) {
            return shot.count(playTriangle, {left, upper, side, side}, 60) > 100;
        });
    };
    // Each pixel outside follows one inside, so that the button is seen to lose its hover however slowly it draws.
    const auto plain = [&](int x, int y) {
        desktop.moveTo(x, y);
        return screenShows("pixel-" + std::to_string(x) + "-" + std::to_string(y), [&](const Screenshot& shot) {
            return shot.count(playTriangle, {left, upper, side, side}, 60) < 20;
        });
    };
    EXPECT_TRUE(hovered(left, upper + side / 2));
    EXPECT_TRUE(plain(left - 1, upper + side / 2));
    EXPECT_TRUE(hovered(left + side / 2, upper));
    EXPECT_TRUE(plain(left + side / 2, upper - 1));
    EXPECT_TRUE(hovered(left + side - 1, upper + side / 2));
    EXPECT_TRUE(plain(left + side, upper + side / 2));
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Viewer, ReportsAPackageThatDoesNotExist)
{
    const std::string missing = (folder / "missing.nqa").string();
    for (const bool confirmed : {true, false}) {
        SCOPED_TRACE(confirmed ? "confirmed" : "ended by the system");
        viewer = std::make_unique<RunningViewer>(std::vector<std::string>{missing},
                                                 std::map<std::string, std::string>{{"NQ_CAMERAS", ""}});
        if (confirmed) {
            EXPECT_EQ(confirmMessage(), 1);
        } else {
            ASSERT_TRUE(waitUntil([&] { return !desktop.windowsBesides(title).empty(); })) << viewer->log();
            viewer->terminate();
            EXPECT_EQ(viewer->waitForExit(closingPatience), 1);
        }
        EXPECT_THAT(viewer->log(), HasSubstr("Caught exception: Package '" + missing + "' doesn't exist"));
        EXPECT_THAT(viewer->log(), HasSubstr(shutDown));
    }
}

TEST_F(Viewer, ReportsADamagedPackageWhenItStarts)
{
    writeCameraPicture(folder / "a.png", firstTop, firstBottom);
    writeFile(folder / "damaged.nqa", "NQA:1.2\nthis is not a container");
    start({"--open", (folder / "damaged.nqa").string()}, {"a.png"});
    ASSERT_TRUE(
        screenShows("damaged-ready", [](const Screenshot& shot) { return shot.count(playTriangle) > visible; }));
    const Region play = last->bounds(playTriangle);
    desktop.click(play.x + play.width / 2, play.y + play.height / 2);
    EXPECT_EQ(confirmMessage(), 1);
    EXPECT_THAT(viewer->log(), HasSubstr("Caught exception: "));
}

TEST_F(Viewer, StartsThePackageAppendedToItself)
{
    writeCameraPicture(folder / "a.png", firstTop, firstBottom);
    const std::string package = "NQA:1.2\nnot a container at all";
    const std::uint32_t size = static_cast<std::uint32_t>(package.size());
    std::string trailer;
    for (int shift = 0; shift < 32; shift += 8)
        trailer += static_cast<char>(size >> shift & 0xFF);
    const fs::path carrier = folder / "nqi_viewer";
    writeFile(carrier, readFile(buildDir() / "nqi_viewer") + package + trailer + "INJ");
    fs::permissions(carrier, fs::perms::owner_all);

    viewer = std::make_unique<RunningViewer>(
        std::vector<std::string>{}, std::map<std::string, std::string>{{"NQ_CAMERAS", (folder / "a.png").string()}},
        carrier);
    ASSERT_TRUE(screenShows("appended-ready", [](const Screenshot& shot) {
        return shot.count(playTriangle) > visible;
    })) << viewer->log();
    const Region play = last->bounds(playTriangle);
    desktop.click(play.x + play.width / 2, play.y + play.height / 2);
    EXPECT_EQ(confirmMessage(), 1);
    EXPECT_THAT(viewer->log(), HasSubstr("Caught exception: "));
    EXPECT_THAT(viewer->log(), testing::Not(HasSubstr("Loading package")));
}

TEST_F(Viewer, ClosesInOrderAtAnyMoment)
{
    writeCameraPicture(folder / "a.png", firstTop, firstBottom);
    for (const int milliseconds : {0, 50, 300, 1000}) {
        SCOPED_TRACE(milliseconds);
        viewer = std::make_unique<RunningViewer>(
            std::vector<std::string>{folder.path().string()},
            std::map<std::string, std::string>{{"NQ_CAMERAS", (folder / "a.png").string()}});
        ASSERT_TRUE(waitUntil([&] { return desktop.hasWindow(title); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        EXPECT_EQ(viewer->close(), 0) << viewer->log();
    }
}

TEST_F(Viewer, ClosesInOrderDuringTheLoadOfALargeKit)
{
    // A kit of 200 pictures takes many seconds to learn; the close comes once the first is learned.
    constexpr int pictures = 200;
    PackageFiles files = sampleFiles("picture");
    std::string planes;
    for (int id = 1; id <= pictures; ++id)
        planes += "<plane_image id=\"" + std::to_string(id) +
                  "\" filename=\"target.png\" phys_width=\"3.2\" phys_height=\"2.4\" grid_rows=\"4\" grid_cols=\"4\"/>";
    std::string& configuration = files.at("ar.xml");
    const auto kit = configuration.find("<plane_image");
    configuration.replace(kit, configuration.find("/>", kit) + 2 - kit, planes);
    makeDirectoryPackage(folder / "package", files);
    writeCameraPicture(folder / "a.png", firstTop, firstBottom);

    start({(folder / "package").string()}, {"a.png"});
    ASSERT_TRUE(screenShows("large-kit-ready", [](const Screenshot& shot) {
        return shot.count(playTriangle) > visible;
    })) << viewer->log();
    const Region play = last->bounds(playTriangle);
    desktop.click(play.x + play.width / 2, play.y + play.height / 2);
    ASSERT_TRUE(waitUntil([&] { return viewer->log().find("Figure constructed!") != std::string::npos; }))
        << viewer->log();
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
    EXPECT_THAT(viewer->log(), HasSubstr("The viewer is closing: the package's pictures are not read further"));
    EXPECT_THAT(viewer->log(), testing::Not(HasSubstr("has not ended within")));
    EXPECT_THAT(viewer->log(), testing::Not(HasSubstr("ARNode inited!")));
}

TEST_F(Viewer, ClosesInOrderWithADialogOpen)
{
    // Where the menu bar's titles and first items lie, with the toolkit's theme of this display.
    struct Menu {
        const char* dialog;
        int titleX, itemX;
    };
    for (const auto& [dialog, titleX, itemX] : {Menu{"Choose package", 19, 40}, Menu{"About Zanthe", 62, 75}}) {
        SCOPED_TRACE(dialog);
        start();
        desktop.click(titleX, 12);
        ASSERT_TRUE(waitUntil([&] { return !desktop.windowsBesides(title).empty(); }));
        desktop.click(itemX, 40);
        ASSERT_TRUE(
            screenShows(dialog, [&, &dialog = dialog](const Screenshot&) { return desktop.hasWindow(dialog); }));
        EXPECT_EQ(viewer->close(), 0) << viewer->log();
    }
}

TEST_F(Viewer, ClosesByTheWindowsCloseButtonWithADialogOpen)
{
    struct Menu {
        const char* dialog;
        int titleX, itemX;
    };
    for (const auto& [dialog, titleX, itemX] : {Menu{"Choose package", 19, 40}, Menu{"About Zanthe", 62, 75}}) {
        SCOPED_TRACE(dialog);
        start();
        desktop.click(titleX, 12);
        ASSERT_TRUE(waitUntil([&] { return !desktop.windowsBesides(title).empty(); }));
        desktop.click(itemX, 40);
        ASSERT_TRUE(waitUntil([&, &dialog = dialog] { return desktop.hasWindow(dialog); }));
        desktop.pressCloseButton(desktop.windowOf(title));
        EXPECT_EQ(viewer->waitForExit(closingPatience), 0) << viewer->log();
    }
}

TEST_F(Viewer, TheAboutBoxClosesByItsKeys)
{
    start();
    for (const char* key : {"Escape", "Return", "KP_Enter"}) {
        SCOPED_TRACE(key);
        desktop.click(62, 12);
        ASSERT_TRUE(waitUntil([&] { return !desktop.windowsBesides(title).empty(); }));
        desktop.click(75, 40);
        ASSERT_TRUE(waitUntil([&] { return desktop.hasWindow("About Zanthe"); }));
        desktop.typeInto(desktop.windowOf("About Zanthe"), key);
        EXPECT_TRUE(waitUntil([&] { return !desktop.hasWindow("About Zanthe"); }));
    }
    // Other keys leave it open.
    desktop.click(62, 12);
    ASSERT_TRUE(waitUntil([&] { return !desktop.windowsBesides(title).empty(); }));
    desktop.click(75, 40);
    ASSERT_TRUE(waitUntil([&] { return desktop.hasWindow("About Zanthe"); }));
    desktop.typeInto(desktop.windowOf("About Zanthe"), "a space Tab");
    EXPECT_TRUE(desktop.hasWindow("About Zanthe"));
    EXPECT_TRUE(viewer->running());
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Viewer, TheAboutBoxLinkTurnsOrangeUnderThePointer)
{
    constexpr Rgb aboutGrey = {189, 189, 189}, text = {0, 0, 0};
    constexpr int antialiased = 60;
    start();
    desktop.click(62, 12);
    ASSERT_TRUE(waitUntil([&] { return !desktop.windowsBesides(title).empty(); }));
    desktop.click(75, 40);
    Region box{};
    ASSERT_TRUE(screenShows("about", [&](const Screenshot& shot) {
        if (!desktop.hasWindow("About Zanthe"))
            return false;
        box = desktop.windowGeometry("About Zanthe");
        return box.width > 0 && shot.count(aboutGrey, box) > box.width * 20;
    }));
    // The link is the lowest line of text in the box.
    const auto hasText = [&](int y) { return last->count(text, {box.x, y, box.width, 1}, antialiased) > 0; };
    int bottom = box.y + box.height - 1;
    while (bottom > box.y && !hasText(bottom))
        --bottom;
    int top = bottom;
    while (top > box.y && hasText(top - 1))
        --top;
    ASSERT_GT(bottom, box.y);
    const Region link = {box.x, top, box.width, bottom - top + 1};

    desktop.moveTo(box.x + box.width / 2, (top + bottom) / 2);
    EXPECT_TRUE(
        screenShows("about-hovered", [&](const Screenshot& shot) { return shot.count(playTriangle, link) > 0; }));
    desktop.moveTo(box.x + 2, box.y + 2);
    EXPECT_TRUE(screenShows("about-left", [&](const Screenshot& shot) {
        return shot.count(playTriangle, link) == 0 && shot.count(text, link, antialiased) > 0;
    }));
    EXPECT_EQ(viewer->close(), 0) << viewer->log();
}

TEST_F(Viewer, ClosesWhenAskedWhileTheFileDialogComplainsOfAMissingFile)
{
    start();
    desktop.click(19, 12);
    ASSERT_TRUE(waitUntil([&] { return !desktop.windowsBesides(title).empty(); }));
    desktop.click(40, 40);
    ASSERT_TRUE(waitUntil([&] { return desktop.hasWindow("Choose package"); }));
    desktop.writeInto(desktop.windowOf("Choose package"), (folder / "missing.nqa").string());
    desktop.typeInto(desktop.windowOf("Choose package"), "Return");
    ASSERT_TRUE(screenShows("file-dialog-complains", [&](const Screenshot&) { return desktop.hasWindow("Error"); }));
    viewer->terminate();
    EXPECT_EQ(viewer->waitForExit(closingPatience), 0) << viewer->log();
    EXPECT_THAT(viewer->log(), HasSubstr(shutDown));
}

TEST_F(Viewer, PrintsItsUsageOnlyWhenAskedForHelpWithOrWithoutADisplay)
{
    const std::map<std::string, std::string> displays[] = {{}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}};
    for (const auto& display : displays)
        for (const char* const help : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(help) + (display.empty() ? " on the display" : " without a display"));
            viewer = std::make_unique<RunningViewer>(std::vector<std::string>{help, "package.nqa"}, display);
            EXPECT_EQ(viewer->waitForExit(), 0) << viewer->log();
            EXPECT_THAT(viewer->output(), AllOf(HasSubstr("Usage:"), HasSubstr("Open specified package")));
            EXPECT_FALSE(desktop.hasWindow(title));
        }
}

} // namespace
