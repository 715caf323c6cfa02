// The lock-step iteration engine: walks several lists at once, level by
// level, and hands the elements that sit at the same place in each list to
// callbacks; it can pause after a step that produced output and resume.
#pragma once

#include "forms/llll_commons.h"

typedef long (*llll_iter_value_fn)(void* data, long list, t_llll* value, long kind);
typedef long (*llll_iter_step_fn)(void* data, long depth_change);
typedef long (*llll_iter_whole_fn)(void* data);
typedef long (*llll_iter_descent_fn)(void* data, t_llll* info);

// The resumable state, owned by the caller and zeroed before the first call.
typedef struct _llll_itercache {
    long active;
    t_llll_stack* saved_elems;  // element arrays of the levels above
    t_llll_stack* saved_lists;  // list arrays of the levels above
    t_llll_stack* saved_steps;  // step counts of the levels above
    t_llll** addresses;
    long* sizes;
    long* placeholders;  // placeholder depth counters
    long depth_change;
    long last_move;  // 1 entry, -1 departure, 0 step
    long kinds;      // the current level's kinds at the pause
} t_llll_itercache;

// 1 when paused, 0 when ended after passing something in this call, -1 when
// ended without passing anything or on bad arguments.
long llll_iter(long n, t_llll** lists, long long depth_limit, long long singleton_repeat, long long mixed_descent,
               long long length_mode, long long boundary_mode, long long unwrap, t_llll_itercache* cache,
               llll_iter_value_fn value_fn, void* value_data, llll_iter_value_fn address_fn, void* address_data,
               llll_iter_step_fn step_fn, void* step_data, llll_iter_whole_fn whole_fn, void* whole_data,
               llll_iter_descent_fn descent_fn, void* descent_data);
