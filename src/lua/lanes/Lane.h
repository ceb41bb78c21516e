#pragma once

#include "lua/lanes/Parcel.h"
#include "lua/lanes/Waiting.h"

#include <atomic>
#include <list>
#include <string>
#include <thread>

struct lua_Debug;

namespace nqlua {
class LibraryIndex;
class MemoryBudget;
} // namespace nqlua

namespace nqlua::lanes {

/// One Lua function that runs in a VM and on a thread of its own. Any thread may use it.
///
/// Its script is cancelled at its next interpreted instruction or call into the program; a loop that LuaJIT has
/// compiled and that calls no function of the program runs no hook, and is left behind when its VM closes.
class Lane {
public:
    enum class Status { pending, running, waiting, done, error, cancelled };

    struct Task {
        std::vector<std::shared_ptr<const LibraryIndex>> namespaces;
        std::vector<const char*> withheldGlobals;
        ParcelPointer call;                   ///< A table of further globals or nil, the function, and its arguments.
        std::shared_ptr<MemoryBudget> budget; ///< That of the starter's VM, which the lane's counts against too.
    };

    /// The lane whose thread this is, or null.
    static Lane* current();

    Status status() const { return status_; }
    bool hasEnded() const { return status_ >= Status::done; }

    /// Waits as waitUntil() does. By the end of a lane, its VM is closed.
    bool waitForEnd(Deadline deadline);

    /// Makes the script fail in its wait, or within its next instructions.
    void cancel() { cancellation_.request_stop(); }

    /// Once the lane has ended: the results when it is done, the error when it has failed, else null.
    const ParcelPointer& outcome() const { return outcome_; }

    /// For a script that has read the lane's error, by joining it or asking for a result.
    void errorRead() { errorRead_ = true; }

    /// For the script's last handle of the lane, as it goes: an error that no one read is written to the log, now
    /// or as the lane ends.
    void handleGone();

private:
    friend class LaneThreads;
    friend bool waitUntil(std::unique_lock<std::mutex>&, std::condition_variable_any&, Deadline,
                          const std::function<bool()>&);

    void run(Task task);
    Status runInNewVm(const Task& task);
    /// The lane's hook, which also looks for the program's stop.
    static void failIfCancelled(lua_State* L, lua_Debug*);
    /// Raises the cancellation's error in a lane that is cancelled; for the program's functions too.
    static void failIfLaneCancelled(lua_State* L);

    /// Writes the lane's error to the log, once, where the script can no longer read it.
    void reportUnreadError();

    std::atomic<Status> status_ = Status::pending;
    std::string function_;
    std::string errorText_; ///< Of a failed lane, cut to size.
    std::atomic<bool> errorRead_ = false;
    bool handleGone_ = false; ///< Under the mutex.
    bool reported_ = false;   ///< Under the mutex.
    std::stop_source cancellation_;
    const std::stop_token cancelled_ = cancellation_.get_token();
    ParcelPointer outcome_;
    std::mutex mutex_;
    std::condition_variable_any ended_;
};

/// The threads of the lanes that one VM has started. It belongs to the thread of that VM.
class LaneThreads {
public:
    /// How long a cancelled lane is given to end. Only one that is stuck outside Lua, or in a compiled loop, needs
    /// more. Well within the time that the viewer gives its scripts to close, so that a stuck lane is left behind
    /// before the viewer gives up.
    static constexpr double patienceInSeconds = 1.5;

    /// Cancels the lanes and joins them. One that outlasts the patience is left to itself, with a warning.
    ~LaneThreads();

    /// The function is where the script defined the lane's function, for its records.
    std::shared_ptr<Lane> start(Lane::Task task, std::string function = {});

private:
    struct Started {
        std::shared_ptr<Lane> lane;
        std::jthread thread;
    };

    std::list<Started> started_;
};

} // namespace nqlua::lanes
