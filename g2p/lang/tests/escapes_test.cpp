// Every language's module reads what stands outside phonetic segments and
// escape codes as it reads the text without them: the words keep their
// phonemes and their markers, and no code reaches the phoneme column. A
// phonetic segment that does not parse fails its unit with an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vc_test_env.h"
#include "vctext.h"
#include "vctext_test_registry.h"

namespace {

struct Language {
    const char* code;
    const char* name;      // the dictionary header's language
    const char* words[4];  // a sentence of four words, read one piece each
};

const Language kLanguages[] = {
    {"ENU", "American English", {"dogs", "and", "cats", "run"}},
    {"ITI", "Italian", {"cane", "e", "lupo", "vola"}},
    {"SWS", "Swedish", {"bok", "och", "hus", "springer"}},
    {"FRF", "French", {"chat", "et", "chien", "courent"}},
    {"GED", "German", {"Hund", "und", "Katze", "laufen"}},
    {"SPE", "Spanish", {"gato", "y", "perro", "corren"}},
    {"DUB", "Belgian Dutch", {"hond", "en", "kat", "lopen"}},
};

void PrintTo(const Language& l, std::ostream* os) { *os << l.code; }

// The last sign of the phoneme column that is not a phrase mark or a word
// separator: the sentence's final punctuation where the language writes it.
char lastSign(const std::string& pm) {
    size_t e = pm.find_last_not_of("#_");
    return e == std::string::npos ? 0 : pm[e];
}

struct Read {
    std::string pm;
    std::vector<std::string> pieces;  // the words of the phoneme column
    std::set<int64_t> wordMarks;      // text positions of the word markers
};

// The phoneme column's words: '_' separates, and the phrase marks and the
// sentence's punctuation around them go.
std::vector<std::string> piecesOf(const std::string& pm) {
    auto mark = [](char c) { return c == '#' || c == '*' || c == '.' || c == '!' || c == '?'; };
    std::vector<std::string> out;
    std::istringstream in(pm);
    for (std::string part; std::getline(in, part, '_');) {
        size_t b = 0, e = part.size();
        while (b < e && mark(part[b])) ++b;
        while (e > b && mark(part[e - 1])) --e;
        if (e > b) out.push_back(part.substr(b, e - b));
    }
    return out;
}

class Escapes : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override {
        const Language& l = GetParam();
        const std::string bin = std::string(VC_BIN_DIR) + "/VC" + l.code;
        for (const char* kind : {"C10.so", "T10.so", "G10.so"}) vctexttest::registerModule(bin + kind);
        vctexttest::setString(plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\Core", "Dictionary Engine",
                              std::string(VC_TEST_DIR) + "/lcetestdict.so");
        options.language = l.code;
        options.standin = STANDIN_PATH;
    }

    Read read(const std::string& text) {
        std::string out, err;
        EXPECT_EQ(vctext::Run(options, text, &out, &err), 0) << err;
        Read r;
        std::istringstream lines(out);
        int units = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("unit: ", 0) == 0) ++units;
            if (line.rfind("pm: ", 0) == 0) r.pm = line.substr(4);
            if (line.rfind("mrk: 2 ", 0) == 0) r.wordMarks.insert(std::stoll(line.substr(7)));
        }
        EXPECT_EQ(units, 1) << out;
        r.pieces = piecesOf(r.pm);
        return r;
    }

    // A text whose transcription fails: the run says so and fails.
    void fails(const std::string& text) {
        std::string out, err;
        EXPECT_EQ(vctext::Run(options, text, &out, &err), 1) << out;
        EXPECT_NE(err.find("vctext: transcription failed"), std::string::npos) << err;
    }

    // A user dictionary of the words at `at`, each given its reading.
    std::string dictionary(const std::vector<std::pair<std::string, std::string>>& entries) {
        std::string text = std::string("[Header]\nLanguage=") + GetParam().name + "\nName=t\nDate=2026-12-13\n[Data]\n";
        for (const auto& [word, transcription] : entries) text += word + "\t" + transcription + "\n";
        const std::string path = env.path("user" + std::to_string(dictionaries++) + ".txt");
        vctest::writeFile(path, text);
        return path;
    }

    vctest::TestEnv env;
    vctext::Options options;
    int dictionaries = 0;
};

const std::string kEsc = "\x1b";
const std::string kMark = "\x11/+";

// Where each word starts when the words are joined as `parts` gives them.
struct Sentence {
    std::string text;
    std::vector<int64_t> start;
};
Sentence join(const std::vector<std::string>& parts) {
    Sentence s;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) s.text += ' ';
        s.start.push_back(int64_t(s.text.size()));
        s.text += parts[i];
    }
    s.text += '.';
    return s;
}

TEST_P(Escapes, WordsOutsideSegmentsAndCodesReadAsWithoutThem) {
    const Language& l = GetParam();
    const std::vector<std::string> words(std::begin(l.words), std::end(l.words));
    const Sentence plain = join(words);
    const Read base = read(plain.text);
    ASSERT_EQ(base.pieces.size(), 4u) << base.pm;

    // Words at `given` come as phonetic segments (inline) or from a user
    // dictionary, with the very reading they have without.
    const std::vector<std::vector<size_t>> segmentSets = {{}, {1}, {0, 2}, {1, 2, 3}};
    for (const auto& given : segmentSets) {
        for (bool inDictionary : {false, true}) {
            SCOPED_TRACE(std::string(inDictionary ? "dictionary" : "inline") + " segments: " +
                         std::to_string(given.size()));
            std::vector<std::string> parts = words;
            std::vector<std::pair<std::string, std::string>> entries;
            for (size_t i : given) {
                if (inDictionary) entries.push_back({words[i], kMark + base.pieces[i] + kMark});
                else parts[i] = kEsc + "/+" + base.pieces[i] + kEsc + "/+";
            }
            options.dictionaries.clear();
            if (inDictionary) options.dictionaries.push_back(dictionary(entries));
            const Sentence s = join(parts);
            const Read r = read(s.text);
            EXPECT_EQ(r.pieces, base.pieces) << r.pm;
            EXPECT_EQ(lastSign(r.pm), lastSign(base.pm)) << r.pm;
            EXPECT_EQ(r.pm.find("\\x"), std::string::npos) << r.pm;
            for (size_t i = 0; i < 4; ++i) {
                if (inDictionary || std::find(given.begin(), given.end(), i) == given.end()) {
                    EXPECT_TRUE(r.wordMarks.count(s.start[i])) << words[i] << " has no marker: " << r.pm;
                }
            }
        }
    }
    options.dictionaries.clear();

    struct Case {
        const char* what;
        std::vector<std::string> parts;
        std::vector<size_t> kept;  // the words read, by index
    };
    const Case cases[] = {
        {"part of speech", {words[0], kEsc + "@N " + words[1], words[2], words[3]}, {0, 1, 2, 3}},
        {"part of speech at the end", {words[0], words[1], words[2], words[3] + kEsc + "@V"}, {0, 1, 2, 3}},
        {"address region", {words[0], kEsc + "\\pron=addr\\" + words[1] + kEsc + "\\pron=std\\", words[2], words[3]},
         {0, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Sentence s = join(c.parts);
        const Read r = read(s.text);
        EXPECT_EQ(r.pm.find("\\x"), std::string::npos) << r.pm;
        std::vector<std::string> expected;
        for (size_t i : c.kept) expected.push_back(base.pieces[i]);
        if (c.kept.size() == 4) {
            EXPECT_EQ(r.pieces, expected) << r.pm;
        } else {
            // The words outside the region or segment keep their places at
            // both ends of the column.
            ASSERT_GE(r.pieces.size(), 3u) << r.pm;
            EXPECT_EQ(r.pieces.front(), expected.front()) << r.pm;
            EXPECT_EQ(std::vector<std::string>(r.pieces.end() - 2, r.pieces.end()),
                      std::vector<std::string>(expected.end() - 2, expected.end()))
                << r.pm;
        }
        for (size_t i : c.kept) {
            if (i != 1) {
                EXPECT_TRUE(r.wordMarks.count(s.start[i])) << words[i] << " has no marker: " << r.pm;
            }
        }
    }

    // A spell region reads its letters one by one between the words.
    {
        const Sentence s = join({words[0], kEsc + "\\spell=on\\" + "abc" + kEsc + "\\spell=off\\", words[1], words[2],
                                 words[3]});
        const Read r = read(s.text);
        EXPECT_EQ(r.pm.find("\\x"), std::string::npos) << r.pm;
        ASSERT_GE(r.pieces.size(), 7u) << r.pm;
        EXPECT_EQ(r.pieces.front(), base.pieces[0]) << r.pm;
        EXPECT_EQ(std::vector<std::string>(r.pieces.end() - 3, r.pieces.end()),
                  std::vector<std::string>(base.pieces.begin() + 1, base.pieces.end()))
            << r.pm;
    }

    // Phonetic input that does not parse is never dropped unheard: the unit
    // fails, beside good segments too. Garbage, a whole annotation unit that
    // belongs between ESC "/~", a symbol the language lacks after good ones,
    // and a dictionary entry that does not parse.
    {
        const std::string good = kEsc + "/+" + base.pieces[2] + kEsc + "/+";
        const std::string unit = "([L=it,C=ITA,V=1.01,T=\"Pm(H&T+)\"]bu.on.)";
        const std::string broken[] = {
            kEsc + "/+%%" + kEsc + "/+",
            kEsc + "/+" + unit + kEsc + "/+",
            kEsc + "/+" + base.pieces[1] + "%" + kEsc + "/+",
        };
        for (const std::string& segment : broken) {
            SCOPED_TRACE(segment);
            fails(join({words[0], segment, words[2], words[3]}).text);
            fails(join({words[0], segment, good, words[3]}).text);
        }
        fails(join({words[0], words[1], words[2], words[3] + " " + kEsc + "/+%%"}).text);  // left open
        options.dictionaries = {dictionary({{words[1], kMark + "%%" + kMark}})};
        fails(plain.text);
        options.dictionaries.clear();
    }
}

// A part-of-speech code is heard as nothing at all: the sentence with it
// lasts as long as without it.
TEST_P(Escapes, APartOfSpeechCodeAddsNoSound) {
    const Language& l = GetParam();
    std::string lower = l.code;
    for (char& c : lower) c = char(c - 'A' + 'a');
    const std::string voice = std::string(VC_BIN_DIR) + "/VC" + l.code + "1F1.so";
    if (!std::filesystem::exists(voice) || !std::filesystem::exists(std::string(VC_BIN_DIR) + "/ini/" + lower + "11.ini"))
        GTEST_SKIP() << l.code << " has no voice";
    vctexttest::registerModule(voice);
    options.standin.clear();
    auto samples = [&](const std::string& text) {
        size_t n = 0;
        std::string out, err;
        vctext::Output o{[&](const std::string& s) { out += s; }, [&](const std::string& s) { err += s; },
                         [&](const int16_t*, size_t count) { n += count; }};
        EXPECT_EQ(vctext::Run(options, text, o), 0) << err;
        return n;
    };
    const std::string w0 = l.words[0], w1 = l.words[1], w2 = l.words[2];
    const size_t plain = samples(w0 + " " + w1 + " " + w2 + ".");
    ASSERT_GT(plain, 0u);
    for (const char* code : {"@N", "@V", "@@"}) {
        const size_t with = samples(w0 + " " + kEsc + code + " " + w1 + " " + w2 + ".");
        // Five milliseconds at 11025 Hz.
        EXPECT_NEAR(double(with), double(plain), 55.0) << code;
    }
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, Escapes, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& i) { return std::string(i.param.code); });

}  // namespace
