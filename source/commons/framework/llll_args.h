// Reading named settings out of a received list into the caller's
// variables: key/value sublists such as (size 10) (name foo), and message
// attributes written inline such as @size 10.
#pragma once

#include "forms/llll_commons.h"

// One letter per key in the type string; the variable that receives it:
// 'i' long long, 'd' double, 's' t_symbol*, 'r' t_rat<long long>, 'p'
// t_pitch, 'h' t_hatom, 'l' t_llll* (a list the caller then owns; a list
// already in the variable is freed).
// An 'h' value is a copy of the element's. Read in place, a sublist or a
// function in it stays the list's, as hatom_getllll's does: valid while the
// element is, not to be freed. Read with removal (llll_parseattrs), it passes
// to the caller, who frees the sublist with llll_free or releases the
// function with hatom_func_release.
enum e_parseargs_types {
    PARSEARGS_LONG = 0,
    PARSEARGS_DOUBLE = 1,
    PARSEARGS_SYM = 2,
    PARSEARGS_RAT = 3,
    PARSEARGS_PITCH = 4,
    PARSEARGS_HATOM = 5,
    PARSEARGS_LLLL = 6
};

typedef struct _parseargs_item {
    int32_t type;
    int32_t taken;  // the variable holds a value this parse took out of the list
    void* variable;
} t_parseargs_item;

// An item from the host allocator.
t_parseargs_item* parseargs_item_new(long type, void* variable);

// For each letter of types, two arguments follow: the key symbol and the
// address of the variable. The list stays the caller's. 0, or 1 when the
// type string holds an unknown letter (nothing is read then).
long llll_parseargs(t_object* x, t_llll* ll, const char* types, ...);
// The same for "@key values" inside the list; with remove set, each
// attribute read is taken out of the list with its values (an 'h' value
// then becomes the caller's, see above).
long llll_parseattrs(t_object* x, t_llll* ll, char remove, const char* types, ...);
