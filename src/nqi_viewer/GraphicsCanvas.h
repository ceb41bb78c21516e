#pragma once

#include "nqi_viewer/DrawingConnection.h"
#include "nqi_viewer/GraphicsWindowWX.h"
#include "runtime/Window.h"

#include <osgViewer/Viewer>

#include <wx/glcanvas.h>
#include <wx/timer.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>

namespace nqi::wx {

class RenderThread;

/// The window the scene is drawn into. It turns the toolkit's input into events of the scene graph's event queue
/// and of its listeners, both delivered by jobs on the render thread; it draws a frame on request, owns the OpenGL
/// context and the embedded graphics window, and switches its top-level window to full screen. Without a render
/// thread, jobs run at once and a timer draws the frames.
class GraphicsCanvas : public wxGLCanvas, public Window {
public:
    using Job = std::function<void()>;

    /// GUI thread.
    GraphicsCanvas(wxWindow* parent, RenderThread* renderThread);
    ~GraphicsCanvas() override;

    /// Draws one frame; false when there is no viewer or the canvas is not on screen. What a frame throws goes to
    /// the error handler, which by default logs it and throws it on.
    bool frame();

    /// GUI thread: hands the job to the render thread.
    void postJob(Job job);

    /// Render thread.
    void setViewer(osgViewer::Viewer* viewer) { viewer_ = viewer; }
    GraphicsWindowWX* getGraphicsWindow() const { return graphicsWindow_.get(); }
    void releaseGraphicsWindow() { graphicsWindow_ = nullptr; }

    /// Render thread: the default context, else a compatibility 2.1 one, on an X connection of the render thread's
    /// own (see DrawingConnection).
    bool initGLContext();
    bool makeCurrent();
    void swapBuffers();

    /// Render thread: the display's refresh, in frames a second; 60 before the context is made.
    double refreshRate() const;

    /// Render thread, once it draws no more: the context is current nowhere, and may go with the canvas.
    void releaseCurrent();

    /// GUI thread. Hides the canvas's sibling windows on the way up and the menu bar in full screen; under a window
    /// manager they change when the manager reports the new state. Requests take effect in the order they are made,
    /// however fast they come and whether or not a window manager runs. Without a manager a request for the state held
    /// does nothing; a manager is asked every time, since the state held may trail its own.
    virtual void setFullScreen(bool on);

    /// GUI thread: called with the new state whenever the window system reports that the window entered or left full
    /// screen while the canvas held the other state, as when the window manager does it on its own; the canvas has
    /// already shown or hidden the menu bar and its siblings to match.
    void setFullScreenFollower(std::function<void(bool on)> follower) { follower_ = std::move(follower); }

    /// GUI thread: the window system reports the window's state. A state other than the one held is taken on.
    void followWindowState(bool fullScreen);

    /// GUI thread: the screen changed its size. Without a window manager, a full-screen window takes the new size.
    void followScreenSize();

    int getWidth() override { return width_; }
    int getHeight() override { return height_; }
    void addListener(Listener* listener) override { listeners_.push_back(listener); }
    void removeListener(Listener* listener) override;

    /// The scene graph's key symbol of a toolkit key code.
    static int mapKey(int code);

    /// The listeners' button of a toolkit button number.
    static int mapMouseButton(int button);

private:
    void init();
    void notify(const Event& event);

    /// The window system's state reports of the top-level window reach followWindowState().
    void watchWindowState();
    void updateShown();

    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnShow(wxShowEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnMouseDown(wxMouseEvent& event);
    void OnMouseUp(wxMouseEvent& event);
    void OnMouseDClick(wxMouseEvent& event);
    void OnMouseMotion(wxMouseEvent& event);
    void OnMouseWheel(wxMouseEvent& event);

    /// Posts the job that feeds the mouse event to the queue and tells the listeners.
    void postMouse(const wxMouseEvent& event, int type);

    RenderThread* renderThread_;
    std::unique_ptr<DrawingConnection> glContext_;
    /// Read on the GUI thread for the render thread: the display's name and screen, the window's configuration.
    std::string displayName_;
    int screen_ = 0;
    int configId_ = 0;
    osg::ref_ptr<osgViewer::Viewer> viewer_;
    std::list<Listener*> listeners_;
    /// The keys pressed on the canvas and not released yet: only their releases are passed on. GUI thread.
    std::set<int> keysDown_;
    bool fullScreen_ = false;
    /// The state that the window manager last reported.
    bool managedState_ = false;
    /// The frame's place and size on the X server before full screen, where no window manager restores them.
    wxRect windowed_;
    std::function<void(bool)> follower_;
    /// The top-level widget whose state reports are followed; cleared by the toolkit when the widget goes.
    void* watched_ = nullptr;
    unsigned long watchHandler_ = 0;
    unsigned long screenHandler_ = 0; ///< Of the default screen's size changes.
    osg::ref_ptr<GraphicsWindowWX> graphicsWindow_;
    std::function<void()> errorHandler_;
    wxTimer timer_;

    /// Kept by the GUI thread for the render thread, which must not ask the toolkit.
    std::atomic<int> width_ = 1;
    std::atomic<int> height_ = 1;
    std::atomic<bool> shown_ = false;

    wxDECLARE_EVENT_TABLE();
};

} // namespace nqi::wx
