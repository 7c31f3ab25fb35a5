#pragma once

#include <benchmark/benchmark.h>

namespace tesmar::bench {

// Runs the benchmarks the command line asks for (all by default). The caller makes the Qt
// application first, since the measured code needs its event loop or its platform.
inline int runBenchmarks(int &argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace tesmar::bench
