// How a benchmark program runs its benchmarks once the host stand-in (and,
// where it needs lists, the lumo package) is up.
#pragma once

#include <benchmark/benchmark.h>

// Runs the benchmarks the command line selects; 1, running none, for an
// argument the benchmark library does not know.
inline int bench_run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
