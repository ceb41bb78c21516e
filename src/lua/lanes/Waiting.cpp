#include "lua/lanes/Waiting.h"

#include "lua/lanes/Lane.h"

namespace nqlua::lanes {

Deadline deadlineIn(double seconds)
{
    // Longer than any process lives, and short enough for the clock's range.
    constexpr double forever = 1e9;
    const std::chrono::duration<double> time(seconds >= 0 && seconds < forever ? seconds : forever);
    return std::chrono::steady_clock::now() + std::chrono::duration_cast<Deadline::duration>(time);
}

namespace {

/// Never destroyed, as a script may wait while the process ends.
std::stop_source& closing()
{
    static auto& source = *new std::stop_source;
    return source;
}

} // namespace

void endWaits()
{
    closing().request_stop();
}

bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable_any& changed, Deadline deadline,
               const std::function<bool()>& condition)
{
    Lane* lane = Lane::current();
    if (!lane) {
        const std::stop_token closed = closing().get_token();
        const bool holds = changed.wait_until(lock, closed, deadline, condition);
        if (!holds && closed.stop_requested())
            throw Closing();
        return holds;
    }

    // A cancelled lane takes nothing more from the others.
    const std::stop_token& cancellation = lane->cancelled_;
    if (!cancellation.stop_requested() && !condition()) {
        lane->status_ = Lane::Status::waiting;
        changed.wait_until(lock, cancellation, deadline, condition);
        lane->status_ = Lane::Status::running;
    }
    if (cancellation.stop_requested())
        throw Cancelled();
    return condition();
}

void sleepUntil(Deadline deadline)
{
    std::mutex mutex;
    std::condition_variable_any nothing;
    std::unique_lock lock(mutex);
    waitUntil(lock, nothing, deadline, [] { return false; });
}

} // namespace nqlua::lanes
