// VCSPEG10 as the engine meets it: through dlopen and its ordinals, its
// registration, the SpeL6 column, and the Spanish engine running text
// through it.
#include <gtest/gtest.h>

#include <sstream>

#include "lce/core.h"
#include "lce/g2p_funcs.h"
#include "lce/language.h"
#include "module_rig.h"
#include "vctext.h"
#include "vctext_test_registry.h"

using namespace lce;

namespace {

const std::string kModule = std::string(VC_BIN_DIR) + "/VCSPEG10.so";
const char kFull[] =
    "T=\"Pm(TTS);G(TTS);Pos(TTS);Morph(TTS);Inton(TTS);SpeL6(TTS);M;D(number)[=0];O(number)[=0];PV(number)[=0]\"";
const std::string kUnit = "([L=es,C=ESP,V=1.01,T=\"Pm(TTS);M(number)\"](\x05hola casa\x05;1))";

class SpeModule : public G2pModuleRig {
protected:
    SpeModule() : G2pModuleRig(kModule, kFull) {}
};

}  // namespace

TEST_F(SpeModule, OrdinalsAndNamesAgree) { ExpectG2pOrdinals(module_); }

TEST_F(SpeModule, SixtyFourInstancesAndBadHandles) { ExpectSixtyFourInstances(); }

TEST(SpeModuleRegistration, VcregsvrWritesAndRemovesTheG2pKey) {
    ExpectG2pRegistration(kModule, "SPE", "Spanish");
}

TEST_F(SpeModule, TheAnswerCarriesSpeL6) {
    const int32_t h = open();
    ASSERT_EQ(h, 1);
    auto full = transcribe(h, kUnit);
    ASSERT_EQ(full.first, 0);
    EXPECT_NE(full.second.find("SpeL6(TTS)"), std::string::npos) << full.second;
    // The unit's first stress mark has a segment of its own; then the words
    // with 1 in SpeL6 under each stressed vowel.
    EXPECT_NE(full.second.find("o-la 'ka-sa"), std::string::npos) << full.second;
    EXPECT_NE(full.second.find("1~   ~ 1~  "), std::string::npos) << full.second;
    // Without SpeL6 in the list the row is the plain full one.
    ASSERT_EQ(setMode_(h, "T=\"Pm(TTS);G(TTS);Pos(TTS);Morph(TTS);M;D(number)[=0];O(number)[=0];PV(number)[=0]\""), 0);
    auto plain = transcribe(h, kUnit);
    ASSERT_EQ(plain.first, 0);
    EXPECT_EQ(plain.second.find("SpeL6"), std::string::npos) << plain.second;
    // A refused list keeps SpeL6 written as before.
    ASSERT_EQ(setMode_(h, kFull), 0);
    EXPECT_EQ(setMode_(h, "T=\"Pos(TTS)\""), 1);
    EXPECT_NE(transcribe(h, kUnit).second.find("SpeL6(TTS)"), std::string::npos);
}

// The full answer, SpeL6 included, is input the module takes back as it
// stands: the engine speaks its own full transcriptions that way.
TEST_F(SpeModule, TheFullAnswerReadsBackAsItStands) {
    const int32_t h = open();
    ASSERT_EQ(h, 1);
    const auto full = transcribe(h, kUnit);
    ASSERT_EQ(full.first, 0);
    const auto again = transcribe(h, full.second);
    ASSERT_EQ(again.first, 0) << full.second;
    EXPECT_EQ(again.second, full.second);
}

TEST_F(SpeModule, HtPlusGoesThroughThePhonemeStringDriver) {
    const int32_t h = open("T=\"Pm(H&T+)\"");
    ASSERT_EQ(h, 1);
    const std::string unit = "([L=es,C=ESP,V=1.01,T=\"Pm(TTS)\"](\x05gracias hola\x05))";
    auto plus = transcribe(h, unit);
    ASSERT_EQ(plus.first, 0);
    EXPECT_NE(plus.second.find("'gr6a.Tjas_'o.la"), std::string::npos) << plus.second;
    // The tracks have their ids back: the next unit works too.
    auto again = transcribe(h, unit);
    ASSERT_EQ(again.first, 0);
    EXPECT_NE(again.second.find("'gr6a.Tjas_'o.la"), std::string::npos) << again.second;
}

// The Spanish engine's core with this module's exports: the unit's SpeL6
// track lands in the engine's column and reaches the voice font.
namespace {
std::string g_speL6;
int32_t vfOpen() { return 1; }
int32_t vfClose(int32_t) { return 0; }
int32_t vfP2Tic(int32_t, VfPhonInput* in, TtsMrkList*) {
    g_speL6 = in->speL6 ? std::string(in->speL6, static_cast<size_t>(in->last)) : "<none>";
    return 0;
}
int32_t vfGetCaps(int32_t code, void* record) {
    if (code != 2) return -3;
    *static_cast<int16_t*>(record) = 11;
    return 0;
}
}  // namespace

TEST_F(SpeModule, TheEngineReadsSpeL6IntoItsColumn) {
    SdkLibSetLanguage(&kLceLanguageSPE);
    ASSERT_EQ(SdkLibSetG2pFuncs(open_, open_, close_, transcribe_, caps_, setMode_, 0, configUtf_), 0);
    VfFuncTable vf{};
    vf.vfOpen = vfOpen;
    vf.vfClose = vfClose;
    vf.vfP2Tic = vfP2Tic;
    vf.vfGetCaps = vfGetCaps;
    SdkLibInst* inst = nullptr;
    ASSERT_EQ(SdkLibCreate(&inst, &vf, nullptr), 0);
    int32_t n = 0;
    EXPECT_EQ(SdkLibSpeakPhonetic(inst, kUnit.c_str(), &n), 0);
    EXPECT_EQ(SdkLibProsody(inst), 0);
    EXPECT_EQ(std::string(inst->pmColumn, 12), "'o-la 'ka-sa");
    EXPECT_EQ(std::string(inst->speL6Column, 12), "~1~   ~ 1~  ");
    EXPECT_EQ(g_speL6.substr(0, 12), "~1~   ~ 1~  ");
    SdkLibDestroy(inst);
    SdkLibSetLanguage(nullptr);
}

// The Spanish engine, preprocessor and this module found through the
// registry, with the test voice font and dictionary engine.
TEST(SpeModuleWithEngine, TextRunsEndToEnd) {
    vctest::TestEnv env;
    const std::string bin = std::string(VC_BIN_DIR) + "/";
    for (const char* m : {"VCSPEC10", "VCSPET10", "VCSPEG10"}) vctexttest::registerModule(bin + m + ".so");
    const std::string base = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\";
    const std::string test = std::string(VC_TEST_DIR) + "/";
    vctexttest::setString(plat::kRegLocalMachine, base + "Core", "Dictionary Engine", test + "lcetestdict.so");
    const std::string id = "{6E7E57F0-0000-4000-8000-000000005350}";
    vctexttest::setString(plat::kRegLocalMachine, base + "Voice\\SPE", "TestVoice", id);
    vctexttest::setString(plat::kRegClassesRoot, "CLSID\\" + id + "\\MiscInfo", "Name", test + "lcetestvf.so");

    vctext::LanguageConfig c;
    std::string error;
    ASSERT_TRUE(vctext::ReadLanguageConfig("SPE", &c, &error)) << error;
    EXPECT_EQ(c.g2p, bin + "VCSPEG10.so");

    vctext::Options o;
    o.language = "SPE";
    o.utf8 = true;
    std::string out, err;
    ASSERT_EQ(vctext::Run(o, "hola casa. gracias!", &out, &err), 0) << err;
    EXPECT_EQ(err.find("stand"), std::string::npos) << err;
    std::istringstream lines(out);
    std::string pm;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("pm: ", 0) == 0) pm += line.substr(4);
    EXPECT_EQ(pm, "'o.la_'ka.sa._'gr6a.Tjas") << out;  // no symbol for the exclamation mark
    // Accented letters reach the rules at their internal codes.
    ASSERT_EQ(vctext::Run(o, "buenos d\xC3\xAD" "as", &out, &err), 0) << err;
    EXPECT_NE(out.find("pm: 'bwe.nos_'di.as"), std::string::npos) << out;
}
