// nqlua_run FILE [ARG...]: runs a script in a VM prepared as a package's scripts' are, memory budget included, with
// the script's folder as the package.
// nqlua_run FOLDER: runs the scripts of the package in that folder as the viewer would once its start is pressed,
// unsigned, without a window: its AR configuration, its scripts and their frames, with the cameras that NQ_CAMERAS
// names or, where it is not set, a camera that shows a black picture. Their records go to standard error; it runs
// until it is interrupted (SIGINT, SIGTERM), or a script ends it.
// Either way it exits with the status that a script gives os.exit(), from a lane too: the scripts are stopped, and the
// runner ends in order.

#include "lua/VM.h"
#include "nqar2/VideoDriver_OpenCV.h"
#include "nqar2/VideoServer.h"
#include "packages/ContentContext.h"
#include "packages/DirArchive.h"
#include "runtime/LuaContext.h"
#include "runtime/NQIContentReaderLua.h"
#include "runtime/Viewer.h"
#include "scene/media/AudioSystem.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <osgGA/EventVisitor>
#include <osgViewer/Viewer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int noStatus = -1;
std::atomic<int> scriptsStatus = noStatus;
std::atomic<bool> interrupted = false;

/// As often as the viewer draws on a usual screen.
constexpr auto frameInterval = std::chrono::microseconds(16'667);

/// How long the video server may take to find the cameras before the package starts without them.
constexpr auto cameraPatience = std::chrono::seconds(10);

/// The picture of the camera that stands in where NQ_CAMERAS names none: a camera's usual size.
constexpr int blankWidth = 640;
constexpr int blankHeight = 480;

int runScript(int argc, char** argv)
{
    const std::string path = argv[1];
    std::ifstream source(path, std::ios::binary);
    if (!source)
        throw std::runtime_error("Cannot open " + path);

    const nqi::ArchivePtr package = new nqi::DirArchive(fs::absolute(path).parent_path());
    const nqi::NQILuaContext context(package, nullptr, -1, nullptr, nqi::BasicLuaContext::PACKAGE_SCRIPT);
    const auto vm = nqi::makeScriptVM(context, nqi::makeScriptBudget());

    lua_State* L = vm->state();
    lua_newtable(L);
    for (int i = 1; i < argc; ++i) {
        lua_pushstring(L, argv[i]);
        lua_rawseti(L, -2, i - 1);
    }
    lua_setglobal(L, "arg");

    try {
        vm->runChunk(source, "@" + path);
    } catch (const std::exception&) {
        if (scriptsStatus == noStatus)
            throw;
    }
    return scriptsStatus == noStatus ? 0 : scriptsStatus.load();
}

/// SIGINT and SIGTERM, taken by a thread of their own from the start on, so that no other thread is ended by them.
class Interruption {
public:
    Interruption()
    {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        waiter_ = std::thread([this] {
            int signal = 0;
            sigwait(&signals_, &signal);
            if (signal == SIGINT || signal == SIGTERM) {
                interrupted = true;
                nqlua::stopAllScripts();
            }
        });
    }

    ~Interruption()
    {
        // The waiter takes this one and ends.
        if (!interrupted)
            pthread_kill(waiter_.native_handle(), SIGTERM);
        waiter_.join();
    }

    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

private:
    sigset_t signals_{};
    std::thread waiter_;
};

/// The video server over the cameras that NQ_CAMERAS names, or over a black picture; ended with the object.
class Cameras {
public:
    Cameras()
    {
        if (const char* named = std::getenv("NQ_CAMERAS"); !named || !*named) {
            blank_ = fs::temp_directory_path() / ("nqlua_run-camera-" + std::to_string(getpid()) + ".png");
            cv::imwrite(blank_.string(), cv::Mat::zeros(blankHeight, blankWidth, CV_8UC3));
            setenv("NQ_CAMERAS", blank_.c_str(), 1);
            std::cerr << "NQ_CAMERAS names no camera: the package sees a black picture of " << blankWidth << " by "
                      << blankHeight << '\n';
        }
        nqar::VideoServer::init();
        nqar::VideoServer::instance()->registerDriver(new nqar::VideoDriver_OpenCV);
    }

    ~Cameras()
    {
        nqar::VideoServer::deinit();
        if (!blank_.empty()) {
            std::error_code ignored;
            fs::remove(blank_, ignored);
        }
    }

    Cameras(const Cameras&) = delete;
    Cameras& operator=(const Cameras&) = delete;

    /// Whether the server has found a camera within the patience.
    static bool found()
    {
        const auto end = std::chrono::steady_clock::now() + cameraPatience;
        while (!interrupted) {
            if (!nqar::VideoServer::instance()->getVideoInputIds().empty())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    fs::path blank_;
};

/// The sound of films and sounds, as the viewer has it.
class Sound {
public:
    Sound() { NQosgAV::AudioSystem::instance().init(); }
    ~Sound() { NQosgAV::AudioSystem::instance().deinit(); }

    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
};

/// The viewer's event traversal with no window: the frame's event and those that scripts queued, through the scene
/// and to the viewer's handlers. The viewer's own ends the viewer where it has no window.
void eventTraversal(osgViewer::Viewer& viewer)
{
    osgGA::EventQueue& queue = *viewer.getEventQueue();
    queue.frame(viewer.getFrameStamp()->getReferenceTime());
    osgGA::EventQueue::Events events;
    queue.takeEvents(events);

    const osg::ref_ptr<osgGA::EventVisitor> visitor = new osgGA::EventVisitor;
    visitor->setActionAdapter(&viewer);
    visitor->setFrameStamp(viewer.getFrameStamp());
    visitor->setTraversalNumber(viewer.getFrameStamp()->getFrameNumber());
    for (const osg::ref_ptr<osgGA::Event>& event : events) {
        visitor->reset();
        visitor->addEvent(event.get());
        viewer.getSceneData()->accept(*visitor);
        const osgViewer::View::EventHandlers handlers = viewer.getEventHandlers();
        for (const osg::ref_ptr<osgGA::EventHandler>& handler : handlers)
            handler->handle(event.get(), nullptr, visitor.get());
    }
}

/// The frames of the viewer without its drawing: the events and the update, in which the package's handlers and
/// per-frame functions run. A traversal that fails is reported, and the next frame comes all the same.
void runFrames(osgViewer::Viewer& viewer)
{
    auto next = std::chrono::steady_clock::now();
    while (!interrupted && scriptsStatus == noStatus && !viewer.done()) {
        try {
            viewer.advance();
            eventTraversal(viewer);
            viewer.updateTraversal();
        } catch (const std::exception& error) {
            std::cerr << "A frame failed: " << error.what() << '\n';
        }
        next += frameInterval;
        std::this_thread::sleep_until(next);
    }
}

int runPackage(const fs::path& folder)
{
    const Interruption interruption;
    const Cameras cameras;
    const Sound sound;
    if (!Cameras::found())
        std::cerr << "No camera was found; the package starts without one\n";

    nqi::Viewer viewer(nullptr);
    nqi::ContentContext context;
    context.sourceName = (folder / ".:dir:").string();
    context.url = context.sourceName;
    context.viewer = &viewer;
    context.sceneRoot = viewer.getSceneRoot();
    context.loadFlags = nqi::ContentContext::LOAD_SCENE;
    context.camera_index = 0;

    try {
        nqi::NQIContentReaderLua().read(new nqi::DirArchive(folder), context);
        runFrames(*viewer.getViewer());
    } catch (const std::exception&) {
        if (scriptsStatus == noStatus && !interrupted)
            throw;
    }
    nqlua::stopAllScripts();
    viewer.getSceneRoot()->removeChildren(0, viewer.getSceneRoot()->getNumChildren());
    return scriptsStatus == noStatus ? 0 : scriptsStatus.load();
}

} // namespace

int main(int argc, char** argv)
try {
    nqlua::setExitHandler([](int status) {
        int none = noStatus;
        scriptsStatus.compare_exchange_strong(none, status); // The first one asked holds.
        nqlua::stopAllScripts();
    });
    if (argc < 2)
        throw std::runtime_error("Usage: nqlua_run FILE [ARG...] | nqlua_run PACKAGE-FOLDER");
    if (fs::is_directory(argv[1]))
        return runPackage(fs::absolute(argv[1]));
    return runScript(argc, argv);
} catch (const std::exception& error) {
    // Control characters of the message are written as the log writes them, not to the terminal.
    for (const char* at = error.what(); *at; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f)
            std::cerr << "\\x" << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 0xf];
        else
            std::cerr << *at;
    }
    std::cerr << '\n';
    return 1;
}
