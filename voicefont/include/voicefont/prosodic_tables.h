#pragma once
// The prosodic targets of the unit selection: allowed pitch movement
// between tones, allowed duration ranges of phonemes, and pitch anchors per
// anchor class and sentence type with their assignment to a sentence.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "voicefont/phon_desc.h"
#include "voicefont/segment_db.h"
#include "voicefont/voice_ini.h"

struct ToneCell {
    float pair[2][2] = {{0, 0}, {0, 0}};  // (low, high) twice
};

struct CToneMovementTable {
    ToneCell cells[5][5];  // [previous tone][current tone]
};
int ToneMovementLoad(CToneMovementTable* table, const CVoiceIni* ini);  // 1 or 0
// Tone codes above 4 count as 0.
const ToneCell* ToneMovementCell(const CToneMovementTable* table, uint32_t previousTone, uint32_t tone);
uint32_t ToneCodeFromLetter(char letter);  // L 1, R 2, H 3, F 4, else 0

enum DurPdfKind : uint8_t { kDurNone = 0, kDurClass = 1, kDurVoicing = 2, kDurAccent = 3, kDurProm = 4, kDurPhraseFinal = 5 };

struct DurRange {
    float low = -1.0f, high = -1.0f;
};

struct CDurPdfTable {
    uint8_t kind[3] = {0, 0, 0};
    std::string alphabet[3];  // at most 254 characters each
    std::unique_ptr<CCharIndexMap> classMap;  // of the first CLASS dimension
    uint32_t size[3] = {0, 0, 0};
    std::vector<DurRange> cells;  // size[0] x size[1] x size[2]
};
int DurPdfLoad(CDurPdfTable* table, const CVoiceIni* ini);  // 1 or 0
// The range of entry `e` of a sentence, or null when the entry's values lie
// outside the table (the dummy phoneme has none).
const DurRange* DurPdfRange(const CDurPdfTable* table, const DbMContext* ctx, const PhonEntry* e);

enum AnchorClass : uint8_t {
    kDefaultAcc = 0,
    kDefaultUnacc = 1,
    kExternFirst = 2,
    kExternPenult = 3,
    kExternLast = 4,
    kInternFirst = 5,
    kInternLast = 6,
    kExternLastAcc = 7,
    kExternPenultAcc = 8,
};
inline constexpr int kAnchorClasses = 9;
inline constexpr int kAnchorSentenceTypes = 4;
inline constexpr uint32_t kMaxSentencePhonemes = 2520;

struct AnchorRecord {
    float values[4] = {0, 0, 0, 0};
    int16_t given = 0;
};

struct AnchorSet {
    AnchorRecord records[kAnchorClasses];
    uint8_t scheme = 0;
};

struct CPitchAnchorTable {
    AnchorSet sets[kAnchorSentenceTypes];
    // Per phoneme of the current sentence: its class and sentence type;
    // grows as a sentence needs, up to kMaxSentencePhonemes.
    std::vector<uint8_t> classes;
    uint32_t sentenceType = 0;
};
int PitchAnchorsLoad(CPitchAnchorTable* table, const CVoiceIni* ini);  // 1 or 0
// Fills the assignment from the sentence's type; 0 for an unknown type or
// when memory is short (no entry has anchors then).
int PitchAnchorsAssign(CPitchAnchorTable* table, const CPhonSeq* sentence);
// The anchors of entry n (1-based) of the assigned sentence; null when none.
const AnchorRecord* PitchAnchorsOf(const CPitchAnchorTable* table, uint32_t n);
