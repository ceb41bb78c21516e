#pragma once

#include <chrono>
#include <thread>

namespace test {

/// Polls the condition until it holds; false when it still does not after a time that only a fault explains.
template <class Condition>
[[nodiscard]] bool waitUntil(Condition condition, std::chrono::seconds patience = std::chrono::seconds(60))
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
