#pragma once
// The Swedish grapheme-to-phoneme build: its module-table drivers, say-as
// regions, UTF-16 input and rule program.
#include <array>
#include <cstdint>
#include <string>

#include "g2p/instance.h"
#include "g2p/language_data.h"
#include "g2plang/compound.h"
#include "g2plang/pipeline.h"

// Slots 4, 5, 12, 13, 14 and 15; the others (the error text too) are empty.
extern const G2pModuleTable kG2pSwsModuleTable;

G2pErrorCode G2pSwsDriveGraphemes(G2pModule* module, CTrackTable* table);
G2pErrorCode G2pSwsDrivePhonemeString(G2pModule* module, CTrackTable* table);

// The drivers' steps that differ between the Swedish build and the Spanish
// one, which runs the same drivers. Null hooks do nothing.
struct G2pSwsDriverHooks {
    // Before the rule context exists (graphemes only): say-as regions.
    G2pErrorCode (*prepare)(CTrackTable* table);
    // The UTF-16 text into the string track (phoneme strings).
    G2pErrorCode (*takeText)(G2pModule* module, CTrackTable* table);
    // Slots bound after part of speech, morphology and intonation.
    G2pErrorCode (*bindGraphemeExtras)(G2pModule* module, CTrackTable* table);
    G2pErrorCode (*bindPhonemeExtras)(G2pModule* module, CTrackTable* table);
    // On every road out, before the rule context ends.
    void (*release)(G2pModule* module);
    // The phoneme string's old annotation track goes before the new one is named.
    bool replaceHtPlus;
};
G2pErrorCode G2pSwsDriveGraphemesWith(const G2pSwsDriverHooks& hooks, G2pModule* module, CTrackTable* table);
G2pErrorCode G2pSwsDrivePhonemeStringWith(const G2pSwsDriverHooks& hooks, G2pModule* module, CTrackTable* table);

// Say-as codes from the index annotations of track 18 (names in track 39)
// into the raw text of track 6: its new length, or the track table's error
// for a missing track. An insertion that would not fit leaves every track
// as it was (0x800E0085).
G2pErrorCode G2pSwsApplySayAs(CTrackTable* table);
// 1 and the code text (0x1E, two characters, a blank) of a say-as type
// name; "normal" gives the empty text. 0 for an unknown name or a small out.
int G2pSwsSayAsCode(const char* name, uint32_t size, char* out);

inline constexpr uint32_t kG2pSayAsKind = 0x8001;
inline constexpr uint8_t kG2pSayAsOpen = 0x1E;
inline constexpr uint8_t kG2pSayAsClose = 0x1F;

// The Swedish text of every Windows-1252 byte (null: dropped).
G2pAnsiTextTable G2pSwsAnsiTextTable();

G2pErrorCode G2pSwsConvertWideText(const char16_t* wideText, uint32_t* size, char* buffer, int32_t* positionMap);
G2pErrorCode G2pSwsWideTextToTrack(G2pModule* module, CTrackTable* table, int32_t sourceId, int32_t targetId);

int G2pSwsCopyPhonemeTrack(G2pRuleContext* ctx, int16_t* first, int16_t* last);
G2pErrorCode G2pSwsSetContextHeap(G2pRuleContext* ctx, int32_t heap);

// The rule program: module B's procedure table (entry 34 reads annotated
// phonetic input; entries 3, 38, 5, 39, 4, 27 and 28 look lexicons 1..7 up)
// and module A's (entries 3..6 run sets 3..6).
inline constexpr uint16_t kG2pSwsProcsA = 8;
inline constexpr uint16_t kG2pSwsProcsB = 65;
extern const std::array<G2pRuleProc, kG2pSwsProcsA> kG2pSwsModuleAProcs;
extern const std::array<G2pRuleProc, kG2pSwsProcsB> kG2pSwsModuleBProcs;
// The program top: module B's rule set 1, whose rules call the others.
bool G2pSwsRuleMainProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);

extern const G2pLanguageSpec kG2pSwsSpec;
// Lexicon K (1..9; 3, 8 and 9 are tree lexicons) over the data given to
// G2pSwsUseLexicons; lexicons 8 and 9 are called by compound decomposition.
template <int K>
bool G2pSwsLexProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);
void G2pSwsUseLexicons(const G2pLanguageData* data);

// Compound decomposition (entry 40): parts from lexicon 8, then lexicon 9;
// slots 1, 0, 2, 3, 4.
extern const G2pCompoundLanguage kG2pSwsCompound;
// Entry 40: the parts of lexicons 8 and 9 covering the word, else a listed
// noun at its end after a first part no list holds.
bool G2pSwsCompoundProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);
// Entry 33: lexicon 3 on the focus, then without leading and trailing signs,
// without final dots and in lower case; a hit is framed and what was cut
// from the end follows the frame. A hit whose frame would not fit counts as
// a miss.
bool G2pSwsLex3TrimProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);
// Frames the span in every work slot (0x10 0x17 ... 0x17 0x10 in slot 1, '~'
// in the others); *last grows by 4. False with nothing changed when the frame
// would pass the room.
bool G2pSwsFrameLexWord(G2pRuleContext* ctx, int16_t* first, int16_t* last);
// The letters of the internal alphabet above ASCII, 0x80..0xA5.
inline bool G2pSwsIsNationalLetter(uint8_t c) { return c >= 0x80 && c <= 0xA5; }
struct G2pSwsData : G2pLanguageData {
    G2pSwsData() : G2pLanguageData(kG2pSwsSpec) {}
};

// What VCSWSG10 brings to the shared frame; its data loads from the folder
// "VCSWSG10" beside the module at the first open.
extern const G2pLanguage kG2pSwsLanguage;
