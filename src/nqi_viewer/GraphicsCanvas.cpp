#include "nqi_viewer/GraphicsCanvas.h"

#include "bindings/osgViewer/OsgViewerNamespace.h"
#include "foundation/Logger.h"
#include "nqi_viewer/GLAttributes.h"
#include "nqi_viewer/RenderThread.h"

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/thread.h>

#include <GL/glx.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <unordered_map>

namespace nqi::wx {

namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_wx.GraphicsCanvas");

/// Without a render thread, the timer asks for a frame this often, in milliseconds.
constexpr int framePeriod = 12;

/// How long a size change waits for the frame that shows it, in milliseconds.
constexpr int resizeWait = 500;

/// The scene graph turns window rows over as height - 1 - y, so a pointer on a pixel is given as the centre of that
/// pixel by these offsets, which make it land on the same pixel of the overlay.
constexpr float pixelCentreX = 0.5f;
constexpr float pixelCentreY = -0.5f;

/// The range of printable characters, which reach the scene graph in lower case.
constexpr int firstPrintable = 33, lastPrintable = 126;

/// Toolkit key codes that differ from the scene graph's key symbols: single codes, then ranges of codes that map in
/// order onto ranges of symbols.
std::unordered_map<int, int> makeSpecialKeys()
{
    std::unordered_map<int, int> keys = {
        {WXK_SPACE, 0x20},           {WXK_BACK, 0xFF08},
        {WXK_TAB, 0xFF09},           {WXK_CLEAR, 0xFF0B},
        {WXK_RETURN, 0xFF0D},        {WXK_PAUSE, 0xFF13},
        {WXK_SCROLL, 0xFF14},        {WXK_ESCAPE, 0xFF1B},
        {WXK_DELETE, 0xFFFF},        {WXK_PAGEUP, 0xFF55},
        {WXK_PAGEDOWN, 0xFF56},      {WXK_END, 0xFF57},
        {WXK_INSERT, 0xFF63},        {WXK_MENU, 0xFF67},
        {WXK_CANCEL, 0xFF69},        {WXK_HELP, 0xFF6A},
        {WXK_NUMLOCK, 0xFF7F},       {WXK_NUMPAD_SPACE, 0xFF80},
        {WXK_NUMPAD_TAB, 0xFF89},    {WXK_NUMPAD_ENTER, 0xFF8D},
        {WXK_NUMPAD_PAGEUP, 0xFF9A}, {WXK_NUMPAD_PAGEDOWN, 0xFF9B},
        {WXK_NUMPAD_EQUAL, 0xFFBD},  {WXK_SHIFT, 0xFFE1},
        {WXK_CONTROL, 0xFFE3},       {WXK_CAPITAL, 0xFFE5},
        {WXK_ALT, 0xFFE9},           {WXK_WINDOWS_LEFT, 0xFFEB},
        {WXK_WINDOWS_RIGHT, 0xFFEC},
    };
    const auto range = [&](int firstCode, int lastCode, int firstSymbol) {
        for (int code = firstCode; code <= lastCode; ++code)
            keys[code] = firstSymbol + (code - firstCode);
    };
    range(WXK_HOME, WXK_DOWN, 0xFF50);
    range(WXK_SELECT, WXK_EXECUTE, 0xFF60);
    range(WXK_NUMPAD_F1, WXK_NUMPAD_F4, 0xFF91);
    range(WXK_NUMPAD_HOME, WXK_NUMPAD_DOWN, 0xFF95);
    range(WXK_NUMPAD_END, WXK_NUMPAD_DELETE, 0xFF9C);
    range(WXK_NUMPAD_MULTIPLY, WXK_NUMPAD_DIVIDE, 0xFFAA);
    range(WXK_MULTIPLY, WXK_DIVIDE, 0xFFAA);
    range(WXK_NUMPAD0, WXK_NUMPAD9, 0xFFB0);
    range(WXK_F1, WXK_F24, 0xFFBE);
    return keys;
}

float wheelAmount(const wxMouseEvent& event)
{
    float amount = static_cast<float>(event.GetWheelRotation()) / static_cast<float>(event.GetWheelDelta()) *
                   static_cast<float>(event.GetLinesPerAction());
    return event.ControlDown() ? -amount : amount;
}

void defaultErrorHandler()
{
    try {
        throw;
    } catch (const std::exception& error) {
        logger.err() << "Catched exception: " << error.what();
        throw;
    }
}

/// Whether a window manager switches windows to full screen and back; without one the toolkit moves and sizes the
/// window itself.
bool managerMakesFullScreen(wxTopLevelWindow& top)
{
    GdkScreen* screen = gtk_widget_get_screen(top.GetHandle());
    return !GDK_IS_X11_SCREEN(screen) ||
           gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
}

/// The window's place and size as the X server has them, after every request made so far: the toolkit's own figures
/// lag behind until the server's notices arrive, and a request made from them in the meantime undoes the one before.
wxRect serverGeometry(wxTopLevelWindow& top)
{
    GdkWindow* window = gtk_widget_get_window(top.GetHandle());
    Display* display = GDK_WINDOW_XDISPLAY(window);
    const ::Window id = GDK_WINDOW_XID(window);
    ::Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, id, &root, &x, &y, &width, &height, &border, &depth) ||
        !XTranslateCoordinates(display, id, root, 0, 0, &x, &y, &child))
        return top.GetRect();
    return {x, y, static_cast<int>(width), static_cast<int>(height)};
}

/// Puts the window there at once, and makes that the toolkit's own request too, so that a request that the toolkit
/// still holds back cannot undo it later.
void placeWindow(wxTopLevelWindow& top, const wxRect& place)
{
    auto* window = GTK_WINDOW(top.GetHandle());
    gtk_window_move(window, place.x, place.y);
    gtk_window_resize(window, place.width, place.height);
    gdk_window_move_resize(gtk_widget_get_window(top.GetHandle()), place.x, place.y, place.width, place.height);
}

/// Shows the menu bar, and the canvas's siblings on the way up to the top-level window, only in windowed mode.
void showDecorations(wxWindow& canvas, bool windowed)
{
    wxWindow* child = &canvas;
    for (wxWindow* window = canvas.GetParent(); window; child = window, window = window->GetParent()) {
        for (wxWindow* sibling : window->GetChildren())
            if (!sibling->IsTopLevel() && sibling != child)
                sibling->Show(windowed);
        if (window->IsTopLevel()) {
            if (auto* frame = dynamic_cast<wxFrame*>(window))
                if (wxMenuBar* bar = frame->GetMenuBar())
                    bar->Show(windowed);
            return;
        }
    }
}

/// Asks the window manager for the state. The toolkit takes its own idea of the state from the manager's notices,
/// which trail the requests: after quick changes it may hold the state asked for already and skip the request, which
/// would leave the window in the state before.
void askManager(wxTopLevelWindow& top, bool fullScreen)
{
    auto* window = GTK_WINDOW(top.GetHandle());
    if (fullScreen)
        gtk_window_fullscreen(window);
    else
        gtk_window_unfullscreen(window);
}

/// The toolkit's report of a change of the window's state, which it takes from the window manager's state property.
gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer canvas)
{
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
        static_cast<GraphicsCanvas*>(canvas)->followWindowState(
            (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    return FALSE;
}

/// The screen changed its size, as when the display's resolution is changed.
void onScreenSize(GdkScreen*, gpointer canvas)
{
    static_cast<GraphicsCanvas*>(canvas)->followScreenSize();
}

} // namespace

wxBEGIN_EVENT_TABLE(GraphicsCanvas, wxGLCanvas) EVT_SIZE(GraphicsCanvas::OnSize) EVT_PAINT(GraphicsCanvas::OnPaint)
    EVT_ERASE_BACKGROUND(GraphicsCanvas::OnEraseBackground) EVT_SHOW(GraphicsCanvas::OnShow)
        EVT_KEY_DOWN(GraphicsCanvas::OnKeyDown) EVT_KEY_UP(GraphicsCanvas::OnKeyUp)
            EVT_LEFT_DCLICK(GraphicsCanvas::OnMouseDClick) EVT_LEFT_DOWN(GraphicsCanvas::OnMouseDown)
                EVT_MIDDLE_DOWN(GraphicsCanvas::OnMouseDown) EVT_RIGHT_DOWN(GraphicsCanvas::OnMouseDown)
                    EVT_LEFT_UP(GraphicsCanvas::OnMouseUp) EVT_MIDDLE_UP(GraphicsCanvas::OnMouseUp)
                        EVT_RIGHT_UP(GraphicsCanvas::OnMouseUp) EVT_MOTION(GraphicsCanvas::OnMouseMotion)
                            EVT_MOUSEWHEEL(GraphicsCanvas::OnMouseWheel) wxEND_EVENT_TABLE()

                                GraphicsCanvas::GraphicsCanvas(wxWindow* parent, RenderThread* renderThread)
    : wxGLCanvas(parent, GLAttributes::choose(), wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "GraphicsCanvas"),
      renderThread_(renderThread),
      timer_(this, wxWindow::NewControlId())
{
    const wxSize size = ToPhys(GetSize());
    width_ = std::max(size.x, 1);
    height_ = std::max(size.y, 1);
    Display* display = wxGetX11Display();
    displayName_ = DisplayString(display);
    screen_ = DefaultScreen(display);
    if (const auto* visual = static_cast<const XVisualInfo*>(GetXVisualInfo()))
        screen_ = visual->screen;
    if (GLXFBConfig* configs = GetGLXFBConfig())
        glXGetFBConfigAttrib(display, configs[0], GLX_FBCONFIG_ID, &configId_);
    init();
    watchWindowState();
}

GraphicsCanvas::~GraphicsCanvas()
{
    logger.info() << "Destroying...";
    if (watched_) {
        g_signal_handler_disconnect(watched_, watchHandler_);
        g_object_remove_weak_pointer(G_OBJECT(watched_), &watched_);
    }
    if (screenHandler_)
        g_signal_handler_disconnect(gdk_screen_get_default(), screenHandler_);
    if (graphicsWindow_)
        graphicsWindow_->detachCanvas();
    listeners_.clear();
    logger.info() << "Destroyed!";
}

void GraphicsCanvas::init()
{
    logger.info() << "Initing...";
    glContext_.reset();
    fullScreen_ = false;
    errorHandler_ = defaultErrorHandler;
    graphicsWindow_ = new GraphicsWindowWX(this);
    if (!renderThread_) {
        Bind(
            wxEVT_TIMER, [this](wxTimerEvent&) { frame(); }, timer_.GetId());
        timer_.Start(framePeriod);
    }
    logger.info() << "Inited!";
}

bool GraphicsCanvas::frame()
{
    if (!viewer_ || !shown_)
        return false;
    try {
        const nqlua::ApplicationFrame inFrame;
        // A script may replace the scene while the frame traverses it; the frame goes on in the one it began with.
        const osg::ref_ptr<osg::Node> scene = viewer_->getSceneData();
        viewer_->frame();
    } catch (...) {
        errorHandler_();
    }
    return true;
}

void GraphicsCanvas::postJob(Job job)
{
    if (renderThread_)
        renderThread_->post(std::move(job));
    else
        job();
}

bool GraphicsCanvas::initGLContext()
{
    logger.debug() << "Entering initGLContext";
    if (glContext_) {
        logger.err() << "initGLContext: already initialized";
        return false;
    }
    glContext_ = std::make_unique<DrawingConnection>(displayName_.c_str(), screen_, configId_, GetXWindow());
    if (!glContext_->valid()) {
        logger.info() << "initGLContext: Cannot create GL context";
        glContext_.reset();
    }
    return glContext_ != nullptr;
}

bool GraphicsCanvas::makeCurrent()
{
    if (!glContext_) {
        logger.err() << "makeCurrent: not initialized!";
        return false;
    }
    return glContext_->makeCurrent();
}

void GraphicsCanvas::swapBuffers()
{
    if (glContext_)
        glContext_->swapBuffers();
}

double GraphicsCanvas::refreshRate() const
{
    constexpr double usualRefreshRate = 60;
    return glContext_ ? glContext_->refreshRate() : usualRefreshRate;
}

void GraphicsCanvas::releaseCurrent()
{
    if (glContext_)
        glContext_->releaseCurrent();
}

void GraphicsCanvas::removeListener(Listener* listener)
{
    const auto found = std::find(listeners_.begin(), listeners_.end(), listener);
    if (found != listeners_.end())
        listeners_.erase(found);
}

int GraphicsCanvas::mapKey(int code)
{
    if (code >= firstPrintable && code <= lastPrintable)
        return code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code;
    static const std::unordered_map<int, int> specialKeys = makeSpecialKeys();
    const auto found = specialKeys.find(code);
    return found != specialKeys.end() ? found->second : code;
}

int GraphicsCanvas::mapMouseButton(int button)
{
    static const std::unordered_map<int, int> buttons = {
        {wxMOUSE_BTN_LEFT, Event::BUTTON_LEFT},
        {wxMOUSE_BTN_MIDDLE, Event::BUTTON_MIDDLE},
        {wxMOUSE_BTN_RIGHT, Event::BUTTON_RIGHT},
    };
    const auto found = buttons.find(button);
    return found != buttons.end() ? found->second : Event::BUTTON_LEFT;
}

void GraphicsCanvas::notify(const Event& event)
{
    for (Listener* listener : listeners_)
        listener->onEvent(event);
}

void GraphicsCanvas::updateShown()
{
    shown_ = IsShownOnScreen();
}

void GraphicsCanvas::setFullScreen(bool on)
{
    auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this));
    const bool managed = top && managerMakesFullScreen(*top);
    // A manager's reports trail the requests, so the state held may be one that the manager has already left for the
    // next request: it is asked every time, which it ignores for the state the window is in.
    if (fullScreen_ == on && !managed)
        return;
    if (!top) {
        showDecorations(*this, !on);
        return;
    }
    if (on && !managed)
        windowed_ = serverGeometry(*top);
    // A window manager's report of the new state comes with its resize, and the bar and the siblings change then,
    // so that the canvas takes one new size and not one before the resize and another after it.
    if (!managed)
        showDecorations(*this, !on);
    top->ShowFullScreen(on, wxFULLSCREEN_ALL);
    if (managed) {
        // The toolkit's own switch hides or shows the menu bar at once: back to the state the manager reported.
        showDecorations(*this, !managedState_);
        askManager(*top, on);
    } else {
        placeWindow(*top, on ? wxDisplay(top).GetGeometry() : windowed_);
    }
    fullScreen_ = on;
}

void GraphicsCanvas::followWindowState(bool on)
{
    managedState_ = on;
    showDecorations(*this, !on);
    if (fullScreen_ == on)
        return;
    logger.info() << (on ? "The window was put in full screen" : "The window was taken out of full screen");
    fullScreen_ = on;
    if (follower_)
        follower_(on);
}

void GraphicsCanvas::followScreenSize()
{
    auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this));
    // A window manager fits its full-screen windows to the screen itself.
    if (!fullScreen_ || !top || managerMakesFullScreen(*top))
        return;
    const wxRect screen = wxDisplay(top).GetGeometry();
    logger.info() << "The screen is " << screen.width << "x" << screen.height << " now; the full-screen view follows";
    placeWindow(*top, screen);
}

void GraphicsCanvas::watchWindowState()
{
    wxWindow* top = wxGetTopLevelParent(this);
    if (!top || !top->GetHandle())
        return;
    GtkWidget* widget = top->GetHandle();
    watchHandler_ = g_signal_connect(widget, "window-state-event", G_CALLBACK(onWindowState), this);
    watched_ = widget;
    g_object_add_weak_pointer(G_OBJECT(widget), &watched_);
    if (GdkScreen* screen = gdk_screen_get_default())
        screenHandler_ = g_signal_connect(screen, "size-changed", G_CALLBACK(onScreenSize), this);
}

void GraphicsCanvas::OnSize(wxSizeEvent& event)
{
    // The view is drawn in the window system's pixels, which a scaled desktop makes several of each of the toolkit's.
    const wxPoint position = ToPhys(GetPosition());
    const wxSize size = ToPhys(GetSize());
    const int x = std::max(position.x, 0), y = std::max(position.y, 0);
    const int width = std::max(size.x, 1), height = std::max(size.y, 1);
    width_ = width;
    height_ = height;
    updateShown();

    Job resize = [this, x, y, width, height] {
        if (!graphicsWindow_)
            return;
        graphicsWindow_->resized(x, y, width, height);
        osgGA::EventQueue& queue = *graphicsWindow_->getEventQueue();
        queue.windowResize(x, y, width, height, queue.getTime());
        graphicsWindow_->requestRedraw();
        Event resized;
        resized.type = Event::RESIZE;
        resized.width = width;
        resized.height = height;
        notify(resized);
    };
    if (renderThread_) {
        const auto drawn = std::make_shared<wxSemaphore>(0);
        renderThread_->post(std::move(resize), {}, [drawn] { drawn->Post(); });
        drawn->WaitTimeout(resizeWait);
    } else {
        resize();
    }
    event.Skip();
}

void GraphicsCanvas::OnPaint(wxPaintEvent& event)
{
    wxPaintDC validate(this);
    updateShown();
    event.Skip();
}

void GraphicsCanvas::OnEraseBackground(wxEraseEvent&) {}

void GraphicsCanvas::OnShow(wxShowEvent& event)
{
    updateShown();
    event.Skip();
}

void GraphicsCanvas::OnKeyDown(wxKeyEvent& event)
{
    const int code = event.GetKeyCode();
    keysDown_.insert(code);
    postJob([this, code] {
        osgGA::EventQueue& queue = *graphicsWindow_->getEventQueue();
        queue.keyPress(mapKey(code), queue.getTime(), 0);
        Event pressed;
        pressed.type = Event::KEY_DOWN;
        pressed.key = code;
        notify(pressed);
    });
    event.Skip();
}

void GraphicsCanvas::OnKeyUp(wxKeyEvent& event)
{
    const int code = event.GetKeyCode();
    // A key pressed in a dialog or a menu that then closed is released over the view: that release is the
    // dialog's, and goes nowhere.
    if (keysDown_.erase(code) == 0) {
        event.Skip();
        return;
    }
    postJob([this, code] {
        osgGA::EventQueue& queue = *graphicsWindow_->getEventQueue();
        queue.keyRelease(mapKey(code), queue.getTime(), 0);
        Event released;
        released.type = Event::KEY_UP;
        released.key = code;
        notify(released);
    });
    event.Skip();
}

void GraphicsCanvas::postMouse(const wxMouseEvent& event, int type)
{
    const wxPoint place = ToPhys(event.GetPosition());
    const int x = place.x, y = place.y;
    const int button = event.GetButton();
    postJob([this, x, y, button, type] {
        osgGA::EventQueue& queue = *graphicsWindow_->getEventQueue();
        const float sceneX = static_cast<float>(x) + pixelCentreX;
        const float sceneY = static_cast<float>(y) + pixelCentreY;
        const auto sceneButton = static_cast<unsigned>(button);
        switch (type) {
        case Event::MOUSE_DOWN:
            queue.mouseButtonPress(sceneX, sceneY, sceneButton, queue.getTime());
            break;
        case Event::MOUSE_UP:
            queue.mouseButtonRelease(sceneX, sceneY, sceneButton, queue.getTime());
            break;
        case Event::MOUSE_DOUBLE_CLICK:
            queue.mouseDoubleButtonPress(sceneX, sceneY, sceneButton, queue.getTime());
            break;
        default:
            queue.mouseMotion(sceneX, sceneY, queue.getTime());
            break;
        }
        Event mouse;
        mouse.type = type;
        mouse.button = mapMouseButton(button);
        mouse.x = x;
        mouse.y = y;
        notify(mouse);
    });
}

void GraphicsCanvas::OnMouseDown(wxMouseEvent& event)
{
    postMouse(event, Event::MOUSE_DOWN);
    event.Skip();
}

void GraphicsCanvas::OnMouseUp(wxMouseEvent& event)
{
    postMouse(event, Event::MOUSE_UP);
    event.Skip();
}

void GraphicsCanvas::OnMouseDClick(wxMouseEvent& event)
{
    postMouse(event, Event::MOUSE_DOUBLE_CLICK);
    event.Skip();
}

void GraphicsCanvas::OnMouseMotion(wxMouseEvent& event)
{
    postMouse(event, Event::MOUSE_MOVE);
    event.Skip();
}

void GraphicsCanvas::OnMouseWheel(wxMouseEvent& event)
{
    const float amount = wheelAmount(event);
    postJob([this, amount] {
        osgGA::EventQueue& queue = *graphicsWindow_->getEventQueue();
        queue.mouseScroll(amount > 0 ? osgGA::GUIEventAdapter::SCROLL_UP : osgGA::GUIEventAdapter::SCROLL_DOWN,
                          queue.getTime());
        Event wheel;
        wheel.type = Event::MOUSE_WHEEL;
        wheel.wheel = static_cast<int>(amount);
        notify(wheel);
    });
    event.Skip();
}

} // namespace nqi::wx
