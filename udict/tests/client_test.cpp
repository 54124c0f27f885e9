// The engines' dictionary client on the real engine module: adding, saving
// and loading again, and searches that hand the engine a word it writes to.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lce/udict_client.h"
#include "platform/hresult.h"
#include "platform/module.h"
#include "vc_test_env.h"

namespace {

const std::string kModule = std::string(VC_BIN_DIR) + "/VCDCT10.so";

class UDctClientOnModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ModuleHandle m = plat::moduleLoad(kModule);
        ASSERT_NE(m, nullptr) << plat::moduleError();
        auto reg = reinterpret_cast<plat::HRESULT (*)()>(plat::moduleOrdinal(m, 200));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), plat::kSOk);
        plat::moduleFree(m);
    }
    vctest::TestEnv env_;
};

TEST_F(UDctClientOnModuleTest, AddSaveAndLoadAgain) {
    CUDctClient c;
    ASSERT_EQ(c.BoundCount(), 14);
    const int32_t a = c.OpenUDctEngine(16), b = c.OpenUDctEngine(16);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    c.SetEngines(a, b);
    const std::string src = env_.path("s.txt"), first = env_.path("first.dic"), second = env_.path("second.dic");
    vctest::writeFile(src, "[Header]\nDictionary Name=Client\nLanguage=English\n[Data]\nzorp /+'zO\n");
    ASSERT_EQ(c.GenerateUDct(src.c_str(), first.c_str(), 0), 1);
    int32_t id = 0;
    ASSERT_GE(c.LoadDict(&id, first.c_str(), 0, 0), 0);
    EXPECT_EQ(c.AddEntry(id, "Blorf", "/+'blOrf"), 1);
    EXPECT_EQ(c.AddEntry(id, "Blorf", "/+'x"), -10);
    ASSERT_EQ(c.SaveDict(id, second.c_str(), 0), 1);
    ASSERT_EQ(c.UnloadDict(id), 1);
    ASSERT_GE(c.LoadDict(&id, second.c_str(), 0, 0), 0);
    char word[41], transcription[CUDctClient::kTranscriptionRoom];
    ASSERT_EQ(c.GetEntry(id, 0, word, transcription), 1);
    EXPECT_STREQ(word, "zorp");
    EXPECT_STREQ(transcription, "/+'zO");
    ASSERT_EQ(c.GetEntry(id, 1, word, transcription), 1);
    EXPECT_STREQ(word, "Blorf");
    EXPECT_STREQ(transcription, "/+'blOrf");
    // A caseless hit writes the stored spelling into the engine's copy, never
    // into the caller's (read-only) text.
    static const char kAsked[] = "BLORF";
    int16_t dict = 0, length = 0;
    char found[1100];
    EXPECT_EQ(c.SearchUDctEntry(static_cast<int16_t>(b), &dict, 0, kAsked, found, &length), 1);
    EXPECT_STREQ(kAsked, "BLORF");
    EXPECT_EQ(length, static_cast<int16_t>(strlen(found)));
    EXPECT_EQ(c.SearchUDctEntry(static_cast<int16_t>(b), &dict, 1, kAsked, found, &length), -2);
    EXPECT_EQ(c.SearchUDctEntry(static_cast<int16_t>(b), &dict, 0, std::string(60, 'b').c_str(), found, &length),
              -2);
    c.UnloadDict(-1);
    EXPECT_EQ(c.CloseUDctEngine(static_cast<int16_t>(a)), 1);
    EXPECT_EQ(c.CloseUDctEngine(static_cast<int16_t>(b)), 1);
}

}  // namespace
