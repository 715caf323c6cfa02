// The host allocator. Each block carries its size in a header in front of it,
// so the block-size query works on any block, and a test can make the n-th
// allocation, or every large one, fail to reach the callers' null paths.
#include "platform/platform.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// 16 bytes keep the payload aligned for any type.
struct alignas(16) mem_header {
    long size;
};

std::atomic<long> fail_countdown{0};
std::atomic<long> fail_from_bytes{0};

bool mem_should_fail(long size) {
    long from = fail_from_bytes.load();
    if (from > 0 && size >= from) return true;
    long n = fail_countdown.load();
    while (n > 0) {
        if (fail_countdown.compare_exchange_weak(n, n - 1)) return n == 1;
    }
    return false;
}

mem_header* mem_header_of(void* ptr) {
    return static_cast<mem_header*>(ptr) - 1;
}

// A block of no bytes still holds one, so that its pointer lies inside what
// was allocated (and a leak checker sees it as the block's).
size_t mem_bytes_for(long size) {
    return sizeof(mem_header) + static_cast<size_t>(size > 0 ? size : 1);
}

}  // namespace

void platform_fail_allocation(long n) {
    fail_countdown.store(n > 0 ? n : 0);
}

void platform_fail_allocations_from(long bytes) {
    fail_from_bytes.store(bytes > 0 ? bytes : 0);
}

t_ptr sysmem_newptr(long size) {
    if (size < 0 || mem_should_fail(size)) return nullptr;
    auto* h = static_cast<mem_header*>(std::malloc(mem_bytes_for(size)));
    if (!h) return nullptr;
    h->size = size;
    return h + 1;
}

t_ptr sysmem_newptrclear(long size) {
    void* p = sysmem_newptr(size);
    if (p) std::memset(p, 0, static_cast<size_t>(size));
    return p;
}

t_ptr sysmem_resizeptr(void* ptr, long newsize) {
    if (!ptr) return sysmem_newptr(newsize);
    if (newsize < 0 || mem_should_fail(newsize)) return nullptr;
    auto* h = static_cast<mem_header*>(std::realloc(mem_header_of(ptr), mem_bytes_for(newsize)));
    if (!h) return nullptr;
    h->size = newsize;
    return h + 1;
}

t_ptr sysmem_resizeptrclear(void* ptr, long newsize) {
    long old = ptr ? sysmem_ptrsize(ptr) : 0;
    void* p = sysmem_resizeptr(ptr, newsize);
    if (p && newsize > old) std::memset(static_cast<char*>(p) + old, 0, static_cast<size_t>(newsize - old));
    return p;
}

long sysmem_ptrsize(void* ptr) {
    return ptr ? mem_header_of(ptr)->size : 0;
}

void sysmem_freeptr(void* ptr) {
    if (ptr) std::free(mem_header_of(ptr));
}

void sysmem_copyptr(const void* src, void* dst, long bytes) {
    if (bytes > 0) std::memmove(dst, src, static_cast<size_t>(bytes));
}
