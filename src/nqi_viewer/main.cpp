#include "nqi_viewer/App.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>

wxIMPLEMENT_APP_NO_MAIN(App);

int main(int argc, char** argv)
{
    if (App::printUsageIfAsked(argc, argv))
        return EXIT_SUCCESS;
    // The render thread draws into the window through Xlib while the GUI thread runs the toolkit.
    XInitThreads();
    // The OpenGL canvas needs GLX, also on a Wayland desktop.
    gdk_set_allowed_backends("x11");
    wxDisableAsserts();
    wxLog::SetLogLevel(wxLOG_Info);
    const int status = wxEntry(argc, argv);
    return status == EXIT_SUCCESS || App::endedWithUsage() ? EXIT_SUCCESS : EXIT_FAILURE;
}
