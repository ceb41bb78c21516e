/*
 * Connects the window on the GUI thread with the overlay and scene that the render thread draws.
 * The constructor builds the overlay on the GUI thread and posts its attachment to the scene;
 * later changes to it run as render thread jobs or in callbacks that are there already. Two atomic
 * flags, one for the package and one for the camera, decide when the start button appears, and its
 * click loads the package and then drops the camera row. Full-screen requests from the GUI thread
 * travel as user events through the window's event queue, while requests to the window go back as
 * deferred calls.
 */
#include "nqi_viewer/ViewerApp.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "lua/Error.h"
#include "nqi_viewer/GraphicsCanvas.h"
#include "nqi_viewer/GraphicsWindowWX.h"
#include "nqi_viewer/InjectedPackage.h"
#include "nqi_viewer/MouseMovementEventHandler.h"
#include "nqi_viewer/RenderThread.h"
#include "overlay/ReadResFilesCallback.h"
#include "overlay/UIGridLayout.h"
#include "packages/CryptoFactory.h"
#include "packages/PackReaderRegistry.h"
#include "packages/Resources.h"
#include "runtime/DefaultLights.h"
#include "scene/media/AudioSystem.h"
#include "scene/shaders/Setup.h"
#include "scene/shaders/StatsHandler.h"

#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>

ViewerApp* ViewerApp::current = nullptr;

namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_viewer.ViewerApp");

constexpr char fullscreenButton[] = "fullscreen";
constexpr char collapseButton[] = "collapse";
constexpr char startButton[] = "bigstart";
constexpr char cameraArea[] = "camarea";
constexpr char noCamera[] = "nocam";
constexpr char logo[] = "logo";

/// The source name of a package appended to the executable, which chooses the container reader.
constexpr char injectedSource[] = "ram://package.nqa";

/// Texts convert as UTF-8, while numbers keep reading the same in every locale.
void useUtf8Texts()
{
    // Only the character category comes from the environment's locale, so 1.5 keeps its point
    // whatever the user's language. Naming a locale that is not installed throws, and C.UTF-8 then
    // takes its place.
    try {
        std::locale::global(std::locale(std::locale::classic(), std::locale(""), std::locale::ctype));
    } catch (const std::runtime_error&) {
        std::locale::global(std::locale(std::locale::classic(), "C.UTF-8", std::locale::ctype));
    }
}

} // namespace

ViewerApp::ViewerApp(int cameraIndex, std::shared_ptr<nqi::wx::RenderThread> renderThread,
                     std::shared_ptr<nqi::CameraSource> cameras)
    : cameraIndex_(cameraIndex), renderThread_(std::move(renderThread)), cameras_(std::move(cameras))
{
    // Checked before any service starts, so that a refused second core leaves those of the live
    // one alone.
    if (current)
        throw std::runtime_error("The viewer application core exists already");

    useUtf8Texts();
    logger.info() << "Video server started";
    nqi::CryptoFactory::init();
    NQosgAV::AudioSystem::instance().init();
    current = this;

    if (!renderThread_ || !renderThread_->getCanvas() || !renderThread_->getViewer()) {
        // A constructor that throws runs no destructor, so the pointer must be cleared here or it
        // would dangle and block every later core.
        current = nullptr;
        throw NQ::Exception("Bad RenderThread!", -1);
    }

    // Without a capture of this core: the canvas may outlive it.
    renderThread_->getCanvas()->setFullScreenFollower([](bool on) {
        if (current)
            current->followWindow(on);
    });
    try {
        createGUI();
        // Jobs run in the order of posting: those that createGUI posted through onNoCam come
        // first, so the overlay has its starting state before it joins the scene.
        renderThread_->post([this] { initScene(); });
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
    }
}

ViewerApp::~ViewerApp()
{
    // Detaching needs the interface's root and so comes before the reset. Without a row it touches
    // nothing, which also covers a createGUI that threw before the interface existed.
    detachVideoRow();
    userInterface_.reset();
    current = nullptr;
    NQosgAV::AudioSystem::instance().deinit();
    nqi::CryptoFactory::shutdown();
    cameras_.reset();
}

void ViewerApp::createGUI()
{
    logger.debug() << "createGUI";
    const std::string_view configuration = nqi::ResourceRegistry::instance().getResource("guiconfig_standard.xml");
    std::istringstream stream{std::string(configuration)};
    const osg::ref_ptr options = new osgDB::Options;
    options->setReadFileCallback(new nqi::ReadResFilesCallback);
    userInterface_ = std::make_shared<nqi::UserInterface>(stream, options.get());
    nqi::UIDecorator& root = *userInterface_->getRoot();

    mouseHandler_ = new MouseMovementEventHandler(root.findItem(fullscreenButton));
    // Both buttons share one handler, which tells the direction from the name of the clicked
    // widget.
    userInterface_->addClickCallback(fullscreenButton, [this](const std::string& name) { onFullscreenButton(name); });
    userInterface_->addClickCallback(collapseButton, [this](const std::string& name) { onFullscreenButton(name); });
    userInterface_->addClickCallback(startButton, [this](const std::string&) { onStart(); });

    userInterface_->showWidget(fullscreenButton);
    userInterface_->hideWidget(collapseButton);
    userInterface_->hideWidget(cameraArea);
    userInterface_->hideWidget(startButton);

    if (cameraIndex_ < 0) {
        if (auto* area = dynamic_cast<nqi::UIImagesLayoutArea*>(root.findItem(cameraArea))) {
            videoRow_ = new nqi::VideoRow(area, cameras_);
            root.addUpdateCallback(videoRow_);
            videoRow_->addNoCameraCallback([this] { onNoCam(); });
            videoRow_->addCameraFoundCallback([this] { onUpCam(); });
            // Starts the overlay in the state without a camera; the callback registered above
            // switches it once the row reports one.
            onNoCam();
        }
    }
}

void ViewerApp::initScene()
{
    nqi::Viewer& viewer = *renderThread_->getViewer();
    viewer.getSceneRoot()->addChild(userInterface_->getRoot());
    osgViewer::Viewer& sceneViewer = *viewer.getViewer();
    sceneViewer.addEventHandler(mouseHandler_);
    sceneViewer.addEventHandler(userInterface_->getEventHandler());
    sceneViewer.addEventHandler(new NQosgViewer::StatsHandler(&sceneViewer));
}

void ViewerApp::setupShaderComposition()
{
    logger.info() << "setupShaderComposition...";
    nqi::Viewer& viewer = *renderThread_->getViewer();
    // This is the overload that takes a reference, not the one in SceneLights.h, which takes a
    // pointer.
    nqi::setupDefaultLights(*viewer.getSceneRoot());
    NQosgViewer::setupShaderComposition(viewer.getViewer(), viewer.getSceneRoot());
    logger.info() << "setupShaderComposition done.";
}

void ViewerApp::onRenderThread(std::function<void()> job)
{
    // Only the main and the render thread may call this, since every thread but the main one runs
    // the job in place. From the main thread the job is still pending on return.
    if (wxThread::IsMain())
        renderThread_->post(std::move(job));
    else
        job();
}

void ViewerApp::setPackagePath(const std::string& path)
{
    // The path is written before the atomic flag, so a thread that sees the flag set also sees the
    // path.
    packagePath_ = path;
    packageAvailable_ = true;
    enableStartButtons();
}

void ViewerApp::setInjectedPackage()
{
    // No path is needed, as loadPackage looks into the executable first.
    packageAvailable_ = true;
    enableStartButtons();
}

void ViewerApp::enableStartButtons()
{
    logger.debug() << "enableStartButtons";
    // Package and camera may come in either order: the first call finds one flag still unset and
    // does nothing, the second shows the button.
    if (packageAvailable_ && cameraFound_)
        onRenderThread([this] { userInterface_->showWidget(startButton); });
}

void ViewerApp::disableStartButtons()
{
    logger.debug() << "disableStartButtons";
    onRenderThread([this] { userInterface_->hideWidget(startButton); });
}

void ViewerApp::onNoCam()
{
    logger.debug() << "onNoCam";
    disableStartButtons();
    // Posted when createGUI calls this on the GUI thread, and run at once when the camera row does
    // on the render thread.
    onRenderThread([this] {
        userInterface_->hideWidget(cameraArea);
        userInterface_->showWidget(noCamera);
    });
}

void ViewerApp::onUpCam()
{
    logger.debug() << "onUpCam";
    cameraFound_ = true;
    enableStartButtons();
    userInterface_->hideWidget(noCamera);
    userInterface_->showWidget(cameraArea);
}

void ViewerApp::onStart()
{
    logger.debug() << "onStart";
    userInterface_->hideWidget(startButton);
    userInterface_->hideWidget(cameraArea);
    userInterface_->showWidget(logo);
    try {
        loadPackage();
    } catch (const nqlua::Error& error) {
        // A script that fails while its package loads fails the load, which ends the program; the frame that runs
        // this would otherwise take it for the error of a script's callback, and draw on.
        throw nqi::Exception(error.what());
    }
    // Only after the load, because loadPackage reads the user's selection while the row is set and
    // would otherwise take camera 0.
    detachVideoRow();
    userInterface_->hideWidget(logo);
}

void ViewerApp::detachVideoRow()
{
    // Clearing the pointer makes a repeated call harmless, such as the destructor's after a start.
    if (videoRow_) {
        userInterface_->getRoot()->removeUpdateCallback(videoRow_);
        videoRow_ = nullptr;
    }
}

void ViewerApp::loadPackage()
{
    nqi::Viewer& viewer = *renderThread_->getViewer();
    nqi::ContentContext context;
    context.viewer = &viewer;
    context.sceneRoot = viewer.getSceneRoot();
    context.loadFlags = nqi::ContentContext::LOAD_SCENE;
    context.camera_index = cameraIndex_;
    // A fixed index of 2 is passed on as 2. With -1 the selection in the camera area counts, or 0
    // when there is no row or no such area.
    if (cameraIndex_ < 0) {
        const auto* area = dynamic_cast<nqi::UIImagesLayoutArea*>(userInterface_->getRoot()->findItem(cameraArea));
        context.camera_index = videoRow_ && area ? area->getSelection() : 0;
    }

    // A package in the executable wins over a path that was set. Its bytes move into the stream
    // instead of being copied.
    if (std::optional<std::string> package = readInjectedPackage(runningExecutable())) {
        context.sourceName = injectedSource;
        context.url = context.sourceName;
        std::istringstream stream(std::move(*package));
        nqi::PackReaderRegistry::instance().readPackage(stream, context);
    } else {
        std::ifstream stream(std::filesystem::path(packagePath_), std::ios::binary);
        context.sourceName = packagePath_;
        context.url = context.sourceName;
        logger.info() << "Loading package";
        nqi::PackReaderRegistry::instance().readPackage(stream, context);
    }
    // Reached only when the reader returned normally; a load that throws leaves the camera updates
    // running.
    cameras_->stopAutoUpdate();
}

void ViewerApp::setFullscreen(bool on)
{
    if (wxThread::IsMain()) {
        postToEventQueue(new FullScreenRequest(on));
        return;
    }
    onFullscreenButton(on ? fullscreenButton : "");
}

void ViewerApp::followWindow(bool on)
{
    if (wxThread::IsMain()) {
        postToEventQueue(new FullScreenRequest(on, true));
        return;
    }
    // A report of the mode already shown changes nothing: after a click on "fullscreen" the flag
    // is true, so a following report of true leaves the buttons alone.
    if (fullscreen_ != on)
        showMode(on);
}

void ViewerApp::postToEventQueue(const osg::ref_ptr<osg::Referenced>& request)
{
    // The captured reference keeps the request alive until the job runs, and the event takes its
    // time from the queue at that moment.
    renderThread_->post([this, request] {
        osgGA::EventQueue& queue = *renderThread_->getCanvas()->getGraphicsWindow()->getEventQueue();
        queue.userEvent(request.get(), queue.getTime());
    });
}

void ViewerApp::onFullscreenButton(const std::string& name)
{
    // Any other name means windowed, which setFullscreen relies on.
    const bool on = name == fullscreenButton;
    showMode(on);
    nqi::wx::GraphicsCanvas* canvas = renderThread_->getCanvas();
    // The window belongs to the GUI thread, hence the deferred call. It captures the canvas and
    // not this core, so it does not depend on the core's lifetime.
    canvas->CallAfter([canvas, on] { canvas->setFullScreen(on); });
}

void ViewerApp::showMode(bool on)
{
    const char* shown = on ? collapseButton : fullscreenButton;
    const char* hidden = on ? fullscreenButton : collapseButton;
    userInterface_->hideWidget(hidden);
    userInterface_->showWidget(shown);
    // The mouse handler still holds the button of the previous mode, or null. Going to full
    // screen, "fullscreen" is hidden here and "collapse" becomes the handler's button, so the
    // handler no longer acts on the old one.
    if (nqi::UIItem* button = mouseHandler_->getButton())
        button->setVisible(false);
    mouseHandler_->setButton(userInterface_->getRoot()->findItem(shown));
    fullscreen_ = on;
}
