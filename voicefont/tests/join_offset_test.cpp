#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "voicefont/sig_helpers.h"

namespace {

std::vector<float> chirp(int from, int n) {
    std::vector<float> x;
    for (int i = from; i < from + n; ++i) x.push_back(float(std::sin(0.02 * i + 0.0004 * i * i)));
    return x;
}

TEST(JoinOffset, DecimationLengths) {
    struct {
        size_t in, out;
    } cases[] = {{21, 8}, {27, 11}, {61, 28}, {200, 98}, {6, 1}, {5, 0}, {4, 0}, {0, 0}};
    for (auto c : cases) {
        std::vector<float> out;
        ASSERT_EQ(DecimateForJoin(std::vector<float>(c.in, 1.0f), &out), 1);
        EXPECT_EQ(out.size(), c.out) << c.in;
        for (float v : out) EXPECT_NEAR(v, 1.0f, 1e-5);
    }
}

TEST(JoinOffset, SearchLevelsFollowTheWindowLength) {
    std::vector<float> s = chirp(0, 200), h = chirp(30, 200), w;
    struct {
        uint32_t window;
        bool coarse;
        uint32_t coarseWindow;
    } cases[] = {{21, false, 8}, {27, true, 11}, {61, true, 28}};
    for (auto c : cases) {
        SCOPED_TRACE(c.window);
        ASSERT_EQ(WindowCosSquared(&w, c.window), 1);
        JoinSearchTrace trace;
        int32_t a = -1, b = -1;
        ASSERT_EQ(FindBestJoinOffset(s, h, w, &a, &b, &trace), 1);
        EXPECT_EQ(trace.coarse, c.coarse);
        EXPECT_EQ(trace.coarseWindow, c.coarseWindow);
        EXPECT_EQ(trace.coarseSignal, 98u);
        if (c.coarse) {
            EXPECT_LE(trace.a1 - trace.a0, 8);
            EXPECT_LE(trace.b1 - trace.b0, 8);
        } else {
            // Every offset that leaves the window inside the signal but the last.
            EXPECT_EQ(trace.a0, 0);
            EXPECT_EQ(trace.a1, int32_t(200 - c.window));
            EXPECT_EQ(trace.b1, int32_t(200 - c.window));
        }
    }
}

TEST(JoinOffset, RecoversTheLagBetweenTwoCopiesOfAChirp) {
    for (int lag : {7, 13, 40}) {
        for (uint32_t window : {21u, 61u}) {
            SCOPED_TRACE(testing::Message() << "lag " << lag << " window " << window);
            std::vector<float> w, tail = chirp(0, 200), head = chirp(lag, 200);
            ASSERT_EQ(WindowCosSquared(&w, window), 1);
            int32_t a = 0, b = 0;
            ASSERT_EQ(FindBestJoinOffset(tail, head, w, &a, &b), 1);
            EXPECT_EQ(a - b, lag);
        }
    }
}

TEST(JoinOffset, DegenerateSignalsGiveZeroOffsets) {
    std::vector<float> w;
    ASSERT_EQ(WindowCosSquared(&w, 21), 1);
    struct {
        std::vector<float> tail, head;
    } cases[] = {
        {std::vector<float>(10, 1.0f), std::vector<float>(100, 1.0f)},  // shorter than the window
        {std::vector<float>(100, 0.0f), std::vector<float>(100, 0.0f)},  // silence
        {{}, {}},
    };
    for (const auto& c : cases) {
        int32_t a = -1, b = -1;
        ASSERT_EQ(FindBestJoinOffset(c.tail, c.head, w, &a, &b), 1);
        EXPECT_EQ(a, 0);
        EXPECT_EQ(b, 0);
    }
}

}  // namespace
