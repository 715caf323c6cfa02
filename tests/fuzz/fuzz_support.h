// What every fuzz target shares: the platform started once, the common
// symbols, pools of the library's own, and a strict structural comparison.
#pragma once

#include "platform/platform.h"
#include "platform/lumo_object.h"
#include "llll_commons.h"
#include "llll_commonsyms.h"

#include <cstdlib>
#include <cstring>
#include <vector>

inline void fuzz_start(void) {
    static bool started = false;
    if (started) return;
    started = true;
    platform_start();
    llllobj_common_symbols_init();
    t_lumo* x = (t_lumo*)sysmem_newptrclear(sizeof(t_lumo));
    long book_bytes = LUMO_POOL_MAX_CHUNKS * (long)sizeof(void*);
    x->llll_book = (void**)sysmem_newptrclear(book_bytes);
    x->llll_phonebook = (uint32_t**)sysmem_newptrclear(book_bytes);
    x->llllelem_book = (void**)sysmem_newptrclear(book_bytes);
    x->llllelem_phonebook = (uint32_t**)sysmem_newptrclear(book_bytes);
    int32_t depth = 1;
    std::memcpy(x->llll_model + 48, &depth, sizeof depth);
    lumo_setup(x);
}

// Every list and element taken during one input must be back in the pools.
struct fuzz_balance {
    long lists = llll_pool_handed_out();
    long elements = llllelem_pool_handed_out();
    ~fuzz_balance() {
        if (lists != llll_pool_handed_out() || elements != llllelem_pool_handed_out()) std::abort();
    }
};

// Same shape, types and values (doubles bit for bit), walked with a stack.
inline bool fuzz_lists_identical(const t_llll* a, const t_llll* b) {
    if (!a || !b) return a == b;
    std::vector<std::pair<const t_llllelem*, const t_llllelem*>> stack;
    const t_llllelem* x = a->head;
    const t_llllelem* y = b->head;
    while (true) {
        while (x && y) {
            if (x->value.type != y->value.type) return false;
            if (x->value.type == H_LLLL) {
                stack.push_back({x->next, y->next});
                x = x->value.h_w.w_llll->head;
                y = y->value.h_w.w_llll->head;
                continue;
            }
            size_t bytes = x->value.type == H_RAT || x->value.type == H_PITCH ? 16 : 8;
            if (std::memcmp(&x->value.h_w, &y->value.h_w, bytes)) return false;
            x = x->next;
            y = y->next;
        }
        if (x || y) return false;
        if (stack.empty()) return true;
        x = stack.back().first;
        y = stack.back().second;
        stack.pop_back();
    }
}

// True when some value passes the test, searched with a stack.
template <class F> bool fuzz_any_value(const t_llll* ll, F test) {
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
