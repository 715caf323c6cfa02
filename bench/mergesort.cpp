// Sorting 1,000,000 random longs: the copying merge sort and the in-place
// merge sort of the list library beside the standard stable sort on a
// vector of the same values, in one run. The list sorts pay for following
// the links of 80-byte element records (the copying one also for moving
// every value into another record each pass); the vector sort pays for
// nothing of the kind. The in-place sort's time depends on how scattered
// the records it is given are, which the runs before it change.
#include "platform/platform.h"

#include "foundation/llll_append.h"
#include "forms/llll_commons.h"
#include "foundation/llll_comparisons.h"
#include "foundation/llll_sort.h"
#include "foundation/lumo_mem.h"

#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <algorithm>
#include <vector>

namespace {

const long BENCH_COUNT = 1000000;

const std::vector<long long>& bench_values() {
    static std::vector<long long> values;
    if (values.empty()) {
        unsigned long seed = 2718281828UL;
        for (long i = 0; i < BENCH_COUNT; i++) {
            seed = seed * 6364136223846793005UL + 1442695040888963407UL;
            values.push_back((long long)(seed >> 20));
        }
    }
    return values;
}

t_llll* bench_list() {
    t_llll* ll = llll_get();
    for (long long v : bench_values()) llll_appendlong(ll, v);
    return ll;
}

void BM_llll_mergesort(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        t_llll* ll = bench_list();
        state.ResumeTiming();
        t_llll* sorted = nullptr;
        llll_mergesort(ll, &sorted, llll_leq_elem, nullptr);
        benchmark::DoNotOptimize(sorted->head);
        state.PauseTiming();
        llll_free(sorted);
        state.ResumeTiming();
    }
}

void BM_llll_inplacesort(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        t_llll* ll = bench_list();
        state.ResumeTiming();
        llll_inplacesort(ll, llll_leq_elem, nullptr);
        benchmark::DoNotOptimize(ll->head);
        state.PauseTiming();
        llll_free(ll);
        state.ResumeTiming();
    }
}

void BM_std_stable_sort(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<long long> v = bench_values();
        state.ResumeTiming();
        std::stable_sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
}

}  // namespace

BENCHMARK(BM_llll_mergesort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_llll_inplacesort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_std_stable_sort)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    platform_start();
    platform_install_lumo(PLATFORM_LUMO_NORMAL);
    lumo_setup(platform_lumo());
    return bench_run(argc, argv);
}
