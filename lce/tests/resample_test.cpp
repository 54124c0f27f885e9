#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "lce/resample.h"
#include "tone_check.h"

using namespace lce;

namespace {

std::vector<int16_t> sine(int n, double hz, double rate, double amplitude) {
    std::vector<int16_t> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
    return x;
}

std::vector<int16_t> convert(const std::vector<int16_t>& in) {
    ResampleState st;
    ResampleReset(&st);
    std::vector<int16_t> out(in.size() + 8);
    out.resize(SdkLibResample(&st, in.data(), int32_t(in.size()), out.data(), int32_t(out.size())));
    return out;
}

// Floating-point polyphase reference from the same rows: output k of cycle
// c = k / 8, phase p = k % 8, has read 11c + (2,3,4,6,7,8,10,11)[p] inputs.
double reference(const std::vector<int16_t>& x, int k) {
    static const int read[8] = {2, 3, 4, 6, 7, 8, 10, 11};
    int p = k % 8;
    int newest = 11 * (k / 8) + read[p] - 1;
    const int32_t* row = ResampleRow(p);
    double acc = 0;
    for (int j = 0; j < kResampleTaps && newest - j >= 0; ++j)
        acc += row[j] / 512.0 * x[newest - j];
    return acc * ResampleGain(p) / double(1 << 21);
}

}  // namespace

TEST(LceResample, EveryRowHasTheSameDcGain) {
    for (int p = 0; p < 8; ++p) {
        double sum = 0;
        for (int j = 0; j < kResampleTaps; ++j) sum += ResampleRow(p)[j] / 512.0;
        EXPECT_NEAR(sum * ResampleGain(p) / (1 << 21), 0.9987, 0.0002) << "phase " << p;
    }
    // Phases 3, 4, 5 and 7 mirror 2, 1, 0 and 6.
    for (auto [a, b] : {std::pair{0, 5}, {1, 4}, {2, 3}, {6, 7}})
        for (int j = 0; j < kResampleTaps; ++j)
            EXPECT_EQ(ResampleRow(a)[j], ResampleRow(b)[kResampleTaps - 1 - j]);
}

TEST(LceResample, ElevenInputsMakeEightOutputsAcrossBlocks) {
    std::vector<int16_t> in(5500);
    uint32_t seed = 12345;
    for (auto& v : in) {
        seed = seed * 1103515245 + 12345;
        v = int16_t(int32_t(seed >> 16) % 24000 - 12000);
    }
    std::vector<int16_t> whole = convert(in);
    ASSERT_EQ(whole.size(), 4000u);

    // Within one step of the floating-point reference.
    for (int k = 0; k < 4000; ++k) ASSERT_NEAR(whole[k], reference(in, k), 1.0) << k;

    // Phase and history carry over between blocks that end on a cycle.
    ResampleState st;
    ResampleReset(&st);
    std::vector<int16_t> blocks;
    for (size_t at = 0; at < in.size(); at += 110) {
        int16_t out[100];
        int32_t n = SdkLibResample(&st, in.data() + at, 110, out, 100);
        blocks.insert(blocks.end(), out, out + n);
    }
    EXPECT_EQ(blocks, whole);
}

TEST(LceResample, DcSettlesAtItsGain) {
    std::vector<int16_t> out = convert(std::vector<int16_t>(1100, 10000));
    for (size_t k = 40; k < out.size(); ++k) EXPECT_NEAR(out[k], 9987, 1) << k;
}

TEST(LceResample, PassesSpeechBandAndStopsAliases) {
    auto pass = convert(sine(11000, 1000, 11000, 10000));
    EXPECT_NEAR(toneAmplitude(pass.data() + 100, 7000, 1000, 8000), 10000 * 0.9987, 150);
    // 4.5 kHz would fold to 3.5 kHz at 8 kHz.
    auto stop = convert(sine(11000, 4500, 11000, 10000));
    EXPECT_LT(toneAmplitude(stop.data() + 100, 7000, 3500, 8000), 10000 * std::pow(10, -37 / 20.0));
}

TEST(LceResample, SaturatesInsteadOfWrapping) {
    // Full scale with the signs of row 0 under output 80 (phase 0).
    std::vector<int16_t> in(1100, 0);
    const int32_t* row = ResampleRow(0);
    for (int j = 0; j < kResampleTaps; ++j) in[111 - j] = row[j] >= 0 ? 32767 : -32767;
    ASSERT_GT(reference(in, 80), 32767);
    EXPECT_EQ(convert(in)[80], 32767);
    for (auto& v : in) v = int16_t(-v);
    EXPECT_EQ(convert(in)[80], -32768);
}

TEST(LceResample, ShortBlocks) {
    ResampleState st;
    ResampleReset(&st);
    int16_t in[3] = {100, 200, 300};
    int16_t out[8] = {};
    EXPECT_EQ(SdkLibResample(&st, in, 0, out, 8), 0);
    EXPECT_EQ(SdkLibResample(&st, in, -4, out, 8), 0);
    // A phase that needs two samples when one is left reads the last twice.
    EXPECT_EQ(SdkLibResample(&st, in, 1, out, 8), 1);
    EXPECT_EQ(st.history[st.newest], 200);
    EXPECT_EQ(st.history[(st.newest + kResampleTaps - 1) % kResampleTaps], 200);
    // The room given is honoured.
    ResampleReset(&st);
    EXPECT_EQ(SdkLibResample(&st, in, 3, out, 1), 1);

    ResampleInput cursor{in, 3, 0};
    for (int16_t want : {100, 200, 300, 300, 300}) EXPECT_EQ(ResampleReadInput(&cursor), want);
    EXPECT_EQ(cursor.read, 5);
}
