#include "nqi_viewer/RenderThread.h"
#include "foundation/Exception.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <wx/app.h>
#include <wx/frame.h>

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
