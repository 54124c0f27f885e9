#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "sample_rings_fake.h"
#include "voicebuild/voice_builder.h"
#include "voicefont/seg_buffer.h"
#include "voicefont/wsola.h"

namespace {

struct WsolaDeleter {
    void operator()(WSOLA* w) const { WsolaFree(w); }
};
using Scaler = std::unique_ptr<WSOLA, WsolaDeleter>;

std::vector<SampleItem> sine(double hz, double rate, size_t n, int16_t factor) {
    std::vector<SampleItem> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = SampleItem{float(8000 * std::sin(2 * std::numbers::pi * hz * double(i) / rate)), 0, 0, factor};
    return v;
}

// `in` through a scaler at 11,025 Hz, as 16-bit samples; empty when the
// scaler fails.
std::vector<int16_t> scaledPcm(const std::vector<SampleItem>& in) {
    Scaler w(WsolaNew(11.025f));
    FakeRings io;
    io.in = in;
    std::vector<int16_t> out;
    if (io.drain(w.get()) <= 0) return out;
    for (const SampleItem& item : io.out) out.push_back(int16_t(std::lround(item.value)));
    return out;
}

double crossingsPerSample(const std::vector<SampleItem>& v, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from + 1; i < to; ++i) n += (v[i - 1].value < 0) != (v[i].value < 0);
    return double(n) / double(to - from);
}

TEST(Wsola, ConstantsAtBothRates) {
    struct {
        float khz;
        int32_t n, t, s, l, m;
    } cases[] = {{11.025f, 77, 44, 44, 363, 132}, {22.05f, 154, 88, 88, 726, 264}};
    for (auto c : cases) {
        SCOPED_TRACE(c.khz);
        Scaler w(WsolaNew(c.khz));
        ASSERT_TRUE(w);
        EXPECT_EQ(w->n, c.n);
        EXPECT_EQ(w->t, c.t);
        EXPECT_EQ(w->searchStart, c.s);
        EXPECT_EQ(w->frameLength, c.l);
        EXPECT_EQ(w->windowLength, 2 * c.n);
        EXPECT_EQ(w->g, c.n);
        // The same values when the rate is set later, as the engine does.
        Scaler other(WsolaNew(c.khz == 22.05f ? 11.025f : 22.05f));
        ASSERT_EQ(WsolaSetRate(other.get(), c.khz * 1000 * 0.001f), 1);
        EXPECT_EQ(other->n, c.n);
        EXPECT_EQ(other->frameLength, c.l);
        EXPECT_GE(other->track.size(), size_t(2 * c.l));
        SBBuff* sb = SBBuffNew();
        SBBuffSetRate(sb, c.khz * 1000);
        EXPECT_EQ(sb->headMargin, c.m);
        EXPECT_EQ(sb->tailMargin, c.m);
        EXPECT_NEAR(SBBuffMarginMs(sb), 12.0, 0.1);
        SBBuffFree(sb);
    }
    EXPECT_EQ(WsolaNew(0.0f), nullptr);
    EXPECT_EQ(WsolaNew(-11.0f), nullptr);
    EXPECT_EQ(WsolaNew(NAN), nullptr);
}

TEST(Wsola, FactorSetsTheInputHop) {
    Scaler w(WsolaNew(11.025f));
    struct {
        float f;
        int32_t g;
    } cases[] = {{2.1f, 162}, {1.0f, 77}, {0.5f, 39}, {0.0f, 39}, {-1.0f, 39}, {0.001f, 1}, {50.0f, 363}};
    for (auto c : cases) {
        WsolaSetFactor(w.get(), c.f);
        EXPECT_EQ(w->g, c.g) << c.f;
        EXPECT_FLOAT_EQ(w->factor, float(c.g) / 77.0f) << c.f;
        EXPECT_EQ(w->carried, 363 - c.g) << c.f;
    }
    // The hop follows a new rate from the effective factor.
    WsolaSetFactor(w.get(), 2.1f);
    ASSERT_EQ(WsolaSetRate(w.get(), 22.05f), 1);
    EXPECT_EQ(w->g, int32_t(std::floor(162.0 / 77.0 * 154 + 0.5)));
}

TEST(Wsola, WindowFormsOfBothBuilds) {
    const double pi = std::numbers::pi;
    // Created for 22.05 kHz and run at the database's 11025 Hz: rebuilt.
    Scaler rebuilt(WsolaNew(22.05f));
    ASSERT_EQ(WsolaSetRate(rebuilt.get(), 11.025f), 1);
    ASSERT_EQ(rebuilt->window.size(), 154u);
    // Created for the database's rate: the creation window stays.
    Scaler kept(WsolaNew(11.025f));
    ASSERT_EQ(WsolaSetRate(kept.get(), 11.025f), 1);
    ASSERT_EQ(kept->window.size(), 154u);
    for (int i = 0; i < 154; ++i) {
        EXPECT_NEAR(rebuilt->window[i], (1 - std::cos(2 * pi * i / 153)) / 2, 1e-6) << i;
        EXPECT_NEAR(kept->window[i], (1 - std::cos(pi * i / 77)) / 2, 1e-6) << i;
    }
}

TEST(Wsola, InputEndingMidFrameGivesOneLastStep) {
    Scaler w(WsolaNew(11.025f));
    FakeRings io;
    // 77 items a step: the second step finds the ring empty after 23.
    io.in = sine(200, 11025, 100, 0);
    io.in[99].tag = 0x0C;
    io.in[99].factor = 128;
    ASSERT_EQ(TimeScaleInputBuffer(w.get(), &io, true), 1);
    EXPECT_EQ(io.out.size(), 77u);
    EXPECT_EQ(w->endCount, 0);
    ASSERT_EQ(TimeScaleInputBuffer(w.get(), &io, true), 1);
    EXPECT_EQ(io.out.size(), 154u);
    EXPECT_EQ(w->endCount, 54);
    // The padding is silence labelled like the last real item.
    const SampleItem& pad = w->track[size_t(w->at[w->current]) + 362];
    EXPECT_EQ(pad.value, 0.0f);
    EXPECT_EQ(pad.tag, 0x0C);
    EXPECT_EQ(pad.factor, 128);
    ASSERT_EQ(TimeScaleInputBuffer(w.get(), &io, true), 1);
    EXPECT_EQ(io.out.size(), 154u);
    // A reset starts again.
    WsolaReset(w.get());
    io.next = 0;
    ASSERT_EQ(TimeScaleInputBuffer(w.get(), &io, true), 1);
    EXPECT_EQ(io.out.size(), 231u);
}

TEST(Wsola, RingFailuresEndTheStep) {
    Scaler w(WsolaNew(11.025f));
    FakeRings io;
    io.in = sine(200, 11025, 2000, 0);
    io.outLimit = 10;
    EXPECT_EQ(TimeScaleInputBuffer(w.get(), &io, true), 0);
    EXPECT_EQ(io.out.size(), 10u);
    io.popResult = 5;
    EXPECT_EQ(TimeScaleInputBuffer(w.get(), &io, true), 0);
    EXPECT_EQ(TimeScaleInputBuffer(w.get(), &io, false), 0);
}

TEST(Wsola, WithoutTimeScalingItemsPassOneByOne) {
    Scaler w(WsolaNew(11.025f));
    FakeRings io;
    io.in = sine(200, 11025, 50, 256);
    EXPECT_EQ(io.drain(w.get(), false), 52);  // 50 items, then one zero item
    ASSERT_EQ(io.out.size(), 51u);
    for (size_t i = 0; i < 50; ++i) EXPECT_EQ(io.out[i].value, io.in[i].value);
    EXPECT_EQ(io.out[50].value, 0.0f);
}

// Time scaling keeps the pitch: the length changes by the factor, the
// zero-crossing rate stays.
TEST(Wsola, SineIsScaledInLengthNotInPitch) {
    struct {
        float khz;
        int16_t stored;
    } cases[] = {{11.025f, 256}, {11.025f, 64}, {11.025f, 0}, {22.05f, 256}, {22.05f, 64}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.khz << " kHz, factor " << c.stored << "/128");
        const double rate = c.khz * 1000.0;
        Scaler w(WsolaNew(c.khz));
        FakeRings io;
        io.in = sine(200, rate, size_t(4 * rate), c.stored);
        ASSERT_GT(io.drain(w.get()), 0);
        // The hop is whole samples: 0.5 at 11025 Hz runs at 39/77.
        const double want = double(io.in.size()) * w->n / w->g;
        EXPECT_NEAR(double(w->g) / w->n, c.stored ? c.stored / 128.0 : 1.0, 0.01);
        EXPECT_NEAR(double(io.out.size()), want, want * 0.01);
        const double in = crossingsPerSample(io.in, 0, io.in.size());
        const double out = crossingsPerSample(io.out, 1000, io.out.size() - 1000);
        EXPECT_NEAR(out, in, in * 0.02);
        // Well-chosen joins leave neither steps nor cancellation.
        double step = 0, peak = 0;
        for (size_t i = 1000; i + 1000 < io.out.size(); ++i) {
            step = std::max(step, double(std::fabs(io.out[i].value - io.out[i - 1].value)));
            peak = std::max(peak, double(std::fabs(io.out[i].value)));
        }
        EXPECT_LT(step, 1.1 * 8000 * 2 * std::numbers::pi * 200 / rate);
        EXPECT_GT(peak, 7900);
    }
}

// A vowel-like sound whose second harmonic is stronger than its first,
// gliding in pitch, stretched to as much as three times its length (the
// slowest rates): the pitch of each 10 ms stays within a quarter of the one
// before. A period laid over its neighbour out of step shows as a frame an
// octave down, which the ear hears as a crack in the voice. A woman's
// pitch, and a man's, whose period is longer than the tolerance: a whole
// period back then often lies outside it.
TEST(Wsola, SlowRatesKeepThePitchOfAVoicedSound) {
    constexpr double kRate = 11025.0;
    struct Voice {
        double from, glide, wobble;
    };
    for (const Voice voice : {Voice{190.0, 40.0, 15.0}, Voice{95.0, 20.0, 8.0}}) {
        std::vector<int16_t> pcm(size_t(kRate * 1.2));
        double phase = 0;
        for (size_t i = 0; i < pcm.size(); ++i) {
            const double t = double(i) / kRate;
            phase += 2 * std::numbers::pi *
                     (voice.from + voice.glide * t + voice.wobble * std::sin(2 * std::numbers::pi * 3 * t)) / kRate;
            double v = 0;
            const double amplitude[] = {0.5, 1.0, 0.8, 0.35, 0.3, 0.2, 0.1};
            for (int k = 0; k < 7; ++k) v += amplitude[k] * std::sin((k + 1) * phase + 0.7 * k);
            pcm[i] = int16_t(std::lround(4000 * v));
        }
        // The first build's scaler is made at 22.05 kHz and set to the
        // voice's rate; the second build's is made at it.
        for (bool second : {false, true}) {
            for (int16_t stored : {int16_t(38), int16_t(64), int16_t(77), int16_t(102)}) {
                SCOPED_TRACE(testing::Message() << voice.from << " Hz, " << (second ? "second" : "first")
                                                << " build, factor " << stored << "/128");
                Scaler w(WsolaNew(second ? 11.025f : 22.05f));
                ASSERT_EQ(WsolaSetRate(w.get(), 11.025f), 1);
                FakeRings io;
                for (int16_t v : pcm) io.in.push_back(SampleItem{float(v), 0, 0, stored});
                ASSERT_GT(io.drain(w.get()), 0);
                std::vector<int16_t> out;
                for (const SampleItem& item : io.out) out.push_back(int16_t(std::lround(item.value)));
                int steps = 0;
                double previous = 0;
                for (double ms = 60; ms * 0.001 * kRate + 500 < double(out.size()); ms += 10) {
                    const double f0 = voicebuild::PitchAt(out, uint32_t(kRate), ms);
                    EXPECT_GT(f0, 0.8 * voice.from) << ms << " ms";
                    if (previous > 0 && f0 > 0 && (f0 > 1.25 * previous || f0 < 0.8 * previous)) {
                        ++steps;
                        ADD_FAILURE() << "the pitch steps from " << previous << " Hz to " << f0 << " Hz at " << ms
                                      << " ms";
                    }
                    previous = f0;
                }
                EXPECT_EQ(steps, 0);
            }
        }
    }
}

// A voice whose second harmonic is much stronger than its pitch, as a
// vowel's first formant often makes it: the sound nearly repeats after half
// a period, but only a whole one keeps the pitch. Slowed down to the
// slowest rate, every period of the output keeps its length (within the few
// samples the search may move a seam), from one tallest peak to the next.
TEST(Wsola, SlowRatesKeepThePeriodOfAVoiceWithAStrongSecondHarmonic) {
    constexpr size_t kLength = 11025;
    for (const int32_t period : {66, 62}) {
        std::vector<SampleItem> in(kLength);
        float tallest = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            const double phase = 2 * std::numbers::pi * double(i % size_t(period)) / period;
            const double v = std::sin(phase) + 4.0 * std::sin(2 * phase + 0.5) + 0.6 * std::sin(3 * phase + 1.0);
            in[i] = SampleItem{float(std::lround(1500 * v)), 0, 0, 38};
            tallest = std::max(tallest, in[i].value);
        }
        for (bool second : {false, true}) {
            SCOPED_TRACE(testing::Message() << "period " << period << ", " << (second ? "second" : "first")
                                            << " build");
            Scaler w(WsolaNew(second ? 11.025f : 22.05f));
            ASSERT_EQ(WsolaSetRate(w.get(), 11.025f), 1);
            FakeRings io;
            io.in = in;
            ASSERT_GT(io.drain(w.get()), 0);
            const std::vector<SampleItem>& out = io.out;
            ASSERT_GT(out.size(), 3 * in.size());
            // From the first whole frame to where the input ran out.
            long last = -1, periods = 0;
            for (size_t i = 400; i + 400 < 3 * in.size(); ++i) {
                const float v = out[i].value;
                if (!(v > 0.8f * tallest && v > out[i - 1].value && v >= out[i + 1].value)) continue;
                if (last >= 0) {
                    ++periods;
                    EXPECT_NEAR(long(i) - last, period, 4) << "a period of the output ends at " << i;
                }
                last = long(i);
            }
            EXPECT_GT(periods, long(3 * in.size() - 800) / period - 2);
        }
    }
}

// A steady voice through a brief stretch whose periods alternate in shape
// (a creak, a consonant's edge): there the sound repeats better every
// second period than every period, though not clearly. Slowed down to the
// slowest rate, repeating two periods at a time would stretch that
// alternation into an octave drop the ear hears; the pitch of each 10 ms
// stays within a quarter of the steady one.
TEST(Wsola, SlowRatesKeepThePeriodThroughAStretchOfAlternatingPeriods) {
    constexpr double kRate = 11025.0;
    constexpr int32_t kPeriod = 54, kAlternating = 8;
    const int32_t periods = int32_t(0.5 * kRate) / kPeriod, from = periods / 2;
    std::vector<SampleItem> in;
    uint32_t noise = 12345;
    for (int32_t k = 0; k < periods; ++k) {
        const bool alternating = k >= from && k < from + kAlternating;
        // Every second period of the stretch has its harmonics shifted, and
        // the stretch is breathy: it repeats after two periods, not clearly.
        const double shift = alternating && k % 2 == 1 ? 0.9 : 0.0;
        for (int32_t i = 0; i < kPeriod; ++i) {
            const double phase = 2 * std::numbers::pi * i / kPeriod;
            const double amplitude[] = {1.0, 0.8, 0.5, 0.3, 0.2};
            double v = 0;
            for (int h = 0; h < 5; ++h) v += amplitude[h] * std::sin((h + 1) * (phase + shift));
            noise = noise * 1103515245u + 12345u;
            if (alternating) v += double(noise >> 16) / 32768.0 - 1.0;
            in.push_back(SampleItem{float(std::lround(4000 * v)), 0, 0, 38});
        }
    }
    const std::vector<int16_t> out = scaledPcm(in);
    ASSERT_FALSE(out.empty());
    const double steady = kRate / kPeriod;
    for (double ms = 60; ms * 0.001 * kRate + 500 < double(out.size()); ms += 10) {
        const double f0 = voicebuild::PitchAt(out, uint32_t(kRate), ms);
        EXPECT_GT(f0, 0.8 * steady) << ms << " ms";
        EXPECT_LT(f0, 1.25 * steady) << ms << " ms";
    }
}

// Recorded speech where a creaky trill goes on into a breathy stretch
// (the Belgian Dutch voice's "Brussel", from the sentence's start, as the
// scaler read it at the slowest rate): at the creak the sound repeats
// after two periods a little better than after one, and the pair is taken
// for the period. Repeating that pair through the breathy stretch, a
// little off the voice's own period there, made a buzz an octave down for
// a tenth of a second. The voice stays near its pitch (205-240 Hz): no
// more than two 10 ms frames in a row read below 150 Hz, as the creak
// itself may at the voice's own pace.
TEST(Wsola, SlowRatesLeaveACreaksPairOfPeriodsWhereTheVoiceGoesOnUnclear) {
    constexpr double kRate = 11025.0;
    constexpr size_t kItems = 10400;
    std::ifstream file(std::string(VC_SOURCE_DIR) + "/voicefont/tests/data/creak_dub.txt");
    ASSERT_TRUE(file) << "creak_dub.txt";
    std::vector<SampleItem> in;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int value = 0, zero = 0, factor = 38;
        fields >> value >> zero >> factor;
        in.push_back(SampleItem{float(value), 0, uint8_t(zero), int16_t(factor)});
    }
    ASSERT_EQ(in.size(), kItems);
    const std::vector<int16_t> out = scaledPcm(in);
    ASSERT_FALSE(out.empty());
    size_t run = 0, longest = 0, measured = 0;
    std::ostringstream read;
    for (double ms = 2000; ms * 0.001 * kRate + 600 < double(out.size()); ms += 10) {
        const double f0 = voicebuild::PitchAt(out, uint32_t(kRate), ms);
        if (!(f0 > 0)) continue;
        ++measured;
        read << ' ' << std::lround(f0);
        run = f0 < 150.0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_GT(measured, 40u) << read.str();
    EXPECT_LE(longest, 2u) << "pitch of each 10 ms from 2 s, Hz:" << read.str();
}

// A voice out of a fricative at another pitch than before it: its first
// periods are breathy, their second harmonic outweighs the pitch, and the
// sound repeats after a period only unclearly; then it settles. Slowed down
// to the slowest rate, the period held from before the fricative, repeated
// over the unclear onset, would lend it the old pitch, and the ear would
// hear it step into the new one once that is clear: from the onset on,
// every 10 ms keeps the voice's own pitch.
TEST(Wsola, SlowRatesTakeTheNewPitchOfABreathyOnsetAfterAFricative) {
    constexpr double kRate = 11025.0;
    constexpr int32_t kBefore = 42, kPeriod = 66;
    constexpr double kBreathy = 0.012, kBreath = 6000;  // seconds, amplitude
    std::vector<SampleItem> in;
    auto add = [&](double v) { in.push_back(SampleItem{float(std::lround(v)), 0, 0, 38}); };
    uint32_t state = 2463534242u;
    auto noise = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return double(int32_t(state >> 20) - 2048) / 2048.0;
    };
    auto voice = [](int32_t i, int32_t period) {
        const double phase = 2 * std::numbers::pi * i / period;
        return 0.4 * std::sin(phase) + std::sin(2 * phase + 0.5) + 0.3 * std::sin(3 * phase + 1.0);
    };
    for (int32_t i = 0; i < int32_t(0.25 * kRate); ++i) add(4000 * voice(i, kBefore));
    for (int32_t i = 0; i < int32_t(0.12 * kRate); ++i) add(1500 * noise());
    const size_t onset = in.size();
    for (int32_t i = 0; i < int32_t(0.35 * kRate); ++i)
        add(4000 * voice(i, kPeriod) + (i < int32_t(kBreathy * kRate) ? kBreath * noise() : 0.0));
    const std::vector<int16_t> out = scaledPcm(in);
    ASSERT_FALSE(out.empty());
    // From 10 ms after the onset's place in the output on.
    const double pitch = kRate / kPeriod, from = double(onset) * 128.0 / 38.0 / kRate * 1000.0 + 10;
    int frames = 0;
    for (double ms = from; ms * 0.001 * kRate + 500 < double(out.size()); ms += 10, ++frames) {
        const double f0 = voicebuild::PitchAt(out, uint32_t(kRate), ms);
        EXPECT_GT(f0, 0.8 * pitch) << ms << " ms";
        EXPECT_LT(f0, 1.25 * pitch) << ms << " ms";
    }
    EXPECT_GT(frames, 80);
}

// Noise after a vowel (a fricative, a stop's release), slowed down, stays
// noise at its level: no 20 ms of it repeats at a lag a voice's pitch could
// have (60 to 400 Hz) as closely as voicing does, which a jump back by a
// steady amount every step makes and the ear hears as a faint buzz. White
// noise, and noise with less of the highest frequencies; the same input
// gives the same output.
TEST(Wsola, SlowRatesKeepNoiseNoisy) {
    constexpr double kRate = 11025.0;
    for (bool smoothed : {false, true}) {
        for (int16_t stored : {int16_t(38), int16_t(64), int16_t(102)}) {
            SCOPED_TRACE(testing::Message() << (smoothed ? "smoothed" : "white") << " noise, factor " << stored << "/128");
            std::vector<SampleItem> in = sine(150, kRate, size_t(kRate * 0.3), stored);
            const size_t noiseFrom = in.size();
            uint32_t state = 2463534242u;
            float last = 0;
            for (size_t i = 0; i < size_t(kRate * 0.4); ++i) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                const float v = float(int32_t(state >> 20) - 2048);
                in.push_back(SampleItem{smoothed ? 0.5f * (v + last) : v, 0, 0, stored});
                last = v;
            }
            double inPower = 0;
            for (size_t i = noiseFrom; i < in.size(); ++i) inPower += double(in[i].value) * in[i].value;
            inPower /= double(in.size() - noiseFrom);
            std::vector<SampleItem> outs[2];
            for (std::vector<SampleItem>& out : outs) {
                Scaler w(WsolaNew(11.025f));
                FakeRings io;
                io.in = in;
                ASSERT_GT(io.drain(w.get()), 0);
                out = io.out;
            }
            ASSERT_EQ(outs[0].size(), outs[1].size());
            for (size_t i = 0; i < outs[0].size(); ++i) ASSERT_EQ(outs[0][i].value, outs[1][i].value) << i;
            // The stretched noise, away from the vowel and the end.
            const std::vector<SampleItem>& out = outs[0];
            const size_t window = size_t(kRate / 50), longest = size_t(kRate / 60);
            const size_t from = size_t(double(out.size()) * 0.55), to = size_t(double(out.size()) * 0.9);
            ASSERT_LT(to + window + longest, out.size());
            double outPower = 0;
            for (size_t i = from; i < to; ++i) outPower += double(out[i].value) * out[i].value;
            outPower /= double(to - from);
            EXPECT_NEAR(10 * std::log10(outPower / inPower), 0.0, 1.5) << "the noise's level, in dB against the input's";
            for (size_t at = from; at < to; at += window / 2) {
                double most = 0;
                size_t mostAt = 0;
                for (size_t lag = size_t(kRate / 400); lag <= longest; ++lag) {
                    double xy = 0, xx = 0, yy = 0;
                    for (size_t i = at; i < at + window; ++i) {
                        const double x = out[i].value, y = out[i + lag].value;
                        xy += x * y;
                        xx += x * x;
                        yy += y * y;
                    }
                    if (xy / std::sqrt(xx * yy) > most) {
                        most = xy / std::sqrt(xx * yy);
                        mostAt = lag;
                    }
                }
                EXPECT_LT(most, 0.5) << "20 ms at " << at << " repeat at a lag of " << mostAt << " samples";
            }
        }
    }
}

// At factor 1 the scaler passes its input through untouched, only
// delayed; a stretch at another factor in mid-stream joins on without a
// click, the samples go through untouched again once it is over, and the
// same input always gives the same output.
TEST(Wsola, FactorOnePassesSamplesThroughAndJoinsOtherFactorsSmoothly) {
    struct Case {
        float khz;
        int16_t middle;  // the stored factor of the middle stretch; 128 none
    } cases[] = {{11.025f, 128}, {22.05f, 128}, {11.025f, 200}, {22.05f, 256}, {11.025f, 90}, {22.05f, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.khz << " kHz, middle factor " << c.middle << "/128");
        const double rate = c.khz * 1000.0;
        const size_t total = size_t(2 * rate), from = size_t(0.7 * rate), to = size_t(1.2 * rate);
        std::vector<SampleItem> in = sine(200, rate, total, 128);
        for (size_t i = 0; i < total; ++i) {
            in[i].tag = uint8_t((i / 500 % 64) << 2);
            // Pauses come with factor 0, which counts as 1.
            if (i % 3000 < 200) in[i].factor = 0;
            if (i >= from && i < to) in[i].factor = c.middle;
        }
        auto run = [&] {
            Scaler w(WsolaNew(c.khz));
            FakeRings io;
            io.in = in;
            EXPECT_GT(io.drain(w.get()), 0);
            return std::tuple{io.out, w->frameLength - w->n - w->searchStart, w->n};
        };
        const auto [out, delay, n] = run();
        // Item j of the input is output item j + shift wherever the
        // output goes through untouched.
        auto untouched = [&](size_t outFrom, size_t outTo, ptrdiff_t shift) {
            for (size_t k = outFrom; k < outTo; ++k) {
                const SampleItem& a = out[k];
                const SampleItem& b = in[size_t(ptrdiff_t(k) - shift)];
                if (a.value != b.value || a.tag != b.tag || a.factor != b.factor) return false;
            }
            return true;
        };
        ASSERT_GT(out.size(), to + size_t(delay));
        for (ptrdiff_t k = 0; k < delay; ++k) EXPECT_EQ(out[size_t(k)].value, 0.0f);
        // Up to where the frames reach the stretch.
        EXPECT_TRUE(untouched(size_t(delay), from - size_t(n), delay)) << "before the stretch";
        if (c.middle == 128) {
            EXPECT_TRUE(untouched(size_t(delay), total, delay));
        } else {
            // After the stretch the output goes on untouched from wherever
            // the search left it: the shift grew by what the stretch added.
            const size_t last = out.size() - 1000;
            ptrdiff_t found = PTRDIFF_MIN;
            for (ptrdiff_t d = ptrdiff_t(last) - ptrdiff_t(total) + 1; d < ptrdiff_t(last) && found == PTRDIFF_MIN; ++d)
                if (untouched(last - 2000, last, d)) found = d;
            ASSERT_NE(found, PTRDIFF_MIN) << "no untouched copy after the stretch";
            const double length = double(to - from) * 128.0 / c.middle;
            EXPECT_NEAR(double(found - delay), length - double(to - from), 0.02 * length + 100);
        }
        // No step beyond a sine's own steepest, and (where the factor does
        // not fall below 1, whose search is not this test's) every period at
        // full height: no cancellation where the factor changes.
        const size_t period = size_t(rate / 200) + 2;
        double step = 0, lowest = 1e9;
        for (size_t i = size_t(delay) + 1; i + period < out.size() - 1000; ++i) {
            step = std::max(step, double(std::fabs(out[i].value - out[i - 1].value)));
            if ((i - size_t(delay)) % 7 == 0) {
                double peak = 0;
                for (size_t k = i; k < i + period; ++k) peak = std::max(peak, double(std::fabs(out[k].value)));
                lowest = std::min(lowest, peak);
            }
        }
        EXPECT_LT(step, 1.1 * 8000 * 2 * std::numbers::pi * 200 / rate);
        if (c.middle >= 128) {
            EXPECT_GT(lowest, 7500);
        }
        const auto again = std::get<0>(run());
        ASSERT_EQ(again.size(), out.size());
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(again[i].value, out[i].value) << i;
    }
}

// What a scaler keeps between steps (its frames, their decimated copies)
// never leaks into the next run: after a reset or a new frame length it
// writes what a new scaler with the same hop writes.
TEST(Wsola, AReusedScalerWritesWhatANewOneWrites) {
    auto voiced = [](double hz, int16_t factor) {
        std::vector<SampleItem> v = sine(hz, 11025, 6000, factor);
        for (size_t i = 0; i < v.size(); ++i) v[i].value += float(900 * std::sin(0.9 * double(i * i % 997)));
        return v;
    };
    auto run = [](WSOLA* w, const std::vector<SampleItem>& in, bool timeScaling = true) {
        FakeRings io;
        io.in = in;
        EXPECT_GT(io.drain(w, timeScaling), 0);
        return io.out;
    };
    auto same = [](const std::vector<SampleItem>& a, const std::vector<SampleItem>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].value != b[i].value) return false;
        return true;
    };
    // One factor for both: a reset keeps the hop.
    const std::vector<SampleItem> first = voiced(180, 90), second = voiced(130, 90);
    Scaler fresh(WsolaNew(11.025f));
    WsolaSetFactor(fresh.get(), 90 / 128.0f);
    const std::vector<SampleItem> want = run(fresh.get(), second);

    Scaler reused(WsolaNew(11.025f));
    run(reused.get(), first);
    WsolaReset(reused.get());
    EXPECT_TRUE(same(run(reused.get(), second), want)) << "after a reset";

    Scaler longer(WsolaNew(11.025f));
    WsolaSetFactor(longer.get(), 90 / 128.0f);
    ASSERT_EQ(WsolaSetFrameMs(longer.get(), 9.0f), 1);
    const std::vector<SampleItem> wantLonger = run(longer.get(), second);
    WsolaReset(reused.get());
    ASSERT_EQ(WsolaSetFrameMs(reused.get(), 9.0f), 1);
    WsolaReset(reused.get());
    EXPECT_TRUE(same(run(reused.get(), second), wantLonger)) << "after a new frame length";
}

// The scaler's output where the voices do not take it: other rates, whose
// frame lengths put the ends of its vector blocks elsewhere, and factors
// from 0.5 to 2. Pinned by count and hash of every value, tag and factor,
// as the scaler wrote them before its loops were widened (below a factor of
// 1, as it writes them going back by whole periods; at 1, passed through).
TEST(Wsola, OutputAtOtherRatesAndFactorsIsPinned) {
    // `step` > 0: the factor changes every 300 samples (stored, then
    // stored + step, ... five values round), so hops change between frames.
    struct Case {
        float khz;
        int16_t stored;
        size_t count;
        uint64_t hash;
        int16_t step = 0;
    };
    const Case cases[] = {
        {8.0f, 64, 9352, 0x01d423f0e4171709ull},     {8.0f, 179, 3528, 0xa0f96a8c63fb4760ull},
        {11.025f, 0, 6622, 0x8594afee9526269bull},   {11.025f, 256, 3542, 0x720030e804412570ull},
        {16.0f, 90, 13440, 0x8284e109a5171971ull},   {16.0f, 128, 9632, 0x30e69d6dcd58da33ull},
        {22.05f, 70, 23716, 0xce983e904c36c64aull},  {22.05f, 200, 8778, 0x83fb1a5a5867fd4dull},
        {44.1f, 128, 26488, 0xd659293d08df8873ull},  {44.1f, 150, 23100, 0x632016e6fc8a8031ull},
        {11.025f, 64, 6853, 0x4cd4e930cbcb8154ull, 41}, {22.05f, 70, 13860, 0xe14e103dd7bf255full, 37},
    };
    for (const Case& c : cases) {
        // A buzz of integer values with a noise of its own, the same on
        // every machine.
        std::vector<SampleItem> in(size_t(c.khz * 1000.0f * 0.6f));
        uint32_t noise = 12345;
        for (size_t i = 0; i < in.size(); ++i) {
            noise = noise * 1103515245u + 12345u;
            const int32_t saw = int32_t(i * 37 % 211) - 105;
            in[i] = SampleItem{float(saw * 60 + int32_t(noise >> 20) % 801 - 400), uint8_t((i / 300 % 64) << 2), 0,
                               int16_t(c.stored + int16_t(i / 300 % 5) * c.step)};
        }
        Scaler w(WsolaNew(c.khz));
        FakeRings io;
        io.in = in;
        ASSERT_GT(io.drain(w.get()), 0);
        uint64_t h = 1469598103934665603ull;
        for (const SampleItem& item : io.out) {
            uint32_t bits;
            std::memcpy(&bits, &item.value, sizeof bits);
            for (uint64_t v : {uint64_t(bits), uint64_t(item.tag), uint64_t(uint16_t(item.factor))}) {
                h ^= v;
                h *= 1099511628211ull;
            }
        }
        EXPECT_EQ(io.out.size(), c.count) << c.khz << " kHz, factor " << c.stored << " step " << c.step;
        EXPECT_EQ(h, c.hash) << c.khz << " kHz, factor " << c.stored << " step " << c.step << std::hex << ": 0x"
                             << h;
    }
}

}  // namespace
