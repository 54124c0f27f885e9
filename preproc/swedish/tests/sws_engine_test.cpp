// The Swedish preprocessor driven by the engine's synthesis core, with the
// engine's own table of eleven resources (whose entry 8 is no function).
#include "engine_host.h"

using namespace lce;
using tpptest::Unit;

namespace {

class SwsEngineTest : public tpptest::EngineHost {
protected:
    void SetUp() override { host("VCSWST10.so"); }
};

TEST_F(SwsEngineTest, PassagesAndSymbolWordsReachTheCore) {
    const char text[] = "Hej. \x1B[TE]abc\x1B[\\TE] \xE5t \x1BN7ost.";
    ASSERT_EQ(SdkLibQueueText(inst, text, static_cast<int32_t>(strlen(text)), kQueueComplete), 0);
    std::vector<Unit> units;
    for (int i = 0; i < 20; ++i) {
        Unit u = pump();
        if (u.result == kPumpNoMoreInput) break;
        ASSERT_EQ(u.result, 0);
        units.push_back(u);
    }
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].text, "Hej.");
    EXPECT_EQ(units[1].kind, kMsgText);
    EXPECT_EQ(units[1].text, "\x1E" "teabc\x1F" "te \x86t ost.");
    EXPECT_EQ(units[1].textPos, 5);
    EXPECT_EQ(units[1].markers, 2);  // the message and the bookmark
}

TEST_F(SwsEngineTest, ANewTextCountsFromItsStart) {
    const char first[] = "Ett. Tv\xE5.";
    ASSERT_EQ(SdkLibQueueText(inst, first, static_cast<int32_t>(strlen(first)), kQueueComplete), 0);
    EXPECT_EQ(pump().text, "Ett.");
    EXPECT_EQ(pump().text, "Tv\x86.");
    EXPECT_EQ(pump().result, kPumpNoMoreInput);
    ASSERT_EQ(SdkLibQueueText(inst, "Tre.", 4, kQueueComplete), 0);
    const Unit u = pump();
    EXPECT_EQ(u.text, "Tre.");
    EXPECT_EQ(u.textPos, 0);
}

}  // namespace
