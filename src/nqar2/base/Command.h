#pragma once

#include "nqar2/base/Referenced.h"

#include <functional>

namespace nqar {

/// A unit of work, posted to a pipeline or a bus and run on the thread that serves it.
class Command : public Referenced {
public:
    virtual void run() = 0;
};

/// A command that runs a function; what the function captures lives as long as the command.
class FunctionCommand : public Command {
public:
    explicit FunctionCommand(std::function<void()> function) : function_(std::move(function)) {}
    void run() override { function_(); }

private:
    std::function<void()> function_;
};

inline ref_ptr<Command> makeCommand(std::function<void()> function)
{
    return new FunctionCommand(std::move(function));
}

} // namespace nqar
