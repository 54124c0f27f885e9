// Feature vectors, weight sets and the weighted distance.
#include "voicefont/feature_weights.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "feature_cost.h"
#include "model_text.h"

namespace {

// A name's index is the type code FeatureTypeFromName returns, and that lookup scans only indices
// below kUnknownFeatureType, so this list and the type constants have to stay in the same order.
const char* const kTypeNames[] = {
    "CATGL_U8",      "CATGL_INTEGER",       "INTVL_INTEGER",     "INTVL_FLOAT",
    "CATGL_PAIR",    "CATGL_TRIPLE",        "INTVL_RELATIVE",    "INTVL_FLOAT_BOOLEAN",
    "INTVL_FLOAT_FLATBOT", "INTVL_FLOAT_VECT", "INTVL_FLOAT_FLATBOT_SPECIAL", "INTVL_FLOAT_CAND_IN_TGT_RANGE",
    "FB_INC_BIAS",   "FB_DEC_BIAS",         "VQ_INDEX",          "INTVL_PITCH_VS_TONE",
};

// Points each feature at its running offset into the data block: sizes {1, 4, 12} give offsets 0,
// 1 and 5 and a total of 17. The callers ignore the result because they check the sizes' sum
// before laying out.
bool layOut(FeatureVector* v, const uint8_t* sizes) {
    uint32_t at = 0;
    for (uint32_t i = 0; i < v->count; ++i) {
        v->features[i] = v->data + at;
        at += sizes[i];
    }
    return at == v->bytes;
}

uint32_t sumOf(uint32_t count, const uint8_t* sizes) {
    uint32_t s = 0;
    for (uint32_t i = 0; i < count; ++i) s += sizes[i];
    return s;
}

// When WeightSetNormalise sums the total it divides by, it counts weight times limit for these
// types and the bare weight for every other type.
bool perWeight(int32_t type) {
    return type == kIntvlInteger || type == kIntvlFloat || type == kIntvlFloatBoolean || type == kIntvlFloatFlatbot ||
           type == kIntvlFloatVect || type == kIntvlFloatFlatbotSpecial || type == kIntvlFloatCandInTgtRange ||
           type == kFbIncBias || type == kFbDecBias;
}

}  // namespace

// A matrix entry of 0 to 100 becomes a fraction of the weight, so entry 30 with weight 0.2 costs
// 0.06. The two special entries cost a fixed 50 or 150 whatever the weight, and a pair the table
// cannot index costs nothing.
float FuzzyByteCost(const CFuzzyTable* t, uint8_t va, uint8_t vb, float w) {
    float v = 0.0f;
    switch (FuzzyTableLookup(t, va, vb, &v)) {
        case kFuzzyValue: return v * w;
        case kFuzzySpecialOne: return 50.0f;
        case kFuzzySpecialTwo: return 150.0f;
        default: return 0.0f;
    }
}

// Bumping the generation makes every row stale at once. When the counter wraps to 0, all row marks
// are reset to 0 and counting restarts at 1, so no row marked long ago can match by coincidence.
void ByteCostCache::Forget() {
    if (++generation == 0) {
        std::fill(rowGeneration.begin(), rowGeneration.end(), 0u);
        generation = 1;
    }
}

// Each feature owns 256 floats, one per candidate byte. A stale row is refilled with NaN, which
// distance reads as not yet computed. The caller keeps feature below the cache's feature count.
float* ByteCostCache::Row(uint32_t feature) {
    float* row = costs.data() + size_t(feature) * 256;
    if (rowGeneration[feature] != generation) {
        std::fill(row, row + 256, std::numeric_limits<float>::quiet_NaN());
        rowGeneration[feature] = generation;
    }
    return row;
}

int32_t FeatureTypeFromName(const char* name) {
    if (!name) return kUnknownFeatureType;
    for (int32_t i = 0; i < kUnknownFeatureType; ++i)
        if (std::strcmp(name, kTypeNames[i]) == 0) return i;
    return kUnknownFeatureType;
}

// Returns null when the sizes do not add up to totalBytes. A zero count or size still allocates
// one element, so both pointers are non-null. The data starts zeroed, and a failed allocation
// frees whatever was made.
FeatureVector* FeatureVectorNew(uint32_t count, const uint8_t* sizes, uint32_t totalBytes) {
    if (!sizes || sumOf(count, sizes) != totalBytes) return nullptr;
    FeatureVector* v = new (std::nothrow) FeatureVector;
    if (!v) return nullptr;
    v->count = count;
    v->bytes = totalBytes;
    v->features = new (std::nothrow) uint8_t*[count ? count : 1];
    v->data = new (std::nothrow) uint8_t[totalBytes ? totalBytes : 1]();
    if (!v->features || !v->data) {
        FeatureVectorFree(v);
        return nullptr;
    }
    layOut(v, sizes);
    return v;
}

void FeatureVectorFree(FeatureVector* v) {
    if (!v) return;
    delete[] v->features;
    delete[] v->data;
    delete v;
}

void FeatureVectorClear(FeatureVector* v) {
    if (v && v->data) std::memset(v->data, 0, v->bytes);
}

// Three blocks hold one header, count pointers and totalBytes data bytes per slot; n of 0 asks for
// 1500 slots. A size mismatch returns before ok_ is assigned.
FeatureVectorPool::FeatureVectorPool(uint32_t n, uint32_t count, const uint8_t* sizes, uint32_t totalBytes) {
    slots_ = n ? n : 1500;
    count_ = count;
    bytes_ = totalBytes;
    if (!sizes || sumOf(count, sizes) != totalBytes) return;
    sizes_.assign(sizes, sizes + count);
    headers_.reset(new (std::nothrow) FeatureVector[slots_]);
    pointers_.reset(new (std::nothrow) uint8_t*[size_t(slots_) * count]);
    data_.reset(new (std::nothrow) uint8_t[size_t(slots_) * totalBytes]);
    ok_ = headers_ && pointers_ && data_;
}

// Hands out slots in order and never takes one back. Slot k gets the k-th stripe of each block, so
// with 17 bytes per vector, slot 3's data starts at byte 51.
FeatureVector* FeatureVectorPool::Take() {
    if (!ok_ || used_ >= slots_) return nullptr;
    FeatureVector* v = &headers_[used_];
    v->count = count_;
    v->bytes = bytes_;
    v->features = pointers_.get() + size_t(used_) * count_;
    v->data = data_.get() + size_t(used_) * bytes_;
    layOut(v, sizes_.data());
    FeatureVectorClear(v);
    ++used_;
    return v;
}

// Each line reads weight, type name, limit, and the first line with fewer than three tokens ends
// the list. A bad number, an unknown type or too many items fails the whole load. Items gather in
// a local set, so *set changes only on success.
int WeightSetLoad(CWeightSet* set, const CVoiceIni* ini, const char* section) {
    std::vector<std::string> lines;
    if (!set || !voicefont::SubSectionLines(ini, section, "WEIGHTS", &lines)) return 0;
    CWeightSet s;
    for (const std::string& line : lines) {
        std::vector<std::string> t = voicefont::LineTokens(line);
        if (t.size() < 3) break;
        CWeightItem item;
        item.type = FeatureTypeFromName(t[1].c_str());
        if (!voicefont::ParseFloat(t[0], &item.weight) || !voicefont::ParseFloat(t[2], &item.limit) ||
            item.type == kUnknownFeatureType || s.items.size() >= kMaxWeightFeatures)
            return 0;
        item.zero = item.weight == 0.0f ? 1 : 0;
        s.items.push_back(item);
    }
    if (s.items.empty()) return 0;
    *set = std::move(s);
    return 1;
}

// Divides every weight by the perWeight sum: a categorical weight 2 and an interval weight 1 with
// limit 2 sum to 4 and become 0.5 and 0.25. The order keeps positive weights in index order,
// unsorted. A zero or non-finite sum changes nothing but the flag.
int WeightSetNormalise(CWeightSet* set) {
    if (!set) return 0;
    float s = 0.0f;
    for (const CWeightItem& i : set->items) s += perWeight(i.type) ? i.weight * i.limit : i.weight;
    if (s == 0.0f || !std::isfinite(s)) {
        set->normalised = 0;
        return 0;
    }
    set->order.clear();
    for (size_t k = 0; k < set->items.size(); ++k) {
        set->items[k].weight /= s;
        if (set->items[k].weight > 0.0f) set->order.push_back(uint8_t(k));
    }
    set->normalised = 1;
    return 1;
}

float WeightSetLargest(const CWeightSet* set) {
    float m = 0.0f;
    bool any = false;
    for (const CWeightItem& i : set->items)
        if (!any || i.weight > m) {
            m = i.weight;
            any = true;
        }
    return m;
}

void WeightSetSetWeight(CWeightSet* set, uint32_t feature, float weight) {
    if (set && feature < set->items.size()) set->items[feature].weight = weight;
}
float WeightSetWeight(const CWeightSet* set, uint32_t feature) {
    return set && feature < set->items.size() ? set->items[feature].weight : 0.0f;
}
void WeightSetSetMaxWeight(CWeightSet* set, float maxWeight) {
    set->maxWeight = maxWeight;
    set->maxWeightSet = 1;
}
float WeightSetMaxWeight(const CWeightSet* set) { return set->maxWeight; }

int WeightSetCopy(CWeightSet* dst, const CWeightSet* src) {
    if (!dst || !src || dst->items.size() != src->items.size()) return 0;
    *dst = *src;
    return 1;
}

// Keeps every nonzero weight, negative ones too, heaviest first: weights {0.1, 0.3, 0, 0.3} give
// the order 1, 3, 0.
void WeightSetRebuildOrder(CWeightSet* set) {
    set->order.clear();
    for (size_t k = 0; k < set->items.size(); ++k)
        if (set->items[k].weight != 0.0f) set->order.push_back(uint8_t(k));
    auto weight = [set](uint8_t k) { return set->items[k].weight; };
    // Equal weights keep index order. Without NaN any stable sort gives the
    // one order the neighbour exchanges give; insertion moves less.
    if (std::none_of(set->order.begin(), set->order.end(), [&](uint8_t k) { return std::isnan(weight(k)); })) {
        for (size_t k = 1; k < set->order.size(); ++k) {
            const uint8_t x = set->order[k];
            size_t at = k;
            // Moving only past strictly smaller weights leaves an equal weight behind its earlier
            // peer, which keeps the sort stable.
            for (; at > 0 && weight(set->order[at - 1]) < weight(x); --at) set->order[at] = set->order[at - 1];
            set->order[at] = x;
        }
        return;
    }
    // Neighbour exchanges keep equal weights in index order.
    for (size_t n = set->order.size(); n > 1; --n)
        for (size_t k = 0; k + 1 < n; ++k)
            if (weight(set->order[k]) < weight(set->order[k + 1])) std::swap(set->order[k], set->order[k + 1]);
}

namespace {

using voicefont::costs::featureCost;
using voicefont::costs::PointerView;

// Adds costs in the weight set's order, skipping indices beyond either vector or the items. With
// earlyStop the total returns, flagged stopped, once it reaches threshold: with threshold 1.0,
// costs of 0.6 and then 0.5 stop at 1.1.
template <typename V>
DistanceResult distance(const V& a, const V& b, uint32_t count, const CWeightSet* weights,
                        const CFuzzyTableSet* fuzzy, const int8_t* active, const DbMContext* ctx,
                        const int32_t* types, bool earlyStop, float threshold, ByteCostCache* cache) {
    DistanceResult r;
    for (uint8_t x : weights->order) {
        if (x >= count || x >= weights->items.size()) continue;
        const CWeightItem& item = weights->items[x];
        const int32_t type = types[x];
        float c;
        // The cache is keyed by the candidate's byte alone, so it must be forgotten whenever the
        // target, the weights or the fuzzy tables change.
        if (cache && (type == kCatglU8 || type == kIntvlRelative) && x < cache->features) {
            // With a, the weights and the tables fixed, a one-byte feature's
            // cost depends on the candidate's byte alone.
            float& slot = cache->Row(x)[b.byte(x)];
            if (std::isnan(slot)) slot = featureCost(a, b, x, type, item.weight, item.limit, fuzzy, active, ctx);
            c = slot;
        } else {
            c = featureCost(a, b, x, type, item.weight, item.limit, fuzzy, active, ctx);
        }
        r.total += c;
        if (earlyStop && r.total >= threshold) {
            r.stopped = 1;
            return r;
        }
    }
    return r;
}

}  // namespace

// A null required pointer gives an empty result; only features both vectors have are compared.
DistanceResult WeightedDistance(const FeatureVector* a, const FeatureVector* b, const CWeightSet* weights,
                                const CFuzzyTableSet* fuzzy, const int8_t* active, const DbMContext* ctx,
                                const int32_t* types, bool earlyStop, float threshold, ByteCostCache* cache) {
    if (!a || !b || !weights || !types) return DistanceResult();
    return distance(PointerView{a}, PointerView{b}, std::min(a->count, b->count), weights, fuzzy, active, ctx, types,
                    earlyStop, threshold, cache);
}
