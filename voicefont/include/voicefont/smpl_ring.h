#pragma once
// The sample rings of the concatenation engine, and the cross-fade that
// joins consecutive units inside the input ring.
#include <cstdint>
#include <vector>

#include "voicefont/sig_frame.h"
#include "voicefont/sig_helpers.h"

struct CSmplRing {
    float rate = 0.0f;
    float duration = 0.0f;  // seconds
    uint32_t read = 0;
    uint32_t last = 0;  // last written index
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t mask = 0;
    std::vector<SampleItem> items;
    // The cross-fade's window and gains of the last fade length (which
    // mostly repeats from join to join), and the join search's copies of
    // the two runs, kept between joins.
    int32_t fadeFor = 0;
    std::vector<float> fadeWindow;
    std::vector<double> fadeGain;
    std::vector<float> joinTail, joinHead;
    JoinSearchScratch joinScratch;
};

// Capacity: the smallest power of two not below ceil(rate x duration).
// Null for a rate or duration that is not positive, or beyond 2^24 items.
CSmplRing* SmplRingNew(float rate, float duration);
void SmplRingFree(CSmplRing* ring);
void SmplRingReset(CSmplRing* ring);

// Inline: the engine moves every sample through three rings.
inline int SmplRingPop(CSmplRing* r, SampleItem* item) {  // 1, 2 empty
    if (!r || r->count == 0) return 2;
    if (item) *item = r->items[r->read];
    r->read = (r->read + 1) & r->mask;
    --r->count;
    return 1;
}
inline int SmplRingPush(CSmplRing* r, const SampleItem& item) {  // 1, 3 full
    if (!r || r->count >= r->capacity) return 3;
    r->last = (r->last + 1) & r->mask;
    r->items[r->last] = item;
    ++r->count;
    return 1;
}
inline bool SmplRingEmpty(const CSmplRing* r) { return !r || r->count == 0; }
inline bool SmplRingFull(const CSmplRing* r) { return r && r->count >= r->capacity; }
inline bool SmplRingAtMostHalfFull(const CSmplRing* r) { return !r || r->capacity >= 2 * r->count; }
// Item j from the read index on (j below count).
inline SampleItem& SmplRingAt(CSmplRing* r, uint32_t j) { return r->items[(r->read + j) & r->mask]; }
// Block forms of Push and Pop: as many items as fit (as there are), in
// order; the number moved.
uint32_t SmplRingPushMany(CSmplRing* ring, const SampleItem* items, uint32_t n);
uint32_t SmplRingPopMany(CSmplRing* ring, SampleItem* items, uint32_t n);
// Moves items from one ring to another while the one has some and the
// other room; the number moved.
uint32_t SmplRingMove(CSmplRing* from, CSmplRing* to);

// One join made: the cross-fade length and the best offsets in the tail
// and head runs.
struct RingJoin {
    int32_t o = 0, a = 0, b = 0;
    uint32_t dropped = 0;  // items the ring lost
};
// Joins every complete region (a run of tail-margin items directly followed
// by a run of head-margin items) in the ring, each by a cross-fade at the
// best-matching offsets; `pending` drops by one per join. The time-scale
// factors move with their samples. 1, or 0 when a tail run is followed by
// an item of neither margin or memory is short. With `untagged`, the
// number of items from the read index on known to hold no tail flag: the
// scan starts there, and it is left at what the scan found (the caller
// lowers it as it reads items out).
int JoinRingUnits(CSmplRing* ring, int32_t* pending, std::vector<RingJoin>* joins = nullptr,
                  uint32_t* untagged = nullptr);
