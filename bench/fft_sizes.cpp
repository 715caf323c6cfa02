// One transform of a size with one prime factor p (n = p times a power of
// two, or of three, near a target size) through the library's own plan and
// the way of a large factor: radix-2 steps over the chirp convolution of p
// for the even sizes, the chirp convolution of the whole size for the odd
// ones. Where they cross is the largest factor that plans take directly.
#include "platform/platform.h"

#include "math/lumo_fft.h"

#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cmath>
#include <vector>

namespace {

void BM_fft_prime_factor(benchmark::State& state) {
    long p = (long)state.range(0);
    long target = (long)state.range(1);
    long base = (long)state.range(2);
    bool library = state.range(3) == 0;
    long n = p;
    while (n < target) n *= base;
    // a limit of p keeps the library's plan; p - 1 makes p a large factor
    lumo_fft_set_direct_factor_limit(library ? p : p - 1);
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
    b->ArgNames({"p", "target", "base", "large"});
    for (long target : {2048, 30000})
        for (long p : {7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 79, 89, 97, 127, 251})
            for (long base : {2, 3})
                for (long large : {0, 1}) b->Args({p, target, base, large});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_fft_prime_factor)->Apply(bench_factor_args);

}  // namespace

int main(int argc, char** argv) {
    platform_start();
    return bench_run(argc, argv);
}
