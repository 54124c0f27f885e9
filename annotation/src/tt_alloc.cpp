#include "tt_alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "annotation/testing.h"

namespace {
// A test hook. No thread-local storage: modules that carry this code are
// unloaded, and stale thread-local blocks of unloaded modules trip leak checkers.
std::atomic<int32_t> allocationsLeft{-1};

bool allocationAllowed() {
    int32_t left = allocationsLeft.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0) return false;
        if (allocationsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
    }
    return true;
}
}  // namespace

void vcannFailAllocationsAfter(int32_t allowed) { allocationsLeft = allowed; }

void* ttMalloc(size_t size) { return allocationAllowed() ? std::malloc(size ? size : 1) : nullptr; }

void* ttRealloc(void* block, size_t size) {
    return allocationAllowed() ? std::realloc(block, size ? size : 1) : nullptr;
}

char* ttStrdup(const char* text) {
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(ttMalloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

void ttFree(void* block) { std::free(block); }
