#pragma once
// The join cost over the 72 bytes of each side, inline for the search's
// loop over the predecessors.
#include <cstdint>
#include <cstring>
#include <vector>

#include "feature_cost.h"
#include "voicefont/cost_models.h"

namespace voicefont::joins {

// The join features' layout and types (kJoinFeatureOffsets and
// kJoinFeatureTypes are made from these).
constexpr uint32_t kOffsets[kJoinFeatureCount] = {0, 12, 16, 20, 24, 28, 32, 36, 40, 52, 64};
constexpr int32_t kTypes[kJoinFeatureCount] = {
    kCatglTriple, kIntvlFloat, kIntvlFloat, kIntvlFloat, kIntvlFloat, kIntvlFloatFlatbot,
    kFbIncBias,   kFbDecBias,  kIntvlFloatFlatbotSpecial, kIntvlPitchVsTone, kVqIndex,
};

// A join vector's bytes, read at the layout's offsets.
struct View {
    const uint8_t* data;
    template <typename T>
    T word(uint32_t x, uint32_t k) const {
        T t;
        std::memcpy(&t, data + kOffsets[x] + 4 * k, 4);
        return t;
    }
    uint8_t byte(uint32_t x) const { return data[kOffsets[x]]; }
    int32_t i32(uint32_t x, uint32_t k) const { return word<int32_t>(x, k); }
    float f32(uint32_t x, uint32_t k) const { return word<float>(x, k); }
};

// Feature X's cost, its type and place known when compiled.
template <uint32_t X>
[[gnu::always_inline]] inline float FeatureCost(const uint8_t* a, const uint8_t* b, float w, float L, const DbMContext* ctx) {
    return costs::featureCost(View{a}, View{b}, X, kTypes[X], w, L, nullptr, nullptr, ctx);
}

// The right side's row of its phoneme's VQ distance table, found once for
// all its predecessors: feature 10 then costs as vqCost reckons it.
struct VqRow {
    bool ready = false;
    uint8_t symbol = 0;
    bool dummy = false;           // the symbol is the dummy phoneme
    const float* row = nullptr;   // none: every code costs as another symbol
    int32_t columns = 0;

    VqRow() = default;
    VqRow(const uint8_t* a, const DbMContext* ctx) {
        const View v{a};
        const int32_t ca = v.i32(10, 0);
        symbol = uint8_t(v.i32(10, 1));
        ready = ctx != nullptr;
        if (!ctx) return;
        dummy = symbol == ctx->dummy;
        const int slot = ctx->alphabet.indexOf[symbol];
        const VqTable* t = slot >= 0 && slot < 256 ? &ctx->vq.slots[slot] : nullptr;
        if (t && ca >= 0 && ca < t->rows && t->values.size() == size_t(t->rows) * size_t(t->columns)) {
            row = t->values.data() + size_t(ca) * size_t(t->columns);
            columns = t->columns;
        }
    }
    float cost(const uint8_t* b, float L) const {
        const View v{b};
        const int32_t cb = v.i32(10, 0);
        float c = 10.0f * L;
        if (symbol == uint8_t(v.i32(10, 1))) {
            if (dummy) c = 0.0f;
            else if (row && cb >= 0 && cb < columns) c = row[cb];
        }
        if (c > L) c = 2.0f * L;
        return c;
    }
};

// Feature x's cost through a switch, so that every formula is inlined into
// the loop over the steps.
[[gnu::always_inline]] inline float StepCost(uint32_t x, const uint8_t* a, const uint8_t* b, float w, float L,
                                             const DbMContext* ctx, const VqRow& vq) {
    static_assert(kJoinFeatureCount == 11);
    switch (x) {
        case 10:
            if (vq.ready) return vq.cost(b, L) * w;
            return FeatureCost<10>(a, b, w, L, ctx);
        case 0: return FeatureCost<0>(a, b, w, L, ctx);
        case 1: return FeatureCost<1>(a, b, w, L, ctx);
        case 2: return FeatureCost<2>(a, b, w, L, ctx);
        case 3: return FeatureCost<3>(a, b, w, L, ctx);
        case 4: return FeatureCost<4>(a, b, w, L, ctx);
        case 5: return FeatureCost<5>(a, b, w, L, ctx);
        case 6: return FeatureCost<6>(a, b, w, L, ctx);
        case 7: return FeatureCost<7>(a, b, w, L, ctx);
        case 8: return FeatureCost<8>(a, b, w, L, ctx);
        case 9: return FeatureCost<9>(a, b, w, L, ctx);
        default: return 0.0f;
    }
}

// The weighted distance of the right side `a` and the left side `b` over
// the steps, stopped once the sum reaches the threshold; `vq` is a's row
// or none.
[[gnu::always_inline]] inline DistanceResult Cost(const std::vector<JoinStep>& steps, const DbMContext* ctx,
                                                  const uint8_t* a, const uint8_t* b, bool earlyStop, float threshold,
                                                  const VqRow& vq = VqRow()) {
    DistanceResult r;
    for (const JoinStep& s : steps) {
        r.total += StepCost(s.feature, a, b, s.w, s.L, ctx, vq);
        if (earlyStop && r.total >= threshold) {
            r.stopped = 1;
            return r;
        }
    }
    return r;
}

}  // namespace voicefont::joins
