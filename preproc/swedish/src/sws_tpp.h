#pragma once
// The Swedish text preprocessor: the shared scanner and message steps with
// passages, host input markers, address lookups, a unit cap and running
// output positions.
#include <cstdint>

#include "preproc/tpp_message.h"
#include "preproc/tpp_scan.h"
#include "preproc/tpp_wordlist.h"

extern const TppWordList TppAbbrevSWS;     // word list 1
extern const TppWordList TppCharNamesSWS;  // word list 2
extern const char* const TppSymbolsSWS[256];

namespace sws {

// Token kinds as the Swedish scanner numbers them.
enum SwsTokenKind : int32_t {
    kSwsInput = 1,  // a marker record the host delivered with the text
    kSwsSwitch = 2,
    kSwsUnit = 3,
    kSwsWord = 4,
    kSwsPassage = 5,  // 1 opens a passage, 0 closes it
    kSwsRegion = 6,
    kSwsQuote = 7,
    kSwsPos = 8,
    kSwsReadMode = 9,
    kSwsRate = 10,
    kSwsPitch = 11,
    kSwsVolume = 12,
    kSwsSpeaker = 13,
    kSwsSpeakerGender = 14,
    kSwsWait = 15,
    kSwsReset = 16,
    kSwsProsody = 17,
    kSwsSpell = 18,
    kSwsAddress = 19,
    kSwsVoiceChar = 20,
    kSwsArticulation = 21,
    kSwsPause = 22,
    kSwsBeep = 23,
    kSwsDtmf = 24,
    kSwsBookmark = 25,
};

// A unit ends once its output text passes this many characters.
inline constexpr uint32_t kSwsUnitCap = 2000;

const TppScanConfig& SwsScanConfig();
const TppMessageConfig& SwsMessageConfig();
const TppLanguage& SwsLanguage();

}  // namespace sws
