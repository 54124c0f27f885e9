// Target and join cost models.
#include "voicefont/cost_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "feature_cost.h"
#include "join_cost.h"
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Names indexed by target feature number, in the same order as kTargetFeatureSizes and
// kTargetFeatureTypes below. TargetFeatureFromName searches this table, so reordering an entry
// renumbers that feature for every configuration that names it.
const char* const kTargetFeatureNames[kTargetFeatureCount] = {
    "NEF_INTERNAL_SYLB",      "NEF_INTERNAL_BND",       "NEF_L_POSTSYLB",       "NEF_R_PRESYLB",
    "NEF_LL_PHONEME",         "NEF_RR_PHONEME",         "NEF_L_SYLPOSINWORD",   "NEF_R_SYLPOSINWORD",
    "NEF_LL_SYLPOSINWORD",    "NEF_RR_SYLPOSINWORD",    "NEF_L_SYLPOSINSENT",   "NEF_R_SYLPOSINSENT",
    "NEF_L_WORDPOSINSENT",    "NEF_R_WORDPOSINSENT",    "NEF_PHRASEPOSINSENT",  "NEF_L_FINESYLPOSINPHRS",
    "NEF_R_FINESYLPOSINPHRS", "NEF_L_PROM",             "NEF_R_PROM",           "NEF_NSYLS_IN_PHRS",
    "NEF_L_PITCH_ANCHOR",     "NEF_R_PITCH_ANCHOR",     "NEF_SENT_TYPE",        "NEF_L_TONE",
    "NEF_R_TONE",             "NEF_L_DIFFERENTIATOR",   "NEF_R_DIFFERENTIATOR",
};

// Tone codes 1 to 4 map to their own letters. Every other code, 0 included, becomes 'X', so two
// unknown tones compare as equal byte features.
char toneLetter(uint32_t tone) {
    switch (tone) {
        case 1: return 'L';
        case 2: return 'R';
        case 3: return 'H';
        case 4: return 'F';
        default: return 'X';
    }
}

// The features all but the pitch anchors have in common.
void commonFeatures(const DbMContext* ctx, const CPhonSeq* seq, uint32_t first, FeatureVector* v) {
    // L and R are the two phonemes at first and first + 1. They are dereferenced unchecked, so
    // both callers must first make sure entry first + 1 exists.
    const PhonEntry& L = *PhonSeqEntry(seq, first);
    const PhonEntry& R = *PhonSeqEntry(seq, first + 1);
    // LL and RR are the next neighbours outward that PhonSeqSkipSymbol finds while passing over
    // ctx->dummy. When a neighbour is missing, its symbol is stored as '-' and its position as 0,
    // so targets and candidates with no outer neighbour still match each other.
    const PhonEntry* LL = PhonSeqSkipSymbol(seq, first, 0, ctx->dummy);
    const PhonEntry* RR = PhonSeqSkipSymbol(seq, first + 1, 1, ctx->dummy);
    FvSetByte(v, kNefInternalSylb, uint8_t(L.syllableFinal()));
    FvSetByte(v, kNefInternalBnd, uint8_t(L.boundaryAfter()));
    FvSetByte(v, kNefLPostSylb, uint8_t(L.syllableInitial()));
    FvSetByte(v, kNefRPreSylb, uint8_t(R.syllableFinal()));
    FvSetByte(v, kNefLLPhoneme, LL ? LL->symbol : uint8_t('-'));
    FvSetByte(v, kNefRRPhoneme, RR ? RR->symbol : uint8_t('-'));
    FvSetByte(v, kNefLSylPosInWord, uint8_t(L.sylPosInWord()));
    FvSetByte(v, kNefRSylPosInWord, uint8_t(R.sylPosInWord()));
    FvSetByte(v, kNefLLSylPosInWord, LL ? uint8_t(LL->sylPosInWord()) : 0);
    FvSetByte(v, kNefRRSylPosInWord, RR ? uint8_t(RR->sylPosInWord()) : 0);
    FvSetByte(v, kNefLSylPosInSent, uint8_t(L.sylPosInSentence()));
    FvSetByte(v, kNefRSylPosInSent, uint8_t(R.sylPosInSentence()));
    FvSetByte(v, kNefLWordPosInSent, uint8_t(L.wordPosInSentence()));
    FvSetByte(v, kNefRWordPosInSent, uint8_t(R.wordPosInSentence()));
    FvSetByte(v, kNefPhrasePosInSent, uint8_t(L.phrasePosInSentence()));
    FvSetByte(v, kNefLFineSylPos, uint8_t(FineSylPosLetter(L.fineSylPos())));
    FvSetByte(v, kNefRFineSylPos, uint8_t(FineSylPosLetter(R.fineSylPos())));
    FvSetByte(v, kNefLProm, uint8_t(ProminenceLetter(L.prominence())));
    FvSetByte(v, kNefRProm, uint8_t(ProminenceLetter(R.prominence())));
    // Only the low byte of the count is kept, so 300 syllables are stored as 44 (300 & 0xFF) and
    // compare equal to a phrase of 44 syllables.
    FvSetByte(v, kNefNSylsInPhrs, uint8_t(R.phraseSyllableCount & 0xFF));
    FvSetByte(v, kNefSentType, uint8_t(SentenceTypeLetter(seq->sentenceType)));
    FvSetByte(v, kNefLTone, uint8_t(toneLetter(L.tone)));
    FvSetByte(v, kNefRTone, uint8_t(toneLetter(R.tone)));
    FvSetByte(v, kNefLDifferentiator, L.differentiator);
    FvSetByte(v, kNefRDifferentiator, R.differentiator);
}

// A pitch anchor feature takes six 4-byte words, which is the 24 in kTargetFeatureSizes. Word 0 is
// the int 6, word 1 is the observed value, and words 2 to 5 hold the four anchors, or zeros when
// anchors is null.
void setAnchor(FeatureVector* v, uint32_t feature, float value, const float* anchors) {
    FvSetInt(v, feature, 0, 6);
    FvSetFloat(v, feature, 1, value);
    for (uint32_t k = 0; k < 4; ++k) FvSetFloat(v, feature, 2 + k, anchors ? anchors[k] : 0.0f);
}

// Rules run in list order, so a later rule overrides an earlier one for the same feature. Rules
// whose feature is outside the target range, or that do not fire, are skipped. A fuzzy-table
// switch to an out-of-range table stores -1, which leaves the feature without a table.
void applyRules(const std::vector<CContextRule>& rules, const uint8_t context[4], CWeightSet* w,
                std::array<int8_t, kTargetFeatureCount>* active, float maxWeight) {
    for (const CContextRule& r : rules) {
        if (r.feature < 0 || r.feature >= int(kTargetFeatureCount) || !ContextRuleFires(r, context)) continue;
        switch (r.modifier) {
            case kMakeMostImportant: WeightSetSetWeight(w, uint32_t(r.feature), 5.0f * maxWeight); break;
            case kMakeUnimportant: WeightSetSetWeight(w, uint32_t(r.feature), 0.0f); break;
            case kSwitchToFuzzyTable:
                (*active)[size_t(r.feature)] = int8_t(r.table >= 0 && r.table < kFuzzyTableSlots ? r.table : -1);
                break;
            default: break;
        }
    }
}

// The position's distance as steps over the weights' order; false when
// memory is short.
bool unrollPosition(CTargetCostModel* m, uint32_t p) {
    // Steps are built in the weight set's order, so both cost routines add costs in the same
    // sequence. Order entries past the feature count or past the weight items are dropped.
    const FeatureVector* a = m->targets[p].get();
    const CWeightSet& w = m->weights[p];
    std::vector<TargetStep>& steps = m->steps[p];
    try {
        // If reserve or push_back throws, the catch below empties steps, so a position never keeps
        // a partial list of steps.
        steps.reserve(w.order.size());
        for (uint8_t x : w.order) {
            if (x >= kTargetFeatureCount || x >= w.items.size()) continue;
            TargetStep s;
            s.feature = x;
            s.w = w.items[x].weight;
            s.L = w.items[x].limit;
            s.target = FvByte(a, x);
            switch (kTargetFeatureTypes[x]) {
                case kIntvlRelative: s.kind = TargetStep::kRelative; break;
                case kIntvlFloatCandInTgtRange:
                    s.kind = TargetStep::kAnchor;
                    for (uint32_t k = 0; k < 4; ++k) s.anchors[k] = FvFloat(a, x, 2 + k);
                    break;
                default:
                    // Categorical features get a fuzzy table only when the position's active index
                    // resolves to one. Otherwise the step is a plain equality test.
                    s.table = FuzzyTableGet(&m->fuzzy, m->active[p][x]);
                    s.kind = s.table ? TargetStep::kFuzzy : TargetStep::kEqual;
            }
            steps.push_back(s);
            // The negated comparison is also true for NaN. Any negative or NaN weight, or any
            // negative or NaN anchor limit, clears stepsGrow[p], and TargetModelListCosts then
            // refuses this position.
            if (!(s.w >= 0.0f) || (s.kind == TargetStep::kAnchor && !(s.L >= 0.0f))) m->stepsGrow[p] = 0;
        }
    } catch (const std::bad_alloc&) {
        steps.clear();
        return false;
    }
    return true;
}

// Pitch of a path's vowel node: its first phoneme's pitch[0].
float vowelPitch(const DbMContext* ctx, const UnitRef* node, const UnitJoinFacts* facts) {
    // A missing node yields -48, the same pitch that fillJoinFeatures uses when no pitch applies.
    if (!node) return -48.0f;
    UnitJoinFacts own;
    // Cached facts are used only when they are marked ready. Otherwise they are worked out into a
    // local copy.
    if (!facts || !facts->ready) UnitJoinFactsOf(ctx, *node, &own);
    return (facts && facts->ready ? facts : &own)->first.pitch0;
}

// With a null entry the edge stays default-constructed, so present is false and fillJoinFeatures
// returns 0 for that side.
UnitJoinEdge joinEdge(const DbMContext* ctx, const PhonEntry* e) {
    UnitJoinEdge x;
    if (!e) return x;
    x.present = true;
    x.symbol = e->symbol;
    // su is true only where the phSU table holds exactly 1.
    x.su = ctx->phSU[e->symbol] == 1;
    x.vq = e->vqIndex;
    x.pitch0 = e->pitch[0];
    x.pitch2 = e->pitch[2];
    return x;
}

}  // namespace

// The 27 entries line up with kTargetFeatureNames. Only the two pitch anchors, entries 20 and 21,
// take 24 bytes each. All other features are single bytes.
const uint8_t kTargetFeatureSizes[kTargetFeatureCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1, 1, 1, 1,
                                                          1, 1, 1, 1, 1, 1, 24, 24, 1, 1, 1, 1, 1};
// Entry 19, the syllable count in the phrase, is the only relative interval feature. The two
// anchors compare a candidate float against a target range. unrollPosition turns every other entry
// into an equality or fuzzy step.
const int32_t kTargetFeatureTypes[kTargetFeatureCount] = {
    kCatglU8, kCatglU8, kCatglU8, kCatglU8, kCatglU8, kCatglU8,       kCatglU8,
    kCatglU8, kCatglU8, kCatglU8, kCatglU8, kCatglU8, kCatglU8,       kCatglU8,
    kCatglU8, kCatglU8, kCatglU8, kCatglU8, kCatglU8, kIntvlRelative, kIntvlFloatCandInTgtRange,
    kIntvlFloatCandInTgtRange, kCatglU8, kCatglU8, kCatglU8, kCatglU8, kCatglU8,
};
// The 11 sizes add up to 72 bytes: 12 + 7 × 4 + 12 + 12 + 8. Features 0, 8 and 9 take three 4-byte
// words each, and feature 10 takes two.
const uint8_t kJoinFeatureSizes[kJoinFeatureCount] = {12, 4, 4, 4, 4, 4, 4, 4, 12, 12, 8};
namespace J = voicefont::joins;
// Offsets and types are copied from voicefont::joins, so the bytes written by JoinBytesOut sit
// where that namespace's layout places them.
constexpr uint32_t kJoinFeatureOffsets[kJoinFeatureCount] = {
    J::kOffsets[0], J::kOffsets[1], J::kOffsets[2], J::kOffsets[3], J::kOffsets[4],  J::kOffsets[5],
    J::kOffsets[6], J::kOffsets[7], J::kOffsets[8], J::kOffsets[9], J::kOffsets[10],
};
constexpr int32_t kJoinFeatureTypes[kJoinFeatureCount] = {
    J::kTypes[0], J::kTypes[1], J::kTypes[2], J::kTypes[3], J::kTypes[4],  J::kTypes[5],
    J::kTypes[6], J::kTypes[7], J::kTypes[8], J::kTypes[9], J::kTypes[10],
};

// This is a linear search over the feature names. Two names beyond the feature list return
// kNefNParams and kNefDummy. A null or unknown name gives -1.
int TargetFeatureFromName(const char* name) {
    if (!name) return -1;
    for (uint32_t i = 0; i < kTargetFeatureCount; ++i)
        if (std::strcmp(name, kTargetFeatureNames[i]) == 0) return int(i);
    if (std::strcmp(name, "NEF_N_PARAMS") == 0) return kNefNParams;
    if (std::strcmp(name, "NEF_DUMMY") == 0) return kNefDummy;
    return -1;
}

FeatureVectorPtr TargetVectorNew() {
    // FeatureVectorNew's result is wrapped as it is, so a failed allocation gives an empty pointer
    // that callers test.
    return FeatureVectorPtr(FeatureVectorNew(kTargetFeatureCount, kTargetFeatureSizes, kTargetFeatureBytes));
}
FeatureVectorPtr JoinVectorNew() {
    return FeatureVectorPtr(FeatureVectorNew(kJoinFeatureCount, kJoinFeatureSizes, kJoinFeatureBytes));
}
std::unique_ptr<FeatureVectorPool> JoinVectorPoolNew(uint32_t n) {
    auto pool = std::make_unique<FeatureVectorPool>(n, kJoinFeatureCount, kJoinFeatureSizes, kJoinFeatureBytes);
    // A pool that reports !ok() is destroyed here, and the caller gets null instead of a partly
    // built pool.
    return pool->ok() ? std::move(pool) : nullptr;
}

int ExtractTargetFeatures(const DbMContext* ctx, const CPhonSeq* seq, uint32_t first, const CPitchAnchorTable* anchors,
                          FeatureVector* out) {
    // Position 0 is rejected, and both phonemes of the pair must exist before commonFeatures
    // dereferences them.
    if (!ctx || !out || first == 0 || !PhonSeqEntry(seq, first) || !PhonSeqEntry(seq, first + 1)) return 0;
    FeatureVectorClear(out);
    commonFeatures(ctx, seq, first, out);
    for (uint32_t side = 0; side < 2; ++side) {
        const PhonEntry* e = PhonSeqEntry(seq, first + side);
        // Anchors are read at first + side only when that side's phoneme is voiced-like
        // (phVoicedLike == 1). Otherwise the anchors are zeros. On the target side the value word
        // is always 0.
        const AnchorRecord* a = ctx->phVoicedLike[e->symbol] == 1 ? PitchAnchorsOf(anchors, first + side) : nullptr;
        setAnchor(out, kNefLPitchAnchor + side, 0.0f, a ? a->values : nullptr);
    }
    return 1;
}

int ExtractCandidateFeatures(const DbMContext* ctx, const UnitRef* unit, FeatureVector* out) {
    // The unit's own recorded sequence supplies the features, so a candidate is described the same
    // way as a target.
    const CPhonSeq* seq = ctx && unit ? DbMGetUnitSequence(ctx, unit) : nullptr;
    const uint32_t first = unit ? unit->firstPhone : 0;
    if (!seq || !out || first == 0 || !PhonSeqEntry(seq, first + 1)) return 0;
    FeatureVectorClear(out);
    commonFeatures(ctx, seq, first, out);
    // The right side's pitch comes from the unit's last phoneme. For first = 10 and phoneCount =
    // 3, last is 12. With phoneCount 0 or 1, last falls back to first + 1 = 11.
    const uint32_t last = unit->phoneCount > 1 ? first + unit->phoneCount - 1u : first + 1;
    for (uint32_t side = 0; side < 2; ++side) {
        const PhonEntry* e = PhonSeqEntry(seq, first + side);
        const PhonEntry* p = PhonSeqEntry(seq, side ? last : first);
        float value = 0.0f;
        // The voiced test uses the phoneme at first + side, while the pitch comes from p. Only a
        // positive pitch[0] is stored, and anything else leaves the value at 0.
        if (ctx->phVoicedLike[e->symbol] == 1 && p && p->pitch[0] > 0.0f) value = p->pitch[0];
        setAnchor(out, kNefLPitchAnchor + side, value, nullptr);
    }
    return 1;
}

// Every step must succeed in this order. On any failure the unique_ptr frees the partly built
// model and null is returned.
CTargetCostModel* TargetModelCreate(const DbMContext* ctx, const CVoiceIni* ini) {
    if (!ctx || !ini) return nullptr;
    std::unique_ptr<CTargetCostModel> m(new (std::nothrow) CTargetCostModel);
    if (!m) return nullptr;
    // The node weights must have exactly one item per target feature. raw is kept unnormalised
    // because TargetModelPosition applies the pre rules to it before normalising.
    if (!WeightSetLoad(&m->raw, ini, "NODE_WEIGHTS") || m->raw.items.size() != kTargetFeatureCount) return nullptr;
    if (!FuzzyTablesLoad(&m->fuzzy, ini)) return nullptr;
    FuzzyDefaultsLoad(&m->fuzzy, ini, "NODE_WEIGHTS", kTargetFeatureCount);
    m->normalised = m->raw;
    if (!WeightSetNormalise(&m->normalised)) return nullptr;
    if (!ContextRulesLoad(&m->rules, ini, ctx->alphabetSymbols)) return nullptr;
    if (!PitchAnchorsLoad(&m->anchors, ini)) return nullptr;
    // candidate is scratch space that TargetModelCost and buildCandidateList overwrite, so one
    // model must not be used from two threads at once.
    m->candidate = TargetVectorNew();
    if (!m->candidate) return nullptr;
    return m.release();
}

void TargetModelDestroy(CTargetCostModel* model) { delete model; }

// The five per-position vectors stay the same length. shrink_to_fit releases their memory.
// Positions below the limit are left untouched.
void TargetModelTrim(CTargetCostModel* m, uint32_t positions) {
    if (!m || m->targets.size() <= positions) return;
    // The byte-cost cache names a position by index. If that index is being dropped, the cache is
    // marked unused with UINT32_MAX.
    if (m->byteCostsOf != UINT32_MAX && m->byteCostsOf >= positions) m->byteCostsOf = UINT32_MAX;
    auto trim = [positions](auto& v) {
        v.resize(positions);
        v.shrink_to_fit();
    };
    trim(m->targets);
    trim(m->weights);
    trim(m->active);
    trim(m->steps);
    trim(m->stepsGrow);
}

int TargetModelPosition(CTargetCostModel* m, const DbMContext* ctx, const CPhonDesc* chunk, uint32_t p) {
    if (!m || !ctx || !chunk || !chunk->seq || p >= kMaxSentencePhonemes || chunk->first <= 0) return 0;
    try {
        // The per-position vectors grow together, one entry each per new position. When
        // TargetVectorNew fails, the empty slot is popped so that targets does not run ahead.
        while (m->targets.size() <= p) {
            m->targets.push_back(TargetVectorNew());
            if (!m->targets.back()) {
                m->targets.pop_back();
                return 0;
            }
            m->weights.emplace_back();
            m->active.emplace_back();
            m->steps.emplace_back();
            m->stepsGrow.push_back(0);
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Rebuilding p makes any cached byte costs for p stale. Steps are cleared and stepsGrow is set
    // before extraction, so an early return leaves p with no steps.
    if (m->byteCostsOf == p) m->byteCostsOf = UINT32_MAX;
    m->steps[p].clear();
    m->stepsGrow[p] = 1;
    const CPhonSeq* seq = chunk->seq;
    const uint32_t first = uint32_t(chunk->first);
    // Pitch anchors are assigned to the sequence only at position 0, so positions of a sentence
    // must be built starting from 0.
    if (p == 0) PitchAnchorsAssign(&m->anchors, seq);
    if (!ExtractTargetFeatures(ctx, seq, first, &m->anchors, m->targets[p].get())) return 0;

    auto& active = m->active[p];
    uint8_t context[4];
    // The context is the four symbols from first - 1 to first + 2, with ' ' where no entry exists.
    // For first = 5 these are entries 4, 5, 6 and 7.
    for (uint32_t k = 0; k < 4; ++k) {
        const PhonEntry* e = first + k >= 1 ? PhonSeqEntry(seq, first + k - 1) : nullptr;
        context[k] = e ? e->symbol : uint8_t(' ');
    }
    CWeightSet& w = m->weights[p];
    // The key has one character per rule, in pre, post, fuzzy order. With two pre rules and one
    // post rule where the first and third fire, the key is "101". Contexts with equal keys get
    // identical weights.
    std::string& key = m->fired;
    try {
        key.clear();
        for (const std::vector<CContextRule>* rules : {&m->rules.pre, &m->rules.post, &m->rules.fuzzy})
            for (const CContextRule& r : *rules) key.push_back(ContextRuleFires(r, context) ? '1' : '0');
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // On a cache hit the stored weights and active tables are copied. Only normalised entries have
    // steps to unroll. Others keep no steps and cost 0.
    if (const auto kept = m->byContext.find(key); kept != m->byContext.end()) {
        try {
            w = kept->second.weights;
        } catch (const std::bad_alloc&) {
            return 0;
        }
        active = kept->second.active;
        return !kept->second.normalised || unrollPosition(m, p) ? 1 : 0;
    }
    // Tables start from the configured defaults, with -1 for features that have no default.
    for (uint32_t f = 0; f < kTargetFeatureCount; ++f)
        active[f] = f < m->fuzzy.defaults.size() ? m->fuzzy.defaults[f] : int8_t(-1);
    w = m->raw;
    w.order.clear();
    // The largest raw weight is the base for MakeMostImportant. A largest weight of 2.0 turns a
    // firing rule's feature into 10.0.
    const float maxWeight = WeightSetLargest(&m->raw);
    WeightSetSetMaxWeight(&w, maxWeight);
    applyRules(m->rules.pre, context, &w, &active, maxWeight);
    // Weights that sum to 0 leave the position without features: every
    // candidate costs 0 there.
    const bool normalised = WeightSetNormalise(&w) != 0;
    if (!normalised) {
        w.order.clear();
    } else {
        // Post and fuzzy rules act on the normalised weights but still use the raw maximum. The
        // order is rebuilt afterwards so that unrolling sees their changes.
        applyRules(m->rules.post, context, &w, &active, maxWeight);
        applyRules(m->rules.fuzzy, context, &w, &active, maxWeight);
        WeightSetRebuildOrder(&w);
    }
    // The cache is bounded. Once kContextWeightsKept keys are stored, new contexts are worked out
    // afresh every time.
    if (m->byContext.size() < kContextWeightsKept) {
        try {
            m->byContext.emplace(key, CContextWeights{w, active, normalised});
        } catch (const std::bad_alloc&) {
            // Made again next time.
        }
    }
    return !normalised || unrollPosition(m, p) ? 1 : 0;
}

// Returns a default DistanceResult when any input is missing, when p has not been built, or when
// the candidate's features cannot be read.
DistanceResult TargetModelCost(CTargetCostModel* m, const CPhonDesc* candidate, uint32_t p, const DbMContext* ctx,
                               bool earlyStop, float threshold) {
    DistanceResult r;
    if (!m || !candidate || !candidate->unit || p >= m->targets.size() ||
        !ExtractCandidateFeatures(ctx, candidate->unit, m->candidate.get()))
        return r;
    // byteCosts holds one position at a time. Alternating between positions forgets it on every
    // switch.
    if (m->byteCostsOf != p) {
        m->byteCosts.Forget();
        m->byteCostsOf = p;
    }
    return WeightedDistance(m->targets[p].get(), m->candidate.get(), &m->weights[p], &m->fuzzy, m->active[p].data(),
                            ctx, kTargetFeatureTypes, earlyStop, threshold, &m->byteCosts);
}

// Candidate lists are shared by every model that uses one DbMContext. entries counts their total,
// which is capped at kCandidateEntriesShared.
struct CandidateStore {
    std::vector<std::unique_ptr<const CandidateList>> lists;  // by DbMCandidateKey
    size_t entries = 0;
};

namespace {

// The list of the cursor's enumeration for `target` into `list`; false when
// the request fails.
bool buildCandidateList(CTargetCostModel* m, const DbMContext* ctx, DbMCursor* cursor, const CPhonDesc* target,
                        CandidateList* list) {
    // The list is filled in two layouts. entries holds one record per candidate, and the columns
    // hold the same bytes column by column.
    list->entries.clear();
    if (!DbMGetCandidates(ctx, cursor, target)) return false;
    std::unique_ptr<CPhonDesc, void (*)(CPhonDesc*)> cand(PhonDescNew(), PhonDescDestroy);
    if (!cand) return false;
    FeatureVector* v = m->candidate.get();
    int r = 0;
    try {
        // A result of 0 from DbMNextCandidate fails the whole list. Any result other than 1 ends
        // the loop normally. Candidates without a unit are skipped.
        while ((r = DbMNextCandidate(ctx, cursor, cand.get())) == 1) {
            if (!cand->unit) continue;
            CandidateEntry e;
            e.unit = *cand->unit;
            UnitJoinFactsOf(ctx, e.unit, &e.join);
            // A candidate whose features cannot be read is still kept, with ok false.
            // TargetModelListCosts later sets its total to 0.
            e.features.ok = ExtractCandidateFeatures(ctx, cand->unit, v) != 0;
            if (e.features.ok) {
                for (uint32_t f = 0; f < kTargetFeatureCount; ++f) e.features.bytes[f] = FvByte(v, f);
                for (uint32_t k = 0; k < 2; ++k) e.features.anchorValue[k] = FvFloat(v, kNefLPitchAnchor + k, 1);
            }
            list->entries.push_back(e);
        }
        if (r == 0) return false;
        const size_t n = list->entries.size();
        // Feature x of candidate i sits at x * n + i. With n = 3, feature 2 of candidate 1 is at
        // index 7, so each step reads one contiguous column.
        list->columns.resize(kTargetFeatureCount * n);
        list->anchorColumns.resize(2 * n);
        for (size_t i = 0; i < n; ++i) {
            const CandidateFeatures& f = list->entries[i].features;
            for (uint32_t x = 0; x < kTargetFeatureCount; ++x) list->columns[x * n + i] = f.bytes[x];
            for (uint32_t k = 0; k < 2; ++k) list->anchorColumns[k * n + i] = f.anchorValue[k];
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

int TargetModelCandidates(CTargetCostModel* m, const DbMContext* ctx, DbMCursor* cursor, const CPhonDesc* target,
                          const CandidateEntry** out, uint32_t* count) {
    *out = nullptr;
    *count = 0;
    // handed is cleared first, so after a failed call TargetModelListCosts rejects any list handed
    // out earlier.
    if (m) m->handed = nullptr;
    uint32_t key = 0;
    if (!m || !ctx || !cursor || !DbMCandidateKey(ctx, target, &key)) return 0;
    const CandidateList* list = nullptr;
    try {
        std::lock_guard<std::mutex> hold(ctx->derivedLock);
        // The store is created lazily under derivedLock. It has five slots per symbol pair, with
        // the pair count capped at 65536 and raised to at least 1. An alphabet of 40 symbols gives
        // 1600 × 5 = 8000 slots.
        if (!ctx->candidates) {
            auto store = std::make_shared<CandidateStore>();
            const size_t pairs = std::min<size_t>(size_t(ctx->alphabetSize) * ctx->alphabetSize, 65536);
            store->lists.resize(std::max<size_t>(pairs, 1) * 5);
            ctx->candidates = std::move(store);
        }
        if (key < ctx->candidates->lists.size()) list = ctx->candidates->lists[key].get();
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!list) {
        // Built outside the lock: other instances of the voice go on meanwhile.
        auto built = std::unique_ptr<CandidateList>(new (std::nothrow) CandidateList);
        // The cursor's enumeration runs without the lock, so a slow database read does not block
        // other models that share ctx.
        if (!built || !buildCandidateList(m, ctx, cursor, target, built.get())) return 0;
        {
            std::lock_guard<std::mutex> hold(ctx->derivedLock);
            CandidateStore& store = *ctx->candidates;
            // When the slot was filled in the meantime, the shared list wins and built is
            // discarded. A list is stored only if its key fits and the entry cap is not passed.
            if (key < store.lists.size() && store.lists[key]) {
                list = store.lists[key].get();  // another instance was first
            } else if (key < store.lists.size() && store.entries + built->entries.size() <= kCandidateEntriesShared) {
                store.entries += built->entries.size();
                list = built.get();
                store.lists[key] = std::move(built);
            }
        }
        // A list that cannot be shared goes into m->own, which replaces the model's previous
        // private list. handed makes older pointers into it fail the check in
        // TargetModelListCosts.
        if (!list) {
            m->own = std::move(*built);
            list = &m->own;
        }
    }
    // Any later TargetModelListCosts call must pass exactly this data pointer and count.
    m->handed = list;
    *out = list->entries.data();
    *count = uint32_t(list->entries.size());
    return 1;
}

namespace {

// sums[i] += col[i] == t ? 0 : w, eight candidates a step: each lane adds
// as the plain loop would.
void addUnequalPlain(float* __restrict sums, const uint8_t* __restrict col, uint32_t n, uint8_t t, float w) {
    using V8f = float __attribute__((vector_size(32)));
    using V8i = int32_t __attribute__((vector_size(32)));
    // cost is w in every lane. Each lane then adds either zero or w, just as the scalar tail loop
    // does.
    const V8f none = {}, cost = none + w;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        V8i c = {};
        // The eight bytes are widened to 32-bit lanes so that they can be compared with t as
        // int32.
        for (int k = 0; k < 8; ++k) c[k] = col[i + k];
        V8f sum;
        // memcpy does the unaligned load and store of eight floats without breaking aliasing
        // rules.
        std::memcpy(&sum, sums + i, sizeof sum);
        sum += c == int32_t(t) ? none : cost;
        std::memcpy(sums + i, &sum, sizeof sum);
    }
    // The last n % 8 candidates are handled one at a time.
    for (; i < n; ++i) sums[i] += col[i] == t ? 0.0f : w;
}

#if defined(__x86_64__)
// The same with the eight bytes widened in one instruction, which the
// compiler does not find for the loop above.
__attribute__((target("avx2"))) void addUnequalAvx2(float* __restrict sums, const uint8_t* __restrict col, uint32_t n,
                                                    uint8_t t, float w) {
    const __m256 cost = _mm256_set1_ps(0.0f + w);
    const __m256i target = _mm256_set1_epi32(t);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // Eight column bytes are loaded and zero-extended to eight 32-bit lanes.
        const __m256i c = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(col + i)));
        // Lanes that equal the target become all ones. andnot then clears cost in those lanes, so
        // equal candidates add 0 and the others add w.
        const __m256 equal = _mm256_castsi256_ps(_mm256_cmpeq_epi32(c, target));
        _mm256_storeu_ps(sums + i, _mm256_add_ps(_mm256_loadu_ps(sums + i), _mm256_andnot_ps(equal, cost)));
    }
    for (; i < n; ++i) sums[i] += col[i] == t ? 0.0f : w;
}
#endif

void addUnequal(float* __restrict sums, const uint8_t* __restrict col, uint32_t n, uint8_t t, float w) {
#if defined(__x86_64__)
    // The CPU is checked once, on the first call, and every later call reuses the answer.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return addUnequalAvx2(sums, col, n, t, w);
#endif
    addUnequalPlain(sums, col, n, t, w);
}

}  // namespace

// Writes one total per candidate for position p into totals, which must hold n floats. Returns
// false without writing when p has no usable steps or when list is not the list last handed out by
// TargetModelCandidates.
bool TargetModelListCosts(const CTargetCostModel* m, uint32_t p, const CandidateEntry* list, uint32_t n,
                          float* totals) {
    if (!m || !list || p >= m->steps.size() || !m->stepsGrow[p] || n == 0) return false;
    const CandidateList* handed = m->handed;
    if (!handed || list != handed->entries.data() || n != handed->entries.size()) return false;
    const uint8_t* columns = handed->columns.data();
    const float* anchors = handed->anchorColumns.data();
    // Step by step over all candidates: each candidate's sum still adds its
    // costs in the step order. The sums and the columns do not overlap, so
    // the equality steps run over eight candidates per instruction.
    float* __restrict sums = totals;
    // Totals start at zero and are summed with no early stop, so every candidate gets its full
    // cost.
    std::fill(sums, sums + n, 0.0f);
    for (const TargetStep& s : m->steps[p]) {
        const uint8_t* __restrict col = columns + size_t(s.feature) * n;
        switch (s.kind) {
            case TargetStep::kEqual: addUnequal(sums, col, n, s.target, s.w); break;
            case TargetStep::kRelative:
                for (uint32_t i = 0; i < n; ++i) sums[i] += RelativeCost(s.target, col[i], s.w, s.L);
                break;
            case TargetStep::kAnchor: {
                // The two anchor columns are in left-then-right order. feature - kNefLPitchAnchor
                // selects column 0 or 1.
                const float* v = anchors + size_t(s.feature - kNefLPitchAnchor) * n;
                for (uint32_t i = 0; i < n; ++i)
                    sums[i] += AnchorRangeCost(v[i], s.anchors[0], s.anchors[1], s.anchors[2], s.anchors[3], s.w, s.L);
                break;
            }
            default:
                for (uint32_t i = 0; i < n; ++i) sums[i] += FuzzyByteCost(s.table, s.target, col[i], s.w);
        }
    }
    // Candidates whose features could not be read cost 0.
    for (uint32_t i = 0; i < n; ++i)
        if (!list[i].features.ok) sums[i] = 0.0f;
    return true;
}

// Applies the same per-step costs as TargetModelListCosts to one candidate, so both agree on its
// total. With earlyStop, the sum stops at the first step that brings it to the threshold. The
// partial total is returned with stopped set. An unreadable candidate returns a default result.
DistanceResult TargetModelEntryCost(CTargetCostModel* m, uint32_t p, const CandidateFeatures& c, bool earlyStop,
                                    float threshold) {
    DistanceResult r;
    if (!m || !c.ok || p >= m->steps.size()) return r;
    for (const TargetStep& s : m->steps[p]) {
        const uint8_t vb = c.bytes[s.feature];
        float cost;
        switch (s.kind) {
            case TargetStep::kEqual: cost = s.target == vb ? 0.0f : s.w; break;
            case TargetStep::kRelative: cost = RelativeCost(s.target, vb, s.w, s.L); break;
            case TargetStep::kAnchor:
                cost = AnchorRangeCost(c.anchorValue[s.feature - kNefLPitchAnchor], s.anchors[0], s.anchors[1],
                                       s.anchors[2], s.anchors[3], s.w, s.L);
                break;
            default: cost = FuzzyByteCost(s.table, s.target, vb, s.w);
        }
        r.total += cost;
        if (earlyStop && r.total >= threshold) {
            r.stopped = 1;
            return r;
        }
    }
    return r;
}

// The base join weights are normalised once. Sixteen derived sets then zero chosen features
// without renormalising. steps[16] unrolls the base set for out-of-range selections.
CJoinCostModel* JoinModelCreate(const CVoiceIni* ini) {
    std::unique_ptr<CJoinCostModel> m(new (std::nothrow) CJoinCostModel);
    if (!m || !WeightSetLoad(&m->base, ini, "TRANS_WEIGHTS") || m->base.items.size() != kJoinFeatureCount ||
        !WeightSetNormalise(&m->base))
        return nullptr;
    auto unroll = [](const CWeightSet& w, std::vector<JoinStep>* steps) {
        for (uint8_t x : w.order)
            if (x < kJoinFeatureCount && x < w.items.size()) steps->push_back({x, w.items[x].weight, w.items[x].limit});
    };
    // Bit 0 keeps feature 3, and bits 1 to 3 keep features 5, 6 and 7. For bits = 5 (1 | 4),
    // features 3 and 6 keep their base weights while 5 and 7 are zeroed.
    for (int bits = 0; bits < 16; ++bits) {
        CWeightSet& d = m->derived[bits];
        d = m->base;
        if (!(bits & 1)) WeightSetSetWeight(&d, 3, 0.0f);
        for (int f = 0; f < 3; ++f)
            if (!(bits & (2 << f))) WeightSetSetWeight(&d, uint32_t(5 + f), 0.0f);
        // The order is rebuilt after zeroing, so the unrolled steps follow the derived weights.
        WeightSetRebuildOrder(&d);
        unroll(d, &m->steps[bits]);
    }
    unroll(m->base, &m->steps[16]);
    m->right = JoinVectorNew();
    return m->right ? m.release() : nullptr;
}

void JoinModelDestroy(CJoinCostModel* model) { delete model; }

bool ConsonantVowelPosition(const DbMContext* ctx, uint8_t left, uint8_t right) {
    // True when the left symbol's phKind is nonzero and the right symbol's phKind is not 1.
    // Without a context it is false.
    return ctx && ctx->phKind[left] != 0 && ctx->phKind[right] != 1;
}

// forced clears every bit, so the derived set with features 3, 5, 6 and 7 all zeroed is chosen.
// Bits 2, 4 and 8 also need consonantVowel. Bits 4 and 8 are never set near the sentence end.
void JoinModelSelect(CJoinCostModel* m, const JoinConditions& c) {
    if (!m) return;
    const bool cv = c.consonantVowel && !c.forced;
    int bits = 0;
    if (c.previousRHasPX && !c.forced) bits |= 1;
    if (cv && ((c.rProminent && c.prominentSeen) || (!c.rProminent && c.unprominentSeen))) bits |= 2;
    if (cv && c.rProminent && c.unprominentSeen && !c.nearSentenceEnd) bits |= 4;
    if (cv && !c.rProminent && c.prominentSeen && !c.nearSentenceEnd) bits |= 8;
    m->active = bits;
}

const std::vector<JoinStep>& JoinModelSteps(const CJoinCostModel* m) {
    // Both accessors read the selection made by JoinModelSelect, so it must be called before the
    // join costs of a pair.
    return m->steps[m->active >= 0 && m->active < 16 ? m->active : 16];
}

const CWeightSet* JoinModelActive(const CJoinCostModel* m) {
    if (!m) return nullptr;
    return m->active >= 0 && m->active < 16 ? &m->derived[m->active] : &m->base;
}

// Facts are marked ready even when entries are missing, so callers do not recompute them. Missing
// edges stay not present.
void UnitJoinFactsOf(const DbMContext* ctx, const UnitRef& u, UnitJoinFacts* out) {
    *out = UnitJoinFacts();
    if (!ctx) return;
    out->ready = true;
    const CPhonSeq* seq = DbMGetUnitSequence(ctx, &u);
    out->first = joinEdge(ctx, PhonSeqEntry(seq, u.firstPhone));
    out->last = joinEdge(ctx, PhonSeqEntry(seq, uint32_t(u.firstPhone) + u.phoneCount - 1u));
    const PhonEntry* second = PhonSeqEntry(seq, uint32_t(u.firstPhone) + 1);
    if (!second) return;
    out->second = true;
    // The second phoneme's time splits the unit. With startTime 100, duration 80 and second time
    // 130, partRight is 30 and partLeft is 50. A non-positive part gets -10 as its log.
    out->partRight = second->time - u.startTime;
    out->partLeft = u.startTime + u.duration - second->time;
    out->logRight = out->partRight > 0.0f ? std::log(out->partRight) : -10.0f;
    out->logLeft = out->partLeft > 0.0f ? std::log(out->partLeft) : -10.0f;
}

namespace {

// The join features of one side through `out`, which clears the vector and
// sets a feature's words (see JoinFeatures).
template <typename Out>
int fillJoinFeatures(const CJoinCostModel* m, const DbMContext* ctx, const JoinSide& s, Out& out) {
    // Only features with a positive base weight are written. The base set is used rather than the
    // selected set, so features zeroed by selection are still filled.
    if (!m || !ctx || !s.unit || s.unit->phoneCount == 0) return 0;
    const UnitRef& u = *s.unit;
    UnitJoinFacts own;
    const bool kept = s.facts && s.facts->ready;
    if (!kept) UnitJoinFactsOf(ctx, u, &own);
    const UnitJoinFacts& facts = kept ? *s.facts : own;
    // j is the join phoneme's index in the sequence, and feature 0 records it next to the unit's
    // utterance and database.
    const uint32_t j = s.right ? u.firstPhone : uint32_t(u.firstPhone) + u.phoneCount - 1u;
    // The join phoneme: the unit's first phoneme on the right side, its
    // last on the left.
    const UnitJoinEdge& je = s.right ? facts.first : facts.last;
    if (!je.present) return 0;
    out.clear();
    auto wanted = [&](uint32_t f) { return f < m->base.items.size() && m->base.items[f].weight > 0.0f; };
    const bool su = je.su;
    if (wanted(0)) {
        out.setInt(0, 0, u.utterance);
        out.setInt(0, 1, int32_t(j));
        out.setInt(0, 2, u.database);
    }
    // A forced side, or a phoneme whose su flag is false, gets -48 instead of its pitch[2].
    const float pitch = !s.forced && su ? je.pitch2 : -48.0f;
    if (wanted(2)) out.setFloat(2, 0, pitch);
    float part = 0.0f, logPart = -10.0f;
    // Duration parts are used only when the side compares durations, is not forced and the unit
    // has a second phoneme. Otherwise part is 0 and its log is -10.
    if (s.compareDurations && !s.forced && facts.second) {
        part = s.right ? facts.partRight : facts.partLeft;
        logPart = s.right ? facts.logRight : facts.logLeft;
    }
    if (wanted(3) && s.compareDurations && !s.forced) out.setFloat(3, 0, logPart);
    float f5 = -48.0f, fOther = -48.0f;
    // A right side takes both pitches from its own last phoneme. A left side in a consonant-vowel
    // position looks them up from the two vowel nodes. Feature 7 receives the same value as
    // feature 6.
    if (!s.forced && s.right) {
        f5 = fOther = facts.last.present ? facts.last.pitch0 : -48.0f;
    } else if (!s.forced && s.consonantVowel) {
        f5 = vowelPitch(ctx, s.vowelSame, s.vowelSameFacts);
        fOther = vowelPitch(ctx, s.vowelOther, s.vowelOtherFacts);
    }
    if (wanted(5)) out.setFloat(5, 0, f5);
    if (wanted(6)) out.setFloat(6, 0, fOther);
    if (wanted(7)) out.setFloat(7, 0, fOther);
    if (wanted(8) && s.compareDurations && !s.forced) {
        out.setFloat(8, 0, part);
        out.setFloat(8, 1, s.range ? s.range->low : kNoDurationRange);
        out.setFloat(8, 2, s.range ? s.range->high : kNoDurationRange);
    }
    if (wanted(9)) {
        out.setFloat(9, 0, pitch);
        // The tone pair is filled only on the right side. The left side, or a missing tone, gives
        // -1.
        out.setFloat(9, 1, s.right && s.tone ? s.tone->pair[0][0] : -1.0f);
        out.setFloat(9, 2, s.right && s.tone ? s.tone->pair[0][1] : -1.0f);
    }
    if (wanted(10)) {
        // A forced side writes 0 and '#'. A side whose su flag is false falls back to
        // ctx->defaultVqCode.
        out.setInt(10, 0, s.forced ? 0 : su ? je.vq : ctx->defaultVqCode);
        out.setInt(10, 1, s.forced ? '#' : je.symbol);
    }
    return 1;
}

// Straight into the 72 bytes at the layout's offsets.
struct JoinBytesOut {
    // data must hold kJoinFeatureBytes. memcpy writes each 4-byte word at any alignment.
    uint8_t* data;
    void clear() { std::memset(data, 0, kJoinFeatureBytes); }
    void setInt(uint32_t f, uint32_t k, int32_t v) { std::memcpy(data + kJoinFeatureOffsets[f] + 4 * k, &v, 4); }
    void setFloat(uint32_t f, uint32_t k, float v) { std::memcpy(data + kJoinFeatureOffsets[f] + 4 * k, &v, 4); }
};

struct JoinVectorOut {
    // Writes go through the FeatureVector accessors instead of raw offsets.
    FeatureVector* v;
    void clear() { FeatureVectorClear(v); }
    void setInt(uint32_t f, uint32_t k, int32_t x) { FvSetInt(v, f, k, x); }
    void setFloat(uint32_t f, uint32_t k, float x) { FvSetFloat(v, f, k, x); }
};

}  // namespace

int JoinFeatures(const CJoinCostModel* m, const DbMContext* ctx, const JoinSide& s, FeatureVector* out) {
    if (!out) return 0;
    JoinVectorOut o{out};
    return fillJoinFeatures(m, ctx, s, o);
}

DistanceResult JoinCost(const CJoinCostModel* m, const DbMContext* ctx, const FeatureVector* right,
                        const FeatureVector* left, bool earlyStop, float threshold) {
    // Compares vectors with the weight set chosen by JoinModelSelect and uses no fuzzy tables.
    return WeightedDistance(right, left, JoinModelActive(m), nullptr, nullptr, ctx, kJoinFeatureTypes, earlyStop,
                            threshold);
}

int JoinFeatures(const CJoinCostModel* m, const DbMContext* ctx, const JoinSide& side, uint8_t out[kJoinFeatureBytes]) {
    if (!out) return 0;
    JoinBytesOut o{out};
    return fillJoinFeatures(m, ctx, side, o);
}

DistanceResult JoinCost(const CJoinCostModel* m, const DbMContext* ctx, const uint8_t* right, const uint8_t* left,
                        bool earlyStop, float threshold) {
    // Compares byte layouts with the unrolled steps of the selected set. A missing model or buffer
    // returns a default result.
    if (!m || !right || !left) return DistanceResult();
    return voicefont::joins::Cost(JoinModelSteps(m), ctx, right, left, earlyStop, threshold);
}
