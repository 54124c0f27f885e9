// The generated Italian lexicon: its transcriptions in the rule program's
// codes, and words the rules alone get wrong reaching the module's output
// through the lexicon.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "lexgen.h"
#include "lexpack.h"
#include "rules_only.h"

namespace {

using vcg2peval::Phones;

TEST(LexGen, PhonesBecomeTheRuleProgramsCodesWithSyllablesAndStress) {
    const vclexgen::LexLanguage* lex = vclexgen::FindLexLanguage("ITI");
    ASSERT_NE(lex, nullptr);
    const struct {
        Phones phones;
        int stressed;
        const char* codes;
    } cases[] = {
        {{"f", "a", "t", "t", "o"}, 1, "'fat-to"},                 // a long consonant across the mark
        {{"a", "m", "i", "k", "o"}, 2, "a-'mi-ko"},                // one consonant opens the syllable
        {{"k", "a", "p", "r", "a"}, 1, "'ka-pra"},                 // stop and liquid stay together
        {{"p", "a", "s", "t", "a"}, 1, "'pa-sta"},                 // s goes with what follows
        {{"p", "a", "r", "t", "e"}, 1, "'par-te"},                 // other pairs are split
        {{"t&S", "i", "t&S", "t&S", "a"}, 4, "cic-'ca"},           // affricates have one code each
        {{"f", "i", "l~", "l~", "o"}, 1, "'fiL-Lo"},               //
        {{"n~", "o", "k", "k", "i"}, 1, "'\xA4ok-ki"},            // gn
        {{"p", "a", "u", "r", "a"}, 2, "pa-'u-ra"},                // vowels in hiatus
        {{"m", "a", "r", "e"}, -1, "ma-re"},                       // no stress known
        {{"x", "a"}, 1, ""},                                       // a phone without a code
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codes);
        EXPECT_EQ(vclexgen::InternalCodes(*lex, c.phones, c.stressed), c.codes);
    }
}

TEST(LexGen, KeysAreTheEnginesCodesAndTheAlphabetTakesTheCommonestLetters) {
    EXPECT_EQ(vclexgen::KeyOf("citt\xC3\xA0", false), "citt\x85");  // UTF-8
    EXPECT_EQ(vclexgen::KeyOf("s\xE5", true), "s\x86");              // ISO-8859-1
    EXPECT_EQ(vclexgen::KeyOf("\xE2\x82\xAC", false), "");            // no such letter
    EXPECT_EQ(vclexgen::Alphabet({"abc", "abd", "xbd"}, "z", 3), "bdz");
    EXPECT_EQ(vclexgen::Escape("a\\b\x85"), "a\\x5Cb\\x85");
}

// The entries the build wrote after the hand-written ones, of both
// lexicons.
std::vector<std::pair<std::string, std::string>> generatedEntries() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const char* file : {"/ITI_lex02.vcl", "/ITI_lex10.vcl"}) {
        std::ifstream in(std::string(LEXGEN_DIR) + file);
        for (std::string line; std::getline(in, line);) {
            const size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            const std::string key = vclexpack::unescape(line.substr(0, tab));
            const std::string field = vclexpack::unescape(line.substr(tab + 1));
            // The hand entries carry a part of speech; generated ones do not.
            if (field.find('\t') != std::string::npos) continue;
            out.emplace_back(key, field);
        }
    }
    return out;
}

// The phones and the stressed vowel's index of an entry's codes.
void phonesOfCodes(const vclexgen::LexLanguage& lex, const std::string& codes, Phones* phones, int* stressed) {
    phones->clear();
    *stressed = -1;
    bool mark = false;
    for (char c : codes) {
        if (c == lex.syllable) continue;
        if (c == lex.stress) {
            mark = true;
            continue;
        }
        for (const auto& [phone, code] : lex.codes)
            if (code == std::string(1, c)) {
                if (mark && std::find(lex.vowels.begin(), lex.vowels.end(), phone) != lex.vowels.end()) {
                    *stressed = int(phones->size());
                    mark = false;
                }
                phones->push_back(phone);
                break;
            }
    }
}

TEST(LexGen, WordsTheRulesGetWrongComeFromTheLexiconThroughTheModulesProgram) {
    const auto entries = generatedEntries();
    if (entries.empty()) GTEST_SKIP() << "no word list: the lexicon holds the hand entries alone";
    const std::string dir = std::string(VC_BIN_DIR) + "/VCITIG10";
    const vclexgen::LexLanguage& lex = *vclexgen::FindLexLanguage("ITI");
    const vcg2peval::Language& lang = *vcg2peval::FindLanguage("ITI");
    // Both programs are not loaded at once: the rule program is global.
    std::vector<std::string> full, alone;
    const size_t step = std::max<size_t>(entries.size() / 60, 1);
    {
        vcg2peval::RulesOnly program("ITI", dir, true);
        ASSERT_TRUE(program.ready()) << program.report();
        for (size_t i = 0; i < entries.size(); i += step) {
            std::string htp;
            EXPECT_TRUE(program.transcribe(entries[i].first, &htp)) << entries[i].first;
            full.push_back(htp);
        }
    }
    {
        vcg2peval::RulesOnly rules("ITI", dir);
        ASSERT_TRUE(rules.ready()) << rules.report();
        for (size_t i = 0; i < entries.size(); i += step) {
            std::string htp;
            rules.transcribe(entries[i].first, &htp);
            alone.push_back(htp);
        }
    }
    for (size_t k = 0, i = 0; i < entries.size(); i += step, ++k) {
        SCOPED_TRACE(entries[i].first + " " + entries[i].second + " -> " + full[k] + ", rules " + alone[k]);
        Phones want, got, rules;
        int wantStress = -1, gotStress = -1, rulesStress = -1;
        phonesOfCodes(lex, entries[i].second, &want, &wantStress);
        ASSERT_TRUE(vclexgen::HtpPhones(lang, lex, full[k], &got, &gotStress));
        EXPECT_EQ(got, want);
        EXPECT_EQ(gotStress, wantStress);
        const bool rulesAgree = vclexgen::HtpPhones(lang, lex, alone[k], &rules, &rulesStress) && rules == want &&
                                (wantStress < 0 || rulesStress == wantStress);
        EXPECT_FALSE(rulesAgree);
    }
}

}  // namespace
