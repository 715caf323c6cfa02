// Helpers for the pool and lifetime tests: a private substitute of the
// shared object with empty pools, and a few hand-made list builders that
// link records directly, so that these tests need nothing but the pools.
#pragma once

#include "forms/llll_commons.h"

#include <cstring>
#include <initializer_list>

// Binds the library to a fresh object with empty pools for its lifetime,
// then frees every chunk it grew and binds the previous object again.
struct scratch_pools {
    t_lumo* x;
    struct _lumo* previous;

    scratch_pools() : x((t_lumo*)sysmem_newptrclear(sizeof(t_lumo))), previous(lumo) {
        long book_bytes = LUMO_POOL_MAX_CHUNKS * (long)sizeof(void*);
        x->llll_book = (void**)sysmem_newptrclear(book_bytes);
        x->llll_phonebook = (uint32_t**)sysmem_newptrclear(book_bytes);
        x->llllelem_book = (void**)sysmem_newptrclear(book_bytes);
        x->llllelem_phonebook = (uint32_t**)sysmem_newptrclear(book_bytes);
        int32_t depth = 1;
        std::memcpy(x->llll_model + 48, &depth, sizeof depth);
        lumo_setup(x);
    }
    ~scratch_pools() {
        for (long i = 0; i < LUMO_POOL_MAX_CHUNKS; i++) {
            sysmem_freeptr(x->llll_book[i]);
            sysmem_freeptr(x->llll_phonebook[i]);
            sysmem_freeptr(x->llllelem_book[i]);
            sysmem_freeptr(x->llllelem_phonebook[i]);
        }
        sysmem_freeptr(x->llll_book);
        sysmem_freeptr(x->llll_phonebook);
        sysmem_freeptr(x->llllelem_book);
        sysmem_freeptr(x->llllelem_phonebook);
        sysmem_freeptr(x);
        if (previous) lumo_setup(previous);
    }
};

// Appends an element to a list that is not (yet) anyone's sublist.
inline t_llllelem* test_append(t_llll* ll) {
    t_llllelem* e = llllelem_get();
    e->value.type = H_NULL;
    e->parent = ll;
    e->prev = ll->tail;
    if (ll->tail)
        ll->tail->next = e;
    else
        ll->head = e;
    ll->tail = e;
    ll->size++;
    return e;
}

inline t_llllelem* test_append_long(t_llll* ll, long long n) {
    t_llllelem* e = test_append(ll);
    hatom_setlong(&e->value, n);
    return e;
}

// Takes the finished list sub over as the last element of ll.
inline t_llllelem* test_append_sub(t_llll* ll, t_llll* sub) {
    t_llllelem* e = test_append(ll);
    hatom_setllll(&e->value, sub);
    sub->owner = e;
    if (ll->depth < sub->depth + 1) ll->depth = sub->depth + 1;
    return e;
}

inline t_llll* test_list(std::initializer_list<long long> values) {
    t_llll* ll = llll_get();
    for (long long v : values) test_append_long(ll, v);
    return ll;
}

// The records both pools have handed out.
struct pool_counts {
    long lists, elems;
    static pool_counts now() { return {llll_pool_handed_out(), llllelem_pool_handed_out()}; }
};
