#pragma once
// Turning scanned units into messages: cutting by read mode and weighted
// length, spelling, symbol-word substitution, in-band codes and marker
// records.
#include <cstdint>

#include "preproc/tpp_resources.h"
#include "preproc/tpp_scan.h"
#include "preproc/tpp_text.h"
#include "preproc/tpp_tokens.h"
#include "preproc/tpp_wordlist.h"

// The state at the last cut, and what the commands set.
struct TppSettings {
    int32_t regionKind;  // 16 none, else the region value in force
    int32_t spell;
    int32_t address;
    int32_t readMode;  // 0 spell, 1 word, 2 sentence, 3 terminator
    uint32_t mask;     // marker types delivered
    const TppResourceTable* resources;
};

void TppSettingsInit(TppSettings* s, const TppResourceTable* res);

inline constexpr uint16_t kTppPartCapacity = 1280;

// Cut limits of the weighted cut.
inline constexpr uint16_t kTppCutLower = 832;
inline constexpr uint16_t kTppCutMiddle = 896;
inline constexpr uint16_t kTppCutUpper = 960;

// The message being built: part 0 its text, part 1 one count per character.
struct TppMsgRecord {
    char* parts[2];
    uint16_t count;     // 2
    uint16_t capacity;  // bytes of each part
    uint16_t first;     // 1
    uint16_t length;    // text length
};

// How a build's messages differ from the common ones.
struct TppMessageConfig {
    // Output positions count over the whole text since the last reset, fill
    // spaces, spelled names, symbol words and in-band codes included.
    bool runningOffsets = false;
    bool zeroCutFails = false;  // a cut of no characters fails the message
};

// A language build's data. Null lists are empty ones; a null symbol table
// keeps every byte.
struct TppReadings;

struct TppLanguage {
    const char* code;     // "GED"
    const char* classId;  // "{...}"
    const TppWordList* abbreviations;
    const TppWordList* charNames;
    const char* const* symbols;  // 256 entries; null or "" deletes the byte
    const TppScanConfig* scan;   // null: the default scanner
    const TppMessageConfig* message;  // null: the common messages
    const TppReadings& (*readings)();  // null: words go out as written
};

// What the messages of one text have added to the scanner's output so far.
struct TppRunningOffsets {
    int32_t fill;      // spaces filling unit texts up to their last token
    int32_t spelling;  // characters added by spelling
    int32_t symbol;    // characters added (or removed) by symbol words
    int32_t code;      // bytes of in-band codes
};

// The instance fields the message builder works on.
struct TppHeld {
    char* text;        // the unit being delivered (resource 1), or null
    uint32_t length;   // its length
    uint16_t position; // first character not yet delivered
    TppTokenList tokens;
    TppRunningOffsets offsets;  // zeroed by every reset of the instance
};

// 0 with the next message's length and token chain; -1 when a token could
// not be allocated (the cut is still made, the chain must still be freed).
// A message never takes more than `limit` characters (cut after the last
// blank before it, if there is one).
int32_t TppChunkUnits(TppSettings* settings, uint16_t* length, TppMarkerNode** chain,
                      const char* text, uint32_t textLength, TppTokenList* list,
                      const TppMessageConfig* config = nullptr, uint32_t limit = UINT32_MAX);

// Spells out the marked regions of the held text where they stand. -1 when
// there was no room to grow; the regions already spelt out are kept.
int32_t TppSpellOut(TppHeld* held, const TppResourceTable* res, const TppWordList* names);

// -1 (record and tokens untouched) when the result would overflow the part's
// capacity, else 0.
// With an offset, it is added to the chain's output positions and grows by
// what this message adds.
int32_t TppSubstituteChars(TppMsgRecord* rec, TppMarkerNode* chain, const char* const* symbols,
                           int32_t* offset = nullptr);
int32_t TppInsertCodes(TppMsgRecord* rec, TppMarkerNode* chain, int32_t* offset = nullptr);

// 0, or -1 when a marker node could not be allocated or no message head was
// made (the records made stay in the list).
int32_t TppTokensToMarkers(TppMarkerNode* chain, TppMarkerList* markers);

// The symbol-word entry of a byte in a table (null: deleted).
const char* TppSymbolWord(const char* const* symbols, uint8_t byte);

// Builds the next message. 0 a message (with or without text), 3 markers
// only, 2 the scanner needs more input, -3 the input is exhausted, -2 bad
// arguments, -1 failure.
int32_t TppBuildMessage(TppHeld* held, TppScanner* scanner, TppSettings* settings,
                        const TppLanguage* lang, TppMsgRecord* rec, lce::TtsMrkNode** markers);

// Frees the held text and its tokens.
void TppHeldDrop(TppHeld* held, const TppResourceTable* res);

// Gives a chain the common token kinds back from a scanner's numbering.
void TppKindsToCommon(TppMarkerNode* chain, const TppScanConfig* scan);
