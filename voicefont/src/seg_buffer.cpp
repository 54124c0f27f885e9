/*
 * Holds one unit's speech as SampleItems in frame a, with frame b as a spare for rebuilding.
 * Positions of phonemes in the samples come from the prosody spans in milliseconds, laid after a
 * lead of leftWidening milliseconds. The rate, widening and prosody must therefore be set before
 * samples are tagged, marked or re-timed. Tagging stamps each phoneme's counter tag and flags. The
 * marking calls add question-end, join-margin and fade changes, and SBBuffChangeDurations attaches
 * time-scale factors or rebuilds the frame with stretched pauses. SBBuffNextItem then reads the
 * frame out from readPos.
 */
#include "voicefont/seg_buffer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "item_runs.h"
#include "voicefont/segment_db.h"
#include "voicefont/sig_helpers.h"

namespace {

using voicefont::items::imageOf;
using voicefont::items::SetBits;

int64_t leadSamples(const SBBuff* sb) {
    // For example, rate 22050 and a 10 ms widening give floor(220.5) = 220 lead samples. The lead
    // is capped at the frame length; a negative or NaN value gives 0.
    double n = std::floor(double(sb->a->rate) * sb->leftWidening * 0.001);
    if (!(n > 0)) return 0;
    return int64_t(std::min(n, double(sb->a->length)));
}

// Calls f(i, begin, end) for every phoneme i whose samples [begin, end] are
// not empty, in order; returns the index of the last sample walked. A span
// that runs backwards only delays the next phoneme's start.
template <typename F>
int64_t walkPhonemes(const SBBuff* sb, F f) {
    // Ends accumulate in double from the lead and are rounded to the nearest sample. With rate
    // 22050, a lead of 220 and spans of 10 and 20 ms, the ends fall at 440.5 and 881.5, so phoneme
    // 0 gets samples 220 to 441 and phoneme 1 gets 442 to 882. Once an end reaches the last index,
    // later phonemes get nothing.
    const int64_t lastIndex = int64_t(sb->a->length) - 1;
    const double perMs = double(sb->a->rate) * 0.001;
    int64_t done = leadSamples(sb) - 1;
    double e = double(done + 1);
    for (uint32_t i = 0; i < sb->prosody.count; ++i) {
        e += double(UnitProsodySpan(&sb->prosody, i)) * perMs;
        double x = std::floor(e + 0.5);
        if (!(x > double(done))) continue;
        int64_t last = x >= double(lastIndex) ? lastIndex : int64_t(x);
        if (last <= done) continue;
        f(i, done + 1, last);
        done = last;
    }
    return done;
}

bool joinable(const DbMContext* ctx, uint8_t symbol) {
    return symbol != kPauseSymbol && DbMPhPX(ctx, symbol) != 0;
}

int appendStretchedPause(CSigFrame* dst, const CSigFrame* src, int64_t begin, int64_t end, float f, float tolerance) {
    CSigFrame seg, out;
    seg.rate = src->rate;
    if (!SigFrameCopyRangeInto(&seg, src, int32_t(begin), int32_t(end))) return 0;
    if (!(f > 0.0f) || !std::isfinite(f)) f = 1.0f;
    // The output capacity is twice the stretched length plus 500, capped at 1e8. An invalid factor
    // stretches by 1. Factors are cleared afterwards because the stretch has already applied the
    // time change.
    double room = std::round(2.0 * f * double(seg.length) + 500.0);
    if (!SigFrameGrow(&out, uint32_t(std::min(room, 1e8))) || !OlaTimeStretch(&seg, &out, tolerance, 1.0f / f))
        return 0;
    SigFrameSetFactors(&out, 0.0f);
    return SigFrameAppend(dst, &out);
}

// Items of the samples with the fields of `fields` (whose value is not
// used): eight at a time, each sample widened to 32 bits and converted
// (exactly), then paired with the fields.
void convertSamples(SampleItem* out, const int16_t* samples, size_t n, const SampleItem& fields) {
    size_t i = 0;
#if defined(__SSE2__)
    static_assert(offsetof(SampleItem, value) == 0 && offsetof(SampleItem, tag) == 4);
    // The upper 32 bits of the fields' image (tag, flags, factor) become a second float lane,
    // interleaved with each value. Each sample is duplicated into both halves of a 32-bit lane and
    // shifted right by 16 to sign-extend it.
    const __m128 f = _mm_castsi128_ps(_mm_set1_epi32(int32_t(imageOf(fields) >> 32)));
    for (; i + 8 <= n; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
        const __m128 lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
        const __m128 hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
        float* o = reinterpret_cast<float*>(out + i);
        _mm_storeu_ps(o, _mm_unpacklo_ps(lo, f));
        _mm_storeu_ps(o + 4, _mm_unpackhi_ps(lo, f));
        _mm_storeu_ps(o + 8, _mm_unpacklo_ps(hi, f));
        _mm_storeu_ps(o + 12, _mm_unpackhi_ps(hi, f));
    }
#endif
    // Handles the n mod 8 remainder, or every sample without SSE2.
    for (; i < n; ++i) {
        out[i] = fields;
        out[i].value = float(samples[i]);
    }
}

// The stored time-scale factor of phoneme i: none (0) unless positive.
int16_t storedFactor(const SBBuff* sb, uint32_t i) {
    const float f = UnitProsodyFactor(&sb->prosody, i);
    return f > 0.0f ? FactorToItem(f) : 0;
}

// Calls f(begin, end, fields) for the runs of items of one phoneme, in
// order: the lead, each phoneme's and those after the last, with the tag of
// the phoneme's counter (which goes on at each change of symbol), pause
// items marked, for the output's edge fades, and with `timed` each
// phoneme's own items its time-scale factor. Returns the last symbol.
template <typename F>
uint8_t tagRuns(const SBBuff* sb, int32_t* counter, uint8_t previous, bool timed, F f) {
    // The counter goes up only when the symbol differs from the last one seen, starting from
    // `previous`, so a run that continues the prior buffer's last symbol keeps its tag. Tags are
    // (counter & 63) << 2 and repeat every 64 changes. The lead takes the first symbol and samples
    // after the walk take the last. With no phonemes, nothing is tagged.
    const CUnitProsody* p = &sb->prosody;
    uint8_t s = previous;
    auto enter = [&](uint8_t symbol, int64_t begin, int64_t end, int16_t factor) {
        if (symbol != s) ++*counter;
        f(begin, end,
          SampleItem{0.0f, uint8_t((uint32_t(*counter) & 63u) << 2), uint8_t(symbol == kPauseSymbol ? kItemPause : 0),
                     factor});
        s = symbol;
    };
    const int64_t lead = leadSamples(sb);
    if (lead >= 1 && p->count > 0) enter(p->symbols[0], 0, lead - 1, 0);
    const int64_t done = walkPhonemes(sb, [&](uint32_t i, int64_t b, int64_t e) {
        enter(p->symbols[i], b, e, timed ? storedFactor(sb, i) : int16_t(0));
    });
    if (done + 1 < int64_t(sb->a->length) && p->count > 0)
        enter(p->symbols[p->count - 1u], done + 1, int64_t(sb->a->length) - 1, 0);
    return s;
}

}  // namespace

SBBuff* SBBuffNew() {
    SBBuff* sb = new (std::nothrow) SBBuff();
    if (!sb) return nullptr;
    sb->a = SigFrameNew(0);
    sb->b = SigFrameNew(0);
    if (!sb->a || !sb->b) {
        SBBuffFree(sb);
        return nullptr;
    }
    // At 22050 this sets both margins to floor(264.6) = 264 samples.
    SBBuffSetRate(sb, 22050.0f);
    return sb;
}

void SBBuffFree(SBBuff* sb) {
    if (!sb) return;
    SigFrameFree(sb->a);
    SigFrameFree(sb->b);
    delete sb;
}

// Prosody, widening and margins are left as they are.
void SBBuffReset(SBBuff* sb) {
    if (!sb) return;
    sb->a->length = 0;
    sb->b->length = 0;
    sb->readPos = 0;
}

void SBBuffSetRate(SBBuff* sb, float rate) {
    if (!sb) return;
    sb->a->rate = sb->b->rate = rate;
    double m = std::floor(double(rate) * 0.012);
    sb->headMargin = sb->tailMargin = m > 0 ? int32_t(std::min(m, 1e9)) : 0;
}

float SBBuffMarginMs(const SBBuff* sb) {
    if (!sb || !(sb->a->rate > 0)) return 0.0f;
    // Converts the head margin back to milliseconds; 264 samples at 22050 give about 11.97 ms.
    return float(2.0 * sb->headMargin * 1000.0 / (2.0 * sb->a->rate));
}

void SBBuffSetWidening(SBBuff* sb, float left, float right) {
    if (!sb) return;
    sb->leftWidening = left;
    sb->rightWidening = right;
}

int SBBuffResize(SBBuff* sb, uint32_t n) { return sb ? SigFrameGrow(sb->a, n) : 0; }

int SBBuffAppendSamples(SBBuff* sb, const int16_t* samples, uint32_t n) {
    // Refuses when length plus n would overflow 32 bits.
    if (!sb || (n > 0 && !samples) || n > UINT32_MAX - sb->a->length) return 0;
    if (!SigFrameGrow(sb->a, sb->a->length + n)) return 0;
    convertSamples(sb->a->items + sb->a->length, samples, n, SampleItem{});
    sb->a->length += n;
    return 1;
}

uint8_t SBBuffTagPhonemes(SBBuff* sb, int32_t* counter, uint8_t previous) {
    if (!sb || !counter) return previous;
    SampleItem* items = sb->a->items;
    // The join flags stay.
    const uint64_t keep = ~imageOf(SampleItem{0.0f, uint8_t(~kTagJoinFlags), 0xFF, 0});
    return tagRuns(sb, counter, previous, false, [&](int64_t begin, int64_t end, const SampleItem& fields) {
        SetBits(items + begin, size_t(end - begin + 1), keep, imageOf(fields));
    });
}

// Replaces the frame's contents with n samples, tagged and carrying each phoneme's factor. `at`
// tracks items already made, so gaps before a run are filled with plain fields. `previous` is
// updated for the next buffer.
int SBBuffSetTaggedSamples(SBBuff* sb, const int16_t* samples, uint32_t n, int32_t* counter, uint8_t* previous) {
    if (!sb || !counter || !previous || (n > 0 && !samples)) return 0;
    sb->a->length = 0;
    if (!SigFrameGrow(sb->a, n)) return 0;
    sb->a->length = n;
    SampleItem* items = sb->a->items;
    int64_t at = 0;  // items made
    *previous = tagRuns(sb, counter, *previous, true, [&](int64_t begin, int64_t end, const SampleItem& fields) {
        convertSamples(items + at, samples + at, size_t(begin - at), SampleItem{});
        convertSamples(items + begin, samples + begin, size_t(end - begin + 1), fields);
        at = end + 1;
    });
    convertSamples(items + at, samples + at, size_t(int64_t(n) - at), SampleItem{});
    return 1;
}

// Flags items from phoneme `from` on, adding last-syllable for phonemes at or beyond `last`. The
// lead is flagged as phoneme 0 only when `from` is 0. Samples after the walk take the highest
// phoneme index walked, or `from` if none was.
void SBBuffMarkQuestionEnd(SBBuff* sb, uint32_t from, uint32_t last) {
    if (!sb || from >= sb->prosody.count) return;
    CSigFrame* f = sb->a;
    auto mark = [&](int64_t begin, int64_t end, uint32_t i) {
        const uint8_t flags = uint8_t(kItemQuestionEnd | (i >= last ? kItemLastSyllable : 0));
        SetBits(f->items + begin, size_t(end - begin + 1), ~uint64_t(0), imageOf(SampleItem{0.0f, 0, flags, 0}));
    };
    const int64_t lead = leadSamples(sb);
    if (from == 0 && lead >= 1) mark(0, lead - 1, 0);
    uint32_t after = from;
    const int64_t done = walkPhonemes(sb, [&](uint32_t i, int64_t b, int64_t e) {
        if (i >= from) mark(b, e, i);
        after = std::max(after, i);
    });
    if (done + 1 < int64_t(f->length)) mark(done + 1, int64_t(f->length) - 1, after);
}

// The head margin covers headMargin + 1 items and the tail margin covers tailMargin items, both
// clamped to the frame length. At 22050 that is 265 and 264. Each edge is marked only inside a
// batch and when its phoneme is joinable.
void SBBuffMarkJoinMargins(SBBuff* sb, const DbMContext* ctx, bool firstOfBatch, bool lastOfBatch) {
    if (!sb || !ctx || sb->prosody.count == 0) return;
    CSigFrame* f = sb->a;
    const int64_t len = f->length;
    if (!firstOfBatch && joinable(ctx, sb->prosody.symbols[0])) {
        int64_t n = std::min<int64_t>(int64_t(sb->headMargin) + 1, len);
        SetBits(f->items, size_t(std::max<int64_t>(n, 0)), ~uint64_t(0), imageOf(SampleItem{0.0f, kTagHeadMargin, 0, 0}));
    }
    if (!lastOfBatch && joinable(ctx, sb->prosody.symbols[sb->prosody.count - 1u])) {
        int64_t n = std::max<int64_t>(std::min<int64_t>(sb->tailMargin, len), 0);
        SetBits(f->items + (len - n), size_t(n), ~uint64_t(0), imageOf(SampleItem{0.0f, kTagTailMargin, 0, 0}));
    }
}

// Runs only when the last phoneme's DbMPhPX is 0. It is a linear 15 ms ramp, floor(330.75 + 0.5) =
// 331 items at 22050. Item j is scaled by (n-j)/n, so the last item keeps 1/331 rather than
// reaching zero.
void SBBuffFadeOut(SBBuff* sb, const DbMContext* ctx) {
    if (!sb || !ctx || sb->prosody.count == 0) return;
    if (DbMPhPX(ctx, sb->prosody.symbols[sb->prosody.count - 1u]) != 0) return;
    CSigFrame* f = sb->a;
    int64_t n = std::min<int64_t>(int64_t(std::floor(double(f->rate) * 15 * 0.001 + 0.5)), f->length);
    for (int64_t j = 0; j < n; ++j) f->items[f->length - n + j].value *= float(double(n - j) / double(n));
}

// A 2 ms ramp, 44 items at 22050, scaled by i/n, so the first item becomes 0.
void SBBuffFadeIn(SBBuff* sb, const DbMContext* ctx) {
    if (!sb || !ctx || sb->prosody.count == 0) return;
    if (DbMPhPX(ctx, sb->prosody.symbols[0]) != 0) return;
    CSigFrame* f = sb->a;
    int64_t n = std::min<int64_t>(int64_t(std::floor(double(f->rate) * 2 * 0.001 + 0.5)), f->length);
    for (int64_t i = 0; i < n; ++i) f->items[i].value *= float(double(i) / double(n));
}

// Only phonemes that get samples count, so a pause with an empty span does not.
bool SBBuffStretchesPause(const SBBuff* sb) {
    bool pause = false;
    if (sb) walkPhonemes(sb, [&](uint32_t i, int64_t, int64_t) { pause = pause || sb->prosody.symbols[i] == kPauseSymbol; });
    return pause;
}

// Without a walked pause, factors are stamped in place. Otherwise frame b is rebuilt from the
// lead, the stretched pauses, the other phonemes with their factors and the tail, then swapped
// with a. On failure a keeps its old items and 0 is returned.
int SBBuffChangeDurations(SBBuff* sb, float tolerance) {
    if (!sb) return 0;
    CSigFrame* a = sb->a;
    auto setFactors = [&](SampleItem* it, size_t n, uint32_t i) {
        SetBits(it, n, ~voicefont::items::kFactorBits, imageOf(SampleItem{0.0f, 0, 0, storedFactor(sb, i)}));
    };
    // The phonemes' items lie one after another from the lead on: unless a
    // pause is stretched, the frame keeps its items and only takes factors.
    if (!SBBuffStretchesPause(sb)) {
        walkPhonemes(sb, [&](uint32_t i, int64_t begin, int64_t end) { setFactors(a->items + begin, size_t(end - begin + 1), i); });
        sb->readPos = 0;
        return 1;
    }
    CSigFrame* b = sb->b;
    b->length = 0;
    b->rate = a->rate;
    if (!SigFrameGrow(b, a->length)) return 0;
    if (!SigFrameAppendItems(b, a->items, uint32_t(leadSamples(sb)))) return 0;
    bool ok = true;
    int64_t done = walkPhonemes(sb, [&](uint32_t i, int64_t begin, int64_t end) {
        if (!ok) return;
        if (sb->prosody.symbols[i] == kPauseSymbol) {
            ok = appendStretchedPause(b, a, begin, end, UnitProsodyFactor(&sb->prosody, i), tolerance) != 0;
            return;
        }
        const uint32_t from = b->length;
        ok = SigFrameAppendItems(b, a->items + begin, uint32_t(end - begin + 1)) != 0;
        if (ok) setFactors(b->items + from, b->length - from, i);
    });
    if (!ok || !SigFrameAppendItems(b, a->items + (done + 1), uint32_t(int64_t(a->length) - (done + 1)))) return 0;
    // b now holds the old items and serves as the spare next time.
    std::swap(sb->a, sb->b);
    sb->readPos = 0;
    return 1;
}

// A null buffer counts as exhausted.
bool SBBuffExhausted(const SBBuff* sb) { return !sb || sb->readPos >= sb->a->length; }

// Reads the frame as it stands, so the tagging, marking and duration calls must come first.
int SBBuffNextItem(SBBuff* sb, SampleItem* out) {
    if (SBBuffExhausted(sb) || !out) return 0;
    *out = sb->a->items[sb->readPos++];
    return 1;
}
