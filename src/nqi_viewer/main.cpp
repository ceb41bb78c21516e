#include "nqi_viewer/App.h"
#include "nqi_viewer/LostDisplayFaults.h"
#include "reading/ReadingProcess.h"
#include "reading/ReadingServer.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>

wxIMPLEMENT_APP_NO_MAIN(App);

int main(int argc, char** argv)
{
    // The viewer reads a package's files through a copy of itself, so that one that carries its package is one file.
    if (nqi::reading::isReadingServer(argc, argv))
        return nqi::reading::runReadingServer();
    nqi::reading::ReadingProcess::serveFromThisProgram();
    if (App::printUsageIfAsked(argc, argv))
        return EXIT_SUCCESS;
    // The display may go before the viewer's handler of a lost connection is installed, or where a driver faults
    // instead of calling it.
    nqi::wx::recordFaultsOfALostDisplay();
    nqi::wx::recordTheToolkitsLostDisplay();
    // The render thread draws into the window through Xlib while the GUI thread runs the toolkit.
    XInitThreads();
    // The OpenGL canvas needs GLX, also on a Wayland desktop.
    gdk_set_allowed_backends("x11");
    wxDisableAsserts();
    wxLog::SetLogLevel(wxLOG_Info);
    const int status = wxEntry(argc, argv);
    // The run's own status, which a script may have chosen with os.exit(); a start that failed has none.
    if (App::endedWithUsage())
        return EXIT_SUCCESS;
    return status >= 0 ? status : EXIT_FAILURE;
}
