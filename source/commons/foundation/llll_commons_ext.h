// Small list utilities that the buffer objects, the breakpoint functions and
// the numeric helpers share, in one header: elements and their places,
// tests and searches over a list's top level with key/value arguments,
// builders of short lists, conversions and index preparation, and lists of
// numbers. Each part has a header of its own, named for what it holds.
#pragma once

#include "platform/object.h"
#include "platform/jgraphics.h"
#include "hatom.h"
#include "llll_commons.h"
#include "llll_sort.h"

#include "llll_elements.h"
#include "llll_top_level.h"
#include "llll_builders.h"
#include "llll_conversions.h"
#include "llll_numeric_lists.h"
