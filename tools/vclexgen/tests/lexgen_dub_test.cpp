// The Belgian Dutch word lexicon (lexicon 2, looked up by entry 33): the
// generator's transcriptions in module B's codes, and whole words found
// there reaching the module's output before the compound splitter and the
// letter rules see them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lexgen.h"
#include "lexpack.h"
#include "phonemizer.h"
#include "rules_only.h"
#include "vc_test_env.h"

namespace {

using vcg2peval::Phones;

const std::string kDataDir = std::string(VC_BIN_DIR) + "/VCDUBG10";

const vclexgen::LexLanguage& dutch() { return *vclexgen::FindLexLanguage("DUB"); }

TEST(LexGenDub, PhonesBecomeModuleBCodesWithTheRuleProgramsSyllables) {
    const struct {
        Phones phones;
        int stressed;
        const char* codes;
    } cases[] = {
        {{"z", "A", "k", "d", "u", "k"}, 1, "'zAk-duk"},            // two consonants split
        {{"k", "A", "s", "t", "$", "n"}, 1, "'kAs-t$n"},            // s closes the syllable too
        {{"a", "f", "r", "i", "k", "a"}, 0, "'a-fri-ka"},           // obstruent and liquid open it
        {{"a", "r", "z", "$", "l", "t"}, 0, "'ar-z$lt"},              //
        {{"A", "r", "b", "E&i", "t"}, 3, "Ar-'bJt"},                // diphthongs have one code
        {{"h", "^&y", "s", "d", "e+", "r"}, 4, "hYs-'d\x94r"},          // the stress on the second part
        {{"v", "r", "A&u"}, 2, "'vr@"},                             //
        {{"b", "A", "nK"}, 1, "'bAN"},                              // nK is N
        {{"G", "u", "t"}, 1, "'gut"},                               // fricative G is g ...
        {{"g", "O", "l", "f"}, 1, "'GOlf"},                         // ... and plosive g is G
        {{"l", "A", "x"}, 1, "'lAH"},                               // x is H
        {{"p", "r", "i", "m", "E:", "r"}, 4, "pri-'m\x90r"},        // E: has a code of its own
        {{"n~", "o"}, 1, "'njo"},                                   // n~ is n j, as the scanner splits it
        {{"d", "i", "o"}, 2, "di-'o"},                              // vowels in hiatus
        {{"m", "a", "r"}, -1, "mar"},                               // no stress known
        {{"V", "a"}, 1, ""},                                        // a phone without a code
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codes);
        EXPECT_EQ(vclexgen::InternalCodes(dutch(), c.phones, c.stressed), c.codes);
    }
}

// A data folder with the module's rule modules and decomposition lexicon
// and, unless `entries` is empty, a lexicon 2 packed from them; the entries
// of `later` go to the members given (lexicon 6, 8, 5 or 1).
class FixtureLexicon {
public:
    explicit FixtureLexicon(const std::string& entries, const std::vector<std::pair<int, std::string>>& later = {}) {
        for (const char* name : {"/modulea.vcrm", "/moduleb.vcrm", "/lex09.vclx"})
            vctest::writeFile(env_.dir() + name, vctest::readFile(kDataDir + name));
        if (!entries.empty()) pack(2, entries);
        for (const auto& [member, words] : later) pack(member, words);
    }
    const std::string& dir() const { return env_.dir(); }
    const std::string& error() const { return error_; }

private:
    void pack(int member, const std::string& entries) {
        const vclexpack::Result r = vclexpack::pack("member DUB " + std::to_string(member) + "\n" + entries);
        if (error_.empty()) error_ = r.error;
        const std::string name = std::string("lex0") + char('0' + member) + ".vclx";
        vctest::writeFile(env_.path(name), std::string(r.bytes.begin(), r.bytes.end()));
    }
    vctest::TestEnv env_;
    std::string error_;
};

// The module's transcriptions of `texts` with the lexicons of `dir`.
std::vector<std::string> transcribe(const std::string& dir, const std::vector<std::string>& texts,
                                    bool lexicons = true) {
    vcg2peval::RulesOnly program("DUB", dir, lexicons);
    EXPECT_TRUE(program.ready()) << program.report();
    std::vector<std::string> out;
    for (const std::string& t : texts) {
        std::string htp;
        EXPECT_TRUE(program.transcribe(t, &htp)) << t;
        out.push_back(htp);
    }
    return out;
}

TEST(LexGenDub, EveryCodeTheGeneratorWritesComesOutOfTheModuleAsItsPhone) {
    // One entry per phone: the phone between t and a (a vowel) or between
    // a and a (a consonant), under keys "qa", "qb", ...
    const vclexgen::LexLanguage& lex = dutch();
    const vcg2peval::Language& lang = *vcg2peval::FindLanguage("DUB");
    std::string source;
    std::vector<std::pair<std::string, Phones>> words;
    for (size_t i = 0; i < lex.codes.size(); ++i) {
        const std::string& phone = lex.codes[i].first;
        const bool vowel = vclexgen::IsVowel(lex, phone);
        const Phones phones = vowel ? Phones{"t", phone, "t"} : Phones{"a", phone, "a"};
        // n~ comes out as n j, which the engine reads as the one phoneme.
        const Phones out = phone == "n~" ? Phones{"a", "n", "j", "a"} : phones;
        const std::string key = std::string("q") + char('a' + i % 26) + char('a' + i / 26);
        const std::string codes = vclexgen::InternalCodes(lex, phones, vowel ? 1 : 0);
        ASSERT_FALSE(codes.empty()) << phone;
        source += key + "\t" + vclexgen::Escape(codes) + "\n";
        words.emplace_back(key, out);
    }
    FixtureLexicon fixture(source);
    ASSERT_EQ(fixture.error(), "");
    std::vector<std::string> keys;
    for (const auto& w : words) keys.push_back(w.first);
    const std::vector<std::string> out = transcribe(fixture.dir(), keys);
    for (size_t i = 0; i < words.size(); ++i) {
        const auto& [key, phones] = words[i];
        const std::string& htp = out[i];
        SCOPED_TRACE(key + " -> " + htp);
        Phones got;
        int stressed = -1;
        ASSERT_TRUE(vclexgen::HtpPhones(lang, lex, htp, &got, &stressed));
        EXPECT_EQ(got, phones);
        EXPECT_EQ(stressed, vclexgen::IsVowel(lex, phones[1]) ? 1 : 0);
    }
}

TEST(LexGenDub, AWholeWordEntryWinsOverTheSplitAndTheLetterRules) {
    // huis and deur are parts of the decomposition lexicon, which splits
    // the word (stress on the first part, a secondary one on the next); its
    // lexicon-2 entry (the stress on the second part, as the phonemizer has
    // it) wins, as does an entry over the letter rules (misschien, which
    // they stress on mis-).
    FixtureLexicon withWords("huisdeur\thYs-'d\\x94r\nmisschien\tmIs-'Hin\n");
    ASSERT_EQ(withWords.error(), "");
    FixtureLexicon partsOnly("");
    const struct {
        const char* text;
        const char* withWords;
        const char* partsOnly;
    } cases[] = {
        {"huisdeur", "h^&ys.'de+r", "'h^&ys.'2de+r"},
        {"Huisdeur", "h^&ys.'de+r", "'h^&ys.'2de+r"},  // lowered before the lookup
        {"de huisdeur.", "d$_h^&ys.'de+r.", "d$_'h^&ys.'2de+r."},
        {"misschien", "mIs.'xin", "'mIs.xin"},
        {"boekwinkel", "'buk.'2wInK.k$l", "'buk.'2wInK.k$l"},  // no entry: split, then the rules
    };
    std::vector<std::string> texts;
    for (const auto& c : cases) texts.push_back(c.text);
    const std::vector<std::string> with = transcribe(withWords.dir(), texts);
    const std::vector<std::string> without = transcribe(partsOnly.dir(), texts);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(with[i], cases[i].withWords);
        EXPECT_EQ(without[i], cases[i].partsOnly);
    }
}

// The entries the build generated from the word list (none without it).
std::vector<std::pair<std::string, std::string>> generatedEntries() {
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(std::string(LEXGEN_DIR) + "/DUB_lex02.vcl");
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            out.emplace_back(vclexpack::unescape(line.substr(0, tab)), vclexpack::unescape(line.substr(tab + 1)));
    }
    return out;
}

// The keys of `entries` written by hand in lex02.base and those the build
// derived from them (a diminutive with the hand entry's reading).
std::set<std::string> handEntries(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::map<std::string, std::string> base;
    std::ifstream in(std::string(VC_SOURCE_DIR) + "/g2p/data/dub/lex02.base");
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos && line[0] != '#')
            base.emplace(vclexpack::unescape(line.substr(0, tab)), vclexpack::unescape(line.substr(tab + 1)));
    }
    std::set<std::string> hand;
    for (const auto& [key, codes] : base) hand.insert(key);
    for (const auto& [key, codes] : entries)
        for (size_t n = 1; n < key.size(); ++n) {
            const auto stem = base.find(key.substr(0, n));
            if (stem != base.end() && dutch().derive(stem->second, key.substr(n)) == codes) hand.insert(key);
        }
    return hand;
}

TEST(LexGenDub, WordsLexicon2HasNoRoomForAreFoundInTheMembersAfterIt) {
    // Lexicon 2 is looked in first; a word it misses is looked up in
    // lexicons 6, 8, 5 and 1 in turn, each hit framed as lexicon 2's is;
    // a word none holds goes on to the split and the letter rules.
    FixtureLexicon fixture("misschien\tmIs-'Hin\n",
                           {{6, "misschien\t'mIs-Hin\nfamilie\tfa-'mi-li\n"},
                            {8, "natuurlijk\tna-'tyr-l$k\n"},
                            {5, "telefoon\tte-l$-'fon\n"},
                            {1, "station\tsta-'SOn\n"}});
    ASSERT_EQ(fixture.error(), "");
    FixtureLexicon rulesOnly("misschien\tmIs-'Hin\n");
    const struct {
        const char* text;
        const char* reading;
    } cases[] = {
        {"misschien", "mIs.'xin"},  // lexicon 2 wins over lexicon 6
        {"familie", "fa.'mi.li"},
        {"natuurlijk", "na.'tyr.l$k"},
        {"de telefoon.", "d$_te.l$.'fon."},
        {"station", "sta.'SOn"},
    };
    std::vector<std::string> texts;
    for (const auto& c : cases) texts.push_back(c.text);
    const std::vector<std::string> got = transcribe(fixture.dir(), texts);
    const std::vector<std::string> without = transcribe(rulesOnly.dir(), texts);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(got[i], cases[i].reading) << cases[i].text;
        if (i > 0) {
            EXPECT_NE(without[i], cases[i].reading) << cases[i].text << ": the rules alone read it so";
        }
    }
}

TEST(LexGenDub, DiminutivesOfHandEntriesKeepTheirReading) {
    const vclexgen::LexLanguage& lex = dutch();
    ASSERT_NE(lex.derive, nullptr);
    const struct {
        const char* stem;
        const char* ending;
        const char* codes;  // "" where the ending is none
    } cases[] = {
        {"tE-'rAs", "je", "tE-'rAs-j$"},
        {"kOm-'pju-t$r", "tje", "kOm-'pju-t$r-tj$"},
        {"'Ep", "jes", "'Ep-j$s"},
        {"'kO-fi", "tjes", "'kO-fi-tj$s"},
        {"'bom", "pje", "'bom-pj$"},
        {"'bom", "pjes", "'bom-pj$s"},
        {"tE-'rAs", "sen", ""},
        {"'Ep", "s", ""},
        {"'Ep", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(lex.derive(c.stem, c.ending), c.codes) << c.stem << " + " << c.ending;

    // The build derives them from lex02.base for the words of the list.
    const auto entries = generatedEntries();
    if (entries.empty()) GTEST_SKIP() << "no word list: lexicon 2 holds no generated words";
    const std::vector<std::string> got = transcribe(kDataDir, {"terrasje", "computertje", "appjes"});
    EXPECT_EQ(got[0], "tE.'rAs.j$");
    EXPECT_EQ(got[1], "kOm.'pju.t$r.tj$");
    EXPECT_EQ(got[2], "'Ep.j$s");
}

TEST(LexGenDub, WordsTheRulesGetWrongComeFromTheBuiltLexiconAsThePhonemizerSaysThem) {
    const auto entries = generatedEntries();
    if (entries.empty()) GTEST_SKIP() << "no word list: lexicon 2 holds no generated words";
    // Everyday words the rules read otherwise, and entries spread over the
    // lexicon.
    std::vector<std::string> words = {"station", "misschien", "familie", "natuurlijk", "telefoon"};
    for (const std::string& w : words)
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == w; })) << w;
    const std::set<std::string> hand = handEntries(entries);
    for (size_t i = 0; i < entries.size(); i += entries.size() / 40 + 1)
        if (!hand.count(entries[i].first)) words.push_back(entries[i].first);

    const vclexgen::LexLanguage& lex = dutch();
    const vcg2peval::Language& lang = *vcg2peval::FindLanguage("DUB");
    const std::vector<std::string> with = transcribe(kDataDir, words);
    const std::vector<std::string> without = transcribe(kDataDir, words, false);
    ASSERT_TRUE(vcg2peval::PhonemizerStart(lang.voice));
    for (size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(words[i] + " -> " + with[i] + ", rules " + without[i]);
        std::string ipa;
        ASSERT_TRUE(vcg2peval::Phonemize(vcg2peval::ToUtf8(words[i]), &ipa));
        Phones want, got, rules;
        int wantStress = -1, gotStress = -1, rulesStress = -1;
        ASSERT_TRUE(vclexgen::IpaPhones(lang, lex, ipa, &want, &wantStress));
        if (lex.mend) lex.mend(want, wantStress, words[i]);
        ASSERT_TRUE(vclexgen::HtpPhones(lang, lex, with[i], &got, &gotStress));
        EXPECT_EQ(got, want);
        EXPECT_EQ(gotStress, wantStress);
        const bool rulesAgree = vclexgen::HtpPhones(lang, lex, without[i], &rules, &rulesStress) &&
                                rules == want && (rulesStress == wantStress || vclexgen::VowelCount(lex, want) < 2);
        EXPECT_FALSE(rulesAgree);
    }
}

TEST(LexGenDub, ClassesThePhonemizerMisreadsAreMendedBeforeTheyAreWeighed) {
    const struct {
        const char* spelling;
        Phones phones;
        int stressed;
        Phones want;
        int wantStressed;
    } cases[] = {
        // qu is kw, not kv.
        {"quiz", {"k", "v", "I", "s"}, 2, {"k", "w", "I", "s"}, 2},
        {"aquarium", {"a", "k", "v", "a", "r", "i", "^", "m"}, 3, {"a", "k", "w", "a", "r", "i", "^", "m"}, 3},
        {"kwart", {"k", "w", "A", "r", "t"}, 2, {"k", "w", "A", "r", "t"}, 2},
        // eeuw before a vowel has no y between e and w.
        {"meeuwen", {"m", "e", "y", "w", "$", "n"}, 1, {"m", "e", "w", "$", "n"}, 1},
        {"eeuw", {"e", "y", "w"}, 0, {"e", "y", "w"}, 0},
        // -igd(e)(n) has a schwa.
        {"eindigden", {"E&i", "n", "d", "I", "G", "d", "$", "n"}, 0, {"E&i", "n", "d", "$", "G", "d", "$", "n"}, 0},
        {"beschadigd", {"b", "$", "s", "x", "a", "d", "I", "x", "t"}, 4, {"b", "$", "s", "x", "a", "d", "$", "x", "t"}, 4},
        // The -el of a first part after its stressed syllable is a schwa;
        // not in a stem stressed on -el, nor in a last syllable.
        {"appelsap", {"A", "p", "E", "l", "s", "A", "p"}, 0, {"A", "p", "$", "l", "s", "A", "p"}, 0},
        {"wortelsap", {"w", "O", "r", "t", "E", "l", "s", "A", "p"}, 1, {"w", "O", "r", "t", "$", "l", "s", "A", "p"}, 1},
        {"hotelkamer", {"h", "o", "t", "E", "l", "k", "a", "m", "$", "r"}, 1, {"h", "o", "t", "E", "l", "k", "a", "m", "$", "r"}, 1},
        {"kastelen", {"k", "A", "s", "t", "e", "l", "$", "n"}, 4, {"k", "A", "s", "t", "e", "l", "$", "n"}, 4},
        // A borrowed verb's stem in -eer opening a compound keeps its stress;
        // not after ver-, nor the native weer.
        {"parkeerboete", {"p", "A", "r", "k", "e", "r", "b", "u", "t", "$"}, 1,
         {"p", "A", "r", "k", "e", "r", "b", "u", "t", "$"}, 4},
        {"studeerkamer", {"s", "t", "y", "d", "I", "r", "k", "a", "m", "$", "r"}, 2,
         {"s", "t", "y", "d", "e", "r", "k", "a", "m", "$", "r"}, 4},
        {"verkeersbord", {"v", "$", "r", "k", "e", "r", "s", "b", "O", "r", "t"}, 4,
         {"v", "$", "r", "k", "e", "r", "s", "b", "O", "r", "t"}, 4},
        {"zomerweerbericht", {"z", "o", "m", "$", "r", "w", "e", "r", "b", "$", "r", "I", "x", "t"}, 1,
         {"z", "o", "m", "$", "r", "w", "e", "r", "b", "$", "r", "I", "x", "t"}, 1},
        // A separable particle opening a form in -en is stressed; not the
        // letters of a particle before a vowel, nor words that only begin
        // with them, nor adjectives in -ig.
        {"ophalen", {"O", "p", "h", "a", "l", "$", "n"}, 3, {"O", "p", "h", "a", "l", "$", "n"}, 0},
        {"uitnodigen", {"^&y", "t", "n", "o", "d", "$", "G", "$", "n"}, 3,
         {"^&y", "t", "n", "o", "d", "$", "G", "$", "n"}, 0},
        {"opereren", {"o", "p", "$", "r", "e", "r", "$", "n"}, 4, {"o", "p", "$", "r", "e", "r", "$", "n"}, 4},
        {"toernooien", {"t", "u", "r", "n", "o", "j", "$", "n"}, 4, {"t", "u", "r", "n", "o", "j", "$", "n"}, 4},
        {"aanwezigen", {"a", "n", "w", "e", "z", "$", "G", "$", "n"}, 3,
         {"a", "n", "w", "e", "z", "$", "G", "$", "n"}, 3},
        // A lone i before r is I, where the ee of eerste is the long e.
        {"dirk", {"d", "e", "r", "k"}, 1, {"d", "I", "r", "k"}, 1},
        {"wirwar", {"w", "e", "r", "w", "A", "r"}, 1, {"w", "I", "r", "w", "A", "r"}, 1},
        {"eerste", {"e", "r", "s", "t", "$"}, 0, {"e", "r", "s", "t", "$"}, 0},
        // A compound closed by a native noun of one syllable is stressed on
        // its first part: on that part's last full vowel, or its first
        // where the part is a day; not after a vowel (kasteel), nor where
        // no full vowel comes before the head (bestand, verhuur).
        {"wijnboer", {"w", "E&i", "n", "b", "u", "r"}, 4, {"w", "E&i", "n", "b", "u", "r"}, 1},
        {"dakgoot", {"d", "A", "k", "x", "o", "t"}, 4, {"d", "A", "k", "x", "o", "t"}, 1},
        {"toneelstuk", {"t", "o", "n", "e", "l", "s", "t", "^", "k"}, 7, {"t", "o", "n", "e", "l", "s", "t", "^", "k"}, 3},
        {"zondagskrant", {"z", "O", "n", "d", "A", "x", "s", "k", "r", "A", "n", "t"}, 9,
         {"z", "O", "n", "d", "A", "x", "s", "k", "r", "A", "n", "t"}, 1},
        {"kampvuren", {"k", "A", "m", "p", "f", "y", "r", "$", "n"}, 5, {"k", "A", "m", "p", "f", "y", "r", "$", "n"}, 1},
        {"kampvuurtje", {"k", "A", "m", "p", "f", "y", "r", "t", "j", "$"}, 5,
         {"k", "A", "m", "p", "f", "y", "r", "t", "j", "$"}, 5},
        {"kasteel", {"k", "A", "s", "t", "e", "l"}, 4, {"k", "A", "s", "t", "e", "l"}, 4},
        {"bestand", {"b", "$", "s", "t", "A", "n", "t"}, 4, {"b", "$", "s", "t", "A", "n", "t"}, 4},
        {"verhuur", {"v", "$", "r", "h", "y", "r"}, 4, {"v", "$", "r", "h", "y", "r"}, 4},
        // A compound closed by a borrowed noun that keeps its stress alone is
        // stressed on its first full vowel, a first part in -tie on the
        // syllable before its tie; the noun alone and after a hyphen keeps it.
        {"popmuziek", {"p", "O", "p", "m", "y", "z", "i", "k"}, 6, {"p", "O", "p", "m", "y", "z", "i", "k"}, 1},
        {"zomervakanties", {"z", "o", "m", "$", "r", "v", "a", "k", "A", "n", "s", "i", "s"}, 8,
         {"z", "o", "m", "$", "r", "v", "a", "k", "A", "n", "s", "i", "s"}, 1},
        {"verkeerspolitie", {"v", "$", "r", "k", "e", "r", "s", "p", "o", "l", "i", "t", "s", "i"}, 10,
         {"v", "$", "r", "k", "e", "r", "s", "p", "o", "l", "i", "t", "s", "i"}, 4},
        {"informatiekanaal", {"I", "n", "f", "O", "r", "m", "a", "t", "s", "i", "k", "a", "n", "a", "l"}, 13,
         {"I", "n", "f", "O", "r", "m", "a", "t", "s", "i", "k", "a", "n", "a", "l"}, 6},
        {"muziek", {"m", "y", "z", "i", "k"}, 3, {"m", "y", "z", "i", "k"}, 3},
        {"pop-muziek", {"p", "O", "p", "m", "y", "z", "i", "k"}, 6, {"p", "O", "p", "m", "y", "z", "i", "k"}, 6},
        // The borrowed -isie on its i, the plural -ioren on its o.
        {"divisie", {"d", "i", "v", "i", "z", "i"}, 5, {"d", "i", "v", "i", "z", "i"}, 3},
        {"visie", {"v", "i", "z", "i"}, 3, {"v", "i", "z", "i"}, 1},
        {"senioren", {"s", "e", "n", "i", "o", "r", "$", "n"}, 1, {"s", "e", "n", "i", "o", "r", "$", "n"}, 4},
        // A single o in an open syllable is long where every single o of
        // the word is (a cluster that opens a syllable counts as one
        // consonant); not a closed one, nor on-, op- and the tl of potlood.
        {"tonen", {"t", "O", "n", "$", "n"}, 1, {"t", "o", "n", "$", "n"}, 1},
        {"fotograaf", {"f", "o", "t", "O", "G", "r", "a", "f"}, 6, {"f", "o", "t", "o", "G", "r", "a", "f"}, 6},
        {"zodra", {"z", "O", "d", "r", "a"}, 4, {"z", "o", "d", "r", "a"}, 4},
        {"rotonde", {"r", "o", "t", "O", "n", "d", "$"}, 3, {"r", "o", "t", "O", "n", "d", "$"}, 3},
        {"onattent", {"O", "n", "A", "t", "E", "n", "t"}, 2, {"O", "n", "A", "t", "E", "n", "t"}, 2},
        {"oprit", {"O", "p", "r", "I", "t"}, 0, {"O", "p", "r", "I", "t"}, 0},
        {"potlood", {"p", "O", "t", "l", "o", "t"}, 1, {"p", "O", "t", "l", "o", "t"}, 1},
        {"lachen", {"l", "A", "x", "$", "n"}, 1, {"l", "A", "x", "$", "n"}, 1},
        // A stressed first e of an open syllable is long; not in a closed one.
        {"leraar", {"l", "E", "r", "a", "r"}, 1, {"l", "e", "r", "a", "r"}, 1},
        {"bellen", {"b", "E", "l", "$", "n"}, 1, {"b", "E", "l", "$", "n"}, 1},
        // The borrowed -lyse is lize, stressed on its i.
        {"analyse", {"a", "n", "a", "l", "i", "I", "s", "$"}, 0, {"a", "n", "a", "l", "i", "z", "$"}, 4},
        {"dialyses", {"d", "i", "a", "l", "i", "I", "s", "$", "s"}, 0, {"d", "i", "a", "l", "i", "z", "$", "s"}, 4},
        // Two consonants alike at a seam are one.
        {"weggooien", {"w", "E", "G", "G", "o", "j", "$", "n"}, 1, {"w", "E", "G", "o", "j", "$", "n"}, 1},
        // The -en- between a compound's parts is a schwa; not the stem of a
        // verb after a separable prefix.
        {"dierentuin", {"d", "i", "r", "E", "n", "t", "^&y", "n"}, 1, {"d", "i", "r", "$", "n", "t", "^&y", "n"}, 1},
        {"afzender", {"A", "f", "z", "E", "n", "d", "$", "r"}, 0, {"A", "f", "z", "E", "n", "d", "$", "r"}, 0},
        {"inwendig", {"I", "n", "w", "E", "n", "d", "$", "x"}, 0, {"I", "n", "w", "E", "n", "d", "$", "x"}, 0},
    };
    const vclexgen::LexLanguage& lex = dutch();
    ASSERT_NE(lex.mend, nullptr);
    for (const auto& c : cases) {
        Phones phones = c.phones;
        int stressed = c.stressed;
        lex.mend(phones, stressed, c.spelling);
        EXPECT_EQ(phones, c.want) << c.spelling;
        EXPECT_EQ(stressed, c.wantStressed) << c.spelling;
    }
}

// The lines of the data README's block of words the phonemizer reads
// wrong: word, our reading.
std::vector<std::pair<std::string, std::string>> judgedReadings() {
    std::ifstream in(std::string(VC_SOURCE_DIR) + "/g2p/data/dub/README.md");
    std::ostringstream text;
    text << in.rdbuf();
    const std::vector<std::string> words = vclexgen::JudgedWords(text.str());
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream lines(text.str());
    bool inBlock = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "```phonemizer-wrong") inBlock = true;
        else if (inBlock && line.rfind("```", 0) == 0) break;
        else if (inBlock && !line.empty() && line[0] != '#') {
            const size_t tab = line.find('\t'), tab2 = line.find('\t', tab + 1);
            out.emplace_back(vcg2peval::InternalText(line.substr(0, tab)), line.substr(tab + 1, tab2 - tab - 1));
        }
    }
    EXPECT_EQ(out.size(), words.size());
    return out;
}

// Compounds the build's lexicon 9 splits (parts from the word list's nouns
// and the everyday nouns), read with all the build's lexicons: the first
// part keeps the stress, a later part's is secondary; a first part keeps
// its own stress (chocolade, muziek, piano), a head its full vowel (geld,
// kerk, les); the next part's g loses its voice after a voiceless sound but
// k, its v only after s and ch; two sounds alike at a seam are one. Number
// words and half are no parts (the teens keep -tien stressed); scharnier
// is no compound.
TEST(LexGenDub, CompoundsOfTheWordListAreStressedOnTheirFirstPart) {
    if (generatedEntries().empty()) GTEST_SKIP() << "no word list: lexicon 9 holds the hand-written parts alone";
    const struct {
        const char* text;
        const char* reading;
    } cases[] = {
        {"kleingeld", "'klE&in.'2GElt"},
        {"lidgeld", "'lIt.'2xElt"},
        {"muziekacademie", "my.'zik.a.ka.d$.'2mi"},
        {"voorschotfactuur", "'vors.xOt.fAk.'2tyr"},
        {"rijksmuseum", "'rE&iks.my.'2ze.^m"},
        {"chocolademelk", "So.ko.'la.d$.'2mElk"},
        {"pianoles", "pi.'a.no.'2lEs"},
        {"hoofdgerecht", "'hoft.x$.'2rExt"},
        {"grootvader", "'Grot.'2va.d$r"},
        {"bosvogel", "'bOs.'2fo.G$l"},
        {"boottocht", "'bo.'2tOxt"},
        {"bankkaart", "'bAnK.'2kart"},
        {"veertien", "ver.'tin"},
        {"halfuur", "hAl.'fyr"},
        {"scharnieren", "sxAr.'ni.r$n"},
    };
    std::vector<std::string> texts;
    for (const auto& c : cases) texts.push_back(c.text);
    const std::vector<std::string> got = transcribe(kDataDir, texts);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].reading) << cases[i].text;
}

// A reading without its secondary stresses ("'2"), which the judged
// readings leave out (the head of a split compound has one).
std::string primaryStress(std::string s) {
    for (size_t at; (at = s.find("'2")) != std::string::npos;) s.erase(at, 2);
    return s;
}

TEST(LexGenDub, WordsThePhonemizerReadsWrongAreReadAsTheJudgeHeardThem) {
    const auto judged = judgedReadings();
    ASSERT_GT(judged.size(), 10u);
    std::vector<std::string> words;
    for (const auto& j : judged) words.push_back(j.first);
    const std::vector<std::string> got = transcribe(kDataDir, words);
    for (size_t i = 0; i < judged.size(); ++i) EXPECT_EQ(primaryStress(got[i]), judged[i].second) << judged[i].first;
}

TEST(LexGenDub, TheGeneratorLeavesFunctionWordsAndJudgedWordsToTheRules) {
    const auto entries = generatedEntries();
    if (entries.empty()) GTEST_SKIP() << "no word list: lexicon 2 holds no generated words";
    const vclexgen::RuleWords ruleWords(dutch());
    std::set<std::string> judged;
    for (const auto& j : judgedReadings()) judged.insert(j.first);
    const std::set<std::string> hand = handEntries(entries);
    for (const auto& [key, codes] : entries) {
        if (hand.count(key)) continue;
        EXPECT_FALSE(ruleWords.matches(key)) << key << " " << codes;
        EXPECT_FALSE(judged.count(key)) << key << " " << codes;
    }
}

// A compound of a loan part (loanparts.txt) is left to the letter rules,
// which read the loan as such; the phonemizer reads its letters as Dutch.
// Words that only begin or end with a loan's letters are weighed as ever.
TEST(LexGenDub, CompoundsOfLoanPartsAreLeftToTheRules) {
    const vclexgen::LexLanguage& lex = dutch();
    ASSERT_NE(lex.rulesRight, nullptr);
    const Phones none;
    const auto kept = [&](const std::string& key) { return lex.rulesRight(lex, none, -1, none, -1, key); };
    std::ifstream in(std::string(VC_SOURCE_DIR) + "/g2p/data/dub/loanparts.txt");
    ASSERT_TRUE(in);
    int parts = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string word, reading, where;
        ASSERT_TRUE(std::getline(fields, word, '\t') && std::getline(fields, reading, '\t') &&
                    std::getline(fields, where))
            << line;
        ++parts;
        if (where != "end") {
            EXPECT_TRUE(kept(word + "broek")) << word;
            EXPECT_TRUE(kept(word + "sbroek")) << word;
        }
        if (where != "start") {
            EXPECT_TRUE(kept("kinder" + word)) << word;
            EXPECT_TRUE(kept("kinder" + word + "s")) << word;
        }
    }
    EXPECT_GT(parts, 200);
    const struct {
        const char* key;
        bool kept;
    } kCases[] = {
        {"trainingsbroek", true}, {"neusspray", true},  {"studentenjob", true}, {"computerscherm", true},
        {"trainingen", false},    {"appel", false},     {"trampoline", false}, {"bieslook", false},
        {"publiek", false},       {"spanning", false},  {"kandidate", false},  {"geschat", false},
        {"visite", false},        {"landingsschip", false}, {"bondscoaches", true}, {"voetbalmatches", true},
        {"kinderbrunches", true}, {"coaches", false}};
    for (const auto& c : kCases) EXPECT_EQ(kept(c.key), c.kept) << c.key;
}

// A word the rules stress on the stem after a borrowed con-, com-, pro-,
// pre- or ex- keeps the rules' stress; the phonemizer puts it on the
// prefix. Other words, and other differences, are weighed as ever.
TEST(LexGenDub, TheStemAfterABorrowedPrefixKeepsTheRulesStress) {
    const vclexgen::LexLanguage& lex = dutch();
    const Phones contract = {"k", "O", "n", "t", "r", "A", "k", "t"};
    EXPECT_TRUE(lex.rulesRight(lex, contract, 1, contract, 5, "contract"));
    const Phones project = {"p", "r", "o", "j", "E", "k", "t"};
    EXPECT_TRUE(lex.rulesRight(lex, project, 2, project, 4, "project"));
    EXPECT_FALSE(lex.rulesRight(lex, project, 4, project, 2, "project"));
    const Phones kontich = {"k", "O", "n", "t", "I", "x"};
    EXPECT_FALSE(lex.rulesRight(lex, kontich, 1, kontich, 4, "kontich"));
    const Phones pakket = {"p", "A", "k", "E", "t"};
    EXPECT_FALSE(lex.rulesRight(lex, pakket, 1, pakket, 3, "pakket"));
    // A word of two syllables closed by a loan's -ct likewise.
    const Phones effect = {"E", "f", "E", "k", "t"};
    EXPECT_TRUE(lex.rulesRight(lex, effect, 0, effect, 2, "effect"));
    const Phones pakt = {"o", "p", "G", "$", "p", "A", "k", "t"};
    EXPECT_FALSE(lex.rulesRight(lex, pakt, 0, pakt, 5, "opgepakt"));
}

TEST(LexGenDub, TheArticleIsWeakAndTheNumeralFullInTheirSentence) {
    // The phonemizer reads een alone as the numeral; in its sentence the
    // article is a schwa, and the numeral is written één or as a figure.
    const struct {
        const char* text;
        const char* reading;
    } cases[] = {
        {"Ik heb een fiets en een auto.", "'Ik_'hEp_$n_'fits_'En_$n_'A&u.to."},
        {"Een boom.", "$n_'bom."},
        {"Ik heb \x82\x82n fiets.", "'Ik_'hEp_'en_'fits."},
        {"Ik heb 1 fiets.", "'Ik_'hEp_'en_'fits."},
        {"E\x82n fiets.", "'en_'fits."},  // at the start of a sentence
        {"Ze zag het en we gingen.", "z$_'zAx_h$t_'En_w$_'GI.nK$n."},
        // Adverbs of daar-, waar-, hier-, voor- stress their preposition;
        // daarom (therefore) does not.
        {"Waarom daarna.", "war.'Om_dar.'na."},
        {"Daarom vooruit.", "'da.rOm_vor.'^&yt."},
        // The diminutive -etje and the feminine -erin take a schwa.
        {"Een spelletje voor de bakkerin.", "$n_'spE.l$t.j$_'vor_d$_'bA.k$.rIn."},
        {"Achterin.", "Ax.t$r.'In."},  // an adverb of er and in, not the -erin of bakkerin
        // One by one: both are the numeral, with or without accents.
        {"Ze kwamen een voor een binnen.", "z$_'kwa.m$n_'en_'vor_'en_'bI.n$n."},
        {"Een voor een.", "'en_'vor_'en."},
        {"Een voorbeeld en een voor de deur.", "$n_'vor.belt_'En_$n_'vor_d$_'de+r."},
    };
    std::vector<std::string> texts;
    for (const auto& c : cases) texts.push_back(c.text);
    const std::vector<std::string> got = transcribe(kDataDir, texts);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].reading) << cases[i].text;
}

TEST(LexGenDub, HandEntriesKeepTheStressThePhonemizerMoves) {
    // The phonemizer stresses the -ie of these everyday words; Dutch
    // stresses their first syllable, and the hand entries win over the
    // generated ones.
    const struct {
        const char* word;
        const char* reading;
    } cases[] = {
        {"koffie", "'kO.fi"},
        {"olie", "'o.li"},
        {"lelie", "'le.li"},
        {"dominee", "'do.mi.ne"},
        // Stress no rule of a class gives, schwa, and compounds stressed on
        // their first part.
        {"minuten", "mi.'ny.t$n"},
        {"museum", "my.'ze.^m"},
        {"bijvoorbeeld", "bE&i.'vor.belt"},
        {"enzovoort", "En.zo.'vort"},
        {"onweer", "'On.wer"},
        {"gelijkspel", "G$.'lE&ik.spEl"},
        {"nauwelijks", "'nA&u.w$.l$ks"},
        {"fluitsignaal", "'fl^&yt.si.njal"},
        // Loans as Belgian speakers say them.
        {"supporters", "sy.'pOr.t$rs"},
        {"job", "'dZOp"},
        // Everyday English loans, as Belgian speakers say them.
        {"weekend", "'wi.kEnt"},
        {"camping", "'kEm.pInK"},
        {"apps", "'Eps"},
        {"laptop", "'lEp.tOp"},
        {"facebook", "'fes.buk"},
        {"backhand", "'bEk.hEnt"},
        {"tram", "'trEm"},
        {"strike", "'strAjk"},
        {"carwash", "'kar.wOS"},
        {"barbecue", "'bAr.b$.kju"},
        {"meeting", "'mi.tInK"},
        {"website", "'wEp.sAjt"},
        {"update", "'^p.det"},
        {"mails", "'mels"},
        {"manager", "'mE.n$.dZ$r"},
        // Compounds whose part is such a loan.
        {"weekendticket", "'wi.kEnt.tI.kEt"},
        {"videocall", "'vi.de.jo.kOl"},
        {"mountainbike", "'mA&un.t$n.bAjk"},
        // French, German and Italian loans and names.
        {"coupe", "'kup"},
        {"giraffe", "Zi.'rA.f$"},
        {"opticien", "Op.ti.'SE%~"},
        {"elektricien", "e.lEk.tri.'SE%~"},
        {"Ardennen", "Ar.'dE.n$n"},
        {"Oostende", "os.'tEn.d$"},
        {"Bruegel", "'bre+.G$l"},
        {"confetti", "kOn.'fE.ti"},
        {"gl\x81hwein", "'Gly.vAjn"},
        {"ijssalon", "'E&is.sa.lOn"},
        {"houtvuur", "'hA&ut.fyr"},
        // Stress no rule gives: the op- adverbs, -woordig, the borrowed
        // -theker, a stressed first part's last syllable.
        {"opnieuw", "Op.'niw"},
        {"opeens", "Op.'ens"},
        {"tegenwoordig", "te.G$n.'wor.d$x"},
        {"apotheker", "a.po.'te.k$r"},
        {"toneelstuk", "to.'nel.st^k"},
        {"tweedehands", "'twe.d$.hAnts"},
        {"honderden", "'hOn.d$r.d$n"},
        // The broad list of English loans of everyday Flemish text, a few
        // of their compounds, French loans with ou as u, and stress no
        // rule gives (terras, meteen, anderhalf, contact).
        {"computer", "kOm.'pju.t$r"},
        {"computerles", "kOm.'pju.t$r.lEs"},
        {"tablet", "'tE.bl$t"},
        {"smartphone", "'smart.fon"},
        {"screenprotector", "'skrin.pro.tEk.t$r"},
        {"citytrip", "'sI.ti.trIp"},
        {"sandwich", "'sEnt.wItS"},
        {"sneakers", "'sni.k$rs"},
        {"douane", "du.'wa.n$"},
        {"souvenir", "su.v$.'nir"},
        {"terras", "tE.'rAs"},
        {"meteen", "m$.'ten"},
        {"anderhalf", "An.d$r.'hAlf"},
        {"contacten", "kOn.'tAk.t$n"},
        // The e of e-mail is said as in English.
        {"e-mail", "'i.'mel"},
        // The broader lists of English, French and Italian loans, place
        // and country names, and stress no rule gives.
        {"flyer", "'flAj.$r"},
        {"design", "d$.'zAjn"},
        {"gadget", "'gE.dZ$t"},
        {"lockdown", "'lOk.dA&un"},
        {"youtuber", "'ju.tju.b$r"},
        {"ambulance", "Am.by.'lAn.s$"},
        {"chauffage", "So.'fa.Z$"},
        {"coiffeur", "kwA.'fe+r"},
        {"champignons", "SAm.pi.'njOns"},
        {"allez", "A.'le"},
        {"nonkel", "'nOnK.k$l"},
        {"cappuccino", "kA.pu.'tSi.no"},
        {"Maastricht", "ma.'strIxt"},
        {"Amsterdam", "Am.st$r.'dAm"},
        {"Europa", "e+.'ro.pa"},
        {"Engeland", "'E.nK$.lAnt"},
        {"koningin", "ko.nI.'nKIn"},
        {"gisteravond", "GIs.t$r.'a.vOnt"},
        {"goedkopere", "Gut.'ko.p$.r$"},
        {"minutenlang", "mi.'ny.t$n.lAnK"},
        {"lawaai", "la.'waj"},
    };
    std::vector<std::string> words;
    for (const auto& c : cases) words.push_back(c.word);
    const std::vector<std::string> got = transcribe(kDataDir, words);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].reading) << cases[i].word;
}

}  // namespace
