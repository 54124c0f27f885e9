// The raised end of a question on signals of known pitch: the pitch rises
// where it should and nowhere else, the length, the level and the start
// stay, and an end that rises already is left alone.
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "voicefont/pitch_bend.h"

namespace {

constexpr float kRate = 11025.0f;

// A voiced sound whose pitch glides from `from` to `to` Hz over `seconds`:
// a few harmonics of falling strength, about -20 dBFS.
std::vector<float> voiced(double from, double to, double seconds) {
    const size_t n = size_t(seconds * kRate);
    std::vector<float> x(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double f = from + (to - from) * double(i) / double(n);
        phase += 2 * M_PI * f / kRate;
        double v = 0;
        for (int h = 1; h <= 6; ++h) v += std::sin(h * phase + 0.3 * h) / h;
        x[i] = float(2500.0 * v);
    }
    return x;
}

// The mean pitch of the voiced frames in [fromS, toS) seconds.
double pitchOver(const std::vector<float>& x, double fromS, double toS) {
    PitchBendScratch scratch;
    const uint32_t hop = uint32_t(kRate * 0.01);
    PitchTrackFrames(x.data(), uint32_t(x.size()), kRate, hop, &scratch);
    double sum = 0;
    int count = 0;
    for (size_t k = 0; k < scratch.f0.size(); ++k) {
        const double t = (double(k) + 0.5) * hop / kRate;
        if (t >= fromS && t < toS && scratch.f0[k] > 0) {
            sum += scratch.f0[k];
            ++count;
        }
    }
    return count > 0 ? sum / count : 0;
}

double rms(const std::vector<float>& x, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to; ++i) e += double(x[i]) * x[i];
    return std::sqrt(e / double(to - from));
}

TEST(PitchBend, TracksTheKnownPitch) {
    for (double f : {90.0, 140.0, 220.0, 330.0}) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(pitchOver(voiced(f, f, 0.3), 0.03, 0.27), f, f * 0.03);
    }
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 3000.0f);
    std::vector<float> hiss(3000);
    for (float& v : hiss) v = noise(random);
    EXPECT_EQ(pitchOver(hiss, 0, 1), 0.0);
    EXPECT_EQ(pitchOver(std::vector<float>(3000, 0.0f), 0, 1), 0.0);
}

TEST(PitchBend, RaisesTheEndSmoothlyAndKeepsLengthLevelAndStart) {
    std::vector<float> x = voiced(120, 120, 0.5);
    const std::vector<float> before = x;
    ASSERT_EQ(BendPitchUp(x.data(), uint32_t(x.size()), kRate, 0.35f, nullptr), 0);
    PitchBendScratch scratch;
    ASSERT_EQ(BendPitchUp(x.data(), uint32_t(x.size()), kRate, 0.35f, &scratch), 1);
    ASSERT_EQ(x.size(), before.size());
    // The start is the sound as it was (it joins what went out before).
    for (size_t i = 0; i < 40; ++i) EXPECT_NEAR(x[i], before[i], 1.0f) << i;
    EXPECT_NEAR(pitchOver(x, 0.02, 0.08), 120.0, 4.0);
    EXPECT_NEAR(pitchOver(x, 0.42, 0.5), 120.0 * 1.33, 120.0 * 0.06);
    // Rising all the way, never jumping.
    double previous = 0;
    for (double t = 0.05; t < 0.5; t += 0.05) {
        const double p = pitchOver(x, t - 0.05, t);
        EXPECT_GE(p, previous - 3.0) << t;
        previous = p;
    }
    EXPECT_NEAR(rms(x, 0, x.size()), rms(before, 0, before.size()), rms(before, 0, before.size()) * 0.12);
    float largestStep = 0, largestBefore = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        largestStep = std::max(largestStep, std::fabs(x[i] - x[i - 1]));
        largestBefore = std::max(largestBefore, std::fabs(before[i] - before[i - 1]));
    }
    EXPECT_LT(largestStep, largestBefore * 1.5f);
}

TEST(PitchBend, LeavesUnvoicedSoundAndSilenceAsTheyAre) {
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 2000.0f);
    std::vector<float> x(0.05 * kRate);
    for (float& v : x) v = noise(random);
    const std::vector<float> hiss = x;
    const std::vector<float> vowel = voiced(110, 105, 0.3);
    x.insert(x.end(), vowel.begin(), vowel.end());
    PitchBendScratch scratch;
    ASSERT_EQ(BendPitchUp(x.data(), uint32_t(x.size()), kRate, 0.3f, &scratch), 1);
    // Up to the few frames before the vowel into which the marks run on.
    for (size_t i = 0; i + 400 < hiss.size(); ++i) EXPECT_NEAR(x[i], hiss[i], 1.0f) << i;
    EXPECT_GT(pitchOver(x, 0.28, 0.35), 105 * 1.2);

    std::vector<float> quiet(4000, 0.0f);
    EXPECT_EQ(BendPitchUp(quiet.data(), uint32_t(quiet.size()), kRate, 0.3f, &scratch), 0);
    EXPECT_EQ(BendPitchUp(x.data(), uint32_t(x.size()), kRate, 0.0f, &scratch), 0);
}

// Fast speech holds a short question whole: 0.3 s of voice, a closure and
// a short last syllable. There the rise keeps to the end, and the voice
// before it keeps its pitch; at the voice's own pace the rise spans the
// quarter second before it. Either way the last syllable is raised.
TEST(PitchBend, InFastSpeechTheRiseKeepsToTheEnd) {
    std::vector<float> x = voiced(120, 120, 0.3);
    x.resize(x.size() + size_t(0.03 * kRate), 0.0f);
    const std::vector<float> last = voiced(120, 120, 0.07);
    x.insert(x.end(), last.begin(), last.end());
    struct Case {
        float tempo;
        bool startKept;
    };
    PitchBendScratch scratch;
    for (const Case& c : {Case{1.0f, false}, Case{3.2f, true}}) {
        SCOPED_TRACE(c.tempo);
        std::vector<float> y = x;
        ASSERT_EQ(BendPitchUp(y.data(), uint32_t(y.size()), kRate, 0.4f, &scratch, c.tempo), 1);
        const double start = pitchOver(y, 0.12, 0.19);
        if (c.startKept) {
            EXPECT_NEAR(start, 120.0, 4.0);
        } else {
            EXPECT_GT(start, 126.0);
        }
        EXPECT_GT(pitchOver(y, 0.34, 0.39), 120.0 * 1.3);
    }
}

// A short fast question ("C'est ton sac ?"): three syllables broken by
// closures, all held as its end. Where the last syllable is known, the rise
// is full on it and the one before stays below it by what a listener hears
// as a rise; where it is not, the last 120 ms of voiced sound are raised
// nearly alike, and the last syllable is not heard above the one before.
TEST(PitchBend, InFastSpeechTheLastSyllableLiesAboveTheOneBefore) {
    const size_t gap = size_t(0.02 * kRate);
    std::vector<float> x = voiced(120, 120, 0.1);
    x.resize(x.size() + gap, 0.0f);
    const std::vector<float> syllable = voiced(120, 120, 0.07);
    x.insert(x.end(), syllable.begin(), syllable.end());
    const uint32_t lastSyllable = uint32_t(x.size());
    x.resize(x.size() + gap, 0.0f);
    x.insert(x.end(), syllable.begin(), syllable.end());
    // The middles of the two syllables' vowels.
    const double before[2] = {0.135, 0.175}, last[2] = {0.225, 0.265};
    PitchBendScratch scratch;
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "last syllable known" : "not known");
        std::vector<float> y = x;
        ASSERT_EQ(BendPitchUp(y.data(), uint32_t(y.size()), kRate, 0.4f, &scratch, 3.2f,
                              known ? lastSyllable : UINT32_MAX),
                  1);
        const double one = pitchOver(y, before[0], before[1]), two = pitchOver(y, last[0], last[1]);
        EXPECT_GT(two, 120.0 * 1.3);
        if (known) {
            EXPECT_GT(two, 1.12 * one);
        } else {
            EXPECT_LT(two, 1.12 * one);
        }
    }
}

// Fast speech: a closure, then a short vowel whose voicing ends breathy
// (noise over weak periods, which the tracker follows but the ear hears no
// pitch in). Counting the breathy frames, the rise would become full well
// inside the vowel and sweep its pitch there, which is heard as no pitch at
// all: the vowel is raised whole, level from where its voicing starts, the
// rise climbs in the closure, and the voice before the closure keeps its
// own pitch.
TEST(PitchBend, InFastSpeechARiseDoesNotSweepAcrossAShortVowel) {
    std::vector<float> x = voiced(120, 120, 0.3);
    x.resize(x.size() + size_t(0.05 * kRate), 0.0f);
    const std::vector<float> vowel = voiced(120, 120, 0.08);
    x.insert(x.end(), vowel.begin(), vowel.end());
    std::vector<float> breathy = voiced(120, 120, 0.1);
    std::mt19937 random(13);
    std::normal_distribution<float> noise(0.0f, 1500.0f);
    for (float& v : breathy) v = 0.5f * v + noise(random);
    x.insert(x.end(), breathy.begin(), breathy.end());
    PitchBendScratch scratch;
    ASSERT_EQ(BendPitchUp(x.data(), uint32_t(x.size()), kRate, 0.5f, &scratch, 3.2f), 1);
    EXPECT_NEAR(pitchOver(x, 0.05, 0.3), 120.0, 2.0);
    const uint32_t hop = uint32_t(kRate * 0.01);
    PitchTrackFrames(x.data(), uint32_t(x.size()), kRate, hop, &scratch);
    for (size_t k = 0; k < scratch.f0.size(); ++k) {
        const double t = (double(k) + 0.5) * hop / kRate;
        if (t >= 0.35 && t < 0.42) {
            EXPECT_NEAR(scratch.f0[k], 180.0f, 180.0f * 0.03f) << t << " s";
        }
    }
}

// What the tracker must not take for the end's pitch: a faint tail an octave
// below, over 30 dB down (a stop's release, or noise a slow rate stretched
// by repeating it), and a vowel that falls and dies away with every other
// period weaker, which correlates best at twice the period. Either way the
// vowel's own end is what the rise is measured from and what is raised.
TEST(PitchBend, AFaintTailOrAnOctaveSlipDoesNotSetTheEnd) {
    // A level vowel and its faint tail, 32 dB down.
    std::vector<float> withTail = voiced(130, 120, 0.3);
    std::vector<float> tail = voiced(60, 60, 0.12);
    for (float& v : tail) v *= 0.025f;
    withTail.insert(withTail.end(), tail.begin(), tail.end());

    // A falling vowel, every other period of its last 70 ms at 40%.
    std::vector<float> slipping = voiced(200, 120, 0.3);
    double phase = 0;
    for (size_t i = 0; i < slipping.size(); ++i) {
        phase += 2 * M_PI * (200.0 - 80.0 * double(i) / double(slipping.size())) / kRate;
        if (i + size_t(0.07 * kRate) >= slipping.size() && int(phase / (2 * M_PI)) % 2) slipping[i] *= 0.4f;
    }
    PitchBendScratch scratch;
    for (const std::vector<float>* x : {&withTail, &slipping}) {
        SCOPED_TRACE(x == &withTail ? "faint tail" : "octave slip");
        PitchTrackFrames(x->data(), uint32_t(x->size()), kRate, uint32_t(kRate * 0.01), &scratch);
        for (size_t k = 0; k < scratch.f0.size(); ++k) {
            if (scratch.f0[k] > 0) {
                EXPECT_GT(scratch.f0[k], 100.0f) << "frame " << k;
            }
        }
        const float rise = QuestionRiseNeeded(x->data(), uint32_t(x->size()), kRate, &scratch);
        EXPECT_GT(rise, 0.25f);
        std::vector<float> y = *x;
        ASSERT_EQ(BendPitchUp(y.data(), uint32_t(y.size()), kRate, rise, &scratch), 1);
        // The vowel's end, about 122 Hz, raised.
        EXPECT_GT(pitchOver(y, 0.19, 0.24), 122.0 * 1.25);
    }
}

// Noise after the vowel (a fricative, a stop's release), 20 dB down: once
// smoothed it correlates at some lag now and then, but the sound itself
// does not repeat, so it is no pitch. The tracker finds none in it, and the
// bend lays no periods on it, which would turn it into a buzz.
TEST(PitchBend, NoiseAfterTheVowelGetsNoPitch) {
    std::vector<float> x = voiced(130, 120, 0.3);
    const size_t vowel = x.size();
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 250.0f);
    float last = 0;
    for (size_t i = 0; i < size_t(0.25 * kRate); ++i) {
        const float v = noise(random);
        x.push_back(0.5f * (v + last));
        last = v;
    }
    PitchBendScratch scratch;
    PitchTrackFrames(x.data(), uint32_t(x.size()), kRate, uint32_t(kRate * 0.01), &scratch);
    // Past the frames whose window still holds the vowel.
    for (size_t k = vowel / 110 + 3; k < scratch.f0.size(); ++k) EXPECT_EQ(scratch.f0[k], 0.0f) << "frame " << k;
    // Raised, the noise past the vowel's dying frames repeats at no lag a
    // voice's pitch could have as voicing does, in any 20 ms.
    std::vector<float> y = x;
    ASSERT_EQ(BendPitchUp(y.data(), uint32_t(y.size()), kRate, 0.3f, &scratch), 1);
    const size_t window = size_t(kRate / 50), longest = size_t(kRate / 60);
    for (size_t at = vowel + size_t(0.06 * kRate); at + window + longest < y.size(); at += window / 2) {
        for (size_t lag = size_t(kRate / 400); lag <= longest; ++lag) {
            double xy = 0, xx = 0, yy = 0;
            for (size_t i = at; i < at + window; ++i) {
                xy += double(y[i]) * y[i + lag];
                xx += double(y[i]) * y[i];
                yy += double(y[i + lag]) * y[i + lag];
            }
            EXPECT_LT(xy / std::sqrt(xx * yy), 0.5) << "20 ms at " << at << ", lag " << lag;
        }
    }
}

// A level vowel with every third period louder for 50 ms correlates best
// at three periods there: the tracker reads a third of the pitch unless it
// mends the slip against the frames around, and a bend would then lay its
// grains three periods apart.
TEST(PitchBend, ASlipToThreePeriodsIsMended) {
    std::vector<float> x = voiced(235, 235, 0.4);
    double phase = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        phase += 2 * M_PI * 235.0 / kRate;
        if (i >= size_t(0.2 * kRate) && i < size_t(0.25 * kRate) && int(phase / (2 * M_PI)) % 3) x[i] *= 0.35f;
    }
    PitchBendScratch scratch;
    PitchTrackFrames(x.data(), uint32_t(x.size()), kRate, uint32_t(kRate * 0.01), &scratch);
    for (size_t k = 0; k < scratch.f0.size(); ++k) {
        if (scratch.f0[k] > 0) {
            EXPECT_NEAR(scratch.f0[k], 235.0f, 235.0f * 0.1f) << "frame " << k;
        }
    }
}

// A raised vowel, rich in harmonics and with periods that differ a little
// as a voice's do, repeats at its new period as cleanly as it did at its
// own: grains of the old period laid closer together must not pile up.
TEST(PitchBend, ALargeRiseKeepsTheSoundPeriodic) {
    for (const double f : {120.0, 220.0}) {
        SCOPED_TRACE(f);
        // A voice's periods differ a little from one to the next.
        std::vector<float> x(size_t(0.5 * kRate));
        std::mt19937 random(5);
        std::uniform_real_distribution<double> jitter(-0.04, 0.04);
        double phase = 0, period = f;
        for (size_t i = 0; i < x.size(); ++i) {
            const double before = phase;
            phase += 2 * M_PI * period / kRate;
            if (int(phase / (2 * M_PI)) != int(before / (2 * M_PI))) period = f * (1.0 + jitter(random));
            double v = 0;
            for (int h = 1; h * f < 4000.0; ++h) v += std::sin(h * phase + 0.3 * h * h) / h;
            x[i] = float(2500.0 * v);
        }
        PitchBendScratch scratch;
        ASSERT_EQ(BendPitchUp(x.data(), uint32_t(x.size()), kRate, 0.6f, &scratch), 1);
        const double raised = pitchOver(x, 0.42, 0.48);
        ASSERT_NEAR(raised, f * 1.6, f * 0.1);
        const size_t lag = size_t(std::lround(kRate / raised));
        for (size_t at = size_t(0.42 * kRate); at + lag + 220 < size_t(0.49 * kRate); at += 110) {
            double xy = 0, xx = 0, yy = 0;
            for (size_t i = at; i < at + 220; ++i) {
                xy += double(x[i]) * x[i + lag];
                xx += double(x[i]) * x[i];
                yy += double(x[i + lag]) * x[i + lag];
            }
            EXPECT_GT(xy / std::sqrt(xx * yy), 0.9) << "20 ms at " << at;
        }
    }
}

// At a slow pace a long closure lies between the syllable before the end
// and a short last vowel: the rise is full over both, as the last 90 ms of
// voiced sound are what a listener hears as the end, not the last 90 ms of
// time, which would hold only the short vowel and the closure.
TEST(PitchBend, AtASlowPaceTheRiseReachesOverAClosure) {
    std::vector<float> x = voiced(120, 120, 0.6);
    x.resize(x.size() + size_t(0.15 * kRate), 0.0f);
    const std::vector<float> last = voiced(120, 120, 0.05);
    x.insert(x.end(), last.begin(), last.end());
    PitchBendScratch scratch;
    ASSERT_EQ(BendPitchUp(x.data(), uint32_t(x.size()), kRate, 0.4f, &scratch, 0.5f), 1);
    EXPECT_GT(pitchOver(x, 0.56, 0.6), 120.0 * 1.3);
    EXPECT_GT(pitchOver(x, 0.76, 0.8), 120.0 * 1.3);
}

TEST(PitchBend, RaisesOnlyAnEndThatDoesNotRiseAlready) {
    struct Case {
        double from, to;
        bool raise;
    };
    const Case cases[] = {{150, 100, true}, {120, 118, true}, {100, 150, false}, {110, 150, false}};
    PitchBendScratch scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        const std::vector<float> x = voiced(c.from, c.to, 0.4);
        const float rise = QuestionRiseNeeded(x.data(), uint32_t(x.size()), kRate, &scratch);
        if (!c.raise) {
            EXPECT_EQ(rise, 0.0f);
            continue;
        }
        EXPECT_GT(rise, 0.2f);
        EXPECT_LE(rise, 1.0f);
    }
    const std::vector<float> shortSound = voiced(150, 100, 0.03);
    EXPECT_EQ(QuestionRiseNeeded(shortSound.data(), uint32_t(shortSound.size()), kRate, &scratch), 0.0f);
}

}  // namespace

// A join's glide: the end of a unit is led to the pitch of the one after it,
// up or down, smoothly from its own, and the factor is held within 1.6.
TEST(PitchGlide, LeadsThePitchSmoothlyToTheNextUnitsAndKeepsLengthAndLevel) {
    struct Case {
        double pitch, factor, reached, near = 0;
    };
    // A pitch known near the sound's own (a unit's recorded one) gives the same glide.
    for (const Case c : {Case{120, 1.35, 1.35}, Case{200, 1.35, 1.35}, Case{200, 0.75, 0.75}, Case{150, 3.0, 1.6},
                         Case{220, 0.3, 1 / 1.6}, Case{120, 1.35, 1.35, 130}, Case{200, 0.75, 0.75, 180}}) {
        SCOPED_TRACE(testing::Message() << c.pitch << " Hz x " << c.factor << ", known near " << c.near);
        std::vector<float> x = voiced(c.pitch, c.pitch, 0.4);
        const std::vector<float> before = x;
        PitchBendScratch scratch;
        ASSERT_EQ(GlidePitch(x.data(), uint32_t(x.size()), kRate, float(c.factor), &scratch, float(c.near)), 1);
        ASSERT_EQ(x.size(), before.size());
        EXPECT_NEAR(pitchOver(x, 0.0, 0.05), c.pitch, c.pitch * 0.04);
        EXPECT_NEAR(pitchOver(x, 0.36, 0.4), c.pitch * c.reached, c.pitch * c.reached * 0.06);
        double previous = pitchOver(x, 0.0, 0.03);
        for (double t = 0.06; t < 0.4; t += 0.03) {
            const double p = pitchOver(x, t - 0.03, t);
            EXPECT_LT(std::fabs(std::log(p / previous)), std::log(1.1)) << "a jump before " << t << " s";
            previous = p;
        }
        EXPECT_NEAR(rms(x, 0, x.size()), rms(before, 0, before.size()), rms(before, 0, before.size()) * 0.12);
    }
    // Nothing to glide: a factor of 1, no voiced sound, nothing given.
    std::vector<float> x = voiced(150, 150, 0.2);
    const std::vector<float> kept = x;
    PitchBendScratch scratch;
    EXPECT_EQ(GlidePitch(x.data(), uint32_t(x.size()), kRate, 1.0f, &scratch), 0);
    EXPECT_EQ(x, kept);
    std::vector<float> quiet(2000, 0.0f);
    EXPECT_EQ(GlidePitch(quiet.data(), uint32_t(quiet.size()), kRate, 1.3f, &scratch), 0);
    EXPECT_EQ(GlidePitch(nullptr, 100, kRate, 1.3f, &scratch), 0);
    EXPECT_EQ(GlidePitch(x.data(), uint32_t(x.size()), kRate, std::nanf(""), &scratch), 0);
    EXPECT_EQ(GlidePitch(x.data(), uint32_t(x.size()), kRate, 1.3f, nullptr), 0);
    EXPECT_EQ(x, kept);
}

namespace {

// A voiced sound at `from` Hz that steps to `to` Hz at `atS` seconds (its
// phase running on), `after` times as loud from there.
std::vector<float> stepped(double from, double to, double atS, double seconds, double after = 1.0) {
    const size_t n = size_t(seconds * kRate), at = size_t(atS * kRate);
    std::vector<float> x(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        phase += 2 * M_PI * (i < at ? from : to) / kRate;
        double v = 0;
        for (int h = 1; h <= 6; ++h) v += std::sin(h * phase + 0.3 * h) / h;
        x[i] = float(2500.0 * (i < at ? 1.0 : after) * v);
    }
    return x;
}

// The pitch of x[fromS, toS) on its own: the shortest lag (80 to 400 Hz)
// at which it repeats nearly as well as at the best, to a tenth of a
// sample (a short stretch holds too few periods for the tracker).
double pitchOf(const std::vector<float>& x, double fromS, double toS) {
    const long a = long(fromS * kRate), b = long(toS * kRate);
    auto match = [&](double lag) {
        double xy = 0, xx = 0, yy = 0;
        const long whole = long(lag);
        const double part = lag - double(whole);
        for (long i = a; i + whole + 1 < b; ++i) {
            const double u = x[size_t(i)];
            const double v = (1 - part) * x[size_t(i + whole)] + part * x[size_t(i + whole + 1)];
            xy += u * v;
            xx += u * u;
            yy += v * v;
        }
        return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    double best = 0;
    for (double lag = kRate / 400; lag <= kRate / 80 && lag < double(b - a) / 2; lag += 0.1) best = std::max(best, match(lag));
    for (double lag = kRate / 400; lag <= kRate / 80 && lag < double(b - a) / 2; lag += 0.1)
        if (match(lag) >= 0.95 * best && match(lag) >= match(lag + 0.1)) return kRate / lag;
    return 0;
}

}  // namespace

// A unit's own pitch step, sped up: the sound before it glides into it,
// smoothly, so that it leaves no jump, and is marked; the sound after it
// and long before it stays as it was. A step where the speech is not sped
// up, a glide, an octave (the tracker's slip) or a step into faint sound is
// left alone.
TEST(PitchGlide, FastSpeechGlidesIntoAUnitsOwnPitchStep) {
    constexpr double kStep = 0.2, kLength = 0.4;
    struct Case {
        const char* name;
        std::vector<float> x;
        double fastFrom, fastTo;  // seconds sped up
        bool glides;
    };
    const Case cases[] = {
        {"a step up", stepped(200, 245, kStep, kLength), 0, kLength, true},
        {"a step down", stepped(245, 200, kStep, kLength), 0, kLength, true},
        {"a low voice's step", stepped(110, 130, kStep, kLength), 0, kLength, true},
        {"a step not sped up", stepped(200, 245, kStep, kLength), 0, 0, false},
        {"sped up only before the step", stepped(200, 245, kStep, kLength), 0, kStep - 0.03, false},
        {"a glide", voiced(200, 245, kLength), 0, kLength, false},
        {"a small step", stepped(200, 215, kStep, kLength), 0, kLength, false},
        {"an octave", stepped(150, 300, kStep, kLength), 0, kLength, false},
        {"a step into faint sound", stepped(200, 245, kStep, kLength, 0.02), 0, kLength, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> x = c.x;
        std::vector<uint8_t> fast(x.size(), 0);
        for (size_t i = size_t(c.fastFrom * kRate); i < size_t(c.fastTo * kRate) && i < x.size(); ++i) fast[i] = 1;
        PitchBendScratch scratch;
        const int glided = GlideIntoSteps(x.data(), uint32_t(x.size()), kRate, fast.data(), &scratch);
        ASSERT_EQ(x.size(), c.x.size());
        if (!c.glides) {
            EXPECT_EQ(glided, 0);
            EXPECT_EQ(x, c.x);
            continue;
        }
        EXPECT_EQ(glided, 1);
        const double from = pitchOf(c.x, 0.05, kStep - 0.01), to = pitchOf(c.x, kStep + 0.01, kLength - 0.05);
        // 10 to 30 ms before the step it has come more than half the way
        // to the new pitch (the last period, where the grains end, aside).
        const double reached = pitchOf(x, kStep - 0.03, kStep - 0.01);
        EXPECT_LT(std::fabs(std::log(to / reached)), std::fabs(std::log(to / from)) / 2) << reached << " Hz";
        // Moving on smoothly before, over 20 ms windows 10 ms apart, by no
        // more than 10% a window.
        double previous = pitchOf(x, kStep - 0.1, kStep - 0.08);
        EXPECT_NEAR(previous, from, from * 0.03);
        for (double t = kStep - 0.07; t <= kStep - 0.01 + 1e-9; t += 0.01) {
            const double p = pitchOf(x, t - 0.02, t);
            EXPECT_LT(std::fabs(std::log(p / previous)), std::log(1.1)) << "a jump before " << t << " s";
            previous = p;
        }
        // The step's place is found within a few samples: the sound from it
        // on is the same, and so is all of it more than 70 ms before it.
        for (size_t i = size_t((kStep + 0.003) * kRate); i < x.size(); ++i) ASSERT_EQ(x[i], c.x[i]) << i;
        for (size_t i = 0; i < size_t((kStep - 0.07) * kRate); ++i) ASSERT_EQ(x[i], c.x[i]) << i;
        // The stretch that glided is marked, for the time scaler to squeeze
        // it less: the 50 ms before the step, and nothing from it on.
        for (size_t i = size_t((kStep - 0.05) * kRate); i < size_t((kStep - 0.003) * kRate); ++i)
            ASSERT_EQ(fast[i], 2) << i;
        for (size_t i = size_t((kStep + 0.003) * kRate); i < x.size(); ++i) ASSERT_EQ(fast[i], 1) << i;
        EXPECT_NEAR(rms(x, 0, x.size()), rms(c.x, 0, c.x.size()), rms(c.x, 0, c.x.size()) * 0.1);
    }
    std::vector<float> x = stepped(200, 245, kStep, kLength);
    std::vector<uint8_t> fast(x.size(), 1);
    PitchBendScratch scratch;
    EXPECT_EQ(GlideIntoSteps(nullptr, uint32_t(x.size()), kRate, fast.data(), &scratch), 0);
    EXPECT_EQ(GlideIntoSteps(x.data(), uint32_t(x.size()), kRate, nullptr, &scratch), 0);
    EXPECT_EQ(GlideIntoSteps(x.data(), uint32_t(x.size()), kRate, fast.data(), nullptr), 0);
    EXPECT_EQ(GlideIntoSteps(x.data(), uint32_t(x.size()), 0.0f, fast.data(), &scratch), 0);
}
