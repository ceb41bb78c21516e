#pragma once

#include <functional>
#include <memory>

namespace nqar {

/// The event loop of one pipeline worker. Every operation but run() may be called from any thread.
class EventLoop {
public:
    using Function = std::function<void()>;

    /// Throws nqar::Exception "Failed to create event loop: " and the reason.
    static std::unique_ptr<EventLoop> create();

    virtual ~EventLoop() = default;

    /// Runs posted functions and timers on the calling thread until stop(). Functions still queued then are dropped.
    virtual void run() = 0;
    virtual void stop() = 0;

    /// Queues the function to run once, after those queued before it.
    virtual void post(Function function) = 0;

    /// Runs the function every `interval` seconds until the timer is cancelled; returns the timer's number.
    virtual int addTimer(double interval, Function function) = 0;
    virtual void cancelTimer(int timer) = 0;
};

} // namespace nqar
