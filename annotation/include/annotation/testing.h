#pragma once
// Test hook: after `allowed` more successful allocations of the annotation
// library, every further one fails; a negative value turns this off.
#include <cstdint>

void vcannFailAllocationsAfter(int32_t allowed);
