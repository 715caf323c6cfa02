// The list core in one include: values, pools, spin locks, building, lifetime,
// structure, depth walks, transposition, extrema, substitution and addresses.
// The text, atom and native forms stand above it (forms/llll_commons.h).
#pragma once

#include "values/hatom.h"
#include "foundation/lumo_mem.h"
#include "foundation/lumo_threads.h"
#include "foundation/llll_append.h"
#include "foundation/llll_sort.h"
#include "foundation/llll_lifetime.h"
#include "foundation/llll_structure.h"
#include "foundation/llll_depth_walks.h"
#include "foundation/llll_transpose.h"
#include "foundation/llll_extrema_sums.h"
#include "foundation/llll_multisubs.h"
#include "foundation/llll_addresses.h"
