// Taking and returning list and element records from the shared pools (one
// lock, one unlock and a few stores each), alone and from four threads at
// once; and freeing a 100000-level list, whose walk replaces recursion.
#include "platform/platform.h"

#include "foundation/llll_append.h"
#include "forms/llll_commons.h"
#include "foundation/lumo_mem.h"

#include <benchmark/benchmark.h>

namespace {

void BM_llll_get_dispose(benchmark::State& state) {
    for (auto _ : state) {
        t_llll* ll = llll_get();
        benchmark::DoNotOptimize(ll);
        llll_dispose(ll);
    }
}

void BM_llllelem_get_dispose(benchmark::State& state) {
    for (auto _ : state) {
        t_llllelem* e = llllelem_get();
        benchmark::DoNotOptimize(e);
        e->value.type = H_NULL;
        llllelem_dispose(e);
    }
}

void BM_free_deep_list(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        t_llll* ll = llll_get();
        for (int i = 0; i < 100000; i++) {
            t_llll* outer = llll_get();
            llll_appendlong(outer, i);
            llll_appendllll(outer, ll);
            ll = outer;
        }
        state.ResumeTiming();
        llll_free(ll);
    }
}

}  // namespace

BENCHMARK(BM_llll_get_dispose);
BENCHMARK(BM_llll_get_dispose)->Threads(4);
BENCHMARK(BM_llllelem_get_dispose);
BENCHMARK(BM_free_deep_list)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    platform_start();
    platform_install_lumo(PLATFORM_LUMO_NORMAL);
    lumo_setup(platform_lumo());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
