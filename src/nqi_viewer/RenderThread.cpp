#include "nqi_viewer/RenderThread.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "nqi_viewer/GraphicsCanvas.h"

#include <wx/app.h>

namespace nqi::wx {

namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_wx.RenderThread");

/// How long a pass that drew nothing waits for a message, in milliseconds: short enough for input to feel
/// immediate, long enough not to keep a core busy while the window is hidden.
constexpr int idleWait = 10;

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
    viewer.getCamera()->setViewport(0, 0, canvas_->getWidth(), canvas_->getHeight());
    viewer.getCamera()->setGraphicsContext(canvas_->getGraphicsWindow());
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
    logger.debug() << "Entry done!";
    return nullptr;
}

void RenderThread::runPasses()
{
    bool drew = true;
    while (!TestDestroy()) {
        std::vector<MessagePtr> afterFrame;
        MessagePtr message;
        // A pass that drew nothing waits a little for the first message, rather than spinning.
        int wait = drew ? 0 : idleWait;
        while (queue_.ReceiveTimeout(wait, message) == wxMSGQUEUE_NO_ERROR) {
            wait = 0;
            message->job();
            if (message->guiCallback)
                callOnGui(message->guiCallback);
            if (message->postFrameJob || message->postFrameGuiCallback)
                afterFrame.push_back(std::move(message));
        }

        drew = viewer_ && canvas_->frame();

        for (const MessagePtr& done : afterFrame) {
            if (done->postFrameJob)
                done->postFrameJob();
            if (done->postFrameGuiCallback)
                callOnGui(done->postFrameGuiCallback);
        }
    }
}

} // namespace nqi::wx
