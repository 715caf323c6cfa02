// Test helpers: a typed one-line description of a list that does not go
// through the writers under test, and a strict structural comparison.
#pragma once

#include "forms/llll_commons.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Longs as 12, doubles as 2.5d, rationals as 1/2r, symbols as 'a', pitches
// as p(degree,alter,octave), null values as null, sublists as [ ... ].
std::string describe(const t_llll* ll);
// Same shape, same types, same values (doubles bit for bit); header-only so
// that the fuzz targets share it.
inline bool lists_identical(const t_llll* a, const t_llll* b) {
    std::vector<std::pair<const t_llllelem*, const t_llllelem*>> stack;
    if (!a || !b) return a == b;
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
            if (x->value.type == H_NULL) bytes = 0;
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

// Size and depth of every list agree with its elements.
bool depths_consistent(const t_llll* ll);
