// Each language's generated lexicons on real text: a paragraph of everyday
// prose through the program vctext, every word of it alone, and words
// sampled from the lexicons against the phonemizer they were made from.
// The build names the languages whose lexicons it generates
// (LEXICON_LANGUAGES); each gets the tests LexiconProse.<CODE> and
// LexiconSample.<CODE>.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compare.h"
#include "lce/ipa.h"
#include "phonemizer.h"
#include "vc_test_env.h"
#include "vctext_test_registry.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kBase = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\";

// The word list each language's lexicons are generated from.
struct WordList {
    const char* code;
    const char* path;
};
constexpr WordList kWordLists[] = {
    {"ITI", "/usr/share/dict/italian"}, {"SWS", "/usr/share/dict/swedish"}, {"FRF", "/usr/share/dict/french"},
    {"GED", "/usr/share/dict/ngerman"}, {"SPE", "/usr/share/dict/spanish"}, {"DUB", "/usr/share/dict/dutch"},
};

std::string wordListOf(const std::string& code) {
    for (const WordList& w : kWordLists)
        if (code == w.code) return w.path;
    return "";
}

struct Unit {
    std::string text, pm;
};

// The spoken units of vctext's output (settings messages have no text).
std::vector<Unit> unitsOf(const std::string& out) {
    std::vector<Unit> r;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("unit: ", 0) == 0) r.push_back({line.substr(6), ""});
        else if (line.rfind("pm: ", 0) == 0 && !r.empty()) r.back().pm = line.substr(4);
    }
    return r;
}

// What a greedy split of a phoneme track into the language's symbols
// (phonemes and marks, longest first) leaves over.
std::string notInInventory(const lce::HtpIpaTable& inv, const std::string& pm) {
    std::string rest;
    for (size_t i = 0; i < pm.size();) {
        size_t best = 0;
        for (const lce::HtpSymbol& s : inv.symbols) {
            const size_t n = std::char_traits<char>::length(s.htp);
            if (n > best && pm.compare(i, n, s.htp) == 0) best = n;
        }
        if (best == 0) rest += pm[i++];
        else i += best;
    }
    return rest;
}

// The code point of the UTF-8 sequence at `i` (advanced past it).
char32_t nextCodePoint(const std::string& s, size_t* i) {
    const uint8_t b = uint8_t(s[*i]);
    const int more = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t cp = more ? b & (0x3F >> more) : b;
    ++*i;
    for (int k = 0; k < more && *i < s.size(); ++k, ++*i) cp = (cp << 6) | (uint8_t(s[*i]) & 0x3F);
    return cp;
}

bool isLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

// The words of a text: what lies between blanks, without the punctuation
// around it ("«Niente!»" is "Niente", "jusqu'à" stays whole).
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string token; in >> token;) {
        size_t first = std::string::npos, end = 0;
        for (size_t i = 0; i < token.size();) {
            const size_t at = i;
            const char32_t c = nextCodePoint(token, &i);
            if (isLetter(c) || (c >= '0' && c <= '9')) {
                if (first == std::string::npos) first = at;
                end = i;
            }
        }
        if (first != std::string::npos) out.push_back(token.substr(first, end - first));
    }
    return out;
}

// A lexicon source line's key: the text before the first tab, with the
// packers' escapes (\xHH, \t, \\) undone; "" for a line without a tab
// (comments and the member's parameters).
std::string keyOf(const std::string& line) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) return "";
    std::string key;
    for (size_t i = 0; i < tab; ++i) {
        if (line[i] != '\\' || i + 1 >= tab) {
            key += line[i];
        } else if (line[i + 1] == 'x' && i + 3 < tab + 1) {
            key += char(std::stoi(line.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            key += line[i + 1] == 't' ? '\t' : line[i + 1];
            ++i;
        }
    }
    return key;
}

// The keys of the language's generated lexicon sources (word lexicons and
// tree lexicons alike), as UTF-8, those of letters alone; sorted.
// The keys of a language's hand entries (g2p/data/<code>/*.base), which
// are there because the phonemizer reads them otherwise.
std::set<std::string> handKeys(const std::string& code) {
    std::set<std::string> keys;
    std::string lc = code;
    for (char& c : lc) c = char(std::tolower(static_cast<unsigned char>(c)));
    const fs::path dir = fs::path(DATA_DIR) / lc;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        if (e.path().extension() != ".base") continue;
        std::ifstream in(e.path(), std::ios::binary);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') keys.insert(keyOf(line));
    }
    return keys;
}

// The generated words of the lexicons (not the hand entries).
std::vector<std::string> lexiconWords(const std::string& code, std::vector<std::string>* sources) {
    const std::set<std::string> hand = handKeys(code);
    std::set<std::string> words;
    for (const fs::directory_entry& e : fs::directory_iterator(LEXGEN_DIR)) {
        const std::string name = e.path().filename().string();
        const std::string ext = e.path().extension().string();
        if (name.rfind(code + "_", 0) != 0 || (ext != ".vcl" && ext != ".vtl")) continue;
        sources->push_back(name);
        std::ifstream in(e.path(), std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            const std::string key = keyOf(line);
            if (key.empty() || hand.count(key)) continue;
            const std::string utf8 = vcg2peval::ToUtf8(key);
            bool letters = true;
            for (size_t i = 0; i < utf8.size() && letters;) letters = isLetter(nextCodePoint(utf8, &i));
            if (letters) words.insert(utf8);
        }
    }
    return {words.begin(), words.end()};
}

// n of the words, drawn with a fixed seed (the generator's raw output, the
// same on every platform).
std::vector<std::string> sample(std::vector<std::string> words, size_t n) {
    std::mt19937 draw(20261213u);
    n = std::min(n, words.size());
    for (size_t k = 0; k < n; ++k) std::swap(words[k], words[k + draw() % (words.size() - k)]);
    words.resize(n);
    return words;
}

class LexiconCheck : public ::testing::Test {
public:
    explicit LexiconCheck(std::string code) : code_(std::move(code)) {}

protected:
    void SetUp() override {
        const std::string list = wordListOf(code_);
        if (!fs::exists(list))
            GTEST_SKIP() << "no word list " << list << " (its package is not installed): the " << code_
                         << " lexicons hold no generated words";
        // The language's engine, preprocessor and grapheme-to-phoneme
        // module register themselves, as the kit's set-up does; the
        // program stands in for the missing voice.
        for (const char* kind : {"C10", "T10", "G10"})
            vctexttest::registerModule(std::string(VC_BIN_DIR) + "/VC" + code_ + kind + ".so");
        vctexttest::setString(plat::kRegLocalMachine, std::string(kBase) + "Core", "Dictionary Engine",
                              std::string(VC_TEST_DIR) + "/lcetestdict.so");
        inventory_ = lce::FindHtpIpaTable(code_);
        ASSERT_NE(inventory_, nullptr);
        lang_ = vcg2peval::FindLanguage(code_);
        ASSERT_NE(lang_, nullptr);
    }

    // The units of the UTF-8 text through the program (which stands in
    // for the missing voice).
    std::vector<Unit> run(const std::string& text) {
        const std::string in = env_.path("text.txt");
        vctest::writeFile(in, text);
        const vctexttest::Ran ran = vctexttest::runProgram(VCTEXT_PATH, "-l " + code_, in, env_.dir());
        EXPECT_EQ(ran.rc, 0) << ran.err;
        EXPECT_EQ(ran.err.find("not transcribed"), std::string::npos) << ran.err;
        EXPECT_EQ(ran.err.find("failed"), std::string::npos) << ran.err;
        return unitsOf(ran.out);
    }

    // Each word a paragraph of its own, so that it is a unit read with
    // nothing around it; one run for all.
    std::vector<Unit> runAlone(const std::vector<std::string>& words) {
        std::string text;
        for (const std::string& w : words) text += w + "\n\n";
        const std::vector<Unit> units = run(text);
        if (units.size() != words.size()) {
            ADD_FAILURE() << words.size() << " words came out as " << units.size() << " units";
            return {};
        }
        for (size_t k = 0; k < words.size(); ++k)
            EXPECT_EQ(wordsOf(units[k].text), std::vector<std::string>{words[k]}) << units[k].text;
        return units;
    }

    // The phones of a track, marks aside.
    vcg2peval::Phones phonesOf(const std::string& pm) const { return vcg2peval::PhonesOfHtp(*lang_, pm); }

    std::string code_;
    vctest::TestEnv env_;
    const lce::HtpIpaTable* inventory_ = nullptr;
    const vcg2peval::Language* lang_ = nullptr;
};

// The paragraph through the program: every unit transcribed, in the
// language's symbols alone; then each of its words alone.
class LexiconProse : public LexiconCheck {
public:
    using LexiconCheck::LexiconCheck;
    void TestBody() override {
        const std::string paragraph = vctest::readFile(std::string(PROSE_DIR) + "/" + code_ + ".txt");
        ASSERT_FALSE(paragraph.empty()) << "no paragraph for " << code_;
        const std::vector<Unit> units = run(paragraph);
        ASSERT_GE(units.size(), 3u);
        for (const Unit& u : units) {
            EXPECT_FALSE(phonesOf(u.pm).empty()) << u.text << "\n" << u.pm;
            EXPECT_EQ(notInInventory(*inventory_, u.pm), "") << u.text << "\n" << u.pm;
        }
        const std::vector<std::string> words = wordsOf(paragraph);
        const std::vector<Unit> alone = runAlone(words);
        ASSERT_EQ(alone.size(), words.size());
        for (size_t k = 0; k < words.size(); ++k) {
            EXPECT_FALSE(phonesOf(alone[k].pm).empty()) << words[k] << ": " << alone[k].pm;
            EXPECT_EQ(notInInventory(*inventory_, alone[k].pm), "") << words[k] << ": " << alone[k].pm;
        }
    }
};

// 200 words of the lexicons, each a unit of one run: the phones of its
// track equal the phonemizer's for at least 95% of them.
class LexiconSample : public LexiconCheck {
public:
    using LexiconCheck::LexiconCheck;
    void TestBody() override {
        std::vector<std::string> sources;
        const std::vector<std::string> words = sample(lexiconWords(code_, &sources), 200);
        ASSERT_FALSE(sources.empty()) << "no generated lexicon source " << code_ << "_* in " << LEXGEN_DIR;
        ASSERT_EQ(words.size(), 200u) << "the lexicons hold fewer words";
        ASSERT_TRUE(vcg2peval::PhonemizerStart(lang_->voice)) << "the phonemizer has no voice " << lang_->voice;
        const std::vector<Unit> units = runAlone(words);
        ASSERT_EQ(units.size(), words.size());
        size_t alike = 0;
        std::string differ;
        for (size_t k = 0; k < words.size(); ++k) {
            std::string ipa;
            const bool said = vcg2peval::Phonemize(words[k], &ipa);
            // One sound written two ways (the measure's sameSound) is alike,
            // and so is a letter the phonemizer drops, mended as the generator does.
            const vcg2peval::Phones ref = vcg2peval::SpelledPhones(
                *lang_, vcg2peval::InternalText(words[k]),
                vcg2peval::SameSoundPhones(*lang_, vcg2peval::PhonesOfIpa(*lang_, ipa)));
            const vcg2peval::Phones got = vcg2peval::SameSoundPhones(*lang_, phonesOf(units[k].pm));
            if (said && !ref.empty() && ref == got) ++alike;
            else differ += "  " + words[k] + ": " + units[k].pm + " [" + vcg2peval::Join(got) + "], phonemizer " + ipa +
                           " [" + vcg2peval::Join(ref) + "]\n";
        }
        const double figure = 100.0 * double(alike) / double(words.size());
        std::printf("%s: %zu of %zu words of the lexicons (%.1f%%) come out as the phonemizer says\n", code_.c_str(),
                    alike, words.size(), figure);
        if (!differ.empty()) std::printf("differ:\n%s", differ.c_str());
        EXPECT_GE(figure, 95.0);
    }
};

// The tests of the languages whose lexicons the build generates.
[[maybe_unused]] const bool kRegistered = [] {
    std::istringstream codes(LEXICON_LANGUAGES);
    for (std::string code; std::getline(codes, code, ',');) {
        if (code.empty()) continue;
        ::testing::RegisterTest("LexiconProse", code.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                [code]() -> LexiconCheck* { return new LexiconProse(code); });
        ::testing::RegisterTest("LexiconSample", code.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                [code]() -> LexiconCheck* { return new LexiconSample(code); });
    }
    return true;
}();

}  // namespace
