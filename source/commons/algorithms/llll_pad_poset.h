// Padding a list to a length from its own elements or from a padding list,
// and the covering relation of a partial order given by a comparison.
#pragma once

#include "forms/llll_commons.h"

// How the padding repeats its material.
enum _pad_mode {
    PAD_MODE_REPEAT = 0,               // the boundary element
    PAD_MODE_LOOP = 1,                 // a b c a b c ...
    PAD_MODE_PALINDROME = 2,           // turning elements repeated: a b c c b a a ...
    PAD_MODE_PALINDROME_NO_REPEAT = 3  // a b c b a b ...
};

// Alignment 0 keeps the content at the start, 1 centres it, 2 puts it at
// the end; a loop length of 0 means the number of added elements plus 10.
void llll_pad(t_llll* ll, long length, char align, _pad_mode mode, long loop, t_llll* padding, char trim, char bias);

// Nonzero when a precedes b.
typedef long (*llll_poset_fn)(void* data, t_llllelem* a, t_llllelem* b);
// Consumes ll (unless empty); each result pointer receives a new list, the
// last two only when not null.
void llll_poset(t_llll* ll, llll_poset_fn cmp, void* data, t_llll** edges, t_llll** graph, t_llll** no_predecessors,
                t_llll** no_successors);
// Whether node `to` is reached from node `from` along successor entries;
// visited collects the node numbers met.
long is_there_a_path(t_llll* graph, long from, long to, t_llll* visited, char indirect_only);
