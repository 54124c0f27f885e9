#include "voicefont/wsola.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "wide_vectors.h"

namespace {

constexpr double kPi = std::numbers::pi;

struct Geometry {
    int32_t n, t, s, l;
};

bool geometryOf(float rateKhz, float frameMs, float toleranceMs, Geometry* out) {
    double n = std::floor(double(frameMs) * double(rateKhz));
    double t = std::floor(double(toleranceMs) * double(rateKhz));
    // Frames stay far below a second of audio at any real rate.
    if (!(n >= 2 && n <= 1e5) || !(t >= 0 && t <= 1e5)) return false;
    Geometry g{int32_t(n), int32_t(t), 0, 0};
    g.s = g.t < g.n ? g.t : 2 * g.t - g.n;
    g.l = 2 * g.t + g.s + 3 * g.n;
    *out = g;
    return true;
}

void setHop(WSOLA* w, float factor) {
    double g = std::floor(double(factor) * w->n + 0.5);
    // At least one sample a step, and no more than a frame holds.
    w->g = int32_t(std::clamp(g, 1.0, double(w->frameLength)));
    w->factor = float(w->g) / float(w->n);
    w->carried = w->frameLength - w->g;
}

void zeroFrames(WSOLA* w) {
    std::fill(w->track.begin(), w->track.end(), SampleItem{});
    // Silence at factor 1, and no pause.
    w->plainRun = w->frameLength;
    w->sincePause = int64_t(1) << 40;
    for (int k = 0; k < 2; ++k) {
        w->decimated[k] = false;
        w->at[k] = 0;
        SigFrameZero(&w->half[k]);
        SigFrameZero(&w->quarter[k]);
        w->half[k].length = uint32_t(w->frameLength / 2);
        w->quarter[k].length = uint32_t(w->frameLength / 4);
    }
}

int applyGeometry(WSOLA* w, const Geometry& g, bool creating) {
    std::vector<float> window;
    const int32_t len = 2 * g.n;
    if (creating || len != w->windowLength) {
        try {
            window.resize(size_t(len));
        } catch (const std::bad_alloc&) {
            return 0;
        }
        for (int32_t i = 0; i < len; ++i)
            window[size_t(i)] = creating ? float((1 - std::cos(kPi * i / g.n)) / 2)
                                         : float((1 - std::cos(2 * kPi * i / (len - 1))) / 2);
    }
    for (int k = 0; k < 2; ++k) {
        if (!SigFrameGrow(&w->half[k], uint32_t(g.l / 2)) ||
            !SigFrameGrow(&w->quarter[k], uint32_t(g.l / 4)))
            return 0;
        // Kept when the size stays: they may hold a decimated frame still
        // in use, and only their middles are ever written.
        const size_t pads = 2 * size_t(WSOLA::kPad);
        try {
            for (auto [v, len] : {std::pair{&w->fullV[k], g.l}, {&w->halfV[k], g.l / 2}, {&w->quarterV[k], g.l / 4}})
                if (v->size() != size_t(len) + pads) v->assign(size_t(len) + pads, 0.0);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    try {
        // Kept when the size stays, like the frames it holds.
        const size_t track = size_t(g.l) * WSOLA::kTrackFrames;
        if (w->track.size() != track) w->track.assign(track, SampleItem{});
        w->split.resize(size_t(g.l) + 2 * WSOLA::kPad + 8);
        w->lagMatch.resize(size_t(g.l) + 2);
        w->lagAhead.resize(size_t(g.l) + 2);
        w->hop.resize(size_t(g.n));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!window.empty()) {
        w->window.swap(window);
        w->windowLength = len;
    }
    const bool moved = g.l != w->frameLength || g.n != w->n || g.t != w->t;
    w->n = g.n;
    w->t = g.t;
    w->searchStart = g.s;
    w->frameLength = g.l;
    setHop(w, w->factor);
    if (moved) {
        zeroFrames(w);
        w->bestPos[0] = w->bestPos[1] = 0;
        w->period = 0;
        w->periodDoubtful = false;
        w->sign = 1.0f;
    }
    return 1;
}

int regeometry(WSOLA* w, float rateKhz, float frameMs, float toleranceMs) {
    Geometry g;
    if (!w || !geometryOf(rateKhz, frameMs, toleranceMs, &g) || !applyGeometry(w, g, false)) return 0;
    w->rateKhz = rateKhz;
    w->frameMs = frameMs;
    w->toleranceMs = toleranceMs;
    return 1;
}

// Sums of the products of y[0..k) with xc[j + i .. ] for 4G lanes i, in
// P chains a lane: xc + j + 4g + p for g < G. With P = 1 each lane sums in
// its own order; more chains only where every sum is exact anyway.
template <int G, int P>
inline void sumLanes(const double* xc, const double* y, int64_t k, voicefont::V4d* out) {
    voicefont::V4d acc[P][G] = {};
    int64_t j = 0;
    for (; j + P <= k; j += P) {
#pragma GCC unroll 4
        for (int p = 0; p < P; ++p) {
            const double v = y[j + p];
#pragma GCC unroll 6
            for (int g = 0; g < G; ++g) {
                voicefont::V4d a;
                std::memcpy(&a, xc + j + p + 4 * g, sizeof a);
                acc[p][g] += a * v;
            }
        }
    }
    for (; j < k; ++j) {
        const double v = y[j];
#pragma GCC unroll 6
        for (int g = 0; g < G; ++g) {
            voicefont::V4d a;
            std::memcpy(&a, xc + j + 4 * g, sizeof a);
            acc[0][g] += a * v;
        }
    }
#pragma GCC unroll 6
    for (int g = 0; g < G; ++g) {
        out[g] = acc[0][g];
#pragma GCC unroll 4
        for (int p = 1; p < P; ++p) out[g] += acc[p][g];
    }
}

// Positions [from, to) of a frame's values outside the small whole
// numbers (none when from >= to). Products of two small whole numbers
// (at most 2^17) are whole numbers of at most 2^34, and sums of up to 2^18
// of them hold exactly in a double, in whatever order they are added.
struct OddSpan {
    int64_t from = 0, to = 0;
    bool meets(int64_t a, int64_t b) const { return from < to && a < to && from < b; }
};

constexpr double kMostWhole = 131072.0;

// Adding and taking away 1.5 x 2^52 rounds a value below 2^51 to a whole
// number: it comes back unchanged only if it was one.
constexpr double kRoundWhole = 6755399441055744.0;

bool smallWhole(double v) { return std::fabs(v) <= kMostWhole && (v + kRoundWhole) - kRoundWhole == v; }

// Widens `odd` by the positions of v[from, to) that are not small whole
// numbers: one pass without branches, a closer look only if one is there.
VC_WIDE_VECTORS
void findOdd(const double* v, int64_t from, int64_t to, OddSpan* odd) {
    const voicefont::V4d round = {kRoundWhole, kRoundWhole, kRoundWhole, kRoundWhole};
    const voicefont::V4d most = {kMostWhole, kMostWhole, kMostWhole, kMostWhole};
    using V4l = decltype(round < most);
    V4l bad = {};
    int64_t i = from;
    for (; i + 4 <= to; i += 4) {
        voicefont::V4d a;
        std::memcpy(&a, v + i, sizeof a);
        bad |= ((a + round) - round != a) | (a > most) | (a < -most);
    }
    bool any = bad[0] | bad[1] | bad[2] | bad[3];
    for (; i < to; ++i) any |= !smallWhole(v[i]);
    if (!any) return;
    int64_t first = from, last = to - 1;
    while (smallWhole(v[first])) ++first;
    while (smallWhole(v[last])) --last;
    odd->from = std::min(odd->from, first);
    odd->to = std::max(odd->to, last + 1);
}

// Best of the candidates [lo, hi] of x (xLen values) by the sum of products
// of `count` values with y (room values); the first candidate unless one
// correlates positively. The values are floats held in doubles, so every
// product is exact, and each candidate sums in its own order: blocks of
// candidates at once give the same sums as one at a time. Where the values
// summed lie outside xOdd and yOdd (when given), every sum is exact and the
// products are added in independent chains.
VC_WIDE_VECTORS
int32_t bestMatch(const double* x, int64_t xLen, const double* y, int64_t room, int64_t lo, int64_t hi,
                  int64_t count, const OddSpan* xOdd, const OddSpan* yOdd) {
    lo = std::max<int64_t>(lo, 0);
    hi = std::min<int64_t>(hi, xLen - 1);
    int32_t best = int32_t(lo);
    double bestCorr = 0;
    const int64_t span = std::min(count, room);
    // Up to 24 candidates at once: each adds one chain, and independent
    // chains hide the adds' latency.
    constexpr int64_t kBlock = 24;
    const bool exact = xOdd && yOdd && lo <= hi && span > 0 && span <= (int64_t(1) << 18) &&
                       !yOdd->meets(0, span) && !xOdd->meets(lo, std::min(hi + span, xLen));
    // Lanes past hi are summed too and never taken.
    for (int64_t c = lo; c <= hi; c += kBlock) {
        // Groups whose lanes all lie past hi add nothing that is taken.
        const int parts = int(std::min<int64_t>((hi - c) / 4 + 1, kBlock / 4));
        const int64_t lanes = parts <= 2 ? 8 : parts <= 4 ? 16 : 24;
        // Every lane has all of these products.
        const int64_t k = std::clamp<int64_t>(xLen - c - (lanes - 1), 0, span);
        voicefont::V4d acc[kBlock / 4];
        const double* xc = x + c;
        if (exact) {
            if (parts <= 2) sumLanes<2, 4>(xc, y, k, acc);
            else if (parts <= 4) sumLanes<4, 2>(xc, y, k, acc);
            else sumLanes<6, 2>(xc, y, k, acc);
        } else {
            if (parts <= 2) sumLanes<2, 1>(xc, y, k, acc);
            else if (parts <= 4) sumLanes<4, 1>(xc, y, k, acc);
            else sumLanes<6, 1>(xc, y, k, acc);
        }
        double s[kBlock];
        for (int64_t i = 0; i < lanes; ++i) s[i] = acc[i / 4][i % 4];
        // Near the frame's end the first lanes have more than the last.
        for (int64_t j = k; j < span; ++j) {
            const double v = y[j];
            for (int64_t i = 0; i < lanes; ++i)
                if (c + i + j < xLen) s[i] += x[c + i + j] * v;
        }
        for (int64_t i = 0; i < kBlock && c + i <= hi; ++i)
            if (s[i] > bestCorr) {
                bestCorr = s[i];
                best = int32_t(c + i);
            }
    }
    return best;
}

// Outputs k .. k + 4H - 1 of the half-band filter from the split values,
// each in its own lane and order.
template <int H>
inline void halfBand(const double* even, const double* odd, const double* c, int32_t k, double* out) {
    voicefont::V4d v[H], lo, hi;
#pragma GCC unroll 4
    for (int h = 0; h < H; ++h) std::memcpy(&v[h], even + k + 4 * h, sizeof v[h]);
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
#pragma GCC unroll 4
        for (int h = 0; h < H; ++h) {
            std::memcpy(&lo, odd + k + 4 * h - j - 1, sizeof lo);
            std::memcpy(&hi, odd + k + 4 * h + j, sizeof hi);
            v[h] += (lo + hi) * c[j];
        }
    }
#pragma GCC unroll 4
    for (int h = 0; h < H; ++h) {
        v[h] *= 0.5;
        const voicefont::V4f f = __builtin_convertvector(v[h], voicefont::V4f);
        const voicefont::V4d back = __builtin_convertvector(f, voicefont::V4d);
        std::memcpy(out + k + 4 * h, &back, sizeof back);
    }
}

// The half-band filter over len padded values, every second one kept (as
// floats, held in doubles). The input is first split into its even and its
// odd values, so that four outputs take a step, each lane with the sums of
// one output in its order. `split` holds len + 2 * kPad + 8 values.
VC_WIDE_VECTORS
void decimate(const CFirFilter& fir, const double* in, int32_t len, double* out, double* split) {
    constexpr int32_t pad = WSOLA::kPad;
    const int32_t n = len / 2;
    // even[i] = in[2i] for i >= -3, odd[i] = in[2i + 1] for i >= -4.
    double* even = split + 4;
    double* odd = split + (len + 2 * pad) / 2 + 8;
    odd[-4] = in[-7];
    // Eight values a step go to their places: copies, so the values are
    // those of one at a time.
    int32_t i = -3;
    for (; 2 * i + 7 < len + pad; i += 4) {
        voicefont::V4d a, b;
        std::memcpy(&a, in + 2 * i, sizeof a);
        std::memcpy(&b, in + 2 * i + 4, sizeof b);
        const voicefont::V4d e = __builtin_shufflevector(a, b, 0, 2, 4, 6);
        const voicefont::V4d o = __builtin_shufflevector(a, b, 1, 3, 5, 7);
        std::memcpy(even + i, &e, sizeof e);
        std::memcpy(odd + i, &o, sizeof o);
    }
    for (int32_t j = i; 2 * j < len + pad; ++j) even[j] = in[2 * j];
    for (int32_t j = i; 2 * j + 1 < len + pad; ++j) odd[j] = in[2 * j + 1];
    double c[4];
    for (int j = 0; j < 4; ++j) c[j] = fir.c[j];
    int32_t k = 0;
    // Sixteen outputs a step while they last, then eight, then four:
    // independent chains of adds.
    for (; k + 16 <= n; k += 16) halfBand<4>(even, odd, c, k, out);
    for (; k + 8 <= n; k += 8) halfBand<2>(even, odd, c, k, out);
    for (; k + 4 <= n; k += 4) halfBand<1>(even, odd, c, k, out);
    for (; k < n; ++k) {
        const double* p = in + 2 * k;
        double v = p[0];
        for (int j = 0; j < 4; ++j) v += c[j] * (p[-(2 * j + 1)] + p[2 * j + 1]);
        out[k] = float(0.5 * v);
    }
}

int32_t searchBest(WSOLA* w) {
    const int cur = w->current, prev = w->previous;
    const int32_t q = w->bestPos[prev];
    const int32_t l = w->frameLength, pad = WSOLA::kPad;
    for (int k : {cur, prev}) {
        if (w->decimated[k]) continue;
        double* full = w->fullV[k].data() + pad;
        int32_t i = 0;
        OddSpan odd{l, 0};
        // The frame's first values are the previous frame's from the hop
        // on: already there as doubles.
        if (k == cur && w->decimated[prev] && w->shift >= 0 && w->shift <= l) {
            i = l - w->shift;
            const double* from = w->fullV[prev].data() + pad + w->shift;
            std::copy(from, from + i, full);
            odd = {std::max<int64_t>(w->oddFrom[prev] - w->shift, 0), std::min<int64_t>(w->oddTo[prev] - w->shift, i)};
            if (odd.from >= odd.to) odd = {l, 0};
        }
        const int32_t fresh = i;
        const SampleItem* items = w->track.data() + w->at[k];
#if defined(__SSE2__)
        // Four values out of four items a step, widened exactly.
        for (; i + 4 <= l; i += 4) {
            const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(items + i));
            const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(items + i + 2));
            const __m128 v = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
            _mm_storeu_pd(full + i, _mm_cvtps_pd(v));
            _mm_storeu_pd(full + i + 2, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
        }
#endif
        for (; i < l; ++i) full[i] = items[i].value;
        findOdd(full, fresh, l, &odd);
        w->oddFrom[k] = int32_t(odd.from);
        w->oddTo[k] = int32_t(odd.to);
        decimate(w->fir, full, l, w->halfV[k].data() + pad, w->split.data());
        decimate(w->fir, w->halfV[k].data() + pad, l / 2, w->quarterV[k].data() + pad, w->split.data());
        w->decimated[k] = true;
    }
    auto match = [&](const std::vector<double>* v, int32_t len, int64_t lo, int64_t hi, int64_t at, int64_t count,
                     bool whole) {
        at = std::max<int64_t>(at, 0);
        const OddSpan xOdd{w->oddFrom[cur], w->oddTo[cur]}, yOdd{w->oddFrom[prev] - at, w->oddTo[prev] - at};
        return bestMatch(v[cur].data() + pad, len, v[prev].data() + pad + at, std::max<int64_t>(len - at, 0), lo, hi,
                         count, whole ? &xOdd : nullptr, whole ? &yOdd : nullptr);
    };
    const int64_t from = (w->searchStart - w->t) / 4;
    const int64_t a =
        match(w->quarterV, l / 4, from, from + std::max(w->t / 2, 1) - 1, (q + w->n) / 4, w->n / 2, false);
    const int64_t b = match(w->halfV, l / 2, 2 * a - 3, 2 * a + 2, (q + w->n) / 2, w->n, false);
    // Recorded samples are mostly whole numbers (the filtered ones seldom).
    return match(w->fullV, l, 2 * b - 3, 2 * b + 2, q + w->n, 2 * int64_t(w->n), true);
}

// Normalised correlation of `count` values of x and y (0 where either is
// silent).
double shapeMatch(const SampleItem* x, const SampleItem* y, int32_t count) {
    double xy = 0, ex = 0, ey = 0;
    for (int32_t i = 0; i < count; ++i) {
        xy += double(x[i].value) * y[i].value;
        ex += double(x[i].value) * x[i].value;
        ey += double(y[i].value) * y[i].value;
    }
    return ex > 0 && ey > 0 ? xy / std::sqrt(ex * ey) : 0;
}

// A period found with a match below this is not sure; below the second
// the sound is taken for noise rather than for an unclear voice.
constexpr double kSurePeriod = 0.85, kVoicedBelowClear = 0.5;

// The lags a pitch period is looked for at: 400 Hz down to 80 Hz, and at
// most half of the `len` values it is found in.
int32_t shortestLag(const WSOLA* w) { return std::max(2, int32_t(w->rateKhz * 1000.0f / 400.0f)); }
int32_t longestLag(const WSOLA* w, int32_t len) { return std::min(len / 2, int32_t(w->rateKhz * 1000.0f / 80.0f)); }

// The pitch period of the len values from z in samples (80 to 400 Hz, and
// at most half of them): the shortest lag whose match comes near the best
// (not a multiple of the period); 0 unless the sound is clearly periodic.
// Where the second harmonic outweighs the pitch (a first formant near it),
// the sound nearly repeats after half a period; a lag after twice which it
// repeats clearly better is such a half, and twice it is taken.
// Where the periods alternate in shape (a creak, a consonant's edge), the
// sound repeats better after two periods than after one: a lag near twice
// the period held, found less than surely, keeps the held one while the
// sound still repeats after it. Repeating two periods at a time would
// stretch the alternation into an octave drop.
// `clarity` gets the best match of any of those lags (0 where none was
// measured).
int32_t periodOf(WSOLA* w, const SampleItem* z, int32_t len, double* clarity) {
    constexpr double kClear = 0.75, kNearBest = 0.85, kHalfBelow = 0.12, kTwiceBelow = 0.3;
    constexpr int32_t kTwiceWithin = 4;
    *clarity = 0;
    const int32_t shortest = shortestLag(w), longest = longestLag(w, len);
    if (longest <= shortest) return 0;
    const int32_t count = len - longest - 1;
    std::vector<double>& r = w->lagMatch;
    if (r.size() < size_t(longest) + 2) return 0;
    double best = 0;
    for (int32_t lag = shortest - 1; lag <= longest + 1; ++lag) {
        r[size_t(lag)] = shapeMatch(z, z + lag, count);
        if (lag >= shortest && lag <= longest) best = std::max(best, r[size_t(lag)]);
    }
    *clarity = best;
    if (best < kClear) return 0;
    const int32_t held = w->period;
    auto settled = [&](int32_t found) {
        if (best >= kSurePeriod || std::abs(found - 2 * held) > kTwiceWithin || held - 2 < shortest - 1 ||
            held + 2 > longest + 1)
            return found;
        for (int32_t k = held - 2; k <= held + 2; ++k)
            if (r[size_t(k)] > 0) return held;
        return found;
    };
    for (int32_t lag = shortest; lag <= longest; ++lag) {
        if (!(r[size_t(lag)] >= kNearBest * best && r[size_t(lag)] >= r[size_t(lag - 1)] &&
              r[size_t(lag)] >= r[size_t(lag + 1)]))
            continue;
        // Twice the lag, give or take two samples.
        if (2 * lag + 2 <= longest + 1) {
            int32_t twice = 2 * lag - 2;
            for (int32_t k = twice + 1; k <= 2 * lag + 2; ++k)
                if (r[size_t(k)] > r[size_t(twice)]) twice = k;
            if (r[size_t(twice)] >= r[size_t(lag)] + kHalfBelow) return settled(twice);
            // A sound that repeats after the lag repeats after twice it
            // too. Where it does not, an unsure lag away from the held
            // period is a resonance of the sound, not its pitch: a formant
            // near the second harmonic at a voicing onset makes the sound
            // nearly repeat after half a period before it settles, and
            // repeating that half stretches an octave up.
            if (best < kSurePeriod && (held <= 0 || std::abs(lag - held) > std::max(3, held / 8))) {
                double again = -1;
                for (int32_t k = 2 * lag - 3; k <= std::min(2 * lag + 3, longest + 1); ++k)
                    again = std::max(again, r[size_t(k)]);
                if (again < r[size_t(lag)] - kTwiceBelow) return 0;
            }
        }
        return settled(lag);
    }
    return 0;
}

// Where the sound is not clearly periodic, the period held is repeated:
// one taken unsurely where two periods repeated better than one (a creak,
// a trill's edge) keeps stretching that pair, and repeated a little off
// the voice's own period it turns into a buzz an octave down. Where the
// voice goes on unclear and repeats after half the period held clearly
// better than after the whole, the half is the period.
int32_t halvedWhereUnclear(const WSOLA* w, int32_t held) {
    constexpr double kRepeats = 0.3, kClearlyBetter = 0.12;
    const int32_t shortest = shortestLag(w);
    const std::vector<double>& r = w->lagMatch;
    const int32_t half = held / 2;
    if (half - 1 < shortest || size_t(held) + 1 >= r.size()) return held;
    double atHalf = -1;
    for (int32_t k = half - 1; k <= half + 1 + (held & 1); ++k) atHalf = std::max(atHalf, r[size_t(k)]);
    if (!(atHalf >= kRepeats && atHalf >= r[size_t(held)] + kClearlyBetter)) return held;
    return half + ((held & 1) && r[size_t(half + 1)] > r[size_t(half)]);
}

// Slowing down noise (a fricative, a stop's release), every step repeats
// input it has written already: gone back by about the same amount each
// time, as a search for the best match does, the repeats fall a steady lag
// apart and the ear hears a faint buzz at that lag's pitch. Where the input
// has no period and crosses zero often, the grain's place is drawn instead
// (from a hash of the step's count, so the same input writes the same
// output), never within a few samples of the seamless place, and laid with
// a drawn sign: no lag repeats from one step to the next, and the
// crossfade of two unrelated stretches of noise keeps its power. -1 where
// the input is not noise.
int32_t placeInNoise(WSOLA* w, const SampleItem* z, int32_t len, double clarity, int32_t seamless, int32_t lo,
                     int32_t hi) {
    constexpr double kNoisy = 0.5, kOftenCrossing = 0.2;
    constexpr int32_t kApart = 8;
    w->noisy = false;
    if (clarity >= kNoisy || len < 2 || hi - lo < 4 * kApart) return -1;
    int32_t crossings = 0;
    for (int32_t i = 1; i < len; ++i) crossings += (z[i - 1].value < 0) != (z[i].value < 0) ? 1 : 0;
    if (double(crossings) < kOftenCrossing * double(len - 1)) return -1;
    uint64_t h = uint64_t(uint32_t(w->outCount)) + 0x9e3779b97f4a7c15ull;
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
    h ^= h >> 31;
    int32_t at = lo + int32_t(h % uint64_t(hi - lo + 1));
    if (std::abs(at - seamless) < kApart) at = at < seamless ? seamless - kApart : seamless + kApart;
    if (at > hi) at = seamless - kApart;
    if (at < lo) return -1;
    w->noisy = true;
    w->nextSign = (h >> 40) & 1 ? 1.0f : -1.0f;
    return at;
}

// Slowing down, every step goes back in the input by whole pitch periods of
// what it wrote (the period of the last clearly voiced sound where this one
// is not clear), to the one of those places whose shape matches the
// continuation best. The plain search takes the largest sum of products,
// which in speech often lies part of a period off: the period that gets
// repeated then has another length, and at a slow rate, where nearly every
// step repeats one, the ear hears the voice crack an octave down. -1 where
// no period is known or none of those places lies within the tolerance.
int32_t searchByPeriods(WSOLA* w) {
    constexpr int32_t kNudge = 4;  // the period is found to a sample
    constexpr double kStillRepeats = 0.5;
    const int32_t q = w->bestPos[w->previous], n = w->n, l = w->frameLength;
    const SampleItem* x = w->track.data() + w->at[w->current];
    const SampleItem* z = w->track.data() + w->at[w->previous] + q;
    const int32_t len = std::min(3 * n, l - q);
    double clarity = 0;
    int32_t period = periodOf(w, z, len, &clarity);
    // Where this stretch shows no clear period (a voicing onset, a glide
    // through a consonant) and the one ahead (the frame's last stretch,
    // surely periodic) differs from the held one, the held period is
    // stale: repeated over the unclear stretch, it lends it a pitch of its
    // own, which steps to the new one once that is clear. The stretch
    // still repeating near the period ahead takes that lag instead. Not
    // over a question's end, whose pitch the bend reads as the search
    // leaves it.
    const int32_t held = w->period;
    if (period == 0 && clarity > 0 && clarity < kSurePeriod && !(z->zero & kItemQuestionEnd) &&
        !(x[l - 1].zero & kItemQuestionEnd)) {
        // The stretch's own matches stay where they are, read below.
        std::swap(w->lagMatch, w->lagAhead);
        double sure = 0;
        const int32_t ahead = periodOf(w, x + (l - 3 * n), 3 * n, &sure);
        std::swap(w->lagMatch, w->lagAhead);
        if (ahead > 0 && sure >= kSurePeriod && std::abs(ahead - held) > std::max(3, held / 8)) {
            const int32_t shortest = shortestLag(w), longest = longestLag(w, len);
            const std::vector<double>& r = w->lagMatch;
            int32_t near = -1;
            for (int32_t k = std::max(ahead - ahead / 10, shortest); k <= std::min(ahead + ahead / 10, longest); ++k)
                if (near < 0 || r[size_t(k)] > r[size_t(near)]) near = k;
            if (near >= 0 && r[size_t(near)] >= kStillRepeats) period = near;
        }
    }
    if (period) {
        w->periodDoubtful = clarity < kSurePeriod && held > 0 && period * 5 >= held * 8;
        w->period = period;
    } else if (clarity >= kVoicedBelowClear && w->periodDoubtful) {
        const int32_t half = halvedWhereUnclear(w, held);
        w->periodDoubtful = half == held;
        w->period = half;
    }
    const int32_t count = std::min(2 * n, l - (q + n));
    const int32_t lo = std::max(w->searchStart - w->t, 0), hi = std::min(w->searchStart + w->t, l - count);
    if (const int32_t at = placeInNoise(w, z, len, clarity, q + n - w->g, lo, hi); at >= 0) return at;
    if (w->period == 0) return -1;
    // Where the frame goes on from what was written without a seam.
    const int32_t seamless = q + n - w->g;
    int32_t best = -1;
    double bestMatch = -2;
    auto tryAround = [&](int32_t at) {
        for (int32_t c = std::max(at - kNudge, lo); c <= std::min(at + kNudge, hi); ++c) {
            const double m = shapeMatch(x + c, z + n, count);
            if (m > bestMatch) {
                bestMatch = m;
                best = c;
            }
        }
    };
    for (int32_t at = seamless - w->period; at + kNudge >= lo; at -= w->period) tryAround(at);
    if (best >= 0) return best;
    // No repeat of whole periods lies within the tolerance (a long period,
    // or the frame already far back): going on without a seam keeps the
    // pitch, where a free search would jump part of a period.
    tryAround(seamless);
    if (best >= 0) return best;
    // Neither: the end of the tolerance nearest a whole number of periods.
    const int32_t back = seamless - w->period;
    return seamless - hi <= lo - back ? hi : lo;
}

// At factor 1 the continuation of what was written lies exactly one hop
// on, and nothing needs to be stretched or squeezed: a search there only
// trades the seamless place for a louder one and adds phase jumps. Where
// the frame was placed with a hop of N and all of it is at factor 1 (0
// counts as 1), the step takes that place and copies its items as they
// are; -1 otherwise, and the search runs as at any other factor.
// The search stays where its overlap-add shapes what follows: in a frame
// that holds a pause, whose quiet it lays the next unit's onset in
// against, and over a question's end, whose pitch the bend reads as the
// search leaves it.
// The first step after a reset follows only silence and takes the middle
// of the search's range, so that a later search has room on either side.
int32_t passThroughAt(WSOLA* w, const SampleItem* cur) {
    const int32_t l = w->frameLength;
    // Only the items new in this frame are looked at: the runs carry what
    // the frames before held.
    for (int32_t i = std::max(l - w->shift, 0); i < l; ++i) {
        const SampleItem& item = cur[i];
        const bool plain = (item.factor == 128 || item.factor == 0) && !(item.zero & kItemQuestionEnd);
        w->plainRun = plain ? w->plainRun + 1 : 0;
        w->sincePause = item.zero & kItemPause ? 0 : w->sincePause + 1;
    }
    if (w->g != w->n || w->shift != w->n || w->plainRun < l || w->sincePause < l) return -1;
    const int32_t seamless = w->outCount == 0 ? w->searchStart : w->bestPos[w->previous];
    return seamless >= 0 && seamless <= l - w->n ? seamless : -1;
}

}  // namespace

WSOLA* WsolaNew(float rateKhz) {
    WSOLA* w = new (std::nothrow) WSOLA();
    if (!w) return nullptr;
    Geometry g;
    if (!geometryOf(rateKhz, w->frameMs, w->toleranceMs, &g) || !applyGeometry(w, g, true)) {
        delete w;
        return nullptr;
    }
    w->rateKhz = rateKhz;
    WsolaReset(w);
    return w;
}

void WsolaFree(WSOLA* w) { delete w; }

void WsolaReset(WSOLA* w) {
    if (!w) return;
    zeroFrames(w);
    w->bestPos[0] = w->bestPos[1] = 0;
    w->current = 0;
    w->previous = 1;
    w->toggle = 0;
    w->endCount = w->inCount = w->outCount = 0;
    w->period = 0;
    w->periodDoubtful = false;
    w->sign = 1.0f;
}

int WsolaSetRate(WSOLA* w, float rateKhz) { return w ? regeometry(w, rateKhz, w->frameMs, w->toleranceMs) : 0; }

int WsolaSetFrameMs(WSOLA* w, float ms) { return w ? regeometry(w, w->rateKhz, ms, w->toleranceMs) : 0; }

int WsolaSetToleranceMs(WSOLA* w, float ms) { return w ? regeometry(w, w->rateKhz, w->frameMs, ms) : 0; }

void WsolaSetFactor(WSOLA* w, float factor) {
    if (w && factor > 0.0f && std::isfinite(factor)) setHop(w, factor);
}

int SampleRingIo::PopMany(SampleItem* items, uint32_t n, uint32_t* moved) {
    *moved = 0;
    for (; *moved < n; ++*moved) {
        const int r = Pop(items + *moved);
        if (r != 1) return r == 2 ? 2 : 0;
    }
    return 1;
}

int SampleRingIo::PushMany(const SampleItem* items, uint32_t n, uint32_t* moved) {
    *moved = 0;
    for (; *moved < n; ++*moved)
        if (Push(items[*moved]) != 1) return 3;
    return 1;
}

int TimeScaleInputBuffer(WSOLA* w, SampleRingIo* io, bool timeScaling) {
    if (!w || !io) return 0;
    if (!timeScaling) {
        if (w->endCount > 0) return 1;
        SampleItem item;
        int r = io->Pop(&item);
        if (r == 2) {
            item = SampleItem{};
            ++w->endCount;
        } else if (r != 1) {
            return 0;
        }
        ++w->inCount;
        if (io->Push(item) != 1) return 0;
        ++w->outCount;
        return 1;
    }
    // A rate change that could not get its frames leaves nothing to scale with.
    for (int k = 0; k < 2; ++k) {
        if (w->track.size() < size_t(w->frameLength) * WSOLA::kTrackFrames ||
            w->half[k].capacity < uint32_t(w->frameLength / 2) ||
            w->quarter[k].capacity < uint32_t(w->frameLength / 4) ||
            w->quarterV[k].size() != size_t(w->frameLength / 4 + 2 * WSOLA::kPad))
            return 0;
    }
    w->toggle ^= 1;
    w->previous = w->current;
    w->current = w->toggle;
    w->decimated[w->current] = false;
    const int32_t l = w->frameLength;
    // The current frame goes on from the previous one's hop: its first
    // items are already there. Near the track's end the previous frame
    // moves to its start first.
    if (size_t(w->at[w->previous]) + size_t(w->g) + size_t(l) > w->track.size()) {
        std::memmove(w->track.data(), w->track.data() + w->at[w->previous], size_t(l) * sizeof(SampleItem));
        w->at[w->previous] = 0;
    }
    w->at[w->current] = w->at[w->previous] + w->g;
    SampleItem* cur = w->track.data() + w->at[w->current];
    const SampleItem* prev = w->track.data() + w->at[w->previous];
    w->shift = w->g;
    if (w->endCount > 0) return 1;
    uint32_t got = 0;
    const int r = io->PopMany(cur + w->carried, uint32_t(l - w->carried), &got);
    w->inCount += int32_t(got);
    if (r == 0) {
        // What was read is not counted in the runs: none is taken as plain.
        w->plainRun = 0;
        return 0;
    }
    // Silence to the end of the frame, labelled like what came last in
    // this step.
    const SampleItem before = got > 0 ? cur[w->carried + int32_t(got) - 1] : SampleItem{};
    for (int32_t k = w->carried + int32_t(got); k < l; ++k) {
        cur[k] = SampleItem{0.0f, before.tag, 0, before.factor};
        ++w->endCount;
        ++w->inCount;
    }
    const int16_t stored = cur[w->searchStart].factor;
    const float f = stored == 0 ? 1.0f : float(stored) / 128.0f;
    if (f != w->factor) WsolaSetFactor(w, f);
    const int32_t n = w->n;
    w->noisy = false;
    const int32_t through = passThroughAt(w, cur);
    int32_t found = through >= 0 ? through : w->factor < 1.0f ? searchByPeriods(w) : -1;
    if (found < 0) found = searchBest(w);
    const int32_t p = std::min(found, l - n);
    const int32_t q = w->bestPos[w->previous];
    SampleItem* out = w->hop.data();
    const SampleItem* in = cur + p;
    const SampleItem* tail = prev + q + n;
    const float* win = w->window.data();
    // The previous frame's values run out at its end: silence after it.
    // The frame's items keep their fields; only the values are added.
    const int32_t inside = std::clamp(l - (q + n), 0, n);
    int32_t i = 0;
    if (through >= 0) {
        // The same items the previous step's tail held: a crossfade of an
        // item with itself only adds rounding. A grain laid inverted in
        // slowed noise keeps its sign to the next search.
        std::copy(in, in + n, out);
        if (w->sign != 1.0f)
            for (int32_t k = 0; k < n; ++k) out[k].value *= w->sign;
        i = n;
    } else if (w->noisy || w->sign != 1.0f) {
        // Two unrelated stretches of noise add their powers, not their
        // amplitudes: weights whose squares add to one keep the level.
        // Elsewhere the grain keeps the last one's sign and crossfades
        // as usual.
        const float before = w->sign;
        if (w->noisy) w->sign = w->nextSign;
        for (; i < n; ++i) {
            out[i] = in[i];
            const float from = i < inside ? before * tail[i].value : 0.0f;
            out[i].value = w->noisy ? std::sqrt(win[i]) * w->sign * in[i].value + std::sqrt(win[n + i]) * from
                                    : win[i] * w->sign * in[i].value + win[n + i] * from;
        }
    }
#if defined(__SSE2__)
    // Four at a time, in float as one at a time: the same products and sum.
    for (; i + 4 <= inside; i += 4) {
        const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(in + i));
        const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(in + i + 2));
        const __m128 c = _mm_loadu_ps(reinterpret_cast<const float*>(tail + i));
        const __m128 d = _mm_loadu_ps(reinterpret_cast<const float*>(tail + i + 2));
        const __m128 x = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), y = _mm_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 fields = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(win + i), x), _mm_mul_ps(_mm_loadu_ps(win + n + i), y));
        _mm_storeu_ps(reinterpret_cast<float*>(out + i), _mm_unpacklo_ps(v, fields));
        _mm_storeu_ps(reinterpret_cast<float*>(out + i + 2), _mm_unpackhi_ps(v, fields));
    }
#endif
    for (; i < inside; ++i) {
        out[i] = in[i];
        out[i].value = win[i] * in[i].value + win[n + i] * tail[i].value;
    }
    for (; i < n; ++i) {
        out[i] = in[i];
        out[i].value = win[i] * in[i].value + win[n + i] * 0.0f;
    }
    uint32_t put = 0;
    const int pr = io->PushMany(out, uint32_t(n), &put);
    w->outCount += int32_t(put);
    if (pr != 1) return 0;
    w->bestPos[w->current] = p;
    return 1;
}
