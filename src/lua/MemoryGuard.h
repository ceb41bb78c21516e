#pragma once

#include <cstddef>
#include <thread>

namespace nqlua {

class MemoryBudget;

/// The last bound on the memory that the scripts of one budget make the process take, by whatever way they take it:
/// buffers that the program fills for them outside their states, or objects that grow by themselves, such as a
/// particle system. A thread of its own reads what the process has allocated every few milliseconds, and once that
/// passes what it had allocated as the guard began, plus the budget's limit and half as much again, or 256 MB where
/// that is more (for the models, films and fonts that the program reads for the scripts), stops the budget's scripts
/// for good, with a record that says so. The program goes on. Before that, from half of that much again on, the
/// program refuses its allocations in the scripts' calls (MemoryBudget::ProgramCall): the scripts hear "not enough
/// memory", and the guard stops them only for what grows outside their calls.
class MemoryGuard {
public:
    /// How often the thread reads what the process has allocated, at most.
    static constexpr int readsPerSecond = 200;
    /// A reading holds the allocator's locks while it walks the blocks that the allocator keeps free, which a heap of
    /// millions of small blocks makes long, and every allocation of the process waits meanwhile: the thread waits this
    /// many times as long as its last reading took before the next, so that it holds the allocator a small share of
    /// the time.
    static constexpr int waitPerReading = 50;

    /// The budget must outlive the guard.
    explicit MemoryGuard(MemoryBudget& budget);
    ~MemoryGuard();

    MemoryGuard(const MemoryGuard&) = delete;
    MemoryGuard& operator=(const MemoryGuard&) = delete;

    /// The bytes that the process may have allocated, in all.
    std::size_t bound() const { return bound_; }

private:
    void watch(std::stop_token stop);

    MemoryBudget& budget_;
    const std::size_t bound_;
    std::jthread thread_;
};

/// The bytes that the process's allocator has handed out and not taken back.
std::size_t allocatedBytes();

} // namespace nqlua
