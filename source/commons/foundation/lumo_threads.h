// Spin locks on a 32-bit word and the atomic additions beneath them and
// beneath the reference counts of lists. The locks busy-wait: they guard a
// few stores at a time and are shared with other objects in the process.
#pragma once

// One lock word for readers and writers alike: readers exclude each other.
typedef int _lumo_rwlock;

void lumo_atomic_lock(int* lock);
void lumo_atomic_unlock(int* lock);
// 0 when it took the lock, 1 when the lock was busy.
long lumo_atomic_trylock(int* lock);

void lumo_atomic_rlock(_lumo_rwlock* lock);
void lumo_atomic_runlock(_lumo_rwlock* lock);
void lumo_atomic_wlock(_lumo_rwlock* lock);
void lumo_atomic_wunlock(_lumo_rwlock* lock);
long lumo_atomic_rtrylock(_lumo_rwlock* lock);
long lumo_atomic_wtrylock(_lumo_rwlock* lock);

// Adds v to *p and returns the new value: with a full barrier, and without
// one (for counters whose holders need no ordering from the addition).
int lumo_atomic_add_barrier(int* p, int v);
int lumo_atomic_add(int* p, int v);
// Subtracts 1 with acquire-release ordering, so that whoever sees the count
// reach 0 also sees every write the other holders made before letting go.
int lumo_atomic_decrement_release(int* p);
