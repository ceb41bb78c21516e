#pragma once

namespace nqi::wx {

/// The window system's drivers can fault, rather than report, when the display goes away under them: a reply that the
/// lost connection never gave is read as if it had come, on whichever thread was waiting for it, and the handler of a
/// lost connection (App::OnDisplayLost) is not called. This handler of SIGSEGV and SIGBUS tells the two kinds of fault
/// apart. Where the display named by DISPLAY no longer takes connections on its local socket, the fault is the lost
/// display's: it writes the same critical record as App::OnDisplayLost and ends the program with status 1. Anywhere
/// else (the display still there, or one it cannot judge, as over TCP) the fault is a crash: the action before it is
/// restored and the fault happens again under it, with its core.
///
/// Install it once, on the main thread, before the toolkit opens its connection; it reads DISPLAY then. The handler
/// itself uses only async-signal-safe calls, and runs on the faulting thread.
void recordFaultsOfALostDisplay();

} // namespace nqi::wx
