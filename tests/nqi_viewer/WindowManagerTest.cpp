// The viewer under a window manager, which changes the window on its own: its keys, a pager's requests, minimising.
// Whatever changed the window, the viewer's full-screen mode, its menu bar and its keys have to match it.

#include "Desktop.h"
#include "support/Files.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <osg/Image>
#include <osgDB/WriteFile>

#include <algorithm>
#include <functional>

using namespace test;
namespace fs = std::filesystem;

namespace {

constexpr Rgb noCameraFace = {61, 61, 66};
constexpr Rgb menuBar = {246, 245, 244};

/// How far a centre may lie from where it should, in pixels: the face has an even size on an odd centre.
constexpr int centreSlack = 2;

constexpr const char* fullScreenState = "_NET_WM_STATE_FULLSCREEN";
constexpr const char* maximisedStates[] = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"};

bool operator==(const Region& a, const Region& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string describe(const Region& region)
{
    return std::to_string(region.x) + "," + std::to_string(region.y) + " " + std::to_string(region.width) + "x" +
           std::to_string(region.height);
}

/// The viewer without cameras, which shows the no-camera face in the middle of its view, under a window manager:
/// openbox unless said otherwise.
class ViewerUnderManager : public testing::Test {
protected:
    explicit ViewerUnderManager(WindowManager::Kind manager = WindowManager::Kind::openbox) : windowManager({}, manager)
    {
    }

    void SetUp() override
    {
        viewer = std::make_unique<RunningViewer>(std::vector<std::string>{},
                                                 std::map<std::string, std::string>{{"NQ_CAMERAS", ""}});
        ASSERT_TRUE(waitUntil([&] { return viewer->log().find(ready) != std::string::npos || !viewer->running(); }))
            << viewer->log();
        ASSERT_TRUE(waitUntil([&] { return !(window = desktop.windowOf(title)).empty(); }));
        const Screenshot whole = desktop.shoot();
        screen = {0, 0, whole.width(), whole.height()};
        // The manager has placed the window once the view shows the face below the menu bar.
        std::unique_ptr<Screenshot> shot;
        const bool placed = waitUntil([&] {
            windowed = desktop.placeOf(window);
            shot = std::make_unique<Screenshot>(desktop.shoot());
            return showsWindowed(*shot, windowed);
        });
        const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        shot->save(buildDir() / "test-output/nqi_viewer" / ("manager-placed-" + test + ".png"));
        const int bar = barHeight(*shot, windowed);
        ASSERT_TRUE(placed) << "window at " << describe(windowed) << ", its menu bar " << bar
                            << " high, the face below it at "
                            << describe(faceWithin(
                                   *shot, {windowed.x, windowed.y + bar, windowed.width, windowed.height - bar}))
                            << "\n"
                            << viewer->log();
    }

    void TearDown() override
    {
        if (viewer) {
            EXPECT_EQ(viewer->close(), 0) << viewer->log();
        }
    }

    bool managerSaysFullScreen() const
    {
        const std::vector<std::string> now = desktop.states(window);
        return std::find(now.begin(), now.end(), fullScreenState) != now.end();
    }

    /// The box around the face's pixels within the region; empty when there are none.
    static Region faceWithin(const Screenshot& shot, const Region& region)
    {
        int left = region.x + region.width, top = region.y + region.height, right = -1, bottom = -1;
        for (int y = std::max(region.y, 0); y < std::min(region.y + region.height, shot.height()); ++y)
            for (int x = std::max(region.x, 0); x < std::min(region.x + region.width, shot.width()); ++x)
                if (shot.count(noCameraFace, {x, y, 1, 1}) == 1) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        return right < 0 ? Region{} : Region{left, top, right - left + 1, bottom - top + 1};
    }

    /// The face in the middle of the region, horizontally and vertically.
    static bool faceCentredIn(const Screenshot& shot, const Region& region)
    {
        const Region face = faceWithin(shot, region);
        return face.width > 0 && std::abs(2 * face.x + face.width - (2 * region.x + region.width)) <= 2 * centreSlack &&
               std::abs(2 * face.y + face.height - (2 * region.y + region.height)) <= 2 * centreSlack;
    }

    /// The rows of the menu bar at the top of the region: rows mostly of its colour.
    static int barHeight(const Screenshot& shot, const Region& region)
    {
        int rows = 0;
        while (rows < region.height / 4 &&
               shot.count(menuBar, {region.x, region.y + rows, region.width, 1}) > region.width / 2)
            ++rows;
        return rows;
    }

    /// A window at that place with its menu bar, and the view below the bar showing the whole picture.
    static bool showsWindowed(const Screenshot& shot, const Region& place)
    {
        const int bar = barHeight(shot, place);
        return bar > 0 && faceCentredIn(shot, {place.x, place.y + bar, place.width, place.height - bar});
    }

    /// The window covers the screen, the manager says it is in full screen, there is no menu bar and the whole
    /// picture fills the screen.
    bool isFullScreen()
    {
        last = std::make_unique<Screenshot>(desktop.shoot());
        return desktop.placeOf(window) == screen && managerSaysFullScreen() && barHeight(*last, screen) == 0 &&
               faceCentredIn(*last, screen);
    }

    /// Back where it was (or at another place, as after maximising), not in full screen, with the menu bar.
    bool isWindowedAt(const Region& place)
    {
        last = std::make_unique<Screenshot>(desktop.shoot());
        return desktop.placeOf(window) == place && !managerSaysFullScreen() && showsWindowed(*last, place);
    }

    enum class Mode { windowed, fullScreen };

    /// Waits until the window is in that mode, and saves the last screenshot under the name.
    bool reaches(Mode mode, const std::string& name, const Region& windowedPlace)
    {
        const bool reached =
            waitUntil([&] { return mode == Mode::fullScreen ? isFullScreen() : isWindowedAt(windowedPlace); });
        last->save(buildDir() / "test-output/nqi_viewer" / ("manager-" + name + ".png"));
        return reached;
    }

    void keys(const std::string& keys, int delay = 50) const { desktop.press(title, keys, delay); }
    void manager(Desktop::StateChange change) const { desktop.changeState(window, change, {fullScreenState}); }
    void doubleClick() const
    {
        const Region now = desktop.placeOf(window);
        desktop.doubleClick(now.x + now.width / 4, now.y + now.height / 3);
    }

    struct Step {
        const char* what;
        std::function<void()> act;
        Mode mode;
    };

    /// Takes the steps in order, each once the one before has shown its mode.
    void follow(const std::vector<Step>& steps, const Region& windowedPlace)
    {
        int number = 0;
        for (const auto& [what, act, mode] : steps) {
            SCOPED_TRACE(what);
            act();
            const std::string name = std::to_string(++number) + "-" + what;
            ASSERT_TRUE(reaches(mode, name, windowedPlace))
                << "window at " << describe(desktop.placeOf(window)) << ", manager says "
                << (managerSaysFullScreen() ? "full screen" : "windowed") << "\n"
                << viewer->log();
        }
    }

    Desktop desktop;
    WindowManager windowManager;
    std::unique_ptr<RunningViewer> viewer;
    std::string window;
    Region screen{}, windowed{};
    std::unique_ptr<Screenshot> last;
};

class UnderWindowManager : public ViewerUnderManager {};

/// The same under each of the window managers.
class UnderEachWindowManager : public ViewerUnderManager, public testing::WithParamInterface<WindowManager::Kind> {
protected:
    UnderEachWindowManager() : ViewerUnderManager(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Managers, UnderEachWindowManager,
                         testing::Values(WindowManager::Kind::openbox, WindowManager::Kind::icewm),
                         [](const auto& info) {
                             return info.param == WindowManager::Kind::openbox ? "openbox" : "icewm";
                         });

using Change = Desktop::StateChange;

TEST_F(UnderWindowManager, FollowsFullScreenEndedOrMadeByTheManager)
{
    follow(
        {
            {"ctrl-shift-f", [&] { keys("ctrl+shift+f"); }, Mode::fullScreen},
            {"manager-ends", [&] { manager(Change::remove); }, Mode::windowed},
            {"ctrl-shift-f-again", [&] { keys("ctrl+shift+f"); }, Mode::fullScreen},
            {"manager-toggles-off", [&] { manager(Change::toggle); }, Mode::windowed},
            {"double-click-on", [&] { doubleClick(); }, Mode::fullScreen},
            {"escape", [&] { keys("Escape"); }, Mode::windowed},
            {"manager-makes", [&] { manager(Change::add); }, Mode::fullScreen},
            {"escape-leaves-it", [&] { keys("Escape"); }, Mode::windowed},
            {"manager-toggles-on", [&] { manager(Change::toggle); }, Mode::fullScreen},
            {"double-click-off", [&] { doubleClick(); }, Mode::windowed},
            {"manager-makes-again", [&] { manager(Change::add); }, Mode::fullScreen},
            {"ctrl-shift-f-keeps-it", [&] { keys("ctrl+shift+f"); }, Mode::fullScreen},
            {"escape-at-last", [&] { keys("Escape"); }, Mode::windowed},
        },
        windowed);
}

TEST_F(UnderWindowManager, SurvivesMinimisingAndReturnsToTheMaximisedWindow)
{
    follow(
        {
            {"before-minimising", [&] { keys("ctrl+shift+f"); }, Mode::fullScreen},
            {"minimised-and-back",
             [&] {
                 desktop.minimise(window);
                 ASSERT_TRUE(waitUntil([&] { return desktop.windowOf(title).empty(); }));
                 desktop.activate(window);
             },
             Mode::fullScreen},
            {"escape-after-minimising", [&] { keys("Escape"); }, Mode::windowed},
        },
        windowed);

    desktop.changeState(window, Change::add, {maximisedStates[0], maximisedStates[1]});
    Region maximised{};
    ASSERT_TRUE(waitUntil([&] {
        maximised = desktop.placeOf(window);
        return maximised.width > windowed.width && maximised.height > windowed.height &&
               showsWindowed(desktop.shoot(), maximised);
    })) << describe(maximised);
    follow(
        {
            {"maximised-ctrl-shift-f", [&] { keys("ctrl+shift+f"); }, Mode::fullScreen},
            {"maximised-escape", [&] { keys("Escape"); }, Mode::windowed},
            {"maximised-manager-makes", [&] { manager(Change::add); }, Mode::fullScreen},
            {"maximised-manager-ends", [&] { manager(Change::remove); }, Mode::windowed},
        },
        maximised);
    desktop.changeState(window, Change::remove, {maximisedStates[0], maximisedStates[1]});
    follow({{"restored", [] {}, Mode::windowed}}, windowed);
}

TEST_F(UnderWindowManager, EndsInTheModeOfTheLastOfQuickSwitches)
{
    // Ten switches by the menu's key and by Escape, at several paces, then the window manager's own.
    for (const int delay : {0, 30, 300}) {
        SCOPED_TRACE("switches " + std::to_string(delay) + " ms apart");
        std::string switches;
        for (int count = 0; count < 5; ++count)
            switches += " ctrl+shift+f Escape";
        keys(switches + " ctrl+shift+f", delay);
        ASSERT_TRUE(reaches(Mode::fullScreen, "switches-" + std::to_string(delay), windowed));
        std::string back;
        for (int count = 0; count < 5; ++count)
            back += " Escape ctrl+shift+f";
        keys(back, delay);
        ASSERT_TRUE(reaches(Mode::fullScreen, "switches-back-" + std::to_string(delay), windowed));
        keys("Escape");
        ASSERT_TRUE(reaches(Mode::windowed, "switches-left-" + std::to_string(delay), windowed));
    }
    for (int count = 0; count < 5; ++count)
        manager(Change::toggle);
    ASSERT_TRUE(reaches(Mode::fullScreen, "manager-switches", windowed));
    // And the viewer closes in order from full screen.
}

TEST_P(UnderEachWindowManager, KeepsFullScreenWhenEscapeEndsADialog)
{
    constexpr const char* dialog = "Choose package";
    const auto openAndEscape = [&](const std::string& closingKeys) {
        return [&, closingKeys] {
            keys("ctrl+o");
            ASSERT_TRUE(waitUntil([&] { return desktop.hasWindow(dialog); })) << viewer->log();
            // Pressed in the dialog; the release comes once the dialog has gone, to the view.
            desktop.press(dialog, closingKeys);
            ASSERT_TRUE(waitUntil([&] { return !desktop.hasWindow(dialog); })) << viewer->log();
        };
    };
    // A double click, which comes after the release, tells whether the release left full screen.
    follow(
        {
            {"full-screen", [&] { keys("ctrl+shift+f"); }, Mode::fullScreen},
            {"dialog-escaped", openAndEscape("Escape"), Mode::fullScreen},
            {"double-click-leaves", [&] { doubleClick(); }, Mode::windowed},
            {"full-screen-again", [&] { keys("ctrl+shift+f"); }, Mode::fullScreen},
            {"dialog-escaped-slowly", openAndEscape("Escape"), Mode::fullScreen},
            {"escape-in-the-view-leaves", [&] { keys("Escape"); }, Mode::windowed},
        },
        windowed);
}

class EachWindowManager : public testing::TestWithParam<WindowManager::Kind> {};

INSTANTIATE_TEST_SUITE_P(Managers, EachWindowManager,
                         testing::Values(WindowManager::Kind::openbox, WindowManager::Kind::icewm),
                         [](const auto& info) {
                             return info.param == WindowManager::Kind::openbox ? "openbox" : "icewm";
                         });

TEST_P(EachWindowManager, ShowsTheWholePictureInTheSmallestWindow)
{
    constexpr Rgb picture = {255, 255, 0}, frame = {241, 101, 34};
    TemporaryDirectory folder;
    const osg::ref_ptr image = new osg::Image;
    image->allocateImage(320, 240, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (int row = 0; row < 240; ++row)
        for (int column = 0; column < 320; ++column)
            std::copy_n(std::array<unsigned char, 3>{255, 255, 0}.data(), 3, image->data(column, row));
    ASSERT_TRUE(osgDB::writeImageFile(*image, (folder / "camera.png").string()));

    Desktop desktop;
    WindowManager manager({}, GetParam());
    RunningViewer viewer({}, {{"NQ_CAMERAS", (folder / "camera.png").string()}});
    std::string window;
    ASSERT_TRUE(waitUntil([&] { return !(window = desktop.windowOf(title)).empty(); }));
    ASSERT_TRUE(waitUntil([&] { return desktop.shoot().count(picture) > visible; })) << viewer.log();
    desktop.resize(window, 100, 80);
    // The view below the menu bar shows the framed picture whole, in its middle.
    Region place{}, shown{}, framed{};
    int bar = 0;
    std::unique_ptr<Screenshot> last;
    const bool whole = waitUntil([&] {
        place = desktop.placeOf(window);
        last = std::make_unique<Screenshot>(desktop.shoot());
        for (bar = 0; bar < place.height / 2 &&
                      last->count(menuBar, {place.x, place.y + bar, place.width, 1}) > place.width / 2;)
            ++bar;
        shown = last->bounds(picture);
        framed = last->bounds(frame);
        const int above = framed.y - (place.y + bar), below = place.y + place.height - (framed.y + framed.height);
        return place.width < 600 && bar > 0 && shown.width > 0 && framed.y < shown.y && framed.x < shown.x &&
               framed.y + framed.height > shown.y + shown.height && framed.x + framed.width > shown.x + shown.width &&
               above > 0 && below > 0 && std::abs(above - below) <= 2;
    });
    last->save(buildDir() / "test-output/nqi_viewer/manager-smallest.png");
    EXPECT_TRUE(whole) << "window at " << describe(place) << " with its bar " << bar << " high, the picture at "
                       << describe(shown) << " in its frame at " << describe(framed);
    EXPECT_EQ(viewer.close(), 0) << viewer.log();
}

} // namespace
