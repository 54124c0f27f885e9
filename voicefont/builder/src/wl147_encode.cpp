// Analysis by synthesis against the decoder's own building blocks, so that
// the decoder without its enhancer and post-filter reproduces exactly the
// signal the encoder aimed at.
#include "voicebuild/wl147_encode.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <random>

#include "voicefont/wl147.h"

namespace vcvoice {

namespace {

constexpr int kN = kWl147SubframeSamples;
constexpr int kP = kWl147Order;
// analyse() takes half of this window before its centre and half after.
constexpr int kAnalysisWindow = 320;
constexpr int kAnalysisCentre = 228;  // within the frame: where the frame's own frequencies apply in full
constexpr double kPi = 3.14159265358979323846;

// ---- Linear prediction and line spectral frequencies ----

// A(z) of a window of the stream centred on `centre`; false for silence.
bool analyse(const std::vector<float>& x, int64_t centre, double a[kP]) {
    // A Hamming window sampled at half-sample offsets, so it is symmetric about the window centre;
    // it is built once.
    static const std::vector<double> window = [] {
        std::vector<double> w(kAnalysisWindow);
        for (int i = 0; i < kAnalysisWindow; ++i) w[size_t(i)] = 0.54 - 0.46 * std::cos(2 * kPi * (i + 0.5) / kAnalysisWindow);
        return w;
    }();
    double s[kAnalysisWindow];
    // Samples before the stream or past its end count as zero.
    const int64_t start = centre - kAnalysisWindow / 2;
    for (int i = 0; i < kAnalysisWindow; ++i) {
        const int64_t j = start + i;
        s[i] = (j >= 0 && j < int64_t(x.size()) ? x[size_t(j)] : 0.0) * window[size_t(i)];
    }
    double r[kP + 1];
    for (int k = 0; k <= kP; ++k) {
        double v = 0;
        for (int i = k; i < kAnalysisWindow; ++i) v += s[i] * s[i - k];
        r[k] = v;
    }
    // A window whose energy is below 1e-3 counts as silence, and callers keep their previous
    // frequencies.
    if (r[0] < 1e-3) return false;
    // White-noise correction and a lag window of about 60 Hz at 11025 Hz.
    r[0] *= 1.0001;
    for (int k = 1; k <= kP; ++k) {
        const double f = 2 * kPi * 60.0 * k / 11025.0;
        r[k] *= std::exp(-0.5 * f * f);
    }
    // Levinson-Durbin recursion for A(z) = 1 + c1 z^-1 + ... + c16 z^-16. Each step adds one
    // reflection coefficient k and scales the prediction error e by 1 - k².
    double e = r[0], tmp[kP + 1] = {1};
    double c[kP + 1] = {1};
    for (int i = 1; i <= kP; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j) acc += c[j] * r[i - j];
        const double k = -acc / e;
        // A reflection coefficient of magnitude 1 or more, or NaN, would give an unstable filter,
        // so the frame is rejected.
        if (!(std::fabs(k) < 1.0)) return false;
        for (int j = 1; j < i; ++j) tmp[j] = c[j] + k * c[i - j];
        for (int j = 1; j < i; ++j) c[j] = tmp[j];
        c[i] = k;
        e *= 1 - k * k;
    }
    // Bandwidth expansion: coefficient k is scaled by 0.994^k, which moves the poles toward the
    // origin.
    double g = 1;
    for (int k = 1; k <= kP; ++k) {
        g *= 0.994;
        a[k - 1] = c[k] * g;
    }
    return true;
}

// Value at w of a symmetric polynomial of degree 16 (17 coefficients),
// without its linear-phase factor.
double symmetricAt(const double f[kP + 1], double w) {
    // For symmetric f (f[k] = f[16-k]) the sum pairs into 2 f[k] cos((8-k)w). Halving everything
    // keeps the same sign changes, which is all lpcToLsf needs.
    double v = 0.5 * f[kP / 2];
    for (int k = 0; k < kP / 2; ++k) v += f[k] * std::cos((kP / 2 - k) * w);
    return v;
}

// Finds the eight zeros of each of P and Q on (0, π) and interleaves them. Fails when either count
// falls short or the result is not strictly ascending.
bool lpcToLsf(const double a[kP], double lsf[kP]) {
    // P(z) = A(z) + z^-17 A(1/z) divided by (1 + z^-1), Q(z) = A(z) - z^-17 A(1/z)
    // divided by (1 - z^-1); both symmetric of degree 16.
    double c[kP + 2] = {1};
    for (int k = 1; k <= kP; ++k) c[k] = a[k - 1];
    c[kP + 1] = 0;
    double p[kP + 1], q[kP + 1];
    double prevP = 0, prevQ = 0;
    // Dividing by (1 + z^-1) and by (1 - z^-1) runs as a recurrence over the coefficients: p[k] =
    // pk - p[k-1] and q[k] = qk + q[k-1].
    for (int k = 0; k <= kP; ++k) {
        const double pk = c[k] + c[kP + 1 - k], qk = c[k] - c[kP + 1 - k];
        p[k] = pk - prevP;
        q[k] = qk + prevQ;
        prevP = p[k];
        prevQ = q[k];
    }
    constexpr int kGrid = 640;
    const double* poly[2] = {p, q};
    double roots[2][kP];
    int count[2] = {0, 0};
    for (int which = 0; which < 2; ++which) {
        double w0 = 0, v0 = symmetricAt(poly[which], 0);
        // A sign change between neighbouring grid points, π/640 apart, brackets one zero. Two
        // zeros inside one cell cancel and are missed, which leaves the count short.
        for (int g = 1; g <= kGrid && count[which] < kP / 2; ++g) {
            const double w1 = kPi * g / kGrid, v1 = symmetricAt(poly[which], w1);
            if ((v0 <= 0) != (v1 <= 0)) {
                double lo = w0, hi = w1, vlo = v0;
                // Thirty halvings narrow the bracket to π/640/2^30 before its midpoint is taken.
                for (int it = 0; it < 30; ++it) {
                    const double mid = 0.5 * (lo + hi), vm = symmetricAt(poly[which], mid);
                    if ((vm <= 0) == (vlo <= 0)) lo = mid, vlo = vm;
                    else hi = mid;
                }
                roots[which][count[which]++] = 0.5 * (lo + hi);
            }
            w0 = w1;
            v0 = v1;
        }
    }
    if (count[0] != kP / 2 || count[1] != kP / 2) return false;
    for (int j = 0; j < kP / 2; ++j) {
        // P zeros go to even positions and Q zeros to odd ones. For a stable A(z) the two sets
        // alternate, which the ascending check below confirms.
        lsf[2 * j] = roots[0][j];
        lsf[2 * j + 1] = roots[1][j];
    }
    for (int k = 1; k < kP; ++k)
        if (!(lsf[k] > lsf[k - 1])) return false;
    return true;
}

// The line spectral frequencies of A(z) = 1, kπ/17 for k = 1..16, used until a frame has been
// analysed.
void flatLsf(double lsf[kP]) {
    for (int i = 0; i < kP; ++i) lsf[i] = (i + 1) * kPi / 17.0;
}

// Stream samples as floats, the codec delay in front.
std::vector<float> delayedStream(const std::vector<int16_t>& speech, size_t frames) {
    // Room for whole frames plus one analysis window of zeros; the speech starts kWl147Delay
    // samples in.
    std::vector<float> x(frames * kWl147FrameSamples + kAnalysisWindow, 0.0f);
    for (size_t i = 0; i < speech.size(); ++i) x[i + kWl147Delay] = speech[i];
    return x;
}

size_t frameCount(size_t samples) {
    // The number of frames needed to cover the delayed speech, rounded up.
    return (samples + kWl147Delay + kWl147FrameSamples - 1) / kWl147FrameSamples;
}

// ---- Line-spectral quantisation ----

double lsfDistance(const float* a, const double* b) {
    double d = 0;
    for (int k = 0; k < kP; ++k) d += (a[k] - b[k]) * (a[k] - b[k]);
    return d;
}

// Stage indices for `target`, searching several paths through the stages.
void quantiseLsf(const double target[kP], Wl147Frame* frame) {
    // A beam search that keeps the 8 lowest-error partial sums. Each stage tries every vector of
    // the stage on every kept path, so a stage of 2^bits vectors ranks 8 × 2^bits candidates.
    constexpr int kPaths = 8;
    struct Path {
        uint8_t idx[kWl147Stages] = {};
        float sum[kP] = {};
        double err = 0;
    };
    std::vector<Path> paths(1);
    // The empty path starts with the distance of the target from zero.
    paths[0].err = lsfDistance(paths[0].sum, target);
    for (int s = 0; s < kWl147Stages; ++s) {
        std::vector<Path> next;
        const int size = 1 << kWl147StageBits[s];
        for (const Path& p : paths)
            for (int v = 0; v < size; ++v) {
                Path q = p;
                q.idx[s] = uint8_t(v);
                const float* cb = kWl147Codebook[kWl147StageFirst[s] + v];
                for (int k = 0; k < kP; ++k) q.sum[k] += cb[k];
                q.err = lsfDistance(q.sum, target);
                next.push_back(q);
            }
        std::partial_sort(next.begin(), next.begin() + std::min<std::ptrdiff_t>(kPaths, std::ptrdiff_t(next.size())), next.end(),
                          [](const Path& x, const Path& y) { return x.err < y.err; });
        next.resize(std::min<size_t>(kPaths, next.size()));
        paths = std::move(next);
    }
    // The closest path whose frequencies, as the decoder orders them, keep
    // a little distance: the synthesis filter stays stable.
    for (const Path& p : paths) {
        // Storing the stage indices in the frame lets Wl147FrameLsf rebuild the frequencies
        // exactly as the decoder will.
        std::memcpy(frame->lsf, p.idx, sizeof p.idx);
        float lsf[kP];
        Wl147FrameLsf(*frame, lsf);
        // Requires a margin of 0.005 rad from 0, from π and between neighbours.
        bool ok = lsf[0] > 0.005f && lsf[kP - 1] < float(kPi) - 0.005f;
        for (int k = 1; k < kP && ok; ++k) ok = lsf[k] - lsf[k - 1] > 0.005f;
        if (ok) return;
    }
    // If no path keeps those margins, the lowest-error path is used anyway.
    std::memcpy(frame->lsf, paths[0].idx, sizeof paths[0].idx);
}

// ---- Excitation search ----

// y = h * v over one subframe.
void convolve(const float h[kN], const float v[kN], float y[kN]) {
    // Zero-state convolution truncated to the subframe: y[n] sums h[k]·v[n-k] for k ≤ n only.
    for (int n = 0; n < kN; ++n) {
        float s = 0;
        for (int k = 0; k <= n; ++k) s += h[k] * v[n - k];
        y[n] = s;
    }
}

float dot(const float* a, const float* b) {
    float s = 0;
    for (int i = 0; i < kN; ++i) s += a[i] * b[i];
    return s;
}

// The filter 1/A(z) followed by the weighting A(z/g1)/A(z/g2), with its state.
struct Filter {
    float syn[kP] = {};   // past synthesis outputs, newest first
    float wIn[kP] = {};   // past weighting inputs
    float wOut[kP] = {};  // past weighting outputs

    // y is the synthesis output, in - Σ a[k]·y[n-1-k]; w is y after the pole-zero weighting. The
    // state carries over between calls, so responses that must not advance it run on a copy.
    void run(const float a[kP], const float w1[kP], const float w2[kP], const float* in, float* out, float* synOut) {
        for (int n = 0; n < kN; ++n) {
            float y = in[n];
            for (int k = 0; k < kP; ++k) y -= a[k] * syn[k];
            std::memmove(syn + 1, syn, sizeof(float) * (kP - 1));
            syn[0] = y;
            if (synOut) synOut[n] = y;
            float w = y;
            for (int k = 0; k < kP; ++k) w += w1[k] * wIn[k] - w2[k] * wOut[k];
            std::memmove(wIn + 1, wIn, sizeof(float) * (kP - 1));
            wIn[0] = y;
            std::memmove(wOut + 1, wOut, sizeof(float) * (kP - 1));
            wOut[0] = w;
            out[n] = w;
        }
    }
};

// Coefficient k of each weighting polynomial is a[k]·γ^(k+1).
constexpr float kGamma1 = 0.97f, kGamma2 = 0.3f;  // noise shaped under the formants

// Tracks the decoder across subframes. prevLsf holds the previous frame's quantised frequencies,
// history the latest excitation, filter the weighted synthesis state, and speechW/speechWo the
// weighting state of the input.
struct Encoder {
    float prevLsf[kP];
    float history[kWl147History] = {};
    Filter filter;       // the decoder's synthesis filter, weighted
    float speechW[kP] = {};   // weighting of the input speech: past inputs
    float speechWo[kP] = {};  // and outputs

    Encoder() {
        for (int i = 0; i < kP; ++i) prevLsf[i] = float(i + 1) * float(kPi) / 17.0f;
    }

    // Applies the same A(z/g1)/A(z/g2) weighting to the input speech, with its own state, so
    // target and synthesis are weighted alike.
    void weightSpeech(const float w1[kP], const float w2[kP], const float* s, float* out) {
        for (int n = 0; n < kN; ++n) {
            float w = s[n];
            for (int k = 0; k < kP; ++k) w += w1[k] * speechW[k] - w2[k] * speechWo[k];
            std::memmove(speechW + 1, speechW, sizeof(float) * (kP - 1));
            speechW[0] = s[n];
            std::memmove(speechWo + 1, speechWo, sizeof(float) * (kP - 1));
            speechWo[0] = w;
            out[n] = w;
        }
    }

    // One subframe: chooses lag (among `lags`), pulses and gain word.
    void subframe(const float a[kP], const float* speech, const int* lags, int lagCount, int* lagChosen,
                  uint16_t* gainWord, uint8_t* signWord, uint16_t* positionWord) {
        float w1[kP], w2[kP];
        float g1 = 1, g2 = 1;
        for (int k = 0; k < kP; ++k) {
            g1 *= kGamma1;
            g2 *= kGamma2;
            w1[k] = a[k] * g1;
            w2[k] = a[k] * g2;
        }
        float target[kN];
        // The target is the weighted speech minus the zero-input response of the current filter
        // state, computed on a copy so the real state does not advance.
        weightSpeech(w1, w2, speech, target);
        {
            Filter zir = filter;
            float zero[kN] = {}, z[kN];
            zir.run(a, w1, w2, zero, z, nullptr);
            for (int n = 0; n < kN; ++n) target[n] -= z[n];
        }
        float h[kN];
        {
            Filter imp;
            float pulse[kN] = {1};
            // h is the weighted synthesis impulse response from rest; every search below uses it.
            imp.run(a, w1, w2, pulse, h, nullptr);
        }
        // Adaptive codebook: the lag whose filtered past excitation best
        // matches the target.
        float ya[kN] = {}, bestScore = -1;
        int lag = lags[0];
        for (int i = 0; i < lagCount; ++i) {
            float v[kN], y[kN];
            adaptivePart(lags[i], v);
            convolve(h, v, y);
            const float c = dot(target, y), e = dot(y, y);
            // c²/e is the error reduction that the best gain for this lag would give. Among equal
            // scores the earliest lag wins.
            const float score = e > 0 ? c * c / e : 0;
            if (score > bestScore) bestScore = score, lag = lags[i], std::memcpy(ya, y, sizeof y);
        }
        *lagChosen = lag;
        const float eya = dot(ya, ya);
        // The unquantised adaptive gain, clamped to ±1.2, only shapes the target for the pulse
        // search; the final gains come from the joint search below.
        const float gOpt = eya > 0 ? std::clamp(dot(target, ya) / eya, -1.2f, 1.2f) : 0.0f;
        float t2[kN];
        for (int n = 0; n < kN; ++n) t2[n] = target[n] - gOpt * ya[n];
        // Pulses: signs from the backward-filtered target, positions by the
        // best normalised correlation over all 512 position words.
        float d[kN], phi[kN][kN];
        // d[i] correlates the remaining target with h shifted to i, and phi[i][j] correlates h
        // shifted to i with h shifted to j. Both are computed once for all 512 words.
        for (int i = 0; i < kN; ++i) {
            float s = 0;
            for (int k = i; k < kN; ++k) s += t2[k] * h[k - i];
            d[i] = s;
        }
        for (int i = 0; i < kN; ++i)
            for (int j = i; j < kN; ++j) {
                float s = 0;
                for (int k = j; k < kN; ++k) s += h[k - i] * h[k - j];
                phi[i][j] = phi[j][i] = s;
            }
        int bestWord = 0;
        float bestC = -1, bestE = 1;
        for (int word = 0; word < 512; ++word) {
            int pos[3];
            Wl147PulsePositions(uint16_t(word), pos);
            float sg[3], c = 0, e = 0;
            for (int j = 0; j < 3; ++j) {
                // With each sign chosen to match d, the signed correlation equals the sum of |d|.
                sg[j] = d[pos[j]] >= 0 ? 1.0f : -1.0f;
                c += std::fabs(d[pos[j]]);
            }
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) e += sg[j] * sg[k] * phi[pos[j]][pos[k]];
            // Compares c²/e against the best so far without dividing: c²·bestE > bestC²·e.
            if (e > 0 && c * c * bestE > bestC * bestC * e) bestC = c, bestE = e, bestWord = word;
        }
        int pos[3];
        Wl147PulsePositions(uint16_t(bestWord), pos);
        uint8_t sign = 0;
        float code[kN] = {};
        for (int j = 0; j < 3; ++j) {
            const bool plus = d[pos[j]] >= 0;
            // Bit j of the sign word is set when pulse j is positive; if two positions coincide,
            // their pulses add.
            if (plus) sign = uint8_t(sign | (1u << j));
            code[pos[j]] += plus ? 1.0f : -1.0f;
        }
        float yc[kN];
        convolve(h, code, yc);
        // Both gains together, over the whole gain word.
        const double tt = dot(target, target), tya = dot(target, ya), tyc = dot(target, yc), aa = dot(ya, ya),
                     cc = dot(yc, yc), ac = dot(ya, yc);
        double bestErr = 1e300;
        int bestGain = 0;
        for (int gi = 0; gi < 64; ++gi) {
            const double ga = kWl147AdaptiveGains[gi];
            for (int ci = 0; ci < 32; ++ci) {
                const double gc = kWl147PulseAmplitudes[ci];
                // The weighted error |t - ga·ya - gc·yc|² is expanded into precomputed dot
                // products, so none of the 64 × 32 pairs needs filtering.
                const double err = tt - 2 * ga * tya - 2 * gc * tyc + ga * ga * aa + 2 * ga * gc * ac + gc * gc * cc;
                // The gain word holds the adaptive index plus 64 times the pulse index: gi 5 with
                // ci 3 gives 197.
                if (err < bestErr) bestErr = err, bestGain = gi + 64 * ci;
            }
        }
        *gainWord = uint16_t(bestGain);
        *signWord = sign;
        *positionWord = uint16_t(bestWord);
        // The decoder's own excitation, fed through the filters and kept.
        float ex[kN], dummy[kN];
        // The excitation is rebuilt from the chosen words by the decoder's own routine, so history
        // and filter state match what the decoder will hold.
        Wl147Excitation(history, lag, *gainWord, sign, *positionWord, ex);
        filter.run(a, w1, w2, ex, dummy, nullptr);
        // Shifts history back by one subframe and appends the new excitation.
        std::memmove(history, history + kN, sizeof(float) * (kWl147History - kN));
        std::memcpy(history + kWl147History - kN, ex, sizeof ex);
    }

    // Past excitation lag samples back. For a lag L shorter than the subframe, the last L samples
    // repeat: v[L] takes from[0] again.
    void adaptivePart(int lag, float v[kN]) const {
        const float* from = history + kWl147History - lag;
        for (int n = 0; n < kN; ++n) v[n] = from[n % lag];
    }
};

}  // namespace

// The output is always frames × kWl147FrameBytes bytes. Frames are encoded in order because the
// encoder state and lastLsf carry over from one to the next.
std::vector<uint8_t> Wl147Encode(const std::vector<int16_t>& speech) {
    const size_t frames = frameCount(speech.size());
    const std::vector<float> x = delayedStream(speech, frames);
    std::vector<uint8_t> out(frames * kWl147FrameBytes);
    Encoder enc;
    double lastLsf[kP];
    flatLsf(lastLsf);
    std::vector<int> evenLags;
    // Even subframes search every lag from kWl147MinLag to kWl147MaxLag inclusive.
    for (int l = kWl147MinLag; l <= kWl147MaxLag; ++l) evenLags.push_back(l);
    for (size_t f = 0; f < frames; ++f) {
        const int64_t base = int64_t(f) * kWl147FrameSamples;
        double a[kP], lsf[kP];
        // When analysis or conversion fails (silence, an unstable filter or a missed zero), the
        // previous frame's frequencies are reused, or the flat set at the start.
        if (analyse(x, base + kAnalysisCentre, a) && lpcToLsf(a, lsf)) std::memcpy(lastLsf, lsf, sizeof lsf);
        Wl147Frame frame;
        quantiseLsf(lastLsf, &frame);
        float qLsf[kP];
        Wl147FrameLsf(frame, qLsf);
        for (int i = 0; i < kWl147Subframes; ++i) {
            float aq[kP];
            // Each subframe's filter comes from interpolating between the previous frame's
            // quantised frequencies and this frame's, by subframe position.
            Wl147SubframeLpc(enc.prevLsf, qLsf, i, aq);
            const float* s = x.data() + base + i * kN;
            int lag = 0;
            // An even subframe stores its lag as an offset from kWl147MinLag. The following odd
            // subframe reads it back, so the even one must be encoded first.
            if (i % 2 == 0) {
                enc.subframe(aq, s, evenLags.data(), int(evenLags.size()), &lag, &frame.gain[i], &frame.sign[i],
                             &frame.position[i]);
                frame.lagCode[i / 2] = uint8_t(lag - kWl147MinLag);
            } else {
                const int even = kWl147MinLag + frame.lagCode[i / 2];
                int odd[4];
                // An odd subframe chooses among four lags derived from the even lag and stores the
                // chosen one's delta index, 0..3.
                for (int dlt = 0; dlt < 4; ++dlt) odd[dlt] = Wl147OddLag(even, dlt);
                enc.subframe(aq, s, odd, 4, &lag, &frame.gain[i], &frame.sign[i], &frame.position[i]);
                for (int dlt = 0; dlt < 4; ++dlt)
                    if (odd[dlt] == lag) {
                        frame.lagDelta[i / 2] = uint8_t(dlt);
                        break;
                    }
            }
        }
        // Only after all subframes does this frame's quantised set become prevLsf for the next
        // frame.
        std::memcpy(enc.prevLsf, qLsf, sizeof qLsf);
        Wl147Pack(frame, out.data() + f * kWl147FrameBytes);
    }
    return out;
}

// One unquantised frequency vector per frame, for codebook training. Frames whose RMS over 240
// samples around the analysis centre is below minRms, or whose analysis fails, are left out.
std::vector<LsfVector> Wl147AnalyseFrames(const std::vector<int16_t>& speech, double minRms) {
    const size_t frames = frameCount(speech.size());
    const std::vector<float> x = delayedStream(speech, frames);
    std::vector<LsfVector> out;
    for (size_t f = 0; f < frames; ++f) {
        const int64_t centre = int64_t(f) * kWl147FrameSamples + kAnalysisCentre;
        double energy = 0;
        int n = 0;
        // n counts all 240 positions, including those outside the stream, which add no energy.
        for (int64_t j = centre - 120; j < centre + 120; ++j, ++n)
            if (j >= 0 && j < int64_t(x.size())) energy += double(x[size_t(j)]) * x[size_t(j)];
        if (std::sqrt(energy / n) < minRms) continue;
        double a[kP], lsf[kP];
        if (!analyse(x, centre, a) || !lpcToLsf(a, lsf)) continue;
        LsfVector v;
        for (int k = 0; k < kP; ++k) v[size_t(k)] = float(lsf[k]);
        out.push_back(v);
    }
    return out;
}

namespace {

double dist2(const LsfVector& a, const LsfVector& b) {
    double d = 0;
    for (size_t k = 0; k < a.size(); ++k) d += double(a[k] - b[k]) * double(a[k] - b[k]);
    return d;
}

// k-means with a k-means++ start drawn from a fixed seed.
std::vector<LsfVector> kmeans(const std::vector<LsfVector>& v, int k, uint32_t seed) {
    // k-means needs a non-empty v, since the first seed is drawn uniformly from it.
    std::mt19937 rng(seed);
    std::vector<LsfVector> c;
    c.push_back(v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)]);
    std::vector<double> nearest(v.size());
    for (size_t i = 0; i < v.size(); ++i) nearest[i] = dist2(v[i], c[0]);
    // Each further seed is drawn with probability proportional to its squared distance from the
    // nearest seed: r walks the cumulative sum until it falls inside one point's share.
    while (int(c.size()) < k) {
        double total = 0;
        for (double d : nearest) total += d;
        // When every point already coincides with a seed, drawing stops and the last seed is
        // repeated until there are k centres.
        if (total <= 0) break;
        double r = std::uniform_real_distribution<double>(0, total)(rng);
        size_t pick = 0;
        for (; pick + 1 < v.size() && r > nearest[pick]; ++pick) r -= nearest[pick];
        c.push_back(v[pick]);
        for (size_t i = 0; i < v.size(); ++i) nearest[i] = std::min(nearest[i], dist2(v[i], c.back()));
    }
    while (int(c.size()) < k) c.push_back(c.back());
    std::vector<int> code(v.size(), -1);
    // At most 60 Lloyd rounds, stopping once no point changes centre. A centre left with no points
    // keeps its place.
    for (int round = 0; round < 60; ++round) {
        bool moved = false;
        for (size_t i = 0; i < v.size(); ++i) {
            int best = 0;
            double bd = dist2(v[i], c[0]);
            for (size_t j = 1; j < c.size(); ++j) {
                const double d = dist2(v[i], c[j]);
                if (d < bd) bd = d, best = int(j);
            }
            if (code[i] != best) moved = true, code[i] = best;
        }
        std::vector<std::array<double, 16>> sum(c.size());
        std::vector<size_t> count(c.size(), 0);
        for (auto& s : sum) s.fill(0);
        for (size_t i = 0; i < v.size(); ++i) {
            ++count[size_t(code[i])];
            for (size_t d = 0; d < 16; ++d) sum[size_t(code[i])][d] += v[i][d];
        }
        for (size_t j = 0; j < c.size(); ++j)
            if (count[j])
                for (size_t d = 0; d < 16; ++d) c[j][d] = float(sum[j][d] / double(count[j]));
        if (!moved) break;
    }
    return c;
}

}  // namespace

// Residual vector quantisation. Stage s clusters what the earlier stages left over into 2^bits
// centres, then each residual subtracts its nearest centre. Seeds 147+s make training repeatable,
// and the stages are appended in order.
std::vector<LsfVector> Wl147TrainCodebook(const std::vector<LsfVector>& vectors) {
    std::vector<LsfVector> book;
    if (vectors.empty()) return book;
    std::vector<LsfVector> residual = vectors;
    for (int s = 0; s < kWl147Stages; ++s) {
        const std::vector<LsfVector> c = kmeans(residual, 1 << kWl147StageBits[s], 147u + uint32_t(s));
        for (LsfVector& r : residual) {
            size_t best = 0;
            double bd = dist2(r, c[0]);
            for (size_t j = 1; j < c.size(); ++j) {
                const double d = dist2(r, c[j]);
                if (d < bd) bd = d, best = j;
            }
            for (size_t d = 0; d < 16; ++d) r[d] -= c[best][d];
        }
        book.insert(book.end(), c.begin(), c.end());
    }
    return book;
}

// Emits the codebook as C++ source for the decoder's table, six decimals per value, with a comment
// where each stage begins.
std::string Wl147CodebookSource(const std::vector<LsfVector>& codebook, size_t trainingVectors) {
    std::string s =
        "// The line-spectral codebook of the speech codec: eight stages of 32, 32,\n"
        "// 32, 32, 32, 32, 16 and 16 vectors of 16 frequencies in radians, summed.\n"
        "// Trained by `vcvoice codebook` on " +
        std::to_string(trainingVectors) +
        " frames of the American English voice's\n"
        "// speech; coded files of another encoder need that encoder's codebook.\n"
        "#include \"voicefont/wl147.h\"\n\n"
        "const float kWl147Codebook[kWl147CodebookVectors][kWl147Order] = {\n";
    char buf[64];
    for (size_t v = 0; v < codebook.size(); ++v) {
        for (int st = 0; st < kWl147Stages; ++st)
            if (int(v) == kWl147StageFirst[st]) s += "    // stage " + std::to_string(st + 1) + "\n";
        s += "    {";
        for (size_t k = 0; k < 16; ++k) {
            std::snprintf(buf, sizeof buf, "%s%.6ff", k ? ", " : "", double(codebook[v][k]));
            s += buf;
        }
        s += "},\n";
    }
    return s + "};\n";
}

}  // namespace vcvoice
