#include "nqi_viewer/App.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "lua/LibraryIndex.h"
#include "lua/VM.h"
#include "nqi_viewer/CameraDrivers.h"
#include "nqi_viewer/GraphicsCanvas.h"
#include "nqi_viewer/InjectedPackage.h"
#include "nqi_viewer/RenderThread.h"
#include "nqi_viewer/ViewerApp.h"

#include <osg/Notify>
#include <wx/cmdline.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/iconbndl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
// After the header of its base class.
#include <wx/generic/msgdlgg.h>
#include <wx/sizer.h>

#include <X11/Xlib.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

const wxSize frameSize(960, 540);
const wxSize smallestFrame(352, 288);

/// The first size of the frame, within the work area of the screen it opens on (the screen less its panels).
wxSize firstFrameSize()
{
    const wxRect workArea = wxDisplay().GetClientArea();
    if (workArea.IsEmpty())
        return frameSize;
    return {std::min(frameSize.x, workArea.width), std::min(frameSize.y, workArea.height)};
}

/// The toolkit's maximum.
constexpr unsigned renderPriority = 100;

/// Lets the camera row choose.
constexpr int cameraFromOverlay = -1;

constexpr char directorySuffix[] = ".:dir:";

/// How much work the render thread is given to end once the frame closes, whatever a script or a driver is doing:
/// its own processor time, not the time that passes, since on a loaded machine a close that does only its usual work
/// takes many times longer, while a loop that cannot be stopped works all the time. A usual close takes a fraction of
/// a second of work, more in a sanitizer build, which makes every step many times more work.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::chrono::seconds closePatience(10);
#else
constexpr std::chrono::seconds closePatience(5);
#endif

/// How long the render thread is given to end however little it works (a thread that waits for ever does not work,
/// and on a busy machine one that cannot be stopped gets little of a core): six times as long as its work.
constexpr std::chrono::seconds longestClose = 6 * closePatience;

/// How often a close waits for open dialogs to end, in milliseconds.
constexpr unsigned dialogCheckInterval = 50;

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_viewer.App");

/// Ends the process, with a record of why, unless it is dismissed before the render thread has worked for the
/// patience or the longest close has passed. The thread's clock is known from the start of its work to the end: before,
/// no work is counted, and once the work has ended, what was counted until then stands.
class CloseWatchdog {
public:
    CloseWatchdog(const nqi::wx::RenderThread* renderThread, std::chrono::seconds patience,
                  std::chrono::seconds longest)
        : thread_([this, renderThread, patience, longest] {
              using namespace std::chrono;
              constexpr milliseconds lookInterval(100);
              const auto workTime = [renderThread] { return renderThread ? renderThread->workTime() : std::nullopt; };
              const steady_clock::time_point asked = steady_clock::now();
              std::optional<nanoseconds> workBefore = workTime();
              nanoseconds worked(0);
              std::unique_lock lock(mutex_);
              for (;;) {
                  if (dismissed_.wait_for(lock, lookInterval, [this] { return done_; }))
                      return;
                  const nanoseconds waited = steady_clock::now() - asked;
                  if (const std::optional<nanoseconds> workNow = workTime(); workNow && workBefore)
                      worked = *workNow - *workBefore;
                  else if (workNow)
                      workBefore = workNow;
                  if (worked >= patience || waited >= longest) {
                      logger.critical() << "The render thread has not ended within "
                                        << duration_cast<seconds>(worked).count() << " s of its work ("
                                        << duration_cast<seconds>(waited).count()
                                        << " s in all) of the request to close; the viewer ends without it";
                      std::_Exit(EXIT_FAILURE);
                  }
              }
          })
    {
    }

    ~CloseWatchdog()
    {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        dismissed_.notify_one();
        thread_.join();
    }

    CloseWatchdog(const CloseWatchdog&) = delete;
    CloseWatchdog& operator=(const CloseWatchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable dismissed_;
    bool done_ = false;
    std::thread thread_; ///< Last, so that it starts once the rest exists.
};

/// Gives the toolkit's own nested dialogs (such as the file dialog's complaint about a missing file), which no
/// window of the application ends, the answer "cancel"; true when there was one.
bool cancelNativeDialogs()
{
    bool found = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next)
        if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
            gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
            found = true;
        }
    g_list_free(windows);
    return found;
}

} // namespace

bool App::helpShown = false;

App::App()
{
    osg::setNotifyLevel(osg::WARN);
}

App::~App()
{
    packagePath.clear();
    libraryIndex.reset();
    luaVM.reset();
    viewerApp.reset();
    renderThread.reset();
}

bool App::OnInit()
{
    // The toolkit's own handler ends the program without a word.
    XSetIOErrorHandler(&App::OnDisplayLost);
    wxInitAllImageHandlers();
    if (!ParseCommandLine()) {
        helpShown = true;
        return false;
    }

    frame = new wxFrame(nullptr, wxID_ANY, _("Zanthe"), wxDefaultPosition, firstFrameSize(), wxDEFAULT_FRAME_STYLE,
                        "frame");
    frame->SetMinSize(smallestFrame);
    frame->SetIcons(applicationIcons());
    wxLog::SetLogLevel(wxLOG_FatalError);
    frame->Bind(wxEVT_CLOSE_WINDOW, &App::OnClose, this, frame->GetId());
    // Asked to end by the system, the viewer closes as if its window had been closed.
    for (const int signal : {SIGTERM, SIGINT})
        signalSources.push_back(g_unix_signal_add(signal, &App::OnTerminate, this));
    // A script that calls os.exit(), from whatever thread, closes the viewer in order with its status.
    nqlua::setExitHandler([this](int status) {
        int none = noRequestedStatus;
        requestedStatus.compare_exchange_strong(none, status);
        CallAfter([this] { closeFrame(); });
    });

    CreateCanvas();
    CreateMenuBar();
    frame->Show();
    // The toolkit drops the window manager's request to close a window while a dialog holds the input; the viewer
    // closes by it all the same, once the dialogs have ended.
    gdk_event_handler_set(&App::OnWindowSystemEvent, this, nullptr);
    frame->Raise();
    CallAfter(&App::CreateViewerWhenShown);
    return true;
}

namespace {

const wxCmdLineEntryDesc commandLine[] = {
    {wxCMD_LINE_SWITCH, "h", "help", "Output help on command line arguments", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_OPTION, "o", "open", "Open specified package", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_PARAM, nullptr, nullptr, "package", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL},
    {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
};

} // namespace

bool App::printUsageIfAsked(int argc, char** argv)
{
    wxCmdLineParser parser(commandLine, argc, argv);
    parser.SetLogo(wxString());
    parser.Parse(false); // Help goes first, whatever else the command line holds.
    if (!parser.Found("h"))
        return false;
    std::cout << parser.GetUsageString().utf8_string() << std::flush;
    helpShown = true;
    return true;
}

bool App::ParseCommandLine()
{
    wxCmdLineParser parser(commandLine, argc, argv);
    parser.Parse(true);
    if (parser.GetParamCount() > 0)
        packagePath = parser.GetParam(0).utf8_string();
    if (parser.Found("h")) {
        parser.Usage();
        return false;
    }
    if (wxString path; parser.Found("o", &path))
        packagePath = path.utf8_string();
    return true;
}

void App::CreateCanvas()
{
    panel = new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel, 1, wxEXPAND);
    frame->SetSizer(sizer);

    renderThread = std::make_shared<nqi::wx::RenderThread>();
    renderThread->setFailureHandler([this](const std::exception_ptr& failure) { report(failure); });
    // A script's viewer:setDone(true) would stop the drawing for good: the viewer closes in order instead.
    renderThread->setDoneHandler([this] { closeFrame(); });
    if (renderThread->Create() != wxTHREAD_NO_ERROR)
        logger.err() << "Can't create thread!";
    renderThread->SetPriority(renderPriority);
    if (renderThread->Run() == wxTHREAD_NO_ERROR)
        renderThreadStarted = true;
    else
        logger.err() << "Can't start thread!";

    renderThread->createCanvas(panel, [this](int status) { OnCanvasCreated(status); });
    frame->SendSizeEvent();
}

void App::OnCanvasCreated(int status)
{
    if (status != nqi::wx::RenderThread::SUCCESS) {
        logger.err() << "Cannot create GraphicsCanvas!";
        return;
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(renderThread->getCanvas(), 1, wxEXPAND);
    panel->SetSizer(sizer);
    panel->Layout();
    panel->Update();
}

void App::CreateViewerWhenShown()
{
    // The OpenGL context may be made current on the canvas only once the canvas is on screen.
    nqi::wx::GraphicsCanvas* canvas = renderThread->getCanvas();
    if (closing || !canvas)
        return;
    if (!canvas->IsShownOnScreen() || !canvas->GetHandle() || !gtk_widget_get_realized(canvas->GetHandle())) {
        CallAfter(&App::CreateViewerWhenShown);
        return;
    }
    renderThread->createViewer([this](int status) { OnViewerCreated(status); });
}

void App::OnViewerCreated(int status)
{
    // Reported here, within the main loop, so that the program closes in order.
    try {
        StartViewerApp(status);
    } catch (...) {
        report(NQ::currentFailure());
    }
}

void App::StartViewerApp(int status)
{
    if (status != nqi::wx::RenderThread::SUCCESS) {
        logger.err() << "Cannot create Viewer!";
        return;
    }
    if (closing)
        return;
    viewerApp = std::make_shared<ViewerApp>(cameraFromOverlay, renderThread, makeCameraSource());

    if (!InitLua()) {
        logger.err() << "Connot init lua";
        return;
    }
    if (!packagePath.empty())
        OpenPackage();
    if (hasInjectedPackage(runningExecutable())) {
        viewerApp->setInjectedPackage();
        fileMenu->Enable(openItemId, false);
    }
    nqi::wx::GraphicsCanvas* canvas = renderThread->getCanvas();
    renderThread->post([core = viewerApp] { core->setupShaderComposition(); },
                       [canvas](int) { canvas->SendSizeEventToParent(); });
}

void App::OpenPackage()
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(std::filesystem::path(packagePath), error);
    if (error || !std::filesystem::exists(status))
        throw std::invalid_argument("Package '" + packagePath + "' doesn't exist");
    if (std::filesystem::is_directory(status))
        packagePath += directorySuffix;
    viewerApp->setPackagePath(packagePath);
    fileMenu->Enable(openItemId, false);
}

void App::OnClose(wxCloseEvent& event)
{
    closing = true;
    // A script may run for ever; closing stops it. One that the render thread cannot leave ends the process.
    nqlua::stopAllScripts();
    const CloseWatchdog watchdog(renderThread.get(), closePatience, longestClose);
    // The render thread never waits for this one, so blocking is safe; a yielding wait would leave the frame's
    // deletion to whatever event comes next.
    if (renderThread && renderThread->IsRunning())
        renderThread->Delete(nullptr, wxTHREAD_WAIT_BLOCK);
    else if (renderThreadStarted)
        // A loop that a failure ended is joined all the same.
        renderThread->Wait(wxTHREAD_WAIT_BLOCK);
    renderThreadStarted = false;
    viewerApp.reset();
    event.Skip();
    // The frame is deleted when the loop is next idle, which a signal does not bring about; the loop's end does.
    ExitMainLoop();
}

void App::OnQuit(wxCommandEvent&)
{
    frame->Close(true);
}

int App::OnDisplayLost(_XDisplay* display)
{
    // Any thread, on any connection: nothing of the window system can be used any more, and the other threads may
    // be within it, so the program ends at once, with the record.
    logger.critical() << "The connection to the display " << (display ? DisplayString(display) : "") << " was lost"
                      << (errno ? std::string(" (") + std::strerror(errno) + ")" : std::string())
                      << "; the viewer ends";
    std::cerr.flush();
    std::_Exit(EXIT_FAILURE);
}

int App::OnTerminate(void* application)
{
    auto* app = static_cast<App*>(application);
    for (wxDialog* dialog : app->openDialogs())
        if (dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
    app->closeFrame();
    return G_SOURCE_CONTINUE;
}

void App::OnWindowSystemEvent(GdkEvent* event, gpointer application)
{
    auto* app = static_cast<App*>(application);
    if (event->type == GDK_DELETE && app->frame && app->frame->GetHandle() &&
        event->any.window == gtk_widget_get_window(app->frame->GetHandle())) {
        GtkWidget* grab = gtk_grab_get_current();
        if (grab && gtk_widget_get_toplevel(grab) != app->frame->GetHandle()) {
            app->closeFrame();
            return;
        }
    }
    gtk_main_do_event(event);
}

std::vector<wxDialog*> App::openDialogs() const
{
    std::vector<wxDialog*> dialogs = modalDialogs;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsShown())
            dialogs.push_back(dialog);
    return dialogs;
}

int App::showModal(wxDialog& dialog)
{
    modalDialogs.push_back(&dialog);
    const int result = dialog.ShowModal();
    std::erase(modalDialogs, &dialog);
    return result;
}

void App::closeFrame()
{
    // A dialog lives on the stack of the handler that shows it, and must have returned before its parent goes: the
    // dialogs are ended, and the frame closes once they have. The toolkit goes back to input and signals meanwhile.
    bool waiting = cancelNativeDialogs();
    for (wxDialog* dialog : openDialogs()) {
        if (dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
        waiting = true;
    }
    if (waiting) {
        if (!dialogCheck)
            dialogCheck = g_timeout_add(dialogCheckInterval, &App::OnDialogCheck, this);
    } else if (frame && !closing) {
        frame->Close(true);
    }
}

int App::OnDialogCheck(void* application)
{
    auto* app = static_cast<App*>(application);
    app->dialogCheck = 0;
    app->closeFrame();
    return G_SOURCE_REMOVE;
}

int App::OnExit()
{
    gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
    for (const unsigned source : signalSources)
        g_source_remove(source);
    signalSources.clear();
    nqlua::setExitHandler({});
    if (dialogCheck)
        g_source_remove(std::exchange(dialogCheck, 0));
    CloseLua();
    return wxApp::OnExit();
}

int App::OnRun()
{
    const int status = wxApp::OnRun();
    const int requested = requestedStatus;
    return failed ? EXIT_FAILURE : requested != noRequestedStatus ? requested : status;
}

void App::report(const std::exception_ptr& failure)
{
    // Once closing, scripts fail as they are stopped; the close goes on without a box to confirm.
    failed = failed || !closing;
    try {
        std::rethrow_exception(failure ? failure : NQ::currentFailure());
    } catch (const std::exception& error) {
        // Written first, so that the log has it while the box waits.
        std::cerr << "Caught exception: " << error.what() << std::endl;
        if (!closing) {
            wxGenericMessageDialog box(nullptr, wxString::FromUTF8(error.what()), "Message", wxOK | wxCENTRE);
            showModal(box);
        }
    } catch (...) {
        std::cerr << "Caught an exception of unknown type" << std::endl;
    }
    closeFrame();
}

bool App::OnExceptionInMainLoop()
{
    report(NQ::currentFailure());
    // The frame closes in order, and the loop ends with it.
    return true;
}

void App::OnUnhandledException()
{
    const std::exception_ptr failure = NQ::currentFailure();
    if (wxThread::IsMain())
        report(failure);
    else
        CallAfter([this, failure] { report(failure); });
}
