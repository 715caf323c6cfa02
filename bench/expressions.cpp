// Evaluating a compiled expression once per value on a caller's stack (no
// allocation per evaluation), with and without constant parts folded away,
// and compiling one.
#include "platform/platform.h"

#include "math/llll_expr_commons.h"
#include "foundation/llll_commonsyms.h"
#include "foundation/lumo_mem.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Times how expressions run and how they compile. The BM_eval functions pass a text to evaluate,
// which compiles it once, runs it repeatedly over one stack and frees it, so their loops exclude
// compile cost; BM_compile repeats the compile and the free instead. The text travels as a single
// symbol atom, and the caller of compile owns the result and releases it with lexpr_free.
t_lexpr* compile(const char* text) {
    t_atom a;
    atom_setsym(&a, gensym(text));
    return lexpr_new(1, &a, 0, nullptr, nullptr);
}

void evaluate(benchmark::State& state, const char* text) {
    t_lexpr* e = compile(text);
    std::vector<t_hatom> stack(LEXPR_MAX_LEXEMES);
    t_hatom vars[2];
    hatom_setdouble(&vars[0], 0.25);
    hatom_setlong(&vars[1], 3);
    for (auto _ : state) {
        lexpr_eval_upon(e, vars, stack.data());
        benchmark::DoNotOptimize(stack[0]);
        // Nudges the first variable so successive passes don't evaluate identical input; a million
        // passes only move it from 0.25 to about 0.251.
        hatom_setdouble(&vars[0], vars[0].h_w.w_double + 1e-9);
    }
    // Counted after compiling, so folding shows: the folded chain reports 5, not the 9 tokens
    // written.
    state.counters["tokens"] = (double)e->l_size;
    lexpr_free(e);
}

void BM_eval_gain(benchmark::State& state) {
    evaluate(state, "$f1 * 0.5");
}

// Folds to $f1, 6., *, 1., +.
void BM_eval_folded_chain(benchmark::State& state) {
    evaluate(state, "2 * $f1 * 3 + 4 - 3");
}

void BM_eval_mixed(benchmark::State& state) {
    evaluate(state, "sin($f1 * 2 * pi) * $x2 // 2 + abs(-$f1)");
}

void BM_compile(benchmark::State& state) {
    for (auto _ : state) {
        t_lexpr* e = compile("sin($f1 * 2 * pi) * $x2 // 2 + abs(-$f1) + (1 + 2) * 3");
        benchmark::DoNotOptimize(e);
        lexpr_free(e);
    }
}

}  // namespace

BENCHMARK(BM_eval_gain);
BENCHMARK(BM_eval_folded_chain);
BENCHMARK(BM_eval_mixed);
BENCHMARK(BM_compile);

int main(int argc, char** argv) {
    platform_start();
    platform_install_lumo(PLATFORM_LUMO_NORMAL);
    lumo_setup(platform_lumo());
    llllobj_common_symbols_init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
