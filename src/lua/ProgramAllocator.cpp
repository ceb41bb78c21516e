// The program's own operator new and delete, of every form: on a thread where the program works on a script's call,
// an allocation that would take the process past the bound of the script's budget is refused. Elsewhere they are the C
// library's allocator, as the standard library's are; a sanitizer's build has its allocator under them, by malloc().

#include "lua/ProgramAllocator.h"

#include "foundation/Logger.h"
#include "lua/MemoryGuard.h"
#include "lua/VM.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace nqlua {
namespace {

/// What the process had allocated at the last reading, less what the allocations in calls had changed by then: with
/// the change since, what it has allocated now. Where a call allocates while the allocator is read, both may count it,
/// which only makes the figure larger.
std::atomic<std::ptrdiff_t> readingBeforeCalls = 0;
/// What the program's allocations and releases in scripts' calls have changed in all: a usable size for each.
std::atomic<std::ptrdiff_t> changedInCalls = 0;

} // namespace

constinit thread_local MemoryBudget::ProgramCall* MemoryBudget::ProgramCall::current = nullptr;

std::size_t readAllocatedBytes()
{
    const std::ptrdiff_t before = changedInCalls.load(std::memory_order_relaxed);
    const std::size_t allocated = allocatedBytes();
    readingBeforeCalls.store(static_cast<std::ptrdiff_t>(allocated) - before, std::memory_order_relaxed);
    return allocated;
}

std::size_t estimatedAllocatedBytes()
{
    const std::ptrdiff_t estimate =
        readingBeforeCalls.load(std::memory_order_relaxed) + changedInCalls.load(std::memory_order_relaxed);
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(estimate, 0));
}

bool MemoryBudget::ProgramCall::admits(std::size_t bytes)
{
    void* memory = nullptr;
    if (!state_ || lua_getallocf(state_, &memory) != MemoryBudget::allocate)
        return true;
    const std::size_t bound = static_cast<const StateMemory*>(memory)->budget->callBound();
    const auto within = [&](std::size_t allocated) { return allocated <= bound && bytes <= bound - allocated; };
    if (bound == SIZE_MAX || within(estimatedAllocatedBytes()))
        return true;
    // The estimate misses what was given back outside the calls since the last reading, such as a collection's
    // pictures: only the allocator's own figure refuses.
    if (within(readAllocatedBytes()))
        return true;
    refused_ = true;
    return false;
}

} // namespace nqlua

namespace {

using nqlua::MemoryBudget;

void countInCall(void* block, int sign)
{
    nqlua::changedInCalls.fetch_add(sign * static_cast<std::ptrdiff_t>(malloc_usable_size(block)),
                                    std::memory_order_relaxed);
}

/// The one allocation that every form of operator new makes. An alignment of 0 is the default one.
template <bool nothrow>
void* allocate(std::size_t size, std::size_t alignment)
{
    MemoryBudget::ProgramCall* call = MemoryBudget::ProgramCall::active();
    if (call && !NQ::Logger::makingARecord() && !call->admits(size)) [[unlikely]] {
        if constexpr (nothrow)
            return nullptr;
        else
            throw std::bad_alloc();
    }
    // The C library hands out at least one byte for none, as operator new must.
    const std::size_t bytes = std::max<std::size_t>(size, 1);
    for (;;) {
        void* block = nullptr;
        if (alignment == 0)
            block = std::malloc(bytes);
        else if (posix_memalign(&block, std::max(alignment, sizeof(void*)), bytes) != 0)
            block = nullptr;
        if (block) [[likely]] {
            if (call)
                countInCall(block, 1);
            return block;
        }
        const std::new_handler handler = std::get_new_handler();
        if (!handler) {
            if constexpr (nothrow)
                return nullptr;
            else
                throw std::bad_alloc();
        }
        if constexpr (nothrow) {
            try {
                handler();
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        } else {
            handler();
        }
    }
}

void release(void* block) noexcept
{
    if (block && MemoryBudget::ProgramCall::active())
        countInCall(block, -1);
    std::free(block);
}

std::size_t alignmentOf(std::align_val_t alignment)
{
    return static_cast<std::size_t>(alignment);
}

} // namespace

// NOLINTBEGIN(misc-new-delete-overloads): every form that the standard names, each to the same pair.
void* operator new(std::size_t size)
{
    return allocate<false>(size, 0);
}
void* operator new[](std::size_t size)
{
    return allocate<false>(size, 0);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate<true>(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate<true>(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocate<false>(size, alignmentOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocate<false>(size, alignmentOf(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate<true>(size, alignmentOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate<true>(size, alignmentOf(alignment));
}

void operator delete(void* block) noexcept
{
    release(block);
}
void operator delete[](void* block) noexcept
{
    release(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    release(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    release(block);
}
void operator delete(void* block, std::align_val_t) noexcept
{
    release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept
{
    release(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    release(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(block);
}
// NOLINTEND(misc-new-delete-overloads)
