#pragma once
// The text scanner: reads the host's text, cuts it into units and records
// words, regions and control sequences as tokens.
//
// The language builds share this scanner; what differs between them is given
// by a TppScanConfig.
#include <cstdint>

#include "preproc/tpp_resources.h"
#include "preproc/tpp_text.h"
#include "preproc/tpp_tokens.h"
#include "preproc/tpp_wordlist.h"

enum TppStartCondition : int32_t {
    kTppScNormal = 0,
    kTppScPhonetic = 1,
    kTppScTerminator = 2,
    kTppScTermPhonetic = 3,
    kTppScSentEnd = 4,
    kTppScSentSpace = 5,
    kTppScPhonEnd = 6,
    kTppScPhonSpace = 7,
    kTppScEscShort = 8,
    kTppScEscLong = 9,
    kTppScEscSkip = 10,
    kTppScPhonPlus = 11,
    kTppScPhonTilde = 12,
    kTppScTePassage = 13,  // builds with passages only
};

// Blank characters, as a set of these bits.
enum : uint8_t {
    kTppBlankTab = 1,   // 0x09
    kTppBlankSpace = 2, // 0x20
    kTppBlankNbsp = 4,  // 0xA0
};

// Reads up to *count characters; answers as the read-input resource.
using TppScanReadFn = int32_t (*)(void* user, char* buffer, uint32_t* count);

struct TppScanConfig {
    const TppWordList* abbreviations = nullptr;  // word list 1
    bool addressRules = true;        // e-mail and web addresses are tokens of their own
    bool singleFinalMark = false;    // a word with sentence end takes exactly one mark
    bool lookUpAlways = false;       // look words up whatever the spell state and read mode
    bool asciiWordChars = false;     // word characters of lookups are ASCII only
    bool lowerSwitchName = false;    // preprocessor names are lower-cased
    const char* inertSwitchName = nullptr;  // a switch to this name switches nothing
    uint8_t blanksNormal = kTppBlankTab | kTppBlankSpace | kTppBlankNbsp;  // also sentence ends
    uint8_t blanksTerminator = kTppBlankTab | kTppBlankSpace | kTppBlankNbsp;
    uint8_t blanksEscLong = kTppBlankTab | kTppBlankSpace | kTppBlankNbsp;
    bool tePassage = false;          // ESC "[TE]" opens a passage copied as it stands
    bool inputMarkers = false;       // marker records may come with the text (read entry 8)
    bool addressLookup = false;      // addresses are looked up; regions only outside spelling
    uint32_t unitCap = 0;            // a unit ends once its text passes this (0: never)
    uint32_t readChunk = 1024;       // most characters asked for per read
    TppScanReadFn read = nullptr;    // reader in place of the read-input resource
    void* readUser = nullptr;
    // Closing quotes beyond the shared ones (bytes; null: none): a sentence
    // mark just inside them still ends the sentence.
    const char* moreClosingQuotes = nullptr;
    // Closing quotes that close the sentence just ended even after blanks,
    // as French writes "« Je pars. » Puis" (bytes; null: none).
    const char* spacedClosingQuotes = nullptr;
    // Words that start sentences (null-ended; null: none): after an
    // abbreviation a capital ends the sentence only when it starts one of them.
    const char* const* sentenceStarters = nullptr;
    // Token kind numbers of the build, indexed by the kinds of TppTokenKind.
    int32_t kinds[kTppKindCount] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
};

// The configuration of the builds without a scanner of their own.
const TppScanConfig& TppScanDefaultConfig();

// Sets the quotes a language writes around sentences beyond the shared rules
// (German and French), and the words that start its sentences; other codes
// leave the configuration as it is.
void TppScanLanguageQuotes(TppScanConfig* config, const char* code);

struct TppScanner;

// Null when the resources lack read input (unless the configuration brings
// its own reader), allocate or free, or when no memory is left.
TppScanner* TppScannerCreate(const TppResourceTable* res, const TppScanConfig* config = nullptr);
void TppScannerReset(TppScanner* s, bool full);
void TppScannerRestore(TppScanner* s, int32_t regionKind, int32_t spell, int32_t address,
                       int32_t readMode);
void TppScannerFree(TppScanner** holder);

// A unit whose text could not all be kept (no memory): what there is of it
// has been handed over, and must not be delivered as the whole unit.
inline constexpr int32_t kTppScanLost = -2;

// Scans the next unit into text and list (appended). 1 or 2: a unit ended;
// 0: no more input, or the text asked for another preprocessor; -1: no input for
// now, nothing handed over; kTppScanLost. A unit's text never grows past what
// the host's allocator gives: a longer one ends there and goes on in the next.
int32_t TppScan(TppScanner* s, TppText* text, TppTokenList* list);

// State a caller (and a test) may look at.
struct TppScanState {
    int32_t startCondition, mode, returnCondition;
    int32_t readMode, spell, address;
    int32_t inPos, outPos;
};
TppScanState TppScannerState(const TppScanner* s);
