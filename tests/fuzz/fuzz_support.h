// What every fuzz target shares: the platform started once with the lumo
// package and the common symbols, a pool balance check, a value search.
#pragma once

#include "platform/platform.h"
#include "../parsers/list_describe.h"
#include "forms/llll_commons.h"
#include "foundation/llll_commonsyms.h"

#include <cstdlib>
#include <cstring>
#include <vector>

inline void fuzz_start(void) {
    static bool started = false;
    if (started) return;
    started = true;
    platform_start();
    llllobj_common_symbols_init();
    platform_install_lumo(PLATFORM_LUMO_NORMAL);
    lumo_setup(platform_lumo());
}

// Every list and element taken during one input must be back in the pools.
struct fuzz_balance {
    long lists = llll_pool_handed_out();
    long elements = llllelem_pool_handed_out();
    ~fuzz_balance() {
        if (lists != llll_pool_handed_out() || elements != llllelem_pool_handed_out()) std::abort();
    }
};

// True when some value passes the test, searched with a stack.
template <class F>
bool fuzz_any_value(const t_llll* ll, F test) {
    std::vector<const t_llllelem*> stack;
    const t_llllelem* e = ll->head;
    while (true) {
        while (e) {
            if (e->value.type == H_LLLL) {
                stack.push_back(e->next);
                e = e->value.h_w.w_llll->head;
                continue;
            }
            if (test(&e->value)) return true;
            e = e->next;
        }
        if (stack.empty()) return false;
        e = stack.back();
        stack.pop_back();
    }
}
