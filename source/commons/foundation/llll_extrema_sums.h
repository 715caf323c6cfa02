// The smallest and largest number between two depths with their
// addresses, and the sum and product of the numbers in the widest numeric
// type met.
#pragma once

#include "foundation/lumo_mem.h"

// Smallest and largest number between two depths, as pointers into the list;
// the addresses are filled only when both lists are given (empty).
void llll_minmax(t_llll* ll, t_hatom** min, t_hatom** max, t_llll* minaddress, t_llll* maxaddress, int mindepth,
                 int maxdepth);
// Sum and product in the widest numeric type met; 0, or -1 for a null
// argument.
long llll_sum(t_llll* ll, t_hatom* result, long mindepth, long maxdepth);
long llll_prod(t_llll* ll, t_hatom* result, long mindepth, long maxdepth);
long llll_sum_one(void* accumulator, t_hatom* value, const t_llll* address);
long llll_prod_one(void* accumulator, t_hatom* value, const t_llll* address);
