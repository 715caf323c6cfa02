// Test helpers for nested lists: a whole-tree invariant check to run after
// every building or structural operation, a compact text form of a tree and
// a builder from that text, so that cases can be written as tables.
#pragma once

#include "forms/llll_commons.h"

#include <memory>
#include <string>

// Empty when the tree under ll is consistent: every element's parent is the
// list that links it, prev and next agree, size counts the elements, depth
// is 1 plus the deepest sublist, and every sublist's owner is its element.
// Otherwise the first fault found, with the address where it lies.
std::string support_llll_check(const t_llll* ll);

// "[1 [2.5 x] 3/4 null C#5]": the root in brackets, longs, doubles (always
// with a point or exponent), rationals, symbols, null, pitches by name;
// other values by type name.
std::string support_llll_text(const t_llll* ll);

// The text form above, or "fault: " and the first fault when the tree is not
// consistent; frees the list, so that a call can wrap the one that built it.
std::string text_of(t_llll* ll);

// The list as the system's own text writer spells it (six decimals), without
// the trailing blanks; the list stays the caller's.
std::string system_text_of(t_llll* ll);

// A new root list from the text form above (longs, doubles, n/d rationals,
// null, and any other word as a symbol); null when the brackets do not match.
t_llll* support_llll_build(const char* text);

// [0 [1 [2 ... [levels - 1 []]]]]: a list levels + 1 deep, built from the
// inside out so that each link climbs one level only.
t_llll* support_llll_deep(int levels);

// The tree is consistent and reads as text.
#define EXPECT_TREE(ll, text)                   \
    do {                                        \
        EXPECT_EQ(support_llll_check(ll), "");  \
        EXPECT_EQ(support_llll_text(ll), text); \
    } while (0)

// Runs fn on a thread whose whole stack is `bytes` long, so that a walk that
// recursed over a deep tree would overflow it; returns when fn has run.
void support_run_on_small_stack(void (*fn)(void*), void* data, size_t bytes);

template <class F>
void support_on_small_stack(F f, size_t bytes = 256 * 1024) {
    support_run_on_small_stack([](void* p) { (*static_cast<F*>(p))(); }, &f, bytes);
}

// A root list freed at the end of the scope.
struct support_llll_deleter {
    void operator()(t_llll* ll) const { llll_free(ll); }
};
typedef std::unique_ptr<t_llll, support_llll_deleter> support_llll_ptr;

inline support_llll_ptr support_build(const char* text) {
    return support_llll_ptr(support_llll_build(text));
}
