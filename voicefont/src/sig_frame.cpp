/*
 * Manages growable frames of SampleItem records kept in malloc-family storage, where capacity
 * counts allocated items and length counts the items in use. The constructors allocate zeroed or
 * uninitialised storage, and SigFrameGrow is the only routine that enlarges it; append, copy and
 * overlap-add go through it before writing past capacity. Overlap-add mixes the leading half of an
 * incoming frame into the end of the current one and appends the rest.
 */
#include "voicefont/sig_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

SampleItem* allocItems(uint32_t n, bool zeroed) {
    if (n == 0) return nullptr;
    void* p = zeroed ? std::calloc(n, sizeof(SampleItem)) : std::malloc(size_t(n) * sizeof(SampleItem));
    return static_cast<SampleItem*>(p);
}

// Adds r's n items onto dst's items from `at`; the later half of them takes
// r's tag and factor, so the labels switch to the incoming signal mid-way.
void addOnto(CSigFrame* dst, uint32_t at, const SampleItem* r, uint32_t n) {
    for (uint32_t j = 0; j < n; ++j) {
        SampleItem& d = dst->items[at + j];
        d.value += r[j].value;
        // For n = 5, items j = 3 and 4 take r's labels, and for n = 4, items j = 2 and 3 do; the
        // middle item of an odd run keeps dst's labels.
        if (2 * j >= n) {
            d.tag = r[j].tag;
            d.factor = r[j].factor;
        }
    }
}

}  // namespace

int16_t FactorToItem(float f) {
    if (!std::isfinite(f)) return 0;
    double v = std::round(double(f) * 128.0);
    return int16_t(std::clamp(v, -32768.0, 32767.0));
}

CSigFrame::~CSigFrame() { std::free(items); }

CSigFrame* SigFrameNew(uint32_t capacity) {
    CSigFrame* f = new (std::nothrow) CSigFrame();
    if (!f) return nullptr;
    if (capacity > 0 && !(f->items = allocItems(capacity, true))) {
        delete f;
        return nullptr;
    }
    f->capacity = capacity;
    return f;
}

CSigFrame* SigFrameNewRaw(uint32_t capacity) {
    CSigFrame* f = new (std::nothrow) CSigFrame();
    if (f && capacity > 0 && !(f->items = allocItems(capacity, false))) {
        delete f;
        f = nullptr;
    }
    if (!f) {
        std::printf(" size: %d ", int(capacity));
        return nullptr;
    }
    f->capacity = capacity;
    return f;
}

void SigFrameFree(CSigFrame* f) { delete f; }

void SigFrameReset(CSigFrame* f) {
    if (!f) return;
    f->length = 0;
    SigFrameZero(f);
}

void SigFrameZero(CSigFrame* f) {
    if (f && f->items) std::memset(static_cast<void*>(f->items), 0, size_t(f->capacity) * sizeof(SampleItem));
}

// Never shrinks, so a capacity at or below the current one succeeds with nothing changed. On
// success the old items are kept and the new ones are zeroed. On failure the old items are freed
// and the frame is left empty with capacity 0, so callers cannot fall back on its contents.
int SigFrameGrow(CSigFrame* f, uint32_t capacity) {
    if (!f) return 0;
    if (capacity <= f->capacity) return 1;
    void* p = capacity <= SIZE_MAX / sizeof(SampleItem)
                  ? std::realloc(static_cast<void*>(f->items), size_t(capacity) * sizeof(SampleItem))
                  : nullptr;
    if (!p) {
        std::free(f->items);
        f->items = nullptr;
        f->capacity = f->length = 0;
        std::printf("new length: %d \n", int(capacity));
        return 0;
    }
    f->items = static_cast<SampleItem*>(p);
    std::memset(static_cast<void*>(f->items + f->capacity), 0,
                size_t(capacity - f->capacity) * sizeof(SampleItem));
    f->capacity = capacity;
    return 1;
}

int SigFrameAppendItems(CSigFrame* f, const SampleItem* items, uint32_t n) {
    if (!f || (n > 0 && !items) || n > UINT32_MAX - f->length) return 0;
    if (n == 0) return 1;
    // Frames built by many small appends grow by half again, not item by item.
    uint32_t need = f->length + n;
    if (need > f->capacity) {
        // With capacity 100 full and 10 more items, need is 110 and more is 150, so the frame
        // grows to 150. From capacity 0, when need exceeds half again, or when half again would
        // reach 2^30, it grows to exactly need.
        uint32_t more = f->capacity + f->capacity / 2;
        if (!SigFrameGrow(f, more > need && more < (1u << 30) ? more : need)) return 0;
    }
    std::memcpy(static_cast<void*>(f->items + f->length), items, size_t(n) * sizeof(SampleItem));
    f->length += n;
    return 1;
}

int SigFrameAppend(CSigFrame* f, const CSigFrame* other) {
    if (!f || !other) return 0;
    // Appending a frame to itself is refused, because the source items live in the buffer that
    // growing may move.
    if (f == other) return 0;
    return SigFrameAppendItems(f, other->items, other->length);
}

// Copies items start..end inclusive; a positive step walks forward from start and a negative one
// walks backward from end. For start 2, end 9 and step 3, span is 8 and 3 items are copied: 2, 5,
// 8. Step -3 gives 9, 6, 3. The step's magnitude is negated through int64, so INT32_MIN does not
// overflow.
CSigFrame* SigFrameCopyRange(const CSigFrame* f, int32_t start, int32_t end, int32_t step) {
    if (!f || step == 0 || start < 0 || end < start || uint32_t(end) >= f->length) return nullptr;
    uint32_t span = uint32_t(end - start) + 1;
    uint32_t stride = uint32_t(step < 0 ? -int64_t(step) : step);
    uint32_t n = (span + stride - 1) / stride;
    CSigFrame* out = SigFrameNew(n);
    if (!out) return nullptr;
    out->rate = f->rate;
    for (uint32_t k = 0; k < n; ++k)
        out->items[k] = f->items[step > 0 ? uint32_t(start) + k * stride : uint32_t(end) - k * stride];
    out->length = n;
    return out;
}

int SigFrameCopyRangeInto(CSigFrame* dst, const CSigFrame* src, int32_t start, int32_t end) {
    if (!dst || !src || dst == src || start < 0 || end < start || uint32_t(end) >= src->length) return 0;
    uint32_t n = uint32_t(end - start) + 1;
    if (!SigFrameGrow(dst, n)) return 0;
    std::memcpy(static_cast<void*>(dst->items), src->items + start, size_t(n) * sizeof(SampleItem));
    dst->length = n;
    return 1;
}

int SigFrameCopy(CSigFrame* dst, const CSigFrame* src) {
    if (!dst || !src) return 0;
    if (dst == src) return 1;
    if (!SigFrameGrow(dst, src->length)) return 0;
    if (src->length > 0)
        std::memcpy(static_cast<void*>(dst->items), src->items, size_t(src->length) * sizeof(SampleItem));
    dst->length = src->length;
    dst->rate = src->rate;
    return 1;
}

void SigFrameReverse(CSigFrame* f) {
    if (f && f->length > 1) std::reverse(f->items, f->items + f->length);
}

int SigFrameOverlapAdd(CSigFrame* dst, const CSigFrame* r) {
    if (!dst || !r || dst == r) return 0;
    if (dst->length == 0) return SigFrameCopy(dst, r);
    if (r->length == 0) return 1;
    // The first h items of r overlap dst's end and the rest, from r[h] on, are appended. For r of
    // 7 items, h is 3: r[0..2] are added onto dst's last three and r[3..6] are appended. Against a
    // dst of 2 items, only r[1..2] are added.
    uint32_t h = (r->length - 1) / 2;
    // A destination shorter than the overlap takes only the overlap's end.
    uint32_t k = std::min(h, dst->length);
    addOnto(dst, dst->length - k, r->items + (h - k), k);
    return SigFrameAppendItems(dst, r->items + h, r->length - h);
}

// Adds r's last k items onto dst's last k, where k is the shorter length; dst's length does not
// change.
void SigFrameAddTail(CSigFrame* dst, const CSigFrame* r) {
    if (!dst || !r || dst == r) return;
    uint32_t k = std::min(r->length, dst->length);
    addOnto(dst, dst->length - k, r->items + (r->length - k), k);
}

void SigFrameSetFactors(CSigFrame* f, float factor) {
    if (!f) return;
    int16_t v = FactorToItem(factor);
    for (uint32_t i = 0; i < f->length; ++i) f->items[i].factor = v;
}
