#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // The software driver draws on worker threads of its own, as many as there are cores, whose work the drawing
    // thread's CPU time would miss and whose waits a loaded machine lengthens: it draws on the calling thread alone,
    // so that the frames' pairs are timed, like the other pairs on one thread, by that thread's CPU time.
    setenv("LP_NUM_THREADS", "0", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
