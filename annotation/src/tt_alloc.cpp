#include "tt_alloc.h"

#include <cstdlib>
#include <cstring>

#include "annotation/testing.h"

namespace {
thread_local int32_t allocationsLeft = -1;

bool allocationAllowed() {
    if (allocationsLeft < 0) return true;
    if (allocationsLeft == 0) return false;
    --allocationsLeft;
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
