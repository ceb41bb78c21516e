#pragma once

#include "overlay/CameraSource.h"
#include "overlay/UserInterface.h"
#include "overlay/VideoRow.h"

#include <atomic>
#include <memory>
#include <string>

namespace nqlua {
class VM;
}

namespace nqi::wx {
class RenderThread;
}

class MouseMovementEventHandler;

/// The application core between the window and the scene: it starts the process-wide services, builds the on-screen
/// interface, shows the cameras until a package starts, loads the package from the start button and switches full
/// screen. Made on the GUI thread once the render thread has its viewer, released there after that thread has
/// stopped. One at a time.
class ViewerApp {
public:
    /// A negative camera index lets the user pick the camera from the overlay's camera row. Throws
    /// std::runtime_error while another core exists, and NQ::Exception "Bad RenderThread!" without canvas or viewer.
    ViewerApp(int cameraIndex, std::shared_ptr<nqi::wx::RenderThread> renderThread,
              std::shared_ptr<nqi::CameraSource> cameras);
    ~ViewerApp();

    ViewerApp(const ViewerApp&) = delete;
    ViewerApp& operator=(const ViewerApp&) = delete;

    /// The live core, or null.
    static ViewerApp* current;

    /// Render thread: the default lights and the composed programs.
    void setupShaderComposition();

    void setLuaVM(const std::shared_ptr<nqlua::VM>& vm) { luaVM_ = vm; }

    /// GUI thread: a package file, or a directory that ends in ".:dir:".
    void setPackagePath(const std::string& path);

    /// GUI thread: the executable carries a package, which is the one that starts.
    void setInjectedPackage();

    /// Shows the start button once a package and a camera are known.
    void enableStartButtons();
    void disableStartButtons();

    /// Render thread: the camera row's notifications.
    void onNoCam();
    void onUpCam();

    /// Render thread: the start button's click. Loads the package within this frame's event traversal.
    void onStart();
    void loadPackage();

    /// Either thread: full screen (true) or windowed.
    void setFullscreen(bool on);

    /// Render thread: the click of "fullscreen" (to full screen) and "collapse" (back).
    void onFullscreenButton(const std::string& name);

    /// Either thread: the window entered (true) or left full screen without being asked, as its window manager may
    /// do. The flag and the buttons follow, and the window is asked for nothing.
    void followWindow(bool on);

    bool isFullscreen() const { return fullscreen_; }

private:
    void createGUI();
    void initScene();

    /// Render thread: the buttons and the flag of the mode.
    void showMode(bool fullscreen);

    /// On the render thread, after the events that the window has posted before, which the next frame's event
    /// traversal handles.
    void postToEventQueue(const osg::ref_ptr<osg::Referenced>& request);

    /// On the render thread, at once when called there and else as a job, since the overlay belongs to it.
    void onRenderThread(std::function<void()> job);

    void detachVideoRow();

    int cameraIndex_;
    std::shared_ptr<nqi::wx::RenderThread> renderThread_;
    std::shared_ptr<nqi::CameraSource> cameras_;
    std::atomic<bool> packageAvailable_ = false;
    std::atomic<bool> cameraFound_ = false;
    std::atomic<bool> fullscreen_ = false;
    std::shared_ptr<nqi::UserInterface> userInterface_;
    osg::ref_ptr<nqi::VideoRow> videoRow_;
    osg::ref_ptr<MouseMovementEventHandler> mouseHandler_;
    std::weak_ptr<nqlua::VM> luaVM_;
    std::string packagePath_;
};
