#pragma once

#include <cstddef>
#include <memory>

struct lua_State;

namespace nqlua {

class MemoryBudget;

/// A parameter of a bound function that scripts do not pass: the state of the script that calls, to which the
/// program charges what it keeps for the script. It comes first, after self.
struct CallingScript {
    lua_State* state;
};

/// Memory that the program keeps for scripts outside their states, such as the pixels of a picture that a script
/// made, counted against the budget of the script that last sized it for as long as this lives. One thread at a time
/// may size it; any may destroy it.
class HeldMemory {
public:
    HeldMemory() = default;
    ~HeldMemory();

    HeldMemory(const HeldMemory&) = delete;
    HeldMemory& operator=(const HeldMemory&) = delete;

    /// Counts the bytes, in place of what it counted before, against the budget of the script's VM; nothing where
    /// that VM has none. Growth first advances the VM's collector as the script's own allocation of as much would:
    /// what holds such memory is small to Lua, and what scripts drop of it is then collected before their budget
    /// fills. Growth that would take the scripts past their limit runs a full collection, and where it still would,
    /// throws nqlua::Error("not enough memory") and counts what it counted before.
    void count(CallingScript script, std::size_t bytes);

    /// Counts the bytes in place of what it counted, against the same budget, where that takes the scripts no further
    /// than their limit. Never throws: for what a change took in fact, after count() of the most that it could take.
    void settle(std::size_t bytes);

    std::size_t bytes() const { return bytes_; }

    /// For memory that changes hands: each counts what the other did, against the other's budget.
    void swap(HeldMemory& other) noexcept;

private:
    std::shared_ptr<MemoryBudget> budget_;
    std::size_t bytes_ = 0;
};

} // namespace nqlua
