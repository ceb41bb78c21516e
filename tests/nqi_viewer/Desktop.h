#pragma once

#include "support/Wait.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test {

/// An 8-bit colour.
struct Rgb {
    int red, green, blue;
};

/// What the viewer shows and writes, as its tests look for it: the orange of the start button's triangle, a count
/// of pixels comfortably less than a picture of the overlay shows of its colour and more than antialiasing makes
/// elsewhere, the window's title, and the record once the viewer is ready to draw.
constexpr Rgb playTriangle = {241, 144, 39};
constexpr int visible = 500;
inline const char* const title = "Zanthe";
inline const char* const ready = "setupShaderComposition done.";

/// A rectangle of screen pixels.
struct Region {
    int x, y, width, height;
};

/// One picture of the whole screen; row 0 is the top.
class Screenshot {
public:
    Screenshot(int width, int height, std::vector<Rgb> pixels)
        : width_(width), height_(height), pixels_(std::move(pixels))
    {
    }

    int width() const { return width_; }
    int height() const { return height_; }
    const Rgb& at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }

    /// The pixels within the tolerance of the colour in every channel, in the region (the whole screen by default).
    int count(const Rgb& color, int tolerance = 6) const { return count(color, {0, 0, width_, height_}, tolerance); }
    int count(const Rgb& color, const Region& region, int tolerance = 6) const;

    /// The smallest rectangle around the pixels of that colour; empty when there are none.
    Region bounds(const Rgb& color, int tolerance = 6) const;

    /// Writes a PNG, to look at.
    void save(const std::filesystem::path& path) const;

private:
    int width_, height_;
    std::vector<Rgb> pixels_;
};

/// A virtual X server of its own, of one screen of that size, without a window manager; it ends with the object.
/// A nested one shows its screen in a window of the test's display, and takes the size of that window as the size
/// of its screen, as a monitor whose resolution is changed. It takes the first free display number, or the one named.
class VirtualDisplay {
public:
    enum class Kind { framebuffer, nested };

    VirtualDisplay(int width, int height, Kind kind = Kind::framebuffer, const std::string& name = {});
    ~VirtualDisplay();

    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    /// Its name, as DISPLAY gives it.
    const std::string& name() const { return name_; }

private:
    int pid_ = -1;
    std::string name_;
};

/// A window manager on the display, running once it has announced itself on the root window; it ends with the
/// object. Openbox, or IceWM with its task bar along the bottom of the screen.
class WindowManager {
public:
    enum class Kind { openbox, icewm };

    explicit WindowManager(const std::string& display = {}, Kind kind = Kind::openbox);
    ~WindowManager();

    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    int pid_ = -1;
};

/// An X display, the test's own by default, driven as a user would, with xdotool.
class Desktop {
public:
    explicit Desktop(const std::string& display = {});
    ~Desktop();

    Screenshot shoot() const;

    /// Whether a top-level window of exactly that title is mapped.
    bool hasWindow(const std::string& title) const;

    /// The place and size of the window of that title.
    Region windowGeometry(const std::string& title) const;

    void moveTo(int x, int y) const;
    void click(int x, int y, int button = 1) const;
    void doubleClick(int x, int y) const;

    /// Types the keys (xdotool's names) into the window of that title, which gets the focus first, with the
    /// milliseconds between them.
    void type(const std::string& title, const std::string& keys, int delay = 50) const;

    /// The visible top-level windows whose title is not the one given: the dialogs of an application.
    std::vector<std::string> windowsBesides(const std::string& title) const;

    /// Gives the window of that title the focus, then presses the keys (xdotool's names) as a keyboard does, with the
    /// milliseconds between them. Unlike type(), which sends the releases to the window it found, this leaves no key
    /// held down when the window changes under the keys, as under a window manager when it goes to full screen.
    void press(const std::string& title, const std::string& keys, int delay = 50) const;

    /// Types the keys into the window of that id.
    void typeInto(const std::string& window, const std::string& keys) const;

    /// Types the text into the window of that id.
    void writeInto(const std::string& window, const std::string& text) const;

    /// How many frames were drawn into the window of that title, or a window within it, during the span, as the X
    /// server's damage reports tell: frames drawn closer together than the reports are read count once.
    long framesDrawn(const std::string& title, std::chrono::milliseconds span) const;

    /// The id of the visible top-level window of exactly that title; empty when there is none.
    std::string windowOf(const std::string& title) const;

    /// Asks the window of that id to close, as its close button does: the window manager's message.
    void pressCloseButton(const std::string& window) const;

    /// What a window manager is asked to do with a state of a window, as its keys and pagers ask.
    enum class StateChange { remove = 0, add = 1, toggle = 2 };

    /// Asks the window manager to change the window's states (of _NET_WM_STATE: "_NET_WM_STATE_FULLSCREEN",
    /// "_NET_WM_STATE_MAXIMIZED_VERT", ...; one or two).
    void changeState(const std::string& window, StateChange change, const std::vector<std::string>& states) const;

    /// The place on the screen and the size of the window of that id, as the X server has them; under a window manager
    /// that is the window within the manager's frame.
    Region placeOf(const std::string& window) const;

    /// The states of the window (_NET_WM_STATE) as its window manager has set them.
    std::vector<std::string> states(const std::string& window) const;

    /// Asks for that size of the window, as dragging its border does; a window manager may give it another.
    void resize(const std::string& window, int width, int height) const;

    /// Asks the window manager to minimise the window.
    void minimise(const std::string& window) const;

    /// Shows the window of that id again and gives it the focus, as a task bar does.
    void activate(const std::string& window) const;

private:
    /// The xdotool command with the arguments, on this display.
    std::string xdotool(const std::string& arguments) const;

    struct Connection;
    Connection* connection_;
    std::string display_;
};

/// How long a close may take, however the scripts behave: the viewer gives its render thread 5 s of work and 30 s in
/// all (10 and 60 s in a sanitizer build), and time to spare.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::chrono::seconds closingPatience(150);
#else
inline constexpr std::chrono::seconds closingPatience(60);
#endif

/// The viewer, run from the build with its output kept, and a standard input that stays open with nothing to read.
/// The destructor ends it if it still runs.
class RunningViewer {
public:
    /// Runs the program, which is the build's viewer by default.
    RunningViewer(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                  const std::filesystem::path& program = {});
    ~RunningViewer();

    /// Its standard error, where its log goes, and its standard output.
    std::string log() const;
    std::string output() const;

    /// Asks it to end, as the system does.
    void terminate() const;

    /// Sends it the signal.
    void signal(int number) const;

    /// Its exit status, once it has ended by itself; -1 when it has not within the patience.
    int waitForExit(std::chrono::seconds patience = test::patience);

    /// Asks it to end and gives its exit status, as waitForExit() does.
    int close();

    bool running();

    /// How often its main thread, which runs the toolkit, has left a processor so far: once a wait or a preemption.
    long mainThreadSwitches() const;

    /// What is mapped into its memory (its /proc maps): which libraries it has loaded, for one.
    std::string memoryMaps() const;

    enum class ResidentMemory { Now, Peak };

    /// The bytes of its memory that are in RAM, now or at their most so far.
    std::size_t residentBytes(ResidentMemory which) const;

private:
    std::filesystem::path folder_;
    int input_ = -1; ///< Its standard input, which stays open and gives nothing.
    int pid_;
    int status_ = -1;
};

} // namespace test
