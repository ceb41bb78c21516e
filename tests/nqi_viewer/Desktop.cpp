/*
 * Drives X11 programs from tests: it starts X servers, window managers and the viewer as child
 * processes, sends input, and reads back pixels, geometry and window states. A display comes
 * first, since Desktop and WindowManager connect to it in their constructors and throw if they
 * cannot. Desktop works by two routes, shell commands through xdotool and Xlib requests over one
 * connection held for its lifetime, and window identifiers pass between the two as decimal
 * strings. The destructors end and reap the children; the viewer's output goes to files in a
 * temporary folder and is read from there on demand.
 */
#include "Desktop.h"

#include "support/Files.h"
#include "support/Wait.h"

#include <osg/Image>
#include <osgDB/WriteFile>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <stdexcept>

extern char** environ;

namespace test {

namespace {

// Each channel is compared on its own: with tolerance 10, (250, 5, 0) is near (255, 0, 0), but
// (240, 0, 0) is not, because red is off by 15.
bool near(const Rgb& pixel, const Rgb& color, int tolerance)
{
    return std::abs(pixel.red - color.red) <= tolerance && std::abs(pixel.green - color.green) <= tolerance &&
           std::abs(pixel.blue - color.blue) <= tolerance;
}

// Waits for the command to end. A nonzero exit status throws, which includes an xdotool search
// that finds no window.
void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("Failed: " + command);
}

} // namespace

VirtualDisplay::VirtualDisplay(int width, int height, Kind kind, const std::string& name)
{
    int announcement[2];
    // The server inherits the write end and is told its number through -displayfd, so this pipe
    // must not be close-on-exec.
    if (pipe(announcement) != 0)
        throw std::runtime_error("No pipe for the X server");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addclose(&files, announcement[0]);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(announcement[1]);
    std::vector<std::string> words =
        kind == Kind::framebuffer
            ? std::vector<std::string>{"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}
            : std::vector<std::string>{"Xephyr",      "-displayfd", fd,    "-screen", screen,
                                       "-resizeable", "-nolisten",  "tcp", "-noreset"};
    if (!name.empty())
        words.insert(words.begin() + 1, name);
    // The pointers refer into the strings of words, which must stay unchanged until the spawn has
    // returned.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int failed = posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    ::close(announcement[1]);
    // The server writes its display number and a newline once it is ready. The parent's write end
    // is closed by now, so a server that dies early gives end of file here instead of a read that
    // blocks forever.
    std::string number;
    char digit = 0;
    while (!failed && ::read(announcement[0], &digit, 1) == 1 && digit != '\n')
        number += digit;
    ::close(announcement[0]);
    if (failed || number.empty())
        throw std::runtime_error("The X server did not start");
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay()
{
    // Waiting after the signal means that the server has ended before the destructor returns.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

// The result is a line for the shell, so callers quote their own arguments. With display ":5",
// "click 1" becomes "DISPLAY=:5 xdotool click 1"; an empty display leaves the choice to the
// inherited environment.
std::string Desktop::xdotool(const std::string& arguments) const
{
    return (display_.empty() ? "" : "DISPLAY=" + display_ + " ") + "xdotool " + arguments;
}

// The region is clipped to the picture first, so parts outside add nothing: x = -5 with width 10
// leaves columns 0 to 4.
int Screenshot::count(const Rgb& color, const Region& region, int tolerance) const
{
    int found = 0;
    for (int y = std::max(region.y, 0); y < std::min(region.y + region.height, height_); ++y)
        for (int x = std::max(region.x, 0); x < std::min(region.x + region.width, width_); ++x)
            found += near(at(x, y), color, tolerance);
    return found;
}

Region Screenshot::bounds(const Rgb& color, int tolerance) const
{
    // The box starts inside out, so the first match sets all four edges, and right stays -1 only
    // if nothing matches. Matches in columns 3 to 7 give a width of 7 - 3 + 1 = 5.
    int left = width_, top = height_, right = -1, bottom = -1;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if (near(at(x, y), color, tolerance)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return {0, 0, 0, 0};
    return {left, top, right - left + 1, bottom - top + 1};
}

void Screenshot::save(const std::filesystem::path& path) const
{
    std::filesystem::create_directories(path.parent_path());
    const osg::ref_ptr image = new osg::Image;
    image->allocateImage(width_, height_, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            // The file's rows run upwards.
            unsigned char* pixel = image->data(x, height_ - 1 - y);
            const Rgb& color = at(x, y);
            pixel[0] = static_cast<unsigned char>(color.red);
            pixel[1] = static_cast<unsigned char>(color.green);
            pixel[2] = static_cast<unsigned char>(color.blue);
        }
    // osgDB chooses the image format by the path's extension.
    osgDB::writeImageFile(*image, path.string());
}

struct Desktop::Connection {
    Display* display;
};

Desktop::Desktop(const std::string& display)
    : connection_(new Connection{XOpenDisplay(display.empty() ? nullptr : display.c_str())}), display_(display)
{
    if (!connection_->display) {
        // The destructor does not run when the constructor throws, so the connection is freed
        // here.
        delete connection_;
        throw std::runtime_error("No X display");
    }
}

Desktop::~Desktop()
{
    XCloseDisplay(connection_->display);
    delete connection_;
}

Screenshot Desktop::shoot() const
{
    Display* display = connection_->display;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XImage* image = nullptr;
    // A screen whose size changes between the two requests refuses the picture: it is taken again at the new size.
    constexpr int tries = 100;
    // Xlib's default handler ends the process on a protocol error. The handler is shared by the
    // entire process, so the one that ignores errors is in place only for these requests.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    for (int tried = 0; !image && tried < tries; ++tried) {
        XGetWindowAttributes(display, root, &attributes);
        image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    }
    XSetErrorHandler(previous);
    if (!image)
        throw std::runtime_error("The screen gives no picture");
    std::vector<Rgb> pixels;
    pixels.reserve(static_cast<std::size_t>(attributes.width) * attributes.height);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) {
            // Reads the pixel as 24-bit colour with red in the high byte: 0xFF8000 gives (255,
            // 128, 0).
            const unsigned long pixel = XGetPixel(image, x, y);
            pixels.push_back({static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF),
                              static_cast<int>(pixel & 0xFF)});
        }
    XDestroyImage(image);
    return {attributes.width, attributes.height, std::move(pixels)};
}

// The title is placed in a regular expression anchored at both ends, so it has to match in full
// and its special characters keep their meaning. The answer is xdotool's exit status.
bool Desktop::hasWindow(const std::string& title) const
{
    return std::system(xdotool("search --onlyvisible --name '^" + title + "$' > /dev/null").c_str()) == 0;
}

Region Desktop::windowGeometry(const std::string& title) const
{
    const std::string command =
        xdotool("search --onlyvisible --name '^" + title + "$' getwindowgeometry --shell 2>/dev/null");
    FILE* output = popen(command.c_str(), "r");
    if (!output)
        throw std::runtime_error("Cannot run xdotool");
    // The --shell form prints lines such as WIDTH=640, split here at the equals sign. If no window
    // is found there are no such lines, and looking up the missing keys yields zeros.
    std::map<std::string, int> values;
    char line[128];
    while (std::fgets(line, sizeof line, output)) {
        const std::string text(line);
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            values[text.substr(0, equals)] = std::atoi(text.c_str() + equals + 1);
    }
    pclose(output);
    return {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

void Desktop::moveTo(int x, int y) const
{
    run(xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y)));
}

void Desktop::click(int x, int y, int button) const
{
    moveTo(x, y);
    run(xdotool("click " + std::to_string(button)));
}

void Desktop::doubleClick(int x, int y) const
{
    moveTo(x, y);
    // One xdotool run sends both clicks 60 ms apart, so starting a second process does not stretch
    // the gap.
    run(xdotool("click --repeat 2 --delay 60 1"));
}

void Desktop::type(const std::string& title, const std::string& keys, int delay) const
{
    // Chained behind the search, the key command sends its events to the window found.
    run(xdotool("search --onlyvisible --name '^" + title + "$' windowfocus --sync key --delay " +
                std::to_string(delay) + " " + keys));
}

void Desktop::press(const std::string& title, const std::string& keys, int delay) const
{
    // Focus and keys are two separate runs on purpose of delivery: without a search before it, the
    // key command goes through XTEST to whichever window has the focus, as a real keyboard does.
    // Chaining them would make this the same as type().
    run(xdotool("search --onlyvisible --name '^" + title + "$' windowfocus --sync"));
    run(xdotool("key --clearmodifiers --delay " + std::to_string(delay) + " " + keys));
}

std::vector<std::string> Desktop::windowsBesides(const std::string& title) const
{
    std::vector<std::string> windows;
    // The pattern '.' matches any class name that is not empty, and the depth of 1 keeps the
    // search to the root's direct children.
    FILE* list = popen(xdotool("search --onlyvisible --maxdepth 1 --class '.' 2>/dev/null").c_str(), "r");
    if (!list)
        return windows;
    char line[64];
    while (std::fgets(line, sizeof line, list)) {
        std::string window(line);
        // Cuts the line end, which would otherwise split the shell command below. For a blank line
        // the search gives npos, and npos + 1 is 0, so the string becomes empty.
        window.erase(window.find_last_not_of(" \n") + 1);
        const std::string named = "test \"$(" + xdotool("getwindowname " + window) + ")\" != '" + title + "'";
        if (std::system(named.c_str()) == 0)
            windows.push_back(window);
    }
    pclose(list);
    return windows;
}

void Desktop::typeInto(const std::string& window, const std::string& keys) const
{
    run(xdotool("windowfocus --sync " + window + " key --delay 50 " + keys));
}

// Takes literal characters, where typeInto() takes key names such as Return. The text stands
// between single quotes in the shell command and so must not contain one.
void Desktop::writeInto(const std::string& window, const std::string& text) const
{
    run(xdotool("windowfocus --sync " + window + " type --delay 50 '" + text + "'"));
}

namespace {

/// The window and every window within it that can be drawn into.
std::vector<Window> drawableTree(Display* display, Window top)
{
    std::vector<Window> tree{top};
    // The vector is queue and result at once: children are appended while the index advances,
    // which reaches every level. An index is used because the insertion may move the elements and
    // invalidate iterators.
    for (std::size_t next = 0; next < tree.size(); ++next) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, tree[next], &root, &parent, &children, &count) && children) {
            tree.insert(tree.end(), children, children + count);
            XFree(children);
        }
    }
    // Input-only windows have no pixels to damage, and a window may have gone since it was listed.
    std::erase_if(tree, [display](Window window) {
        XWindowAttributes attributes;
        return !XGetWindowAttributes(display, window, &attributes) || attributes.c_class != InputOutput;
    });
    return tree;
}

} // namespace

// Counts damage reports for each window during the span and returns the largest count, not the
// sum, so a frame that touches nested windows is not counted twice: 60 reports for a child and 30
// for its parent give 60.
long Desktop::framesDrawn(const std::string& title, std::chrono::milliseconds span) const
{
    Display* display = connection_->display;
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError))
        throw std::runtime_error("The X server reports no damage");
    const std::string window = windowOf(title);
    if (window.empty())
        throw std::runtime_error("No window " + title);
    std::vector<Damage> damages;
    for (const Window inside : drawableTree(display, std::stoul(window)))
        damages.push_back(XDamageCreate(display, inside, XDamageReportNonEmpty));
    XFlush(display);

    std::map<Drawable, long> frames;
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        // Waits at most 1 ms, so the deadline is checked even on a still screen. XPending is asked
        // after a timeout too, because events may already be in Xlib's own queue.
        poll(&connection, 1, 1);
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            // The server assigns the extension's event numbers at run time, so the type is
            // compared relative to the base queried above.
            if (event.type != damageEvent + XDamageNotify)
                continue;
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            ++frames[damage.drawable];
            // At this report level an event comes only when the damage turns from empty to not
            // empty. Without emptying it here, each window would report once and then fall silent.
            XDamageSubtract(display, damage.damage, None, None);
        }
    }
    for (const Damage damage : damages)
        XDamageDestroy(display, damage);
    // Passing True discards the events still queued, so late reports do not leak into the next
    // count on this connection.
    XSync(display, True);
    long most = 0;
    for (const auto& [drawable, count] : frames)
        most = std::max(most, count);
    return most;
}

std::string Desktop::windowOf(const std::string& title) const
{
    FILE* found = popen(xdotool("search --onlyvisible --name '^" + title + "$' 2>/dev/null").c_str(), "r");
    if (!found)
        return {};
    char line[64] = "";
    // Only the first line is used, so the first of several matching windows is taken; no match
    // gives an empty string.
    const bool any = std::fgets(line, sizeof line, found) != nullptr;
    pclose(found);
    std::string window = any ? line : "";
    window.erase(window.find_last_not_of(" \n") + 1);
    return window;
}

namespace {

/// A client message of that type about the window, with 32-bit data yet to fill.
XEvent clientMessage(Display* display, const std::string& window, const char* type)
{
    XEvent message{};
    message.xclient.type = ClientMessage;
    // The identifier must be a number: std::stoul throws on the empty string that windowOf()
    // returns when it finds nothing.
    message.xclient.window = std::stoul(window);
    message.xclient.message_type = XInternAtom(display, type, False);
    message.xclient.format = 32;
    return message;
}

} // namespace

void Desktop::pressCloseButton(const std::string& window) const
{
    Display* display = connection_->display;
    XEvent message = clientMessage(display, window, "WM_PROTOCOLS");
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    message.xclient.data.l[1] = CurrentTime;
    // With no event mask the message goes to the client that created the window. That program
    // decides whether to close; the window is not destroyed from here.
    XSendEvent(display, message.xclient.window, False, NoEventMask, &message);
    XFlush(display);
}

void Desktop::changeState(const std::string& window, StateChange change, const std::vector<std::string>& states) const
{
    Display* display = connection_->display;
    XEvent message = clientMessage(display, window, "_NET_WM_STATE");
    // The enumerator's number is sent as it is, so StateChange must keep the protocol's values: 0
    // removes, 1 adds, 2 toggles.
    message.xclient.data.l[0] = static_cast<long>(change);
    // One message has room for two states, in l[1] and l[2]; further ones are ignored.
    for (std::size_t index = 0; index < states.size() && index < 2; ++index)
        message.xclient.data.l[1 + index] = static_cast<long>(XInternAtom(display, states[index].c_str(), False));
    message.xclient.data.l[3] = 2; // From a pager or the user, as the manager's own keys are.
    // Unlike the close request this goes to the root window, with the masks under which a window
    // manager listens there.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XFlush(display);
}

Region Desktop::placeOf(const std::string& window) const
{
    Display* display = connection_->display;
    const Window id = std::stoul(window);
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // XGetGeometry gives a position relative to the parent, which may be the manager's frame.
    // Translating the window's own origin then overwrites x and y with screen coordinates.
    if (!XGetGeometry(display, id, &root, &x, &y, &width, &height, &border, &depth) ||
        !XTranslateCoordinates(display, id, root, 0, 0, &x, &y, &child))
        return {};
    return {x, y, static_cast<int>(width), static_cast<int>(height)};
}

void Desktop::resize(const std::string& window, int width, int height) const
{
    XResizeWindow(connection_->display, std::stoul(window), static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    // Only sends the request, so placeOf() may still give the old size right afterwards.
    XFlush(connection_->display);
}

std::vector<std::string> Desktop::states(const std::string& window) const
{
    Display* display = connection_->display;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<std::string> names;
    const long most = 64;
    // A window without the property answers with Success but no items, hence the second check on
    // the data.
    if (XGetWindowProperty(display, std::stoul(window), XInternAtom(display, "_NET_WM_STATE", False), 0, most, False,
                           XA_ATOM, &type, &format, &count, &after, &data) != Success ||
        !data)
        return names;
    // Xlib hands over 32-bit items as an array of long, the size of an Atom, whatever their width
    // on the wire.
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long index = 0; index < count; ++index)
        if (char* name = XGetAtomName(display, atoms[index])) {
            names.emplace_back(name);
            XFree(name);
        }
    XFree(data);
    return names;
}

void Desktop::minimise(const std::string& window) const
{
    Display* display = connection_->display;
    XIconifyWindow(display, std::stoul(window), DefaultScreen(display));
    XFlush(display);
}

void Desktop::activate(const std::string& window) const
{
    run(xdotool("windowactivate --sync " + window));
}

WindowManager::WindowManager(const std::string& display, Kind kind)
{
    // The map holds one value for each name, so a given display replaces the inherited DISPLAY
    // instead of standing beside it.
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        environment[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    if (!display.empty())
        environment["DISPLAY"] = display;
    std::vector<std::string> variables;
    for (const auto& [name, value] : environment)
        variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words =
        kind == Kind::openbox ? std::vector<std::string>{"openbox", "--sm-disable"} : std::vector<std::string>{"icewm"};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int failed = posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (failed)
        throw std::runtime_error("The window manager did not start");

    // A manager announces itself with a window of its own named on the root window.
    Display* connection = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!connection)
        throw std::runtime_error("No X display for the window manager");
    const Atom check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", False);
    // The wait ends on either of two events: the property holds its one window, or the manager has
    // exited. In the second case waitpid has reaped it, so the kill with signal 0 below fails and
    // tells the two apart.
    const bool announced = waitUntil([&] {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(connection, DefaultRootWindow(connection), check, 0, 1, False, XA_WINDOW,
                                              &type, &format, &count, &after, &data) == Success &&
                           count == 1;
        if (data)
            XFree(data);
        return found || waitpid(pid_, nullptr, WNOHANG) == pid_;
    });
    XCloseDisplay(connection);
    if (!announced || kill(pid_, 0) != 0)
        throw std::runtime_error("The window manager did not announce itself");
}

WindowManager::~WindowManager()
{
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

RunningViewer::RunningViewer(const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment,
                             const std::filesystem::path& program)
    : folder_(std::filesystem::temp_directory_path() /
              ("viewer-" + std::to_string(getpid()) + "-" + std::to_string(std::rand())))
{
    // The process identifier in the name separates test processes that run at once, the random
    // number the viewers within one of them.
    std::filesystem::create_directories(folder_);
    std::vector<std::string> words = {(program.empty() ? buildDir() / "nqi_viewer" : program).string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Written after the inherited variables, so the given values win over them.
    for (const auto& [name, value] : environment)
        variables[name] = value;
    std::vector<std::string> assignments;
    assignments.reserve(variables.size());
    for (const auto& [name, value] : variables)
        assignments.push_back(name + "=" + value);
    std::vector<char*> envp;
    envp.reserve(assignments.size() + 1);
    for (std::string& assignment : assignments)
        envp.push_back(assignment.data());
    envp.push_back(nullptr);

    int input[2];
    // Both ends are close-on-exec, but the duplicate made as descriptor 0 is not. The viewer thus
    // holds no write end itself, and its input stays open, without data, until input_ is closed.
    if (pipe2(input, O_CLOEXEC) != 0)
        throw std::runtime_error("Cannot make the viewer's standard input");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, input[0], 0);
    posix_spawn_file_actions_addopen(&files, 1, (folder_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, (folder_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int failed = posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    ::close(input[0]);
    input_ = input[1];
    if (failed)
        throw std::runtime_error("Cannot start the viewer");
}

RunningViewer::~RunningViewer()
{
    // running() reaps a viewer that has already ended, so the signal is sent only while the
    // identifier still belongs to it.
    if (running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    ::close(input_);
    std::error_code ignored;
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(folder_, ignored);
}

std::string RunningViewer::log() const
{
    return readFile(folder_ / "err");
}

std::string RunningViewer::output() const
{
    return readFile(folder_ / "out");
}

void RunningViewer::terminate() const
{
    signal(SIGTERM);
}

void RunningViewer::signal(int number) const
{
    kill(pid_, number);
}

bool RunningViewer::running()
{
    // waitpid can report an exit only once, so the status is kept; -1 means that no exit has been
    // seen yet.
    if (status_ != -1)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_)
        return true;
    // Follows the shell's convention: a viewer ended by SIGKILL, number 9, gives 128 + 9 = 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

long RunningViewer::mainThreadSwitches() const
{
    // The main thread's task has the process's identifier.
    const std::string status = readFile("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/status");
    long switches = 0;
    for (const char* field : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
        // The first name is also the tail of the second, so this relies on the kernel listing the
        // voluntary count first.
        const std::size_t at = status.find(field);
        if (at == std::string::npos)
            throw std::runtime_error("No " + std::string(field) + " in the status of the viewer's main thread");
        switches += std::stol(status.substr(at + std::char_traits<char>::length(field)));
    }
    return switches;
}

std::string RunningViewer::memoryMaps() const
{
    return readFile("/proc/" + std::to_string(pid_) + "/maps");
}

std::size_t RunningViewer::residentBytes(ResidentMemory which) const
{
    const std::string status = readFile("/proc/" + std::to_string(pid_) + "/status");
    // VmHWM is the highest resident size so far, VmRSS the present one.
    const char* field = which == ResidentMemory::Peak ? "VmHWM:" : "VmRSS:";
    const std::size_t at = status.find(field);
    if (at == std::string::npos)
        throw std::runtime_error("No " + std::string(field) + " in the status of the viewer");
    return std::stoul(status.substr(at + std::char_traits<char>::length(field))) * 1024; // Given in kB.
}

int RunningViewer::close()
{
    terminate();
    return waitForExit();
}

int RunningViewer::waitForExit(std::chrono::seconds patience)
{
    (void)waitUntil([&] { return !running(); }, patience);
    // Still -1 if the viewer has not ended when the patience runs out.
    return status_;
}

} // namespace test
