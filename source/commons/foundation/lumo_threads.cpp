// Spin locks and atomic additions on 32-bit words shared across the process.
#include "lumo_threads.h"

int lumo_atomic_add_barrier(int* p, int v) {
    return __atomic_add_fetch(p, v, __ATOMIC_SEQ_CST);
}

int lumo_atomic_add(int* p, int v) {
    return __atomic_add_fetch(p, v, __ATOMIC_RELAXED);
}

int lumo_atomic_decrement_release(int* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_ACQ_REL);
}

// A result of at most 1 means nobody else holds the word; a failed attempt
// takes its addition back at once, so waiters never pile up on the count.
void lumo_atomic_lock(int* lock) {
    while (lumo_atomic_add_barrier(lock, 1) > 1) lumo_atomic_add_barrier(lock, -1);
}

void lumo_atomic_unlock(int* lock) {
    lumo_atomic_add_barrier(lock, -1);
}

long lumo_atomic_trylock(int* lock) {
    if (lumo_atomic_add_barrier(lock, 1) <= 1) return 0;
    lumo_atomic_add_barrier(lock, -1);
    return 1;
}

void lumo_atomic_rlock(_lumo_rwlock* lock) { lumo_atomic_lock(lock); }
void lumo_atomic_runlock(_lumo_rwlock* lock) { lumo_atomic_unlock(lock); }
void lumo_atomic_wlock(_lumo_rwlock* lock) { lumo_atomic_lock(lock); }
void lumo_atomic_wunlock(_lumo_rwlock* lock) { lumo_atomic_unlock(lock); }
long lumo_atomic_rtrylock(_lumo_rwlock* lock) { return lumo_atomic_trylock(lock); }
long lumo_atomic_wtrylock(_lumo_rwlock* lock) { return lumo_atomic_trylock(lock); }
