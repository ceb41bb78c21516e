/*
 * Opens an X connection of its own, creates a GLX context on it and draws into a window known only
 * by its identifier. The constructor goes through display, configuration, refresh rate and context
 * in that order, and returns early without the first or the second, so the handles may be only
 * partly filled. A null context is the one sign of failure, which the other methods test before
 * they touch the display. The swap interval is left to the first successful makeCurrent, since
 * asking for it needs a current context.
 */
#include "nqi_viewer/DrawingConnection.h"

#include "foundation/Logger.h"

#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>

namespace nqi::wx {

namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_wx.DrawingConnection");

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

/// Errors of a context that the display refuses arrive as X errors; while one is made they are ignored, and the
/// null context tells.
class IgnoredErrors {
public:
    // Xlib's default handler ends the process on a protocol error, so without this a refused
    // context would never reach the fallback. The handler is one for the whole process, not for
    // this display, hence the narrow scopes.
    explicit IgnoredErrors(Display* display) : display_(display), previous_(XSetErrorHandler(ignore)) {}
    ~IgnoredErrors()
    {
        // Xlib buffers requests and errors arrive later. The round trip brings them in while
        // ignore is still installed; restoring first would hand them to the previous handler.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }

    IgnoredErrors(const IgnoredErrors&) = delete;
    IgnoredErrors& operator=(const IgnoredErrors&) = delete;

private:
    static int ignore(Display*, XErrorEvent*) { return 0; }

    Display* display_;
    XErrorHandler previous_;
};

GLXFBConfig findConfig(Display* display, int screen, int configId)
{
    const int wanted[] = {GLX_FBCONFIG_ID, configId, None};
    int count = 0;
    std::unique_ptr<GLXFBConfig, int (*)(void*)> configs(glXChooseFBConfig(display, screen, wanted, &count), XFree);
    // Only the array is freed on return. The configuration itself belongs to the display and stays
    // usable until that is closed.
    return configs && count > 0 ? configs.get()[0] : nullptr;
}

GLXContext createDefault(Display* display, GLXFBConfig config)
{
    const IgnoredErrors ignored(display);
    return glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
}

GLXContext createCompatibility(Display* display, GLXFBConfig config)
{
    const auto create = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    if (!create)
        return nullptr;
    const int attributes[] = {
        GLX_CONTEXT_MAJOR_VERSION_ARB,
        2,
        GLX_CONTEXT_MINOR_VERSION_ARB,
        1,
        GLX_CONTEXT_PROFILE_MASK_ARB,
        GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB,
        GLX_CONTEXT_FLAGS_ARB,
        GLX_CONTEXT_ROBUST_ACCESS_BIT_ARB | GLX_CONTEXT_RESET_ISOLATION_BIT_ARB,
        GLX_CONTEXT_RESET_NOTIFICATION_STRATEGY_ARB,
        GLX_LOSE_CONTEXT_ON_RESET_ARB,
        None,
    };
    const IgnoredErrors ignored(display);
    return create(display, config, nullptr, True, attributes);
}

/// Where the display cannot tell its refresh.
constexpr double usualRefreshRate = 60;

bool hasExtension(Display* display, int screen, const char* name)
{
    const char* extensions = glXQueryExtensionsString(display, screen);
    const std::size_t length = std::strlen(name);
    // Only whole names count. For "GLX_EXT_swap_control" in "GLX_EXT_swap_control_tear
    // GLX_EXT_swap_control", the hit at 0 is followed by an underscore and passed over; the search
    // resumes at 20, and the hit at 26, between a space and the end, matches. A null list gives
    // false.
    for (const char* found = extensions; found && (found = std::strstr(found, name)); found += length)
        if ((found == extensions || found[-1] == ' ') && (found[length] == ' ' || found[length] == '\0'))
            return true;
    return false;
}

template <class Function>
Function glxFunction(const char* name)
{
    return reinterpret_cast<Function>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

/// Asks that a swap wait for the display's next refresh, by the first of the drivers' ways that is offered; false
/// where none is. The context must be current.
bool askForSwapInterval(Display* display, int screen, GLXDrawable window)
{
    if (hasExtension(display, screen, "GLX_EXT_swap_control")) {
        if (const auto set = glxFunction<PFNGLXSWAPINTERVALEXTPROC>("glXSwapIntervalEXT")) {
            // This variant returns nothing and reports a refusal as an X error, so true means that
            // the interval was asked for, not that it was granted. The two below act on the
            // current context and return 0 on success.
            const IgnoredErrors ignored(display);
            set(display, window, 1);
            return true;
        }
    }
    if (hasExtension(display, screen, "GLX_MESA_swap_control"))
        if (const auto set = glxFunction<PFNGLXSWAPINTERVALMESAPROC>("glXSwapIntervalMESA"))
            return set(1) == 0;
    if (hasExtension(display, screen, "GLX_SGI_swap_control"))
        if (const auto set = glxFunction<PFNGLXSWAPINTERVALSGIPROC>("glXSwapIntervalSGI"))
            return set(1) == 0;
    return false;
}

double readRefreshRate(Display* display, int screen)
{
    int event = 0, error = 0;
    if (!XRRQueryExtension(display, &event, &error))
        return usualRefreshRate;
    std::unique_ptr<XRRScreenConfiguration, decltype(&XRRFreeScreenConfigInfo)> configuration(
        XRRGetScreenInfo(display, RootWindow(display, screen)), XRRFreeScreenConfigInfo);
    const short rate = configuration ? XRRConfigCurrentRate(configuration.get()) : 0;
    // A missing configuration and a rate of 0 both end in the usual 60, so callers can divide by
    // the result.
    return rate > 0 ? rate : usualRefreshRate;
}

} // namespace

struct DrawingConnection::Handles {
    std::unique_ptr<Display, DisplayCloser> display;
    GLXContext context = nullptr;
    GLXDrawable window = 0;
    int screen = 0;
    double refreshRate = usualRefreshRate;
    bool swapIntervalAsked = false;
};

DrawingConnection::DrawingConnection(const char* displayName, int screen, int configId, unsigned long window)
    : handles_(std::make_unique<Handles>())
{
    // A null name makes Xlib take the display from the DISPLAY variable.
    handles_->display.reset(XOpenDisplay(displayName));
    if (!handles_->display) {
        logger.err() << "Cannot open the display " << (displayName ? displayName : "");
        return;
    }
    Display* display = handles_->display.get();
    const GLXFBConfig config = findConfig(display, screen, configId);
    if (!config) {
        logger.err() << "The display has no frame buffer configuration " << configId;
        return;
    }
    // The window belongs to another connection: it is used here but never destroyed, and must
    // outlive the drawing.
    handles_->window = window;
    handles_->screen = screen;
    handles_->refreshRate = readRefreshRate(display, screen);
    handles_->context = createDefault(display, config);
    if (!handles_->context) {
        logger.info() << "The default context was refused, trying a compatibility profile";
        handles_->context = createCompatibility(display, config);
    }
    if (!handles_->context)
        logger.info() << "Cannot create an OpenGL context";
}

DrawingConnection::~DrawingConnection()
{
    // A context that is still current would only be marked for destruction. The order is release,
    // destroy, then close the display, which happens when handles_ goes after this body.
    releaseCurrent();
    if (handles_->context)
        glXDestroyContext(handles_->display.get(), handles_->context);
}

bool DrawingConnection::valid() const
{
    return handles_->context != nullptr;
}

bool DrawingConnection::makeCurrent()
{
    if (!valid() || !glXMakeCurrent(handles_->display.get(), handles_->window, handles_->context))
        return false;
    if (!handles_->swapIntervalAsked) {
        // Set before the answer is known, so a driver without a swap interval is asked once and
        // not on every frame. A failed glXMakeCurrent returns earlier and leaves the question for
        // the next call.
        handles_->swapIntervalAsked = true;
        const bool asked = askForSwapInterval(handles_->display.get(), handles_->screen, handles_->window);
        logger.info() << (asked ? "Swaps wait for the display's refresh" : "The driver offers no swap interval")
                      << "; the display refreshes " << handles_->refreshRate << " times a second";
    }
    return true;
}

double DrawingConnection::refreshRate() const
{
    return handles_->refreshRate;
}

void DrawingConnection::releaseCurrent()
{
    // The current context is kept per thread, so this acts only on the thread that holds this one
    // and leaves another object's context alone.
    if (valid() && glXGetCurrentContext() == handles_->context)
        glXMakeCurrent(handles_->display.get(), None, nullptr);
}

void DrawingConnection::swapBuffers()
{
    if (valid())
        glXSwapBuffers(handles_->display.get(), handles_->window);
}

} // namespace nqi::wx
