#pragma once
// The sample rings of the concatenation engine, and the cross-fade that
// joins consecutive units inside the input ring.
#include <cstdint>
#include <vector>

#include "voicefont/sig_frame.h"

struct CSmplRing {
    float rate = 0.0f;
    float duration = 0.0f;  // seconds
    uint32_t read = 0;
    uint32_t last = 0;  // last written index
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t mask = 0;
    std::vector<SampleItem> items;
};

// Capacity: the smallest power of two not below ceil(rate x duration).
// Null for a rate or duration that is not positive, or beyond 2^24 items.
CSmplRing* SmplRingNew(float rate, float duration);
void SmplRingFree(CSmplRing* ring);
void SmplRingReset(CSmplRing* ring);
int SmplRingPop(CSmplRing* ring, SampleItem* item);         // 1, 2 empty
int SmplRingPush(CSmplRing* ring, const SampleItem& item);  // 1, 3 full
bool SmplRingEmpty(const CSmplRing* ring);
bool SmplRingFull(const CSmplRing* ring);
bool SmplRingAtMostHalfFull(const CSmplRing* ring);
// Item j from the read index on (j below count).
SampleItem& SmplRingAt(CSmplRing* ring, uint32_t j);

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
// an item of neither margin or memory is short.
int JoinRingUnits(CSmplRing* ring, int32_t* pending, std::vector<RingJoin>* joins = nullptr);
