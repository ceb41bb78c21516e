#pragma once

namespace nqi::reading {

/// The argument that makes a program that links the reading library the reading server.
inline constexpr const char* readingServerArgument = "--serve-reads";

/// Whether the program was started as the reading server: with readingServerArgument as its one argument.
bool isReadingServer(int argc, char** argv);

/// The reading server, on the socket of descriptor 3: it loads the scene-graph library's readers of the kinds that a
/// package may hold, binds them, and then forks a reading process for each socket that the runtime sends it. Each
/// reads one file of a package with no way to the disk or the network and within ReadLimits, and hands back its
/// product; the files that the file names come from the runtime. A reading process that faults says so before it
/// ends. Returns once the runtime has gone; call it before anything else of the program has started.
int runReadingServer();

/// The server's loop, on the socket of descriptor 3: forks a process for each socket that the runtime sends, runs
/// `readOne` on that socket in it (which must not return), and sends the runtime a descriptor of the process. The
/// processes are reaped as they end. Returns once the runtime has gone.
void serveForks(void (*readOne)(int socket));

} // namespace nqi::reading
