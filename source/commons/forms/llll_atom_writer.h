// Lists written as Max atoms (with the exact double marker where asked),
// as an atom array, and as a short one-line preview.
#pragma once

#include "platform/object.h"
#include "foundation/lumo_mem.h"

// Flags of llll_deparse.
enum e_llll_deparse_flags {
    LLLL_DEPARSE_BACKTICK = 1,
    LLLL_DEPARSE_BACKTICK_SELECTOR = 2,
    LLLL_DEPARSE_FLOAT64 = 4,
    LLLL_DEPARSE_PLAIN_NEGATIVE_PITCH = 8,
    LLLL_DEPARSE_PARENTHESES = 16
};

// Writes the list as Max atoms into *av (allocated when null, enlarged as
// needed) from index offset on; returns the end index.
long long llll_deparse(t_llll* ll, t_atom** av, long long offset, long flags);
t_atomarray* llll_deparse_to_aa(t_llll* ll, long flags);
// A short one-line preview of the list.
void llll_to_char_array(t_llll* ll, char* out, long size);
