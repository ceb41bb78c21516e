/*
 * Runs posted functions and repeating timers on the thread that calls run(), on top of libevent.
 * Posting and stopping change state under one mutex and then activate a shared wake-up event,
 * whose callback drains the queue or breaks the loop. Timers are libevent events of their own,
 * kept in a map by number. Posted and timer functions are called with the mutex released, so they
 * may call back into the loop.
 */
#include "nqar2/base/EventLoop.h"
#include "nqar2/base/Exception.h"

#include <event2/event.h>
#include <event2/thread.h>

#include <cmath>
#include <deque>
#include <map>
#include <mutex>

namespace nqar {
namespace {

struct EventBaseDeleter {
    void operator()(event_base* base) const { event_base_free(base); }
};
struct EventDeleter {
    void operator()(event* event) const { event_free(event); }
};
using EventHandle = std::unique_ptr<event, EventDeleter>;

/// libevent's loop, with one user event that wakes it for posted functions and for the stop request.
class LibeventLoop : public EventLoop {
public:
    LibeventLoop()
    {
        // Must come before event_base_new(): a base made earlier gets no locks. The static runs it
        // once per process.
        static const int threads = evthread_use_pthreads();
        if (threads != 0)
            throw Exception("Failed to create event loop: libevent has no thread support");
        base_.reset(event_base_new());
        if (!base_)
            throw Exception("Failed to create event loop: unknown error");
        wake_.reset(event_new(base_.get(), -1, 0, &LibeventLoop::onWake, this));
        if (!wake_)
            throw Exception("Failed to create event loop: cannot make its wake-up event");
    }

    ~LibeventLoop() override
    {
        const std::lock_guard lock(mutex_);
        // Events go before the base they belong to.
        timers_.clear();
        wake_.reset();
    }

    /// Runs also while no event is pending: posts activate the wake-up event.
    void run() override
    {
        event_base_loop(base_.get(), EVLOOP_NO_EXIT_ON_EMPTY);
        const std::lock_guard lock(mutex_);
        queue_.clear();
    }

    void stop() override
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        event_active(wake_.get(), 0, 0);
    }

    void post(Function function) override
    {
        {
            const std::lock_guard lock(mutex_);
            // After a stop request, new functions are dropped silently.
            if (stopping_)
                return;
            queue_.push_back(std::move(function));
        }
        // Several activations may merge into one callback; none is lost, since runQueued() empties
        // the queue.
        event_active(wake_.get(), 0, 0);
    }

    int addTimer(double interval, Function function) override
    {
        const std::lock_guard lock(mutex_);
        const int number = ++lastTimer_;
        // Map nodes do not move, so the address can serve as the callback's context while other
        // timers come and go.
        Timer& timer = timers_[number];
        timer.function = std::make_shared<Function>(std::move(function));
        timer.loop = this;
        timer.number = number;
        timer.event.reset(event_new(base_.get(), -1, EV_PERSIST, &LibeventLoop::onTimer, &timer));
        // Splits seconds for timeval: 2.25 gives 2 s and 0.25 * 1e6 = 250000 us.
        const double whole = std::floor(interval);
        const timeval period{static_cast<time_t>(whole), static_cast<suseconds_t>((interval - whole) * 1e6)};
        event_add(timer.event.get(), &period);
        return number;
    }

    void cancelTimer(int number) override
    {
        std::map<int, Timer>::node_type timer;
        {
            const std::lock_guard lock(mutex_);
            // An unknown number gives an empty node, and nothing happens.
            timer = timers_.extract(number);
        }
        // Freed outside the lock: libevent waits here for a run of the timer on the loop's thread to end.
    }

private:
    struct Timer {
        LibeventLoop* loop = nullptr;
        int number = 0;
        std::shared_ptr<Function> function;
        // Declared last, so it is freed first, while the fields that its callback reads still
        // exist.
        EventHandle event;
    };

    static void onWake(evutil_socket_t, short, void* self) { static_cast<LibeventLoop*>(self)->runQueued(); }

    static void onTimer(evutil_socket_t, short, void* context)
    {
        const Timer& timer = *static_cast<Timer*>(context);
        LibeventLoop& loop = *timer.loop;
        std::shared_ptr<Function> function;
        {
            const std::lock_guard lock(loop.mutex_);
            const auto found = loop.timers_.find(timer.number);
            // A cancel may have taken the entry out after this callback began; the function is
            // then skipped.
            if (found == loop.timers_.end())
                return;
            function = found->second.function; // The timer may be cancelled by its own function.
        }
        (*function)();
    }

    void runQueued()
    {
        for (;;) {
            Function function;
            {
                const std::lock_guard lock(mutex_);
                // Checked before each function, so a stop leaves the rest of the queue unrun.
                if (stopping_) {
                    event_base_loopbreak(base_.get());
                    return;
                }
                if (queue_.empty())
                    return;
                function = std::move(queue_.front());
                queue_.pop_front();
            }
            function();
        }
    }

    std::unique_ptr<event_base, EventBaseDeleter> base_;
    EventHandle wake_;
    std::mutex mutex_;
    std::deque<Function> queue_;
    std::map<int, Timer> timers_;
    int lastTimer_ = 0;
    bool stopping_ = false;
};

} // namespace

std::unique_ptr<EventLoop> EventLoop::create()
{
    return std::make_unique<LibeventLoop>();
}

} // namespace nqar
