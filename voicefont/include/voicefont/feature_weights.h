#pragma once
// Feature vectors, weight sets and the weighted distance that both cost
// models of the unit selection use, and the fuzzy tables that grade
// categorical target features by similarity.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "voicefont/segment_db.h"
#include "voicefont/voice_ini.h"

// Feature types: the codes the models' type tables hold; the names are the
// keywords of the weights sections.
enum FeatureType : int32_t {
    kCatglU8 = 0,
    kCatglInteger = 1,
    kIntvlInteger = 2,
    kIntvlFloat = 3,
    kCatglPair = 4,
    kCatglTriple = 5,
    kIntvlRelative = 6,
    kIntvlFloatBoolean = 7,
    kIntvlFloatFlatbot = 8,
    kIntvlFloatVect = 9,
    kIntvlFloatFlatbotSpecial = 10,
    kIntvlFloatCandInTgtRange = 11,
    kFbIncBias = 12,
    kFbDecBias = 13,
    kVqIndex = 14,
    kIntvlPitchVsTone = 15,
    kUnknownFeatureType = 16,
};
int32_t FeatureTypeFromName(const char* name);  // kUnknownFeatureType when unknown

// A duration range bound below 0 means the target phoneme has no range.
inline constexpr float kNoDurationRange = -1.0f;

// A count and one pointer per feature into one data block, features laid
// out in order without gaps. Values are read and written through the
// helpers below (the block has no alignment).
struct FeatureVector {
    uint32_t count = 0;
    uint32_t bytes = 0;
    uint8_t** features = nullptr;
    uint8_t* data = nullptr;
};
// Null when the sizes do not add up to `totalBytes` or memory is short.
FeatureVector* FeatureVectorNew(uint32_t count, const uint8_t* sizes, uint32_t totalBytes);
void FeatureVectorFree(FeatureVector* v);
void FeatureVectorClear(FeatureVector* v);  // all bytes 0
// Inline: the cost models read and write them per feature of every candidate.
inline uint8_t FvByte(const FeatureVector* v, uint32_t feature) { return *v->features[feature]; }
inline void FvSetByte(FeatureVector* v, uint32_t feature, uint8_t value) { *v->features[feature] = value; }
// Word `word` (32 bits) of a feature.
template <typename T>
inline T FvWord(const FeatureVector* v, uint32_t feature, uint32_t word) {
    T x;
    std::memcpy(&x, v->features[feature] + 4 * word, 4);
    return x;
}
template <typename T>
inline void FvSetWord(FeatureVector* v, uint32_t feature, uint32_t word, T x) {
    std::memcpy(v->features[feature] + 4 * word, &x, 4);
}
inline float FvFloat(const FeatureVector* v, uint32_t feature, uint32_t word = 0) {
    return FvWord<float>(v, feature, word);
}
inline void FvSetFloat(FeatureVector* v, uint32_t feature, uint32_t word, float value) {
    FvSetWord(v, feature, word, value);
}
inline int32_t FvInt(const FeatureVector* v, uint32_t feature, uint32_t word = 0) {
    return FvWord<int32_t>(v, feature, word);
}
inline void FvSetInt(FeatureVector* v, uint32_t feature, uint32_t word, int32_t value) {
    FvSetWord(v, feature, word, value);
}

// Vectors from a fixed pool: n headers, n x count pointers and n x bytes of
// data in three allocations; Reset makes every slot free again.
class FeatureVectorPool {
public:
    // n of 0 gives 1500 slots.
    FeatureVectorPool(uint32_t n, uint32_t count, const uint8_t* sizes, uint32_t totalBytes);
    bool ok() const { return ok_; }
    FeatureVector* Take();  // null when every slot is used
    void Reset() { used_ = 0; }
    uint32_t used() const { return used_; }
    uint32_t capacity() const { return slots_; }

private:
    bool ok_ = false;
    uint32_t slots_ = 0, used_ = 0, count_ = 0, bytes_ = 0;
    std::vector<uint8_t> sizes_;
    std::unique_ptr<FeatureVector[]> headers_;
    std::unique_ptr<uint8_t*[]> pointers_;
    std::unique_ptr<uint8_t[]> data_;
};

struct CWeightItem {
    float weight = 0.0f;
    float limit = 0.0f;
    int16_t zero = 0;  // 1 when the weight read was 0
    int32_t type = kCatglU8;
};

inline constexpr uint32_t kMaxWeightFeatures = 255;

struct CWeightSet {
    std::vector<CWeightItem> items;
    int16_t normalised = 0;
    float maxWeight = 0.0f;
    int16_t maxWeightSet = 0;
    std::vector<uint8_t> order;  // features the distance visits, heaviest first
};

// The sub-section WEIGHTS of `section`: 1, or 0 when the section is missing,
// holds no line, a bad number or an unknown type name.
int WeightSetLoad(CWeightSet* set, const CVoiceIni* ini, const char* section);
// Divides by the weighted sum; 0 (and not normalised) when the sum is 0.
int WeightSetNormalise(CWeightSet* set);
float WeightSetLargest(const CWeightSet* set);
void WeightSetSetWeight(CWeightSet* set, uint32_t feature, float weight);
float WeightSetWeight(const CWeightSet* set, uint32_t feature);
void WeightSetSetMaxWeight(CWeightSet* set, float maxWeight);
float WeightSetMaxWeight(const CWeightSet* set);
// 0 when the feature counts differ.
int WeightSetCopy(CWeightSet* dst, const CWeightSet* src);
void WeightSetRebuildOrder(CWeightSet* set);

// Fuzzy tables.
inline constexpr int kFuzzyTableSlots = 30;
inline constexpr int kFuzzyMaxGroups = 20;
inline constexpr uint8_t kFuzzySpecial1 = 'e';
inline constexpr uint8_t kFuzzySpecial2 = 'f';

struct CFuzzyTable {
    std::string name;
    std::unique_ptr<CCharIndexMap> map;  // none: a numeric table
    uint8_t scopeValue = 0;
    uint16_t size = 0;
    std::vector<uint8_t> matrix;  // size x size; row = target value
};

struct CFuzzyTableSet {
    std::unique_ptr<CFuzzyTable> tables[kFuzzyTableSlots];
    int highest = -1;
    std::vector<int8_t> defaults;  // per feature: table number, -1 none
};

// FUZZY_TABLES and every table it names: 1, or 0 on the first failure.
int FuzzyTablesLoad(CFuzzyTableSet* set, const CVoiceIni* ini);
// Token 3 of each line of `weightsSection`'s WEIGHTS names feature i's
// default table, for `featureCount` features.
void FuzzyDefaultsLoad(CFuzzyTableSet* set, const CVoiceIni* ini, const char* weightsSection, uint32_t featureCount);
// Table section `section` under number `number`; 1 or 0 (the slot then
// holds a table named "FAILED TO LOAD TABLE").
int FuzzyTableLoad(CFuzzyTableSet* set, const CVoiceIni* ini, int number, const char* section);
const CFuzzyTable* FuzzyTableGet(const CFuzzyTableSet* set, int number);  // null when none

enum FuzzyLookup { kFuzzyNotFound = 0, kFuzzyValue = 1, kFuzzySpecialOne = 2, kFuzzySpecialTwo = 3 };
FuzzyLookup FuzzyTableLookup(const CFuzzyTable* table, uint8_t target, uint8_t candidate, float* value);

// Costs of single features, shared by the weighted distance and the cost
// models' own loops over values they keep unpacked.
inline float RelativeCost(int va, int vb, float w, float L) {
    if (va == vb) return 0.0f;
    // A target of 0 gives no ratio: any other value is beyond the limit, as
    // is a difference of 256 % or more.
    if (va == 0) return w;
    const int v = (va - vb) * 100 / va;
    const int m = v < 0 ? -v : v;
    return m >= 256 || float(m) > L ? w : 0.0f;
}
// Candidate value v against the target's anchors a0 <= a1 <= a2 <= a3.
inline float AnchorRangeCost(float v, float a0, float a1, float a2, float a3, float w, float L) {
    auto within = [](float x, float lo, float hi) { return lo < hi && lo <= x && x < hi; };
    if (a1 <= v && v < a2) return 0.0f;
    if (within(v, a0, a1)) return (a1 - v) * L / (a1 - a0) * w;
    if (within(v, a2, a3)) return (v - a2) * L / (a3 - a2) * w;
    return 2.0f * L * w;
}

// Type 0 through a fuzzy table.
float FuzzyByteCost(const CFuzzyTable* table, uint8_t va, uint8_t vb, float w);

// The weighted distance of target (or right side) `a` and candidate (or
// left side) `b`. `active` gives per feature the fuzzy table number (-1
// none); `types` the model's type per feature. With `earlyStop` the sum
// ends as soon as it reaches `threshold`.
struct DistanceResult {
    float total = 0.0f;
    int stopped = 0;
};
// The costs of one-byte features against one fixed `a` (a target and its
// weights and tables), by the other side's byte; NaN where not yet known.
struct ByteCostCache {
    explicit ByteCostCache(uint32_t n) : features(n), costs(size_t(n) * 256), rowGeneration(n, 0) {}
    // All unknown: `a`, the weights or the tables changed. A feature's row
    // is cleared when it is next used, so features the early stop never
    // reaches cost nothing.
    void Forget();
    float* Row(uint32_t feature);
    uint32_t features;
    uint32_t generation = 1;
    std::vector<float> costs;  // features x 256
    std::vector<uint32_t> rowGeneration;
};
// With `cache`, the costs of one-byte features are taken from it and
// filled in; the sums are the same as without.
DistanceResult WeightedDistance(const FeatureVector* a, const FeatureVector* b, const CWeightSet* weights,
                                const CFuzzyTableSet* fuzzy, const int8_t* active, const DbMContext* ctx,
                                const int32_t* types, bool earlyStop, float threshold,
                                ByteCostCache* cache = nullptr);
