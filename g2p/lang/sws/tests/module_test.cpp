// VCSWSG10 as the engine meets it: through dlopen and its ordinals, its
// registration, and the Swedish engine running text through it.
#include <gtest/gtest.h>

#include <sstream>

#include "module_rig.h"
#include "vctext.h"
#include "vctext_test_registry.h"

namespace {

const std::string kModule = std::string(VC_BIN_DIR) + "/VCSWSG10.so";
const char kFull[] = "T=\"Pm(TTS);G(TTS);Pos(TTS);Morph(TTS);Inton(TTS);M;D(number)[=0];O(number)[=0];PV(number)[=0]\"";

class SwsModule : public G2pModuleRig {
protected:
    SwsModule() : G2pModuleRig(kModule, kFull) {}
};

}  // namespace

TEST_F(SwsModule, OrdinalsAndNamesAgree) { ExpectG2pOrdinals(module_); }

TEST_F(SwsModule, SixtyFourInstancesAndBadHandles) { ExpectSixtyFourInstances(); }

TEST(SwsModuleRegistration, VcregsvrWritesAndRemovesTheG2pKey) {
    ExpectG2pRegistration(kModule, "SWS", "Swedish");
}

TEST_F(SwsModule, UnitsAreTranscribedOnBothRoads) {
    const int32_t h = open();
    ASSERT_EQ(h, 1);
    // Words that the generated lexicon 3 leaves to the rules (they agree
    // with the phonemizer), so the figures hold with or without it.
    const std::string unit = "([L=sw,C=SWE,V=1.01,T=\"Pm(TTS);M(number)\"](\x05hej bil\x05;1))";
    auto full = transcribe(h, unit);
    ASSERT_EQ(full.first, 0);
    EXPECT_NE(full.second.find("hZj 'bil"), std::string::npos) << full.second;
    // Pm(H&T+) goes through the phoneme-string driver and module A.
    ASSERT_EQ(setMode_(h, "T=\"Pm(H&T+)\""), 0);
    auto plus = transcribe(h, unit);
    ASSERT_EQ(plus.first, 0);
    EXPECT_NE(plus.second.find("'hEj_'bi:l"), std::string::npos) << plus.second;
    // The instance's tracks have their ids back: the next unit works too.
    auto again = transcribe(h, "([T=\"Pm(TTS)\"](\x05god dag\x05))");
    ASSERT_EQ(again.first, 0);
    EXPECT_NE(again.second.find("'gu:d_'dA:g"), std::string::npos) << again.second;
    ASSERT_EQ(setMode_(h, kFull), 0);
    auto blank = transcribe(h, "([T=\"Pm(TTS)\"](\x05   \x05))");
    EXPECT_EQ(blank.first, 0) << blank.second;
}

// The Swedish engine, preprocessor and this module found through the
// registry, with the test voice font and dictionary engine.
TEST(SwsModuleWithEngine, TextRunsEndToEnd) {
    vctest::TestEnv env;
    const std::string bin = std::string(VC_BIN_DIR) + "/";
    for (const char* m : {"VCSWSC10", "VCSWST10", "VCSWSG10"}) vctexttest::registerModule(bin + m + ".so");
    const std::string base = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\";
    const std::string test = std::string(VC_TEST_DIR) + "/";
    vctexttest::setString(plat::kRegLocalMachine, base + "Core", "Dictionary Engine", test + "lcetestdict.so");
    const std::string id = "{6E7E57F0-0000-4000-8000-000000005353}";
    vctexttest::setString(plat::kRegLocalMachine, base + "Voice\\SWS", "TestVoice", id);
    vctexttest::setString(plat::kRegClassesRoot, "CLSID\\" + id + "\\MiscInfo", "Name", test + "lcetestvf.so");

    vctext::LanguageConfig c;
    std::string error;
    ASSERT_TRUE(vctext::ReadLanguageConfig("SWS", &c, &error)) << error;
    EXPECT_EQ(c.g2p, bin + "VCSWSG10.so");

    vctext::Options o;
    o.language = "SWS";
    o.utf8 = true;
    std::string out, err;
    ASSERT_EQ(vctext::Run(o, "hej bil. god dag!", &out, &err), 0) << err;
    EXPECT_EQ(err.find("stand"), std::string::npos) << err;
    std::istringstream lines(out);
    std::string pm;
    int words = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("pm: ", 0) == 0) pm += line.substr(4);
        if (line.rfind("mrk: 2 ", 0) == 0) ++words;
    }
    // The words in the H&T+ notation, a word marker each.
    EXPECT_EQ(pm, "'hEj_'bi:l._'gu:d_'dA:g!") << out;
    EXPECT_EQ(words, 4) << out;

    // Phonetic input in the H&T+ notation, read by procedure 34.
    ASSERT_EQ(vctext::Run(o, "ja \x1b/+h E j A:[120(10,150)]\x1b/+ bil", &out, &err), 0) << err;
    EXPECT_NE(out.find("pm: 'jA:__hEjA:__'bi:l"), std::string::npos) << out;
}
