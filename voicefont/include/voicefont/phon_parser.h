#pragma once
// The voice font's phonetic input: the synthesis string, read sentence by
// sentence (each ended by '<') into phoneme sequences, and the chunker that
// cuts each sentence at the voice's border phonemes into the targets of the
// unit search. Any byte string ends in a result code.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "voicefont/phon_desc.h"
#include "voicefont/segment_db.h"

inline constexpr size_t kParserMaxPhonemes = 1024;
inline constexpr size_t kParserMaxPitchPoints = 2048;
// Longest field of a named forced unit.
inline constexpr size_t kParserMaxFieldLength = 255;

struct ParserForcedUnit {
    uint16_t position = 0;  // phoneme where the unit starts, from 1
    UnitRef unit;
};

struct CPhonStringParser {
    const DbMContext* db = nullptr;
    std::string input;
    size_t pos = 0;
    std::string accepted;  // the alphabet and "x"
    std::string differentiators;
    uint8_t differentiatorMap[256] = {};  // symbol -> position from 1, 0 for others
    std::vector<ParserForcedUnit> forced;
    size_t nextForced = 0;
};

CPhonStringParser* CPhonStringParserCreate(const DbMContext* db);
void CPhonStringParserFree(CPhonStringParser* p);
int ParserSetAlphabet(CPhonStringParser* p, const DbMContext* db);        // 1 or 0
int ParserSetDifferentiators(CPhonStringParser* p, const DbMContext* db);  // 1 or 0
// A new synthesis string; parsing starts at its beginning.
void ParserSetInput(CPhonStringParser* p, std::string text);
// 1 (a sentence is in `out`; it has no entries when the sentence had no
// phonemes), 2 (input exhausted), 0 (error).
int ParsePhonString(CPhonStringParser* p, CPhonSeq* out);
uint16_t ParserForcedCount(const CPhonStringParser* p);
int ParserNextForced(CPhonStringParser* p, ParserForcedUnit* out);  // 1, 2 none left

// Per phoneme, what the marks around it say.
struct PhonFeatures {
    uint8_t syllableFinal = 0, syllableInitial = 0;
    uint8_t stress = 1;  // 3 stressed, 2 secondary, 1 none
    uint8_t accent = 1;
    uint8_t sylPosInWord = 2;
    uint8_t wordCode = 2;
    uint8_t tone = 0;
    uint8_t differentiator = 0;
};
// `chars` holds the sentence's phonemes and marks in order, `isPhoneme` says
// which is which; one result per phoneme.
std::vector<PhonFeatures> DerivePhonFeatures(const std::string& chars, const std::vector<bool>& isPhoneme,
                                             const uint8_t differentiatorMap[256]);

struct CSsuBorders {
    CPhonStringParser* parser = nullptr;
    std::string borders;  // the first line of SSU_BORDERS, line feed included
    // Descriptions get their own copy, so they outlive the next sentence.
    std::unique_ptr<CPhonSeq> sentence;
    std::vector<uint16_t> positions;  // border positions, first 1, last n
    size_t interval = 0;
    uint32_t offset = 0;
    std::vector<ParserForcedUnit> forced;
    size_t nextForced = 0;
};

// Null when the voice configuration has no SSU_BORDERS section.
CSsuBorders* CSsuBordersCreate(const DbMContext* db, CPhonStringParser* parser);
void CSsuBordersReset(CSsuBorders* c);
void CSsuBordersFree(CSsuBorders* c);
int FindSsuBorders(CSsuBorders* c);  // 1, 0 when the first interval is empty
// 1 (a target is in `out`), 2 (end of input), 0 (error).
int GetNextSsu(CSsuBorders* c, CPhonDesc* out, int32_t* distance);
