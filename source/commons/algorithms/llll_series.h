// Primes from the shared table, and arithmetic and geometric series whose
// kind (doubles, rationals or pitches) follows the types of their bounds.
#pragma once

#include "forms/llll_commons.h"

// Nonzero when |n| is prime.
long llll_prime(long n);
// ((p e) ...) of |n| in ascending primes; empty for 0, 1 and -1.
t_llll* llll_factorize(long n);
// The primes from max(min, 2) to max (none above when max < 0), at most
// maxcount of them (no limit when maxcount <= 0).
t_llll* llll_primeser(long min, long max, long maxcount);
// A parameter counts when it holds a number, the count when positive;
// warnings are posted in the culprit's name.
t_llll* llll_arithmser(t_hatom start, t_hatom end, t_hatom step, long long maxcount, t_object* culprit);
// Errors are posted in the culprit's name; *error is 1 and the list empty
// then, else 0.
t_llll* llll_geomser(t_object* culprit, t_hatom start, t_hatom end, t_hatom factor, long long maxcount, long* error);
