#include "voicefont/smpl_ring.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "item_runs.h"
#include "voicefont/sig_helpers.h"

namespace {

constexpr uint32_t kMaxRingItems = 1u << 24;
constexpr double kPi = 3.14159265358979323846;

struct Region {
    uint32_t c = 0, p = 0, l = 0, d = 0;  // item numbers from the read index
};

// The first item from j on (below n) whose tag has `flag`, or n; the ring's
// items in the runs that do not wrap.
uint32_t findTagged(const CSmplRing* r, uint32_t j, uint32_t n, uint8_t flag) {
    while (j < n) {
        const uint32_t at = (r->read + j) & r->mask;
        const uint32_t run = std::min(n - j, r->capacity - at);
        const size_t k = voicefont::items::FindBits(r->items.data() + at, run,
                                                    voicefont::items::imageOf(SampleItem{0.0f, flag, 0, 0}));
        if (k < run) return j + uint32_t(k);
        j += run;
    }
    return n;
}

// 1 a complete region, 2 none yet, 0 a tail run without a head run. The
// scan starts at item `from`, before which no item has a tail flag; `lead`
// gets how many items from the read index on have none. An item with both
// flags extends a tail run and ends a head run.
int findRegion(CSmplRing* r, uint32_t from, Region* out, uint32_t* lead) {
    const uint32_t n = r->count;
    auto tag = [r](uint32_t j) { return SmplRingAt(r, j).tag; };
    *lead = n;
    uint32_t j = findTagged(r, from, n, kTagTailMargin);
    if (j == n) return 2;
    out->c = out->p = j;
    *lead = j;
    while (++j < n && (tag(j) & kTagTailMargin)) out->p = j;
    if (j == n) return 2;
    if (!(tag(j) & kTagHeadMargin)) return 0;
    out->l = out->d = j;
    while (++j < n && (tag(j) & kTagJoinFlags) == kTagHeadMargin) out->d = j;
    return j == n ? 2 : 1;
}

int32_t fadeLength(const Region& g) {
    int32_t o = 151;
    const double a = 0.4 * double(g.p - g.c), b = 0.4 * double(g.d - g.l);
    if (2.001 * a < 151.0) o = 2 * int32_t(std::floor(a)) + 1;
    if (2.001 * b < double(o)) o = 2 * int32_t(std::floor(b)) + 1;
    const int32_t headSpan = int32_t(g.d - g.l);
    if (headSpan == 0) o = 0;
    else if (headSpan < o) o = headSpan - 1;
    return o;
}

// Items from..from+n-1 (from the read index) to to..to+n-1, to < from, in
// runs that neither wrap: the same as moving one item at a time, since no
// item is written before it has been read.
void moveBack(CSmplRing* r, uint32_t to, uint32_t from, uint32_t n) {
    while (n > 0) {
        const uint32_t dst = (r->read + to) & r->mask, src = (r->read + from) & r->mask;
        const uint32_t run = std::min({n, r->capacity - dst, r->capacity - src});
        std::memmove(r->items.data() + dst, r->items.data() + src, size_t(run) * sizeof(SampleItem));
        to += run;
        from += run;
        n -= run;
    }
}

int joinRegion(CSmplRing* r, const Region& g, RingJoin* out) {
    const int32_t o = fadeLength(g);
    int32_t a = 0, b = 0;
    if (o > 0 && o != r->fadeFor) {
        try {
            r->fadeWindow.resize(size_t(o));
            r->fadeGain.resize(size_t(o));
        } catch (const std::bad_alloc&) {
            r->fadeFor = 0;
            return 0;
        }
        for (int32_t k = 0; k < o; ++k) {
            const double x = std::cos(-(o - 1) * kPi / (2.0 * o) + k * kPi / o);
            r->fadeWindow[size_t(k)] = float(x * x);
            r->fadeGain[size_t(k)] = 0.5 - 0.5 * std::sin(-(o - 1) * kPi / (2.0 * o) + double(k) * kPi / o);
        }
        r->fadeFor = o;
    }
    if (o > 0) {
        std::vector<float>& tail = r->joinTail;
        std::vector<float>& head = r->joinHead;
        try {
            tail.resize(g.p - g.c + 1);
            head.resize(g.d - g.l + 1);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        for (uint32_t j = g.c; j <= g.p; ++j) tail[j - g.c] = SmplRingAt(r, j).value;
        for (uint32_t j = g.l; j <= g.d; ++j) head[j - g.l] = SmplRingAt(r, j).value;
        if (!FindBestJoinOffset(tail, head, r->fadeWindow, &a, &b, nullptr, &r->joinScratch)) return 0;
        // The fade never reaches outside the two runs.
        a = std::clamp<int32_t>(a, 0, int32_t(g.p - g.c));
        b = std::clamp<int32_t>(b, 0, int32_t(g.d - g.l));
    }
    const uint32_t t = g.c + uint32_t(a), h = g.l + uint32_t(b);
    for (uint32_t j = g.c; j <= g.d; ++j) SmplRingAt(r, j).tag &= uint8_t(~kTagJoinFlags);
    uint32_t k = 0;
    for (; int32_t(k) < o && h + k < r->count; ++k) {
        const double gain = r->fadeGain[k];
        SampleItem& dst = SmplRingAt(r, t + k);
        const SampleItem& src = SmplRingAt(r, h + k);
        dst.value = float(gain * dst.value + (1.0 - gain) * src.value);
        dst.tag |= src.tag;
    }
    if (h + k < r->count) moveBack(r, t + k, h + k, r->count - (h + k));
    const uint32_t dropped = h - t;
    for (uint32_t j = r->count - dropped; j < r->count; ++j) SmplRingAt(r, j) = SampleItem();
    r->count -= dropped;
    r->last = (r->read + r->count + r->capacity - 1) & r->mask;
    if (out) *out = RingJoin{o, a, b, dropped};
    return 1;
}

}  // namespace

CSmplRing* SmplRingNew(float rate, float duration) {
    if (!(rate > 0.0f) || !(duration > 0.0f)) return nullptr;
    const double want = std::ceil(double(rate * duration));  // float fields, float product
    if (!(want <= double(kMaxRingItems))) return nullptr;
    uint32_t capacity = 1;
    while (capacity < uint32_t(want)) capacity <<= 1;
    std::unique_ptr<CSmplRing> r(new (std::nothrow) CSmplRing);
    if (!r) return nullptr;
    try {
        r->items.resize(capacity);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    r->rate = rate;
    r->duration = duration;
    r->capacity = capacity;
    r->mask = capacity - 1;
    SmplRingReset(r.get());
    return r.release();
}

void SmplRingFree(CSmplRing* r) { delete r; }

void SmplRingReset(CSmplRing* r) {
    if (!r) return;
    r->read = 0;
    r->last = r->capacity - 1;
    r->count = 0;
    std::fill(r->items.begin(), r->items.end(), SampleItem());
}

uint32_t SmplRingPushMany(CSmplRing* r, const SampleItem* items, uint32_t n) {
    if (!r || !items) return 0;
    n = std::min(n, r->capacity - r->count);
    uint32_t at = (r->last + 1) & r->mask, done = 0;
    while (done < n) {
        const uint32_t run = std::min(n - done, r->capacity - at);
        std::copy_n(items + done, run, r->items.data() + at);
        done += run;
        at = (at + run) & r->mask;
    }
    r->last = (r->last + n) & r->mask;
    r->count += n;
    return n;
}

uint32_t SmplRingPopMany(CSmplRing* r, SampleItem* items, uint32_t n) {
    if (!r || !items) return 0;
    n = std::min(n, r->count);
    uint32_t done = 0;
    while (done < n) {
        const uint32_t run = std::min(n - done, r->capacity - r->read);
        std::copy_n(r->items.data() + r->read, run, items + done);
        done += run;
        r->read = (r->read + run) & r->mask;
    }
    r->count -= n;
    return n;
}

uint32_t SmplRingMove(CSmplRing* from, CSmplRing* to) {
    if (!from || !to) return 0;
    uint32_t moved = 0;
    // At most two runs out of one ring and two into the other.
    while (from->count > 0 && to->count < to->capacity) {
        const uint32_t run = std::min({from->count, from->capacity - from->read, to->capacity - to->count});
        moved += SmplRingPushMany(to, from->items.data() + from->read, run);
        from->read = (from->read + run) & from->mask;
        from->count -= run;
    }
    return moved;
}

int JoinRingUnits(CSmplRing* r, int32_t* pending, std::vector<RingJoin>* joins, uint32_t* untagged) {
    if (!r) return 0;
    // A join changes nothing before its tail run.
    uint32_t from = untagged ? std::min(*untagged, r->count) : 0;
    for (;;) {
        Region g;
        const int found = findRegion(r, from, &g, &from);
        if (untagged) *untagged = from;
        if (found != 1) return found == 2 ? 1 : 0;
        RingJoin j;
        if (!joinRegion(r, g, &j)) return 0;
        if (pending) --*pending;
        if (joins) joins->push_back(j);
    }
}
