// The cost models on the American English voice as the build makes it
// (skipped when the voices are not built).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model_fixture.h"
#include "voicebuild/voice_write.h"
#include "voicefont/cost_models.h"
#include "voicefont/file_bytes.h"

namespace {

struct RecordCloser {
    void operator()(DbMRecord* r) const { DbMClose(r); }
};
using Record = std::unique_ptr<DbMRecord, RecordCloser>;
using vftest::Join;
using vftest::Target;
using Desc = std::unique_ptr<CPhonDesc, void (*)(CPhonDesc*)>;

const std::string kBin = VC_BIN_DIR;

class CostModelEnu : public ::testing::Test {
protected:
    Record record;
    const DbMContext* ctx = nullptr;

    void SetUp() override {
        std::vector<uint8_t> probe;
        if (!voicefont::ReadFileBytes(kBin + "/ini/enu11.ini", &probe)) GTEST_SKIP() << "the voices are not built";
        record.reset(DbMOpen((kBin + "/ini").c_str(), 1, kBin.c_str(), "enu11.ini", "elv_v_11.tab"));
        ASSERT_TRUE(record);
        ctx = record->context;
    }

    // The voice's configuration with `from` replaced by `to`.
    vftest::Ini edited(const std::string& from, const std::string& to) {
        std::vector<uint8_t> bytes, packed;
        std::string text, error;
        EXPECT_TRUE(voicefont::ReadFileBytes(kBin + "/ini/enu11.ini", &bytes));
        EXPECT_TRUE(vcvoice::DumpVoiceIni(bytes, &text));
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        EXPECT_TRUE(vcvoice::PackVoiceIni(text, &packed, &error)) << error;
        return vftest::Ini(VoiceIniLoadBytes(packed.data(), packed.size()));
    }

    static Desc chunk(const std::string& symbols) {
        Desc d(PhonDescNew(), PhonDescDestroy);
        for (char c : symbols) {
            PhonEntry e;
            e.symbol = uint8_t(c);
            PhonSeqAppend(d->seq, e);
        }
        d->count = 2;
        return d;
    }

    static UnitRef unit(int32_t utterance, uint16_t firstPhone) {
        UnitRef u;
        u.utterance = utterance;
        u.firstPhone = firstPhone;
        u.phoneCount = 2;
        return u;
    }
};

TEST_F(CostModelEnu, EveryModelSectionLoads) {
    CDurPdfTable dur;
    CToneMovementTable tones;
    CPitchAnchorTable anchors;
    EXPECT_EQ(DurPdfLoad(&dur, ctx->ini), 1);  // complete
    EXPECT_EQ(ToneMovementLoad(&tones, ctx->ini), 1);
    ASSERT_EQ(PitchAnchorsLoad(&anchors, ctx->ini), 1);  // all four sentence types
    for (const AnchorSet& s : anchors.sets) EXPECT_TRUE(s.records[kDefaultAcc].given);
    // The builder measures each class on the vowels the assignment puts in
    // it: a statement starts higher than it ends.
    const AnchorSet& statement = anchors.sets[kSentenceStatement];
    EXPECT_GT(statement.records[kExternFirst].values[1], statement.records[kExternLast].values[1]);
    EXPECT_TRUE(Target(TargetModelCreate(ctx, ctx->ini)));
    EXPECT_TRUE(Join(JoinModelCreate(ctx->ini)));
    // Every vowel of the voice has a duration range when accented.
    PhonEntry e;
    e.symbol = 'E';
    e.setAccent(2);
    e.setProminence(2);
    e.setFineSylPos(3);
    EXPECT_NE(DurPdfRange(&dur, ctx, &e), nullptr);
}

TEST_F(CostModelEnu, ContextRulesOnTheVoicesPhones) {
    auto ini = edited("[WEIGHTS_POST]\n", "[WEIGHTS_POST]\n(L=E)&(R!=t)NEF_R_PROM:MAKE_UNIMPORTANT\n"
                                          "(L=zz)NEF_INTERNAL_SYLB:MAKE_UNIMPORTANT\n");
    ASSERT_TRUE(ini);
    Target m(TargetModelCreate(ctx, ini.get()));
    ASSERT_TRUE(m);
    auto s = chunk("#EtEs#");
    for (int16_t p = 0; p < 5; ++p) {
        s->first = int16_t(p + 1);
        ASSERT_EQ(TargetModelPosition(m.get(), ctx, s.get(), uint32_t(p)), 1);
    }
    const float plain = m->normalised.items[kNefRProm].weight;
    ASSERT_GT(plain, 0.0f);
    EXPECT_FLOAT_EQ(WeightSetWeight(&m->weights[1], kNefRProm), plain);  // E-t
    EXPECT_EQ(WeightSetWeight(&m->weights[3], kNefRProm), 0.0f);         // E-s
    const auto& order = m->weights[3].order;
    EXPECT_EQ(std::find(order.begin(), order.end(), uint8_t(kNefRProm)), order.end());
    // The voice's own rule before a pause: 5 x the raw largest weight 2.
    EXPECT_FLOAT_EQ(WeightSetWeight(&m->weights[4], kNefLFineSylPos), 10.0f);
    EXPECT_FLOAT_EQ(WeightSetWeight(&m->weights[3], kNefLFineSylPos), m->normalised.items[kNefLFineSylPos].weight);
    for (size_t p = 0; p < 5; ++p)
        EXPECT_FLOAT_EQ(WeightSetWeight(&m->weights[p], kNefInternalSylb), m->normalised.items[kNefInternalSylb].weight);
}

TEST_F(CostModelEnu, CorpusPositionAndJoins) {
    // Utterance 1 is "The weather turned cold ...", #D$*"wE-D$r*...: its
    // entries 1 to 6 are # D $ w E D, and the position w-E starts the
    // stressed first syllable of "weather".
    UnitRef we = unit(1, 4);
    const CPhonSeq* seq = DbMGetUnitSequence(ctx, &we);
    ASSERT_NE(seq, nullptr);
    std::string head;
    for (uint32_t n = 1; n <= 6; ++n) head += char(PhonSeqEntry(seq, n)->symbol);
    ASSERT_EQ(head, "#D$wED");
    auto v = TargetVectorNew();
    ASSERT_EQ(ExtractCandidateFeatures(ctx, &we, v.get()), 1);
    // As the builder labels them: w and E sit in the word's first syllable
    // (position 1) of word 2, penultimate in the phrase ('P'), prominence 3;
    // E closes the syllable.
    struct Byte {
        int feature;
        uint8_t value;
    };
    for (const Byte& b : std::vector<Byte>{{kNefInternalSylb, 0}, {kNefRPreSylb, 1}, {kNefLLPhoneme, '$'},
                                           {kNefRRPhoneme, 'D'}, {kNefLSylPosInWord, 1}, {kNefRSylPosInWord, 1},
                                           {kNefLLSylPosInWord, 3}, {kNefRRSylPosInWord, 3}, {kNefLWordPosInSent, 2},
                                           {kNefLFineSylPos, 'P'}, {kNefRFineSylPos, 'P'}, {kNefLProm, '3'},
                                           {kNefRProm, '3'}})
        EXPECT_EQ(FvByte(v.get(), uint32_t(b.feature)), b.value) << b.feature;
    EXPECT_EQ(FvByte(v.get(), kNefSentType), 'S');
    const float wPitch = PhonSeqEntry(seq, 4)->pitch[0], ePitch = PhonSeqEntry(seq, 5)->pitch[0];
    EXPECT_FLOAT_EQ(FvFloat(v.get(), kNefLPitchAnchor, 1), wPitch > 0 ? wPitch : 0.0f);  // w is voiced-like
    EXPECT_FLOAT_EQ(FvFloat(v.get(), kNefRPitchAnchor, 1), ePitch > 0 ? ePitch : 0.0f);
    EXPECT_GT(FvFloat(v.get(), kNefRPitchAnchor, 1), 0.0f);  // a stressed vowel has a pitch

    // Neighbours of one utterance meet on the same entry: join feature 0
    // costs nothing.
    auto only0 = vftest::onlyJoinFeature0();
    Join j(JoinModelCreate(only0.get()));
    ASSERT_TRUE(j);
    UnitRef dw = unit(1, 3), other = unit(2, 4);
    JoinSide left, right;
    left.unit = &dw;
    left.right = false;
    right.unit = &we;
    auto l = JoinVectorNew(), r = JoinVectorNew();
    ASSERT_EQ(JoinFeatures(j.get(), ctx, left, l.get()), 1);
    ASSERT_EQ(JoinFeatures(j.get(), ctx, right, r.get()), 1);
    EXPECT_FLOAT_EQ(JoinCost(j.get(), ctx, r.get(), l.get(), false, 0).total, 0.0f);
    right.unit = &other;
    ASSERT_EQ(JoinFeatures(j.get(), ctx, right, r.get()), 1);
    EXPECT_FLOAT_EQ(JoinCost(j.get(), ctx, r.get(), l.get(), false, 0).total, 1.0f);

    // A vowel-vowel position never counts features 5 to 7.
    Join voice(JoinModelCreate(ctx->ini));
    ASSERT_TRUE(voice);
    JoinConditions c;
    c.prominentSeen = c.unprominentSeen = true;
    for (bool prominent : {false, true}) {
        c.rProminent = prominent;
        c.consonantVowel = ConsonantVowelPosition(ctx, 'E', 'i');
        JoinModelSelect(voice.get(), c);
        for (uint32_t f = 5; f <= 7; ++f) EXPECT_EQ(WeightSetWeight(JoinModelActive(voice.get()), f), 0.0f) << f;
        c.consonantVowel = ConsonantVowelPosition(ctx, 't', 'E');
        JoinModelSelect(voice.get(), c);
        EXPECT_GT(WeightSetWeight(JoinModelActive(voice.get()), 5), 0.0f);
    }
}

// The model keeps each pair's candidates with their features and unrolls
// each position's distance: the kept lists are the cursor's enumeration,
// and the scores are still the plain distance of a fresh extraction, early
// stops included, when positions are scored in turn and when a position's
// target and weights are redone.
// The search's join vectors are plain bytes in its nodes: their features
// and costs are those of the vectors, early stops included, under every
// selection of join weights, at database and forced positions.
TEST_F(CostModelEnu, JoinBytesGiveTheVectorsSums) {
    Join j(JoinModelCreate(ctx->ini));
    ASSERT_TRUE(j);
    std::vector<UnitRef> units;
    for (int32_t u = 1; u <= 6; ++u)
        for (uint16_t f = 1; f <= 8; ++f) units.push_back(unit(u, f));
    units.back().startTime = 1000.0f;  // no second phoneme in reach of the time
    DurRange range;
    range.low = 40.0f;
    range.high = 140.0f;
    ToneCell tone;
    tone.pair[0][0] = -3.0f;
    tone.pair[0][1] = 5.0f;
    size_t compared = 0;
    for (bool forced : {false, true})
        for (size_t a = 0; a < units.size(); a += 3)
            for (size_t b = 1; b < units.size(); b += 5) {
                JoinSide right, left;
                right.unit = &units[a];
                right.forced = forced;
                right.range = &range;
                right.tone = &tone;
                left.unit = &units[b];
                left.right = false;
                left.forced = forced;
                left.consonantVowel = true;
                left.vowelSame = &units[(a + b) % units.size()];
                left.compareDurations = b % 2 == 0;
                auto rv = JoinVectorNew(), lv = JoinVectorNew();
                alignas(4) uint8_t rb[kJoinFeatureBytes], lb[kJoinFeatureBytes];
                ASSERT_EQ(JoinFeatures(j.get(), ctx, right, rv.get()), 1);
                ASSERT_EQ(JoinFeatures(j.get(), ctx, right, rb), 1);
                ASSERT_EQ(JoinFeatures(j.get(), ctx, left, lv.get()), 1);
                ASSERT_EQ(JoinFeatures(j.get(), ctx, left, lb), 1);
                ASSERT_EQ(std::memcmp(rv->data, rb, kJoinFeatureBytes), 0);
                ASSERT_EQ(std::memcmp(lv->data, lb, kJoinFeatureBytes), 0);
                // The facts a search node keeps give the same bytes.
                UnitJoinFacts rf, lf, vf;
                UnitJoinFactsOf(ctx, *right.unit, &rf);
                UnitJoinFactsOf(ctx, *left.unit, &lf);
                UnitJoinFactsOf(ctx, *left.vowelSame, &vf);
                right.facts = &rf;
                left.facts = &lf;
                left.vowelSameFacts = &vf;
                alignas(4) uint8_t rk[kJoinFeatureBytes], lk[kJoinFeatureBytes];
                ASSERT_EQ(JoinFeatures(j.get(), ctx, right, rk), 1);
                ASSERT_EQ(JoinFeatures(j.get(), ctx, left, lk), 1);
                ASSERT_EQ(std::memcmp(rk, rb, kJoinFeatureBytes), 0);
                ASSERT_EQ(std::memcmp(lk, lb, kJoinFeatureBytes), 0);
                for (int bits = -1; bits < 16; ++bits) {
                    j->active = bits;
                    const DistanceResult all = JoinCost(j.get(), ctx, rv.get(), lv.get(), false, 0);
                    EXPECT_EQ(JoinCost(j.get(), ctx, rb, lb, false, 0).total, all.total) << bits;
                    for (float t : {0.0f, all.total * 0.5f, all.total, all.total * 2}) {
                        const DistanceResult want = JoinCost(j.get(), ctx, rv.get(), lv.get(), true, t);
                        const DistanceResult got = JoinCost(j.get(), ctx, rb, lb, true, t);
                        EXPECT_EQ(got.total, want.total) << bits << " " << t;
                        EXPECT_EQ(got.stopped, want.stopped) << bits << " " << t;
                    }
                    ++compared;
                }
            }
    EXPECT_GT(compared, 1000u);
}

TEST_F(CostModelEnu, KeptCandidatesAndUnrolledDistancesGiveThePlainSums) {
    Target m(TargetModelCreate(ctx, ctx->ini));
    ASSERT_TRUE(m);
    UnitRef first = unit(1, 1);
    const CPhonSeq* seq = DbMGetUnitSequence(ctx, &first);
    ASSERT_NE(seq, nullptr);
    Desc s(PhonDescNew(), PhonDescDestroy);
    for (uint32_t n = 1; n <= PhonSeqCount(seq); ++n) PhonSeqAppend(s->seq, *PhonSeqEntry(seq, n));
    s->count = 2;
    std::unique_ptr<DbMCursor, void (*)(DbMCursor*)> cursor(DbMOpenCursor(ctx), DbMCloseCursor);
    ASSERT_TRUE(cursor);
    const uint32_t positions = std::min<uint32_t>(PhonSeqCount(seq) - 1, 14);
    auto fresh = TargetVectorNew();
    Desc cand(PhonDescNew(), PhonDescDestroy);
    size_t compared = 0;
    auto compare = [&](uint32_t p) {
        ASSERT_EQ(DbMGetCandidates(ctx, cursor.get(), s.get()), 1);
        while (DbMNextCandidate(ctx, cursor.get(), cand.get()) == 1) {
            if (!cand->unit) continue;
            ASSERT_EQ(ExtractCandidateFeatures(ctx, cand->unit, fresh.get()), 1);
            auto plain = [&](bool stop, float t) {
                return WeightedDistance(m->targets[p].get(), fresh.get(), &m->weights[p], &m->fuzzy,
                                        m->active[p].data(), ctx, kTargetFeatureTypes, stop, t);
            };
            const DistanceResult all = plain(false, 0);
            EXPECT_EQ(TargetModelCost(m.get(), cand.get(), p, ctx, false, 0).total, all.total);
            for (float t : {all.total * 0.5f, all.total, all.total * 2}) {
                const DistanceResult want = plain(true, t), got = TargetModelCost(m.get(), cand.get(), p, ctx, true, t);
                EXPECT_EQ(got.total, want.total) << t;
                EXPECT_EQ(got.stopped, want.stopped) << t;
            }
            ++compared;
        }
        const CandidateEntry* kept = nullptr;
        uint32_t n = 0;
        ASSERT_EQ(TargetModelCandidates(m.get(), ctx, cursor.get(), s.get(), &kept, &n), 1);
        std::vector<float> whole(n);
        const bool grows = TargetModelListCosts(m.get(), p, kept, n, whole.data());
        EXPECT_TRUE(grows || n == 0);
        ASSERT_EQ(DbMGetCandidates(ctx, cursor.get(), s.get()), 1);
        uint32_t i = 0;
        for (; DbMNextCandidate(ctx, cursor.get(), cand.get()) == 1; ++i) {
            ASSERT_LT(i, n);
            const UnitRef& u = kept[i].unit;
            EXPECT_TRUE(u.utterance == cand->unit->utterance && u.firstPhone == cand->unit->firstPhone &&
                        u.database == cand->unit->database && u.startTime == cand->unit->startTime &&
                        u.duration == cand->unit->duration && u.phoneCount == cand->unit->phoneCount)
                << i;
            if (grows) {
                EXPECT_EQ(whole[i], TargetModelEntryCost(m.get(), p, kept[i].features, false, 0).total) << i;
                // The list's rule: a sum stopped at the worst kept cost x is
                // dropped when it passed x, kept when it ended on x exactly.
                for (float x : {whole[i] * 0.5f, std::nextafter(whole[i], 0.0f), whole[i],
                                std::nextafter(whole[i], 1e9f), whole[i] * 2}) {
                    DistanceResult d = TargetModelEntryCost(m.get(), p, kept[i].features, true, x);
                    if (d.stopped && d.total == x) d = TargetModelEntryCost(m.get(), p, kept[i].features, false, 0);
                    EXPECT_EQ(!(d.stopped || d.total > x), whole[i] <= x) << i << " " << x;
                }
            }
            for (float t : {0.0f, 0.05f, 0.5f, 1.0f, 1e9f})
                for (bool stop : {false, true}) {
                    const DistanceResult want = TargetModelCost(m.get(), cand.get(), p, ctx, stop, t);
                    const DistanceResult got = TargetModelEntryCost(m.get(), p, kept[i].features, stop, t);
                    EXPECT_EQ(got.total, want.total) << t;
                    EXPECT_EQ(got.stopped, want.stopped) << t;
                }
        }
        EXPECT_EQ(i, n);
    };
    // Every position set, then each scored twice in turn.
    for (uint32_t p = 0; p < positions; ++p) {
        s->first = int16_t(p + 1);
        ASSERT_EQ(TargetModelPosition(m.get(), ctx, s.get(), p), 1);
    }
    for (int round = 0; round < 2; ++round)
        for (uint32_t p = 0; p < positions; ++p) {
            s->first = int16_t(p + 1);
            compare(p);
        }
    // Position 0 redone for every diphone of the sentence in turn.
    for (uint32_t k = 0; k < positions; ++k) {
        s->first = int16_t(k + 1);
        ASSERT_EQ(TargetModelPosition(m.get(), ctx, s.get(), 0), 1);
        compare(0);
    }
    EXPECT_GT(compared, 100u);
    EXPECT_NE(ctx->candidates, nullptr);

    // A second model of the voice (another instance) is handed the lists the
    // first built, not copies.
    Target other(TargetModelCreate(ctx, ctx->ini));
    ASSERT_TRUE(other);
    std::unique_ptr<DbMCursor, void (*)(DbMCursor*)> otherCursor(DbMOpenCursor(ctx), DbMCloseCursor);
    ASSERT_TRUE(otherCursor);
    for (uint32_t k = 0; k < positions; ++k) {
        s->first = int16_t(k + 1);
        const CandidateEntry *mine = nullptr, *theirs = nullptr;
        uint32_t n = 0, n2 = 0;
        ASSERT_EQ(TargetModelCandidates(m.get(), ctx, cursor.get(), s.get(), &mine, &n), 1);
        ASSERT_EQ(TargetModelCandidates(other.get(), ctx, otherCursor.get(), s.get(), &theirs, &n2), 1);
        EXPECT_EQ(mine, theirs) << k;
        EXPECT_EQ(n, n2) << k;
    }
}

}  // namespace
