// The generated French lexicon: transcriptions in module B's codes marked
// as the rules mark their own words, and words the rules alone get wrong
// reaching the module's output through the lexicon.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lexgen.h"
#include "lexpack.h"
#include "rules_only.h"
#include "vc_test_env.h"

namespace {

namespace fs = std::filesystem;
using vcg2peval::Phones;

const std::string kModuleDir = std::string(VC_BIN_DIR) + "/VCFRFG10";

const vclexgen::LexLanguage& french() { return *vclexgen::FindLexLanguage("FRF"); }
const vcg2peval::Language& frenchPhones() { return *vcg2peval::FindLanguage("FRF"); }

TEST(LexGenFrf, PhonesBecomeModuleCodesWithTheRulesSyllablesAndStress) {
    const struct {
        Phones phones;
        const char* codes;
    } cases[] = {
        {{"S", "a", "p", "o"}, "SA-'po"},                       // a is 'A' in module B
        {{"p", "a", "R", "t", "i"}, "pAr-'ti"},                 // a cluster splits after its first consonant
        {{"e", "k", "s", "t", "R", "a"}, "ek-'strA"},           // of three, the first closes the syllable
        {{"E", "g", "z", "A%~", "p", "l"}, "Eg-'z\x83pl"},      // final consonants stay
        {{"k", "a", "d", "R", "a", "n"}, "kA-'drAn"},           // obstruent and liquid open a syllable
        {{"n", "a", "s", "j", "O%~"}, "nA-'sj\x93"},            // a consonant and a glide too
        {{"l", "h\\", "i"}, "'lWi"},                            //
        {{"k", "a", "o", "s"}, "kA-'os"},                       // vowels in hiatus
        {{"t", "a", "b", "l", "$"}, "'tA-bl$"},                 // stress before a final schwa
        {{"l", "$"}, "l$"},                                     // a schwa alone takes none
        {{"a", "n~", "o"}, "A-'njo"},                           // n~ as n and j
        {{"b", "y", "R", "o"}, "b\x81-'ro"},                    // y and R
        {{"f", "E+", "j"}, "'f^j"},                             //
        {{"n", "y", "i"}, "'nWi"},                              // the phonemizer's y before i is the glide
        {{"d", "$", "p", "y", "i"}, "d$-'pWi"},                 //
        {{"Z", "y", "i", "j", "E"}, "ZWi-'jE"},                 //
        {{"k", "y", "i", "z", "i", "n"}, "kWi-'zin"},           //
        {{"f", "R", "y", "i"}, "'frWi"},                        // after a cluster too
        {{"y", "i", "l"}, "'Wil"},                              // and at the start (huile)
        {{"a", "y", "i"}, "A-\x81-'i"},                         // not after a vowel
        {{"b", "y", "E"}, "b\x81-'E"},                          // nor before another vowel
        {{"b", "w"}, ""},                                       // no vowel: the phonemizer slipped
        {{"?", "a"}, ""},                                       // a phone without a code
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codes);
        EXPECT_EQ(vclexgen::InternalCodes(french(), c.phones, -1), c.codes);
        EXPECT_EQ(vclexgen::InternalCodes(french(), c.phones, 0), c.codes);  // the phonemizer's stress is not used
    }
}

TEST(LexGenFrf, KeysAreTheLettersTheRulesReadAsAWord) {
    const auto key = [](const std::string& utf8) { return french().key(vclexgen::KeyOf(utf8, false)); };
    EXPECT_EQ(key("\xC3\xA9t\xC3\xA9"), "\x82t\x82");   // été in code page 437
    EXPECT_EQ(key("gar\xC3\xA7on"), "gar\x87on");        //
    EXPECT_EQ(key("c\xC3\xA6" "cum"), "");               // æ parts a word for the rules
    EXPECT_EQ(key("aujourd'hui"), "aujourd'hui");        // left to the plain-word check
}

// The phones of a word in the module's output notation.
Phones phonesOf(const std::string& htp) {
    Phones phones;
    int stressed = -1;
    EXPECT_TRUE(vclexgen::HtpPhones(frenchPhones(), french(), htp, &phones, &stressed)) << htp;
    return phones;
}

// Each word of the letter rules' own cases, put in a lexicon with the
// phones the rules give it, comes out of the lexicon exactly as the rules
// write it, syllables and stress included.
TEST(LexGenFrf, EntriesAreMarkedAsTheRulesMarkTheirOwnWords) {
    std::ifstream in(std::string(FRF_DATA_DIR) + "/rules_cases.txt");
    ASSERT_TRUE(in);
    std::vector<std::pair<std::string, std::string>> words;  // key, transcription
    std::vector<std::string> keys{"zz"};
    std::string entries;
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
        const std::string key = french().key(vclexgen::KeyOf(line.substr(0, tab), false));
        // Numbers, capitals and elision are no words of the lexicon; made-up
        // words have no transcription.
        if (!vcg2peval::UsableWord(key) || key == "word") continue;
        const std::string htp = line.substr(tab + 1);
        const std::string codes = vclexgen::InternalCodes(french(), phonesOf(htp), -1);
        ASSERT_FALSE(codes.empty()) << htp;
        words.emplace_back(key, htp);
        keys.push_back(key);
        entries += vclexgen::Escape(key) + "\t" + vclexgen::Escape(codes) + "\n";
    }
    ASSERT_GE(words.size(), 30u);
    std::string source = "member FRF 5\nalphabet";
    for (char c : vclexgen::Alphabet(keys, "", 63)) source += " " + vclexgen::Escape(std::string(1, c));
    // A word no rule reads so: the lexicon is reached.
    source += "\n" + entries + "zz\t'zo\n";
    const vclexpack::Result packed = vclexpack::pack(source);
    ASSERT_TRUE(packed.ok) << packed.error;

    vctest::TestEnv env;
    for (const char* f : {"modulea.vcrm", "moduleb.vcrm"}) fs::copy_file(kModuleDir + "/" + f, env.path(f));
    std::ofstream(env.path("lex05.vclx"), std::ios::binary)
        .write(reinterpret_cast<const char*>(packed.bytes.data()), std::streamsize(packed.bytes.size()));
    vcg2peval::RulesOnly program("FRF", env.dir(), true);
    ASSERT_TRUE(program.ready()) << program.report();
    std::string out;
    ASSERT_TRUE(program.transcribe("zz", &out));
    EXPECT_EQ(out, "'zo");
    for (const auto& [key, htp] : words) {
        ASSERT_TRUE(program.transcribe(key, &out)) << key;
        EXPECT_EQ(out, htp) << key;
    }
}

// The entries the build wrote (key, codes); none when it had no word list
// (then the source holds the hand entries alone).
std::vector<std::pair<std::string, std::string>> generatedEntries() {
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(std::string(LEXGEN_DIR) + "/FRF_lex05.vcl");
    for (std::string line; std::getline(in, line);) {
        if (line.find("without a word list") != std::string::npos) return {};
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        out.emplace_back(vclexpack::unescape(line.substr(0, tab)), vclexpack::unescape(line.substr(tab + 1)));
    }
    return out;
}

// The phones of an entry's codes: marks dropped, n and j of n~ apart as
// the module writes them.
Phones phonesOfCodes(const std::string& codes) {
    Phones phones;
    for (char c : codes) {
        if (c == french().syllable || c == french().stress) continue;
        for (const auto& [phone, code] : french().codes)
            if (code == std::string(1, c)) {
                phones.push_back(phone);
                break;
            }
    }
    return phones;
}

TEST(LexGenFrf, WordsTheRulesGetWrongComeFromTheLexicon) {
    const auto entries = generatedEntries();
    if (entries.empty()) GTEST_SKIP() << "no word list: lexicon 5 holds no words";
    // Words of everyday text the rules read otherwise; what the module
    // writes for them with its lexicon (the phonemizer's reading).
    const struct {
        const char* word;
        const char* htp;
    } known[] = {
        {"client", "kli.'A%~"},
        {"absent", "ab.'sA%~"},
        {"wagon", "va.'gO%~"},
        {"tiers", "'tjER"},
        {"monsieur", "m$.'sje+"},  // longer than the words looked at: a hand entry
    };
    const size_t step = std::max<size_t>(entries.size() / 60, 1);
    // The rule program is global: one instance at a time.
    std::vector<std::string> full, alone;
    {
        vcg2peval::RulesOnly program("FRF", kModuleDir, true);
        ASSERT_TRUE(program.ready()) << program.report();
        for (const auto& k : known) {
            std::string htp;
            EXPECT_TRUE(program.transcribe(k.word, &htp));
            EXPECT_EQ(htp, k.htp) << k.word;
        }
        for (size_t i = 0; i < entries.size(); i += step) {
            std::string htp;
            EXPECT_TRUE(program.transcribe(entries[i].first, &htp)) << entries[i].first;
            full.push_back(htp);
        }
    }
    {
        vcg2peval::RulesOnly rules("FRF", kModuleDir);
        ASSERT_TRUE(rules.ready()) << rules.report();
        for (const auto& k : known) {
            std::string htp;
            rules.transcribe(k.word, &htp);
            EXPECT_NE(phonesOf(htp), phonesOf(k.htp)) << k.word << ": the rules need no entry";
        }
        for (size_t i = 0; i < entries.size(); i += step) {
            std::string htp;
            rules.transcribe(entries[i].first, &htp);
            alone.push_back(htp);
        }
    }
    for (size_t k = 0, i = 0; i < entries.size(); i += step, ++k) {
        // The number rules read huit, with its glide, before any lexicon.
        if (entries[i].first == "huit") continue;
        SCOPED_TRACE(entries[i].first + " -> " + full[k] + ", rules " + alone[k]);
        const Phones want = phonesOfCodes(entries[i].second);
        EXPECT_EQ(phonesOf(full[k]), want);
        EXPECT_NE(phonesOf(alone[k]), want);
    }
}

// Words the letters cannot read and the phonemizer's last schwa (loans and
// names whose -er keeps its r, mont- with its t silent before a consonant,
// and a last -e after consonants left unsaid, which the lexicon never
// takes from the phonemizer), and no liaison after vers and its compounds.
TEST(LexGenFrf, LoansNamesAndTheLastSchwaAreReadAsSpeakersSayThem) {
    if (generatedEntries().empty()) GTEST_SKIP() << "no word list: lexicon 5 holds no words";
    vcg2peval::RulesOnly program("FRF", kModuleDir, true);
    ASSERT_TRUE(program.ready()) << program.report();
    const std::pair<const char*, const char*> cases[] = {
        {"scooter", "sku.'tE+R"},
        {"jupiter", "Zy.pi.'tER"},
        {"hamster", "am.'stER"},
        {"poster", "pOs.'tER"},
        {"montgolfi\x8Are", "mO%~.gOl.'fjER"},
        {"presque", "'pREsk"},
        {"lorsque", "'lORsk"},
        {"puisque", "'ph\\isk"},
        {"quelque", "'kElk"},
        // vers, envers and travers do not link; an adjective before its noun does
        {"vers une heure", "'vER_'yn_'E+R"},
        {"travers un", "tRa.'vER_'E+%~"},
        {"divers objets", "di.'vERz_Ob.'ZE"},
    };
    for (const auto& [word, want] : cases) {
        std::string htp;
        EXPECT_TRUE(program.transcribe(word, &htp)) << word;
        EXPECT_EQ(htp, want) << word;
    }
}

}  // namespace
