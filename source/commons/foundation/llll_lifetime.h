// Nested lists: reference counts, freeing whole trees without recursion,
// freeing single elements, releasing the lists' things, the consistency
// check and the growable pointer stack beneath every walk.
#pragma once

#include "platform/object.h"
#include "values/hatom.h"
#include "foundation/lumo_mem.h"

// How freeing a tree releases each list's thing before clearing it.
enum e_freething_modes {
    FREETHING_NONE = 0,
    FREETHING_SYSMEM = 1,
    FREETHING_OBJECT = 2,
    FREETHING_LLLL = 3,
    FREETHING_LLLLELEM = 4
};

typedef struct _llll_stack {
    void** items;
    void** top;  // the last pushed entry; one before items when empty
    long long capacity;
    long long count;
} t_llll_stack;

// Reference counts; every operation accepts a null list.
t_llll* llll_retain(t_llll* ll);
t_llll* llll_retain_nocheck(t_llll* ll);
t_llll* llll_retain_unsafe(t_llll* ll);
void llll_free(t_llll* ll);
void llll_release(t_llll* ll);
void llll_free_nocheck(t_llll* ll);
void llll_release_unsafe(t_llll* ll);
void llll_free_freethings(t_llll* ll, long mode);
void llll_free_nocheck_freethings(t_llll* ll, long mode);

// Trees and elements.
void llll_destroy(t_llll* ll);
void llll_destroy_freethings(t_llll* ll, long mode);
void llllelem_free(t_llllelem* e);
void llllelem_free_nocheck(t_llllelem* e);
void llllelem_free_freethings(t_llllelem* e, long mode);
void llllelem_free_nocheck_freethings(t_llllelem* e, long mode);
void llllelem_chuck(t_llllelem* e);
void llll_chuck(t_llll* ll);
void llll_chuck_nocheck(t_llll* ll);
void llll_freethings(t_llll* ll, long mode);
void llll_freething(void* thing, long mode);
long llll_check(t_llll* ll);
void llll_fix_owner_for_check(t_llll* ll);

// Stack; all accept a null stack (pop then gives null).
t_llll_stack* llll_stack_new(void);
void llll_stack_destroy(t_llll_stack* st);
// 0 on success, -1 when the stack could not grow (the entry is not pushed).
long llll_stack_push(t_llll_stack* st, void* p);
void* llll_stack_pop(t_llll_stack* st);
