// Orders and equalities on values and lists: the cross-type order, in which
// every number compares by value whatever its type, the type-ranked order,
// their matching equalities, and the lexicographic order of lists.
#pragma once

#include "values/hatom.h"
#include "foundation/llll_core.h"

// Values. A null pointer makes the orders <= and >= and the equalities
// answer false; > and < are their plain negations, so they answer true.
long llll_leq_hatom(const t_hatom* a, const t_hatom* b);
long llll_geq_hatom(const t_hatom* a, const t_hatom* b);
long llll_gt_hatom(const t_hatom* a, const t_hatom* b);
long llll_lt_hatom(const t_hatom* a, const t_hatom* b);
long llll_leq_hatom_matchtype(const t_hatom* a, const t_hatom* b);
long llll_geq_hatom_matchtype(const t_hatom* a, const t_hatom* b);
long llll_eq_hatom_ignoretype(const t_hatom* a, const t_hatom* b);
long llll_eq_hatom_matchtype(const t_hatom* a, const t_hatom* b);

// Elements, in the sort-comparator form: nonzero when a may stand before b.
long llll_leq_elem(void* data, t_llllelem* a, t_llllelem* b);
long llll_geq_elem(void* data, t_llllelem* a, t_llllelem* b);
long llll_gt_elem(void* data, t_llllelem* a, t_llllelem* b);
long llll_lt_elem(void* data, t_llllelem* a, t_llllelem* b);
long llll_leq_elem_matchtype(void* data, t_llllelem* a, t_llllelem* b);
long llll_geq_elem_matchtype(void* data, t_llllelem* a, t_llllelem* b);
long llll_eq_elem_ignoretype(t_llllelem* a, t_llllelem* b);
long llll_eq_elem_matchtype(t_llllelem* a, t_llllelem* b);

// Lists.
long llll_leq(t_llll* a, t_llll* b);
long llll_geq(t_llll* a, t_llll* b);
long llll_lt(t_llll* a, t_llll* b);
long llll_gt(t_llll* a, t_llll* b);
long llll_eq_ignoretype(t_llll* a, t_llll* b);
long llll_eq_matchtype(t_llll* a, t_llll* b);
long llll_neq_ignoretype(t_llll* a, t_llll* b);
long llll_neq_matchtype(t_llll* a, t_llll* b);
