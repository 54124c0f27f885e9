// The generated Spanish lexicon: transcriptions in module B's codes with
// Spanish syllables, and words the rules alone get wrong reaching the
// module's output through lexicon 12.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "compare.h"
#include "lexgen.h"
#include "lexpack.h"
#include "rules_only.h"

namespace {

using vcg2peval::Phones;

const vclexgen::LexLanguage& spanish() { return *vclexgen::FindLexLanguage("SPE"); }

TEST(LexGenSpe, PhonesBecomeModuleBCodesWithSpanishSyllables) {
    const struct {
        Phones phones;
        int stressed;
        const char* codes;
    } cases[] = {
        {{"k", "a", "s", "a"}, 1, "'ka-sa"},                                 // one consonant opens
        {{"p", "a", "s", "t", "a"}, 1, "'pas-ta"},                           // s closes the syllable
        {{"o", "B", "r6", "a"}, 0, "'o-Bra"},                                // obstruent and liquid
        {{"a", "t", "l", "a", "s"}, 0, "'at-las"},                           //
        {{"a", "d", "l", "a", "t", "e"}, 0, "'ad-la-te"},                    // d l is split
        {{"i", "n", "s", "t", "a", "n", "t", "e"}, 4, "ins-'tan-te"},        // three consonants
        {{"k", "o", "m", "p", "r6", "a", "r6"}, 5, "kom-'prar"},             //
        {{"b", "j", "e", "n"}, 2, "'bjen"},                                  // a glide opens with its consonant
        {{"a", "w", "t", "o"}, 0, "'aw-to"},                                 // and closes after a vowel
        {{"r", "i", "a"}, 2, "Ri-'a"},                                       // vowels in hiatus
        {{"t&S", "i", "n~", "o", "r", "o"}, 1, "'Ci-\xA4o-Ro"},              // ch, n~, trill
        {{"T", "e", "J", "o"}, 1, "'ze-Yo"},                                 //
        {{"k", "o", "n", "d&Z", "u", "x", "e"}, 1, "'kon-dYju-xe"},          // d&Z as module A reads it
        {{"d", "e"}, -1, "de"},                                              // no stress
        {{"v", "a"}, 1, ""},                                                 // a phone without a code
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codes);
        EXPECT_EQ(vclexgen::InternalCodes(spanish(), c.phones, c.stressed), c.codes);
    }
    EXPECT_EQ(vclexgen::KeyOf("ping\xC3\xBC\xC3\xADno", false), "ping\x81\xA1no");
}

// The generated entries (the hand entries of the base come first).
std::vector<std::pair<std::string, std::string>> generatedEntries() {
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(std::string(LEXGEN_DIR) + "/SPE_lex12.vcl");
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            out.emplace_back(vclexpack::unescape(line.substr(0, tab)), vclexpack::unescape(line.substr(tab + 1)));
    }
    return out;
}

// The phones of an entry's codes (longest code first) and the index of the
// first vowel after the stress mark.
void phonesOfCodes(const std::string& codes, Phones* phones, int* stressed) {
    const vclexgen::LexLanguage& lex = spanish();
    phones->clear();
    *stressed = -1;
    bool mark = false;
    for (size_t i = 0; i < codes.size();) {
        if (codes[i] == lex.syllable || codes[i] == lex.stress) {
            mark = mark || codes[i] == lex.stress;
            ++i;
            continue;
        }
        const std::pair<std::string, std::string>* best = nullptr;
        for (const auto& c : lex.codes)
            if (codes.compare(i, c.second.size(), c.second) == 0 && (!best || c.second.size() > best->second.size()))
                best = &c;
        ASSERT_NE(best, nullptr) << codes;
        if (mark && vclexgen::IsVowel(lex, best->first)) {
            *stressed = int(phones->size());
            mark = false;
        }
        phones->push_back(best->first);
        i += best->second.size();
    }
}

TEST(LexGenSpe, WordsTheRulesGetWrongComeFromLexicon12ThroughTheModulesProgram) {
    const auto entries = generatedEntries();
    ASSERT_GE(entries.size(), 2u);  // the hand entries at least
    const std::string dir = std::string(VC_BIN_DIR) + "/VCSPEG10";
    const vcg2peval::Language& lang = *vcg2peval::FindLanguage("SPE");
    // The rule program is global: one reader at a time.
    std::vector<std::string> full, alone;
    const size_t step = std::max<size_t>(entries.size() / 60, 1);
    for (bool lexicons : {true, false}) {
        vcg2peval::RulesOnly program("SPE", dir, lexicons);
        ASSERT_TRUE(program.ready()) << program.report();
        for (size_t i = 0; i < entries.size(); i += step) {
            std::string htp;
            EXPECT_TRUE(program.transcribe(entries[i].first, &htp) || !lexicons) << entries[i].first;
            (lexicons ? full : alone).push_back(htp);
        }
    }
    for (size_t k = 0, i = 0; i < entries.size(); i += step, ++k) {
        SCOPED_TRACE(entries[i].first + " " + entries[i].second + " -> " + full[k] + ", rules " + alone[k]);
        Phones want, got, rules;
        int wantStress = -1, gotStress = -1, rulesStress = -1;
        phonesOfCodes(entries[i].second, &want, &wantStress);
        ASSERT_TRUE(vclexgen::HtpPhones(lang, spanish(), full[k], &got, &gotStress));
        EXPECT_EQ(got, want);
        EXPECT_EQ(gotStress, wantStress);
        const bool rulesAgree = vclexgen::HtpPhones(lang, spanish(), alone[k], &rules, &rulesStress) &&
                                rules == want && (wantStress < 0 || rulesStress == wantStress);
        EXPECT_FALSE(rulesAgree);
    }
}

// Italian loanwords say their zz as ts, with the lexicon as users hear it
// (the rules alone read the Spanish z).
TEST(LexGenSpe, ItalianLoanwordsSayZzAsTs) {
    const struct {
        const char* word;  // UTF-8
        const char* htp;
    } cases[] = {
        {"pizza", "'pit.sa"},          {"pizzas", "'pit.sas"},          {"pizzer\xc3\xad" "a", "pit.se.'r6i.a"},
        {"pizzer\xc3\xad" "as", "pit.se.'r6i.as"}, {"mozzarella", "mot.sa.'r6e.la"}, {"paparazzi", "pa.pa.'r6at.si"},
    };
    vcg2peval::RulesOnly program("SPE", std::string(VC_BIN_DIR) + "/VCSPEG10", true);
    ASSERT_TRUE(program.ready()) << program.report();
    for (const auto& c : cases) {
        std::string htp;
        EXPECT_TRUE(program.transcribe(vcg2peval::InternalText(c.word), &htp)) << c.word;
        EXPECT_EQ(htp, c.htp) << c.word;
    }
}

// ie and ue are one syllable after r, l, ll and a consonant with a liquid,
// with the lexicon too: no entry brings back the phonemizer's two
// syllables; cliente and trienio keep theirs apart.
TEST(LexGenSpe, IeAndUeAreOneSyllableWithTheLexiconToo) {
    const struct {
        const char* word;
        const char* htp;
    } cases[] = {
        {"luego", "'lwe.Go"},     {"prueba", "'pr6we.Ba"},    {"pruebas", "'pr6we.Bas"}, {"rueda", "'rwe.Da"},
        {"ruedas", "'rwe.Das"},   {"llueve", "'Jwe.Be"},      {"trueno", "'tr6we.no"},   {"grueso", "'gr6we.so"},
        {"riesgo", "'rjes.Go"},   {"griego", "'gr6je.Go"},    {"riega", "'rje.Ga"},      {"liebre", "'lje.Br6e"},
        {"corriente", "ko.'rjen.te"}, {"cliente", "kli.'en.te"}, {"trienio", "tr6i.'e.njo"},
    };
    vcg2peval::RulesOnly program("SPE", std::string(VC_BIN_DIR) + "/VCSPEG10", true);
    ASSERT_TRUE(program.ready()) << program.report();
    for (const auto& c : cases) {
        std::string htp;
        EXPECT_TRUE(program.transcribe(vcg2peval::InternalText(c.word), &htp)) << c.word;
        EXPECT_EQ(htp, c.htp) << c.word;
    }
}

}  // namespace
