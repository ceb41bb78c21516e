#include "lua/MemoryGuard.h"

#include "foundation/Logger.h"
#include "lua/ProgramAllocator.h"
#include "lua/VM.h"

#include <malloc.h>

#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NQ_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NQ_SANITIZED_ALLOCATOR 1
#endif
#ifdef NQ_SANITIZED_ALLOCATOR
// The sanitizers' runtime has it, whether or not the compiler ships its header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace nqlua {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_lua.MemoryGuard");

constexpr std::size_t megabyte = 1 << 20;

} // namespace

std::size_t allocatedBytes()
{
#ifdef NQ_SANITIZED_ALLOCATOR
    // A sanitizer's allocator replaces the C library's, which then has nothing to tell.
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

namespace {

/// What the program may take for the scripts besides their budget: models, films and fonts that it reads for them,
/// and what it draws them with.
std::size_t besidesTheBudget(const MemoryBudget& budget)
{
    constexpr std::size_t least = 256 * megabyte;
    return std::max(budget.limit() / 2, least);
}

} // namespace

MemoryGuard::MemoryGuard(MemoryBudget& budget)
    : budget_(budget),
      bound_(readAllocatedBytes() + budget.limit() + besidesTheBudget(budget)),
      thread_([this](std::stop_token stop) { watch(stop); })
{
    // Half of what the program may take besides is left for what it takes for the scripts outside their calls, and
    // for the viewer's own growth meanwhile.
    budget_.setCallBound(bound_ - besidesTheBudget(budget) / 2);
}

MemoryGuard::~MemoryGuard()
{
    budget_.setCallBound(SIZE_MAX);
}

void MemoryGuard::watch(std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    constexpr std::chrono::steady_clock::duration least = std::chrono::milliseconds(1000 / readsPerSecond);
    std::chrono::steady_clock::duration wait = least;
    for (;;) {
        woken.wait_for(lock, stop, wait, [] { return false; });
        if (stop.stop_requested())
            return;
        const auto reading = std::chrono::steady_clock::now();
        const std::size_t allocated = readAllocatedBytes();
        wait = std::max(least, (std::chrono::steady_clock::now() - reading) * waitPerReading);
        if (allocated <= bound_)
            continue;
        budget_.stopScripts();
        logger.critical() << "The package's scripts made the program take " << allocated / megabyte
                          << " MB of memory, past its bound of " << bound_ / megabyte
                          << " MB (what it took before them, their budget, and half as much again or 256 MB): they "
                             "are stopped, and the program goes on";
        return;
    }
}

} // namespace nqlua
