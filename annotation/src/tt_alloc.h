#pragma once
// Allocation for the annotation library. Everything it owns goes through
// these so that tests can make memory run out at a chosen point.
#include <cstddef>

void* ttMalloc(size_t size);
void* ttRealloc(void* block, size_t size);
char* ttStrdup(const char* text);
void ttFree(void* block);
