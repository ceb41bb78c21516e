#pragma once

#include "runtime/Viewer.h"

#include <wx/msgqueue.h>
#include <wx/thread.h>
#include <wx/window.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nqi::wx {

class GraphicsCanvas;

/// The one thread that owns the scene: it creates the viewer, draws every frame and runs every job that touches the
/// scene, the overlay or content scripts. It draws at most once a refresh of the display: where the driver's swap
/// does not wait for the refresh, the thread waits for messages until the frame's time has come. Other threads post messages to it; results come back to the GUI thread as
/// deferred calls. Joinable: its owner deletes it in the toolkit's sense, which stops it after the current pass; the
/// messages that it has not taken then are released, on this thread, without running.
///
///     renderThread->post([=] { root->addChild(node); }, [=](int) { frame->Refresh(); });
class RenderThread : public wxThread {
public:
    using Job = std::function<void()>;
    using GuiCallback = std::function<void(int status)>;

    /// GUI callbacks are called with this.
    static constexpr int SUCCESS = 1;

    /// The job runs before the next frame and the post-frame job after it; each GUI callback is queued to the GUI
    /// thread right after its job.
    struct Message {
        Job job;
        GuiCallback guiCallback;
        Job postFrameJob;
        GuiCallback postFrameGuiCallback;
    };

    /// Receives, on the GUI thread, what ended the loop.
    using FailureHandler = std::function<void(std::exception_ptr)>;

    RenderThread();
    ~RenderThread() override;

    /// Any thread. The job must be set.
    void post(Job job, GuiCallback guiCallback = {}, Job postFrameJob = {}, GuiCallback postFrameGuiCallback = {});

    /// GUI thread. Creates the canvas on this thread and calls the callback before returning.
    void createCanvas(wxWindow* parent, const GuiCallback& callback);

    /// GUI thread. Posts the viewer's creation; throws NQ::Exception without a canvas.
    void createViewer(GuiCallback callback);

    GraphicsCanvas* getCanvas() const { return canvas_; }

    /// Null until the viewer's creation has run; the GUI thread reads it after that job's callback.
    Viewer* getViewer() const { return viewer_.get(); }

    /// GUI thread, before Run().
    void setFailureHandler(FailureHandler handler) { failureHandler_ = std::move(handler); }

    /// Called once, on the GUI thread, when something (a script) has set the viewer done: the viewer draws no frame
    /// after that, so the program is to close. GUI thread, before Run().
    void setDoneHandler(std::function<void()> handler) { doneHandler_ = std::move(handler); }

    /// Any thread. The processor time that this thread has taken so far; empty before it starts and once it has
    /// ended.
    std::optional<std::chrono::nanoseconds> workTime() const;

protected:
    ExitCode Entry() override;

private:
    using MessagePtr = std::shared_ptr<Message>;

    void doCreateViewer();

    /// Queues the callback with the status to the GUI thread.
    void callOnGui(const GuiCallback& callback);

    using Clock = std::chrono::steady_clock;

    void runPasses();

    /// Runs the jobs of the messages that come until the deadline; those with post-frame parts go to the list.
    void takeMessages(Clock::time_point deadline, std::vector<MessagePtr>& afterFrame);

    wxMessageQueue<MessagePtr> queue_;
    GraphicsCanvas* canvas_ = nullptr; ///< A child window of the panel, not owned.
    std::shared_ptr<Viewer> viewer_;
    wxEvtHandler* gui_ = nullptr;
    FailureHandler failureHandler_;
    std::function<void()> doneHandler_;
    bool doneReported_ = false;
    std::atomic<bool> clockKnown_ = false;
    std::atomic<clockid_t> clock_ = 0; ///< Of this thread's processor time, once known.
};

} // namespace nqi::wx
