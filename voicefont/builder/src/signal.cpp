// Signal measures of the builder: resampling, pitch, spectral envelope and
// the codebooks of the envelopes.
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "voicebuild/voice_builder.h"

namespace voicebuild {

namespace {

// One soxr pass without dither (which would seed itself from the clock: two
// builds must be equal) between buffers of the same sample type.
template <typename T>
std::vector<T> resampleAs(const std::vector<T>& in, uint32_t from, uint32_t to, soxr_datatype_t type) {
    // Equal rates or an empty input return the input unchanged, so no soxr call is made.
    if (from == to || in.empty()) return in;
    // The output size is the scaled length plus 16 spare samples. For example, 1000 samples from
    // 22050 to 16000 Hz give 725 + 16 = 741, and the resize below trims the buffer to what soxr
    // actually wrote.
    std::vector<T> out(size_t(double(in.size()) * to / from) + 16);
    size_t done = 0;
    soxr_io_spec_t io = soxr_io_spec(type, type);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    // One channel in and one out. A non-null soxr error yields an empty vector, the same as an
    // empty input.
    if (soxr_oneshot(from, to, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done, &io, &q, nullptr))
        return {};
    out.resize(done);
    return out;
}

}  // namespace

// Mono 16-bit samples go through the shared resampler as interleaved int16 on both sides.
std::vector<int16_t> Resample(const std::vector<int16_t>& in, uint32_t from, uint32_t to) {
    return resampleAs(in, from, to, SOXR_INT16_I);
}

// Float sequences are resampled as 32-bit floats, with the same settings as the int16 path.
std::vector<float> ResampleLevels(const std::vector<float>& in, uint32_t from, uint32_t to) {
    return resampleAs(in, from, to, SOXR_FLOAT32_I);
}

// Samples that overflowed 16 bits and wrapped to the other sign come back as floats with 65536
// added or taken off, and the number of wraps found goes to wraps. For example, 30000 followed by
// -30000 is a step of -60000 between two samples beyond 24576 (three quarters of full scale), so
// the offset becomes +65536 and -30000 comes out as 35536.
std::vector<float> Unwrap(const std::vector<int16_t>& in, size_t* wraps) {
    std::vector<float> out(in.size());
    int32_t offset = 0;
    size_t n = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        if (i > 0) {
            // A step from near one end of the range to near the other is an
            // overflow that wrapped (or its way back); sound never jumps so.
            const int32_t a = in[i - 1], b = in[i];
            // Only steps whose two ends are both in the outer quarter of the range count, so an
            // ordinary large swing through zero is never taken for a wrap.
            const bool ends = std::abs(a) > 24576 && std::abs(b) > 24576;
            if (ends && b - a > 32768) offset -= 65536, ++n;
            else if (ends && b - a < -32768) offset += 65536, ++n;
        }
        // A wrapped sample lies on the far side of zero: once the signal is
        // back on its own side, whatever the step, the wrap is over.
        if ((offset > 0 && in[i] >= 0) || (offset < 0 && in[i] <= 0) || offset > 65536 || offset < -65536) offset = 0;
        out[i] = float(int32_t(in[i]) + offset);
    }
    // The count is optional; a null pointer skips it.
    if (wraps) *wraps = n;
    return out;
}

// Each sample at least min away from its neighbours' midpoint, and more than kClickRatio times the
// mean of the six nearby steps, is replaced by that midpoint. The sample count is returned. The
// work is done in place, so later tests already see the repaired samples.
size_t Declick(std::vector<float>* s, double min) {
    std::vector<float>& x = *s;
    size_t n = 0;
    // Starting at 4 and stopping 4 before the end keeps every index from i-4 to i+4 inside the
    // vector; shorter signals are left untouched.
    for (size_t i = 4; i + 4 < x.size(); ++i) {
        const double line = 0.5 * (double(x[i - 1]) + x[i + 1]);
        const double off = std::fabs(double(x[i]) - line);
        if (off < min) continue;
        // The signal's own steps around the sample, the steps into and out
        // of it left out: a click stands far above them, a loud high
        // sound does not.
        double steps = 0;
        // There are three steps before the sample (i-4 to i-1) and three after it (i+1 to i+4),
        // which is where the divisor of six comes from.
        for (size_t k = i - 4; k < i - 1; ++k) steps += std::fabs(double(x[k + 1]) - x[k]);
        for (size_t k = i + 1; k < i + 4; ++k) steps += std::fabs(double(x[k + 1]) - x[k]);
        if (off < kClickRatio * (steps / 6.0)) continue;
        x[i] = float(line);
        ++n;
    }
    return n;
}

// This is a coarser pass. A sample whose deviation from its neighbours' midpoint is at least min,
// and above three times the 99th percentile of the deviations within rate/100 samples on each
// side, is set to that midpoint. The number of samples replaced is returned.
size_t DeclickRough(std::vector<float>* s, uint32_t rate, double min) {
    std::vector<float>& x = *s;
    const size_t n = x.size(), half = rate / 100;
    // With fewer than three samples, no sample has two neighbours.
    if (n < 3) return 0;
    auto offAt = [&](size_t i) { return std::fabs(double(x[i]) - 0.5 * (double(x[i - 1]) + x[i + 1])); };
    std::vector<double> off(n, 0.0), around;
    for (size_t i = 1; i + 1 < n; ++i) off[i] = offAt(i);
    size_t replaced = 0;
    for (size_t i = 1; i + 1 < n; ++i) {
        if (off[i] < min) continue;
        // The window is clamped at both ends of the signal and includes the sample's own
        // deviation. At 16000 Hz, half is 160, so a full window holds 321 values.
        around.assign(off.begin() + long(i - std::min(i, half)), off.begin() + long(std::min(n, i + half + 1)));
        // For 321 values, k = size_t(0.99 * 320) = 316, the 99th-percentile rank that nth_element
        // places.
        const size_t k = size_t(0.99 * double(around.size() - 1));
        std::nth_element(around.begin(), around.begin() + long(k), around.end());
        if (off[i] <= 3.0 * around[k]) continue;
        x[i] = float(0.5 * (double(x[i - 1]) + x[i + 1]));
        // Replacing a sample changes its own deviation and its neighbours', so those three are
        // recomputed before later samples are tested against them.
        for (size_t j = i - 1; j <= i + 1; ++j)
            if (j > 0 && j + 1 < n) off[j] = offAt(j);
        ++replaced;
    }
    return replaced;
}

// In x, runs of identical source samples in s at or beyond kSourceFullScale are rebuilt. A run
// must be at least kFlatRun long, with two samples before it and one after. x is indexed at s's
// positions. The number of runs rebuilt is returned.
size_t Declip(std::vector<float>* x, const std::vector<int16_t>& s) {
    size_t runs = 0;
    for (size_t i = 0; i < s.size();) {
        size_t j = i;
        while (j < s.size() && std::abs(int32_t(s[j])) >= kSourceFullScale && s[j] == s[i]) ++j;
        // Runs that are too short, or that touch the start or end, are passed over. The max moves
        // on by at least one sample when s[i] itself is below full scale, since j then equals i.
        if (j - i < kFlatRun || i < 2 || j + 2 > s.size()) {
            i = std::max(j, i + 1);
            continue;
        }
        // A cubic from the last sample before the run to the first after
        // it, with their slopes: the peak the source cut off.
        const double a = (*x)[i - 1], b = (*x)[j], da = a - (*x)[i - 2], db = (*x)[j + 1] - b;
        // The curve spans n = run length + 1 sample steps, from x[i-1] at t = 0 to x[j] at t = 1.
        // For example, a run of 3 gives t = 0.25, 0.5 and 0.75 for its samples.
        const double n = double(j - i + 1);
        for (size_t k = i; k < j; ++k) {
            // These are the Hermite basis terms. The one-sample slopes da and db are multiplied by
            // n because t covers n samples.
            const double t = double(k - i + 1) / n, t2 = t * t, t3 = t2 * t;
            (*x)[k] = float((2 * t3 - 3 * t2 + 1) * a + (t3 - 2 * t2 + t) * n * da + (-2 * t3 + 3 * t2) * b +
                            (t3 - t2) * n * db);
        }
        ++runs;
        i = j;
    }
    return runs;
}

// The signal is cut into windows of rate/50 samples (20 ms), and the count is of windows holding
// at least kClippedSamples samples whose magnitude reaches level. The last window may be shorter.
size_t ClippedWindows(const std::vector<int16_t>& s, uint32_t rate, int32_t level) {
    const size_t frame = std::max<size_t>(1, rate / 50);
    size_t windows = 0;
    for (size_t at = 0; at < s.size(); at += frame) {
        size_t loud = 0;
        for (size_t i = at; i < std::min(s.size(), at + frame); ++i) loud += std::abs(int32_t(s[i])) >= level;
        windows += loud >= kClippedSamples;
    }
    return windows;
}

// The result is the RMS over all 10 ms frames of all signals whose mean power lies above
// kSpeechFloorDbfs (relative to 32768), so pauses do not pull it down. Each signal's trailing
// partial frame is dropped. The result is 0 when no frame passes.
double SpeechRms(const std::vector<const std::vector<float>*>& signals, uint32_t rate) {
    const size_t frame = std::max<size_t>(1, rate / 100);
    const double floor = 32768.0 * std::pow(10.0, kSpeechFloorDbfs / 20.0);
    double sum = 0;
    size_t count = 0;
    for (const std::vector<float>* s : signals)
        for (size_t at = 0; at + frame <= s->size(); at += frame) {
            double e = 0;
            for (size_t i = at; i < at + frame; ++i) e += double((*s)[i]) * (*s)[i];
            if (e / double(frame) < floor * floor) continue;
            sum += e;
            count += frame;
        }
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

std::vector<int16_t> Level(const std::vector<float>& in, double gain) {
    // Beyond the knee the peaks bend smoothly towards -1 dBFS, never past.
    const double limit = 32768.0 * std::pow(10.0, -1.0 / 20.0), knee = 0.75 * limit, room = limit - knee;
    std::vector<int16_t> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        double x = double(in[i]) * gain;
        const double a = std::fabs(x);
        // tanh keeps the result below knee + room. For example, an input of 40000 gives 21904 +
        // 7301 × tanh(2.48), about 29103. So lround always fits int16.
        if (a > knee) x = std::copysign(knee + room * std::tanh((a - knee) / room), x);
        out[i] = int16_t(std::lround(x));
    }
    return out;
}

// The input is levelled, and then up to four passes look for 20 ms windows where at least
// kClickRatio... no: where at least kClippedSamples levelled samples reach kLevelledFullScale.
// Those windows are turned down in a copy of the input, and the copy is levelled again. stretches
// counts the runs of such windows in the first pass.
std::vector<int16_t> LevelTamed(const std::vector<float>& in, double gain, uint32_t rate, size_t* stretches) {
    *stretches = 0;
    std::vector<int16_t> out = Level(in, gain);
    const size_t frame = std::max<size_t>(1, rate / 50), ramp = frame / 2;
    // Loud speech: peaks well below the bend, RMS -12 dBFS.
    const double peakTo = 24000.0, rmsTo = 32768.0 * std::pow(10.0, -12.0 / 20.0);
    std::vector<float> x = in;
    for (int pass = 0; pass < 4; ++pass) {
        std::vector<double> env(x.size(), 1.0);
        size_t flagged = 0;
        bool inStretch = false;
        // Half-window steps: a stretch across the windows' grid is found too.
        for (size_t at = 0; at < x.size(); at += std::max<size_t>(1, frame / 2)) {
            const size_t end = std::min(x.size(), at + frame);
            size_t loud = 0;
            double peak = 0, e = 0;
            for (size_t i = at; i < end; ++i) {
                loud += std::abs(int32_t(out[i])) >= kLevelledFullScale;
                const double v = double(x[i]) * gain;
                peak = std::max(peak, std::fabs(v));
                e += v * v;
            }
            if (loud < kClippedSamples) {
                inStretch = false;
                continue;
            }
            // Consecutive flagged windows make up one stretch. Stretches are counted only in the
            // first pass, because later passes see the signal already turned down.
            if (!inStretch && pass == 0) ++*stretches;
            inStretch = true;
            ++flagged;
            const double rms = std::sqrt(e / double(end - at));
            // The gain comes from the signal before the bend, scaled by gain. It takes whichever
            // cut is deepest of peak to 24000 and RMS to rmsTo, and never boosts.
            const double g = std::min({1.0, peakTo / peak, rmsTo / rms});
            // The window at g, raised-cosine ramps from and back to 1 around.
            const size_t from = at >= ramp ? at - ramp : 0, to = std::min(x.size(), end + ramp);
            for (size_t i = from; i < to; ++i) {
                double w = 1.0;
                // Across the half-window ramp, the weight rises from near 0 to near 1 before the
                // window, and falls the same way after it.
                if (i < at) w = 0.5 - 0.5 * std::cos(M_PI * double(i - from + 1) / double(at - from + 1));
                else if (i >= end) w = 0.5 + 0.5 * std::cos(M_PI * double(i - end + 1) / double(to - end + 1));
                // Overlapping windows and ramps keep the lowest envelope value at each sample, so
                // one window's ramp never undoes another's cut.
                env[i] = std::min(env[i], 1.0 - w * (1.0 - g));
            }
        }
        // A pass that flags nothing ends the loop early, and out already holds the last levelling.
        if (!flagged) break;
        for (size_t i = 0; i < x.size(); ++i) x[i] = float(double(x[i]) * env[i]);
        out = Level(x, gain);
    }
    return out;
}

// The pitch in Hz is estimated by normalized autocorrelation of a 40 ms window centred at ms.
// -48.0 is returned for windows that run off the signal, for silence, and for weak or missing
// periodicity.
double PitchAt(const std::vector<int16_t>& s, uint32_t rate, double ms) {
    // 40 ms windows find pitches from 60 to 400 Hz.
    const long n = long(0.040 * rate), minLag = long(rate / 400.0), maxLag = long(rate / 60.0);
    const long start = long(ms * 0.001 * rate) - n / 2;
    // The lags run one past maxLag, for the peak's interpolation.
    if (start < 0 || start + n + maxLag + 1 > long(s.size())) return -48.0;
    std::vector<double> x(size_t(n + maxLag + 1));
    double mean = 0;
    // Smoothed twice over five samples: pulses a fraction of a sample off
    // the period still line up, and the harmonics above 2 kHz fall away.
    for (size_t i = 0; i < x.size(); ++i) {
        double v = 0;
        for (long k = -4; k <= 4; ++k) {
            const long at = start + long(i) + k;
            if (at >= 0 && at < long(s.size())) v += double(5 - std::abs(k)) * s[size_t(at)];
        }
        mean += (x[i] = v / 25.0);
    }
    // The mean is removed over the whole buffer, so a DC offset does not inflate the correlations.
    mean /= double(x.size());
    for (double& v : x) v -= mean;
    double e0 = 0;
    for (long i = 0; i < n; ++i) e0 += x[size_t(i)] * x[size_t(i)];
    if (e0 / double(n) < 100.0) return -48.0;  // silence
    std::vector<double> r(size_t(maxLag + 2), 0.0);
    // Lags from minLag-1 to maxLag+1 are filled so that each candidate lag has both neighbours for
    // the local-maximum test and the parabola. Each correlation is normalized by both windows'
    // energies, giving values in [-1, 1].
    for (long lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double c = 0, el = 0;
        for (long i = 0; i < n; ++i) {
            c += x[size_t(i)] * x[size_t(i + lag)];
            el += x[size_t(i + lag)] * x[size_t(i + lag)];
        }
        r[size_t(lag)] = el > 0 ? c / std::sqrt(e0 * el) : 0;
    }
    double best = 0;
    for (long lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[size_t(lag)]);
    // A best correlation below 0.45 counts as unvoiced.
    if (best < 0.45) return -48.0;
    // The shortest lag whose peak comes near the best: no octave below.
    for (long lag = minLag; lag <= maxLag; ++lag) {
        const double a = r[size_t(lag - 1)], b = r[size_t(lag)], c = r[size_t(lag + 1)];
        if (b >= 0.85 * best && b >= a && b >= c) {
            const double d = a - 2 * b + c;
            // A parabola is fitted through the three correlations, and its vertex offsets the lag;
            // d must be negative for a peak. For example, a = 0.8, b = 0.9 and c = 0.85 give d =
            // -0.15 and a shift of +0.167. At lag 100 and 16000 Hz, the result is about 159.7 Hz.
            const double shift = d < 0 ? 0.5 * (a - c) / d : 0;
            return double(rate) / (double(lag) + shift);
        }
    }
    return -48.0;
}

namespace {

// This is an in-place iterative radix-2 forward FFT (exponent -2πi), without normalization. The
// size must be a power of two. The bit-reversal reordering comes first, then butterflies of
// doubling length with twiddles built by repeated multiplication.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2 * M_PI / double(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t j = 0; j < len / 2; ++j) {
                const std::complex<double> u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

}  // namespace

// The result is 13 values. The first 12 are the log10 power of each mel band minus the log10 of
// the total power, a shape independent of loudness. The last is half the log10 of the total, which
// is the log of amplitude. Samples outside the signal count as zero.
std::vector<float> EnvelopeAt(const std::vector<int16_t>& s, uint32_t rate, double ms) {
    constexpr size_t kN = 256, kBands = 12;
    std::vector<std::complex<double>> a(kN);
    const long start = long(ms * 0.001 * rate) - long(kN / 2);
    for (size_t i = 0; i < kN; ++i) {
        const long at = start + long(i);
        const double v = (at >= 0 && at < long(s.size())) ? s[size_t(at)] : 0.0;
        // This is a symmetric Hann window, since it divides by kN - 1.
        a[i] = v * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(kN - 1)));
    }
    fft(a);
    // Bands equally wide on the mel scale, up to the Nyquist frequency.
    auto mel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
    const double top = mel(rate / 2.0);
    std::vector<float> out(kBands + 1, 0.0f);
    double total = 0;
    // Each band starts at 1e-3, so an empty band still has a finite log.
    std::vector<double> band(kBands, 1e-3);
    // Bins 1 to 127 are used, skipping DC and Nyquist. Bin k lies at k·rate/256 Hz. At 16000 Hz,
    // bin 1 (62.5 Hz) has a mel value of about 96 out of a top of about 2840, which gives band 0.
    for (size_t k = 1; k < kN / 2; ++k) {
        const double p = std::norm(a[k]);
        total += p;
        size_t b = size_t(mel(double(k) * rate / kN) / top * kBands);
        band[std::min(b, kBands - 1)] += p;
    }
    const double energy = std::log10(total + 1e-3);
    for (size_t b = 0; b < kBands; ++b) out[b] = float(std::log10(band[b]) - energy);
    out[kBands] = float(energy / 2);
    return out;
}

// The vectors are clustered into at most k centroids by Lloyd iterations, and codes gets each
// vector's centroid index. All vectors are taken to have the same length.
void KMeans(const std::vector<std::vector<float>>& v, int k, std::vector<std::vector<float>>* centroids,
            std::vector<int>* codes) {
    centroids->clear();
    codes->assign(v.size(), 0);
    // With no vectors, both outputs are empty and codes is empty.
    if (v.empty()) return;
    auto dist = [](const std::vector<float>& a, const std::vector<float>& b) {
        double d = 0;
        for (size_t i = 0; i < a.size(); ++i) d += double(a[i] - b[i]) * double(a[i] - b[i]);
        return d;
    };
    // Farthest-point start from the first vector: no randomness at all.
    centroids->push_back(v[0]);
    std::vector<double> nearest(v.size());
    for (size_t i = 0; i < v.size(); ++i) nearest[i] = dist(v[i], v[0]);
    while (int(centroids->size()) < k) {
        size_t far = size_t(std::max_element(nearest.begin(), nearest.end()) - nearest.begin());
        // Once every vector coincides with a centroid, the loop stops, so fewer than k distinct
        // vectors give fewer centroids. With k of 1 or less, only v[0] is used.
        if (nearest[far] <= 0) break;
        centroids->push_back(v[far]);
        for (size_t i = 0; i < v.size(); ++i) nearest[i] = std::min(nearest[i], dist(v[i], v[far]));
    }
    for (int round = 0; round < 20; ++round) {
        bool moved = false;
        for (size_t i = 0; i < v.size(); ++i) {
            int best = 0;
            double bd = dist(v[i], (*centroids)[0]);
            for (size_t c = 1; c < centroids->size(); ++c) {
                double d = dist(v[i], (*centroids)[c]);
                // Ties go to the lowest centroid index, because only a strictly smaller distance
                // replaces best.
                if (d < bd) bd = d, best = int(c);
            }
            if ((*codes)[i] != best) moved = true;
            (*codes)[i] = best;
        }
        std::vector<std::vector<double>> sum(centroids->size(), std::vector<double>(v[0].size(), 0.0));
        std::vector<size_t> count(centroids->size(), 0);
        for (size_t i = 0; i < v.size(); ++i) {
            ++count[size_t((*codes)[i])];
            for (size_t d = 0; d < v[i].size(); ++d) sum[size_t((*codes)[i])][d] += v[i][d];
        }
        // A centroid left with no vectors keeps its previous value.
        for (size_t c = 0; c < centroids->size(); ++c)
            if (count[c])
                for (size_t d = 0; d < v[0].size(); ++d) (*centroids)[c][d] = float(sum[c][d] / double(count[c]));
        // Codes start at 0, so round 0 can report no change before any centroid has moved. At
        // least one update and reassignment therefore always happens. After 20 rounds, codes are
        // the assignments made before the last centroid update.
        if (!moved && round > 0) break;
    }
}

}  // namespace voicebuild
