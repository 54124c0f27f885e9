#include "voicefont/wsola.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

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
    for (int k = 0; k < 2; ++k) {
        w->decimated[k] = false;
        SigFrameZero(&w->full[k]);
        SigFrameZero(&w->half[k]);
        SigFrameZero(&w->quarter[k]);
        w->full[k].length = uint32_t(w->frameLength);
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
        if (!SigFrameGrow(&w->full[k], uint32_t(g.l)) || !SigFrameGrow(&w->half[k], uint32_t(g.l / 2)) ||
            !SigFrameGrow(&w->quarter[k], uint32_t(g.l / 4)))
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

// Best of the candidates [lo, hi] of `cur` by the sum of products of `count`
// items with `prev` from `at`; the first candidate unless one correlates
// positively.
int32_t bestMatch(const CSigFrame& cur, const CSigFrame& prev, int64_t lo, int64_t hi, int64_t at, int64_t count) {
    lo = std::max<int64_t>(lo, 0);
    hi = std::min<int64_t>(hi, int64_t(cur.length) - 1);
    int32_t best = int32_t(std::max<int64_t>(lo, 0));
    double bestCorr = 0;
    auto take = [&](int64_t c, double corr) {
        if (corr > bestCorr) {
            bestCorr = corr;
            best = int32_t(c);
        }
    };
    const SampleItem* x = cur.items;
    const SampleItem* y = prev.items + at;
    int64_t c = lo;
    // Four candidates at a time, each summed in its own order: the same
    // sums, without one long chain of dependent additions.
    for (; c + 3 <= hi; c += 4) {
        const int64_t k = std::min({count, int64_t(cur.length) - c - 3, int64_t(prev.length) - at});
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int64_t j = 0; j < k; ++j) {
            const double v = y[j].value;
            s0 += double(x[c + j].value) * v;
            s1 += double(x[c + 1 + j].value) * v;
            s2 += double(x[c + 2 + j].value) * v;
            s3 += double(x[c + 3 + j].value) * v;
        }
        // Near the frame's end the first three have more products than the last.
        const int64_t room = int64_t(prev.length) - at;
        for (int64_t j = k; j < std::min(count, room); ++j) {
            const double v = y[j].value;
            if (c + j < int64_t(cur.length)) s0 += double(x[c + j].value) * v;
            if (c + 1 + j < int64_t(cur.length)) s1 += double(x[c + 1 + j].value) * v;
            if (c + 2 + j < int64_t(cur.length)) s2 += double(x[c + 2 + j].value) * v;
        }
        take(c, s0);
        take(c + 1, s1);
        take(c + 2, s2);
        take(c + 3, s3);
    }
    for (; c <= hi; ++c) {
        const int64_t k = std::min({count, int64_t(cur.length) - c, int64_t(prev.length) - at});
        double corr = 0;
        for (int64_t j = 0; j < k; ++j) corr += double(x[c + j].value) * y[j].value;
        take(c, corr);
    }
    return best;
}

int32_t searchBest(WSOLA* w) {
    const int cur = w->current, prev = w->previous;
    const int32_t q = w->bestPos[prev];
    const int32_t last = w->frameLength - 1;
    for (int k : {cur, prev}) {
        if (w->decimated[k]) continue;
        w->decimated[k] = FirDecimate(&w->fir, &w->full[k], 0, last, &w->half[k]) &&
                          FirDecimate(&w->fir, &w->half[k], 0, int32_t(w->half[k].length) - 1, &w->quarter[k]);
    }
    const int64_t from = (w->searchStart - w->t) / 4;
    const int64_t a = bestMatch(w->quarter[cur], w->quarter[prev], from, from + std::max(w->t / 2, 1) - 1,
                                (q + w->n) / 4, w->n / 2);
    const int64_t b = bestMatch(w->half[cur], w->half[prev], 2 * a - 3, 2 * a + 2, (q + w->n) / 2, w->n);
    return bestMatch(w->full[cur], w->full[prev], 2 * b - 3, 2 * b + 2, q + w->n, 2 * int64_t(w->n));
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
}

int WsolaSetRate(WSOLA* w, float rateKhz) { return w ? regeometry(w, rateKhz, w->frameMs, w->toleranceMs) : 0; }

int WsolaSetFrameMs(WSOLA* w, float ms) { return w ? regeometry(w, w->rateKhz, ms, w->toleranceMs) : 0; }

int WsolaSetToleranceMs(WSOLA* w, float ms) { return w ? regeometry(w, w->rateKhz, w->frameMs, ms) : 0; }

void WsolaSetFactor(WSOLA* w, float factor) {
    if (w && factor > 0.0f && std::isfinite(factor)) setHop(w, factor);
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
        if (w->full[k].capacity < uint32_t(w->frameLength) || w->half[k].capacity < uint32_t(w->frameLength / 2) ||
            w->quarter[k].capacity < uint32_t(w->frameLength / 4))
            return 0;
    }
    w->toggle ^= 1;
    w->previous = w->current;
    w->current = w->toggle;
    CSigFrame& cur = w->full[w->current];
    const CSigFrame& prev = w->full[w->previous];
    w->decimated[w->current] = false;
    const int32_t l = w->frameLength;
    std::copy(prev.items + w->g, prev.items + l, cur.items);
    if (w->endCount > 0) return 1;
    SampleItem before;  // the last item popped in this step
    for (int32_t k = w->carried; k < l; ++k) {
        SampleItem item;
        int r = io->Pop(&item);
        if (r == 2) {
            // Silence to the end of the frame, labelled like what came last.
            item = SampleItem{0.0f, before.tag, 0, before.factor};
            ++w->endCount;
        } else if (r != 1) {
            return 0;
        } else {
            before = item;
        }
        cur.items[k] = item;
        ++w->inCount;
    }
    const int16_t stored = cur.items[w->searchStart].factor;
    const float f = stored == 0 ? 1.0f : float(stored) / 128.0f;
    if (f != w->factor) WsolaSetFactor(w, f);
    const int32_t n = w->n;
    const int32_t p = std::min(searchBest(w), l - n);
    const int32_t q = w->bestPos[w->previous];
    for (int32_t i = 0; i < n; ++i) {
        SampleItem out = cur.items[p + i];
        int32_t k = q + n + i;
        float tail = k < l ? prev.items[k].value : 0.0f;
        out.value = w->window[size_t(i)] * cur.items[p + i].value + w->window[size_t(n + i)] * tail;
        if (io->Push(out) != 1) return 0;
        ++w->outCount;
    }
    w->bestPos[w->current] = p;
    return 1;
}
