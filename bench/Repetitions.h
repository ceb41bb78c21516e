#pragma once

#include <benchmark/benchmark.h>

namespace bench {

/// For a pair whose run is short, which a spell of the machine's other work, or what it does to the caches, moves
/// much: the median of 15 repetitions of 0.1 s, whatever count the command line asks for. The Lua pairs also make a
/// state of their own in each repetition, whose compiler may trace the loop differently.
inline void shortRepetitions(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Repetitions(15)->MinTime(0.1);
}

} // namespace bench
