// Nested lists, the whole interface in one header: their lifetime and the
// traversal stack, building and restructuring, walks over depth ranges,
// transposition, extrema and sums, many addresses at once, the text and atom
// writers, addresses and search, and the native and dictionary forms. Each
// part has a header of its own, named for what it holds.
#pragma once

#include "platform/object.h"
#include "hatom.h"
#include "lumo_mem.h"
#include "lumo_threads.h"

#include "llll_append.h"
#include "llll_sort.h"

#include "llll_lifetime.h"
#include "llll_structure.h"
#include "llll_depth_walks.h"
#include "llll_transpose.h"
#include "llll_extrema_sums.h"
#include "llll_multisubs.h"
#include "llll_addresses.h"

#include "llll_text_writer.h"
#include "llll_atom_writer.h"
#include "llll_atom_reader.h"
#include "llll_native_forms.h"
