#pragma once
// The Spanish grapheme-to-phoneme build: module B on eight tracks (work
// slots 6, 7 and 8 beside 0..4), the SpeL6 output track, its drivers,
// rule procedures, lexicons and UTF-16 input.
#include <array>
#include <cstddef>
#include <cstdint>

#include "g2p/instance.h"
#include "g2p/language_data.h"
#include "g2plang/pipeline.h"

// Slots 4, 5, 12, 13, 14 and 15.
extern const G2pModuleTable kG2pSpeModuleTable;

G2pErrorCode G2pSpeDriveGraphemes(G2pModule* module, CTrackTable* table);
G2pErrorCode G2pSpeDrivePhonemeString(G2pModule* module, CTrackTable* table);

// A blank buffer of the module capacity bound to work slot 6..8 for one
// driver call, when the slot is still empty: 0, 0x800E0086 when it cannot
// be allocated, 0x800E0082 without a context or for another slot.
G2pErrorCode G2pSpeAddWorkTrack(G2pModule* module, int slot);
// Frees the scratch buffer of work slot 6..8, if it holds one (a track
// bound there stays); 0.
G2pErrorCode G2pSpeFreeWorkTrack(G2pModule* module, int slot);
// Hands out the buffer behind slot 6, 7 or 8 (null for other slots); returns 0.
G2pErrorCode G2pSpeGetWorkTrack(G2pRuleContext* ctx, int slot, uint8_t** out);

// Where scratch buffers come from; tests swap it to make allocations fail.
struct G2pSpeScratchHeap {
    void* (*alloc)(int32_t heap, size_t bytes);
    void (*free)(void* block);
};
void G2pSpeSetScratchHeap(const G2pSpeScratchHeap* heap);  // null: the module heap

// Rule procedures of module B (entries 23, 24, 25, 37, 52, 75).
bool G2pSpeBlankToFillProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);
bool G2pSpeCopyFillProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);
bool G2pSpeClearIntonationProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);
bool G2pSpeClearPosProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);
bool G2pSpeTakeSpeL6Proc(G2pRuleContext* ctx, int16_t* first, int16_t* last);
bool G2pSpeClearMorphologyProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);

// Pads all eight work slots with '~' from their last written position up
// to the largest of last and those positions (indexes from 0), the result.
int16_t G2pSpeLexPadTracks(G2pWorkTracks* w, int16_t first, int16_t last);

// The Spanish text of every Windows-1252 byte (null: dropped).
G2pAnsiTextTable G2pSpeAnsiTextTable();
G2pErrorCode G2pSpeWideTextToTrack(G2pModule* module, CTrackTable* table, int32_t sourceId, int32_t targetId);

// The rule program: module B's procedure table (entry 51 reads annotated
// phonetic input; 10, 22, 20, 17 and 21 look lexicons 2, 8, 9, 11 and 12
// up; every other entry k >= 3 runs rule set k) and module A's.
inline constexpr uint16_t kG2pSpeProcsA = 8;
inline constexpr uint16_t kG2pSpeProcsB = 76;
inline constexpr uint8_t kG2pSpeModuleBSlots[] = {1, 0, 2, 3, 4, 6, 7, 8};
extern const std::array<G2pRuleProc, kG2pSpeProcsA> kG2pSpeModuleAProcs;
extern const std::array<G2pRuleProc, kG2pSpeProcsB> kG2pSpeModuleBProcs;
// The program top: module B's rule set 1.
bool G2pSpeRuleMainProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);

extern const G2pLanguageSpec kG2pSpeSpec;
template <int K>
bool G2pSpeLexProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);
void G2pSpeUseLexicons(const G2pLanguageData* data);
struct G2pSpeData : G2pLanguageData {
    G2pSpeData() : G2pLanguageData(kG2pSpeSpec) {}
};

// What VCSPEG10 brings to the shared frame; its data loads from the folder
// "VCSPEG10" beside the module at the first open.
extern const G2pLanguage kG2pSpeLanguage;
