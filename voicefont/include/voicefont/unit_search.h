#pragma once
// The unit selection: a Viterbi search over the candidate units of each
// diphone position of a search unit (the chunks up to one whose `remaining`
// is 0), by target and join costs. The result is pulled one description at
// a time; contiguous units of one recording come out merged.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "voicefont/cost_models.h"
#include "voicefont/phon_desc.h"
#include "voicefont/phon_parser.h"
#include "voicefont/prosodic_tables.h"
#include "voicefont/segment_db.h"

inline constexpr uint32_t kMaxSearchPositions = 2520;
inline constexpr uint32_t kNodeBlockSize = 500;
// What a finished search unit leaves for the next: node blocks and target
// positions; beyond them memory follows the sentence being searched.
inline constexpr size_t kNodeBlocksKept = 1;
inline constexpr uint32_t kTargetPositionsKept = 64;

enum SearchNodeKind : uint8_t {
    kNodeForcedFirst = 0,
    kNodeForcedLast = 1,
    kNodeDatabase = 2,
    kNodeCleared = 3,
};

struct SearchNode {
    UnitRef unit;
    UnitJoinFacts facts;  // what its joins read of the unit
    float cost = 0.0f;
    SearchNode* next = nullptr;
    SearchNode* prev = nullptr;
    SearchNode* back = nullptr;
    SearchNode* forward = nullptr;
    // The node's features as a predecessor, once computed.
    alignas(4) uint8_t joinLeft[kJoinFeatureBytes] = {};
    bool hasJoinLeft = false;
    bool staged = false;
    bool referenced = false;
    uint8_t kind = kNodeCleared;
    uint32_t position = 0;  // the search position it stands in
    SearchNode* vowelCtx[2] = {nullptr, nullptr};  // latest unprominent, prominent vowel node
};

// Nodes live as long as one search unit: the pool is emptied whole, and its
// blocks serve the next search unit.
class CNodePool {
public:
    SearchNode* Take();  // null when memory is short
    void Recycle() {
        block_ = 0;
        used_ = blocks_.empty() ? kNodeBlockSize : 0;
    }
    // Empties the pool and keeps at most `blocks` of its blocks: a long
    // sentence's nodes are not held for the short ones after it.
    void Trim(size_t blocks) {
        if (blocks_.size() > blocks) blocks_.resize(blocks);
        Recycle();
    }
private:
    std::vector<std::unique_ptr<SearchNode[]>> blocks_;
    size_t block_ = 0;  // the block nodes are taken from
    uint32_t used_ = kNodeBlockSize;
};

struct JoinMode {
    uint8_t kind = kNodeDatabase;  // 2 database, 1 forced
    bool compareLeft = true, compareRight = true;
};

struct CSearchState {
    std::unique_ptr<CPhonDesc, void (*)(CPhonDesc*)> desc{nullptr, PhonDescDestroy};
    SearchNode* head = nullptr;
    SearchNode* tail = nullptr;
    uint8_t kindL = 0, kindR = 0, pxR = 0;
    bool prominentL = false, prominentR = false, phraseFinalL = false;
    bool nearSentenceEnd = false;
    DurRange durL, durR;
    bool hasDurL = false, hasDurR = false;
    ToneCell toneCell;
    uint32_t kept = 0;
    uint8_t pruneMode = 0;
    float pruneSize = 30.0f;
    float pruneSecond = 0.0f;
    JoinMode joinMode;
};

struct CSelectionModel {
    CTargetCostModel* target = nullptr;
    CDurPdfTable durations;
    CToneMovementTable tones;
    std::unique_ptr<CNodePool> pool;
    SearchNode staging;
};
// Null when the target model, DUR_PDF or TONE_MOVEMENTS fail.
CSelectionModel* SelectionModelCreate(const DbMContext* ctx, const CVoiceIni* ini);
void SelectionModelDestroy(CSelectionModel* model);

// What the search reads from: the voice, its candidate cursor, the chunker
// and the selection model; all outlive the search.
struct CSearchSource {
    const DbMContext* ctx = nullptr;
    DbMCursor* cursor = nullptr;
    CSsuBorders* chunker = nullptr;
    CSelectionModel* model = nullptr;
};

struct CUnitSearch {
    CSearchSource source;
    std::vector<CSearchState> states;  // kMaxSearchPositions
    uint32_t position = 0, positions = 0;
    float continuityQ = 0.5f;
    uint32_t mode = 0;
    bool unprominentSeen = false, prominentSeen = false;
    CJoinCostModel* join = nullptr;
    std::vector<std::unique_ptr<CPhonDesc, void (*)(CPhonDesc*)>> selected;
    uint32_t readPosition = 0;
    bool valid = false;
    SearchNode* pathStart = nullptr;
    std::vector<float> targetTotals;  // a position's candidates' target costs
    // The description the chunker fills for the positions after the first:
    // only the first keeps its own, so the others' sentence copies reuse one.
    std::unique_ptr<CPhonDesc, void (*)(CPhonDesc*)> spare{nullptr, PhonDescDestroy};
    // The previous position's counted nodes while a position is expanded.
    struct Predecessor {
        SearchNode* node;
        float cost;
        const uint8_t* left;  // its join features, none when they cannot be made
    };
    std::vector<Predecessor> predecessors;
    // Why the last search unit could not be spoken ("" when it could): the
    // pair for which no recording holds either phone or a phone of its class.
    std::string failure;
    // Pairs (L << 8 | R) already reported as spoken from another recording.
    std::set<uint16_t> substituted;
    // Where substitutions are reported, one line each; null keeps them quiet.
    void (*trace)(const std::string& line) = nullptr;
    // Set while what is searched is no longer wanted: the pass then ends
    // as if nothing were left to search. Null for a search nobody withdraws.
    const std::atomic<bool>* withdrawn = nullptr;
};

// A search unit's selected descriptions, taken out of the search whole
// (the first owns the sentence they share), read from `next` on.
struct CSelectedList;
void SelectedListClear(CSelectedList* list);
struct CSelectedList {
    std::vector<std::unique_ptr<CPhonDesc, void (*)(CPhonDesc*)>> items;
    size_t next = 0;
    CSelectedList() = default;
    CSelectedList(const CSelectedList&) = delete;
    CSelectedList& operator=(const CSelectedList&) = delete;
    ~CSelectedList() { SelectedListClear(this); }
};
// As TakeNextSelectedUnit, from the list: 0 with the next item (held until
// the list is cleared), -1 when it is missing.
int SelectedListTake(CSelectedList* list, const CPhonDesc** out);

// Null when CONTINUITY Q lies outside [0, 1], TRANS_WEIGHTS does not load
// or memory is short.
CUnitSearch* UnitSearchCreate(const CSearchSource& source);
void UnitSearchDestroy(CUnitSearch* search);
// Forgets the selected list, so that the next pull searches afresh (after
// the chunker was given new input).
void UnitSearchReset(CUnitSearch* search);
// 0 a description was copied into `out`, 1 no further search unit, -1 failure
// (`failure` says why when a pair had no recording at all).
int GetNextSelectedUnit(CUnitSearch* search, CPhonDesc* out);
// The same, with the description left in the search (`*out` holds until
// the next call, or a reset).
int TakeNextSelectedUnit(CUnitSearch* search, const CPhonDesc** out);
// What TakeNextSelectedUnit would hand out up to the end of its current
// selected list (the next one searched where none is left), all at once
// into `out`; 0, or its result when it would hand out nothing.
int TakeSelectedList(CUnitSearch* search, CSelectedList* out);

// The steps, for the tests.
int RunForwardPass(CUnitSearch* search);  // 0 done, 1 nothing to search, -1 a pair without any recording
void ExpandPosition(CUnitSearch* search, uint32_t k);
// Inserts `node` (cost set) into the bounded list of `state`; the node
// given back is the one that now holds the candidate (`node` itself, or the
// reused tail), null when the candidate was dropped.
SearchNode* InsertCandidate(CSearchState* state, CNodePool* pool, const SearchNode& candidate);
SearchNode* PickBestPath(CUnitSearch* search);
int BuildSelectedList(CUnitSearch* search);  // 1, 0 when memory is short
