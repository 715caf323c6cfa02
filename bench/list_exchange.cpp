// Sending a list between two list objects: the native form sends one atom
// whatever the list's size, while a text or max cache is written out once
// per load and each shot only copies its atoms; a load writes the list out.
#include "platform/platform.h"

#include "foundation/llll_append.h"
#include "foundation/llll_commonsyms.h"
#include "framework/llll_maxinterface.h"
#include "framework/llllobj.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

struct t_bench_obj {
    t_llllobj_object ob;
};

t_class* bench_class = nullptr;

void* bench_new(t_symbol* s, long ac, t_atom* av) {
    (void)s;
    t_bench_obj* x = static_cast<t_bench_obj*>(object_alloc(bench_class));
    attr_args_process(x, (short)ac, av);
    llllobj_obj_setup(&x->ob, 1, "4");
    return x;
}

void bench_free(t_bench_obj* x) {
    llllobj_obj_free(&x->ob);
}

// What the receiver does with every message: parse it into its store.
void bench_anything(t_bench_obj* x, t_symbol* s, long ac, t_atom* av) {
    llllobj_parse_and_store(&x->ob.l_ob, LLLLOBJ_VANILLA, s, ac, av, 0);
}

void bench_setup_class(void) {
    bench_class = class_new("bench.llll", llllobj_method(bench_new), llllobj_method(bench_free), sizeof(t_bench_obj),
                            nullptr, A_GIMME, 0);
    class_addmethod(bench_class, llllobj_method(bench_anything), "anything", A_GIMME, 0);
    class_addmethod(bench_class, llllobj_method(bench_anything), "list", A_GIMME, 0);
    llllobj_class_add_out_attr(bench_class, LLLLOBJ_VANILLA);
    class_register(CLASS_BOX, bench_class);
}

t_object* bench_make(const char* out) {
    t_atom av[2];
    atom_setsym(av, gensym("@out"));
    atom_setsym(av + 1, gensym(out));
    return static_cast<t_object*>(object_new_typed(CLASS_BOX, gensym("bench.llll"), 2, av));
}

t_llll* bench_list(long n) {
    t_llll* ll = llll_get();
    for (long i = 0; i < n; i++) llll_appendlong(ll, i);
    return ll;
}

// One shot of a cached list into a connected receiver.
void shoot(benchmark::State& state, const char* form) {
    t_object* sender = bench_make(form);
    t_object* receiver = bench_make("n");
    platform_connect(sender, 0, receiver, 0);
    llllobj_gunload_llll(sender, LLLLOBJ_VANILLA, bench_list(state.range(0)), 0);
    for (auto _ : state) llllobj_shoot_llll(sender, LLLLOBJ_VANILLA, 0);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    object_free(sender);
    object_free(receiver);
}

void BM_shoot_native(benchmark::State& state) {
    shoot(state, "n");
}

void BM_shoot_text(benchmark::State& state) {
    shoot(state, "t");
}

// A load writes the list out in the outlet's form (text) or only takes its
// number (native).
void load(benchmark::State& state, const char* form) {
    t_object* sender = bench_make(form);
    t_llll* ll = bench_list(state.range(0));
    for (auto _ : state) llllobj_gunload_llll(sender, LLLLOBJ_VANILLA, llll_retain(ll), 0);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    llll_free(ll);
    object_free(sender);
}

void BM_load_native(benchmark::State& state) {
    load(state, "n");
}

void BM_load_text(benchmark::State& state) {
    load(state, "t");
}

BENCHMARK(BM_shoot_native)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(BM_shoot_text)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(BM_load_native)->Arg(10)->Arg(10000);
BENCHMARK(BM_load_text)->Arg(10)->Arg(10000);

}  // namespace

int main(int argc, char** argv) {
    platform_start();
    platform_install_lumo(PLATFORM_LUMO_NORMAL);
    llllobj_common_symbols_init();
    llllobj_check_version(lumo_get_current_llll_version());
    if (llllobj_test()) return 1;
    bench_setup_class();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
