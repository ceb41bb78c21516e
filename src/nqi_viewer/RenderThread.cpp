#include "nqi_viewer/RenderThread.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "nqi_viewer/GraphicsCanvas.h"

#include <wx/app.h>

#include <pthread.h>

#include <thread>

namespace nqi::wx {

namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_wx.RenderThread");

/// How long a pass that drew nothing waits for messages: short enough for input to feel immediate, long enough not
/// to keep a core busy while the window is hidden.
constexpr std::chrono::milliseconds idleWait{10};

} // namespace

RenderThread::RenderThread() : wxThread(wxTHREAD_JOINABLE)
{
    logger.info() << "Creating...";
    logger.info() << "Created!";
}

RenderThread::~RenderThread()
{
    logger.info() << "Destroyed!";
}

void RenderThread::post(Job job, GuiCallback guiCallback, Job postFrameJob, GuiCallback postFrameGuiCallback)
{
    auto message = std::make_shared<Message>();
    message->job = std::move(job);
    message->guiCallback = std::move(guiCallback);
    message->postFrameJob = std::move(postFrameJob);
    message->postFrameGuiCallback = std::move(postFrameGuiCallback);
    queue_.Post(message);
}

void RenderThread::createCanvas(wxWindow* parent, const GuiCallback& callback)
{
    logger.debug() << "doCreateCanvas...";
    canvas_ = new GraphicsCanvas(parent, this);
    logger.debug() << "doCreateCanvas!";
    callback(SUCCESS);
}

void RenderThread::createViewer(GuiCallback callback)
{
    if (!canvas_)
        throw NQ::Exception("Cannot create Viewer: GraphicsCanvas is null!", -1);
    post([this] { doCreateViewer(); }, std::move(callback));
}

void RenderThread::doCreateViewer()
{
    logger.debug() << "doCreateViewer...";
    viewer_ = std::make_shared<Viewer>(canvas_);
    osgViewer::Viewer& viewer = *viewer_->getViewer();
    canvas_->setViewer(&viewer);
    // The canvas's size may be newer than the graphics window's, whose resize still waits in the queue: the window
    // takes it now, as the scene graph keeps a view of its window's size filling the window on every resize, but
    // scales a view of another size by each resize and never makes it fill the window again.
    const int width = canvas_->getWidth(), height = canvas_->getHeight();
    GraphicsWindowWX* window = canvas_->getGraphicsWindow();
    window->resized(window->getTraits()->x, window->getTraits()->y, width, height);
    viewer.getCamera()->setViewport(0, 0, width, height);
    viewer.getCamera()->setGraphicsContext(window);
    viewer.realize();
    logger.debug() << "doCreateViewer!";
}

void RenderThread::callOnGui(const GuiCallback& callback)
{
    gui_->CallAfter([callback] { callback(SUCCESS); });
}

wxThread::ExitCode RenderThread::Entry()
{
    logger.debug() << "Entry...";
    if (clockid_t clock; pthread_getcpuclockid(pthread_self(), &clock) == 0) {
        clock_ = clock;
        clockKnown_ = true;
    }
    gui_ = wxTheApp->GetTopWindow()->GetEventHandler();
    try {
        runPasses();
    } catch (...) {
        if (failureHandler_)
            gui_->CallAfter([handler = failureHandler_, failure = NQ::currentFailure()] { handler(failure); });
    }
    // Messages that the loop did not take go now, with what they hold: one may hold the owner of this thread, which
    // would then never be released.
    queue_.Clear();
    // A running package's scripts close with their scene, and only the thread that ran them may close them.
    if (viewer_)
        viewer_->getSceneRoot()->removeChildren(0, viewer_->getSceneRoot()->getNumChildren());
    if (canvas_)
        canvas_->releaseCurrent();
    clockKnown_ = false;
    logger.debug() << "Entry done!";
    return nullptr;
}

std::optional<std::chrono::nanoseconds> RenderThread::workTime() const
{
    timespec time{};
    // The clock may go with the thread between the check and the reading, which then fails.
    if (!clockKnown_ || clock_gettime(clock_, &time) != 0)
        return std::nullopt;
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

void RenderThread::runPasses()
{
    Clock::time_point nextFrame = Clock::now();
    bool drew = true;
    while (!TestDestroy()) {
        std::vector<MessagePtr> afterFrame;
        takeMessages(drew ? nextFrame : Clock::now() + idleWait, afterFrame);

        const Clock::time_point start = Clock::now();
        drew = viewer_ && canvas_->frame();
        if (viewer_ && viewer_->getViewer()->done() && !doneReported_) {
            doneReported_ = true;
            logger.info() << "The viewer was set done: the program closes";
            if (doneHandler_)
                gui_->CallAfter(doneHandler_);
        }
        if (drew)
            nextFrame = start + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(1 / canvas_->refreshRate()));

        for (const MessagePtr& done : afterFrame) {
            if (done->postFrameJob)
                done->postFrameJob();
            if (done->postFrameGuiCallback)
                callOnGui(done->postFrameGuiCallback);
        }
    }
}

void RenderThread::takeMessages(Clock::time_point deadline, std::vector<MessagePtr>& afterFrame)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        MessagePtr message;
        if (queue_.ReceiveTimeout(std::max<long>(left.count(), 0), message) != wxMSGQUEUE_NO_ERROR)
            break;
        message->job();
        if (message->guiCallback)
            callOnGui(message->guiCallback);
        if (message->postFrameJob || message->postFrameGuiCallback)
            afterFrame.push_back(std::move(message));
    }
    // The queue waits in whole milliseconds; the rest of the last one passes here.
    std::this_thread::sleep_until(deadline);
}

} // namespace nqi::wx
