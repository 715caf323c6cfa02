// Reading and writing a list of 10000 mixed values (numbers, rationals,
// pitches, quoted and plain symbols, nested sublists) in the text and atom
// forms, and one short message. Short texts scan in the reader's arena, long
// ones from one heap copy; the writers reuse one buffer.
#include "platform/platform.h"

#include "forms/llll_commons.h"
#include "foundation/llll_commonsyms.h"
#include "foundation/lumo_mem.h"
#include "parsers/strparser/strparser.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string& bench_text() {
    static std::string text;
    if (text.empty()) {
        for (int i = 0; i < 1000; i++) text += "1 -2.5 3/4 C#4 abc \"a b\" [x [y 7]] `12 1e3 ";
    }
    return text;
}

void BM_text_reader(benchmark::State& state) {
    const std::string& text = bench_text();
    for (auto _ : state) {
        t_llll* ll = llll_from_text_buf(text.c_str(), 0, 0);
        benchmark::DoNotOptimize(ll);
        llll_free(ll);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

// One short message, scanned in the arena.
void BM_text_reader_message(benchmark::State& state) {
    const char* text = "1 -2.5 3/4 C#4 abc \"a b\" [x [y 7]] `12 1e3";
    for (auto _ : state) {
        t_llll* ll = llll_from_text_buf(text, 0, 0);
        benchmark::DoNotOptimize(ll);
        llll_free(ll);
    }
}

void BM_text_writer(benchmark::State& state) {
    t_llll* ll = llll_from_text_buf(bench_text().c_str(), 0, 0);
    char* buf = nullptr;
    for (auto _ : state)
        benchmark::DoNotOptimize(llll_to_text_buf(ll, &buf, 0, 6, 0, LLLL_QUOTE_AUTO, LLLL_ESCAPE_AUTO, nullptr));
    sysmem_freeptr(buf);
    llll_free(ll);
}

void BM_atoms_round_trip(benchmark::State& state) {
    t_llll* ll = llll_from_text_buf(bench_text().c_str(), 0, 0);
    t_atom* av = nullptr;
    for (auto _ : state) {
        long long ac = llll_deparse(ll, &av, 0, LLLL_DEPARSE_BACKTICK | LLLL_DEPARSE_FLOAT64);
        t_llll* back = llll_parse(ac, av, 0);
        benchmark::DoNotOptimize(back);
        llll_free(back);
    }
    sysmem_freeptr(av);
    llll_free(ll);
}

}  // namespace

BENCHMARK(BM_text_reader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_text_reader_message);
BENCHMARK(BM_text_writer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_atoms_round_trip)->Unit(benchmark::kMillisecond);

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
