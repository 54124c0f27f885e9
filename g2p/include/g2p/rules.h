#pragma once
#include <vector>
// Rule interpreter: applies compiled rewrite rules to a span of parallel
// one-byte tracks. Shared by the grapheme-to-phoneme modules and the voice
// fonts; it keeps no global state and allocates nothing while it runs.
#include <cstddef>
#include <cstdint>

struct G2pRuleContext;
struct G2pWorkTracks;

// A procedure of the rule program, called by the action 0xFE k with the
// focus as its span. Returns true when it applied; may move *last.
using G2pRuleProc = bool (*)(G2pRuleContext* ctx, int16_t* first, int16_t* last);

inline constexpr uint8_t kG2pBoundary = 14;   // framed around the span
inline constexpr uint8_t kG2pEmpty = 126;     // '~', an empty position
inline constexpr int kG2pClassColumns = 162;  // symbols 14..175
inline constexpr int kG2pMaxTracks = 8;  // the Spanish module B works on eight
inline constexpr int kG2pMaxChoicePoints = 20;
inline constexpr int kG2pMaxVariables = 64;  // room for the largest program's variables
inline constexpr int kG2pLexiconFlags = 15;

// Capacity and rule-index sentinel of one built module.
struct G2pBuildParams {
    const char* moduleName;
    uint16_t capacity;
    uint16_t ruleSentinel;
};

inline constexpr G2pBuildParams kG2pBuilds[] = {
    {"VCITIG10", 1500, 1119}, {"VCSWSG10", 1500, 1399}, {"VCDUBG10", 1500, 1781},
    {"VCGEDG10", 1500, 2086}, {"VCSPEG10", 1500, 2776}, {"VCFRFG10", 1024, 2155},
    {"VCENU1F1", 1024, 2856}, {"VCITI1F1", 1024, 1190}, {"VCSWS1F1", 1024, 1190},
    {"VCFRF1F1", 1024, 2273}, {"VCSPE1F1", 1024, 2737}, {"VCDUB1F1", 1024, 1976},
};

// Null for a module name it does not know.
const G2pBuildParams* G2pFindBuildParams(const char* moduleName);

struct G2pRuleModule;
// The focusLead table of a module (one entry per rule), from its code.
std::vector<int16_t> G2pFocusLeads(const G2pRuleModule& m);

// A compiled rule module. Per-rule arrays are indexed by rule number - 1,
// per-set arrays by set number - 1. The counts exist so that every table
// reference is checked before it is followed.
struct G2pRuleModule {
    uint16_t trackCount = 0;
    uint16_t ruleCount = 0;
    uint16_t variableCount = 0;
    uint16_t setCount = 0;
    const uint16_t* setFirst = nullptr;
    const uint16_t* setLast = nullptr;
    uint16_t classCount = 0;
    const uint8_t* classes = nullptr;         // classCount rows of 162
    uint16_t orderedCount = 0;
    const uint8_t* orderedClasses = nullptr;  // orderedCount rows of 162
    const uint8_t* orderedIndex = nullptr;    // parallel rows: member index from 1
    uint16_t mapRows = 0;
    const uint8_t* mapTable = nullptr;        // mapRows rows of mapWidth
    int32_t mapWidth = 0;
    const uint8_t* variables = nullptr;       // {kind, row} per variable
    const uint32_t* ruleCode = nullptr;       // offset of the byte after the type byte
    const uint8_t* leftLength = nullptr;
    const uint8_t* rightLength = nullptr;
    const uint8_t* outLength = nullptr;
    const uint8_t* skipIfApplied = nullptr;
    const uint8_t* groupSize = nullptr;
    const uint8_t* key1 = nullptr;
    const uint8_t* key2 = nullptr;
    uint32_t codeSize = 0;
    const uint8_t* code = nullptr;
    uint16_t procCount = 0;
    const G2pRuleProc* procs = nullptr;
    // Optional, per rule: the symbol an unkeyed rule's focus must begin with
    // (its first element is that literal), -1 when it may begin with any.
    // Lets a scan pass over the rules that cannot match at a position
    // without trying them; null: every rule is tried.
    const int16_t* focusLead = nullptr;
};

struct G2pChoicePoint {
    uint16_t count = 0;     // repetitions matched so far (0xF7)
    uint16_t max = 0;       // repetition maximum (0xF7)
    uint32_t resume = 0;    // code offset to resume at
    uint32_t group = 0;     // code offset of the group tests (0xF7)
    int16_t position = 0;
    int16_t skipStep = 0;
    uint16_t kind = 0;      // 0xF5, 0xF6 or 0xF7
    uint8_t alternative = 0;
    uint8_t readTrack = 0;
    uint8_t prevTrack = 0;
};

// The interpreter's state for one module instance.
struct G2pRuleContext {
    uint8_t lexiconHit[kG2pLexiconFlags + 1] = {};  // flag k at index k
    const G2pRuleModule* module = nullptr;
    G2pChoicePoint choice[kG2pMaxChoicePoints + 1] = {};  // entries 1..20
    uint16_t choiceDepth = 0;
    uint8_t applied = 0;
    uint16_t capacity = 0;
    uint16_t ruleSentinel = 0;
    uint8_t moduleFlag = 0;
    uint8_t overflow = 0;
    uint16_t procDepth = 0;
    uint8_t ruleSetRan = 0;
    uint8_t readTrack = 1;
    uint8_t writeTrack = 1;
    int16_t focusLength = 0;
    int16_t focusToEnd = 0;
    uint8_t bindingsMade = 0;
    uint8_t memberIndex = 0;
    uint8_t* tracks[kG2pMaxTracks + 1] = {};  // tracks 1..8; position p at index p - 1
    uint8_t bindings[kG2pMaxVariables + 1] = {};
    uint8_t* valueTrack = nullptr;            // marker counts that travel with positions
    G2pWorkTracks* work = nullptr;
    int32_t heap = 0;  // set in the builds whose procedures allocate
};

// Makes module the context's current module and resets what a program run
// starts from: capacity, sentinel, overflow, procedure depth and bindings.
// Track pointers are left to the caller.
void G2pSelectRuleModule(G2pRuleContext* ctx, const G2pRuleModule* module,
                         const G2pBuildParams& build);

// Applies rule set `set` to positions first..*last (from 1) of the context's
// tracks and updates *last. True if any rule fired. An overflow empties the
// span (*last becomes first - 1).
bool G2pApplyRuleSet(G2pRuleContext* ctx, uint16_t set, int16_t first, int16_t* last);

// The procedure-table entry that runs rule set N of the current module and
// reports whether a rule applied.
template <uint16_t N>
bool G2pRuleSetProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return G2pApplyRuleSet(ctx, N, *first, last);
}
