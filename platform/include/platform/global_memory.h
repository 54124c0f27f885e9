#pragma once
// Moveable memory handed out by handle: zero-filled blocks named by positive
// 32-bit handles that carry a generation, so a freed, stale or never-issued
// handle is refused rather than reaching another block. One table per copy
// of this code: the manager library exports its table, and everything that
// passes such blocks between modules uses those exports.
#include <cstddef>
#include <cstdint>

namespace plat {

using GlobalHandle = int32_t;

// A zero-filled block of `bytes` (0 allowed); 0 when memory or handles run out.
GlobalHandle globalAlloc(uint32_t bytes);
// The block's address, counting one lock more; null for a handle not live.
void* globalLock(GlobalHandle h);
// Drops one lock: the locks left, or -1 for a handle not live or not locked.
int32_t globalUnlock(GlobalHandle h);
// Frees the block (locked or not); false for a handle not live.
bool globalFree(GlobalHandle h);
// The block's size; 0 for a handle not live.
uint32_t globalSize(GlobalHandle h);

}  // namespace plat
