#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "voicefont/sig_helpers.h"

namespace {

// Each item carries its input position in its factor field, so the output
// shows where every sample came from.
void fillNumbered(CSigFrame* f, uint32_t n) {
    f->rate = 11025;
    f->length = 0;
    for (uint32_t i = 0; i < n; ++i) {
        SampleItem it{float(std::sin(0.3 * i)), 0, 0, int16_t(i)};
        ASSERT_EQ(SigFrameAppendItems(f, &it, 1), 1);
    }
}

TEST(OlaTimeStretch, LengthsTable) {
    struct {
        uint32_t in;
        float rho;
        uint32_t want, tolerance;
    } cases[] = {
        {14, 2.0f, 0, 0}, {14, 1.0f, 14, 0},    {600, 2.0f, 1200, 12},
        {600, 0.5f, 300, 12}, {600, 1.0f, 600, 0}, {0, 2.0f, 0, 0},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " at " << c.rho);
        CSigFrame in, out;
        fillNumbered(&in, c.in);
        ASSERT_EQ(OlaTimeStretch(&in, &out, 0.001f, c.rho), 1);
        EXPECT_NEAR(double(out.length), double(c.want), double(c.tolerance));
        EXPECT_FLOAT_EQ(out.rate, 11025.0f);
    }
}

TEST(OlaTimeStretch, EachBlockTwiceTheSecondTimeReversed) {
    CSigFrame in, out;
    fillNumbered(&in, 600);
    ASSERT_EQ(OlaTimeStretch(&in, &out, 0.001f, 2.0f), 1);
    // Blocks of 6: after the first, each copy appends 6 items; the first
    // four of them keep the positions they came from.
    ASSERT_GE(out.length, 6u + 2 * 98 * 6);
    for (uint32_t m = 0; m < 2 * 98; ++m) {
        SCOPED_TRACE(m);
        const SampleItem* run = out.items + 6 + 6 * m;
        const int step = m % 2 == 0 ? 1 : -1;
        const int centre = int(6 * (m / 2) + 5);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(run[j].factor, centre + step * j);
    }
}

TEST(OlaTimeStretch, RefusesBadRatios) {
    CSigFrame in, out;
    fillNumbered(&in, 100);
    for (float rho : {0.0f, -1.0f, NAN, INFINITY}) EXPECT_EQ(OlaTimeStretch(&in, &out, 0.001f, rho), 0) << rho;
    EXPECT_EQ(OlaTimeStretch(&in, &in, 0.001f, 2.0f), 0);
}

}  // namespace
