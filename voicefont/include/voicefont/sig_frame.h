#pragma once
// Signal frames of sample items: the buffers in which the concatenation
// engine, the segment buffer and the time scaler hold a unit's samples.
// Every operation that needs storage reports failure through its result.
#include <cstdint>

// Tag byte: bit 0 tail margin, bit 1 head margin, bits 2..7 phoneme counter.
inline constexpr uint8_t kTagTailMargin = 0x01;
inline constexpr uint8_t kTagHeadMargin = 0x02;
inline constexpr uint8_t kTagJoinFlags = kTagTailMargin | kTagHeadMargin;

// Flags of a sample item's `zero` byte: a pause's sample; a sample of a
// yes/no question's last stressed syllable or what follows it; a sample of
// its last syllable.
inline constexpr uint8_t kItemPause = 0x01;
inline constexpr uint8_t kItemQuestionEnd = 0x02;
inline constexpr uint8_t kItemLastSyllable = 0x04;

struct SampleItem {
    float value = 0.0f;
    uint8_t tag = 0;
    uint8_t zero = 0;  // kItemPause, kItemQuestionEnd, kItemLastSyllable
    int16_t factor = 0;  // time-scale factor in 1/128; 0 none
};
static_assert(sizeof(SampleItem) == 8);

// The stored form of a time-scale factor: round(f x 128), held within int16.
int16_t FactorToItem(float f);

struct CSigFrame {
    float rate = 22050.0f;
    uint32_t capacity = 0;
    uint32_t length = 0;
    SampleItem* items = nullptr;

    CSigFrame() = default;
    ~CSigFrame();
    CSigFrame(const CSigFrame&) = delete;
    CSigFrame& operator=(const CSigFrame&) = delete;
};

// Capacity 0 makes a frame without storage. Null when out of memory.
CSigFrame* SigFrameNew(uint32_t capacity);
// Items left as they are; " size: %d " on standard output when it fails.
CSigFrame* SigFrameNewRaw(uint32_t capacity);
void SigFrameFree(CSigFrame* f);
void SigFrameReset(CSigFrame* f);  // length 0, items zeroed
void SigFrameZero(CSigFrame* f);
// Raises the capacity only (new items zeroed). 1, or 0 with the frame
// emptied and "new length: %d \n" on standard output.
int SigFrameGrow(CSigFrame* f, uint32_t capacity);
int SigFrameAppend(CSigFrame* f, const CSigFrame* other);              // 1 or 0
int SigFrameAppendItems(CSigFrame* f, const SampleItem* items, uint32_t n);  // 1 or 0
// Items start..end (inclusive). Step 1 in order, -1 reversed, |step| >= 2
// every step-th item (from `end` backwards when negative). Null for a range
// outside the frame, start after end, step 0, or no memory.
CSigFrame* SigFrameCopyRange(const CSigFrame* f, int32_t start, int32_t end, int32_t step);
// Items start..end of `src` become the whole of `dst`. 1 or 0.
int SigFrameCopyRangeInto(CSigFrame* dst, const CSigFrame* src, int32_t start, int32_t end);
int SigFrameCopy(CSigFrame* dst, const CSigFrame* src);  // rate, length and items; 1 or 0
void SigFrameReverse(CSigFrame* f);
// Adds the first h = (length(r) - 1) / 2 items of r onto the last h items of
// dst and appends the other h + 1; an empty dst becomes a copy of r. 1 or 0.
int SigFrameOverlapAdd(CSigFrame* dst, const CSigFrame* r);
// Adds the items of r onto the last items of dst; the length stays.
void SigFrameAddTail(CSigFrame* dst, const CSigFrame* r);
void SigFrameSetFactors(CSigFrame* f, float factor);
