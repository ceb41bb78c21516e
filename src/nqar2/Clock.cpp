#include "nqar2/Clock.h"

#include <chrono>

namespace nqar {
namespace {

using Clock = std::chrono::steady_clock;

// Taken during static initialisation, before any frame is stamped.
const Clock::time_point start = Clock::now();

} // namespace

double getTime()
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace nqar
