// The concatenation engine's sample rings and the cross-fade join.
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "voicefont/smpl_ring.h"

namespace {

struct RingFree {
    void operator()(CSmplRing* r) const { SmplRingFree(r); }
};
using Ring = std::unique_ptr<CSmplRing, RingFree>;

TEST(ConcatRing, CapacityPushPopAndReset) {
    struct Case {
        float rate, duration;
        uint32_t capacity;
    };
    for (const Case& c : {Case{22050, 0.1f, 4096}, Case{11025, 0.1f, 2048}, Case{1000, 0.004f, 4}, Case{3, 1, 4}}) {
        Ring r(SmplRingNew(c.rate, c.duration));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->capacity, c.capacity) << c.rate;
    }
    for (float bad : {0.0f, -1.0f, NAN, 1e12f}) EXPECT_EQ(SmplRingNew(bad, 0.1f), nullptr) << bad;

    Ring r(SmplRingNew(4, 1));
    SampleItem item;
    EXPECT_EQ(SmplRingPop(r.get(), &item), 2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(SmplRingAtMostHalfFull(r.get()), i <= 2) << i;
        ASSERT_EQ(SmplRingPush(r.get(), SampleItem{float(i), 0, 0, 0}), 1);
    }
    EXPECT_TRUE(SmplRingFull(r.get()));
    EXPECT_EQ(SmplRingPush(r.get(), SampleItem{}), 3);
    ASSERT_EQ(SmplRingPop(r.get(), &item), 1);
    EXPECT_EQ(item.value, 0.0f);
    ASSERT_EQ(SmplRingPush(r.get(), SampleItem{9, 0, 0, 0}), 1);  // wraps to index 0
    for (float want : {1.0f, 2.0f, 3.0f, 9.0f}) {
        ASSERT_EQ(SmplRingPop(r.get(), &item), 1);
        EXPECT_EQ(item.value, want);
    }
    SmplRingReset(r.get());
    EXPECT_TRUE(SmplRingEmpty(r.get()));
    ASSERT_EQ(SmplRingPush(r.get(), SampleItem{5, 0, 0, 0}), 1);
    EXPECT_EQ(r->last, 0u);
}

// A ring of `lead` plain items, a tail run, a head run and `trail` plain
// items; every item's factor is its number, so moves can be traced.
Ring joinRing(uint32_t tail, uint32_t head, uint32_t lead = 3, uint32_t trail = 5) {
    Ring r(SmplRingNew(22050, 0.1f));
    uint32_t n = 0;
    auto push = [&](uint8_t tag, float value) {
        SmplRingPush(r.get(), SampleItem{value, tag, 0, int16_t(n++)});
    };
    // Read index off zero, so that the runs wrap around the ring's end.
    for (int i = 0; i < 4000; ++i) SmplRingPush(r.get(), SampleItem{});
    for (int i = 0; i < 4000; ++i) SmplRingPop(r.get(), nullptr);
    for (uint32_t i = 0; i < lead; ++i) push(0, 0.0f);
    for (uint32_t i = 0; i < tail; ++i) push(kTagTailMargin, float(1000 * std::sin(0.3 * i)));
    for (uint32_t i = 0; i < head; ++i) push(kTagHeadMargin, float(1000 * std::sin(0.3 * i + 1.0)));
    for (uint32_t i = 0; i < trail; ++i) push(0, 7.0f);
    return r;
}

TEST(ConcatJoin, CrossFadeLengthOffsetsAndCountDrop) {
    struct Case {
        uint32_t tail, head;
        int32_t o;
        uint32_t trail = 5;
    };
    // Long trails move across the ring's end, from one side of it to the
    // other.
    for (const Case& c : {Case{20, 20, 15}, Case{400, 400, 151}, Case{20, 1, 0}, Case{400, 10, 7}, Case{3, 3, 1},
                          Case{20, 20, 15, 3000}, Case{400, 400, 151, 3200}}) {
        SCOPED_TRACE(testing::Message() << c.tail << " + " << c.head << " + " << c.trail);
        Ring r = joinRing(c.tail, c.head, 3, c.trail);
        const uint32_t before = r->count;
        int32_t pending = 1;
        std::vector<RingJoin> joins;
        ASSERT_EQ(JoinRingUnits(r.get(), &pending, &joins), 1);
        ASSERT_EQ(joins.size(), 1u);
        const RingJoin& j = joins[0];
        EXPECT_EQ(j.o, c.o);
        EXPECT_EQ(pending, 0);
        // The ring lost the distance between the two cross-fade starts.
        const uint32_t t = 3 + uint32_t(j.a), h = 3 + c.tail + uint32_t(j.b);
        EXPECT_EQ(j.dropped, h - t);
        EXPECT_EQ(r->count, before - (h - t));
        if (c.o == 0) {
            EXPECT_EQ(j.a, 0);
            EXPECT_EQ(j.b, 0);
            EXPECT_EQ(j.dropped, c.tail);  // the head moved to the tail's start
        }
        // No margin flag is left; after the fade every item is the one that
        // stood h - t further on, its factor with it.
        for (uint32_t k = 0; k < r->count; ++k) {
            const SampleItem& it = SmplRingAt(r.get(), k);
            EXPECT_EQ(it.tag & kTagJoinFlags, 0) << k;
            if (k >= t + uint32_t(j.o)) {
                EXPECT_EQ(uint32_t(it.factor), k + (h - t)) << k;
            }
        }
        EXPECT_EQ(SmplRingAt(r.get(), r->count - 1).value, 7.0f);
        // Nothing is left to join.
        EXPECT_EQ(JoinRingUnits(r.get(), &pending, &joins), 1);
        EXPECT_EQ(joins.size(), 1u);
    }
}

TEST(ConcatJoin, IncompleteAndBrokenRegions) {
    int32_t pending = 1;
    // A head run still being written: nothing is joined yet.
    Ring open = joinRing(20, 20, 3, 0);
    const uint32_t count = open->count;
    EXPECT_EQ(JoinRingUnits(open.get(), &pending), 1);
    EXPECT_EQ(open->count, count);
    EXPECT_EQ(pending, 1);
    // A tail run followed by a plain item is an error.
    Ring broken = joinRing(20, 0);
    EXPECT_EQ(JoinRingUnits(broken.get(), &pending), 0);
    // Two joins in a row are both made.
    Ring two = joinRing(20, 20, 3, 0);
    for (int i = 0; i < 20; ++i) SmplRingPush(two.get(), SampleItem{1, kTagTailMargin, 0, 0});
    for (int i = 0; i < 20; ++i) SmplRingPush(two.get(), SampleItem{1, kTagHeadMargin, 0, 0});
    SmplRingPush(two.get(), SampleItem{});
    pending = 2;
    std::vector<RingJoin> joins;
    EXPECT_EQ(JoinRingUnits(two.get(), &pending, &joins), 1);
    EXPECT_EQ(joins.size(), 2u);
    EXPECT_EQ(pending, 0);
}

// A scan that resumes past the items known to hold no tail margin finds
// the joins a scan from the read index finds, while the ring fills, is
// joined and is read out piece by piece.
TEST(ConcatJoin, ScansResumedPastUntaggedItemsFindTheSameJoins) {
    std::vector<SampleItem> stream;
    auto run = [&](uint32_t n, uint8_t tag) {
        for (uint32_t i = 0; i < n; ++i) {
            const size_t k = stream.size();
            stream.push_back(SampleItem{float(900 * std::sin(0.21 * double(k))), tag, 0, int16_t(k % 30000)});
        }
    };
    run(50, 0);
    for (auto [tail, head, plain] : {std::tuple{40u, 40u, 300u}, {30u, 25u, 100u}, {60u, 60u, 7u}, {20u, 1u, 200u},
                                     {132u, 132u, 900u}, {90u, 70u, 400u}}) {
        run(tail, kTagTailMargin);
        run(head, kTagHeadMargin);
        run(plain, 0);
    }
    struct Result {
        std::vector<SampleItem> out;
        std::vector<RingJoin> joins;
    };
    auto feed = [&](bool resume) {
        Result res;
        Ring r(SmplRingNew(11025, 0.1f));
        int32_t pending = 6;
        uint32_t untagged = 0;
        size_t next = 0;
        while (next < stream.size() || r->count > 0) {
            const uint32_t n = uint32_t(std::min<size_t>(37, stream.size() - next));
            next += SmplRingPushMany(r.get(), stream.data() + next, n);
            EXPECT_EQ(JoinRingUnits(r.get(), &pending, &res.joins, resume ? &untagged : nullptr), 1);
            SampleItem it;
            for (int k = 0; k < 29 && SmplRingPop(r.get(), &it) == 1; ++k) {
                res.out.push_back(it);
                if (untagged) --untagged;
            }
        }
        return res;
    };
    const Result whole = feed(false), resumed = feed(true);
    ASSERT_EQ(whole.joins.size(), 6u);
    ASSERT_EQ(resumed.joins.size(), whole.joins.size());
    for (size_t k = 0; k < whole.joins.size(); ++k) {
        EXPECT_EQ(resumed.joins[k].a, whole.joins[k].a) << k;
        EXPECT_EQ(resumed.joins[k].b, whole.joins[k].b) << k;
        EXPECT_EQ(resumed.joins[k].dropped, whole.joins[k].dropped) << k;
    }
    ASSERT_EQ(resumed.out.size(), whole.out.size());
    for (size_t k = 0; k < whole.out.size(); ++k) {
        EXPECT_EQ(resumed.out[k].value, whole.out[k].value) << k;
        EXPECT_EQ(resumed.out[k].tag, whole.out[k].tag) << k;
    }
}

// A ring keeps the fade of its last join for the next: joins of changing
// lengths, one after another in one ring, equal each made in a ring of its
// own.
TEST(ConcatJoin, JoinsOfChangingFadeLengthsEqualJoinsInFreshRings) {
    auto join = [](CSmplRing* r, uint32_t tail, uint32_t head, uint32_t seed) {
        auto run = [&](uint32_t n, uint8_t tag) {
            for (uint32_t i = 0; i < n; ++i)
                SmplRingPush(r, SampleItem{float(800 * std::sin(0.13 * double(seed + i)) + double(i % 7)), tag, 0, 0});
        };
        run(10, 0);
        run(tail, kTagTailMargin);
        run(head, kTagHeadMargin);
        run(20, 0);
        int32_t pending = 1;
        std::vector<RingJoin> joins;
        EXPECT_EQ(JoinRingUnits(r, &pending, &joins), 1);
        EXPECT_EQ(joins.size(), 1u);
        std::vector<float> out;
        SampleItem it;
        while (SmplRingPop(r, &it) == 1) out.push_back(it.value);
        return std::pair{joins.empty() ? 0 : joins[0].o, out};
    };
    Ring kept(SmplRingNew(11025, 0.1f));
    std::vector<int32_t> lengths;
    uint32_t seed = 0;
    for (auto [tail, head] : {std::pair{40u, 40u}, {132u, 132u}, {40u, 40u}, {20u, 1u}, {132u, 132u}, {60u, 25u}}) {
        Ring fresh(SmplRingNew(11025, 0.1f));
        const auto a = join(kept.get(), tail, head, seed), b = join(fresh.get(), tail, head, seed);
        EXPECT_EQ(a.first, b.first) << tail << " " << head;
        EXPECT_EQ(a.second, b.second) << tail << " " << head;
        lengths.push_back(a.first);
        seed += 1000;
    }
    // The lengths change and come back, so kept fades are both made and met.
    EXPECT_NE(lengths[0], lengths[1]);
    EXPECT_EQ(lengths[0], lengths[2]);
}

}  // namespace
