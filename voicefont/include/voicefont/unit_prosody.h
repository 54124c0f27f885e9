#pragma once
// Durations of the phonemes of selected units: how long each lasts in the
// recording (source) and in the utterance (target), and the time-scale
// factor source / target that the segment buffer applies. Times in ms.
#include <cstdint>
#include <vector>

#include "voicefont/phon_desc.h"

struct DbMContext;

struct CUnitProsody {
    std::vector<float> target;
    std::vector<float> source;  // -1 without a database unit
    std::vector<float> factor;
    std::vector<uint8_t> symbols;
    float leftExtension = -1.0f;  // part of the first phoneme inside the unit
    float rightExtension = -1.0f;
    uint16_t count = 0;
    float runningRate = 1.0f;  // rate factor in force after the unit
};

inline constexpr uint32_t kUnitProsodyCapacity = 1000;

struct CUnitProsodyList {
    uint32_t capacity = kUnitProsodyCapacity;
    std::vector<CUnitProsody> records;
    uint32_t writePos = 0, readPos = 0, count = 0;
    float runningRate = 1.0f;
    int16_t changeDurations = 1;  // the segment buffer always changes durations
};

// Duration of entry k (1-based) of a sequence: up to the next entry's time
// or the sequence's length; 0 when that end is not above 0 or the start is
// unknown; negative when the times are out of order. 1, or 0 when the
// sequence has no entry k.
int PhonSeqPhoneDuration(const CPhonSeq* s, uint32_t k, float* out);

// The first entry (1-based) of a sequence's last syllable: its last vowel
// and the consonants before it, back to the vowel or pause before them; 0
// when it has no vowel.
uint32_t UnitProsodyLastSyllable(const CPhonSeq* seq, const DbMContext* ctx);

// One record from a unit description; the record's running rate is the
// rate in force before the unit and is updated. 1, or 0 for a missing
// target phoneme or recorded sequence.
int UnitProsodyCompute(CUnitProsody* r, const CPhonDesc* unit, const DbMContext* ctx);
int UnitProsodyCopy(CUnitProsody* dst, const CUnitProsody* src);  // 1, 0 when out of memory
uint16_t UnitProsodyCount(const CUnitProsody* r);
float UnitProsodyFactor(const CUnitProsody* r, uint32_t i);   // 1 out of range
uint8_t UnitProsodySymbol(const CUnitProsody* r, uint32_t i);  // 0 out of range
// The part of phoneme i (from 0) that the unit's samples hold: the left
// extension for the first, the right one for the last, else the source.
float UnitProsodySpan(const CUnitProsody* r, uint32_t i);

CUnitProsodyList* UnitProsodyListNew();  // null when out of memory
void UnitProsodyListFree(CUnitProsodyList* l);
void UnitProsodyListReset(CUnitProsodyList* l);
void UnitProsodyListSetRate(CUnitProsodyList* l, float rate);
float UnitProsodyListRate(const CUnitProsodyList* l);
// The records of a batch of units, in order; a phoneme shared by two
// neighbours gets the sum of its two halves as its source duration in
// both. 1, or 0 on failure (also for more units than the list holds).
int UnitProsodyListCompute(CUnitProsodyList* l, const CPhonDesc* const* units, uint32_t n, const DbMContext* ctx);
// The next record, copied into `out`. 1, or 0 when none is left.
int UnitProsodyListTakeNext(CUnitProsodyList* l, CUnitProsody* out);
