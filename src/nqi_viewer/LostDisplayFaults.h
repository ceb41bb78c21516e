#pragma once

namespace nqi::wx {

/// The window system's drivers can fault, rather than report, when the display goes away under them: a reply that the
/// lost connection never gave is read as if it had come, on whichever thread was waiting for it, and the handler of a
/// lost connection (App::OnDisplayLost) is not called. This handler of SIGSEGV and SIGBUS tells the two kinds of fault
/// apart. Where a connection of the program's own to the display named by DISPLAY has been closed by its server, or
/// that display no longer answers on its local socket, the fault is the lost display's: it writes the same critical
/// record as App::OnDisplayLost and ends the program with status 1. Anywhere else (the display still there, or one it
/// cannot judge, as over TCP) the fault is a crash: the action before it is restored and the fault happens again under
/// it, with its core.
///
/// Install it once, on the main thread, before the toolkit opens its connection; it reads DISPLAY then. The handler
/// itself uses only async-signal-safe calls, and runs on the faulting thread.
void recordFaultsOfALostDisplay();

/// Until App::OnDisplayLost is installed, a connection that the toolkit finds lost as it starts ends the program in
/// the toolkit's own handler, which says so only at its debug level. This writer of the toolkit's log passes that
/// message on as the same critical record, and leaves every message to the toolkit's usual writer. There can be one
/// writer in the program: nothing else may set one (the toolkit's diagnostics control included). Install it on the
/// main thread before the toolkit starts.
void recordTheToolkitsLostDisplay();

} // namespace nqi::wx
