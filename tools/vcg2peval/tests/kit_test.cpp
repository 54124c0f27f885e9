// The measure through the kit: the judged list's block, the alignment of the
// kit's words with the phonemizer's, and the verdict of a judged word; then
// everyday prose of each language read through vcsay with the kit
// registered in the test's own registry.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "compare.h"
#include "kit.h"
#include "prose.h"
#include "phonemizer.h"
#include "platform/process.h"
#include "vc_test_env.h"

namespace {

TEST(KitMeasure, TheJudgedBlockGivesEachWordItsReadings) {
    const std::string readme =
        "# French\n"
        "Some text\tthat is\tnot the block\n"
        "```phonemizer-wrong\n"
        "# word, our reading, why\n"
        "Paris\tpa.'Ri\tno liaison after a name\n"
        "\n"
        "\xc3\x89tats\te.'tA\tread alone\n"
        "paris\tpa.'Riz\ta second reading\n"
        "football\tfut.'bOl\n"
        "```\n"
        "after\tthe\tblock\n";
    const vcg2peval::Judged j = vcg2peval::ReadJudged(readme);
    ASSERT_EQ(j.readings.size(), 2u);
    EXPECT_EQ(j.readings.at("paris"), (std::vector<std::string>{"pa.'Ri", "pa.'Riz"}));
    EXPECT_EQ(j.readings.at("\xc3\xa9tats"), std::vector<std::string>{"e.'tA"});
    EXPECT_EQ(j.bad, std::vector<std::string>{"football\tfut.'bOl"});
    EXPECT_TRUE(vcg2peval::ReadJudged("paris\tpa.'Ri\twhy\n").readings.empty());
}

TEST(KitMeasure, AlignsWordsTheOtherSideJoinsOrLacks) {
    const vcg2peval::Language& frf = *vcg2peval::FindLanguage("FRF");
    auto htp = [&](std::vector<std::string> words) {
        std::vector<vcg2peval::Reading> out;
        for (const std::string& w : words) out.push_back(vcg2peval::ReadingOfHtp(frf, w));
        return out;
    };
    // "à l'heure" as two words and three; a word the second lacks.
    const auto a = htp({"A", "l'9R", "pa.'Ri", "'vil"});
    const auto b = htp({"A", "l", "'9R", "pa.'Ri"});
    const std::vector<vcg2peval::Match> m = vcg2peval::AlignReadings(a, b);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].b1 - m[0].b0, 1u);
    EXPECT_EQ(m[1].a1 - m[1].a0, 1u);
    EXPECT_EQ(m[1].b0, 1u);
    EXPECT_EQ(m[1].b1, 3u);
    EXPECT_EQ(m[3].a0, 3u);
    EXPECT_EQ(m[3].b0, m[3].b1);  // "ville": the second has none
    EXPECT_TRUE(vcg2peval::AlignReadings({}, {}).empty());
}

TEST(KitMeasure, AJudgedWordIsRightOnlyAsListedAndWrongAsThePhonemizerReadsIt) {
    const vcg2peval::Language& frf = *vcg2peval::FindLanguage("FRF");
    ASSERT_TRUE(vcg2peval::PhonemizerStart(frf.voice));
    vcg2peval::RulesOnly rules("FRF", std::string(VC_BIN_DIR) + "/VCFRFG10", true);
    ASSERT_TRUE(rules.ready()) << rules.report();
    std::string ipa;
    ASSERT_TRUE(vcg2peval::Phonemize("Le football.", &ipa));
    // The phonemizer's reading of the word, as the kit would give it.
    std::string theirs;
    ASSERT_TRUE(vcg2peval::Phonemize("football", &theirs));
    const vcg2peval::Judged judged = vcg2peval::ReadJudged("```phonemizer-wrong\nfootball\tfut.'bOl\tEnglish\n```\n");

    vcg2peval::KitTally right;
    vcg2peval::JudgeSentence(frf, rules, judged, "Le football.", "l$_fut.'bOl", &right);
    EXPECT_EQ(right.words, 2u);
    EXPECT_EQ(right.judgedRight, 1u);
    EXPECT_EQ(right.judgedWrong, 0u);

    vcg2peval::KitTally copied;
    vcg2peval::JudgeSentence(frf, rules, judged, "Le football.", "l$_fut.'bAl", &copied);
    EXPECT_EQ(copied.judgedWrong, 1u);
    ASSERT_EQ(copied.differing.size(), 1u);
    EXPECT_EQ(copied.differing[0].word, "football");
    EXPECT_TRUE(copied.differing[0].judged);

    // Without the list, a word is right where it has the phonemizer's
    // reading of the whole sentence.
    vcg2peval::KitTally plain;
    vcg2peval::JudgeSentence(frf, rules, {}, "Le football.", "l$_fut.'bOl", &plain);
    EXPECT_EQ(plain.judgedRight + plain.judgedWrong, 0u);
    EXPECT_EQ(plain.words, 2u);
}

TEST(ProseMeasure, AJudgedWordAgreesOnlyAsListedWhateverThePhonemizerSays) {
    const vcg2peval::Language& frf = *vcg2peval::FindLanguage("FRF");
    ASSERT_TRUE(vcg2peval::PhonemizerStart(frf.voice));
    vcg2peval::RulesOnly rules("FRF", std::string(VC_BIN_DIR) + "/VCFRFG10", true);
    ASSERT_TRUE(rules.ready()) << rules.report();
    std::string module;
    ASSERT_TRUE(rules.transcribe(vcg2peval::InternalText("football"), &module));
    // The module's own reading listed as right: it agrees whether or not
    // the phonemizer reads the word so.
    auto tally = [&](const std::string& listed) {
        vcg2peval::ProseTally t;
        const vcg2peval::Judged judged =
            vcg2peval::ReadJudged("```phonemizer-wrong\nfootball\t" + listed + "\tEnglish\n```\n");
        vcg2peval::ReadSentence(frf, rules, judged, "Le football.", &t);
        return t;
    };
    const vcg2peval::ProseTally right = tally(module);
    EXPECT_EQ(right.words, 2u);
    EXPECT_EQ(right.agree, 2u);
    EXPECT_EQ(right.judgedRight, 1u);
    // Another reading listed: the module's counts wrong, even where it is
    // the phonemizer's.
    const std::string other = vcg2peval::SameReading(frf, vcg2peval::ReadingOfHtp(frf, module),
                                                     vcg2peval::ReadingOfHtp(frf, "fut.'bAl"))
                                  ? "fut.'bOl"
                                  : "fut.'bAl";
    const vcg2peval::ProseTally wrong = tally(other);
    EXPECT_EQ(wrong.agree, 1u);
    EXPECT_EQ(wrong.judgedWrong, 1u);
    ASSERT_EQ(wrong.differing.size(), 1u);
    EXPECT_EQ(wrong.differing[0].word, "football");
    EXPECT_TRUE(wrong.differing[0].judged);
    // Not listed: the phonemizer's reading decides, as before.
    vcg2peval::ProseTally plain;
    vcg2peval::ReadSentence(frf, rules, {}, "Le football.", &plain);
    EXPECT_EQ(plain.judgedRight + plain.judgedWrong, 0u);
    EXPECT_EQ(plain.words, 2u);
    for (const vcg2peval::WordVerdict& v : plain.differing) EXPECT_FALSE(v.judged);
}

// Everyday prose through the kit as users hear it.
struct Prose {
    const char* code;
    const char* file;    // in tools/vcg2peval/prose
    const char* readme;  // data README with the judged list
    const char* min;     // share of words right
};

void PrintTo(const Prose& p, std::ostream* os) { *os << p.code; }

class ThroughTheKit : public ::testing::TestWithParam<Prose> {
protected:
    vctest::TestEnv env;
    // Only the modules the language reads with: registering each module
    // loads it, and the sets of the other languages have their own runs.
    // With its voice font, the server reads the sentences; a language
    // without one is read by its engine in the client, as vcsay reads it.
    void SetUp() override {
        const std::string bin = std::string(VC_BIN_DIR) + "/", code = GetParam().code;
        std::vector<std::string> args = {bin + "vcregsvr", bin + "VCDCT10.so", bin + "VC" + code + "C10.so",
                                         bin + "VC" + code + "T10.so", bin + "VC" + code + "G10.so"};
        if (std::string(" " VC_VOICE_LANGUAGES " ").find(" " + code + " ") != std::string::npos)
            args.push_back(bin + "VC" + code + "1F1.so");
        ASSERT_EQ(run(args), 0);
        ASSERT_EQ(run({std::string(VC_BIN_DIR) + "/VCSVR10", "--register"}), 0);
    }
    void TearDown() override {
        if (pid_t pid = plat::findProcess("VCSVR10"); pid > 0 && pid != getpid()) kill(pid, SIGTERM);
    }
    int run(std::vector<std::string> args, std::string* out = nullptr) {
        const std::string log = env.path("out");
        const pid_t pid = fork();
        if (pid == 0) {
            if (!freopen(log.c_str(), "w", stdout) || !freopen(log.c_str(), "a", stderr)) _exit(126);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        if (out) *out = vctest::readFile(log);
        return WEXITSTATUS(status);
    }
};

TEST_P(ThroughTheKit, ReadsEverydayProseAsJudged) {
    const Prose& p = GetParam();
    const std::string source = VC_SOURCE_DIR;
    std::string out;
    const int status = run({std::string(VC_BIN_DIR) + "/vcg2peval", "--kit", source + "/tools/vcg2peval/prose/" + p.file,
                            "--judged", source + "/g2p/data/" + p.readme + "/README.md", "--min", p.min, p.code,
                            std::string(VC_BIN_DIR) + "/VC" + p.code + "G10"},
                           &out);
    EXPECT_EQ(status, 0) << out;
}

// The shares of the later sets are lower where the phonemizer misreads
// numbers, times and abbreviations in the sentence (18 h, 2,80 €, M.).
const Prose kProse[] = {
    {"FRF", "FRF-heard.txt", "frf", "99"},
    {"ITI", "ITI-heard.txt", "iti", "97.5"},
    {"SPE", "SPE-heard.txt", "spe", "98"},
    {"SPE", "SPE-heard2.txt", "spe", "95.5"},
    {"SPE", "SPE-heard3.txt", "spe", "96.5"},
    {"SPE", "SPE-heard4.txt", "spe", "97.8"},
    // The phonemizer reads Netherlands Dutch, so Belgian readings and its
    // own faults outside the judged list keep these shares lower; it also
    // reads an amount before "euro" as a decimal ("6 komma 95 euro").
    {"DUB", "DUB-heard.txt", "dub", "95.6"},
    {"DUB", "DUB-heard2.txt", "dub", "91.4"},
    {"DUB", "DUB-heard3.txt", "dub", "89.5"},
    {"DUB", "DUB-heard4.txt", "dub", "90.9"},
    {"DUB", "DUB-heard5.txt", "dub", "92.5"},
    {"DUB", "DUB-heard6.txt", "dub", "88.9"},
    {"DUB", "DUB-heard7.txt", "dub", "90.0"},
    {"DUB", "DUB-heard8.txt", "dub", "92.3"},
    {"DUB", "DUB-heard9.txt", "dub", "91.5"},
    {"DUB", "DUB-heard10.txt", "dub", "93.1"},
    {"DUB", "DUB-heard11.txt", "dub", "91.0"},
    {"DUB", "DUB-heard12.txt", "dub", "88.0"},
    {"DUB", "DUB-heard13.txt", "dub", "93.9"},
    {"DUB", "DUB-heard14.txt", "dub", "90.0"},
    {"DUB", "DUB-heard15.txt", "dub", "92.7"},
    {"DUB", "DUB-heard16.txt", "dub", "91.3"},
    // German through the kit is measured against a phonemizer that reads
    // numbers, abbreviations and Roman numerals otherwise than German
    // speakers say them in their sentence; the floor is the share reached.
    {"GED", "GED-heard2.txt", "ged", "91.1"},
    {"GED", "GED-heard3.txt", "ged", "91.1"},
    {"GED", "GED-heard4.txt", "ged", "92.9"},  // "kostete einen Euro neunundsechzig"
    {"GED", "GED-heard5.txt", "ged", "94.0"},
    {"GED", "GED-heard6.txt", "ged", "94.0"},
    {"GED", "GED-heard7.txt", "ged", "97.2"},
    {"GED", "GED-heard8.txt", "ged", "95.3"},
    {"GED", "GED-heard9.txt", "ged", "96.3"},
    {"GED", "GED-heard10.txt", "ged", "94.3"},
    {"GED", "GED-heard11.txt", "ged", "95.5"},
    {"GED", "GED-heard12.txt", "ged", "91.0"},
    {"FRF", "FRF-heard2.txt", "frf", "92.5"},
    {"FRF", "FRF-heard3.txt", "frf", "92.7"},
    {"FRF", "FRF-heard4.txt", "frf", "97.3"},
    {"ITI", "ITI-heard2.txt", "iti", "93.8"},
    {"ITI", "ITI-heard3.txt", "iti", "96.1"},
    {"ITI", "ITI-heard4.txt", "iti", "95.2"},
    {"ITI", "ITI-heard5.txt", "iti", "95.7"},
    {"ITI", "ITI-heard6.txt", "iti", "96.9"},
    {"ITI", "ITI-heard7.txt", "iti", "94.5"},
    {"ITI", "ITI-heard8.txt", "iti", "92.8"},
    // Swedish: the phonemizer misreads many vowel lengths and borrowed
    // stresses the kit reads right, most not in the judged list.
    {"SWS", "SWS-heard2.txt", "sws", "90.7"},
    {"SWS", "SWS-heard3.txt", "sws", "88.8"},
    {"SWS", "SWS-heard4.txt", "sws", "85.3"},
    {"SWS", "SWS-heard5.txt", "sws", "86.4"},
    {"SWS", "SWS-heard6.txt", "sws", "90.3"},
    {"SWS", "SWS-heard7.txt", "sws", "90.2"},
    {"SWS", "SWS-heard8.txt", "sws", "88.4"},
    {"SWS", "SWS-heard9.txt", "sws", "84.9"},
    {"SWS", "SWS-heard10.txt", "sws", "87.0"},
    {"SWS", "SWS-heard11.txt", "sws", "88.8"},
    {"SWS", "SWS-heard12.txt", "sws", "86.4"},
    {"SWS", "SWS-heard13.txt", "sws", "88.2"},
    {"SWS", "SWS-heard14.txt", "sws", "87.7"},
    {"SWS", "SWS-heard15.txt", "sws", "80.6"},
    {"SWS", "SWS-heard16.txt", "sws", "83.7"},
    {"SWS", "SWS-heard17.txt", "sws", "86.7"},
    {"SWS", "SWS-heard18.txt", "sws", "84.2"},
    {"SWS", "SWS-heard19.txt", "sws", "88.1"},
    {"SWS", "SWS-heard20.txt", "sws", "85.2"},
    {"SWS", "SWS-heard21.txt", "sws", "87.2"},
    // godis, now whole with its short i, parts from the phonemizer's long i.
    {"SWS", "SWS-heard22.txt", "sws", "88.0"},
    {"SWS", "SWS-heard23.txt", "sws", "87.2"},
    {"SWS", "SWS-heard24.txt", "sws", "91.5"},
    {"SWS", "SWS-heard25.txt", "sws", "90.6"},
    {"SWS", "SWS-heard26.txt", "sws", "93.0"},
};

// FRF for the first set of a language, FRF_heard2 for the others.
std::string ProseName(const ::testing::TestParamInfo<Prose>& i) {
    std::string name = i.param.file;
    name = name.substr(0, name.find('.'));
    if (name == std::string(i.param.code) + "-heard") return i.param.code;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Languages, ThroughTheKit, ::testing::ValuesIn(kProse), ProseName);

}  // namespace
