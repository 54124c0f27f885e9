#pragma once
// Runs of sample items handled as whole 64-bit words: a field set on every
// item, or the first item with a flag, costs a load, a mask and a store
// per item instead of a byte access each, and the loops vectorise.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "voicefont/sig_frame.h"

namespace voicefont::items {

// The item's bytes as one word, in whatever order the machine keeps them.
constexpr uint64_t imageOf(const SampleItem& x) { return std::bit_cast<uint64_t>(x); }

// The bits of the fields, and of the value (whatever is not a field).
inline constexpr uint64_t kTagBits = imageOf(SampleItem{0.0f, 0xFF, 0, 0});
inline constexpr uint64_t kZeroBits = imageOf(SampleItem{0.0f, 0, 0xFF, 0});
inline constexpr uint64_t kFactorBits = imageOf(SampleItem{0.0f, 0, 0, -1});
inline constexpr uint64_t kValueBits = ~(kTagBits | kZeroBits | kFactorBits);

inline uint64_t load(const SampleItem* it) {
    uint64_t w;
    std::memcpy(&w, it, sizeof w);
    return w;
}

// Every item of the run becomes (image & keep) | set.
inline void SetBits(SampleItem* it, size_t n, uint64_t keep, uint64_t set) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi64x(int64_t(keep)), s = _mm_set1_epi64x(int64_t(set));
    for (; i + 4 <= n; i += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(it + i);
        _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), k), s));
        _mm_storeu_si128(p + 1, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p + 1), k), s));
    }
#endif
    for (; i < n; ++i) {
        const uint64_t w = (load(it + i) & keep) | set;
        std::memcpy(static_cast<void*>(it + i), &w, sizeof w);
    }
}

// The first item of the run whose image has any of `bits`; n when none.
inline size_t FindBits(const SampleItem* it, size_t n, uint64_t bits) {
    size_t k = 0;
#if defined(__SSE2__)
    // Eight items a step up to the four that hold the first.
    const __m128i b = _mm_set1_epi64x(int64_t(bits)), none = _mm_setzero_si128();
    for (; k + 8 <= n; k += 8) {
        const __m128i* p = reinterpret_cast<const __m128i*>(it + k);
        const __m128i x = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                       _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(x, b), none)) != 0xFFFF) break;
    }
#endif
    while (k + 4 <= n && !((load(it + k) | load(it + k + 1) | load(it + k + 2) | load(it + k + 3)) & bits)) k += 4;
    for (; k < n; ++k)
        if (load(it + k) & bits) return k;
    return n;
}

}  // namespace voicefont::items
