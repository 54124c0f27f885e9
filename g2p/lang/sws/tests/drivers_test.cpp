// The Swedish drivers through the module table, with the demonstration
// program, on track tables as a host hands them over.
#include <gtest/gtest.h>

#include "sws_rig.h"

namespace {

class SwsDrivers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data_ = new G2pSwsData;
        ASSERT_TRUE(data_->load(SWS_DATA_DIR)) << data_->report;
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }
    void SetUp() override {
        G2pSetProgram(&data_->program);
        ASSERT_EQ(G2pModuleCreate(0, 0, 0, kG2pHeapId, &module_), kG2pOk);
    }
    void TearDown() override {
        G2pModuleDestroy(module_);
        G2pSetProgram(nullptr);
    }
    G2pErrorCode drive(int slot, CTrackTable* t) {
        return reinterpret_cast<G2pDriverFn>(kG2pSwsModuleTable.slot[slot])(module_, t);
    }

    static G2pSwsData* data_;
    G2pModule* module_ = nullptr;
};

G2pSwsData* SwsDrivers::data_ = nullptr;

}  // namespace

TEST_F(SwsDrivers, TheModuleTableHasTheSwedishDrivers) {
    const G2pModuleTable& t = kG2pSwsModuleTable;
    for (int s = 0; s < 18; ++s) {
        const bool filled = s == 4 || s == 5 || s == 12 || s == 13 || s == 14 || s == 15;
        EXPECT_EQ(t.slot[s] != nullptr, filled) << s;
    }
    EXPECT_EQ(t.slot[13], reinterpret_cast<G2pAnyFn>(&G2pSwsDriveGraphemes));
    EXPECT_EQ(t.slot[14], reinterpret_cast<G2pAnyFn>(&G2pDriveModuleA));
    EXPECT_EQ(t.slot[15], reinterpret_cast<G2pAnyFn>(&G2pSwsDrivePhonemeString));
}

TEST_F(SwsDrivers, GraphemesOfTheRawTrackBecomePhonemes) {
    SwsTables s;
    s.text(6, "hej du, god dag x");
    ASSERT_EQ(drive(13, s.t), kG2pOk);
    EXPECT_EQ(s.item(6), nullptr);
    EXPECT_EQ(s.text(8), "'hZj 'dq, 'gud 'dag 'ks");
    EXPECT_EQ(s.text(7), "~hej ~du, ~god ~dag ~x~");  // the graphemes along
    EXPECT_EQ(s.item(9)->length, 23);
}

TEST_F(SwsDrivers, SayAsCodesGoInBeforeTheRules) {
    SwsTables s;
    const std::string names("number_cardinal\0", 16);
    s.hostTrack(39, std::vector<uint8_t>(names.begin(), names.end()));
    s.index({{kG2pSayAsKind, 4, 0}}, 6);
    s.text(6, "hej 12");
    ASSERT_EQ(drive(13, s.t), kG2pOk);
    EXPECT_EQ(s.text(8), "'hZj \x1EN1 'tOlv\x1F");
}

TEST_F(SwsDrivers, MarkersStayWithTheirPositions) {
    // Index entries at "du" and "dag": their counts are in track 12 after,
    // moved with the words when stress marks go in before them.
    SwsTables s;
    s.hostTrack(39, {0});
    s.index({{0x10, 4, 0}, {0x10, 4, 0}, {0x10, 12, 0}}, 15);
    s.text(6, "hej du, god dag");
    ASSERT_EQ(drive(13, s.t), kG2pOk);
    const auto* c = static_cast<const uint8_t*>(s.item(12)->data);
    ASSERT_EQ(s.text(8), "'hZj 'dq, 'gud 'dag");
    EXPECT_EQ(c[6], 2);
    EXPECT_EQ(c[16], 1);
}

namespace {

// A program top that raises the M(number) total.
bool raiseCounts(G2pRuleContext* ctx, int16_t* first, int16_t*) {
    ctx->valueTrack[*first - 1] += 1;
    return true;
}

}  // namespace

TEST_F(SwsDrivers, ARaisedCountIsAnError) {
    G2pProgram raising = data_->program;
    raising.main = &raiseCounts;
    module_->program = &raising;
    SwsTables s;
    s.text(6, "hej");
    EXPECT_EQ(drive(13, s.t), kG2pInternalError);
    EXPECT_EQ(module_->ctx, nullptr);  // the context ended
}

TEST_F(SwsDrivers, WideTextThroughThePhonemeStringDriver) {
    SwsTables s;
    s.wide(u"hej \u00E5");
    ASSERT_EQ(drive(15, s.t), kG2pOk);
    EXPECT_EQ(s.item(23), nullptr);
    EXPECT_EQ(s.item(7), nullptr);
    EXPECT_EQ(s.text(14), "'hEj_'o:");
    // Without track 23 the raw track is the input.
    SwsTables r;
    r.text(6, "du");
    ASSERT_EQ(drive(15, r.t), kG2pOk);
    EXPECT_EQ(r.text(14), "'du0:");
    // An empty text is the status after the context ended.
    SwsTables e;
    e.wide(u"");
    EXPECT_EQ(drive(15, e.t), kG2pNothingToTranscribe);
    EXPECT_EQ(module_->ctx, nullptr);
}

TEST_F(SwsDrivers, PhoneticInputGoesThroughProcedure34) {
    SwsTables s;
    s.text(6, "ja \x11/+h E j A:[120(10,150)]\x11/+ du");
    ASSERT_EQ(drive(15, s.t), kG2pOk);
    EXPECT_EQ(s.text(14), "'jA:_hEjA:[120(10,150)]_'du0:");
}

TEST_F(SwsDrivers, AWideTextThatDoesNotFitKeepsTrack23) {
    SwsTables s;
    s.wide(std::u16string(400, u'\u2122'));  // " varumärke " each
    EXPECT_EQ(drive(15, s.t), kG2pBufferTooSmall);
    EXPECT_NE(s.item(23), nullptr);
    EXPECT_EQ(s.item(6), nullptr);
    EXPECT_EQ(module_->ctx, nullptr);
}
