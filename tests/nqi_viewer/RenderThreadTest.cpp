#include "nqi_viewer/RenderThread.h"
#include "foundation/Exception.h"
#include "nqi_viewer/GraphicsCanvas.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <atomic>
#include <mutex>

using testing::ElementsAre;

// From Xlib, whose macros would clash with the test framework's names.
extern "C" int XInitThreads();

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

/// The toolkit, started as the application starts it, with a top window for the deferred calls.
class Toolkit {
public:
    Toolkit()
    {
        XInitThreads();
        wxApp::SetInstance(new TestApp);
        int argc = 0;
        if (!wxEntryStart(argc, static_cast<wxChar**>(nullptr)) || !wxTheApp->CallOnInit())
            throw std::runtime_error("The toolkit does not start");
        frame_ = new wxFrame(nullptr, wxID_ANY, "render thread");
        wxTheApp->SetTopWindow(frame_);
    }

    ~Toolkit()
    {
        frame_->Destroy();
        wxTheApp->OnExit();
        wxEntryCleanup();
    }

    /// Runs the deferred calls until the condition holds.
    template <class Condition>
    bool pumpUntil(Condition condition)
    {
        return test::waitUntil([&] {
            wxTheApp->ProcessPendingEvents();
            return condition();
        });
    }

    /// Handles the window system's events and runs the deferred calls until the condition holds.
    template <class Condition>
    bool handleUntil(Condition condition)
    {
        return test::waitUntil([&] {
            while (gtk_events_pending())
                gtk_main_iteration_do(FALSE);
            wxTheApp->ProcessPendingEvents();
            return condition();
        });
    }

private:
    wxFrame* frame_;
};

/// What the parts of the messages did, in order, on both threads.
struct Journal {
    void note(const std::string& entry)
    {
        const std::lock_guard lock(mutex);
        entries.push_back(entry);
    }

    std::vector<std::string> read()
    {
        const std::lock_guard lock(mutex);
        return entries;
    }

    std::mutex mutex;
    std::vector<std::string> entries;
};

TEST(RenderThread, RunsJobsThenPostFrameJobsAndQueuesTheirCallbacksInOrder)
{
    Toolkit toolkit;
    Journal render, gui;
    const auto thread = std::make_shared<nqi::wx::RenderThread>();
    const auto job = [&](const std::string& name) { return [&render, name] { render.note(name); }; };
    const auto callback = [&](const std::string& name) {
        return [&gui, name](int status) { gui.note(name + " " + std::to_string(status)); };
    };
    // Posted before the loop starts, so that the first pass takes them all.
    thread->post(job("job 1"), callback("gui 1"), job("after frame 1"), callback("gui after frame 1"));
    thread->post(job("job 2"));
    thread->post(job("job 3"), {}, {}, callback("gui after frame 3"));

    ASSERT_EQ(thread->Create(), wxTHREAD_NO_ERROR);
    ASSERT_EQ(thread->Run(), wxTHREAD_NO_ERROR);
    EXPECT_TRUE(toolkit.pumpUntil([&] { return gui.read().size() == 3; }));
    thread->Delete(nullptr, wxTHREAD_WAIT_BLOCK);

    EXPECT_THAT(render.read(), ElementsAre("job 1", "job 2", "job 3", "after frame 1"));
    EXPECT_THAT(gui.read(), ElementsAre("gui 1 1", "gui after frame 1 1", "gui after frame 3 1"));
}

TEST(RenderThread, ReleasesTheMessagesThatItsLoopLeftWhenItEnds)
{
    Toolkit toolkit;
    auto thread = std::make_shared<nqi::wx::RenderThread>();
    const std::weak_ptr<nqi::wx::RenderThread> watch = thread;
    std::atomic<bool> posted = false;
    // The viewer's core holds the thread that it posts to; so does the message that a post-frame job posts here, which
    // the loop leaves queued as it ends.
    thread->post([] {}, {},
                 [watch, &posted] {
                     const auto self = watch.lock();
                     self->post([self] {});
                     posted = true;
                     EXPECT_TRUE(test::waitUntil([&] { return self->TestDestroy(); }));
                 });
    ASSERT_EQ(thread->Create(), wxTHREAD_NO_ERROR);
    ASSERT_EQ(thread->Run(), wxTHREAD_NO_ERROR);
    ASSERT_TRUE(test::waitUntil([&] { return posted.load(); }));
    thread->Delete(nullptr, wxTHREAD_WAIT_BLOCK);
    thread.reset();
    EXPECT_TRUE(watch.expired()) << "the message left in the queue keeps the thread, and what holds it, for ever";
}

/// Holds the render thread in a job for as long as it lives, as a busy machine may hold the thread.
class Hold {
public:
    explicit Hold(nqi::wx::RenderThread& thread)
    {
        // Shared with the job, which reads the release after the hold has gone.
        thread.post([state = state_] {
            state->held = true;
            EXPECT_TRUE(test::waitUntil([&] { return state->released.load(); }));
        });
        EXPECT_TRUE(test::waitUntil([&] { return state_->held.load(); }));
    }
    ~Hold() { state_->released = true; }

    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    struct State {
        std::atomic<bool> held = false, released = false;
    };
    const std::shared_ptr<State> state_ = std::make_shared<State>();
};

/// A frame of its own with the render thread's canvas filling it; the thread ends before the frame goes.
class CanvasFrame {
public:
    explicit CanvasFrame(Toolkit& toolkit) : toolkit_(toolkit), frame_(new wxFrame(nullptr, wxID_ANY, "view"))
    {
        if (thread->Create() != wxTHREAD_NO_ERROR || thread->Run() != wxTHREAD_NO_ERROR)
            throw std::runtime_error("The render thread does not start");
        thread->createCanvas(frame_, [](int) {});
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(thread->getCanvas(), 1, wxEXPAND);
        frame_->SetSizer(sizer);
    }

    ~CanvasFrame()
    {
        thread->Delete(nullptr, wxTHREAD_WAIT_BLOCK);
        frame_->Destroy();
        (void)toolkit_.handleUntil([] { return true; });
    }

    CanvasFrame(const CanvasFrame&) = delete;
    CanvasFrame& operator=(const CanvasFrame&) = delete;

    /// Gives the frame's inside that size and waits until the canvas, on screen, has it.
    [[nodiscard]] bool resize(const wxSize& size)
    {
        frame_->SetClientSize(size);
        frame_->Show();
        nqi::wx::GraphicsCanvas& canvas = *thread->getCanvas();
        return toolkit_.handleUntil([&] {
            return canvas.IsShownOnScreen() && gtk_widget_get_realized(canvas.GetHandle()) && canvas.GetSize() == size;
        });
    }

    const std::shared_ptr<nqi::wx::RenderThread> thread = std::make_shared<nqi::wx::RenderThread>();

private:
    Toolkit& toolkit_;
    wxFrame* frame_;
};

std::string describe(const wxSize& size)
{
    return std::to_string(size.x) + "x" + std::to_string(size.y);
}

/// The view's viewport, read on the render thread once the jobs posted so far have run.
std::string viewportOf(Toolkit& toolkit, nqi::wx::RenderThread& thread)
{
    std::string viewport;
    std::atomic<bool> read = false;
    thread.post([&] {
        const osg::Viewport* port = thread.getViewer()->getViewer()->getCamera()->getViewport();
        viewport = std::to_string(static_cast<int>(port->x())) + "," + std::to_string(static_cast<int>(port->y())) +
                   " " + describe({static_cast<int>(port->width()), static_cast<int>(port->height())});
        read = true;
    });
    EXPECT_TRUE(toolkit.handleUntil([&] { return read.load(); }));
    return viewport;
}

TEST(RenderThread, KeepsTheViewOnTheWholeCanvasWhoseSizeChangedWhileTheViewerWasMade)
{
    // The first size, the one that reaches the canvas between the viewer's creation being asked and being made (as a
    // window manager's placing may), and one after the viewer is made.
    const struct {
        const char* what;
        wxSize first, whileMade, after;
    } changes[] = {
        {"shrinks", {960, 540}, {700, 400}, {800, 450}},
        {"grows", {500, 300}, {900, 500}, {640, 360}},
        {"grows wider, lower", {500, 400}, {800, 300}, {600, 600}},
    };
    Toolkit toolkit;
    for (const auto& [what, first, whileMade, after] : changes) {
        SCOPED_TRACE(what);
        CanvasFrame frame(toolkit);
        nqi::wx::RenderThread& thread = *frame.thread;
        ASSERT_TRUE(frame.resize(first)) << describe(thread.getCanvas()->GetSize());
        std::atomic<bool> made = false;
        {
            const Hold hold(thread);
            thread.createViewer([&](int) { made = true; });
            ASSERT_TRUE(frame.resize(whileMade)) << describe(thread.getCanvas()->GetSize());
        }
        ASSERT_TRUE(toolkit.handleUntil([&] { return made.load(); }));
        EXPECT_EQ(viewportOf(toolkit, thread), "0,0 " + describe(whileMade));

        ASSERT_TRUE(frame.resize(after)) << describe(thread.getCanvas()->GetSize());
        EXPECT_EQ(viewportOf(toolkit, thread), "0,0 " + describe(after));
    }
}

TEST(RenderThread, RefusesToCreateAViewerWithoutCanvas)
{
    Toolkit toolkit;
    nqi::wx::RenderThread thread;
    EXPECT_THROW(
        try { thread.createViewer([](int) {}); } catch (const NQ::Exception& error) {
            EXPECT_STREQ(error.what(), "Cannot create Viewer: GraphicsCanvas is null!");
            throw;
        },
        NQ::Exception);
}

} // namespace
