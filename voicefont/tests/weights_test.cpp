// Weight sets, the weighted distance of every feature type, and fuzzy tables.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model_fixture.h"
#include "voicefont/cost_models.h"
#include "voicefont/feature_weights.h"

namespace {

using vftest::iniOf;
using vftest::section;

// Deleter so a unique_ptr releases feature vectors through FeatureVectorFree.
struct VecFree {
    void operator()(FeatureVector* v) const { FeatureVectorFree(v); }
};
using Vec = std::unique_ptr<FeatureVector, VecFree>;

// Byte size of one feature of each type, used to size the single feature in One. Unlisted types
// take 4 bytes. For example, kIntvlFloatCandInTgtRange needs 24 = six 4-byte slots, because the
// tests write b's slot 1 and a's slots 2 to 5. A triple takes three 4-byte slots, 0 to 2.
uint8_t sizeOf(int32_t type) {
    switch (type) {
        case kCatglU8:
        case kIntvlRelative: return 1;
        case kCatglPair:
        case kVqIndex: return 8;
        case kCatglTriple:
        case kIntvlFloatFlatbotSpecial:
        case kIntvlPitchVsTone: return 12;
        case kIntvlFloatCandInTgtRange: return 24;
        default: return 4;
    }
}

// One feature of one type: vectors a and b and a weight set over them.
struct One {
    // Kept as a field so cost() can pass its address as a one-entry type array.
    int32_t type;
    Vec a, b;
    CWeightSet w;
    // Both vectors hold one feature of sizeOf(t) bytes, initially equal, over a one-item weight
    // set. The order is rebuilt after the push so WeightedDistance sees item 0.
    explicit One(int32_t t, float weight, float limit) : type(t) {
        uint8_t size = sizeOf(t);
        a.reset(FeatureVectorNew(1, &size, size));
        b.reset(FeatureVectorNew(1, &size, size));
        CWeightItem item;
        item.weight = weight;
        item.limit = limit;
        item.type = t;
        w.items.push_back(item);
        WeightSetRebuildOrder(&w);
    }
    // Runs without early stopping and without fuzzy tables, so the result must never report a
    // stop. The total is the item's weight times the per-type cost.
    float cost(const DbMContext* ctx = nullptr) {
        DistanceResult r = WeightedDistance(a.get(), b.get(), &w, nullptr, nullptr, ctx, &type, false, 0.0f);
        EXPECT_EQ(r.stopped, 0);
        return r.total;
    }
};

TEST(Weights, LoadAndNormalise) {
    // The third line has no limit, so loading stops there and the fourth line (weight 9) is never
    // read. That is why the largest weight is 0.2.
    auto ini = iniOf(section("W", "[WEIGHTS]\n0.2 CATGL_U8 1\n0.1 INTVL_FLOAT 2\n0.5 CATGL_U8\n9 CATGL_U8 1\n"));
    CWeightSet w;
    ASSERT_EQ(WeightSetLoad(&w, ini.get(), "W"), 1);
    // The line without a limit ends the set.
    ASSERT_EQ(w.items.size(), 2u);
    EXPECT_EQ(w.items[1].type, kIntvlFloat);
    EXPECT_FLOAT_EQ(WeightSetLargest(&w), 0.2f);
    // Normalising scales all weights so the largest becomes 0.5 and keeps their ratio: a factor of
    // 2.5 turns 0.2 into 0.5 and 0.1 into 0.25.
    ASSERT_EQ(WeightSetNormalise(&w), 1);
    EXPECT_FLOAT_EQ(w.items[0].weight, 0.5f);
    EXPECT_FLOAT_EQ(w.items[1].weight, 0.25f);
    EXPECT_EQ(w.order, (std::vector<uint8_t>{0, 1}));

    // A set whose weights are all zero still loads, with each item marked zero, but it cannot be
    // normalised.
    CWeightSet zero;
    ASSERT_EQ(WeightSetLoad(&zero, iniOf(section("W", "[WEIGHTS]\n0 CATGL_U8 1\n0 INTVL_FLOAT 3\n")).get(), "W"), 1);
    EXPECT_EQ(zero.items[0].zero, 1);
    EXPECT_EQ(WeightSetNormalise(&zero), 0);
    EXPECT_EQ(zero.normalised, 0);
}

TEST(Weights, OrderIsHeaviestFirstKeepingIndexOrderOfEqualWeights) {
    CWeightSet w;
    // Items are {weight, limit, zero, type}. Index 2 (weight 0) is left out of the order, the two
    // 0.3 weights keep index order 1 then 3, and the negative weight comes last.
    for (float x : {0.1f, 0.3f, 0.0f, 0.3f, -0.2f}) w.items.push_back({x, 1.0f, 0, kCatglU8});
    WeightSetRebuildOrder(&w);
    EXPECT_EQ(w.order, (std::vector<uint8_t>{1, 3, 0, 4}));
}

// The order is the one neighbour exchanges give, ties and NaN included.
TEST(Weights, OrderMatchesNeighbourExchangesOnManySets) {
    // The reference is a neighbour-exchange sort that swaps only on a strict less-than. Equal
    // weights therefore keep index order, and a comparison with NaN is false, so NaN never moves
    // itself. Zero weights are dropped first; NaN is not equal to 0, so it stays in.
    const float values[] = {0.0f, 0.1f, 0.1f, 0.3f, -0.2f, 2.0f, std::nanf(""), 0.05f};
    uint32_t seed = 7;
    for (int round = 0; round < 400; ++round) {
        CWeightSet w;
        // Set sizes run from 1 to 27 items.
        const size_t n = 1 + round % 27;
        for (size_t k = 0; k < n; ++k) {
            seed = seed * 1103515245u + 12345u;
            // NaN only in every fourth set, so most sets take the fast path.
            size_t pick = (seed >> 16) % (round % 4 == 0 ? 8 : 6);
            w.items.push_back({values[pick], 1.0f, 0, kCatglU8});
        }
        std::vector<uint8_t> want;
        for (size_t k = 0; k < n; ++k)
            if (w.items[k].weight != 0.0f) want.push_back(uint8_t(k));
        for (size_t m = want.size(); m > 1; --m)
            for (size_t k = 0; k + 1 < m; ++k)
                if (w.items[want[k]].weight < w.items[want[k + 1]].weight) std::swap(want[k], want[k + 1]);
        WeightSetRebuildOrder(&w);
        EXPECT_EQ(w.order, want) << round;
    }
}

// Each body is one way a WEIGHTS section can be unreadable, and each must make the load return 0.
TEST(Weights, BadSectionsAreRefused) {
    const char* const bodies[] = {
        "[WEIGHTS]\n",                       // no line
        "[WEIGHTS]\n1 CATGL_U9 1\n",         // unknown type
        "[WEIGHTS]\n1 CATGL_U8 1\nx CATGL_U8 1\n",  // not a number
        "[OTHER]\n1 CATGL_U8 1\n",           // no WEIGHTS
    };
    for (const char* body : bodies) {
        CWeightSet w;
        EXPECT_EQ(WeightSetLoad(&w, iniOf(section("W", body)).get(), "W"), 0) << body;
    }
    CWeightSet w;
    // A well-formed body under a section name the file does not hold also fails.
    EXPECT_EQ(WeightSetLoad(&w, iniOf(section("W", "[WEIGHTS]\n1 CATGL_U8 1\n")).get(), "MISSING"), 0);
}

struct Case {
    // costInW is the expected cost before it is multiplied by the weight.
    float a, b, limit, costInW;
};

TEST(Distance, IntervalAndBiasTypes) {
    const float w = 0.5f;
    // For kIntvlFloat with limit 3, the cost is the plain difference inside the limit (|1 - 3| =
    // 2) and 2L beyond it (|1 - 5| = 4 > 3 gives 6).
    for (const Case& c : std::vector<Case>{{1, 5, 3, 6}, {1, 3, 3, 2}, {5, 5, 3, 0}}) {
        One f(kIntvlFloat, w, c.limit);
        FvSetFloat(f.a.get(), 0, 0, c.a);
        FvSetFloat(f.b.get(), 0, 0, c.b);
        EXPECT_FLOAT_EQ(f.cost(), c.costInW * w) << c.a << " " << c.b;
    }
    // Type 12 with L = 10 by a - b: 3, 8, 12, -1; type 13 mirrored.
    for (const Case& c : std::vector<Case>{{3, 0, 10, 0}, {8, 0, 10, 6}, {12, 0, 10, 20}, {-1, 0, 10, 20}}) {
        // The decreasing type is given the negated value, so both types must price each case the
        // same.
        One inc(kFbIncBias, w, c.limit), dec(kFbDecBias, w, c.limit);
        FvSetFloat(inc.a.get(), 0, 0, c.a);
        FvSetFloat(dec.a.get(), 0, 0, -c.a);
        EXPECT_FLOAT_EQ(inc.cost(), c.costInW * w) << c.a;
        EXPECT_FLOAT_EQ(dec.cost(), c.costInW * w) << -c.a;
    }
    // Type 8, L = 10 below b = 100: flat within 5, ramp to 10, 2L beyond.
    for (const Case& c : std::vector<Case>{{97, 100, 10, 0}, {92, 100, 10, 6}, {100, 100, 10, 20}, {89, 100, 10, 20},
                                           {100, 100, 0, 0}, {99, 100, 0, 0}}) {
        // Limit 0 makes the cost 0 both at b and just below it.
        One f(kIntvlFloatFlatbot, w, c.limit);
        FvSetFloat(f.a.get(), 0, 0, c.a);
        FvSetFloat(f.b.get(), 0, 0, c.b);
        EXPECT_FLOAT_EQ(f.cost(), c.costInW * w) << c.a << " L " << c.limit;
    }
}

TEST(Distance, RelativeTypeWithMendedZeroTargetAndLargeDifferences) {
    const float w = 0.25f;
    // a, b, limit: 25 % beyond 20; equal; a target of 0; 300 % (which
    // would wrap to 44) and 1 to 4 (also 300 %) are beyond 50; 20 % within 30.
    for (const Case& c : std::vector<Case>{{4, 3, 20, 1}, {4, 4, 20, 0}, {0, 5, 20, 1}, {0, 0, 20, 0},
                                           {4, 16, 50, 1}, {1, 4, 50, 1}, {10, 12, 30, 0}, {200, 255, 30, 0}}) {
        // Values are stored as single bytes, and a is the target. For example, 4 against 3 differs
        // by 25 % of 4, beyond 20, so it costs 1. 200 against 255 differs by 27.5 %, within 30, so
        // it costs 0.
        One f(kIntvlRelative, w, c.limit);
        FvSetByte(f.a.get(), 0, uint8_t(c.a));
        FvSetByte(f.b.get(), 0, uint8_t(c.b));
        EXPECT_FLOAT_EQ(f.cost(), c.costInW * w) << c.a << " " << c.b;
    }
}

TEST(Distance, RangeTypesAndEmptyIntervals) {
    const float w = 1.0f, L = 10.0f;
    struct Range {
        float value, low, high, cost;
    };
    // Type 10: target duration a + candidate duration against [low, high].
    for (const Range& c : std::vector<Range>{{150, 100, 200, 0}, {110, 100, 200, 6}, {190, 100, 200, 6},
                                             {300, 100, 200, 20}, {150, 150, 150, 0}, {151, 150, 150, 20},
                                             {80, -1, -1, 0}}) {
        // Type 10 sums a's slot 0 (value - 30) and b's slot 0 (30), so c.value is what is compared
        // with [low, high]. With L = 10, 300 lies outside [100, 200] and costs 2L = 20. A
        // zero-width interval holds 150 at cost 0 but prices 151 at 20. A range of -1, -1 costs
        // nothing.
        One f(kIntvlFloatFlatbotSpecial, w, L);
        FvSetFloat(f.a.get(), 0, 0, c.value - 30);
        FvSetFloat(f.a.get(), 0, 1, c.low);
        FvSetFloat(f.a.get(), 0, 2, c.high);
        FvSetFloat(f.b.get(), 0, 0, 30);
        FvSetFloat(f.b.get(), 0, 1, c.low);
        EXPECT_FLOAT_EQ(f.cost(), c.cost) << c.value << " in " << c.low << ".." << c.high;
    }
    // Type 15: value difference against the tone range.
    for (const Range& c : std::vector<Range>{{0, -20, 20, 0}, {-18, -20, 20, 8}, {25, -20, 20, 20}, {0, 0, 0, 0},
                                             {1, 0, 0, 20}}) {
        One f(kIntvlPitchVsTone, w, L);
        // The difference between a's slot 0 (value + 100) and b's slot 0 (100) is c.value. For
        // example, -18 in [-20, 20] costs 8, 25 outside costs 2L = 20, and the zero-width range
        // [0, 0] accepts only 0.
        FvSetFloat(f.a.get(), 0, 0, c.value + 100);
        FvSetFloat(f.a.get(), 0, 1, c.low);
        FvSetFloat(f.a.get(), 0, 2, c.high);
        FvSetFloat(f.b.get(), 0, 0, 100);
        EXPECT_FLOAT_EQ(f.cost(), c.cost) << c.value;
    }
    // Type 11: candidate value against the target's four anchors.
    struct Anchor {
        float v, a0, a1, a2, a3, cost;
    };
    // With anchors 100, 120, 180, 200: 150 between the inner pair costs 0, 110 and 190 between an
    // outer and an inner anchor cost 5, and 50 outside costs 2L = 20. Anchors that are all equal
    // cost 20 even when the candidate sits on them.
    for (const Anchor& c : std::vector<Anchor>{{150, 100, 120, 180, 200, 0}, {110, 100, 120, 180, 200, 5},
                                               {190, 100, 120, 180, 200, 5}, {50, 100, 120, 180, 200, 20},
                                               {0, 0, 0, 0, 0, 20}, {100, 100, 100, 100, 100, 20}}) {
        One f(kIntvlFloatCandInTgtRange, w, L);
        const float anchors[4] = {c.a0, c.a1, c.a2, c.a3};
        for (int k = 0; k < 4; ++k) FvSetFloat(f.a.get(), 0, 2 + k, anchors[k]);
        FvSetFloat(f.b.get(), 0, 1, c.v);
        EXPECT_FLOAT_EQ(f.cost(), c.cost) << c.v;
    }
}

TEST(Distance, CategoricalAndVqIndexTypes) {
    One triple(kCatglTriple, 0.5f, 1);
    for (int k = 0; k < 3; ++k) FvSetInt(triple.a.get(), 0, k, k + 1), FvSetInt(triple.b.get(), 0, k, k + 1);
    EXPECT_FLOAT_EQ(triple.cost(), 0.0f);
    // One of the three integers differs, which costs the full weight 0.5.
    FvSetInt(triple.b.get(), 0, 2, 9);
    EXPECT_FLOAT_EQ(triple.cost(), 0.5f);

    DbMContext ctx;
    CharIndexMapFromString(&ctx.alphabet, "abc");
    ctx.dummy = '_';
    // Row-major table: a's index picks the row and b's index picks the column, so the entry is
    // values[ca * 3 + cb].
    VqTable& t = ctx.vq.slots[1];  // the table of 'b', its alphabet index
    t.rows = 2;
    t.columns = 3;
    t.values = {0.0f, 1.0f, 2.0f, 3.0f, 9.0f, 0.5f};
    struct Vq {
        uint8_t sa;
        int32_t ca;
        uint8_t sb;
        int32_t cb;
        float cost;  // in w, L = 4
    };
    // With L = 4, every cost is capped at 2L = 8. For example, 'b' row 1, column 1 reads values[4]
    // = 9, which caps to 8. Indices outside 2 x 3 or negative cost 8, and so do mismatched
    // symbols, a symbol without a table ('a') and a symbol outside the alphabet ('z'). The dummy
    // '_' on both sides costs 0 whatever the indices.
    for (const Vq& c : std::vector<Vq>{{'b', 0, 'b', 1, 1},   {'b', 1, 'b', 0, 3},  {'b', 1, 'b', 1, 8},
                                       {'b', 1, 'b', 2, 0.5f}, {'b', 2, 'b', 0, 8},  {'b', 0, 'b', 3, 8},
                                       {'b', -1, 'b', 0, 8},  {'a', 0, 'a', 0, 8},  {'a', 0, 'b', 0, 8},
                                       {'_', 0, '_', 7, 0},   {'z', 0, 'z', 0, 8}}) {
        // Weight 1, so the total equals the per-type cost.
        One f(kVqIndex, 1.0f, 4.0f);
        FvSetInt(f.a.get(), 0, 0, c.ca);
        FvSetInt(f.a.get(), 0, 1, c.sa);
        FvSetInt(f.b.get(), 0, 0, c.cb);
        FvSetInt(f.b.get(), 0, 1, c.sb);
        EXPECT_FLOAT_EQ(f.cost(&ctx), c.cost) << c.sa << c.ca << " " << c.sb << c.cb;
    }
}

TEST(Distance, EarlyStopAndEmptyOrder) {
    const uint8_t sizes[2] = {4, 4};
    Vec a(FeatureVectorNew(2, sizes, 8)), b(FeatureVectorNew(2, sizes, 8));
    FvSetInt(b.get(), 0, 0, 1);
    FvSetInt(b.get(), 1, 0, 1);
    const int32_t types[2] = {kCatglInteger, kCatglInteger};
    CWeightSet w;
    // a is all zeros and b holds 1 in each feature, so each item costs its own weight. The order
    // puts 0.6 (index 1) first.
    w.items = {{0.5f, 1, 0, kCatglInteger}, {0.6f, 1, 0, kCatglInteger}};
    WeightSetRebuildOrder(&w);
    // Threshold 1.0: 0.6 alone does not reach it, 0.6 + 0.5 = 1.1 does, so the full sum is
    // reported as stopped. At 0.6 the first item already reaches the threshold, so only it is
    // summed.
    DistanceResult r = WeightedDistance(a.get(), b.get(), &w, nullptr, nullptr, nullptr, types, true, 1.0f);
    EXPECT_FLOAT_EQ(r.total, 1.1f);
    EXPECT_EQ(r.stopped, 1);
    r = WeightedDistance(a.get(), b.get(), &w, nullptr, nullptr, nullptr, types, true, 0.6f);
    EXPECT_FLOAT_EQ(r.total, 0.6f);
    EXPECT_EQ(r.stopped, 1);
    r = WeightedDistance(a.get(), b.get(), &w, nullptr, nullptr, nullptr, types, true, 2.0f);
    EXPECT_FLOAT_EQ(r.total, 1.1f);
    EXPECT_EQ(r.stopped, 0);
    // With an empty order nothing is summed. A total of 0 does not count as stopped even against
    // threshold 0.
    w.order.clear();
    r = WeightedDistance(a.get(), b.get(), &w, nullptr, nullptr, nullptr, types, true, 0.0f);
    EXPECT_FLOAT_EQ(r.total, 0.0f);
    EXPECT_EQ(r.stopped, 0);
}

TEST(Distance, FeatureVectorsLayOutAndPool) {
    const uint8_t bad[2] = {4, 4};
    // Two 4-byte features need 8 bytes, so a stated total of 9 is refused.
    EXPECT_EQ(FeatureVectorNew(2, bad, 9), nullptr);
    Vec v(FeatureVectorNew(kTargetFeatureCount, kTargetFeatureSizes, kTargetFeatureBytes));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->features[kNefLPitchAnchor] - v->data, 20);
    EXPECT_EQ(v->features[kNefRDifferentiator] - v->data, 72);

    // A pool size of 0 gives a pool of 1500 vectors.
    auto pool = JoinVectorPoolNew(0);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->capacity(), 1500u);
    // A pool of three hands out vectors 72 bytes apart, then null on the fourth Take. Reset starts
    // over from the first vector, cleared of what was written in it.
    auto small = JoinVectorPoolNew(3);
    FeatureVector* first = small->Take();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->features[10] - first->data, 64);
    FvSetInt(first, 10, 1, 'a');
    FeatureVector* second = small->Take();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->data - first->data, 72);
    EXPECT_NE(small->Take(), nullptr);
    EXPECT_EQ(small->Take(), nullptr);
    small->Reset();
    FeatureVector* again = small->Take();
    ASSERT_EQ(again, first);
    EXPECT_EQ(FvInt(again, 10, 1), 0);  // a slot taken is cleared
}

// A voice file with fuzzy table 0 over the alphabet "abcd".
std::string fuzzyFile(const std::string& data, const std::string& table) {
    // Three sections: the FUZZY_TABLES list, whose DATA lines map table numbers to section names;
    // the four-symbol alphabet ALPH; and the table body T.
    return section("FUZZY_TABLES", "[DATA]\n" + data) + section("ALPH", "a\nb\nc\nd\n") + section("T", table);
}

// By default the feature groups are GRP = {b, c} and OTHER = {c, d}, over ALPH with scope
// NEF_LL_PHONEME.
std::string table(const std::string& groupings, const std::string& features = "GRP bc\nOTHER cd\n",
                  const std::string& alphabet = "ALPH", const std::string& scope = "NEF_LL_PHONEME") {
    return "[FEATURES]\n" + features + "[SCOPE]\n" + scope + "\n[ALPHABET_SECTION]\n" + alphabet + "\n[GROUPINGS]\n" +
           groupings;
}

TEST(Fuzzy, GroupingsSetTheMatrixAndCostsFollowIt) {
    // In the stored matrix, a given value v becomes 100 - v: (b,c=80) gives 20 and GRP's (a=50)
    // gives 50 in rows b and c. Backslash entries are stored as marker values outside 0..100.
    // Unlisted pairs hold 100, and the diagonal holds 0.
    auto ini = iniOf(fuzzyFile("0 T\n", table("a (b,c=80)(d=\\1)\nGRP (a=50)(d=\\2)\n")));
    CFuzzyTableSet set;
    ASSERT_EQ(FuzzyTablesLoad(&set, ini.get()), 1);
    const CFuzzyTable* t = FuzzyTableGet(&set, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, "T");
    EXPECT_EQ(t->size, 5);  // the alphabet and the scope value '-'
    EXPECT_EQ(t->scopeValue, '-');
    // Row-major lookup: the row symbol's index times the table size, plus the column symbol's
    // index.
    auto at = [&](char r, char c) { return t->matrix[size_t(CharIndexOf(t->map.get(), r)) * t->size + CharIndexOf(t->map.get(), c)]; };
    EXPECT_EQ(at('a', 'b'), 20);
    EXPECT_EQ(at('a', 'c'), 20);
    EXPECT_EQ(at('a', 'd'), 'e');
    EXPECT_EQ(at('b', 'a'), 50);
    EXPECT_EQ(at('c', 'd'), 'f');
    EXPECT_EQ(at('a', 'a'), 0);
    EXPECT_EQ(at('d', 'a'), 100);
    EXPECT_EQ(at('-', '-'), 0);

    struct Lookup {
        char a, b;
        float weight, cost;
    };
    // A matrix value m costs m / 100 times the weight, for example 20 at weight 0.5 gives 0.1 and
    // 100 gives 0.5. The marker entries cost 50 and 150 whatever the weight, and a symbol outside
    // the alphabet costs 0.
    for (const Lookup& c : std::vector<Lookup>{{'a', 'b', 0.5f, 0.1f}, {'a', 'd', 0.5f, 50}, {'a', 'd', 0.01f, 50},
                                               {'b', 'd', 0.3f, 150}, {'a', 'z', 0.5f, 0}, {'d', 'a', 0.5f, 0.5f},
                                               {'a', 'a', 0.5f, 0}}) {
        uint8_t size = 1;
        Vec a(FeatureVectorNew(1, &size, 1)), b(FeatureVectorNew(1, &size, 1));
        FvSetByte(a.get(), 0, uint8_t(c.a));
        FvSetByte(b.get(), 0, uint8_t(c.b));
        CWeightSet w;
        w.items = {{c.weight, 1, 0, kCatglU8}};
        WeightSetRebuildOrder(&w);
        // Feature 0 is priced through fuzzy table 0.
        const int8_t active[1] = {0};
        const int32_t types[1] = {kCatglU8};
        DistanceResult r = WeightedDistance(a.get(), b.get(), &w, &set, active, nullptr, types, false, 0);
        EXPECT_FLOAT_EQ(r.total, c.cost) << c.a << c.b;
    }
}

TEST(Fuzzy, NumericTablesAndDefaults) {
    // Alphabet NONE with MAX_VALUE 3 makes a numeric table over values 0..3 (size 4). "1 (2=90)"
    // stores 10, which the lookup returns as 0.1.
    const std::string numeric = "[FEATURES]\n[SCOPE]\nNEF_L_SYLPOSINWORD\n[ALPHABET_SECTION]\nNONE\n[MAX_VALUE]\n3\n"
                                "[GROUPINGS]\n1 (2=90)\n";
    const std::string weights = "[WEIGHTS]\n1 CATGL_U8 1 0\n1 CATGL_U8 1 NONE\n1 CATGL_U8 1 1\n1 CATGL_U8 1 0\n"
                                "1 CATGL_U8 1\n1 CATGL_U8 1 0\n";
    auto ini = iniOf(fuzzyFile("0 N\n", "") + section("N", numeric) + section("NODE_WEIGHTS", weights));
    CFuzzyTableSet set;
    ASSERT_EQ(FuzzyTablesLoad(&set, ini.get()), 1);
    const CFuzzyTable* t = FuzzyTableGet(&set, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size, 4);
    float v = -1;
    EXPECT_EQ(FuzzyTableLookup(t, 1, 2, &v), kFuzzyValue);
    EXPECT_FLOAT_EQ(v, 0.1f);
    EXPECT_EQ(FuzzyTableLookup(t, 1, 4, &v), kFuzzyNotFound);  // beyond MAX_VALUE
    EXPECT_EQ(FuzzyTableLookup(t, 200, 1, &v), kFuzzyNotFound);

    FuzzyDefaultsLoad(&set, ini.get(), "NODE_WEIGHTS", 6);
    // NONE, a number above the highest table, and everything after a line
    // without the fourth token give none.
    EXPECT_EQ(set.defaults, (std::vector<int8_t>{0, -1, -1, 0, -1, -1}));
}

TEST(Fuzzy, BadListsAndTablesAreRefused) {
    struct Bad {
        const char* what;
        std::string file;
    };
    const std::vector<Bad> cases = {
        {"table 30", fuzzyFile("30 T\n", table("a (b=80)\n"))},
        {"a duplicate number", fuzzyFile("0 T\n0 T\n", table("a (b=80)\n"))},
        {"a line without a name", fuzzyFile("0\n", table("a (b=80)\n"))},
        {"a bad value", fuzzyFile("0 T\n", table("a (b=x)\n"))},
        {"a value above 100", fuzzyFile("0 T\n", table("a (b=101)\n"))},
        {",,", fuzzyFile("0 T\n", table("a (b,,c=80)\n"))},
        {",=", fuzzyFile("0 T\n", table("a (b,=80)\n"))},
        {"an unknown scope", fuzzyFile("0 T\n", table("a (b=80)\n", "GRP bc\n", "ALPH", "NEF_UNKNOWN"))},
        {"a missing alphabet section", fuzzyFile("0 T\n", table("a (b=80)\n", "GRP bc\n", "NOPE"))},
        {"a name that is nothing", fuzzyFile("0 T\n", table("a (XYZ=80)\n"))},
        {"a symbol beyond the table", fuzzyFile("0 T\n", table("a (z=80)\n"))},
        {"a target beyond the table", fuzzyFile("0 T\n", table("z (a=80)\n"))},
        {"a line without items", fuzzyFile("0 T\n", table("a\n"))},
        {"groups sharing a symbol", fuzzyFile("0 T\n", table("GRP (OTHER=80)\n"))},
        {"21 groups", fuzzyFile("0 T\n", table("a (b=80)\n", [] {
                                    std::string g;
                                    for (int i = 0; i < 21; ++i) g += "G" + std::to_string(i) + " ab\n";
                                    return g;
                                }()))},
        {"no FEATURES", fuzzyFile("0 T\n", "[SCOPE]\nNEF_LL_PHONEME\n[ALPHABET_SECTION]\nALPH\n")},
        {"a numeric table of 256", fuzzyFile("0 T\n", "[FEATURES]\n[SCOPE]\nNEF_DUMMY\n[ALPHABET_SECTION]\nNONE\n"
                                                       "[MAX_VALUE]\n255\n")},
        {"a numeric table without MAX_VALUE", fuzzyFile("0 T\n", "[FEATURES]\n[SCOPE]\nNEF_DUMMY\n"
                                                                   "[ALPHABET_SECTION]\nNONE\n")},
        {"no FUZZY_TABLES", section("ALPH", "a\n")},
    };
    for (const Bad& c : cases) {
        CFuzzyTableSet set;
        auto ini = iniOf(c.file);
        ASSERT_TRUE(ini) << c.what;
        EXPECT_EQ(FuzzyTablesLoad(&set, ini.get()), 0) << c.what;
    }
    // A table that fails to load leaves a placeholder entry in the set, but FuzzyTableGet hides it
    // by returning null.
    CFuzzyTableSet set;
    EXPECT_EQ(FuzzyTablesLoad(&set, iniOf(fuzzyFile("0 T\n", table("a (b=x)\n"))).get()), 0);
    ASSERT_TRUE(set.tables[0]);
    EXPECT_EQ(set.tables[0]->name, "FAILED TO LOAD TABLE");
    EXPECT_EQ(FuzzyTableGet(&set, 0), nullptr);

    // An empty table list loads successfully and leaves no highest table number.
    CFuzzyTableSet empty;
    EXPECT_EQ(FuzzyTablesLoad(&empty, iniOf(section("FUZZY_TABLES", "[DATA]\n")).get()), 1);
    EXPECT_EQ(empty.highest, -1);
}

}  // namespace
