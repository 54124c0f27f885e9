// The letter-to-sound rules of each language alone (no lexicon): the
// committed table of spelling cases and made-up words, and random letters.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "compare.h"
#include "rules_only.h"

namespace {

// One language's rule program under test and where its module data and case table live.
struct Program {
    const char* code;
    const char* module;  // data folder beside the module
    const char* data;    // source folder holding the table
    // Byte codes as the rules take them; the random test draws from these.
    std::string alphabet;  // letters of the language, internal codes
};

const Program kPrograms[] = {
    {"ITI", "VCITIG10", "iti", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\x85\x8A\x82\x8D\xA1\x95\xA2\x97\xA3"},
    {"SWS", "VCSWSG10", "sws", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\x86\x84\x94\x8F\x8E\x99\x82"},
    {"FRF", "VCFRFG10", "frf",
     "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\x85\x83\x87\x82\x8A\x88\x89\x8C\x8B\x93\x97\x96\x81\x98\x90\x80"},
    {"GED", "VCGEDG10", "ged", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\x84\x94\x81\x8E\x99\x9A\x82"},
    {"DUB", "VCDUBG10", "dub", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\x82\x89\x8B\x8A\x94\x81\x88\x85\x90"},
    {"SPE", "VCSPEG10", "spe", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\xA0\x82\xA1\xA2\xA3\x81\xA4\x90\x9A\xA5"},
};

// Each test gets a fresh RulesOnly without lexicons or a tree lexicon, so only modules A and B
// read the text.
class LetterRules : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        rules_ = std::make_unique<vcg2peval::RulesOnly>(GetParam().code,
                                                        std::string(VC_BIN_DIR) + "/" + GetParam().module);
        ASSERT_TRUE(rules_->ready()) << rules_->report();
    }
    std::unique_ptr<vcg2peval::RulesOnly> rules_;
};

TEST_P(LetterRules, SpellingCasesSoundAsTheLanguageReadsThemAndMadeUpWordsGetItsSymbols) {
    const Program& p = GetParam();
    const vcg2peval::Language* lang = vcg2peval::FindLanguage(p.code);
    ASSERT_NE(lang, nullptr);
    std::ifstream in(std::string(VC_SOURCE_DIR) + "/g2p/data/" + p.data + "/rules_cases.txt");
    ASSERT_TRUE(in) << "no table of cases";
    int cases = 0, words = 0;
    for (std::string line; std::getline(in, line);) {
        // Blank lines and lines starting with '#' are skipped.
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string left = line.substr(0, tab), right = line.substr(tab + 1);
        // A line "word<TAB>text" names a made-up word checked only for its symbols; any other line
        // pairs a spelling with its exact expected transcription.
        const bool madeUp = left == "word";
        const std::string text = vcg2peval::InternalText(madeUp ? right : left);
        ASSERT_FALSE(text.empty()) << line;
        std::string out;
        ASSERT_TRUE(rules_->transcribe(text, &out)) << line;
        if (madeUp) {
            ++words;
            // A made-up word must give at least one phone, and none of them may be "?".
            const vcg2peval::Phones phones = vcg2peval::PhonesOfHtp(*lang, out);
            EXPECT_FALSE(phones.empty()) << right;
            for (const std::string& ph : phones) EXPECT_NE(ph, "?") << right << " -> " << out;
        } else {
            ++cases;
            EXPECT_EQ(out, right) << left;
        }
    }
    // These floors fail the test when the table has been cut down or mostly commented out.
    EXPECT_GT(cases, 20);
    EXPECT_GT(words, 5);
}

// Random strings of the language's letters, with digits, blanks and a few
// signs among them, each end with a result code.
TEST_P(LetterRules, RandomLettersEndWithAResultCode) {
    // The blank appears twice here, and the alphabet is doubled in the pool, so letters are drawn
    // twice as often as each sign.
    const std::string extra = "0123456789  ',.%+&-";
    const std::string pool = GetParam().alphabet + GetParam().alphabet + extra;
    // A fixed seed makes every run draw the same 400 strings.
    std::mt19937 random(58);
    // Each string has 1 to 60 characters drawn from the whole pool.
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1), length(1, 60);
    int answered = 0;
    for (int i = 0; i < 400; ++i) {
        std::string text;
        for (size_t n = length(random); n > 0; --n) text += pool[pick(random)];
        std::string out;
        // Starts at -1, so the expectation below fails for any call that returned before setting a
        // code.
        int code = -1;
        if (rules_->transcribe(text, &out, &code)) ++answered;
        EXPECT_NE(code, -1) << text;
    }
    // At least 301 of the 400 strings must come back with a transcription.
    EXPECT_GT(answered, 300);
}

// Each instance is named by its language code, e.g. LetterRules/...FRF.
INSTANTIATE_TEST_SUITE_P(Languages, LetterRules, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.code); });

}  // namespace
