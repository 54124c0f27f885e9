#pragma once
// The two cost models of the unit selection: the target cost of a candidate
// unit at a diphone position (27 features, weights adjusted per position by
// context rules) and the join cost of two consecutive units (11 features,
// weights chosen per position).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "voicefont/feature_weights.h"
#include "voicefont/phon_desc.h"
#include "voicefont/prosodic_tables.h"
#include "voicefont/segment_db.h"

enum TargetFeature : int {
    kNefInternalSylb = 0,
    kNefInternalBnd,
    kNefLPostSylb,
    kNefRPreSylb,
    kNefLLPhoneme,
    kNefRRPhoneme,
    kNefLSylPosInWord,
    kNefRSylPosInWord,
    kNefLLSylPosInWord,
    kNefRRSylPosInWord,
    kNefLSylPosInSent,
    kNefRSylPosInSent,
    kNefLWordPosInSent,
    kNefRWordPosInSent,
    kNefPhrasePosInSent,
    kNefLFineSylPos,
    kNefRFineSylPos,
    kNefLProm,
    kNefRProm,
    kNefNSylsInPhrs,
    kNefLPitchAnchor,
    kNefRPitchAnchor,
    kNefSentType,
    kNefLTone,
    kNefRTone,
    kNefLDifferentiator,
    kNefRDifferentiator,
};
inline constexpr uint32_t kTargetFeatureCount = 27;
inline constexpr uint32_t kTargetFeatureBytes = 73;
inline constexpr int kNefNParams = 27;  // the name NEF_N_PARAMS: the count, no feature
inline constexpr int kNefDummy = 28;    // the name NEF_DUMMY: no feature
// 0..26, kNefNParams, kNefDummy; -1 for an unknown name.
int TargetFeatureFromName(const char* name);
extern const uint8_t kTargetFeatureSizes[kTargetFeatureCount];
extern const int32_t kTargetFeatureTypes[kTargetFeatureCount];

inline constexpr uint32_t kJoinFeatureCount = 11;
inline constexpr uint32_t kJoinFeatureBytes = 72;
extern const uint8_t kJoinFeatureSizes[kJoinFeatureCount];
extern const int32_t kJoinFeatureTypes[kJoinFeatureCount];
extern const uint32_t kJoinFeatureOffsets[kJoinFeatureCount];  // in the 72 bytes

struct FeatureVectorDeleter {
    void operator()(FeatureVector* v) const { FeatureVectorFree(v); }
};
using FeatureVectorPtr = std::unique_ptr<FeatureVector, FeatureVectorDeleter>;
FeatureVectorPtr TargetVectorNew();
FeatureVectorPtr JoinVectorNew();

// The target features of the diphone at entries `first` and `first` + 1 of
// a sentence (anchors from `anchors`), or of a candidate unit (its database
// utterance, L its first phoneme). 1, or 0 when the entries are missing.
int ExtractTargetFeatures(const DbMContext* ctx, const CPhonSeq* seq, uint32_t first,
                          const CPitchAnchorTable* anchors, FeatureVector* out);
int ExtractCandidateFeatures(const DbMContext* ctx, const UnitRef* unit, FeatureVector* out);

// Context rules.
enum RuleModifier : uint8_t {
    kMagnify = 0,
    kMakeMoreImportantThan = 1,
    kMakeMostImportant = 2,
    kMakeUnimportant = 3,
    kAttenuate = 4,
    kSwitchToFuzzyTable = 5,
};
inline constexpr size_t kMaxRulesPerList = 255;
inline constexpr size_t kMaxRuleGroups = 20;

struct CContextCondition {
    uint8_t position = 0;  // 0 LL, 1 L, 2 R, 3 RR
    std::array<bool, 256> holds{};
};

struct CContextRule {
    std::vector<CContextCondition> conditions;
    int feature = kNefDummy;
    uint8_t modifier = kMagnify;
    int table = -1;
};

struct CContextRuleSet {
    std::vector<CContextRule> pre, post, fuzzy;
};
// CONTEXT_RULES against the voice's alphabet: 1, or 0 when the section or
// its FEATURES are missing or any rule is refused.
int ContextRulesLoad(CContextRuleSet* rules, const CVoiceIni* ini, const std::string& alphabet);
// 1 when every condition holds for the context (LL, L, R, RR).
bool ContextRuleFires(const CContextRule& rule, const uint8_t context[4]);

// A candidate's target features as the model's own loop reads them: the
// one-byte features by index and the values of the two pitch anchors.
struct CandidateFeatures {
    uint8_t bytes[kTargetFeatureCount] = {};
    float anchorValue[2] = {0.0f, 0.0f};  // features 20 and 21
    bool ok = false;  // not extracted: the candidate costs 0 everywhere
};
// What the join features read of a unit's recording, taken once per unit:
// its edge phonemes and the parts of its first phoneme's duration.
struct UnitJoinEdge {
    bool present = false;  // the phoneme exists
    uint8_t symbol = 0;
    bool su = false;       // phSU is 1
    int16_t vq = 0;
    float pitch0 = -48.0f, pitch2 = 0.0f;
};
struct UnitJoinFacts {
    bool ready = false;        // taken (else a reader takes them itself)
    UnitJoinEdge first, last;  // the unit's first and last phonemes
    bool second = false;       // its second phoneme exists
    float partRight = 0.0f, partLeft = 0.0f;  // with it: the join sides' parts
    float logRight = -10.0f, logLeft = -10.0f;  // their logarithms (-10 not above 0)
};
void UnitJoinFactsOf(const DbMContext* ctx, const UnitRef& unit, UnitJoinFacts* out);

struct CandidateEntry {
    UnitRef unit;
    CandidateFeatures features;
    UnitJoinFacts join;
};
// One position's weighted distance, unrolled against its target: the
// features of non-zero weight in visiting order.
struct TargetStep {
    enum Kind : uint8_t { kEqual, kFuzzy, kRelative, kAnchor };
    uint8_t feature = 0;
    Kind kind = kEqual;
    uint8_t target = 0;  // the target's byte
    float w = 0.0f, L = 0.0f;
    const CFuzzyTable* table = nullptr;
    float anchors[4] = {};
};
// The database candidates of one pair and filter, with their features, as
// the cursor enumerates them; also feature by feature: byte feature f of
// entry i at columns[f x count + i], anchor value k at anchorColumns[k x
// count + i]. The database does not change and a pair recurs at many
// positions, so a voice's lists are built once and shared by all its
// instances (up to kCandidateEntriesShared entries; beyond them a model
// builds a list for itself each time).
struct CandidateList {
    std::vector<CandidateEntry> entries;
    std::vector<uint8_t> columns;
    std::vector<float> anchorColumns;
};
inline constexpr size_t kCandidateEntriesShared = 1u << 17;

// A position's weights and fuzzy tables after the context rules, which
// depend on which rules fire alone.
struct CContextWeights {
    CWeightSet weights;
    std::array<int8_t, kTargetFeatureCount> active{};
    bool normalised = false;  // false: the weights summed to 0
};
// The rule outcomes kept per model: a voice's speech meets far fewer.
inline constexpr size_t kContextWeightsKept = 4096;

struct CTargetCostModel {
    CWeightSet raw;
    CWeightSet normalised;
    CFuzzyTableSet fuzzy;
    CContextRuleSet rules;
    CPitchAnchorTable anchors;
    // Per position, grown as a sentence needs up to kMaxSentencePhonemes.
    std::vector<FeatureVectorPtr> targets;
    std::vector<CWeightSet> weights;
    std::vector<std::array<int8_t, kTargetFeatureCount>> active;
    // By the rules that fire (a byte per rule): made once per model.
    std::unordered_map<std::string, CContextWeights> byContext;
    std::string fired;  // the position's key, kept for its room
    FeatureVectorPtr candidate;
    // The byte-feature costs of the position scored last; none until then.
    ByteCostCache byteCosts{kTargetFeatureCount};
    uint32_t byteCostsOf = UINT32_MAX;
    std::vector<std::vector<TargetStep>> steps;  // per position
    // Per position: no step can cost less than 0 (nor NaN), so a sum only
    // grows and its early stop at x decides as the whole sum against x.
    std::vector<uint8_t> stepsGrow;
    // The list handed out last (its columns are read by the list costs), and
    // the model's own list when the voice keeps no more.
    const CandidateList* handed = nullptr;
    CandidateList own;
};
// Null when NODE_WEIGHTS, FUZZY_TABLES, CONTEXT_RULES or PANCHORS fail.
CTargetCostModel* TargetModelCreate(const DbMContext* ctx, const CVoiceIni* ini);
void TargetModelDestroy(CTargetCostModel* model);
// Target vector, fuzzy tables and weights of position p (the anchors of the
// whole sentence are assigned at p = 0). 1, or 0 for a position beyond the
// limit, a chunk without its diphone or short memory.
int TargetModelPosition(CTargetCostModel* model, const DbMContext* ctx, const CPhonDesc* chunk, uint32_t p);
// Lets go of the per-position state beyond the first `positions` (made
// again as a sentence needs it).
void TargetModelTrim(CTargetCostModel* model, uint32_t positions);
// The target cost of a candidate (its unit) at position p.
DistanceResult TargetModelCost(CTargetCostModel* model, const CPhonDesc* candidate, uint32_t p,
                               const DbMContext* ctx, bool earlyStop, float threshold);
// The candidates of the pair that starts at `target`'s first phoneme, in
// the order of DbMNextCandidate, into `list` and `count`; valid until the
// next call. 1, or 0 when the request fails.
int TargetModelCandidates(CTargetCostModel* model, const DbMContext* ctx, DbMCursor* cursor, const CPhonDesc* target,
                          const CandidateEntry** list, uint32_t* count);
// The same sums as TargetModelCost for a candidate of such a list.
DistanceResult TargetModelEntryCost(CTargetCostModel* model, uint32_t p, const CandidateFeatures& candidate,
                                    bool earlyStop, float threshold);
// The whole sums of TargetModelEntryCost (no early stop) of the `count`
// candidates of such a list into `totals`, all candidates at once. False
// (nothing written) when a cost at p may be below 0, so that an early stop
// may not be judged by the whole sum.
bool TargetModelListCosts(const CTargetCostModel* model, uint32_t p, const CandidateEntry* list, uint32_t count,
                          float* totals);

// What a position tells the join weights.
struct JoinConditions {
    bool previousRHasPX = false;  // the previous position's R has phPX other than 0
    bool forced = false;          // a forced position
    bool consonantVowel = false;  // L's phKind not 0 and R's phKind not 1
    bool rProminent = false;
    bool prominentSeen = false;
    bool unprominentSeen = false;
    bool nearSentenceEnd = false;
};

// L's phKind not 0 and R's phKind not 1: the position whose pitch the
// vowel features of the join compare.
bool ConsonantVowelPosition(const DbMContext* ctx, uint8_t left, uint8_t right);

// One side of a join: the unit and what its position compares.
struct JoinSide {
    const UnitRef* unit = nullptr;
    bool right = true;  // the current unit's start; false: the predecessor's end
    bool forced = false;
    bool compareDurations = true;
    const DurRange* range = nullptr;  // the join phoneme's duration range, or none
    const ToneCell* tone = nullptr;   // right side: the position's tone cell
    // Left side at a consonant-vowel position: the path's latest vowel nodes
    // of R's prominence class and of the other class (none: missing).
    bool consonantVowel = false;
    const UnitRef* vowelSame = nullptr;
    const UnitRef* vowelOther = nullptr;
    // The same units' facts where the caller keeps them (else they are read).
    const UnitJoinFacts* facts = nullptr;
    const UnitJoinFacts* vowelSameFacts = nullptr;
    const UnitJoinFacts* vowelOtherFacts = nullptr;
};

struct JoinStep {
    uint8_t feature = 0;
    float w = 0.0f, L = 0.0f;
};

struct CJoinCostModel {
    CWeightSet base;           // the normalised TRANS_WEIGHTS
    CWeightSet derived[16];    // by the conditions: bit 0 feature 3, bits 1-3 features 5-7
    // Each set's order with its weights and limits (the base set last), as
    // the join cost of plain bytes visits it.
    std::vector<JoinStep> steps[17];
    int active = -1;           // -1: the base set
    FeatureVectorPtr right;
};
// Null unless TRANS_WEIGHTS is present with 11 weights that can be normalised.
CJoinCostModel* JoinModelCreate(const CVoiceIni* ini);
void JoinModelDestroy(CJoinCostModel* model);
void JoinModelSelect(CJoinCostModel* model, const JoinConditions& c);
const CWeightSet* JoinModelActive(const CJoinCostModel* model);
// The active set's order with its weights and limits.
const std::vector<JoinStep>& JoinModelSteps(const CJoinCostModel* model);
// The side's features into `out` (features of weight 0 stay 0); 1, or 0
// when the unit does not exist.
int JoinFeatures(const CJoinCostModel* model, const DbMContext* ctx, const JoinSide& side, FeatureVector* out);
DistanceResult JoinCost(const CJoinCostModel* model, const DbMContext* ctx, const FeatureVector* right,
                        const FeatureVector* left, bool earlyStop, float threshold);
// The same over the 72 bytes of each side, without a vector around them;
// the weights are those of the sets when the model was made.
int JoinFeatures(const CJoinCostModel* model, const DbMContext* ctx, const JoinSide& side,
                 uint8_t out[kJoinFeatureBytes]);
DistanceResult JoinCost(const CJoinCostModel* model, const DbMContext* ctx, const uint8_t* right, const uint8_t* left,
                        bool earlyStop, float threshold);

// The second build's join vectors: n slots (1500 for 0) of 11 features.
std::unique_ptr<FeatureVectorPool> JoinVectorPoolNew(uint32_t n);
