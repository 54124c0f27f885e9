// Measures of what the built voices say, as a listener would find the
// faults: steps at the edges of pauses, drops into quiet, lone impulses,
// over-loud windows, pitch jumps inside words and the pitch of a question's
// end. Shared by the tests that speak everyday sentences.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "voicebuild/voice_builder.h"

namespace vfmeasure {

constexpr uint32_t kRate = 11025;
constexpr long kEdge = kRate * 3 / 1000;  // 3 ms
constexpr int kQuiet = 24;                // below this a sample is silence
constexpr int kStep = 2000;

// Where sound starts from silence and where it ends in it: the utterance's
// own edges and those of the pauses inside it. A pause is a silent stretch
// of at least `pauseMs`, which a stop's closure never is in these voices.
struct Edges {
    std::vector<long> starts, ends;
};

inline Edges edgesOf(const std::vector<int16_t>& s, double pauseMs) {
    const long pause = long(double(kRate) * pauseMs * 0.001);
    Edges e;
    long first = 0, last = long(s.size());
    while (first < last && std::abs(s[size_t(first)]) < kQuiet) ++first;
    while (last > first && std::abs(s[size_t(last - 1)]) < kQuiet) --last;
    e.starts.push_back(first);
    e.ends.push_back(last);
    long quietFrom = -1;
    for (long i = first; i < last; ++i) {
        if (std::abs(s[size_t(i)]) < kQuiet) {
            if (quietFrom < 0) quietFrom = i;
            continue;
        }
        if (quietFrom >= 0 && i - quietFrom >= pause) {
            e.ends.push_back(quietFrom);
            e.starts.push_back(i);
        }
        quietFrom = -1;
    }
    return e;
}

// Where steps over 2,000 lie within 3 ms of an edge (silence taken as 0).
inline std::vector<long> edgeSteps(const std::vector<int16_t>& s, const Edges& e) {
    auto at = [&](long i) { return i < 0 || i >= long(s.size()) ? 0 : int(s[size_t(i)]); };
    std::vector<long> steps;
    for (long b : e.starts)
        for (long i = b; i < b + kEdge; ++i)
            if (std::abs(at(i) - at(i - 1)) > kStep) steps.push_back(i);
    for (long b : e.ends)
        for (long i = b - kEdge; i <= b; ++i)
            if (std::abs(at(i) - at(i - 1)) > kStep) steps.push_back(i);
    return steps;
}

// The pitch of the 10 ms frames centred at 25 ms, 35 ms, ... (0 or less
// where unvoiced). A frame counts as voiced only where it is heard so: the
// sound itself, not only its smoothed form, repeats at the period found,
// and it lies no more than 30 dB below the utterance's loud voiced frames.
// The faint tail of a stop's release, or the noise a slow rate stretches by
// repeating it, correlates well once smoothed, but no one hears its pitch.
constexpr double kFirstFrameMs = 25, kFrameMs = 10;
constexpr double kHeardPeriodicity = 0.5, kHeardBelowLoudDb = 30;

// Normalised correlation of the sound around `centre` with itself one
// period later, over 20 ms or two periods; with `aboutMean`, of the sound
// about its mean: a hiss whose samples sit off zero repeats at any lag as
// far as its offset goes, and no one hears a pitch in it.
inline double periodicityAt(const std::vector<int16_t>& s, long centre, double pitch, bool aboutMean = false) {
    const long lag = std::lround(double(kRate) / pitch);
    const long half = std::max(lag, long(kRate) / 100);
    const long from = std::max(0L, centre - half), to = std::min(centre + half, long(s.size()) - lag);
    double mu = 0, mv = 0;
    if (aboutMean && to > from) {
        for (long i = from; i < to; ++i) mu += s[size_t(i)], mv += s[size_t(i + lag)];
        mu /= double(to - from);
        mv /= double(to - from);
    }
    double xy = 0, xx = 0, yy = 0;
    for (long i = from; i < to; ++i) {
        const double u = s[size_t(i)] - mu, v = s[size_t(i + lag)] - mv;
        xy += u * v;
        xx += u * u;
        yy += v * v;
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// RMS of the 20 ms around `centre`.
inline double levelAt(const std::vector<int16_t>& s, long centre) {
    const long half = long(kRate) / 100;
    const long from = std::max(0L, centre - half), to = std::min(long(s.size()), centre + half);
    double e = 0;
    for (long i = from; i < to; ++i) e += double(s[size_t(i)]) * s[size_t(i)];
    return to > from ? std::sqrt(e / double(to - from)) : 0.0;
}

inline std::vector<double> framePitch(const std::vector<int16_t>& s) {
    std::vector<double> f0, level;
    for (double ms = kFirstFrameMs; ms * 0.001 * kRate + 300 < double(s.size()); ms += kFrameMs) {
        const long centre = std::lround(ms * 0.001 * kRate);
        double pitch = voicebuild::PitchAt(s, kRate, ms);
        if (pitch > 0 && periodicityAt(s, centre, pitch) < kHeardPeriodicity) pitch = 0;
        f0.push_back(pitch);
        level.push_back(pitch > 0 ? levelAt(s, centre) : 0.0);
    }
    // The loud voiced frames: the 90th percentile of the voiced levels.
    std::vector<double> voiced;
    for (double l : level)
        if (l > 0) voiced.push_back(l);
    if (voiced.empty()) return f0;
    const size_t k = size_t(0.9 * double(voiced.size() - 1));
    std::nth_element(voiced.begin(), voiced.begin() + long(k), voiced.end());
    const double faint = voiced[k] * std::pow(10.0, -kHeardBelowLoudDb / 20.0);
    for (size_t i = 0; i < f0.size(); ++i)
        if (f0[i] > 0 && level[i] < faint) f0[i] = 0;
    return f0;
}

// framePitch with its sub-harmonic slips mended: where a voice's periods
// alternate in shape, the tracker may take two or three of them for one,
// and a frame then reads a half or a third of the pitch of the frames
// around it. The ear hears the pitch of the single period wherever the
// sound repeats at it: such a frame takes the pitch the frames around it
// have. A frame whose sound does not repeat at that period keeps what it
// read, so a real fall stays a fall.
inline std::vector<double> mendSubHarmonicSlips(const std::vector<int16_t>& s, std::vector<double> f0) {
    const std::vector<double> read = f0;
    constexpr size_t kAround = 5;
    std::vector<double> around;
    for (size_t k = 0; k < read.size(); ++k) {
        if (!(read[k] > 0)) continue;
        around.clear();
        for (size_t j = k > kAround ? k - kAround : 0; j < std::min(read.size(), k + kAround + 1); ++j)
            if (j != k && read[j] > 0) around.push_back(read[j]);
        if (around.size() < 2) continue;
        std::nth_element(around.begin(), around.begin() + long(around.size() / 2), around.end());
        const double middle = around[around.size() / 2];
        const long centre = std::lround((kFirstFrameMs + kFrameMs * double(k)) * 0.001 * kRate);
        for (int times : {2, 3}) {
            const double r = middle / (read[k] * times);
            if (r > 0.88 && r < 1.12 && periodicityAt(s, centre, read[k] * times) >= kHeardPeriodicity) {
                f0[k] = read[k] * times;
                break;
            }
        }
    }
    return f0;
}

// framePitch, its slips mended.
inline std::vector<double> framePitchMended(const std::vector<int16_t>& s) {
    return mendSubHarmonicSlips(s, framePitch(s));
}

// The level about its mean of the middle 5 ms of the 10 ms a frame stands
// for: a closure of 15 ms holds the middle of one frame whatever their
// places.
inline double hopLevelAt(const std::vector<int16_t>& s, long centre) {
    const long half = long(kRate) / 400;
    const long from = std::max(0L, centre - half), to = std::min(long(s.size()), centre + half);
    if (to <= from) return 0.0;
    double sum = 0, e = 0;
    for (long i = from; i < to; ++i) sum += s[size_t(i)];
    const double mean = sum / double(to - from);
    for (long i = from; i < to; ++i) e += (s[size_t(i)] - mean) * (s[size_t(i)] - mean);
    return std::sqrt(e / double(to - from));
}

// framePitchMended with a frame voiced only where a pitch is heard in the
// 10 ms it stands for. The tracker looks at 40 ms: a frame in a stop's
// closure reads the pitch of the sound on either side of it, and one in a
// fricative whose samples sit off zero reads the offset, which repeats at
// any lag. Such a frame is unvoiced when its own middle lies more than
// 30 dB below the loud voiced frames, or when its sound about its mean does
// not repeat at the period; the slips are mended after.
inline std::vector<double> framePitchHeard(const std::vector<int16_t>& s) {
    std::vector<double> f0 = framePitch(s);
    std::vector<double> levels;
    for (size_t k = 0; k < f0.size(); ++k)
        if (f0[k] > 0) levels.push_back(levelAt(s, std::lround((kFirstFrameMs + kFrameMs * double(k)) * 0.001 * kRate)));
    if (levels.empty()) return f0;
    const size_t loud = size_t(0.9 * double(levels.size() - 1));
    std::nth_element(levels.begin(), levels.begin() + long(loud), levels.end());
    const double faint = levels[loud] * std::pow(10.0, -kHeardBelowLoudDb / 20.0);
    for (size_t k = 0; k < f0.size(); ++k) {
        if (!(f0[k] > 0)) continue;
        const long centre = std::lround((kFirstFrameMs + kFrameMs * double(k)) * 0.001 * kRate);
        if (hopLevelAt(s, centre) < faint || periodicityAt(s, centre, f0[k], true) < kHeardPeriodicity) f0[k] = 0;
    }
    return mendSubHarmonicSlips(s, std::move(f0));
}

// Steps of over a quarter from one frame to the next inside a word, where
// the sound is voiced on both sides of them (at a voicing edge the pitch is
// uncertain): where the time scaler repeats a period out of phase the
// pitch halves for a frame. `words` are marker records with the word's
// first sample and length (`pcmPos`, `pcmLen`). The times of the steps.
template <class Word>
std::vector<double> pitchStepsInWords(const std::vector<double>& f0, const std::vector<Word>& words) {
    std::vector<double> at;
    auto frameOf = [](double sample) { return (sample / kRate * 1000.0 - kFirstFrameMs) / kFrameMs; };
    for (const Word& w : words) {
        const long from = std::max(0L, long(std::ceil(frameOf(double(w.pcmPos))))) + 2;
        const long to = std::min(long(f0.size()) - 1, long(std::floor(frameOf(double(w.pcmPos) + double(w.pcmLen)))));
        for (long k = from; k < to; ++k) {
            if (!(f0[size_t(k - 2)] > 0 && f0[size_t(k - 1)] > 0 && f0[size_t(k)] > 0 && f0[size_t(k + 1)] > 0))
                continue;
            const double r = f0[size_t(k)] / f0[size_t(k - 1)];
            if (r > 1.25 || r < 0.8) at.push_back((kFirstFrameMs + kFrameMs * double(k)) * 0.001);
        }
    }
    return at;
}

// Drops into quiet: a sample above -30 dBFS after which, within 1 ms, the
// sound falls to a stretch of 5 ms (a pause, or a stop's closure) whose
// peak lies more than 30 dB below it. A fade of a few milliseconds never
// drops that fast; a cut does.
constexpr double kDropFrom = 1036.0;        // -30 dBFS
constexpr double kDropBy = 31.62;           // 30 dB
constexpr long kDropWithin = kRate / 1000;  // 1 ms
constexpr long kQuietStretch = kRate * 5 / 1000;

inline std::vector<long> dropsIntoQuiet(const std::vector<int16_t>& s) {
    const long n = long(s.size());
    // The peak of the 5 ms from each sample on.
    std::vector<int> ahead(size_t(n) + 1, 0);
    for (long i = n - 1; i >= 0; --i) {
        int peak = 0;
        for (long k = i; k < std::min(n, i + kQuietStretch); ++k) peak = std::max(peak, std::abs(int(s[size_t(k)])));
        ahead[size_t(i)] = peak;
    }
    std::vector<long> at;
    for (long i = 0; i + 1 < n; ++i) {
        const double from = std::abs(int(s[size_t(i)]));
        if (from < kDropFrom) continue;
        for (long j = i + 1; j <= std::min(n - 1, i + kDropWithin); ++j)
            if (double(ahead[size_t(j)]) * kDropBy < from) {
                at.push_back(i);
                i = j + kQuietStretch;  // one drop, one fault
                break;
            }
    }
    return at;
}

// Single samples off the line through their two neighbours by more than
// 5,000, and by three times the 99th percentile of that measure within the
// 20 ms around them.
inline std::vector<long> impulses(const std::vector<int16_t>& s) {
    const long n = long(s.size()), half = kRate / 100;
    std::vector<double> off(size_t(n), 0.0);
    for (long i = 1; i + 1 < n; ++i)
        off[size_t(i)] = std::fabs(s[size_t(i)] - 0.5 * (double(s[size_t(i - 1)]) + s[size_t(i + 1)]));
    std::vector<long> at;
    std::vector<double> around;
    for (long i = 1; i + 1 < n; ++i) {
        if (off[size_t(i)] <= 5000) continue;
        around.assign(off.begin() + std::max(0L, i - half), off.begin() + std::min(n, i + half + 1));
        const size_t k = size_t(0.99 * double(around.size() - 1));
        std::nth_element(around.begin(), around.begin() + long(k), around.end());
        if (off[size_t(i)] > 3.0 * around[k]) at.push_back(i);
    }
    return at;
}

// The loudest 20 ms window (RMS, dBFS), a millisecond apart.
inline double loudestWindow(const std::vector<int16_t>& s) {
    const size_t window = kRate / 50, hop = kRate / 1000;
    double loudest = -200;
    for (size_t at = 0; at + window <= s.size(); at += hop) {
        double e = 0;
        for (size_t i = at; i < at + window; ++i) e += double(s[i]) * s[i];
        loudest = std::max(loudest, 10.0 * std::log10(e / double(window) / (32768.0 * 32768.0) + 1e-12));
    }
    return loudest;
}

// The pitch of the last voiced 100 ms (the middle of the last ten voiced
// 10 ms frames, each in a run of three at least) over the middle pitch of
// the voiced frames before them; 0 when too little is voiced. A short
// utterance at a fast rate holds only a few voiced frames: its end is then
// the last third of them, so that the end is weighed against what came
// before it and not against itself.
inline double lastVoicedOverMiddle(const std::vector<double>& f0) {
    std::vector<double> voiced;
    for (size_t k = 0; k < f0.size(); ++k) {
        size_t from = k, to = k;
        while (from > 0 && f0[from - 1] > 0 && k - from < 2) --from;
        while (to + 1 < f0.size() && f0[to + 1] > 0 && to - k < 2) ++to;
        if (f0[k] > 0 && f0[from] > 0 && to - from >= 2) voiced.push_back(f0[k]);
    }
    if (voiced.size() < 6) return 0;
    const long last = long(std::min<size_t>(10, voiced.size() / 3));
    auto middleOf = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    return middleOf({voiced.end() - last, voiced.end()}) / middleOf({voiced.begin(), voiced.end() - last});
}

// A yes/no question's end is heard as raised from here on.
constexpr double kRisingEnd = 1.12;

}  // namespace vfmeasure
