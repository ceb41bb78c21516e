// Loaded into the viewer with LD_PRELOAD, this holds one thread at a moment the OpenGL driver sets up on its
// connection, so that a test can take the display away exactly then. The driver asks the display for its extensions
// while it sets up; the first request for the extension NQ_HOLD_EXTENSION of the thread named by NQ_HOLD_THREAD
// ("main" for the toolkit's start, "drawing" for the first call of any other thread) waits, before it is sent, until
// the file "go" is in the folder NQ_HOLD_FOLDER, having made the file "held" there. While a drawing thread is held,
// the main thread is parked in its next wait for events, so that it cannot be the one to find the display gone.

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr auto step = std::chrono::milliseconds(2);

std::atomic<bool> held{false};
std::atomic<bool> drawingHeld{false};
std::atomic<bool> mainParked{false};

bool onMainThread()
{
    return syscall(SYS_gettid) == getpid();
}

template <typename Function>
Function* next(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

void parkMainWhileDrawingIsHeld()
{
    if (!drawingHeld || !onMainThread())
        return;
    mainParked = true;
    for (;;)
        pause();
}

bool isTheHeldRequest(std::uint16_t length, const char* name)
{
    const char* thread = std::getenv("NQ_HOLD_THREAD");
    const char* extension = std::getenv("NQ_HOLD_EXTENSION");
    if (!thread || !extension || !std::getenv("NQ_HOLD_FOLDER") || length != std::strlen(extension) ||
        std::memcmp(name, extension, length) != 0)
        return false;
    if (onMainThread() != (std::string(thread) == "main"))
        return false;
    return !held.exchange(true);
}

void hold()
{
    if (!onMainThread()) {
        drawingHeld = true;
        // The main thread may wait for events without end; woken, it parks.
        if (auto* wakeUp = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "g_main_context_wakeup")))
            wakeUp(nullptr);
        while (!mainParked)
            std::this_thread::sleep_for(step);
    }
    const std::string folder = std::getenv("NQ_HOLD_FOLDER");
    close(open((folder + "/held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    while (access((folder + "/go").c_str(), F_OK) != 0)
        std::this_thread::sleep_for(step);
}

} // namespace

extern "C" xcb_query_extension_cookie_t xcb_query_extension(xcb_connection_t* connection, std::uint16_t length,
                                                            const char* name)
{
    static auto* const send =
        next<xcb_query_extension_cookie_t(xcb_connection_t*, std::uint16_t, const char*)>("xcb_query_extension");
    if (isTheHeldRequest(length, name))
        hold();
    return send(connection, length, name);
}

extern "C" int poll(pollfd* descriptors, nfds_t count, int timeout)
{
    static auto* const wait = next<int(pollfd*, nfds_t, int)>("poll");
    parkMainWhileDrawingIsHeld();
    const int ready = wait(descriptors, count, timeout);
    parkMainWhileDrawingIsHeld();
    return ready;
}
