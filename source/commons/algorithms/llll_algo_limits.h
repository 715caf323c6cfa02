// Limits of the list algorithms on sizes that come from a caller's count: a
// byte size is computed with an overflow check, and a generated result stops
// growing at the library's expansion limit (llll_expansion_has_room, shared
// with the list core's generators), so that a number typed by a user can
// neither wrap a size nor fill the host's memory.
#pragma once

#include "forms/llll_commons.h"

#include <climits>
#include <cstddef>

// The bytes of an array of count records, or -1 when count is negative or
// the size does not fit in the allocator's long.
inline long algo_array_bytes(long long count, size_t record) {
    if (count < 0 || record == 0) return count < 0 ? -1 : 0;
    if ((unsigned long long)count > (unsigned long long)LONG_MAX / record) return -1;
    return (long)((unsigned long long)count * record);
}

// An array of count records from the host allocator (one spare byte, so that
// a count of 0 still gives a block), cleared to zero when asked; null when
// the size cannot be computed or the allocator refuses it.
inline void* algo_array_new(long long count, size_t record, bool clear = false) {
    long bytes = algo_array_bytes(count, record);
    if (bytes < 0 || bytes == LONG_MAX) return nullptr;
    return clear ? sysmem_newptrclear(bytes + 1) : sysmem_newptr(bytes + 1);
}
