#pragma once

#include <cstddef>

namespace nqlua {

/// Reads what the process's allocator has handed out and not taken back, as allocatedBytes() does, and makes it the
/// figure that the program's allocations in scripts' calls are judged by (MemoryBudget::ProgramCall) until the next
/// reading: that figure is the reading, and what those allocations and releases have changed since. Any thread may
/// call it; the memory guards do, every few milliseconds.
std::size_t readAllocatedBytes();

/// What the process has allocated by the last reading and what the program's allocations and releases in scripts'
/// calls have changed since. Any thread may ask.
std::size_t estimatedAllocatedBytes();

} // namespace nqlua
