// Building lists: linking elements at the ends of a list or beside another
// element, with a value of any type, deep copies, and the two primitives that
// keep the depths of a list and of its ancestors right after a change.
#pragma once

#include "platform/object.h"
#include "values/hatom.h"
#include "foundation/lumo_mem.h"

#include <cstdint>

// As an adopter: the new element's parent is the list it goes into.
#define LLLL_SELF_PARENT ((t_llll*)~(uintptr_t)0)

// Copies the user word of a list during an extended clone.
typedef void* (*llll_thing_copier)(void* thing);

// The element whose value h is (the value is the element's first member).
t_llllelem* llll_hatom2elem(t_hatom* h);

// Linking an element taken with llllelem_get and filled by the caller.
void llll_append(t_llll* ll, t_llllelem* e, t_llll* adopter = LLLL_SELF_PARENT);
void llll_prepend(t_llll* ll, t_llllelem* e, t_llll* adopter = LLLL_SELF_PARENT);
void llll_insert_before(t_llllelem* e, t_llllelem* where, t_llll* adopter = LLLL_SELF_PARENT);
void llll_insert_after(t_llllelem* e, t_llllelem* where, t_llll* adopter = LLLL_SELF_PARENT);

// Linking a new element with a value. A sublist (llll kinds, or a hatom of
// type H_LLLL) is taken over, not copied; the _clone kinds copy it first.
t_llllelem* llll_appendhatom(t_llll* ll, const t_hatom* h, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_prependhatom(t_llll* ll, const t_hatom* h, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_inserthatom_before(const t_hatom* h, t_llllelem* where, long flags = 0,
                                    t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_inserthatom_after(const t_hatom* h, t_llllelem* where, long flags = 0,
                                   t_llll* adopter = LLLL_SELF_PARENT);

t_llllelem* llll_appendllll(t_llll* ll, t_llll* sub, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_prependllll(t_llll* ll, t_llll* sub, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertllll_before(t_llll* sub, t_llllelem* where, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertllll_after(t_llll* sub, t_llllelem* where, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);

t_llllelem* llll_appendhatom_clone(t_llll* ll, const t_hatom* h, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_prependhatom_clone(t_llll* ll, const t_hatom* h, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_inserthatom_before_clone(const t_hatom* h, t_llllelem* where, long flags = 0,
                                          t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_inserthatom_after_clone(const t_hatom* h, t_llllelem* where, long flags = 0,
                                         t_llll* adopter = LLLL_SELF_PARENT);

void llll_appendllll_clone(t_llll* ll, t_llll* sub, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT,
                           llll_thing_copier thing_copier = nullptr);
void llll_prependllll_clone(t_llll* ll, t_llll* sub, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT,
                            llll_thing_copier thing_copier = nullptr);

t_llllelem* llll_appendlong(t_llll* ll, long long n, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_prependlong(t_llll* ll, long long n, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertlong_before(long long n, t_llllelem* where, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertlong_after(long long n, t_llllelem* where, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);

t_llllelem* llll_appendrat(t_llll* ll, t_rat<long long> r, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_prependrat(t_llll* ll, t_rat<long long> r, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertrat_before(t_rat<long long> r, t_llllelem* where, long flags = 0,
                                  t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertrat_after(t_rat<long long> r, t_llllelem* where, long flags = 0,
                                 t_llll* adopter = LLLL_SELF_PARENT);

t_llllelem* llll_appendrat_from_elems(t_llll* ll, long long num, long long den, long flags = 0,
                                      t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_prependrat_from_elems(t_llll* ll, long long num, long long den, long flags = 0,
                                       t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertrat_from_elems_before(long long num, long long den, t_llllelem* where, long flags = 0,
                                             t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertrat_from_elems_after(long long num, long long den, t_llllelem* where, long flags = 0,
                                            t_llll* adopter = LLLL_SELF_PARENT);

t_llllelem* llll_appenddouble(t_llll* ll, double x, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_prependdouble(t_llll* ll, double x, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertdouble_before(double x, t_llllelem* where, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertdouble_after(double x, t_llllelem* where, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);

t_llllelem* llll_appendpitch(t_llll* ll, t_pitch p, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_prependpitch(t_llll* ll, t_pitch p, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertpitch_before(t_pitch p, t_llllelem* where, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertpitch_after(t_pitch p, t_llllelem* where, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);

t_llllelem* llll_appendpitch_from_elems(t_llll* ll, int degree, t_rat<int> alter, int octave, long flags = 0,
                                        t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_prependpitch_from_elems(t_llll* ll, int degree, t_rat<int> alter, int octave, long flags = 0,
                                         t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertpitch_from_elems_before(int degree, t_rat<int> alter, int octave, t_llllelem* where,
                                               long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertpitch_from_elems_after(int degree, t_rat<int> alter, int octave, t_llllelem* where,
                                              long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);

t_llllelem* llll_appendsym(t_llll* ll, t_symbol* s, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_prependsym(t_llll* ll, t_symbol* s, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertsym_before(t_symbol* s, t_llllelem* where, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertsym_after(t_symbol* s, t_llllelem* where, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);

t_llllelem* llll_appendobj(t_llll* ll, void* p, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_prependobj(t_llll* ll, void* p, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertobj_before(void* p, t_llllelem* where, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertobj_after(void* p, t_llllelem* where, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);

t_llllelem* llll_appendfunc(t_llll* ll, t_function* f, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_prependfunc(t_llll* ll, t_function* f, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertfunc_before(t_function* f, t_llllelem* where, long flags = 0,
                                   t_llll* adopter = LLLL_SELF_PARENT);
t_llllelem* llll_insertfunc_after(t_function* f, t_llllelem* where, long flags = 0, t_llll* adopter = LLLL_SELF_PARENT);

// Deep copies; the caller owns the result.
t_llll* llll_clone(t_llll* ll);
t_llll* llll_clone_safe(t_llll* ll);
t_llll* llll_legalnew(void);
// 0, or -1 when either list is null; dst must be empty.
long llll_clone_upon(t_llll* src, t_llll* dst);
t_llll* llll_clone_extended(t_llll* ll, t_llll* adopter, long flag, llll_thing_copier thing_copier);

// Depth upkeep: raise the ancestors of a list that got deeper; recompute a
// list and every ancestor.
void llll_upgrade_depth(t_llll* sub);
void llll_downgrade_depth(t_llll* ll);
