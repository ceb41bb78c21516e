#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace nqlua::lanes {

/// Ends the script of a lane that has been cancelled.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : runtime_error("the lane is cancelled") {}
};

using Deadline = std::chrono::steady_clock::time_point;

/// A negative time never ends.
Deadline deadlineIn(double seconds);

/// Ends the wait of a script on the program's own threads, once the program closes.
class Closing : public std::runtime_error {
public:
    Closing() : runtime_error("Scripts are stopped, since the program is closing") {}
};

/// How scripts wait for each other. On the thread of a lane, the lane counts as waiting, and its cancellation throws
/// Cancelled; on any other, the program's close (endWaits()) throws Closing. False when the deadline has passed first.
bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable_any& changed, Deadline deadline,
               const std::function<bool()>& condition);

void sleepUntil(Deadline deadline);

/// For the program's close: ends every wait of a script outside a lane, now and later. Any thread may call it.
void endWaits();

} // namespace nqlua::lanes
