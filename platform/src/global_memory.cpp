/*
 * Hands out integer handles to zero-filled heap blocks that are locked, unlocked, sized and freed
 * through those handles. All state is one slot table and a stack of free slot indices, both
 * guarded by g_lock. A handle packs the slot number plus one with the slot's generation, and
 * globalFree bumps the generation, so a handle kept after its free fails the match in slotOf even
 * once the slot is reused.
 */
#include "platform/global_memory.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace plat {

namespace {

// A handle is (generation << kIndexBits) | (slot + 1): never 0, never negative.
constexpr int kIndexBits = 18;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kMaxSlots = kIndexMask;          // slot + 1 fits the mask
// 8192 generations: the largest, 8191 << 18, stays below 2^31, so every handle is positive as a
// signed 32-bit value.
constexpr uint32_t kGenerations = 1u << (31 - kIndexBits);

struct Slot {
    void* data = nullptr;
    uint32_t bytes = 0;
    // Counts globalLock calls not yet matched by globalUnlock.
    uint32_t locks = 0;
    uint32_t generation = 1;  // 1..kGenerations-1; bumped at each free
    bool live = false;
};

std::mutex g_lock;
std::vector<Slot> g_slots;
// Freed slot indices; the last one freed is reused first.
std::vector<uint32_t> g_freeSlots;

Slot* slotOf(GlobalHandle h) {
    if (h <= 0) return nullptr;
    const uint32_t index = (uint32_t(h) & kIndexMask);
    const uint32_t generation = uint32_t(h) >> kIndexBits;
    // Index 0 is never issued, because a handle stores the slot number plus one.
    if (index == 0 || index > g_slots.size()) return nullptr;
    Slot& s = g_slots[index - 1];
    return s.live && s.generation == generation ? &s : nullptr;
}

}  // namespace

GlobalHandle globalAlloc(uint32_t bytes) {
    // A zero-byte request still gets its own one-byte block, while globalSize reports 0 for it.
    void* p = std::calloc(bytes ? bytes : 1, 1);
    if (!p) return 0;
    std::lock_guard<std::mutex> g(g_lock);
    uint32_t index;
    try {
        if (!g_freeSlots.empty()) {
            index = g_freeSlots.back();
            g_freeSlots.pop_back();
        } else if (g_slots.size() < kMaxSlots) {
            g_slots.emplace_back();
            index = uint32_t(g_slots.size()) - 1;
            g_freeSlots.reserve(g_slots.size());  // so that a free never needs memory
        } else {
            std::free(p);
            return 0;
        }
    } catch (...) {
        std::free(p);
        return 0;
    }
    Slot& s = g_slots[index];
    s.data = p;
    s.bytes = bytes;
    s.locks = 0;
    s.live = true;
    // Example: slot 0 at generation 1 gives (1 << 18) | 1 = 262145.
    return GlobalHandle(s.generation << kIndexBits | (index + 1));
}

void* globalLock(GlobalHandle h) {
    std::lock_guard<std::mutex> g(g_lock);
    Slot* s = slotOf(h);
    if (!s) return nullptr;
    ++s->locks;
    return s->data;
}

int32_t globalUnlock(GlobalHandle h) {
    std::lock_guard<std::mutex> g(g_lock);
    Slot* s = slotOf(h);
    // -1 for a stale handle or one that is not locked; otherwise the lock count that remains.
    if (!s || s->locks == 0) return -1;
    return int32_t(--s->locks);
}

bool globalFree(GlobalHandle h) {
    std::lock_guard<std::mutex> g(g_lock);
    Slot* s = slotOf(h);
    if (!s) return false;
    std::free(s->data);
    s->data = nullptr;
    s->live = false;
    // Goes from 8191 back to 1, never to 0.
    s->generation = s->generation + 1 < kGenerations ? s->generation + 1 : 1;
    g_freeSlots.push_back(uint32_t(s - g_slots.data()));
    return true;
}

uint32_t globalSize(GlobalHandle h) {
    std::lock_guard<std::mutex> g(g_lock);
    Slot* s = slotOf(h);
    return s ? s->bytes : 0;
}

}  // namespace plat
