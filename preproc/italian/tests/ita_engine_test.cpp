// The Italian preprocessor driven by the engine's synthesis core: the core
// binds it by ordinal, hands it its resources and pumps its messages.
#include "engine_host.h"

using namespace lce;
using tpptest::Unit;

namespace {

class ItaEngineTest : public tpptest::EngineHost {
protected:
    void SetUp() override { host("VCITIT10.so"); }
};

TEST_F(ItaEngineTest, SentencesAndAbbreviations) {
    auto us = all("Il Sig. Rossi \xE8 arrivato. Poi \xE8 partito con il Dott. Bianchi.");
    ASSERT_EQ(us.size(), 2u);
    EXPECT_EQ(us[0].kind, kMsgText);
    EXPECT_EQ(us[0].text, "Il signor Rossi \x8A arrivato.");
    EXPECT_EQ(us[1].textPos, 26);
    EXPECT_EQ(us[1].text, "Poi \x8A partito con il dottor Bianchi.");
}

TEST_F(ItaEngineTest, TonesBookmarksAndSwitches) {
    auto us = all("Buon giorno. \x1B" "B3 Arrivederci \x1BN42a tutti. \x1B%SWS");
    ASSERT_EQ(us.size(), 4u);
    EXPECT_EQ(us[0].text, "Buon giorno.");
    EXPECT_EQ(us[1].kind, kMsgBeep);
    EXPECT_EQ(us[1].textPos, 13);
    EXPECT_EQ(us[2].text, "Arrivederci a tutti.");
    EXPECT_EQ(us[2].markers, 2);  // the message and the bookmark
    EXPECT_EQ(us[3].result, kPumpSwitchTpp);
    EXPECT_EQ(us[3].name, "sws");
}

TEST_F(ItaEngineTest, ReadModeAndMaskThroughTheCore) {
    ASSERT_EQ(SdkLibSetReadMode(inst, 1), 0);
    EXPECT_EQ(SdkLibGetReadMode(inst), 1);
    ASSERT_EQ(SdkLibSetMrkMode(inst, 0xFFFB), 0);  // words too
    auto us = all("uno due");
    ASSERT_EQ(us.size(), 2u);
    EXPECT_EQ(us[0].text, "uno");
    EXPECT_EQ(us[0].markers, 2);
    EXPECT_EQ(us[1].text, " due");
}

}  // namespace
