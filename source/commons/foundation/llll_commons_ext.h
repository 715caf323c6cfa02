// Small list utilities that the buffer objects, the breakpoint functions and
// the numeric helpers share, in one header: elements and their places,
// tests and searches over a list's top level with key/value arguments,
// builders of short lists, conversions and index preparation, and lists of
// numbers. Each part has a header of its own, named for what it holds.
#pragma once

#include "platform/object.h"
#include "platform/jgraphics.h"
#include "values/hatom.h"
#include "foundation/llll_core.h"
#include "foundation/llll_sort.h"

#include "foundation/llll_elements.h"
#include "foundation/llll_top_level.h"
#include "foundation/llll_builders.h"
#include "foundation/llll_conversions.h"
#include "foundation/llll_numeric_lists.h"
