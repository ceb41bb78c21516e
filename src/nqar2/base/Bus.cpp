/*
 * Collects commands under a mutex and runs them in batches on the thread that calls dispatch().
 */
#include "nqar2/base/Bus.h"

#include <iostream>
#include <utility>

namespace nqar {

void Bus::post(const ref_ptr<Command>& command)
{
    {
        const std::lock_guard lock(mutex_);
        commands_.push_back(command);
    }
    signal();
}

std::vector<ref_ptr<Command>> Bus::take()
{
    const std::lock_guard lock(mutex_);
    return std::exchange(commands_, {});
}

void BusManual::dispatch()
{
    // take() empties the list first, so a command may post to this bus without deadlock; what it
    // posts waits for the next dispatch().
    for (ref_ptr<Command>& command : take()) {
        try {
            command->run();
        } catch (const std::exception& error) {
            std::cerr << "Error: " << error.what() << std::endl;
        }
        command.reset();
    }
}

} // namespace nqar
