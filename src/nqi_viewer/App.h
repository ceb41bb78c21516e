#pragma once

#include <gdk/gdk.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include <atomic>
#include <memory>
#include <string>
#include <optional>
#include <vector>

extern "C" {
struct lua_State;
}

namespace nqlua {
class LibraryIndex;
class VM;
} // namespace nqlua

namespace nqi::wx {
class RenderThread;
}

class ViewerApp;
class wxIconBundle;

/// The icons of the main frame, drawn from the embedded logo.
wxIconBundle applicationIcons();

struct _XDisplay;

/// The application: main frame, menus, command line, the render thread, the viewer core and the application's Lua
/// state, and the order in which they start and stop. Everything here runs on the GUI thread.
class App : public wxApp {
public:
    App();
    ~App() override;

    bool OnInit() override;
    int OnExit() override;
    int OnRun() override;
    void OnUnhandledException() override;
    bool OnExceptionInMainLoop() override;

    /// Whether start-up ended after printing the usage, which is no failure.
    static bool endedWithUsage() { return helpShown; }

    /// Prints the usage to standard output when the command line asks for help. Runs before the toolkit starts, so
    /// that the usage shows also where there is no display.
    static bool printUsageIfAsked(int argc, char** argv);

private:
    bool ParseCommandLine();
    void CreateCanvas();
    void OnCanvasCreated(int status);
    void CreateViewerWhenShown();
    void OnViewerCreated(int status);
    void StartViewerApp(int status);
    void OpenPackage();
    void OnClose(wxCloseEvent& event);
    void OnQuit(wxCommandEvent& event);
    /// A request of the system to end, run by the event loop: open dialogs are cancelled, then the frame closes.
    static int OnTerminate(void* application);
    /// The connection to the X display, the toolkit's or the drawing's, broke: records it and ends the program with a
    /// failure status.
    [[noreturn]] static int OnDisplayLost(_XDisplay* display);
    /// Every event of the window system passes here on its way to the toolkit. A request to close the frame while a
    /// dialog holds the input, which the toolkit would drop, ends the dialogs and closes the frame.
    static void OnWindowSystemEvent(GdkEvent* event, gpointer application);
    /// Ends the open dialogs; once they have returned, closes the frame.
    void closeFrame();
    static int OnDialogCheck(void* application);

    /// Shows the dialog, which the system's request to end cancels.
    int showModal(wxDialog& dialog);
    std::vector<wxDialog*> openDialogs() const;
    bool InitLua();
    void CloseLua();
    void CreateMenuBar();
    void OnOpen(wxCommandEvent& event);
    void OnFullScreen(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);

    /// Shows what was thrown, then closes the frame: the program ends with a failure status.
    void report(const std::exception_ptr& failure);

    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    std::shared_ptr<nqi::wx::RenderThread> renderThread;
    std::shared_ptr<ViewerApp> viewerApp;
    lua_State* luaState = nullptr;
    std::shared_ptr<nqlua::VM> luaVM;
    std::shared_ptr<nqlua::LibraryIndex> libraryIndex;
    std::string packagePath;
    wxMenu* fileMenu = nullptr;
    int openItemId = wxID_OPEN;
    static bool helpShown;
    std::vector<wxDialog*> modalDialogs;
    bool renderThreadStarted = false;
    std::vector<unsigned> signalSources;
    bool failed = false;
    bool closing = false;
    /// The status that a script asked for with os.exit(), the first one; set at once, from any thread, so that a
    /// script that asks while the viewer closes (a finaliser's) still gives it.
    static constexpr int noRequestedStatus = -1;
    std::atomic<int> requestedStatus = noRequestedStatus;
    unsigned dialogCheck = 0; ///< The pending check of closeFrame(), a source of the toolkit's main loop.
};
