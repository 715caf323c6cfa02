// Replacing values in place. A replaced sublist is detached and handed back;
// the depths of the element's list and its ancestors follow the change.
#include "foundation/llll_hatom_change.h"

#include "foundation/llll_append.h"
#include "foundation/llll_core.h"

namespace {

// Writes a value that is not a sublist; an old sublist is detached and the
// depths above it recomputed. An old function is left alone (its release is
// the business of the function-aware replacements).
template <class F>
t_llll* hatom_change_plain(t_hatom* h, F set) {
    if (h->type != H_LLLL) {
        set(h);
        return nullptr;
    }
    t_llll* old = h->h_w.w_llll;
    set(h);
    if (t_llll* parent = llll_hatom2elem(h)->parent) llll_downgrade_depth(parent);
    old->owner = nullptr;
    return old;
}

t_function* hatom_held_func(const t_hatom* h) {
    return h->type == H_FUNC ? h->h_w.w_func : nullptr;
}

void hatom_copy_plain(t_hatom* dst, const t_hatom* src) {
    t_hatom_word w = src->h_w;
    dst->h_w = w;
    dst->type = src->type;
    if (dst->type == H_FUNC) hatom_func_retain(dst->h_w.w_func);
}

}  // namespace

t_llll* hatom_change_to_llll(t_hatom* h, t_llll* sub) {
    if (!h || !sub) return nullptr;
    t_llllelem* e = llll_hatom2elem(h);
    if (h->type != H_LLLL) {
        hatom_setllll(h, sub);
        sub->owner = e;
        llll_upgrade_depth(sub);
        return nullptr;
    }
    t_llll* old = h->h_w.w_llll;
    // Putting a sublist in its own place changes nothing; detaching it
    // would hand the caller a list that is still in the tree.
    if (old == sub) return nullptr;
    old->owner = nullptr;
    h->h_w.w_llll = sub;
    sub->owner = e;
    if (old->depth < sub->depth)
        llll_upgrade_depth(sub);
    else if (old->depth > sub->depth && e->parent)
        llll_downgrade_depth(e->parent);
    return old;
}

t_llll* hatom_change_to_long(t_hatom* h, long long n) {
    if (!h) return nullptr;
    return hatom_change_plain(h, [n](t_hatom* x) { hatom_setlong(x, n); });
}

t_llll* hatom_change_to_rat(t_hatom* h, t_rat<long long> r) {
    if (!h) return nullptr;
    // Stored as given: 3/1 stays a rational.
    return hatom_change_plain(h, [r](t_hatom* x) {
        x->h_w.w_rat = r;
        x->type = H_RAT;
    });
}

t_llll* hatom_change_to_double(t_hatom* h, double x) {
    if (!h) return nullptr;
    return hatom_change_plain(h, [x](t_hatom* v) { hatom_setdouble(v, x); });
}

t_llll* hatom_change_to_sym(t_hatom* h, t_symbol* s) {
    if (!h) return nullptr;
    return hatom_change_plain(h, [s](t_hatom* x) { hatom_setsym(x, s); });
}

t_llll* hatom_change_to_obj(t_hatom* h, void* p) {
    if (!h) return nullptr;
    return hatom_change_plain(h, [p](t_hatom* x) { hatom_setobj(x, p); });
}

t_llll* hatom_change_to_func(t_hatom* h, t_function* f) {
    if (!h) return nullptr;
    t_function* old = hatom_held_func(h);
    // The new function is retained before the old one is released, so that
    // putting back the same function never lets its count reach zero.
    t_llll* detached = hatom_change_plain(h, [f](t_hatom* x) { hatom_setfunc(x, f); });
    if (old) hatom_func_release(old);
    return detached;
}

t_llll* hatom_change_to_hatom(t_hatom* h, const t_hatom* src) {
    if (!h || !src) return nullptr;
    t_function* old = hatom_held_func(h);
    t_llll* detached;
    if (src->type == H_LLLL)
        detached = hatom_change_to_llll(h, src->h_w.w_llll);
    else
        detached = hatom_change_plain(h, [src](t_hatom* x) { hatom_copy_plain(x, src); });
    if (old) hatom_func_release(old);
    return detached;
}

t_llll* hatom_change_to_hatom_clone(t_hatom* h, const t_hatom* src) {
    if (!h || !src) return nullptr;
    if (src->type != H_LLLL) return hatom_change_to_hatom(h, src);
    t_function* old = hatom_held_func(h);
    t_llll* copy = llll_clone(src->h_w.w_llll);
    if (!copy) return nullptr;
    t_llll* detached = hatom_change_to_llll(h, copy);
    if (old) hatom_func_release(old);
    return detached;
}

void hatom_change_to_llll_and_free(t_hatom* h, t_llll* sub) {
    llll_free(hatom_change_to_llll(h, sub));
}
void hatom_change_to_long_and_free(t_hatom* h, long long n) {
    llll_free(hatom_change_to_long(h, n));
}
void hatom_change_to_rat_and_free(t_hatom* h, t_rat<long long> r) {
    llll_free(hatom_change_to_rat(h, r));
}
void hatom_change_to_double_and_free(t_hatom* h, double x) {
    llll_free(hatom_change_to_double(h, x));
}
void hatom_change_to_sym_and_free(t_hatom* h, t_symbol* s) {
    llll_free(hatom_change_to_sym(h, s));
}
void hatom_change_to_obj_and_free(t_hatom* h, void* p) {
    llll_free(hatom_change_to_obj(h, p));
}
void hatom_change_to_func_and_free(t_hatom* h, t_function* f) {
    llll_free(hatom_change_to_func(h, f));
}
void hatom_change_to_hatom_and_free(t_hatom* h, const t_hatom* src) {
    llll_free(hatom_change_to_hatom(h, src));
}
void hatom_change_to_hatom_clone_and_free(t_hatom* h, const t_hatom* src) {
    llll_free(hatom_change_to_hatom_clone(h, src));
}
