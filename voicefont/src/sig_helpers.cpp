/*
 * Shapes and joins sampled signals. Window functions scale frames item by item. The join search
 * finds the tail and head offsets whose windowed stretches correlate best, first on two-to-one
 * decimated copies and then at full rate near the coarse hit, with per-offset norms computed once
 * and reused for every pair. OlaTimeStretch cuts a frame into near-equal blocks, shapes each with
 * a bump window and overlap-adds it zero, one or several times, alternating direction, so that
 * output length tracks rho times input length.
 */
#include "voicefont/sig_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "wide_vectors.h"

namespace {

constexpr double kPi = std::numbers::pi;

template <typename F>
int fillWindow(std::vector<float>* w, uint32_t n, F f) {
    if (!w) return 0;
    try {
        w->resize(n);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (uint32_t i = 0; i < n; ++i) (*w)[i] = float(f(double(i)));
    return 1;
}

}  // namespace

// Holds amplitude times e^(i theta) as re and im. Each RotatorStep multiplies by e^(i delta) using
// the cached cosine and sine, so a run of evenly spaced angles costs one complex multiply per
// step.
void RotatorInit(Rotator* r, double amplitude, double theta, double delta) {
    r->amplitude = amplitude;
    r->delta = delta;
    r->cosDelta = std::cos(delta);
    r->sinDelta = std::sin(delta);
    r->re = amplitude * std::cos(theta);
    r->im = amplitude * std::sin(theta);
}

void RotatorStep(Rotator* r) {
    double re = r->re * r->cosDelta - r->im * r->sinDelta;
    r->im = r->re * r->sinDelta + r->im * r->cosDelta;
    r->re = re;
}

int WindowCosSquared(std::vector<float>* w, uint32_t n) {
    if (!w) return 0;
    try {
        w->resize(n);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (n == 0) return 1;
    Rotator r;
    // The angle runs from -(n-1)π/(2n) to +(n-1)π/(2n) in steps of π/n, so the window is
    // symmetric: n = 4 gives weights of about 0.146, 0.854, 0.854, 0.146.
    RotatorInit(&r, 1.0, -double(n - 1) * kPi / (2.0 * n), kPi / n);
    for (uint32_t i = 0; i < n; ++i, RotatorStep(&r)) (*w)[i] = float(r.re * r.re);
    return 1;
}

int WindowBump(std::vector<float>* w, uint32_t n) {
    double m = double(n > 0 ? (n - 1) / 2 : 0);
    // The weight is 1 at i = m and would reach 0 only at m ± (m+1), so the ends stay above zero: n
    // = 3 gives 0.5, 1, 0.5. For n = 2o - 1, two bumps placed o apart add to exactly 1 where they
    // overlap, since their cosines differ by π.
    return fillWindow(w, n, [m](double i) { return (std::cos(kPi * (i - m) / (m + 1)) + 1) / 2; });
}

int WindowFallingHalf(std::vector<float>* w, uint32_t n) {
    return fillWindow(w, n, [n](double i) { return (std::cos((i + 1) * kPi / (n + 1.0)) + 1) / 2; });
}

// At every index this weight and WindowFallingHalf's add to 1, because (i - n) and (i + 1) differ
// by n + 1, so their cosines differ by π.
int WindowRisingHalf(std::vector<float>* w, uint32_t n) {
    return fillWindow(w, n, [n](double i) { return (std::cos((i - n) * kPi / (n + 1.0)) + 1) / 2; });
}

void WindowApply(CSigFrame* f, const std::vector<float>& w) {
    if (!f) return;
    size_t n = std::min<size_t>(w.size(), f->length);
    for (size_t i = 0; i < n; ++i) f->items[i].value *= w[i];
}

int DecimateForJoin(const std::vector<float>& x, std::vector<float>* out) {
    if (!out) return 0;
    int64_t n = int64_t(x.size());
    // The taps 1, 1.8, 2.2, 1.8, 1 add to 7.8 and the scale is 1/7.8, so a constant input comes
    // out unchanged. Output i reads x[2i..2i+4]: 10 or 11 inputs give 3 outputs, and five or fewer
    // give none.
    int64_t m = n % 2 == 0 ? (n - 4) / 2 : (n - 5) / 2;
    try {
        out->assign(size_t(std::max<int64_t>(m, 0)), 0.0f);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int64_t i = 0; i < m; ++i) {
        const float* p = x.data() + 2 * i;
        (*out)[size_t(i)] = (p[0] + 1.8f * p[1] + 2.2f * p[2] + 1.8f * p[3] + p[4]) * 0.12820512f;
    }
    return 1;
}

namespace {

// Offsets of the join search go through vector lanes in blocks; the signals
// are copied with this many zeros after them, so that the lanes past the
// last offset read inside the copy (their sums are never used).
constexpr int32_t kJoinLanes = 16;

// 1/sqrt of each offset's energy under the window, 1 where it is not above
// 0: out[o - o0] for o in [o0, o1), eight offsets a step, each summed in
// its own order. `headForm` sums (x x) w as the head's norms do, otherwise
// (x w) x as the tail's.
VC_WIDE_VECTORS
void joinNorms(const double* x, const double* w, int64_t nw, int32_t o0, int32_t o1, bool headForm, double* out) {
    for (int32_t o = o0; o < o1; o += 8) {
        voicefont::V4d acc[2] = {};
        for (int64_t j = 0; j < nw; ++j) {
            const double wj = w[j];
            for (int i = 0; i < 2; ++i) {
                voicefont::V4d v;
                std::memcpy(&v, x + o + j + 4 * i, sizeof v);
                acc[i] += headForm ? v * v * wj : v * wj * v;
            }
        }
        for (int i = 0; i < 8; ++i) {
            const double sum = acc[i / 4][i % 4];
            out[o - o0 + i] = sum > 0 ? 1.0 / std::sqrt(sum) : 1.0;
        }
    }
}

// Sums of (h[b + j] s[j]) w[j] over the window for `lanes` (8 or 16) head
// offsets from h on, each in its own order.
template <int kParts>
VC_WIDE_VECTORS void joinCross(const double* h, const double* s, const double* w, int64_t nw, double* out) {
    voicefont::V4d acc[kParts] = {};
    for (int64_t j = 0; j < nw; ++j) {
        const double sj = s[j], wj = w[j];
        for (int i = 0; i < kParts; ++i) {
            voicefont::V4d x;
            std::memcpy(&x, h + j + 4 * i, sizeof x);
            acc[i] += x * sj * wj;
        }
    }
    for (int i = 0; i < 4 * kParts; ++i) out[i] = acc[i / 4][i % 4];
}

}  // namespace

// Finds the tail offset a in [a0, a1) and head offset b in [b0, b1) that maximise Σ w t[a+j]
// h[b+j] divided by the square roots of Σ w t[a+j]² and Σ w h[b+j]². The ranges are first clamped
// so that every window ends inside its signal. Ties keep the earliest a, then the earliest b. With
// an empty range, or no score above -1, a and b stay 0.
void ScoreJoinOffsets(const std::vector<float>& tail, const std::vector<float>& head, const std::vector<float>& win,
                      int32_t a0, int32_t a1, int32_t b0, int32_t b1, int32_t* a, int32_t* b,
                      JoinSearchTrace* trace, JoinSearchScratch* scratch) {
    *a = 0;
    *b = 0;
    const int64_t nw = int64_t(win.size());
    a0 = std::max(a0, 0);
    b0 = std::max(b0, 0);
    a1 = int32_t(std::min<int64_t>(a1, int64_t(tail.size()) - nw));
    b1 = int32_t(std::min<int64_t>(b1, int64_t(head.size()) - nw));
    if (trace) {
        trace->a0 = a0, trace->a1 = a1, trace->b0 = b0, trace->b1 = b1;
    }
    if (a1 <= a0 || b1 <= b0) return;
    // The values as doubles once (floats widen exactly), and the norms of
    // every offset, which repeat for every pair; in the caller's buffers
    // where it keeps them.
    JoinSearchScratch local;
    JoinSearchScratch& k = scratch ? *scratch : local;
    std::vector<double>&tailD = k.tail, &headD = k.head, &winD = k.win, &tailNorm = k.tailNorm, &headNorm = k.headNorm;
    try {
        tailD.assign(tail.size() + kJoinLanes, 0.0);
        headD.assign(head.size() + kJoinLanes, 0.0);
        winD.assign(win.begin(), win.end());
        // These buffers take kJoinLanes extra entries because joinNorms writes eight offsets per
        // step and may run up to seven past a1 - a0 or b1 - b0.
        tailNorm.resize(size_t(a1 - a0) + kJoinLanes);
        headNorm.resize(size_t(b1 - b0) + kJoinLanes);
    } catch (const std::bad_alloc&) {
        return;
    }
    std::copy(tail.begin(), tail.end(), tailD.begin());
    std::copy(head.begin(), head.end(), headD.begin());
    joinNorms(headD.data(), winD.data(), nw, b0, b1, true, headNorm.data());
    joinNorms(tailD.data(), winD.data(), nw, a0, a1, false, tailNorm.data());
    double best = -1.0;
    double cross[kJoinLanes];
    for (int32_t aa = a0; aa < a1; ++aa) {
        const double ma = tailNorm[size_t(aa - a0)];
        for (int32_t bb = b0; bb < b1;) {
            // Sixteen offsets a step where more than eight are left: four
            // independent sums hide the adds' latency.
            const int32_t lanes = b1 - bb > 8 ? 16 : 8;
            if (lanes == 16)
                joinCross<4>(headD.data() + bb, tailD.data() + aa, winD.data(), nw, cross);
            else
                joinCross<2>(headD.data() + bb, tailD.data() + aa, winD.data(), nw, cross);
            for (int32_t i = 0; i < lanes && bb < b1; ++i, ++bb) {
                // cross[i] pairs head offset bb + i with tail offset aa.
                const double score = ma * headNorm[size_t(bb - b0)] * cross[i];
                if (score > best) {
                    best = score;
                    *a = aa;
                    *b = bb;
                }
            }
        }
    }
}

int FindBestJoinOffset(const std::vector<float>& tail, const std::vector<float>& head, const std::vector<float>& win,
                       int32_t* a, int32_t* b, JoinSearchTrace* trace, JoinSearchScratch* scratch) {
    *a = 0;
    *b = 0;
    JoinSearchScratch local;
    JoinSearchScratch& k = scratch ? *scratch : local;
    std::vector<float>&t2 = k.tail2, &h2 = k.head2, &w2 = k.win2;
    if (!DecimateForJoin(tail, &t2) || !DecimateForJoin(head, &h2) || !DecimateForJoin(win, &w2)) return 0;
    if (trace) {
        *trace = JoinSearchTrace();
        trace->coarseSignal = uint32_t(t2.size());
        trace->coarseHead = uint32_t(h2.size());
        trace->coarseWindow = uint32_t(w2.size());
    }
    const int32_t all = INT32_MAX;
    // A coarse window of 10 items or fewer means a full window of at most 25 items, short enough
    // to search every pair at full rate.
    if (w2.size() <= 10) {
        ScoreJoinOffsets(tail, head, win, 0, all, 0, all, a, b, trace, &k);
        return 1;
    }
    if (trace) trace->coarse = true;
    int32_t ca = 0, cb = 0;
    // The coarse inputs live in tail2, head2 and win2, which ScoreJoinOffsets does not touch, so
    // it can refill the same scratch's double copies. No trace is passed here, so the trace
    // records the fine pass's ranges.
    ScoreJoinOffsets(t2, h2, w2, 0, all, 0, all, &ca, &cb, nullptr, &k);
    // Coarse output c is centred on full-rate item 2c + 2, so the fine pass searches the eight
    // offsets 2c - 2 through 2c + 5 around it: c = 5 gives a in [8, 16).
    ScoreJoinOffsets(tail, head, win, std::max(0, 2 * ca - 2), 2 * ca + 6, std::max(0, 2 * cb - 2), 2 * cb + 6, a, b,
                     trace, &k);
    return 1;
}

// Writes one item per two inputs from start on. Each item is half of x[s] plus c[j] times the pair
// x[s ± (2j+1)] for j = 0..3, with inputs outside the frame counted as zero. Start 0 and end 4
// give 2 items, at s = 0 and s = 2. Each output keeps the other fields of in[s], and the rate is
// halved.
int FirDecimate(const CFirFilter* fir, const CSigFrame* src, int32_t start, int32_t end, CSigFrame* dst) {
    if (!fir || !src || !dst || src == dst || start < 0 || end < start || uint32_t(end) >= src->length) return 0;
    uint32_t n = (uint32_t(end - start) + 1) / 2;
    if (!SigFrameGrow(dst, n)) return 0;
    const int64_t len = src->length;
    const SampleItem* in = src->items;
    auto x = [&](int64_t i) { return i >= 0 && i < len ? double(in[i].value) : 0.0; };
    for (uint32_t k = 0; k < n; ++k) {
        int64_t s = int64_t(start) + 2 * int64_t(k);
        double v;
        if (s >= 7 && s + 7 < len) {
            // Inside the frame: the same sums without the edge checks.
            v = double(in[s].value);
            for (int j = 0; j < 4; ++j)
                v += fir->c[j] * (double(in[s - (2 * j + 1)].value) + double(in[s + (2 * j + 1)].value));
        } else {
            v = x(s);
            for (int j = 0; j < 4; ++j) v += fir->c[j] * (x(s - (2 * j + 1)) + x(s + (2 * j + 1)));
        }
        dst->items[k] = in[s];
        dst->items[k].value = float(0.5 * v);
    }
    dst->length = n;
    dst->rate = src->rate * 0.5f;
    return 1;
}

int OlaTimeStretch(const CSigFrame* in, CSigFrame* out, float tolerance, float rho) {
    if (!in || !out || in == out || !std::isfinite(rho) || rho <= 0) return 0;
    out->length = 0;
    out->rate = in->rate;
    if (rho == 1.0f) return SigFrameCopy(out, in);
    const int64_t total = in->length;
    double q = std::floor(double(tolerance) * in->rate + 0.5);
    if (!std::isfinite(q) || q < 0) q = 0;
    // q is the tolerance in items, and g is half of q (capped at the input length) plus one. The
    // block count rounds total/g to the nearest whole number: total 1000 with g 30 gives 33 blocks
    // of 30 and 10 items left over, which the loop below hands out one each to the first ten
    // blocks.
    int64_t g = int64_t(std::min(q, double(total))) / 2 + 1;
    int64_t blocks = total / g + (total % g > g / 2 ? 1 : 0);
    if (blocks <= 2) return 1;
    std::vector<float> w;
    std::vector<int64_t> len;
    CSigFrame block;
    try {
        len.assign(size_t(blocks), g);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    int64_t diff = total - blocks * g;
    for (size_t k = 0; diff != 0; k = (k + 1) % len.size()) {
        int64_t d = diff > 0 ? 1 : -1;
        len[k] += d;
        diff -= d;
    }
    block.rate = in->rate;
    if (!SigFrameGrow(&block, uint32_t(2 * (g + 1))) || !WindowFallingHalf(&w, uint32_t(len[0]))) return 0;
    const double expected = double(rho) * double(total) + 4.0 * double(g);
    if (expected < 1e8 && !SigFrameGrow(out, uint32_t(expected))) return 0;
    if (!SigFrameAppendItems(out, in->items, uint32_t(len[0]))) return 0;
    WindowApply(out, w);
    int64_t p = 0;
    double t = 0;
    for (size_t k = 1; k < len.size(); ++k) {
        const int64_t o = len[k];
        if (o <= 0) continue;
        // A block of 2o - 1 items overlap-adds its first o - 1 items onto the output's end and
        // appends the other o. Each pass therefore lengthens out by o, and successive bumps sit o
        // apart.
        const uint32_t n = uint32_t(2 * o - 1);
        if (!SigFrameGrow(&block, n) || !WindowBump(&w, n)) return 0;
        // The last blocks may reach past the input: silence there.
        for (uint32_t i = 0; i < n; ++i)
            block.items[i] = p + i < total ? in->items[p + i] : SampleItem{};
        block.length = n;
        WindowApply(&block, w);
        p += o;
        // t counts output items and p counts input items consumed; a block is emitted while t <
        // rho·p, with each repeat reversed from the previous one. With rho 1.5 and blocks of 10,
        // blocks go out twice, once, twice, once and so on; with rho below 1, some blocks are
        // never emitted.
        for (bool first = true; t < double(rho) * double(p); first = false) {
            if (!first) SigFrameReverse(&block);
            if (!SigFrameOverlapAdd(out, &block)) return 0;
            t += double(o);
        }
    }
    // p is now total minus len[0], so the closing fade covers the shorter of the last and first
    // blocks and is mixed onto out's end without lengthening it.
    int64_t last = std::min(len.back(), total - p);
    if (last > 0) {
        if (!SigFrameCopyRangeInto(&block, in, int32_t(p), int32_t(p + last - 1)) ||
            !WindowRisingHalf(&w, uint32_t(last)))
            return 0;
        WindowApply(&block, w);
        SigFrameAddTail(out, &block);
    }
    return 1;
}
