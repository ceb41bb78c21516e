#pragma once

#include "nqar2/base/Command.h"

#include <mutex>
#include <vector>

namespace nqar {

/// A list of commands that any thread may post to; its owner decides when they run.
class Bus : public Referenced {
public:
    /// Appends the command under the bus's mutex, then signals.
    void post(const ref_ptr<Command>& command);

protected:
    /// Called after every post, outside the lock.
    virtual void signal() {}

    std::vector<ref_ptr<Command>> take();

private:
    std::mutex mutex_;
    std::vector<ref_ptr<Command>> commands_;
};

/// Commands wait until the owner calls dispatch(), and then run on its thread.
class BusManual : public Bus {
public:
    /// Runs the commands posted so far, in posting order. A command that throws a std::exception is reported on
    /// standard error as "Error: " and its text, and does not stop the others; any other exception leaves, and the
    /// commands taken with it that have not run are dropped.
    void dispatch();
};

} // namespace nqar
