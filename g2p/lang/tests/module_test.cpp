// VCDUBG10, VCGEDG10 and VCFRFG10 as the engines meet them: through dlopen
// and their ordinals, their registration, and each language's engine
// running text through its own module.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

#include "module_rig.h"
#include "vctext.h"
#include "vctext_test_registry.h"

namespace {

struct Language {
    const char* code;
    const char* name;
    const char* module;
    const char* engine;
    const char* preprocessor;
    const char* word;      // a demonstration word
    const char* internal;  // its phoneme codes
    const char* extended;  // its H&T+ form
    int capacity;
};

const Language kLanguages[] = {
    {"DUB", "Belgian Dutch", "VCDUBG10", "VCDUBC10", "VCDUBT10", "dag", "dAH", "'dAx", 1500},
    {"GED", "German", "VCGEDG10", "VCGEDC10", "VCGEDT10", "tag", "tak", "'ta:k", 1500},
    {"FRF", "French", "VCFRFG10", "VCFRFC10", "VCFRFT10", "oui", "wi", "'wi", 1024},
};

const char kFull[] = "T=\"Pm(TTS);G(TTS);Pos(TTS);Morph(TTS);Inton(TTS);M;D(number)[=0];O(number)[=0];PV(number)[=0]\"";

void PrintTo(const Language& l, std::ostream* os) { *os << l.code; }

std::string modulePath(const Language& l) { return std::string(VC_BIN_DIR) + "/" + l.module + ".so"; }

class LanguageModule : public G2pModuleRig, public ::testing::WithParamInterface<Language> {
protected:
    LanguageModule() : G2pModuleRig(modulePath(GetParam()), kFull) {}
};

// Each language's engine and preprocessor with its own module, the test
// voice font and dictionary engine; returns the pm: lines joined.
std::string runEngine(const Language& l, const std::string& text, std::string* all = nullptr) {
    const std::string bin = std::string(VC_BIN_DIR) + "/";
    for (const char* m : {l.engine, l.preprocessor, l.module}) vctexttest::registerModule(bin + m + ".so");
    const std::string base = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\";
    const std::string test = std::string(VC_TEST_DIR) + "/";
    vctexttest::setString(plat::kRegLocalMachine, base + "Core", "Dictionary Engine", test + "lcetestdict.so");
    const std::string id = "{6E7E57F0-0000-4000-8000-000000005354}";
    vctexttest::setString(plat::kRegLocalMachine, base + "Voice\\" + l.code, "TestVoice", id);
    vctexttest::setString(plat::kRegClassesRoot, "CLSID\\" + id + "\\MiscInfo", "Name", test + "lcetestvf.so");

    vctext::LanguageConfig c;
    std::string error;
    EXPECT_TRUE(vctext::ReadLanguageConfig(l.code, &c, &error)) << error;
    EXPECT_EQ(c.g2p, bin + l.module + ".so");
    vctext::Options o;
    o.language = l.code;
    o.utf8 = true;
    std::string out, err;
    EXPECT_EQ(vctext::Run(o, text, &out, &err), 0) << err;
    EXPECT_EQ(err.find("stand"), std::string::npos) << err;
    if (all) *all = out;
    std::istringstream lines(out);
    std::string pm;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("pm: ", 0) == 0) pm += line.substr(4) + "|";
    return pm;
}

}  // namespace

TEST_P(LanguageModule, OrdinalsAndNamesAgree) { ExpectG2pOrdinals(module_); }

TEST_P(LanguageModule, SixtyFourInstancesAndBadHandles) { ExpectSixtyFourInstances(); }

TEST_P(LanguageModule, RegistrationRoundTrip) { ExpectG2pRegistration(modulePath(GetParam()), GetParam().code, GetParam().name); }

TEST_P(LanguageModule, UnitsAreTranscribedOnBothRoads) {
    const Language& l = GetParam();
    const int32_t h = open();
    ASSERT_EQ(h, 1);
    const std::string unit = std::string("([T=\"Pm(TTS);M(number)\"](\x05") + l.word + "\x05;1))";
    auto full = transcribe(h, unit);
    ASSERT_EQ(full.first, 0);
    EXPECT_NE(full.second.find(l.internal), std::string::npos) << full.second;
    // Pm(H&T+) goes through the phoneme-string driver and module A.
    ASSERT_EQ(setMode_(h, "T=\"Pm(H&T+)\""), 0);
    auto plus = transcribe(h, unit);
    ASSERT_EQ(plus.first, 0);
    EXPECT_NE(plus.second.find(std::string("\"]") + l.extended + ")"), std::string::npos) << plus.second;
    // The tracks have their ids back: the next unit works too.
    auto again = transcribe(h, unit);
    EXPECT_EQ(again, plus);
}

// A unit that fills the build's tracks (1024 positions in French) comes
// back whole or is refused; one past them is refused.
TEST_P(LanguageModule, UnitsAtTheCapacityEndCleanly) {
    const Language& l = GetParam();
    const int32_t h = open();
    ASSERT_EQ(h, 1);
    for (int n : {l.capacity - 8, l.capacity - 4, l.capacity - 1, l.capacity, l.capacity + 10}) {
        std::string text;
        while (int(text.size()) < n) text += std::string(l.word) + " ";
        text.resize(size_t(n));
        for (const char* mode : {kFull, "T=\"Pm(H&T+)\""}) {
            ASSERT_EQ(setMode_(h, mode), 0);
            auto r = transcribe(h, "([T=\"Pm(TTS)\"](\x05" + text + "\x05))");
            const bool plus = mode != kFull;
            if (r.first == 0) EXPECT_NE(r.second.find(plus ? l.extended : l.internal), std::string::npos) << n;
            else EXPECT_EQ(r.first, 1) << n;
        }
    }
    // And the instance still works.
    ASSERT_EQ(setMode_(h, "T=\"Pm(H&T+)\""), 0);
    auto after = transcribe(h, std::string("([T=\"Pm(TTS)\"](\x05") + l.word + "\x05))");
    ASSERT_EQ(after.first, 0);
    EXPECT_NE(after.second.find(l.extended), std::string::npos) << after.second;
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageModule, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.code); });

TEST(DubModuleWithEngine, TextRunsEndToEnd) {
    vctest::TestEnv env;
    std::string out;
    // Words by the letter rules in the H&T+ notation; a comma is a pause.
    EXPECT_EQ(runEngine(kLanguages[0], "ja, goed. dag huis!", &out), "'ja#_'Gut._'dAx_'h^&ys!|") << out;
    // Phonetic input in the H&T+ notation, read by the scanner (the engine
    // hands it over without its annotations).
    EXPECT_EQ(runEngine(kLanguages[0], "ja \x1b/+h E&i n~[100]\x1b/+ dag", &out), "'ja___hE&inj___'dAx___|") << out;
}

// A compound of the Belgian Dutch decomposition lexicon is split and each
// part read as a word: the first part keeps the stress, the others a
// secondary one, a linking s joins the part before it and the seams are
// syllable boundaries; a sequence the category grammar refuses stays one
// word. (The words are none of the word list's, which lexicon 2 may hold
// whole.)
TEST(DubModuleWithEngine, SplitsACompoundOfItsDecompositionLexicon) {
    vctest::TestEnv env;
    EXPECT_EQ(runEngine(kLanguages[0], "deurhuis boekswinkel shuis", nullptr),
              "'de+r.'2h^&ys_'buks.'2wInK.k$l_'sh^&ys|");
}

// A Swedish compound of parts of lexicon 9 is split and each part read by the
// rules as a word: the second keeps its long vowel under a secondary stress,
// the first takes the second accent, and the seam is a syllable boundary.
// A word no split covers stays one word.
TEST(SwsModuleWithEngine, SplitsACompoundOfItsDecompositionLexicon) {
    vctest::TestEnv env;
    const Language sws{"SWS", "Swedish", "VCSWSG10", "VCSWSC10", "VCSWST10", "", "", "", 1500};
    // Made up: a word of the word list may be a whole word of lexicon 3.
    EXPECT_EQ(runEngine(sws, "fotvagn", nullptr), "'fu:2t.'2VanKn|");
    EXPECT_EQ(runEngine(sws, "skolg\xc3\xa5rdar fotvagnx", nullptr), "'sku:2l.'2go:.d+ar_'fO2.tVanKnks|");
}

TEST(GedModuleWithEngine, TextRunsEndToEnd) {
    vctest::TestEnv env;
    std::string out;
    EXPECT_EQ(runEngine(kLanguages[1], "ja, wie geht es? guten tag!", &out),
              "'ja:#_'vi:_'ge:t_'Es?_'gu:.t$n_'ta:k!|")
        << out;
    // A compound of two lexicon-4 parts, split by procedure 42; the letter
    // rules then read each part as a word, the second with a secondary
    // stress, and the seam is a syllable boundary.
    EXPECT_EQ(runEngine(kLanguages[1], "haustag", &out), "'ha&us.'2ta:k|") << out;
    // Phonetic input is left to the scanner; an affricate is two sounds. The
    // rules lengthen the words around the segment, before it or after it.
    EXPECT_EQ(runEngine(kLanguages[1], "ja \x1b/+t&s a&i t\x1b/+ Katze", &out), "'ja:__tsa&it__'ka.ts$_________|") << out;
    EXPECT_EQ(runEngine(kLanguages[1], "\x1b/+t&s a&i t\x1b/+ tag", &out), "_tsa&it__'ta:k_________|") << out;
}

TEST(FrfModuleWithEngine, TextRunsEndToEnd) {
    vctest::TestEnv env;
    std::string out;
    EXPECT_EQ(runEngine(kLanguages[2], "bonjour. oui, merci!", &out), "bO%~.'ZuR._'wi#_mER.'si!|") << out;
    // Accented letters are read at their code page 437 positions; other
    // signs come back as they were written.
    EXPECT_EQ(runEngine(kLanguages[2], "d\xc3\xa9j\xc3\xa0 vu, \xc2\xab non \xc2\xbb", &out),
              "de.'Za_'vy#_\xc2\xab_'nO%~_\xc2\xbb|")
        << out;
    // Phonetic input after words whose length the rules change.
    EXPECT_EQ(runEngine(kLanguages[2], "merci bonjour \x1b/+'wi\x1b/+ merci", &out),
              "mER.'si_bO%~.'ZuR___'wi___mER.'si__|") << out;
}
