#pragma once
// Linguistic module framework: binds the tracks of a track table to numbered
// work slots, runs a language's rule program over them and writes the span
// back. A language supplies its rule modules and routines in a G2pProgram.
#include <cstdint>

#include "g2p/rule_run_cache.h"
#include "g2p/rules.h"
#include "g2p/track_table.h"

// Slots 0..4, and 6..8 in the builds that have them; slot 5 is the value track.
inline constexpr int kG2pWorkSlots = 8;
inline constexpr int kG2pKeyBufferSize = 40;
inline constexpr int kG2pExpansionSize = 70;  // the longest expansion of any build
inline constexpr uint16_t kG2pSpanCapacity = 1500;

// Work slots and lexicon scratch of one rule context. Arrays that follow the
// slots are kept in the order slot 1, 0, 2, 3, 4, 6, 7, 8.
struct G2pWorkTracks {
    uint8_t packedKey[kG2pKeyBufferSize];
    uint8_t keySymbols[kG2pKeyBufferSize];
    uint8_t expansion[kG2pExpansionSize];
    int16_t lastWritten[kG2pWorkSlots];
    uint8_t* slot[kG2pWorkSlots];
    // Highest position (from 1) a lookup may write: past it lies text that
    // the interpreter parked, or the end of the buffers.
    int16_t room;
    // Bit s: work slot s holds a scratch buffer of the build's own, which
    // the build frees before the context ends.
    uint16_t scratch;
};

inline constexpr bool G2pIsWorkSlot(int s) { return (s >= 0 && s <= 4) || (s >= 6 && s <= 8); }
// Index of work slot s (0..4, 6..8) in the arrays of G2pWorkTracks.
inline constexpr int G2pSlotIndex(int s) { return s == 0 ? 1 : s == 1 ? 0 : s <= 4 ? s : s - 1; }

inline constexpr uint8_t kG2pModuleBSlots[] = {1, 0, 2, 3};

// What a language brings: its rule modules, build parameters and routines.
struct G2pProgram {
    const G2pRuleModule* moduleA = nullptr;  // phonemes to the H&T notation; tracks = slots 1,0,2,3,4
    const G2pRuleModule* moduleB = nullptr;  // text to phonemes; tracks = moduleBSlots
    G2pBuildParams build{"", kG2pSpanCapacity, 0};
    G2pRuleProc main = nullptr;              // the program's main procedure over module B
    // The phonetic-string scanner; absent in builds without one.
    void (*scanPhonemes)(G2pRuleContext* ctx, int16_t* first, int16_t* last, int flag) = nullptr;
    // Whether trailing blanks that carry markers become '~' before the
    // grapheme rules; some builds leave them.
    bool markTrailingFill = true;
    // Called when a rule context begins, with the module's heap.
    G2pErrorCode (*contextBegun)(G2pRuleContext* ctx, int32_t heap) = nullptr;
    // The id of the intonation track the drivers bind to work slot 4.
    int32_t intonationTrack = kG2pTrackInton;
    // Whether the scan step leaves work slot 0 as the scanner left it.
    bool keepScanOutput = false;
    // The work slots of module B's rule tracks 1..n.
    const uint8_t* moduleBSlots = kG2pModuleBSlots;
    uint8_t moduleBTracks = 4;
};

struct G2pBinding {
    uint16_t slot = 0;
    int32_t id = 0;
    G2pTrackItem* item = nullptr;
    uint16_t capacity = 0;
};

// Lives only during one driver call.
struct G2pBindingList {
    uint16_t first = 0, last = 0;
    uint16_t count = 0;
    uint16_t capacity = kG2pSpanCapacity;
    G2pBinding bindings[8];
};

struct G2pModule {
    int32_t heap = 0;
    G2pRuleContext* ctx = nullptr;
    G2pWorkTracks* work = nullptr;
    G2pBindingList* list = nullptr;
    uint8_t flag = 0;
    const G2pProgram* program = nullptr;
    uint32_t countSum = 0;  // M(number) total before the rules, where a build keeps it
    G2pRuleRunCache runs;   // of the program's main procedure
};

// The module function table: 18 slots, some empty.
using G2pAnyFn = void (*)();
struct G2pModuleTable {
    G2pAnyFn slot[18];
};
using G2pErrorTextFn = const char* (*)(G2pErrorCode);
using G2pModuleCreateFn = G2pErrorCode (*)(int32_t, int32_t, int32_t, int32_t, G2pModule**);
using G2pModuleDestroyFn = G2pErrorCode (*)(G2pModule*);
using G2pModuleSetFlagFn = G2pErrorCode (*)(G2pModule*);
using G2pDriverFn = G2pErrorCode (*)(G2pModule*, CTrackTable*);
enum G2pModuleTableSlot {
    kG2pSlotErrorText = 0,
    kG2pSlotCreate = 4,
    kG2pSlotDestroy = 5,
    kG2pSlotSetFlag = 12,
    kG2pSlotDriveGraphemes = 13,
    kG2pSlotDriveModuleA = 14,
    kG2pSlotDrivePhonemeString = 15,
};

// The language program that G2pModuleCreate gives new modules (one per
// loaded module, set by the language's initialisation).
void G2pSetProgram(const G2pProgram* program);

G2pErrorCode G2pGetModuleTable(int32_t moduleId, const G2pModuleTable** out);
// A build's table: the common create, destroy, flag and module-A slots with
// the build's error text (may be null) and drivers.
G2pModuleTable G2pMakeModuleTable(G2pErrorTextFn errorText, G2pDriverFn graphemes, G2pDriverFn phonemeString);
G2pErrorCode G2pModuleCreate(int32_t, int32_t, int32_t, int32_t heap, G2pModule** out);
G2pErrorCode G2pModuleDestroy(G2pModule* module);
G2pErrorCode G2pModuleSetFlag(G2pModule* module);
G2pErrorCode G2pDriveGraphemes(G2pModule* module, CTrackTable* table);
G2pErrorCode G2pDriveModuleA(G2pModule* module, CTrackTable* table);
G2pErrorCode G2pDrivePhonemeString(G2pModule* module, CTrackTable* table);

// Steps of the drivers, usable by language routines.
int32_t G2pIntonationTrack(const G2pModule* module);
uint16_t G2pGetSpanCapacity();
G2pErrorCode G2pRuleContextBegin(G2pModule* module);
void G2pRuleContextEnd(G2pModule* module);
G2pErrorCode G2pBindInputTrack(G2pModule* module, CTrackTable* table, int32_t id, uint16_t slot);
G2pErrorCode G2pBindOutputTrack(G2pModule* module, CTrackTable* table, int32_t id, uint16_t slot);
G2pErrorCode G2pDeriveCountTrack(G2pModule* module, CTrackTable* table);
G2pErrorCode G2pDeriveIndexTrack(G2pModule* module, CTrackTable* table);
G2pErrorCode G2pSpanFromTracks(G2pModule* module);
G2pErrorCode G2pSpanToTracks(G2pModule* module);
G2pErrorCode G2pRetypeTrackStep(CTrackTable* table, int32_t oldId, int32_t newId);
G2pErrorCode G2pScanPhonemes(G2pModule* module, int16_t* first, int16_t* last, int flag);
int G2pRunGraphemeRules(G2pModule* module, int16_t* first, int16_t* last);
int G2pRunPhonemeRules(G2pModule* module, int16_t* first, int16_t* last);
int G2pRunModuleA(G2pModule* module, int16_t* first, int16_t* last);
void G2pInitModuleA(G2pRuleContext* ctx, const G2pProgram& program);
void G2pInitModuleB(G2pRuleContext* ctx, const G2pProgram& program);
// Takes the codes that carry no sound (part-of-speech hints, spell and
// address region marks) out of the span before the rules read it; their
// marker counts go to the position after them.
void G2pDropSilentCodes(G2pRuleContext* ctx, int16_t first, int16_t* last);
void G2pMarkTrailingFill(G2pRuleContext* ctx, int16_t first, int16_t last);
void G2pClearSlot(G2pRuleContext* ctx, int slot);
int G2pCompactSlot(G2pRuleContext* ctx, int16_t* first, int16_t* last, int slot, int pad);
void G2pBindSlot(G2pRuleContext* ctx, int slot, uint8_t* buffer);
void G2pClearSlots(G2pRuleContext* ctx);
bool G2pCopyPhonemeTrack(G2pRuleContext* ctx, int16_t* first, int16_t* last);
// Squeezes the focus of work slot 1 around its bracketed groups.
bool G2pBracketProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);
// Buffer of work slot s (0..4, 6..8), or the value track for 5; null when unbound.
uint8_t* G2pSlotBuffer(G2pRuleContext* ctx, int slot);

// Runs a rule step over the binding list's span and writes the span back.
template <typename Step>
int G2pOverSpan(G2pModule* module, Step step) {
    int16_t first = int16_t(module->list->first), last = int16_t(module->list->last);
    int rc = step(&first, &last);
    module->list->first = uint16_t(first);
    module->list->last = uint16_t(last < first - 1 ? first - 1 : last);
    return rc;
}
