#include "voicefont/pitch_bend.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Pitch between these, in Hz: the voices' speakers stay well inside.
constexpr double kLowestPitch = 60.0, kHighestPitch = 450.0;
// A frame is voiced when its best normalised correlation reaches this and
// its level is above silence; a lag that correlates nearly as well as the
// best (this share of it) and is shorter is the period, not a multiple.
constexpr double kVoicedCorrelation = 0.45, kVoicedRms = 10.0, kNearlyBest = 0.85;
constexpr double kSilentRms = 1.0;
// The sound itself, not only its smoothed form, repeats at the period by
// this much where it is heard as voiced: smoothed noise (a fricative, a
// release stretched at a slow rate) often correlates well enough, and a
// pitch laid on it would make a buzz.
constexpr double kHeardPeriodicity = 0.3;
// The loud voiced frames' level is that of this share of them; frames more
// than 30 dB below it count as unvoiced.
constexpr double kLoudShare = 0.9, kFaintBelowLoud = 0.0316;
// Where the voiced sound ends, and the pitch it ends on, are those of the
// last frames no more than 20 dB below the loud ones: the weaker voicing of
// a closing consonant after the last vowel does not end it.
constexpr double kStrongBelowLoud = 0.1;
constexpr size_t kStrongRun = 5;
constexpr double kFrameMs = 10.0, kUnvoicedMarkMs = 5.0;
constexpr size_t kEndFrames = 5;
// An octave slip is mended against the voiced frames this many frames on
// either side.
constexpr size_t kOctaveReach = 7;
// Voicing fades in and out more gently than the correlation shows: the
// marks run on with the nearest pitch this many frames into what the
// track calls unvoiced, so that no dying period keeps its old pitch.
constexpr size_t kVoicingReach = 3;
// A question's end that lies this far above its stretch's middle pitch
// already rises; one that does not is raised to kRaisedEnd times it (a
// rise of at most kMostRise).
constexpr double kRisingEnd = 1.12, kRaisedEnd = 1.3, kMostRise = 1.0;
// Against the whole sentence, whose middle the raised end itself lifts, the
// question's last voiced 100 ms must lie this far above its middle pitch,
// which a listener hears as a rise; they are raised to that. Fast speech
// leaves the last vowel only a few frames, and the end a listener hears
// reaches into the syllable before, raised by a share only: the vowel must
// lie well above for the whole to be heard rising.
constexpr double kRisingOverSentence = 1.5;
constexpr size_t kLastFrames = 10;
// The raised contour is full this long before the voiced sound ends, so
// that a short or unvoiced last syllable still ends on it.
constexpr double kFullRiseBeforeEndMs = 90.0;
// Fast speech leaves the last syllable a few voiced frames, and the end a
// listener hears reaches into the one before: the rise is full over the
// last this many milliseconds of voiced frames.
constexpr double kFastFullRiseMs = 120.0;
// A last syllable with this many clearly voiced frames (its sound repeats
// at the period at least this well) is heard on its own: the rise is full
// on it, reached over its first milliseconds, and what comes before rises
// by no more than this share of it, so that the last syllable lies above.
constexpr size_t kHeardSyllableFrames = 5, kHeardRun = 3;
constexpr double kClearlyVoiced = 0.5, kIntoLastSyllableMs = 20.0, kRiseBeforeLastSyllable = 0.8;
// The rise takes at most this long: before it, a long stretch keeps its
// own contour, so that the end lies above the sentence as it is heard.
constexpr double kLongestRiseMs = 250.0, kFastRiseShare = 0.3;
// No grain is laid closer than this share of its period.
constexpr double kMostFactor = 1.9;
// A join's glide moves the pitch by no more than this, up or down: grains
// laid farther apart than 1.6 periods leave gaps that their windows barely
// cover.
constexpr double kMostGlide = 1.6;
// A glide's pitch known near is looked for within this factor of it.
constexpr float kNearPitchSpan = 1.5f;

uint32_t frameHop(float rate) { return std::max<uint32_t>(1, uint32_t(double(rate) * kFrameMs * 0.001)); }

// Normalised correlation of y[a..b) with itself `lag` later.
double correlation(const float* y, uint32_t a, uint32_t b, uint32_t lag) {
    double xy = 0, xx = 0, yy = 0;
    for (uint32_t i = a; i + lag < b; ++i) {
        const double u = y[i], v = y[i + lag];
        xy += u * v;
        xx += u * u;
        yy += v * v;
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}

double smoothStep(double u) {
    u = std::clamp(u, 0.0, 1.0);
    return u * u * (3.0 - 2.0 * u);
}

// Runs the track's pitch kVoicingReach frames on into what it calls
// unvoiced (the marks then give no dying period its old pitch); `raw`
// keeps the track as it was.
void reachVoicing(PitchBendScratch* scratch, std::vector<float>* raw) {
    std::vector<float>& f0 = scratch->f0;
    raw->assign(f0.begin(), f0.end());
    for (size_t k = 0; k < f0.size(); ++k) {
        if ((*raw)[k] > 0) continue;
        for (size_t d = 1; d <= kVoicingReach && f0[k] == 0; ++d) {
            if (k >= d && (*raw)[k - d] > 0) f0[k] = (*raw)[k - d];
            else if (k + d < raw->size() && (*raw)[k + d] > 0) f0[k] = (*raw)[k + d];
        }
    }
}

// Lays grains of x, cut at analysis marks a period apart on the peaks of
// its voiced sound (scratch->f0 and scratch->smooth as PitchTrackFrames left
// them, f0 filled over short gaps), at output marks a local period over
// factorAt(t, mark) apart, so that the pitch at output time t is that many
// times the sound's own; unvoiced sound keeps its spacing. 1, or 0 on
// memory.
template <class FactorAt>
int placeGrains(float* x, uint32_t n, float rate, uint32_t hop, PitchBendScratch* scratch, FactorAt factorAt) {
    const std::vector<float>& f0 = scratch->f0;
    // Marks sit on the peaks of the smoothed sound, steadier than the raw.
    const std::vector<float>& y = scratch->smooth;
    auto pitchAt = [&](int64_t i) { return f0[std::min<size_t>(size_t(std::max<int64_t>(i, 0)) / hop, f0.size() - 1)]; };
    try {
        // Analysis marks: a period apart on the peaks of voiced sound, a
        // few milliseconds apart elsewhere.
        std::vector<int32_t>& marks = scratch->marks;
        std::vector<uint8_t>& voicedMark = scratch->voiced;
        marks.assign(1, 0);
        voicedMark.assign(1, pitchAt(0) > 0);
        const double unvoicedStep = double(rate) * kUnvoicedMarkMs * 0.001;
        for (;;) {
            const int32_t m = marks.back();
            const float here = pitchAt(m);
            int64_t next = m + int64_t(std::lround(here > 0 ? rate / here : unvoicedStep));
            if (next >= int64_t(n) - 1) break;
            const float there = pitchAt(next);
            if (there > 0) {
                const int64_t period = std::lround(rate / there), reach = period / 4;
                const int64_t from = std::max<int64_t>(m + period / 2, next - reach);
                const int64_t to = std::min<int64_t>(int64_t(n) - 2, next + reach);
                for (int64_t i = from; i <= to; ++i)
                    if (y[i] > y[next]) next = i;
            }
            marks.push_back(int32_t(next));
            voicedMark.push_back(there > 0);
        }
        marks.push_back(int32_t(n - 1));
        voicedMark.push_back(0);

        // Grains of two spans around each mark, laid at output marks that
        // follow each other by the local period over the factor; the sum
        // is divided by the windows' sum, which keeps the level.
        std::vector<float>& out = scratch->out;
        std::vector<float>& weight = scratch->weight;
        out.assign(n, 0.0f);
        weight.assign(n, 0.0f);
        const size_t count = marks.size();
        size_t j = 0;
        double before = 0;  // how far the grain before this one was laid
        for (double t = 0; t <= double(n - 1);) {
            while (j + 1 < count && std::fabs(marks[j + 1] - t) <= std::fabs(marks[j] - t)) ++j;
            // The last mark ends the signal: its grain stays where it was,
            // so that the windows fade into each other up to the end.
            const bool last = j + 1 == count;
            const int64_t a = marks[j], centre = last ? a : std::llround(t);
            int64_t left = j > 0 ? a - marks[j - 1] : 0, right = j + 1 < count ? marks[j + 1] - a : 0;
            const double factor = !last && voicedMark[j] ? factorAt(t, a) : 1.0;
            const double step = std::max(1.0, double(right > 0 ? right : std::max<int64_t>(left, 1)) / factor);
            // A raised grain reaches no further than its neighbours: grains
            // of the old period laid a shorter period apart would overlap
            // three deep, and their sum repeats at neither period, which
            // the ear (and a pitch tracker) hears as rough, not raised.
            if (!last) {
                if (before > 0) left = std::min<int64_t>(left, std::max<int64_t>(1, std::llround(before)));
                right = std::min<int64_t>(right, std::max<int64_t>(1, std::llround(step)));
            }
            for (int64_t d = -left; d <= right; ++d) {
                const int64_t o = centre + d, i = a + d;
                if (o < 0 || o >= int64_t(n) || i < 0 || i >= int64_t(n)) continue;
                const double w = d < 0 ? 0.5 - 0.5 * std::cos(M_PI * double(d + left) / double(left))
                                 : d > 0 ? 0.5 + 0.5 * std::cos(M_PI * double(d) / double(right))
                                         : 1.0;
                out[size_t(o)] += float(w * x[i]);
                weight[size_t(o)] += float(w);
            }
            if (last) break;
            t += step;
            before = step;
        }
        for (uint32_t i = 0; i < n; ++i)
            if (weight[i] > 1e-6f) x[i] = out[i] / weight[i];
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

}  // namespace

void PitchTrackFrames(const float* x, uint32_t n, float rate, uint32_t hop, PitchBendScratch* scratch, float lowest,
                      float highest) {
    std::vector<float>& f0 = scratch->f0;
    f0.clear();
    scratch->level.clear();
    scratch->clarity.clear();
    if (!x || n == 0 || hop == 0 || !(rate > 0)) return;
    // Smoothed over nine samples: the harmonics above 2 kHz, which blur
    // the period, fall away.
    std::vector<float>& y = scratch->smooth;
    y.assign(n, 0.0f);
    for (uint32_t i = 0; i < n; ++i) {
        double v = 0;
        for (int k = -4; k <= 4; ++k) {
            const int64_t at = int64_t(i) + k;
            if (at >= 0 && at < int64_t(n)) v += double(5 - std::abs(k)) * x[at];
        }
        y[i] = float(v / 25.0);
    }
    const double low = lowest > 0.0f ? std::max(double(lowest), kLowestPitch) : kLowestPitch;
    const double high = highest > 0.0f ? std::min(double(highest), kHighestPitch) : kHighestPitch;
    const uint32_t minLag = std::max<uint32_t>(2, uint32_t(double(rate) / high));
    const uint32_t maxLag = std::max(minLag + 1, uint32_t(std::ceil(double(rate) / low)));
    const uint32_t half = maxLag + 20;
    std::vector<float>& r = scratch->sorted;
    for (uint32_t centre = hop / 2; centre < n; centre += hop) {
        const uint32_t a = centre > half ? centre - half : 0, b = std::min(n, centre + half);
        double energy = 0;
        for (uint32_t i = a; i < b; ++i) energy += double(y[i]) * y[i];
        float pitch = 0.0f, clarity = 0.0f;
        // Two periods at least within the window.
        const uint32_t top = std::min(maxLag, (b - a) / 2);
        if (b > a && top > minLag && std::sqrt(energy / double(b - a)) >= kVoicedRms) {
            r.assign(top + 2, 0.0f);
            double best = 0;
            for (uint32_t l = minLag - 1; l <= top + 1; ++l) {
                r[l] = float(correlation(y.data(), a, b, l));
                if (l >= minLag && l <= top) best = std::max(best, double(r[l]));
            }
            if (best >= kVoicedCorrelation) {
                for (uint32_t l = minLag; l <= top; ++l) {
                    if (r[l] >= kNearlyBest * best && r[l] >= r[l - 1] && r[l] >= r[l + 1]) {
                        // The peak between the lags, for pitch finer than a lag.
                        const double p = r[l - 1], q = r[l], u = r[l + 1], d = p - 2 * q + u;
                        const double shift = d < 0 ? 0.5 * (p - u) / d : 0.0;
                        pitch = float(double(rate) / (double(l) + std::clamp(shift, -0.5, 0.5)));
                        clarity = float(correlation(x, a, b, l));
                        if (clarity < kHeardPeriodicity) pitch = 0.0f;
                        break;
                    }
                }
            }
        }
        f0.push_back(pitch);
        scratch->clarity.push_back(clarity);
        scratch->level.push_back(b > a ? float(std::sqrt(energy / double(b - a))) : 0.0f);
    }
    // Frames far below the loud voiced ones are not heard as pitch, however
    // well they correlate: the faint tail of a stop's release, or the noise
    // that slow speech stretches by repeating it, often does.
    scratch->loud = 0.0f;
    {
        std::vector<float>& loud = scratch->sorted;
        loud.clear();
        for (size_t k = 0; k < f0.size(); ++k)
            if (f0[k] > 0) loud.push_back(scratch->level[k]);
        if (!loud.empty()) {
            const size_t at = size_t(kLoudShare * double(loud.size() - 1));
            std::nth_element(loud.begin(), loud.begin() + long(at), loud.end());
            scratch->loud = loud[at];
            const float faint = float(double(loud[at]) * kFaintBelowLoud);
            for (size_t k = 0; k < f0.size(); ++k)
                if (scratch->level[k] < faint) f0[k] = 0.0f;
        }
    }
    // A lone frame off by an octave is the usual slip: each voiced frame
    // between two voiced ones takes the middle of the three.
    std::vector<float>& raw = scratch->sorted;
    raw.assign(f0.begin(), f0.end());
    for (size_t k = 1; k + 1 < f0.size(); ++k)
        if (raw[k - 1] > 0 && raw[k] > 0 && raw[k + 1] > 0)
            f0[k] = std::max(std::min(raw[k - 1], raw[k]), std::min(std::max(raw[k - 1], raw[k]), raw[k + 1]));
    // Where a sound dies away the tracker slips to twice or three times the
    // period (or half) for a few frames: a frame that far off the voiced
    // frames around it, those before it as mended, takes their pitch.
    raw.assign(f0.begin(), f0.end());
    std::vector<float>& around = scratch->around;
    for (size_t k = 0; k < f0.size(); ++k) {
        if (raw[k] <= 0) continue;
        around.clear();
        for (size_t i = k > kOctaveReach ? k - kOctaveReach : 0; i < std::min(f0.size(), k + kOctaveReach + 1); ++i)
            if (raw[i] > 0) around.push_back(i < k ? f0[i] : raw[i]);
        std::nth_element(around.begin(), around.begin() + long(around.size() / 2), around.end());
        const float r = raw[k] / around[around.size() / 2];
        if (r > 0.38f && r < 0.62f) f0[k] = 2.0f * raw[k];
        else if (r > 0.28f && r <= 0.38f) f0[k] = 3.0f * raw[k];
        else if (r > 1.7f && r < 2.4f) f0[k] = 0.5f * raw[k];
    }
    // A run of them, mostly where a sound dies away, is an octave off the
    // speaker's middle pitch, which one utterance never strays that far
    // from.
    raw.clear();
    for (float f : f0)
        if (f > 0) raw.push_back(f);
    if (raw.empty()) return;
    std::nth_element(raw.begin(), raw.begin() + long(raw.size() / 2), raw.end());
    const float middle = raw[raw.size() / 2];
    for (float& f : f0) {
        if (f > 0.4f * middle && f < 0.6f * middle) f *= 2.0f;
        else if (f > 1.75f * middle && f < 2.3f * middle) f *= 0.5f;
    }
}

namespace {

bool strongFrame(const PitchBendScratch& s, size_t k) {
    return s.f0[k] > 0 && double(s.level[k]) >= kStrongBelowLoud * double(s.loud);
}

// The last voiced frame of the last stretch of kStrongRun frames or more
// that are no more than 20 dB below the loud ones, voiced or not (fast
// speech leaves a vowel's voicing found in some of its frames only), with
// two voiced frames at least; or else the last strong frame; f0.size()
// when none is strong.
size_t strongEnd(const PitchBendScratch& s) {
    const double floor = kStrongBelowLoud * double(s.loud);
    size_t lastStrong = s.f0.size(), run = 0, voiced = 0, lastInRun = 0;
    for (size_t k = s.f0.size(); k-- > 0;) {
        const bool loud = double(s.level[k]) >= floor;
        if (loud) {
            if (s.f0[k] > 0 && voiced++ == 0) lastInRun = k;
            ++run;
            if (s.f0[k] > 0 && lastStrong == s.f0.size()) lastStrong = k;
        }
        if (!loud || k == 0) {
            if (run >= kStrongRun && voiced >= 2) return lastInRun;
            run = voiced = 0;
        }
    }
    return lastStrong;
}

// The pitch where the voiced sound of a stretch starts and ends (the middle
// of a few frames, which a stray octave in a dying frame does not move),
// and its middle pitch; false when too little is voiced.
bool tailPitch(const PitchBendScratch& s, std::vector<float>* voiced, double* start, double* end, double* middle) {
    const std::vector<float>& f0 = s.f0;
    voiced->clear();
    for (float f : f0)
        if (f > 0) voiced->push_back(f);
    if (voiced->size() < kEndFrames + 2) return false;
    auto middleOf = [](std::vector<float>::iterator a, std::vector<float>::iterator b) {
        std::nth_element(a, a + (b - a) / 2, b);
        return double(a[(b - a) / 2]);
    };
    std::vector<float>& v = *voiced;
    *start = middleOf(v.begin(), v.begin() + long(std::min(kEndFrames, v.size() / 2)));
    // The end is that of the last stretch voiced strongly enough: a
    // release, a breath or a closing consonant after it that correlates
    // for a frame or two is not.
    std::vector<float> last(v.end() - long(kEndFrames), v.end());
    if (const size_t e = strongEnd(s); e < f0.size()) {
        last.clear();
        for (size_t k = e + 1; k-- > 0 && last.size() < kEndFrames;)
            if (f0[k] > 0) last.push_back(f0[k]);
    }
    *end = middleOf(last.begin(), last.end());
    *middle = middleOf(v.begin(), v.end());
    return true;
}

}  // namespace

float MiddlePitch(const float* x, uint32_t n, float rate, PitchBendScratch* scratch) {
    if (!scratch) return 0.0f;
    PitchTrackFrames(x, n, rate, frameHop(rate), scratch);
    std::vector<float>& v = scratch->sorted;
    v.clear();
    for (float f : scratch->f0)
        if (f > 0) v.push_back(f);
    if (v.size() < 2 * kEndFrames) return 0.0f;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

float QuestionRiseNeeded(const float* x, uint32_t n, float rate, PitchBendScratch* scratch, float sentenceMiddle) {
    if (!scratch) return 0.0f;
    PitchTrackFrames(x, n, rate, frameHop(rate), scratch);
    double start = 0, end = 0, middle = 0;
    if (!tailPitch(*scratch, &scratch->sorted, &start, &end, &middle)) return 0.0f;
    const double sentence = sentenceMiddle > 0.0f ? double(sentenceMiddle) : 0.0;
    // The last voiced 100 ms, as a listener hears the end.
    std::vector<float>& last = scratch->sorted;
    last.clear();
    for (size_t k = scratch->f0.size(); k-- > 0 && last.size() < kLastFrames;)
        if (strongFrame(*scratch, k)) last.push_back(scratch->f0[k]);
    if (last.empty()) return 0.0f;
    std::nth_element(last.begin(), last.begin() + long(last.size() / 2), last.end());
    const double heard = last[last.size() / 2];
    if (end >= kRisingEnd * middle && heard >= kRisingOverSentence * sentence) return 0.0f;
    const double over = std::max({middle, start});
    return float(std::clamp(std::max(kRaisedEnd * over, kRisingOverSentence * sentence) / end - 1.0, 0.0, kMostRise));
}

int BendPitchUp(float* x, uint32_t n, float rate, float rise, PitchBendScratch* scratch, float tempo,
                uint32_t lastSyllable) {
    if (!x || !scratch || n < 2 || !(rise > 0.0f) || !(rate > 0)) return 0;
    const uint32_t hop = frameHop(rate);
    PitchTrackFrames(x, n, rate, hop, scratch);
    std::vector<float>& f0 = scratch->f0;
    std::vector<float>& raw = scratch->sorted;
    // The pitch the end is led to, from where the stretch starts: the
    // units' own contour, falling or not, gives way to this one wherever
    // it lies below it.
    double startPitch = 0, endPitch = 0, middle = 0;
    if (!tailPitch(*scratch, &raw, &startPitch, &endPitch, &middle)) return 0;
    const size_t lastStrong = strongEnd(*scratch);
    const double targetEnd = endPitch * (1.0 + double(rise));
    reachVoicing(scratch, &raw);
    // The last voiced sound dies away in frames too faint to correlate
    // well; they keep its pitch while they do not grow louder.
    size_t lastFound = f0.size();
    for (size_t k = raw.size(); k-- > 0;)
        if (raw[k] > 0) {
            lastFound = k;
            break;
        }
    for (size_t k = lastFound + 1; lastFound < f0.size() && k < f0.size(); ++k) {
        const std::vector<float>& level = scratch->level;
        if (level[k] < kSilentRms || level[k] > level[k - 1]) break;
        if (f0[k] == 0) f0[k] = f0[k - 1];
    }
    size_t lastVoiced = f0.size();
    for (size_t k = f0.size(); k-- > 0;)
        if (f0[k] > 0) {
            lastVoiced = k;
            break;
        }
    if (lastVoiced == f0.size()) return 0;
    // The rise is full a little before the clearly voiced sound ends. Fast
    // speech holds a short question whole as its end, its syllables short
    // and broken by closures: there the rise is full where the last 120 ms
    // of voiced frames begin, but not before the last syllable, which must
    // lie above the one before it however short it is; and it takes no
    // more than a share of what comes before, which keeps its own pitch.
    const bool fast = std::isfinite(tempo) && tempo > 1.0f;
    const size_t endFrame = std::min({lastFound, lastVoiced, lastStrong});
    const double voicedEnd = std::min<double>(n, double(endFrame + 1) * hop);
    double fullFrom = voicedEnd - double(rate) * kFullRiseBeforeEndMs * 0.001;
    // Counted in voiced frames, not in time: a closure or a breathy stretch
    // inside the end (long at slow rates) would otherwise leave the rise
    // on the few frames of the last vowel, and the syllable before it low.
    for (size_t k = endFrame + 1, counted = 0;
         k-- > 0 && double(counted) * kFrameMs < (fast ? kFastFullRiseMs : kFullRiseBeforeEndMs);)
        if (raw[k] > 0) {
            fullFrom = fast ? double(k * hop) : std::min(fullFrom, double(k * hop));
            ++counted;
        }
    // Where the last syllable is heard on its own, the contour runs to a
    // share of the rise before it and rises the rest over its start.
    double syllableFrom = -1;
    if (fast && double(lastSyllable) < voicedEnd && double(lastSyllable) > fullFrom) {
        size_t clear = 0;
        for (size_t k = lastSyllable / hop; k <= endFrame; ++k)
            clear += raw[k] > 0 && double(scratch->clarity[k]) >= kClearlyVoiced;
        if (clear >= kHeardSyllableFrames) syllableFrom = double(lastSyllable);
    }
    double rampEnd = syllableFrom >= 0 ? syllableFrom : std::max({1.0, 0.6 * voicedEnd, fullFrom});
    const double longest = double(rate) * kLongestRiseMs * 0.001;
    auto rampFrom = [&](double to) { return std::max(0.0, to - (fast ? std::min(longest, kFastRiseShare * to) : longest)); };
    // A fast rise that becomes full inside a voiced stretch sweeps the pitch
    // of its first periods, and the ear hears no pitch in them: it is full
    // where that stretch's voicing starts, climbing in the gap before, when
    // the gap lies within the rise and the stretch holds no more than the
    // end's 120 ms of voicing heard as such (clear frames, three or more in
    // a row; not a breathy end or a voiced stop).
    double gapFrom = 0;
    if (fast && syllableFrom < 0 && size_t(rampEnd) / hop < raw.size() && raw[size_t(rampEnd) / hop] > 0) {
        size_t k = size_t(rampEnd) / hop;
        while (k > 0 && raw[k - 1] > 0) --k;
        auto clear = [&](size_t i) { return raw[i] > 0 && double(scratch->clarity[i]) >= kClearlyVoiced; };
        size_t heard = 0;
        for (size_t i = k, run = 0; i <= endFrame + 1; ++i) {
            if (i <= endFrame && clear(i)) {
                ++run;
                continue;
            }
            if (run >= kHeardRun) heard += run;
            run = 0;
        }
        if (k > 0 && double(k * hop) >= rampFrom(rampEnd) && double(heard) * kFrameMs <= kFastFullRiseMs) {
            rampEnd = double(k * hop);
            while (k > 0 && raw[k - 1] == 0) --k;
            gapFrom = double(k * hop);
        }
    }
    auto pitchAt = [&](int64_t i) { return f0[std::min<size_t>(size_t(std::max<int64_t>(i, 0)) / hop, f0.size() - 1)]; };
    // The rise starts from the pitch where it starts.
    const double rampStart = std::max(rampFrom(rampEnd), gapFrom);
    double fromPitch = startPitch;
    if (rampStart > 0) {
        // The middle of its first strong frames: a weak frame at a join
        // may lie far off, and the contour must not start above its end.
        std::vector<float>& first = scratch->around;
        first.clear();
        for (size_t k = size_t(rampStart) / hop; k < f0.size() && first.size() < kEndFrames; ++k)
            if (raw[k] > 0 && double(scratch->level[k]) >= kStrongBelowLoud * double(scratch->loud)) first.push_back(raw[k]);
        if (!first.empty()) {
            std::nth_element(first.begin(), first.begin() + long(first.size() / 2), first.end());
            fromPitch = first[first.size() / 2];
        }
    }
    fromPitch = std::min(fromPitch, targetEnd);
    const double intoSyllable = double(rate) * kIntoLastSyllableMs * 0.001;
    // How far along the rise sample t lies, 0 to 1; below 0 before it.
    auto riseAt = [&](double t) {
        if (t < rampStart) return -1.0;
        const double u = smoothStep((t - rampStart) / std::max(1.0, rampEnd - rampStart));
        if (syllableFrom < 0) return u;
        if (t < syllableFrom) return kRiseBeforeLastSyllable * u;
        const double v = smoothStep((t - syllableFrom) / intoSyllable);
        return kRiseBeforeLastSyllable + (1.0 - kRiseBeforeLastSyllable) * v;
    };

    // The factor of a voiced grain at output time t, its mark at a.
    auto factorAt = [&](double t, int64_t a) {
        const double u = riseAt(t);
        const double want = u < 0 ? 0.0 : fromPitch * std::pow(targetEnd / fromPitch, u);
        return std::clamp(want / double(pitchAt(a)), 1.0, kMostFactor);
    };
    return placeGrains(x, n, rate, hop, scratch, factorAt);
}

int GlidePitch(float* x, uint32_t n, float rate, float factor, PitchBendScratch* scratch, float near) {
    if (!x || !scratch || n < 2 || !(rate > 0) || !std::isfinite(factor) || !(factor > 0.0f) || factor == 1.0f)
        return 0;
    const uint32_t hop = frameHop(rate);
    // A pitch known near: the track looks for it alone, which costs a
    // third of a search over every pitch a voice may have.
    const bool known = std::isfinite(near) && near > 0.0f;
    PitchTrackFrames(x, n, rate, hop, scratch, known ? near / kNearPitchSpan : 0.0f, known ? near * kNearPitchSpan : 0.0f);
    reachVoicing(scratch, &scratch->sorted);
    if (std::none_of(scratch->f0.begin(), scratch->f0.end(), [](float f) { return f > 0; })) return 0;
    const double most = std::clamp(double(factor), 1.0 / kMostGlide, kMostGlide);
    const double end = double(n - 1);
    auto factorAt = [&](double t, int64_t) { return std::pow(most, smoothStep(t / end)); };
    return placeGrains(x, n, rate, hop, scratch, factorAt);
}

namespace {

// Steps found on 5 ms frames: by this much or more from one to the next,
// between pitches each held within kSteady for kSteadyFrames frames, loud
// (kStrongBelowLoud) and clearly voiced in one of them at least (the
// frames whose window holds the step repeat at neither period well).
// Farther apart than kLargestStep, one side is the tracker's slip to
// another period.
constexpr double kStepTrackMs = 5.0, kStepGlideMs = 60.0, kStepSearchMs = 20.0;
constexpr float kPitchStep = 1.12f, kLargestStep = 1.45f, kSteady = 1.05f, kStepClarity = 0.85f;
constexpr size_t kSteadyFrames = 3;
// Steps are looked for within this factor of the sound's middle pitch,
// found on frames this many times as far apart.
constexpr float kAroundMiddle = 1.6f;
constexpr uint32_t kCoarseHops = 8;
// Coarse frames this far apart in pitch may hold a step between them.
constexpr float kCoarseMove = 1.09f;

// The normalised correlation of the `lag` samples before c with the `lag`
// after it, the best within a sample of the lag.
double periodMatch(const float* x, int64_t n, int64_t c, int64_t lag) {
    double best = -1;
    for (int64_t l = lag - 1; l <= lag + 1; ++l) {
        if (l < 1 || c - l < 0 || c + l > n) continue;
        best = std::max(best, correlation(x, uint32_t(c - l), uint32_t(c + l), uint32_t(l)));
    }
    return best;
}

// Where in x[from, to) the sound stops repeating at `lagBefore` and starts
// repeating at `lagAfter`: the first place whose next period matches the
// one before it better at the new lag than at the old. -1 where none.
int64_t stepPlace(const float* x, int64_t n, int64_t lagBefore, int64_t lagAfter, int64_t from, int64_t to) {
    for (int64_t c = std::max<int64_t>(from, 0); c < std::min(to, n); ++c)
        if (periodMatch(x, n, c, lagAfter) > periodMatch(x, n, c, lagBefore)) return c;
    return -1;
}

// Leads the pitch of x[0..n) along a smooth contour from `from` at its
// start to `to` at its end, where the step is, moving the sound toward it
// only from the side of `from`: sound the tracker reads past the contour
// keeps its pitch.
int glideToward(float* x, uint32_t n, float rate, float from, float to, PitchBendScratch* scratch) {
    const uint32_t hop = frameHop(rate);
    PitchTrackFrames(x, n, rate, hop, scratch, std::min(from, to) / kNearPitchSpan, std::max(from, to) * kNearPitchSpan);
    reachVoicing(scratch, &scratch->sorted);
    std::vector<float>& f0 = scratch->f0;
    if (std::none_of(f0.begin(), f0.end(), [](float f) { return f > 0; })) return 0;
    // A frame whose window reaches the step reads a pitch between the two,
    // and grains raised from it would fall short of the contour: its
    // pitch is the one held before the step.
    const double half = std::ceil(double(rate) * kNearPitchSpan / double(std::min(from, to))) + 20.0;
    for (size_t k = 0; k < f0.size(); ++k)
        if (f0[k] > 0 && double(n) - double(k * hop + hop / 2) < half) f0[k] = from;
    const double most = std::clamp(double(to) / double(from), 1.0 / kMostGlide, kMostGlide);
    const double end = double(n - 1);
    auto pitchAt = [&](int64_t i) { return f0[std::min<size_t>(size_t(std::max<int64_t>(i, 0)) / hop, f0.size() - 1)]; };
    auto factorAt = [&](double t, int64_t a) {
        const double want = double(from) * std::pow(most, smoothStep(t / end)) / double(pitchAt(a));
        return most > 1.0 ? std::clamp(want, 1.0, most) : std::clamp(want, most, 1.0);
    };
    return placeGrains(x, n, rate, hop, scratch, factorAt);
}

}  // namespace

int GlideIntoSteps(float* x, uint32_t n, float rate, uint8_t* fast, PitchBendScratch* scratch) {
    if (!x || !fast || !scratch || n < 2 || !(rate > 0)) return 0;
    if (std::none_of(fast, fast + n, [](uint8_t f) { return f != 0; })) return 0;
    // A coarse track first: the sound's middle pitch, and where its pitch
    // moves at all. The fine track looks only there, and only near the
    // middle pitch: a fraction of the cost of one over the whole sound and
    // every voice's range.
    const uint32_t hop = std::max<uint32_t>(1, uint32_t(double(rate) * kStepTrackMs * 0.001));
    const uint32_t coarseHop = hop * kCoarseHops;
    // At half the rate (pairs averaged), which a pitch of 450 Hz at most
    // keeps whole, for a quarter of the work.
    std::vector<float> halved, coarse;
    try {
        halved.resize(n / 2);
        for (uint32_t i = 0; i + 1 < n; i += 2) halved[i / 2] = 0.5f * (x[i] + x[i + 1]);
        PitchTrackFrames(halved.data(), n / 2, rate / 2, coarseHop / 2, scratch);
        coarse = scratch->f0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const float loud = scratch->loud;
    std::vector<float>& voiced = scratch->sorted;
    voiced.clear();
    for (float f : coarse)
        if (f > 0) voiced.push_back(f);
    if (voiced.empty()) return 0;
    std::nth_element(voiced.begin(), voiced.begin() + long(voiced.size() / 2), voiced.end());
    const float middle = voiced[voiced.size() / 2];
    const int64_t search = int64_t(double(rate) * kStepSearchMs * 0.001);
    const int64_t glide = int64_t(double(rate) * kStepGlideMs * 0.001);
    // The stretches to look at: from before one coarse frame to after the
    // next voiced one (or the one after, past an unvoiced frame) where the
    // two differ by more than kCoarseMove.
    const int64_t margin = int64_t(kSteadyFrames + 1) * hop + search;
    std::vector<std::pair<int64_t, int64_t>> stretches;
    for (size_t j = 0; j < coarse.size(); ++j) {
        if (!(coarse[j] > 0)) continue;
        for (size_t m = j + 1; m <= std::min(j + 2, coarse.size() - 1); ++m) {
            if (!(coarse[m] > 0) || std::max(coarse[m] / coarse[j], coarse[j] / coarse[m]) < kCoarseMove) continue;
            const int64_t from = std::max<int64_t>(0, int64_t(j * coarseHop + coarseHop / 2) - margin);
            const int64_t to = std::min<int64_t>(n, int64_t(m * coarseHop + coarseHop / 2) + margin);
            if (!stretches.empty() && from <= stretches.back().second)
                stretches.back().second = std::max(stretches.back().second, to);
            else
                stretches.emplace_back(from, to);
            break;
        }
    }
    int64_t done = 0;  // the sound before this has glided already
    int glided = 0;
    std::vector<float> f0, clarity, level;
    for (const auto& [start, end] : stretches) {
        PitchTrackFrames(x + start, uint32_t(end - start), rate, hop, scratch, middle / kAroundMiddle,
                         middle * kAroundMiddle);
        // The glides below track their own stretches in the same scratch.
        try {
            f0 = scratch->f0;
            clarity = scratch->clarity;
            level = scratch->level;
        } catch (const std::bad_alloc&) {
            return glided;
        }
        auto held = [&](size_t a, size_t b, float pitch) {
            float clearest = 0.0f;
            for (size_t k = a; k < b; ++k) {
                if (!(double(level[k]) >= kStrongBelowLoud * double(loud)) || f0[k] > kSteady * pitch ||
                    pitch > kSteady * f0[k])
                    return false;
                clearest = std::max(clearest, clarity[k]);
            }
            return clearest >= kStepClarity;
        };
        for (size_t k = kSteadyFrames; k + kSteadyFrames <= f0.size(); ++k) {
            // From frame k - 1 to k, or over one frame between (whose
            // window holds both pitches).
            const float before = f0[k - 1];
            size_t a = k;
            auto stepTo = [&](float after) { return std::max(after / before, before / after); };
            if (!(before > 0) || !(f0[k] > 0)) continue;
            if (stepTo(f0[k]) < kPitchStep && k + 1 + kSteadyFrames <= f0.size() && f0[k + 1] > 0 &&
                stepTo(f0[k + 1]) >= kPitchStep && (f0[k] - before) * (f0[k + 1] - f0[k]) >= 0)
                a = k + 1;
            const float after = f0[a];
            if (stepTo(after) < kPitchStep || stepTo(after) > kLargestStep) continue;
            if (!held(k - kSteadyFrames, k, before) || !held(a, a + kSteadyFrames, after)) continue;
            // The pitches held on either side, from the frames farthest
            // from the step, whose windows do not reach it.
            const float held0 = f0[k - kSteadyFrames], held1 = f0[a + kSteadyFrames - 1];
            const int64_t centre = start + int64_t(a * hop);
            const int64_t lag = std::lround(double(rate) / held0), lagAfter = std::lround(double(rate) / held1);
            const int64_t at = stepPlace(x, n, lag, lagAfter, centre - search, centre + search);
            if (at < 0 || at < done || !fast[at]) continue;
            const int64_t from = std::max(done, at - glide);
            // Two periods at least, for the track to find the pitch in.
            if (at - from < 2 * lag) continue;
            if (glideToward(x + from, uint32_t(at - from), rate, held0, held1, scratch)) {
                ++glided;
                for (int64_t i = from; i < at; ++i)
                    if (fast[i]) fast[i] = 2;
            }
            done = at;
        }
    }
    return glided;
}
