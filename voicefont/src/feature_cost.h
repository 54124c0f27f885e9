#pragma once
// The cost of one feature of two vectors by its type, over any way of
// reading the vectors' values, for the weighted distance and the join
// model's own loop.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "voicefont/feature_weights.h"

namespace voicefont::costs {

// The ramp of types 10 and 15: 0 in the middle half of [low, high], rising
// to L at its ends, 2L outside. A range of no width has no ramps.
inline float rampCost(float d, float low, float high, float L) {
    const float r = (high - low) / 4.0f;
    if (low + r <= d && d <= high - r) return 0.0f;
    if (r > 0.0f && high - r < d && d <= high) return (d - (high - r)) * L / r;
    if (r > 0.0f && low <= d && d < low + r) return (low + r - d) * L / r;
    return 2.0f * L;
}

// Reads a vector through its feature pointers.
struct PointerView {
    const FeatureVector* v;
    uint8_t byte(uint32_t x) const { return FvByte(v, x); }
    int32_t i32(uint32_t x, uint32_t k) const { return FvInt(v, x, k); }
    float f32(uint32_t x, uint32_t k) const { return FvFloat(v, x, k); }
};

template <typename V>
float vqCost(const V& a, const V& b, uint32_t x, const DbMContext* ctx, float L) {
    const int32_t ca = a.i32(x, 0), cb = b.i32(x, 0);
    const uint8_t sa = uint8_t(a.i32(x, 1)), sb = uint8_t(b.i32(x, 1));
    float c = 10.0f * L;
    if (sa == sb) {
        if (ctx && sa == ctx->dummy) {
            c = 0.0f;
        } else if (ctx) {
            // The phoneme's table is the slot of its alphabet index; a
            // missing table or a code outside it costs as another symbol.
            const int slot = ctx->alphabet.indexOf[sa];
            const VqTable* t = slot >= 0 && slot < 256 ? &ctx->vq.slots[slot] : nullptr;
            if (t && ca >= 0 && cb >= 0 && ca < t->rows && cb < t->columns &&
                t->values.size() == size_t(t->rows) * size_t(t->columns))
                c = t->values[size_t(ca) * size_t(t->columns) + size_t(cb)];
        }
    }
    if (c > L) c = 2.0f * L;
    return c;
}

template <typename V>
float featureCost(const V& a, const V& b, uint32_t x, int32_t type, float w, float L, const CFuzzyTableSet* fuzzy,
                  const int8_t* active, const DbMContext* ctx) {
    switch (type) {
        case kCatglU8: {
            const uint8_t va = a.byte(x), vb = b.byte(x);
            const CFuzzyTable* t = fuzzy && active ? FuzzyTableGet(fuzzy, active[x]) : nullptr;
            return t ? FuzzyByteCost(t, va, vb, w) : va == vb ? 0.0f : w;
        }
        case kCatglInteger: return a.i32(x, 0) == b.i32(x, 0) ? 0.0f : w;
        case kIntvlInteger:
        case kIntvlFloat: {
            float d = type == kIntvlInteger ? std::fabs(float(a.i32(x, 0)) - float(b.i32(x, 0)))
                                            : std::fabs(a.f32(x, 0) - b.f32(x, 0));
            if (d > L) d = 2.0f * L;
            return d * w;
        }
        case kCatglPair:
            return a.i32(x, 0) == b.i32(x, 0) && a.i32(x, 1) == b.i32(x, 1) ? 0.0f : w;
        case kCatglTriple:
            return a.i32(x, 0) == b.i32(x, 0) && a.i32(x, 1) == b.i32(x, 1) &&
                           a.i32(x, 2) == b.i32(x, 2)
                       ? 0.0f
                       : w;
        case kIntvlRelative: return RelativeCost(a.byte(x), b.byte(x), w, L);
        case kIntvlFloatBoolean: return std::fabs(a.f32(x, 0) - b.f32(x, 0)) > L ? L * w : 0.0f;
        case kIntvlFloatFlatbot: {
            const float va = a.f32(x, 0), vb = b.f32(x, 0), h = L / 2.0f;
            if (va >= vb || va < vb - L) return 2.0f * L * w;
            if (vb - h <= va) return 0.0f;
            return h > 0.0f ? (vb - h - va) * L / h * w : 2.0f * L * w;
        }
        case kIntvlFloatFlatbotSpecial: {
            const float low = a.f32(x, 1), high = a.f32(x, 2);
            if (low != b.f32(x, 1)) std::printf("DEBUG  %f   != %f\n", double(low), double(b.f32(x, 1)));
            // A target phoneme without a duration range compares nothing.
            if (low < 0.0f || high < 0.0f) return 0.0f;
            return rampCost(a.f32(x, 0) + b.f32(x, 0), low, high, L) * w;
        }
        case kIntvlFloatCandInTgtRange:
            return AnchorRangeCost(b.f32(x, 1), a.f32(x, 2), a.f32(x, 3), a.f32(x, 4),
                                   a.f32(x, 5), w, L);
        case kFbIncBias: {
            const float d = a.f32(x, 0) - b.f32(x, 0);
            if (d < 0.0f || d > L) return 2.0f * L * w;
            if (L / 2.0f <= d) return (2.0f * d - L) * w;
            return 0.0f;
        }
        case kFbDecBias: {
            const float d = a.f32(x, 0) - b.f32(x, 0);
            if (d > 0.0f || d < -L) return 2.0f * L * w;
            if (d <= -L / 2.0f) return (-2.0f * d - L) * w;
            return 0.0f;
        }
        case kVqIndex: return vqCost(a, b, x, ctx, L) * w;
        case kIntvlPitchVsTone:
            return rampCost(a.f32(x, 0) - b.f32(x, 0), a.f32(x, 1), a.f32(x, 2), L) * w;
        default: return 0.0f;  // no formula (INTVL_FLOAT_VECT)
    }
}


}  // namespace voicefont::costs
