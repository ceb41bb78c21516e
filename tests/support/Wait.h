#pragma once

#include <chrono>
#include <thread>

namespace test {

/// Whether the build checks memory or threads as it runs, which makes every step several times slower. Heavy tests
/// run a smaller table of the same cases there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

/// How long a wait for something that is bound to come is given, in every build: what a sanitizer build on a machine
/// loaded with other work needs, which a plain build on a machine several times overloaded needs too. A wait ends
/// as soon as its condition holds, so only a fault ever waits this long.
inline constexpr std::chrono::seconds patience(150);

/// Polls the condition until it holds; false when it still does not after a time that only a fault explains.
template <class Condition>
[[nodiscard]] bool waitUntil(Condition condition, std::chrono::seconds patience = test::patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace test
