// Building lists: appending is constant time whatever the length, and deep
// copies and flattening of nested lists walk without recursion.
#include "platform/platform.h"

#include "foundation/llll_append.h"
#include "forms/llll_commons.h"
#include "foundation/lumo_mem.h"

#include <benchmark/benchmark.h>

namespace {

// Times appending to, cloning and flattening lists whose lengths come from the registered
// arguments, plus cloning one very deep list. The clone and flatten runs share the mixed list made
// by nested. Freeing the result is part of the measured time except in BM_flatten, which pauses
// the clock around it.
void BM_append_longs(benchmark::State& state) {
    const long n = state.range(0);
    for (auto _ : state) {
        t_llll* ll = llll_get();
        for (long i = 0; i < n; i++) llll_appendlong(ll, i);
        benchmark::DoNotOptimize(ll->tail);
        llll_free(ll);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// A list of n elements, every fourth a sublist of three.
t_llll* nested(long n) {
    t_llll* ll = llll_get();
    for (long i = 0; i < n; i++) {
        // For n = 8, positions 0 and 4 become sublists and the other six hold doubles, giving 12
        // leaves in all.
        if (i % 4 == 0) {
            t_llll* sub = llll_get();
            for (long k = 0; k < 3; k++) llll_appendlong(sub, k);
            llll_appendllll(ll, sub);
        } else {
            llll_appenddouble(ll, (double)i);
        }
    }
    return ll;
}

void BM_clone(benchmark::State& state) {
    t_llll* ll = nested(state.range(0));
    for (auto _ : state) {
        t_llll* copy = llll_clone(ll);
        benchmark::DoNotOptimize(copy);
        llll_free(copy);
    }
    llll_free(ll);
    // Counts top-level elements only: for 1000, the 750 longs inside the 250 sublists are copied
    // but not counted.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_flatten(benchmark::State& state) {
    t_llll* ll = nested(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // Flattening alters its argument, so each pass works on a fresh clone and leaves the
        // nested source intact.
        t_llll* copy = llll_clone(ll);
        state.ResumeTiming();
        llll_flatten(copy, 0, 0);
        state.PauseTiming();
        llll_free(copy);
        state.ResumeTiming();
    }
    llll_free(ll);
}

void BM_clone_deep(benchmark::State& state) {
    t_llll* ll = llll_get();
    for (int i = 0; i < 100000; i++) {
        t_llll* outer = llll_get();
        llll_appendlong(outer, i);
        // The list so far becomes the second element of its new wrapper, so the outermost level
        // holds 99999 and the innermost list stays empty. Freeing the outermost list therefore
        // releases the whole chain.
        llll_appendllll(outer, ll);
        ll = outer;
    }
    for (auto _ : state) {
        t_llll* copy = llll_clone(ll);
        benchmark::DoNotOptimize(copy);
        llll_free(copy);
    }
    llll_free(ll);
}

}  // namespace

BENCHMARK(BM_append_longs)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_clone)->Arg(1000)->Arg(100000);
BENCHMARK(BM_flatten)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000);
BENCHMARK(BM_clone_deep)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    platform_start();
    platform_install_lumo(PLATFORM_LUMO_NORMAL);
    lumo_setup(platform_lumo());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
