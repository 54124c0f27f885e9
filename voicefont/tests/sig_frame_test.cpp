/*
 * Unit tests for the signal frame and the helpers built on it: creation, growth and reset, ranged
 * copies, overlap-add, factor storage, FIR decimation and window shapes. Frames are built item by
 * item through frameOf and read back through valuesOf, so most checks compare plain value lists.
 * Each frame is owned by a unique_ptr that frees it when the test leaves scope, even after a
 * failed assertion.
 */
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "voicefont/sig_frame.h"
#include "voicefont/sig_helpers.h"

namespace {

// Lets std::unique_ptr release frames through SigFrameFree.
struct FrameDeleter {
    void operator()(CSigFrame* f) const { SigFrameFree(f); }
};
using Frame = std::unique_ptr<CSigFrame, FrameDeleter>;

// Starts at capacity zero and appends one item at a time, so each frame built here also exercises
// growth; every item gets the same tag and zero in its last two fields.
Frame frameOf(const std::vector<float>& values, uint8_t tag = 0) {
    Frame f(SigFrameNew(0));
    for (float v : values) {
        SampleItem it{v, tag, 0, 0};
        EXPECT_EQ(SigFrameAppendItems(f.get(), &it, 1), 1);
    }
    return f;
}

// Reads only the first length items; a null frame gives an empty vector.
std::vector<float> valuesOf(const CSigFrame* f) {
    std::vector<float> v;
    for (uint32_t i = 0; f && i < f->length; ++i) v.push_back(f->items[i].value);
    return v;
}

TEST(SigFrame, CreateGrowResetKeepItemsZeroed) {
    Frame f(SigFrameNew(4));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->capacity, 4u);
    EXPECT_EQ(f->length, 0u);
    EXPECT_FLOAT_EQ(f->rate, 22050.0f);
    Frame empty(SigFrameNew(0));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->items, nullptr);
    f = frameOf({1, 2, 3});
    // A request below the current size still reports success and keeps all three items.
    EXPECT_EQ(SigFrameGrow(f.get(), 2), 1);  // never shrinks
    EXPECT_EQ(f->length, 3u);
    EXPECT_EQ(SigFrameGrow(f.get(), 64), 1);
    EXPECT_EQ(f->capacity, 64u);
    EXPECT_EQ(valuesOf(f.get()), (std::vector<float>{1, 2, 3}));
    // Slots added by growth are zeroed, so slot 63 reads 0 although nothing was written there.
    EXPECT_EQ(f->items[63].value, 0.0f);
    SigFrameReset(f.get());
    EXPECT_EQ(f->length, 0u);
    // Reset clears the stored items as well as the length.
    EXPECT_EQ(f->items[1].value, 0.0f);
}

TEST(SigFrame, CopyRangeTable) {
    Frame f = frameOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Ranges are inclusive; a negative step walks from end back toward start, so 1..9 step -4
    // gives 9, 5, 1. Out-of-range bounds, a zero step or start past end make no frame.
    struct Case {
        int32_t start, end, step;
        bool made;
        std::vector<float> want;
    } cases[] = {
        {2, 5, 1, true, {2, 3, 4, 5}},   {2, 5, -1, true, {5, 4, 3, 2}}, {2, 7, 2, true, {2, 4, 6}},
        {0, 9, 3, true, {0, 3, 6, 9}},   {1, 9, -4, true, {9, 5, 1}},    {4, 4, 1, true, {4}},
        {-1, 3, 1, false, {}},           {3, 10, 1, false, {}},          {3, 5, 0, false, {}},
        {5, 2, 1, false, {}},
    };
    for (const Case& c : cases) {
        Frame r(SigFrameCopyRange(f.get(), c.start, c.end, c.step));
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " step " << c.step);
        EXPECT_EQ(bool(r), c.made);
        if (r) {
            EXPECT_EQ(valuesOf(r.get()), c.want);
        }
    }
    Frame into = frameOf({7, 7});
    // The copy replaces the two sevens rather than appending; end 10 is past the last index 9, so
    // the next call fails.
    EXPECT_EQ(SigFrameCopyRangeInto(into.get(), f.get(), 3, 8), 1);
    EXPECT_EQ(valuesOf(into.get()), (std::vector<float>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(SigFrameCopyRangeInto(into.get(), f.get(), 3, 10), 0);
    SigFrameReverse(into.get());
    EXPECT_EQ(valuesOf(into.get()), (std::vector<float>{8, 7, 6, 5, 4, 3}));
}

TEST(SigFrame, OverlapAddAndAddTail) {
    // Into an empty frame: a copy.
    Frame dst(SigFrameNew(0));
    Frame r = frameOf({10, 10, 10, 10, 10}, 7);
    ASSERT_EQ(SigFrameOverlapAdd(dst.get(), r.get()), 1);
    EXPECT_EQ(valuesOf(dst.get()), valuesOf(r.get()));

    // h = 2: two items overlap, three are appended; the later overlapped
    // item takes r's labels.
    dst = frameOf({1, 1, 1, 1}, 1);
    // Numbers r's values 1..5 so each sum shows which items met.
    for (uint32_t i = 0; i < r->length; ++i) r->items[i].value = float(i + 1);
    ASSERT_EQ(SigFrameOverlapAdd(dst.get(), r.get()), 1);
    // dst items 2 and 3 (both 1) add r[0]=1 and r[1]=2, giving 2 and 3; r[2..4] are then appended.
    EXPECT_EQ(valuesOf(dst.get()), (std::vector<float>{1, 1, 2, 3, 3, 4, 5}));
    EXPECT_EQ(dst->items[2].tag, 1);
    EXPECT_EQ(dst->items[3].tag, 7);
    EXPECT_EQ(dst->items[6].tag, 7);

    // A destination shorter than the overlap.
    dst = frameOf({100});
    ASSERT_EQ(SigFrameOverlapAdd(dst.get(), r.get()), 1);
    // The single item 100 meets r[1]=2 to give 102, r[0] has no partner and is lost, and r[2..4]
    // follow.
    EXPECT_EQ(valuesOf(dst.get()), (std::vector<float>{102, 3, 4, 5}));

    dst = frameOf({1, 1, 1, 1, 1, 1}, 1);
    Frame tail = frameOf({1, 2, 3, 4}, 9);
    // The tail is added onto dst's last four items, 1+1..1+4 giving 2..5; only items 4 and 5 take
    // its tag.
    SigFrameAddTail(dst.get(), tail.get());
    EXPECT_EQ(valuesOf(dst.get()), (std::vector<float>{1, 1, 2, 3, 4, 5}));
    EXPECT_EQ(dst->items[3].tag, 1);
    EXPECT_EQ(dst->items[4].tag, 9);
    Frame longTail = frameOf({5, 5, 5, 5, 5, 5, 5, 5});
    SigFrameAddTail(dst.get(), longTail.get());
    EXPECT_EQ(dst->length, 6u);
}

TEST(SigFrame, AppendCopyAndFactors) {
    Frame a = frameOf({1, 2});
    Frame b = frameOf({3});
    ASSERT_EQ(SigFrameAppend(a.get(), b.get()), 1);
    EXPECT_EQ(valuesOf(a.get()), (std::vector<float>{1, 2, 3}));
    b->rate = 11025;
    ASSERT_EQ(SigFrameCopy(a.get(), b.get()), 1);
    EXPECT_EQ(valuesOf(a.get()), (std::vector<float>{3}));
    EXPECT_FLOAT_EQ(a->rate, 11025.0f);
    // Stored factor is f*128 rounded: 1.4 gives 179.2 to 179, 2.1 gives 268.8 to 269; large values
    // clamp to 32767 and NaN stores 0.
    struct {
        float f;
        int16_t stored;
    } factors[] = {{1.0f, 128}, {0.5f, 64}, {1.4f, 179}, {2.1f, 269}, {0.0f, 0}, {1e6f, 32767}, {NAN, 0}};
    for (auto c : factors) {
        SigFrameSetFactors(a.get(), c.f);
        EXPECT_EQ(a->items[0].factor, c.stored) << c.f;
    }
}

TEST(SigFrame, DecimatorPassesConstantAtItsDcGain) {
    Frame ones = frameOf(std::vector<float>(100, 1.0f));
    ones->items[50].tag = 5;
    ones->items[50].factor = 64;
    CFirFilter fir;
    Frame out(SigFrameNew(0));
    // The 100 items of the inclusive range 0..99 decimate two to one into 50 outputs.
    ASSERT_EQ(FirDecimate(&fir, ones.get(), 0, 99, out.get()), 1);
    ASSERT_EQ(out->length, 50u);
    // Output 25 stands for input 50, so it shows the DC gain and carries item 50's tag and factor.
    EXPECT_NEAR(out->items[25].value, 0.982, 0.001);
    EXPECT_EQ(out->items[25].tag, 5);
    EXPECT_EQ(out->items[25].factor, 64);
    // Beyond the frame's edges the filter sees silence.
    EXPECT_LT(out->items[0].value, 0.9f);
    EXPECT_EQ(FirDecimate(&fir, ones.get(), 0, 100, out.get()), 0);
    ASSERT_EQ(FirDecimate(&fir, ones.get(), 10, 20, out.get()), 1);
    // The eleven items 10..20 give five outputs.
    EXPECT_EQ(out->length, 5u);
}

TEST(SigFrame, WindowsAsGiven) {
    std::vector<float> w;
    const double pi = 3.14159265358979;
    ASSERT_EQ(WindowCosSquared(&w, 15), 1);
    for (int i = 0; i < 15; ++i) {
        // Index 7 gives angle zero, so the window peaks at 1 there.
        double c = std::cos(-14 * pi / 30 + i * pi / 15);
        EXPECT_NEAR(w[i], c * c, 1e-6);
    }
    ASSERT_EQ(WindowBump(&w, 11), 1);
    EXPECT_NEAR(w[5], 1.0, 1e-6);
    EXPECT_NEAR(w[0], (std::cos(-5 * pi / 6) + 1) / 2, 1e-6);
    EXPECT_NEAR(w[0], w[10], 1e-6);
    ASSERT_EQ(WindowFallingHalf(&w, 6), 1);
    EXPECT_NEAR(w[0], (std::cos(pi / 7) + 1) / 2, 1e-6);
    EXPECT_GT(w[0], w[5]);
    ASSERT_EQ(WindowRisingHalf(&w, 6), 1);
    EXPECT_NEAR(w[5], (std::cos(-pi / 7) + 1) / 2, 1e-6);
    EXPECT_LT(w[0], w[5]);
    Frame f = frameOf({2, 2, 2, 2, 2, 2, 2, 2});
    // The six-point window scales only items 0..5; items 6 and 7 keep the value 2.
    WindowApply(f.get(), w);
    EXPECT_NEAR(f->items[0].value, 2 * w[0], 1e-6);
    EXPECT_EQ(f->items[7].value, 2.0f);
}

}  // namespace
