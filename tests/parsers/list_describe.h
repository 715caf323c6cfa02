// Test helpers: a typed one-line description of a list that does not go
// through the writers under test, and a strict structural comparison.
#pragma once

#include "llll_commons.h"

#include <string>

// Longs as 12, doubles as 2.5d, rationals as 1/2r, symbols as 'a', pitches
// as p(degree,alter,octave), null values as null, sublists as [ ... ].
std::string describe(const t_llll* ll);
// Same shape, same types, same values (doubles bit for bit).
bool lists_identical(const t_llll* a, const t_llll* b);
// Size and depth of every list agree with its elements.
bool depths_consistent(const t_llll* ll);
