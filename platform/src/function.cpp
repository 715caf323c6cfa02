// The counting function object that tests give to function values.
#include "platform/platform.h"

#include <atomic>

namespace {
std::atomic<long> functions_alive{0};
}  // namespace

// The new object starts with one reference, which belongs to its creator. The flag may be null;
// otherwise it must outlive the object, because the destructor writes to it.
t_counted_function::t_counted_function(bool* destroyed, long arity) : count_(1), arity_(arity), destroyed_(destroyed) {
    if (destroyed_) *destroyed_ = false;
    functions_alive++;
}

t_counted_function::~t_counted_function() {
    if (destroyed_) *destroyed_ = true;
    functions_alive--;
}

const char* t_counted_function::name() const {
    return "counted";
}

long t_counted_function::arity() const {
    return arity_;
}

void t_counted_function::retain() {
    __atomic_add_fetch(&count_, 1, __ATOMIC_RELAXED);
}

// Acquire-release order lets the thread that drops the last reference see the other threads'
// earlier writes before it deletes. The object must come from new.
void t_counted_function::release() {
    if (__atomic_sub_fetch(&count_, 1, __ATOMIC_ACQ_REL) == 0) delete this;
}

long t_counted_function::refcount() const {
    return __atomic_load_n(&count_, __ATOMIC_RELAXED);
}

long platform_counted_functions_alive(void) {
    return functions_alive.load();
}
