// The target and join cost models on the synthetic voice.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model_fixture.h"
#include "synthetic_voice.h"
#include "voicefont/cost_models.h"

namespace {

using vftest::section;

using vftest::kRules;
using vftest::kTransWeights;
using vftest::model;
using vftest::nodeWeights;
using vftest::panchors;

using vftest::Join;
using vftest::Target;
using Desc = std::unique_ptr<CPhonDesc, void (*)(CPhonDesc*)>;

// Fixture that opens the synthetic voice with extra model text appended to its configuration, and
// builds sentence chunks and corpus candidates as descriptors freed by PhonDescDestroy through the
// unique_ptr deleter.
class CostModel : public vftest::VoiceTest {
protected:
    // The record keeps the opened voice, and ctx is read from it, so each openWith replaces both
    // together.
    vftest::Record record;
    const DbMContext* ctx = nullptr;

    bool openWith(const std::string& modelText) {
        // Works on a copy of the fixture's voice, so each call appends to the base configuration
        // rather than to text a previous call added.
        vcvoice::VoiceBuild v = voice;
        v.iniText += modelText;
        record = open(v);
        // ctx stays null when the open fails, and the call then returns false.
        ctx = record ? record->context : nullptr;
        return ctx != nullptr;
    }

    // A sentence of symbols as a chunk at `first`.
    static Desc chunk(const std::string& symbols, int16_t first) {
        // Each character becomes one phone entry, so "#amaik#" gives seven entries; count is fixed
        // at 2, so the chunk always covers the one diphone starting at `first`.
        Desc d(PhonDescNew(), PhonDescDestroy);
        for (char c : symbols) {
            PhonEntry e;
            e.symbol = uint8_t(c);
            PhonSeqAppend(d->seq, e);
        }
        d->first = first;
        d->count = 2;
        return d;
    }

    // Only the unit reference is set: phones firstPhone onward of the utterance, two by default,
    // copied into the descriptor's own unit.
    static Desc candidate(int32_t utterance, uint16_t firstPhone, uint16_t phoneCount = 2) {
        Desc d(PhonDescNew(), PhonDescDestroy);
        UnitRef u;
        u.utterance = utterance;
        u.firstPhone = firstPhone;
        u.phoneCount = phoneCount;
        UnitRefCopyInto(d->unit, &u);
        return d;
    }
};

TEST_F(CostModel, ContextRulesFireOnTheirContextOnly) {
    ASSERT_TRUE(openWith(model()));
    // The target model is built from the configuration the voice itself loaded, so it sees the
    // text openWith appended.
    Target m(TargetModelCreate(ctx, ctx->ini));
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->targets.empty());  // grown only as sentences need
    // With first set to p + 2, the five positions are the diphones a-m, m-a, a-i, i-k and k-#, as
    // the checks below name them.
    auto s = chunk("#amaik#", 2);
    for (int16_t p = 0; p < 5; ++p) {
        s->first = int16_t(p + 2);
        // The fourth argument is the slot written; each successful position returns 1 and adds one
        // target vector.
        ASSERT_EQ(TargetModelPosition(m.get(), ctx, s.get(), uint32_t(p)), 1);
    }
    EXPECT_EQ(m->targets.size(), 5u);
    // The weight a feature of raw weight 1 has after normalising, used as the yardstick for
    // features no rule touches.
    const float unit = m->normalised.items[kNefLProm].weight;
    auto inOrder = [&](int p, int f) {
        const auto& o = m->weights[size_t(p)].order;
        return std::find(o.begin(), o.end(), uint8_t(f)) != o.end();
    };
    // a-m (position 0) fires the first two rules, a-i (position 2) neither.
    EXPECT_EQ(WeightSetWeight(&m->weights[0], kNefRProm), 0.0f);
    EXPECT_FALSE(inOrder(0, kNefRProm));
    EXPECT_FLOAT_EQ(WeightSetWeight(&m->weights[0], kNefLProm), 10.0f);  // 5 x the raw largest 2
    EXPECT_EQ(m->weights[0].order.front(), kNefLProm);
    // At a-i, R!=i fails rule 1 and R=m fails rule 2, so both prominences keep the plain
    // normalised weight.
    EXPECT_FLOAT_EQ(WeightSetWeight(&m->weights[2], kNefRProm), unit);
    EXPECT_TRUE(inOrder(2, kNefRProm));
    EXPECT_FLOAT_EQ(WeightSetWeight(&m->weights[2], kNefLProm), unit);
    // A value naming nothing never holds, with '=' or '!='.
    for (int p = 0; p < 5; ++p) {
        EXPECT_FLOAT_EQ(WeightSetWeight(&m->weights[size_t(p)], kNefInternalSylb), 2 * unit) << p;
        EXPECT_FLOAT_EQ(WeightSetWeight(&m->weights[size_t(p)], kNefInternalBnd), unit) << p;
    }
    // The fuzzy rule switches LL's table at the k position only.
    EXPECT_EQ(m->active[4][kNefLLPhoneme], 0);
    EXPECT_EQ(m->active[3][kNefLLPhoneme], -1);
    // Beyond the last position a sentence may have.
    EXPECT_EQ(TargetModelPosition(m.get(), ctx, s.get(), kMaxSentencePhonemes), 0);
}

// One model through sentences whose positions meet the same rule outcomes
// again, at other positions and in other contexts, gives each position the
// weights, tables and steps a new model makes for it alone.
TEST_F(CostModel, KeptRuleOutcomesGiveTheWeightsMadeAfresh) {
    ASSERT_TRUE(openWith(model()));
    Target warm(TargetModelCreate(ctx, ctx->ini));
    ASSERT_TRUE(warm);
    // The sentences repeat diphone contexts, so the warm model meets outcomes it already kept.
    const char* sentences[] = {"#amaik#", "#kima#", "#amaik#", "#mikkam#", "#iak#"};
    for (const char* text : sentences) {
        auto s = chunk(text, 2);
        // Boundary symbols excluded: "#amaik#" gives 5 positions, "#kima#" 4, "#mikkam#" 6,
        // "#iak#" 3, 23 in all.
        const int16_t positions = int16_t(std::string(text).size() - 2);
        for (int16_t p = 0; p < positions; ++p) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(p));
            s->first = int16_t(p + 2);
            // The warm model at a shifted slot, so a slot's last weights
            // cannot pass for the context's.
            const uint32_t slot = uint32_t((p + 3) % 6);
            ASSERT_EQ(TargetModelPosition(warm.get(), ctx, s.get(), slot), 1);
            // A fresh model per position, always at slot 0, is the reference the warm slot must
            // match.
            Target cold(TargetModelCreate(ctx, ctx->ini));
            ASSERT_EQ(TargetModelPosition(cold.get(), ctx, s.get(), 0), 1);
            const CWeightSet& a = warm->weights[slot];
            const CWeightSet& b = cold->weights[0];
            ASSERT_EQ(a.items.size(), b.items.size());
            for (size_t f = 0; f < a.items.size(); ++f) {
                EXPECT_EQ(a.items[f].weight, b.items[f].weight) << f;
                EXPECT_EQ(a.items[f].limit, b.items[f].limit) << f;
                EXPECT_EQ(a.items[f].zero, b.items[f].zero) << f;
            }
            EXPECT_EQ(a.order, b.order);
            EXPECT_EQ(a.normalised, b.normalised);
            EXPECT_EQ(a.maxWeight, b.maxWeight);
            EXPECT_EQ(warm->active[slot], cold->active[0]);
            ASSERT_EQ(warm->steps[slot].size(), cold->steps[0].size());
            for (size_t k = 0; k < warm->steps[slot].size(); ++k) {
                const TargetStep& x = warm->steps[slot][k];
                const TargetStep& y = cold->steps[0][k];
                EXPECT_EQ(x.feature, y.feature);
                EXPECT_EQ(x.kind, y.kind);
                EXPECT_EQ(x.target, y.target);
                EXPECT_EQ(x.w, y.w);
                // Tables are compared only for being set, since the two models are separate
                // objects.
                EXPECT_EQ(x.table != nullptr, y.table != nullptr);
            }
        }
    }
    // Fewer outcomes kept than positions made.
    EXPECT_LT(warm->byContext.size(), 20u);
}

TEST_F(CostModel, CorpusPositionVectorAndCosts) {
    ASSERT_TRUE(openWith(model()));
    Target m(TargetModelCreate(ctx, ctx->ini));
    ASSERT_TRUE(m);
    // Utterance 1: # a m a s i #, times 0 40 120 180 270 340 440; a, m and i
    // tones of 220, 140 and 330 Hz; a and a syllable-initial, m and i final.
    auto c = candidate(1, 2);
    auto v = TargetVectorNew();
    ASSERT_EQ(ExtractCandidateFeatures(ctx, c->unit, v.get()), 1);
    // The byte view of each of the first 20 features, in feature order.
    const std::vector<uint8_t> bytes = {0, 0, 1, 1, '#', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 'X', 'X', 'X', 'X', 0};
    for (size_t f = 0; f < bytes.size(); ++f) EXPECT_EQ(FvByte(v.get(), uint32_t(f)), bytes[f]) << f;
    // Component 0 of the left pitch anchor holds 6, component 1 the 220 Hz tone of a.
    EXPECT_EQ(FvInt(v.get(), kNefLPitchAnchor, 0), 6);
    EXPECT_FLOAT_EQ(FvFloat(v.get(), kNefLPitchAnchor, 1), 220);
    EXPECT_FLOAT_EQ(FvFloat(v.get(), kNefRPitchAnchor, 1), 140);  // m is voiced-like
    EXPECT_FLOAT_EQ(FvFloat(v.get(), kNefRPitchAnchor, 2), 0);
    EXPECT_EQ(FvByte(v.get(), kNefSentType), 'S');
    EXPECT_EQ(FvByte(v.get(), kNefLTone), 'X');
    EXPECT_EQ(FvByte(v.get(), kNefRDifferentiator), 0);
    // From phone 4 the diphone is a-s, so the right pitch anchor takes no tone, and the phone
    // after s, i, is the RR phoneme.
    auto s = candidate(1, 4);  // a-s: s is not voiced-like
    ASSERT_EQ(ExtractCandidateFeatures(ctx, s->unit, v.get()), 1);
    EXPECT_FLOAT_EQ(FvFloat(v.get(), kNefRPitchAnchor, 1), 0);
    EXPECT_EQ(FvByte(v.get(), kNefRRPhoneme), 'i');

    // The utterance as the sentence: its own diphone costs nothing, one
    // from another context costs its differing features.
    Desc sentence(PhonDescNew(), PhonDescDestroy);
    // The sentence is a copy of utterance 1's own sequence; first = 2 makes position 0 the same
    // a-m as the candidate.
    PhonSeqCopyInto(sentence->seq, DbMGetUnitSequence(ctx, c->unit));
    sentence->first = 2;
    ASSERT_EQ(TargetModelPosition(m.get(), ctx, sentence.get(), 0), 1);
    // The target carries 0 where the candidate's component 1 carried a's 220 Hz.
    EXPECT_EQ(FvFloat(m->targets[0].get(), kNefLPitchAnchor, 1), 0);
    // Prominence 4 takes the class before it: unaccented from the start.
    EXPECT_FLOAT_EQ(FvFloat(m->targets[0].get(), kNefLPitchAnchor, 3), 100);
    // Arguments after the slot: the context, whether to stop early, and the bound to stop at.
    DistanceResult own = TargetModelCost(m.get(), c.get(), 0, ctx, false, 0);
    EXPECT_FLOAT_EQ(own.total, 0.0f);
    auto other = candidate(2, 3);  // a-s of utterance 2: # k a s i #
    DistanceResult r = TargetModelCost(m.get(), other.get(), 0, ctx, false, 0);
    EXPECT_GT(r.total, 0.0f);
    // With stopping on and the bound at half the full cost, the sum halts partway, reports stopped
    // = 1 and a total below the full one.
    DistanceResult stopped = TargetModelCost(m.get(), other.get(), 0, ctx, true, r.total / 2);
    EXPECT_EQ(stopped.stopped, 1);
    EXPECT_LT(stopped.total, r.total);
}

TEST_F(CostModel, JoinFeaturesOfOneUtteranceAndVowelPositions) {
    ASSERT_TRUE(openWith(model()));
    Join j(JoinModelCreate(ctx->ini));
    ASSERT_TRUE(j);
    auto p = candidate(1, 2);  // a-m, ends on entry 3
    auto n = candidate(1, 3);  // m-a, starts on entry 3
    // A unit of another utterance, at another place in the corpus.
    auto elsewhere = candidate(3, 1);
    JoinSide left;
    left.unit = p->unit;
    // The left side of the join is marked by right = false.
    left.right = false;
    JoinSide right;
    right.unit = n->unit;
    auto l = JoinVectorNew(), r = JoinVectorNew(), e = JoinVectorNew();
    ASSERT_EQ(JoinFeatures(j.get(), ctx, left, l.get()), 1);
    ASSERT_EQ(JoinFeatures(j.get(), ctx, right, r.get()), 1);
    // Component 1 of feature 0 is the entry at the join: 3 on both sides, as a-m ends and m-a
    // starts there.
    EXPECT_EQ(FvInt(l.get(), 0, 1), 3);
    EXPECT_EQ(FvInt(r.get(), 0, 1), 3);
    EXPECT_FLOAT_EQ(FvFloat(r.get(), 2), 140);  // m is unstable: its pitch counts
    EXPECT_EQ(FvInt(r.get(), 10, 0), 6);        // m's code as written by the builder
    EXPECT_EQ(FvInt(r.get(), 10, 1), 'm');
    // Only feature 0 counts in this set: the same entry costs 0.
    auto only0Ini = vftest::onlyJoinFeature0();
    Join only0(JoinModelCreate(only0Ini.get()));
    ASSERT_TRUE(only0);
    EXPECT_FLOAT_EQ(JoinCost(only0.get(), ctx, r.get(), l.get(), false, 0).total, 0.0f);
    right.unit = elsewhere->unit;
    ASSERT_EQ(JoinFeatures(only0.get(), ctx, right, e.get()), 1);
    // The unit of utterance 3 sits at another place, so feature 0 differs and the cost is its
    // weight, 1.
    EXPECT_FLOAT_EQ(JoinCost(only0.get(), ctx, e.get(), l.get(), false, 0).total, 1.0f);

    // A vowel-vowel position never counts features 5 to 7; a consonant-vowel
    // one counts those its vowel flags allow.
    JoinConditions c;
    c.prominentSeen = c.unprominentSeen = c.rProminent = true;
    // a and i are both in the VOWELS group of the rules, so this is a vowel-vowel position.
    c.consonantVowel = ConsonantVowelPosition(ctx, 'a', 'i');
    EXPECT_FALSE(c.consonantVowel);
    // Select rebuilds the active weight set from the base weights and the conditions given.
    JoinModelSelect(j.get(), c);
    for (uint32_t f = 5; f <= 7; ++f) EXPECT_EQ(WeightSetWeight(JoinModelActive(j.get()), f), 0.0f) << f;
    c.consonantVowel = ConsonantVowelPosition(ctx, 'm', 'a');
    ASSERT_TRUE(c.consonantVowel);
    JoinModelSelect(j.get(), c);
    const CWeightSet* w = JoinModelActive(j.get());
    EXPECT_GT(WeightSetWeight(w, 5), 0.0f);
    EXPECT_GT(WeightSetWeight(w, 6), 0.0f);
    // Under these conditions 5 and 6 count but 7 does not.
    EXPECT_EQ(WeightSetWeight(w, 7), 0.0f);
    EXPECT_EQ(WeightSetWeight(w, 3), 0.0f);  // the previous R has phPX 0
    // Near the sentence end feature 6 drops out, while a previous R with phPX brings feature 3 in.
    c.nearSentenceEnd = true;
    c.previousRHasPX = true;
    JoinModelSelect(j.get(), c);
    w = JoinModelActive(j.get());
    EXPECT_EQ(WeightSetWeight(w, 6), 0.0f);
    EXPECT_GT(WeightSetWeight(w, 3), 0.0f);
    EXPECT_FLOAT_EQ(WeightSetWeight(w, 10), WeightSetWeight(&j->base, 10));  // not normalised again
    // A forced join zeroes 3, 5, 6 and 7 whatever the other conditions.
    c.forced = true;
    JoinModelSelect(j.get(), c);
    for (uint32_t f : {3u, 5u, 6u, 7u}) EXPECT_EQ(WeightSetWeight(JoinModelActive(j.get()), f), 0.0f) << f;
}

TEST_F(CostModel, JoinDurationsWithoutRangeAndForcedSides) {
    ASSERT_TRUE(openWith(model()));
    Join j(JoinModelCreate(ctx->ini));
    ASSERT_TRUE(j);
    auto p = candidate(1, 2);  // a-m: m runs 120..180, the unit to 150
    auto n = candidate(1, 3);
    UnitRef* pu = p->unit;
    // The unit now starts at 80 and lasts 70 ms, ending at 150 where the next side starts, so both
    // sides meet at 150.
    pu->startTime = 80;
    pu->duration = 70;
    n->unit->startTime = 150;
    JoinSide left;
    left.unit = pu;
    left.right = false;
    JoinSide right;
    right.unit = n->unit;
    auto l = JoinVectorNew(), r = JoinVectorNew();
    ASSERT_EQ(JoinFeatures(j.get(), ctx, left, l.get()), 1);
    ASSERT_EQ(JoinFeatures(j.get(), ctx, right, r.get()), 1);
    // m starts at 120, so the left side keeps 150 - 120 = 30 ms, taken as a log.
    EXPECT_FLOAT_EQ(FvFloat(l.get(), 3), std::log(30.0f));
    EXPECT_FLOAT_EQ(FvFloat(r.get(), 3), std::log(30.0f));  // from 150 to a at 180
    // No range was given, so component 1 of feature 8 holds the no-range marker.
    EXPECT_FLOAT_EQ(FvFloat(r.get(), 8, 1), kNoDurationRange);
    // Without a range feature 8 adds nothing; with one it compares 60 ms.
    JoinConditions none;
    JoinModelSelect(j.get(), none);
    // Default conditions, used for all three totals compared below.
    const float without = JoinCost(j.get(), ctx, r.get(), l.get(), false, 0).total;
    EXPECT_TRUE(std::isfinite(without));
    // The sides' 60 ms lies inside 0..240, adding nothing, and 40 ms below 100 in the narrow
    // range; the expected total counts that 40 twice, weighted by feature 8's base weight.
    const DurRange wide{0, 240}, narrow{100, 120};
    right.range = left.range = &wide;
    // The features are extracted again because the vectors hold the range given at extraction.
    JoinFeatures(j.get(), ctx, right, r.get());
    JoinFeatures(j.get(), ctx, left, l.get());
    EXPECT_FLOAT_EQ(JoinCost(j.get(), ctx, r.get(), l.get(), false, 0).total, without);
    right.range = left.range = &narrow;
    JoinFeatures(j.get(), ctx, right, r.get());
    JoinFeatures(j.get(), ctx, left, l.get());
    EXPECT_FLOAT_EQ(JoinCost(j.get(), ctx, r.get(), l.get(), false, 0).total,
                    without + 2 * 40 * WeightSetWeight(&j->base, 8));

    // A forced side without duration comparison reads fixed values: -48 in features 2, 5 and 9,
    // zero durations, code 0 with symbol '#', and 1 in feature 0's component 0.
    right.forced = true;
    right.compareDurations = false;
    ASSERT_EQ(JoinFeatures(j.get(), ctx, right, r.get()), 1);
    EXPECT_FLOAT_EQ(FvFloat(r.get(), 2), -48);
    EXPECT_FLOAT_EQ(FvFloat(r.get(), 5), -48);
    EXPECT_FLOAT_EQ(FvFloat(r.get(), 9, 0), -48);
    EXPECT_FLOAT_EQ(FvFloat(r.get(), 3), 0);
    EXPECT_FLOAT_EQ(FvFloat(r.get(), 8, 0), 0);
    EXPECT_EQ(FvInt(r.get(), 10, 0), 0);
    EXPECT_EQ(FvInt(r.get(), 10, 1), '#');
    EXPECT_EQ(FvInt(r.get(), 0, 0), 1);
}

TEST_F(CostModel, BadSectionsFailTheModels) {
    struct Bad {
        const char* what;
        std::string text;
    };
    // A CONTEXT_RULES body with one vowel group and the given post rules.
    auto rules = [](const std::string& post) { return "[FEATURES]\nVOWELS ai\n[WEIGHTS_POST]\n" + post; };
    std::string many;
    // 256 copies of one valid rule, one more than the 255 accepted at the end of the test.
    for (int i = 0; i < 256; ++i) many += "(L=a)NEF_L_PROM:MAGNIFY\n";
    std::string groups = "[FEATURES]\n";
    // Groups G0 to G20, 21 in all.
    for (int i = 0; i < 21; ++i) groups += "G" + std::to_string(i) + " a\n";
    const std::vector<Bad> cases = {
        {"26 node weights", model(nodeWeights(26))},
        {"an unknown modifier", model(nodeWeights(), rules("(L=a)NEF_L_PROM:MAKE_LOUDER\n"))},
        {"an unknown feature", model(nodeWeights(), rules("(L=a)NEF_LOUDNESS:MAGNIFY\n"))},
        {"a missing ')'", model(nodeWeights(), rules("(L=a&(R=i)NEF_L_PROM:MAGNIFY\n"))},
        {"conditions without '&'", model(nodeWeights(), rules("(L=a)(R=i)NEF_L_PROM:MAGNIFY\n"))},
        {"a switch without a table", model(nodeWeights(), rules("(L=a)NEF_L_PROM:NEF_SWITCH_TO_FUZZY_TABLE\n"))},
        {"256 rules", model(nodeWeights(), rules(many))},
        {"21 groups", model(nodeWeights(), groups)},
        {"no FEATURES", model(nodeWeights(), "[WEIGHTS_POST]\n")},
        {"no PANCHORS", nodeWeights() + section("CONTEXT_RULES", kRules) + section("FUZZY_TABLES", "[DATA]\n")},
        {"no FUZZY_TABLES", nodeWeights() + section("CONTEXT_RULES", kRules) + panchors()},
    };
    for (const Bad& c : cases) {
        // The voice still opens with each bad text; only TargetModelCreate fails.
        ASSERT_TRUE(openWith(c.text)) << c.what;
        Target m(TargetModelCreate(ctx, ctx->ini));
        EXPECT_FALSE(m) << c.what;
    }
    // Every line has the same length, so size / 256 * 255 keeps exactly 255 rules, which the model
    // accepts.
    ASSERT_TRUE(openWith(model(nodeWeights(), rules(many.substr(0, many.size() / 256 * 255)))));
    EXPECT_TRUE(Target(TargetModelCreate(ctx, ctx->ini)));

    // One line only, the eleven-line set plus a twelfth, and eleven lines of one type: each makes
    // JoinModelCreate fail.
    for (const std::string& trans : {std::string("[WEIGHTS]\n1 CATGL_TRIPLE 1\n"),
                                     std::string(kTransWeights) + "1 VQ_INDEX 4\n",
                                     std::string("[WEIGHTS]\n") + [] {
                                         std::string z;
                                         for (int i = 0; i < 11; ++i) z += "0 INTVL_FLOAT 1\n";
                                         return z;
                                     }()}) {
        ASSERT_TRUE(openWith(model(nodeWeights(), kRules, trans)));
        EXPECT_FALSE(Join(JoinModelCreate(ctx->ini))) << trans;
    }
}

}  // namespace
