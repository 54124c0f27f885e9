/*
 * Tests the join-offset search: decimation lengths, the choice between a full-rate search and a
 * coarse decimated stage, recovery of a known lag between two copies of a chirp, agreement of
 * block scoring with a plain double-precision sum, and zero offsets for signals too short or
 * silent. Chirps are used because their rising frequency makes each lag's match distinct. A window
 * comes from WindowCosSquared before each search, and FindBestJoinOffset and ScoreJoinOffsets
 * write the tail offset into a and the head offset into b.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "voicefont/sig_helpers.h"

namespace {

// A sine of quadratic phase over indices from to from + n - 1, so chirp(lag, n)[j] equals chirp(0,
// n + lag)[j + lag].
std::vector<float> chirp(int from, int n) {
    std::vector<float> x;
    for (int i = from; i < from + n; ++i) x.push_back(float(std::sin(0.02 * i + 0.0004 * i * i)));
    return x;
}

TEST(JoinOffset, DecimationLengths) {
    // The lengths fit ceil((n - 5) / 2) for n above 5, as 200 gives 98 and 6 gives 1, and 5 or
    // fewer give nothing.
    struct {
        size_t in, out;
    } cases[] = {{21, 8}, {27, 11}, {61, 28}, {200, 98}, {6, 1}, {5, 0}, {4, 0}, {0, 0}};
    for (auto c : cases) {
        std::vector<float> out;
        ASSERT_EQ(DecimateForJoin(std::vector<float>(c.in, 1.0f), &out), 1);
        EXPECT_EQ(out.size(), c.out) << c.in;
        // A constant input stays at 1, so the decimation keeps a constant's level.
        for (float v : out) EXPECT_NEAR(v, 1.0f, 1e-5);
    }
}

TEST(JoinOffset, SearchLevelsFollowTheWindowLength) {
    std::vector<float> s = chirp(0, 200), h = chirp(30, 200), w;
    // Window 21 is searched at full rate only; 27 and 61 add a coarse stage whose windows, 11 and
    // 28, follow the decimation lengths, and the 200-sample signals decimate to 98.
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
            // The coarse result narrows the full-rate search to at most 8 offsets on each side.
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
            // head[j] equals tail[j + lag], so the best pair must have a - b = lag.
            std::vector<float> w, tail = chirp(0, 200), head = chirp(lag, 200);
            ASSERT_EQ(WindowCosSquared(&w, window), 1);
            int32_t a = 0, b = 0;
            ASSERT_EQ(FindBestJoinOffset(tail, head, w, &a, &b), 1);
            EXPECT_EQ(a - b, lag);
        }
    }
}

// The search scores head offsets in blocks: every range length, a block's
// worth or not, must pick the pair the plain sum over each pair picks, also
// with buffers kept from search to search.
TEST(JoinOffset, ScoredRangesOfAnyLengthPickThePlainSumsBest) {
    const std::vector<float> s = chirp(0, 120), h = chirp(17, 120);
    std::vector<float> w;
    ASSERT_EQ(WindowCosSquared(&w, 31), 1);
    // Reference search: for each pair, energies of the windowed tail and head and their cross sum
    // give c / sqrt(e n), a zero energy leaving its factor at 1; strict > keeps the first best
    // pair.
    auto plain = [&](int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
        double best = -1.0;
        std::pair<int32_t, int32_t> at{0, 0};
        for (int32_t a = a0; a < a1; ++a) {
            double e = 0, c = 0;
            for (size_t j = 0; j < w.size(); ++j) e += double(s[a + j]) * w[j] * s[a + j];
            for (int32_t b = b0; b < b1; ++b) {
                double n = 0;
                c = 0;
                for (size_t j = 0; j < w.size(); ++j) {
                    n += double(h[b + j]) * h[b + j] * w[j];
                    c += double(h[b + j]) * s[a + j] * w[j];
                }
                const double score = (e > 0 ? 1 / std::sqrt(e) : 1.0) * (n > 0 ? 1 / std::sqrt(n) : 1.0) * c;
                if (score > best) best = score, at = {a, b};
            }
        }
        return at;
    };
    // One scratch for every call, so buffers left from earlier range sizes are reused.
    JoinSearchScratch scratch;  // one for all, as the ring keeps it
    // Head range lengths on, just below and just above multiples of 8, so full blocks and
    // remainders are both scored.
    for (int32_t bn : {1, 7, 8, 9, 16, 17, 24, 33, 40}) {
        for (int32_t a0 : {0, 5}) {
            for (int32_t an : {1, 3, 5, 12}) {
                SCOPED_TRACE(testing::Message() << "head range " << bn << " tail range " << an << " from " << a0);
                int32_t a = -1, b = -1;
                // The tail range is a0 to a0 + an and the head range 3 to 3 + bn, ends excluded as
                // in plain; no trace is wanted.
                ScoreJoinOffsets(s, h, w, a0, a0 + an, 3, 3 + bn, &a, &b, nullptr, &scratch);
                EXPECT_EQ(std::make_pair(a, b), plain(a0, a0 + an, 3, 3 + bn));
            }
        }
    }
}

// A tail shorter than the window, silence and empty signals must all still succeed with both
// offsets 0.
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
