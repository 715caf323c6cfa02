// Lists read from Max atoms: brackets opening and closing sublists, the
// exact double marker, and symbols read by the atom scanner.
#pragma once

#include "platform/object.h"
#include "foundation/lumo_mem.h"

// A new list read from Max atoms (ac 0: empty; negative: just the first
// atom), or null when the brackets do not balance.
t_llll* llll_parse(long long ac, const t_atom* av, long long start_condition = 0);
// The double held by the two long atoms after a float64 marker at av.
double parse_64bit_float(const t_atom* av);
