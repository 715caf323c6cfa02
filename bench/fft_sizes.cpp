// One transform of a size with one prime factor p (n = p times a power of
// two, near a target size), through the library's own plan and through the
// chirp convolution: where the two cross is the largest factor that plans
// take directly. The rows of 3 and 5 give the chirp's cost beside the
// library's at a smooth size.
#include "platform/platform.h"

#include "math/lumo_fft.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void BM_fft_prime_factor(benchmark::State& state) {
    long p = (long)state.range(0);
    long target = (long)state.range(1);
    bool chirp = state.range(2) != 0;
    long n = p;
    while (n < target) n *= 2;
    // 1 sends every size through the chirp, a limit above p none
    lumo_fft_set_direct_factor_limit(chirp ? 1 : p);
    lumo_fft_cfg plan = lumo_fft_alloc((int)n, 0);
    lumo_fft_set_direct_factor_limit(0);
    std::vector<kiss_fft_cpx> in(n), out(n);
    for (long k = 0; k < n; k++) in[k] = {std::sin(0.01 * k), std::cos(0.03 * k)};
    for (auto _ : state) {
        lumo_fft_run(plan, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    lumo_fft_free(plan);
    state.counters["n"] = (double)n;
}

void bench_factor_args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"p", "target", "chirp"});
    for (long target : {2048, 30000})
        for (long p : {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 79, 89, 97, 127, 251})
            for (long chirp : {0, 1}) b->Args({p, target, chirp});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_fft_prime_factor)->Apply(bench_factor_args);

}  // namespace

int main(int argc, char** argv) {
    platform_start();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
