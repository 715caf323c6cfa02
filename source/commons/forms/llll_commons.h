// Nested lists, the whole interface in one header: the list core (its
// lifetime and traversal stack, building and restructuring, walks over depth
// ranges, transposition, extrema and sums, many addresses at once, addresses
// and search) and, above it, the text and atom writers, the atom reader and
// the native and dictionary forms. Each part has a header of its own, named
// for what it holds.
#pragma once

#include "platform/object.h"
#include "foundation/llll_core.h"

#include "forms/llll_text_writer.h"
#include "forms/llll_atom_writer.h"
#include "forms/llll_atom_reader.h"
#include "forms/llll_native_forms.h"
