#pragma once

#include "support/Files.h"

#include <malloc.h>

#include <fstream>
#include <string>

namespace bench {

/// How far the process's peak of resident memory rises above what it holds when the function starts, in bytes: what
/// the function itself needs at its most, whatever earlier work left behind.
template <class Function>
double peakGrowthOf(Function function)
{
    constexpr int resetPeak = 5;
    const auto kibibytesOf = [](const std::string& label) {
        const std::string status = test::readFile("/proc/self/status");
        return std::stod(status.substr(status.find(label) + label.size()));
    };
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << resetPeak;
    const double before = kibibytesOf("VmRSS:");
    function();
    return 1024 * (kibibytesOf("VmHWM:") - before);
}

} // namespace bench
