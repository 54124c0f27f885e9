/*
 * Checks the segment buffer that turns a unit's 16-bit samples and per-phoneme prosody into tagged
 * items for the time scaler. Buffer builds an SBBuff at a given rate with one prosody entry per
 * phoneme, where source and target spans are equal and the extensions are the first and last
 * spans, and then appends the samples. Phones supplies a context whose phPX table gives 'p' and
 * '#' class 0, 'x' class 1 and every other byte 3. The tests call the stages in pipeline order
 * (fades, phoneme tagging, duration change, join margins, reading out) and check values, tags,
 * factors and lengths. They also check that the one-pass SBBuffSetTaggedSamples matches the
 * separate steps and that degenerate units never fail.
 */
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sample_rings_fake.h"
#include "voicefont/seg_buffer.h"
#include "voicefont/segment_db.h"

namespace {

// Segment buffer tests run under the Wsola name: the buffer feeds the
// time scaler and shares its cases.

struct Phoneme {
    char symbol;
    float span;  // ms
    float factor = 1.0f;
};

struct Buffer {
    SBBuff* sb = SBBuffNew();
    // The SBBuff is created in the member initializer, before this body sets the rate and prosody.
    Buffer(float rate, const std::vector<Phoneme>& phonemes, const std::vector<float>& samples) {
        SBBuffSetRate(sb, rate);
        CUnitProsody& p = sb->prosody;
        p.count = uint16_t(phonemes.size());
        for (const Phoneme& ph : phonemes) {
            p.symbols.push_back(uint8_t(ph.symbol));
            p.source.push_back(ph.span);
            p.target.push_back(ph.span);
            p.factor.push_back(ph.factor);
        }
        // With no phonemes the extensions keep whatever SBBuffNew gave them.
        if (p.count > 0) {
            p.leftExtension = phonemes.front().span;
            p.rightExtension = phonemes.back().span;
        }
        std::vector<int16_t> pcm(samples.begin(), samples.end());
        // The frame is sized for the samples before they are appended. EXPECT is used rather than
        // ASSERT, so a failure still lets the case run to its own checks.
        EXPECT_EQ(SBBuffResize(sb, uint32_t(pcm.size())), 1);
        EXPECT_EQ(SBBuffAppendSamples(sb, pcm.data(), uint32_t(pcm.size())), 1);
    }
    ~Buffer() { SBBuffFree(sb); }
    CSigFrame& a() { return *sb->a; }
};

struct Phones {
    DbMContext ctx;
    Phones() {
        // Starting every byte at 3 makes symbols such as 'a' behave like 'x' in the margin cases:
        // both get margins and neither gets a fade.
        std::memset(ctx.phPX, 3, sizeof ctx.phPX);
        ctx.phPX[uint8_t('p')] = 0;  // P
        ctx.phPX[uint8_t('x')] = 1;  // X
        ctx.phPX[uint8_t('#')] = 0;
    }
};

std::vector<float> sineSamples(size_t n, double rate) {
    std::vector<float> v(n);
    // A 200 Hz sine at amplitude 8000 is rounded to whole numbers, so it converts to int16 without
    // loss. At 11025 Hz one period is about 55 samples.
    for (size_t i = 0; i < n; ++i) v[i] = float(std::round(8000 * std::sin(2 * std::numbers::pi * 200 * i / rate)));
    return v;
}

int countTagged(const CSigFrame& f, uint8_t flag) {
    int n = 0;
    // Counts the items whose tag shares any bit with flag.
    for (uint32_t i = 0; i < f.length; ++i) n += (f.items[i].tag & flag) != 0;
    return n;
}

TEST(WsolaSegBuffer, MarginsAndFadesFollowPhPX) {
    Phones phones;
    struct {
        char first, last;
        bool firstOfBatch, lastOfBatch;
        size_t samples;
        int head, tail;
        bool fadeIn, fadeOut;
    } cases[] = {
        {'x', 'x', false, false, 2000, 133, 132, false, false},
        {'a', 'a', false, false, 2000, 133, 132, false, false},
        {'x', 'x', true, true, 2000, 0, 0, false, false},
        {'x', 'x', true, false, 2000, 0, 132, false, false},
        {'p', 'p', false, false, 2000, 0, 0, true, true},
        {'#', 'x', false, false, 2000, 0, 132, true, false},
        {'x', '#', false, false, 2000, 133, 0, false, true},
        {'x', 'x', false, false, 10, 10, 10, false, false},
        {'p', 'p', false, false, 10, 0, 0, true, true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << c.last << " " << c.firstOfBatch << c.lastOfBatch << " "
                                        << c.samples);
        // Two 10 ms phonemes over constant samples of 1000, so any fade shows directly as a scaled
        // value.
        Buffer b(11025, {{c.first, 10}, {c.last, 10}}, std::vector<float>(c.samples, 1000));
        // Fades run before the margins, the same order DegenerateUnitsNeverFail uses.
        SBBuffFadeOut(b.sb, &phones.ctx);
        SBBuffFadeIn(b.sb, &phones.ctx);
        SBBuffMarkJoinMargins(b.sb, &phones.ctx, c.firstOfBatch, c.lastOfBatch);
        EXPECT_EQ(countTagged(b.a(), kTagHeadMargin), c.head);
        EXPECT_EQ(countTagged(b.a(), kTagTailMargin), c.tail);
        const CSigFrame& f = b.a();
        const float last = f.items[f.length - 1].value;
        // From the cases: a class-0 first symbol gives a fade-in and no head margin, and a class-0
        // last symbol gives a fade-out and no tail margin. firstOfBatch drops the head margin and
        // lastOfBatch drops the tail margin. At 11025 Hz the margins are 133 and 132 items.
        if (c.samples >= 200) {
            EXPECT_EQ(f.items[0].value, c.fadeIn ? 0.0f : 1000.0f);
            // The fade-in scales item i by i/22, so item 0 is 0, item 21 is 1000 × 21/22, and item
            // 22 is untouched.
            EXPECT_NEAR(f.items[21].value, c.fadeIn ? 1000.0 * 21 / 22 : 1000.0, 1e-3);
            EXPECT_EQ(f.items[22].value, 1000.0f);
            // The fade-out ends at 1/165 on the last item, while the item 165 from the end still
            // holds full value.
            EXPECT_NEAR(last, c.fadeOut ? 1000.0 / 165 : 1000.0, 1e-3);
            EXPECT_NEAR(f.items[f.length - 165].value, 1000.0, 1e-3);
            EXPECT_NEAR(f.items[f.length - 166].value, 1000.0, 1e-3);
        } else if (c.fadeIn) {
            // Shorter than either fade: faded at both ends, nothing outside.
            EXPECT_EQ(f.items[0].value, 0.0f);
            EXPECT_NEAR(last, 1000.0 / 10 * 9 / 10, 1e-3);
        }
    }
}

TEST(WsolaSegBuffer, TagsPhonemeCounters) {
    struct {
        const char* what;
        std::vector<Phoneme> phonemes;
        int32_t counter;
        char previous;
        std::vector<std::pair<int, int>> runs;  // (last sample, counter)
        int32_t counterAfter;
        char returned;
    } cases[] = {
        {"three phonemes", {{'a', 10}, {'b', 20}, {'c', 5}}, 0, '#', {{13, 1}, {33, 2}, {49, 3}}, 3, 'c'},
        {"same symbol across units", {{'a', 10}, {'b', 20}, {'c', 5}}, 62, 'a', {{13, 62}, {33, 63}, {49, 0}}, 64,
         'c'},
        {"backwards span", {{'a', 10}, {'b', -30}, {'c', 30}}, 0, '#', {{13, 1}, {49, 2}}, 2, 'c'},
        {"spans past the end", {{'a', 10}, {'b', 500}, {'c', 5}}, 0, '#', {{13, 1}, {49, 2}}, 2, 'b'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // At 1000 Hz one sample is 1 ms. With a lead of 3 items, the phoneme ends fall at 3 + 10 =
        // 13, 13 + 20 = 33 and 38. The lead takes the first counter, and items past the last end
        // keep the last counter.
        Buffer b(1000, c.phonemes, std::vector<float>(50, 1));
        SBBuffSetWidening(b.sb, 3, 7);
        // The join bits are set on item 0 before tagging. The final check shows tagging leaves
        // them and writes only the bits above them.
        b.a().items[0].tag = kTagJoinFlags;
        int32_t counter = c.counter;
        // The counter goes up per new phoneme, but a first symbol equal to `previous` continues
        // the earlier unit's counter: 62 stays 62, then 63 and 64. The stored tag keeps it mod 64,
        // so 64 appears as 0.
        EXPECT_EQ(SBBuffTagPhonemes(b.sb, &counter, uint8_t(c.previous)), uint8_t(c.returned));
        EXPECT_EQ(counter, c.counterAfter);
        int from = 0;
        for (auto [last, want] : c.runs) {
            // The counter is read from the tag above its two low bits.
            for (int i = from; i <= last; ++i) ASSERT_EQ(b.a().items[i].tag >> 2, want % 64) << i;
            from = last + 1;
        }
        EXPECT_EQ(b.a().items[0].tag & kTagJoinFlags, kTagJoinFlags);
    }
}

// Samples set, tagged and timed in one pass, with the duration change only
// when a pause is to be stretched, give the frame that appending into an
// empty frame, tagging and changing the durations give, with the same
// counter and last symbol.
TEST(WsolaSegBuffer, TaggedSamplesAreTheAppendedSamplesTaggedAndTimed) {
    struct {
        const char* what;
        std::vector<Phoneme> phonemes;
        size_t samples;
        float widening;
        bool pause;
    } cases[] = {
        {"a pause among three", {{'a', 10, 1.4f}, {'#', 20, 0.5f}, {'c', 5}}, 50, 3, true},
        {"no lead", {{'a', 10, 0.7f}, {'b', 20, 0.0f}, {'a', 5, -1.0f}}, 50, 0, false},
        {"backwards span", {{'a', 10}, {'b', -30, 2.0f}, {'c', 45, 1.3f}}, 61, 3, false},
        {"spans past the end", {{'#', 10}, {'b', 500, 0.9f}, {'c', 5}}, 50, 7, true},
        {"lead past the end", {{'a', 10, 1.1f}, {'b', 5}}, 5, 9, false},
        {"no phonemes", {}, 37, 3, false},
        {"no samples", {{'a', 10}}, 0, 3, false},
    };
    for (const auto& c : cases) {
        for (char previous : {'#', 'a'}) {
            SCOPED_TRACE(std::string(c.what) + " after " + previous);
            std::vector<float> values(c.samples);
            // The values are spread over the whole int16 range, so converting to int16 and back to
            // float is exact.
            for (size_t i = 0; i < c.samples; ++i) values[i] = float(int((i * 7919) % 65536) - 32768);
            // `one` starts with two placeholder samples. SBBuffSetTaggedSamples must replace them,
            // since its length and bytes have to equal `three`'s.
            Buffer three(1000, c.phonemes, values), one(1000, c.phonemes, {9.0f, 9.0f});
            SBBuffSetWidening(three.sb, c.widening, 1);
            SBBuffSetWidening(one.sb, c.widening, 1);
            // Starting both counters at 62 makes the counter pass 63 within a unit.
            int32_t counterThree = 62, counterOne = 62;
            const uint8_t last = SBBuffTagPhonemes(three.sb, &counterThree, uint8_t(previous));
            // `three` always gets ChangeDurations, but `one` gets it only when it stretches a
            // pause. Equality in the other cases therefore shows that the single pass already
            // applied the factors.
            ASSERT_EQ(SBBuffChangeDurations(three.sb, 0.001f), 1);
            const std::vector<int16_t> pcm(values.begin(), values.end());
            uint8_t symbol = uint8_t(previous);
            ASSERT_EQ(SBBuffSetTaggedSamples(one.sb, pcm.data(), uint32_t(pcm.size()), &counterOne, &symbol), 1);
            EXPECT_EQ(SBBuffStretchesPause(one.sb), c.pause);
            if (SBBuffStretchesPause(one.sb)) {
                ASSERT_EQ(SBBuffChangeDurations(one.sb, 0.001f), 1);
            }
            EXPECT_EQ(symbol, last);
            EXPECT_EQ(counterOne, counterThree);
            ASSERT_EQ(one.a().length, three.a().length);
            if (three.a().length > 0) {
                EXPECT_EQ(std::memcmp(one.a().items, three.a().items, three.a().length * sizeof(SampleItem)), 0);
            }
        }
    }
}

TEST(WsolaSegBuffer, ChangeDurationsStretchesPausesAndTagsFactors) {
    // A pause of 1104 samples at factor 0.5, an 'a' of 551 at 1.4, and 145
    // samples after the last phoneme.
    Buffer b(11025, {{'#', 100, 0.5f}, {'a', 50, 1.4f}}, sineSamples(1800, 11025));
    ASSERT_EQ(SBBuffChangeDurations(b.sb, 0.001f), 1);
    const CSigFrame& f = b.a();
    // 100 ms at 11025 Hz is about 1104 samples, doubled by factor 0.5 to about 2208. The 20-sample
    // tolerance allows for resampling rounding.
    EXPECT_NEAR(double(f.length), 2208 + 551 + 145, 20);
    const uint32_t pause = f.length - 551 - 145;
    for (uint32_t i = 0; i < pause; ++i) ASSERT_EQ(f.items[i].factor, 0) << i;
    // The 'a' items carry the stored form of 1.4, while the stretched pause and the trailing items
    // carry 0.
    for (uint32_t i = pause; i < pause + 551; ++i) ASSERT_EQ(f.items[i].factor, 179) << i;
    for (uint32_t i = pause + 551; i < f.length; ++i) ASSERT_EQ(f.items[i].factor, 0) << i;
    // Read out item by item.
    SampleItem item;
    // SBBuffNextItem hands out each item once and then returns false, after which the buffer
    // reports itself exhausted.
    uint32_t read = 0;
    while (SBBuffNextItem(b.sb, &item)) ++read;
    EXPECT_EQ(read, f.length);
    EXPECT_TRUE(SBBuffExhausted(b.sb));
}

// Without a pause the items stay where they are: values, tags and flags
// as they were, each phoneme's factor on its items, the lead and the items
// after the last phoneme untouched.
TEST(WsolaSegBuffer, ChangeDurationsWithoutPauseKeepsItemsAndSetsFactors) {
    struct {
        const char* what;
        std::vector<Phoneme> phonemes;
        std::vector<std::pair<int, float>> runs;  // (last item, factor; 0 untouched)
    } cases[] = {
        {"three phonemes", {{'a', 10, 1.4f}, {'b', 20, 0.5f}, {'c', 5, 2.0f}}, {{2, 0}, {13, 1.4f}, {33, 0.5f}, {38, 2.0f}, {49, 0}}},
        {"factor 0 and below", {{'a', 10, 0.0f}, {'b', 20, -1.0f}, {'c', 5, 1.0f}}, {{2, 0}, {13, -1}, {33, -1}, {38, 1.0f}, {49, 0}}},
        {"backwards span", {{'a', 10, 1.5f}, {'b', -30, 0.7f}, {'c', 45, 0.9f}}, {{2, 0}, {13, 1.5f}, {28, 0.9f}, {49, 0}}},
        {"no phonemes", {}, {{49, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer b(1000, c.phonemes, sineSamples(50, 1000));
        // The widening of 3 gives the three lead items 0..2 that keep their old factor.
        SBBuffSetWidening(b.sb, 3, 7);
        for (uint32_t i = 0; i < b.a().length; ++i) {
            // Distinct values in tag, zero and factor let the check notice any field
            // ChangeDurations touches other than factor.
            b.a().items[i].tag = uint8_t(i * 37);
            b.a().items[i].zero = uint8_t(i % 4);
            b.a().items[i].factor = 77;
        }
        const std::vector<SampleItem> before(b.a().items, b.a().items + b.a().length);
        ASSERT_EQ(SBBuffChangeDurations(b.sb, 0.001f), 1);
        ASSERT_EQ(b.a().length, before.size());
        int from = 0;
        for (auto [last, f] : c.runs) {
            // Runs marked 0 must keep the preset 77. A phoneme factor at or below 0 stores 0, and
            // any other factor stores FactorToItem(f).
            const int16_t want = f == 0 ? 77 : f < 0 ? 0 : FactorToItem(f);
            for (int i = from; i <= last; ++i) {
                const SampleItem& item = b.a().items[i];
                // Values are compared byte for byte, so even a change between equal floats fails.
                ASSERT_EQ(std::memcmp(&item.value, &before[size_t(i)].value, sizeof item.value), 0) << i;
                ASSERT_EQ(item.tag, before[size_t(i)].tag) << i;
                ASSERT_EQ(item.zero, before[size_t(i)].zero) << i;
                ASSERT_EQ(item.factor, want) << i;
            }
            from = last + 1;
        }
        // The runs must cover all 50 items. In the backwards case the ends are 13, 13 − 30 = −17
        // and −17 + 45 = 28, so 'b' gets no items and 'c' covers 14..28.
        EXPECT_EQ(from, 50);
    }
}

// Samples become items exactly, with empty fields, wherever they fall in
// the blocks the conversion takes; the items before them stay.
TEST(WsolaSegBuffer, AppendSamplesConvertsExactly) {
    const int16_t edge[] = {-32768, 32767, 0, -1, 1, -32767, 12345, -12346, 255, -256, 256, 16384, -16385};
    // Every count from 0 to 27 is tried, so the appended samples start and end at many positions
    // within the conversion's blocks.
    for (uint32_t n = 0; n <= 27; ++n) {
        SCOPED_TRACE(n);
        Buffer b(1000, {}, {5.0f, -3.0f, 1.0f});
        b.a().items[1].tag = 9;
        b.a().items[2].factor = -4;
        const std::vector<SampleItem> before(b.a().items, b.a().items + 3);
        std::vector<int16_t> pcm(n);
        // Cycles through the 13 edge values with a start that depends on n, so different counts
        // place different values at each position.
        for (uint32_t i = 0; i < n; ++i) pcm[i] = edge[(i * 5 + n) % std::size(edge)];
        ASSERT_EQ(SBBuffAppendSamples(b.sb, pcm.data(), n), 1);
        ASSERT_EQ(b.a().length, 3 + n);
        EXPECT_EQ(std::memcmp(b.a().items, before.data(), 3 * sizeof(SampleItem)), 0);
        for (uint32_t i = 0; i < n; ++i) {
            const SampleItem& item = b.a().items[3 + i];
            ASSERT_EQ(item.value, float(pcm[i])) << i;
            // Each appended item must have tag, zero and factor all 0.
            ASSERT_EQ(item.tag | item.zero | item.factor, 0) << i;
        }
    }
}

TEST(WsolaSegBuffer, StretchedPausePassesTheTimeScalerUnchanged) {
    // 400 ms at 11025 Hz is 4410 samples; factor 0.5 should double that to about 8820.
    Buffer b(11025, {{'#', 400, 0.5f}}, sineSamples(4410, 11025));
    ASSERT_EQ(SBBuffChangeDurations(b.sb, 0.001f), 1);
    EXPECT_NEAR(double(b.a().length), 8820, 88);
    FakeRings io;
    SampleItem item;
    while (SBBuffNextItem(b.sb, &item)) io.in.push_back(item);
    WSOLA* w = WsolaNew(11.025f);
    ASSERT_GT(io.drain(w), 0);
    // The scaler leaves its factor at 1 for these items, so it does not stretch the pause a second
    // time and the output stays within 2% of the input.
    EXPECT_FLOAT_EQ(w->factor, 1.0f);
    EXPECT_NEAR(double(io.out.size()), 8820, 8820 * 0.02);
    WsolaFree(w);
}

TEST(WsolaSegBuffer, DegenerateUnitsNeverFail) {
    Phones phones;
    struct {
        const char* what;
        std::vector<Phoneme> phonemes;
        size_t samples;
    } cases[] = {
        {"no samples", {{'a', 10}, {'b', 10}}, 0},
        {"no phonemes", {}, 100},
        {"pause factor 0", {{'#', 5, 0.0f}, {'a', 5}}, 100},
        {"pause factor below 0", {{'#', 5, -2.0f}, {'a', 5}}, 100},
        {"factor 0", {{'a', 5, 0.0f}, {'b', 5}}, 100},
        {"negative spans", {{'a', -5}, {'b', -50}}, 100},
        {"infinite span", {{'a', INFINITY}, {'b', NAN}}, 100},
    };
    // Each stage runs in pipeline order on inputs with no samples, no phonemes, factors at or
    // below 0, negative spans, or infinite and NaN spans.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer b(11025, c.phonemes, std::vector<float>(c.samples, 100));
        SBBuffSetWidening(b.sb, 1, 1);
        int32_t counter = 0;
        SBBuffTagPhonemes(b.sb, &counter, '#');
        SBBuffFadeOut(b.sb, &phones.ctx);
        SBBuffFadeIn(b.sb, &phones.ctx);
        // Only ChangeDurations reports a result here, and it must succeed for every case.
        ASSERT_EQ(SBBuffChangeDurations(b.sb, 0.001f), 1);
        SBBuffMarkJoinMargins(b.sb, &phones.ctx, false, false);
        // The buffer reports exhausted exactly when its frame is empty.
        EXPECT_EQ(SBBuffExhausted(b.sb), b.a().length == 0);
    }
}

}  // namespace
