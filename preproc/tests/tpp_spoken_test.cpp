// Text through each language's engine, preprocessor and grapheme-to-phoneme
// module in process, as the server drives them: no character makes a
// sentence go unspoken, and English readings sound as a speaker says them.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "vc_test_env.h"
#include "vctext.h"
#include "vctext_test_registry.h"

namespace {

void registerLanguage(const std::string& code) {
    const std::string bin = std::string(VC_BIN_DIR) + "/";
    for (const char* kind : {"C10", "T10", "G10"}) vctexttest::registerModule(bin + "VC" + code + kind + ".so");
    const std::string base = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\";
    const std::string test = std::string(VC_TEST_DIR) + "/";
    vctexttest::setString(plat::kRegLocalMachine, base + "Core", "Dictionary Engine", test + "lcetestdict.so");
    const std::string id = "{6E7E57F0-0000-4000-8000-000000005350}";
    vctexttest::setString(plat::kRegLocalMachine, base + "Voice\\" + code, "TestVoice", id);
    vctexttest::setString(plat::kRegClassesRoot, "CLSID\\" + id + "\\MiscInfo", "Name", test + "lcetestvf.so");
}

struct Said {
    int rc = -1;
    std::string out, err;
    std::vector<std::string> units, pm;
};

Said run(const std::string& code, const std::string& text, bool utf8) {
    vctext::Options o;
    o.language = code;
    o.utf8 = utf8;
    Said r;
    r.rc = vctext::Run(o, text, &r.out, &r.err);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("unit: ", 0) == 0) r.units.push_back(line.substr(6));
        if (line.rfind("pm: ", 0) == 0) r.pm.push_back(line.substr(4));
    }
    return r;
}

size_t count(const std::vector<std::string>& lines, const std::string& part) {
    size_t n = 0;
    for (const std::string& l : lines)
        for (size_t at = l.find(part); at != std::string::npos; at = l.find(part, at + 1)) ++n;
    return n;
}

struct Language {
    const char* code;
    const char* before;  // Windows-1252: a word before the character
    const char* after;   // and the word after it, found nowhere else
};

class EveryCharacter : public ::testing::TestWithParam<Language> {
protected:
    vctest::TestEnv env;
};

// Each printable character of Windows-1252 stands in a sentence of its own;
// every sentence is transcribed (none fails) and its last word is spoken.
TEST_P(EveryCharacter, IsSpokenOrReadAsABlank) {
    const Language& l = GetParam();
    registerLanguage(l.code);
    // The phonemes of the last word, alone.
    const Said alone = run(l.code, l.after, false);
    ASSERT_EQ(alone.pm.size(), 1u) << alone.out << alone.err;
    std::string said = alone.pm[0];
    while (!said.empty() && std::strchr("#.*_", said.back())) said.pop_back();
    while (!said.empty() && std::strchr("#'", said[0])) said.erase(0, 1);
    ASSERT_FALSE(said.empty());
    std::string text;
    size_t sentences = 0;
    for (int c = 0x21; c <= 0xFF; ++c) {
        if (c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) continue;
        text += std::string(l.before) + " " + static_cast<char>(c) + " " + l.after + ". ";
        ++sentences;
    }
    text += std::string(l.before) + " " + l.after + ".";
    const Said r = run(l.code, text, false);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("failed"), std::string::npos) << r.err;
    EXPECT_EQ(count(r.units, l.after), sentences + 1) << r.out;
    EXPECT_EQ(count(r.pm, said), sentences + 1) << said << "\n" << r.out;
    for (const std::string& u : r.units)
        for (unsigned char c : u) EXPECT_TRUE(c >= 0x20 || c == '\t') << "a control byte in: " << u;
}

INSTANTIATE_TEST_SUITE_P(Languages, EveryCharacter,
                         ::testing::Values(Language{"ENU", "It is", "garden"}, Language{"GED", "Es ist", "Haus"},
                                           Language{"DUB", "Het is", "huis"}, Language{"FRF", "Il est", "maison"},
                                           Language{"ITI", "Hanno", "casa"}, Language{"SPE", "Hace", "casa"},
                                           Language{"SWS", "Det är", "hus"}),
                         [](const ::testing::TestParamInfo<Language>& i) { return std::string(i.param.code); });

// The Spanish sentence of the report: the degrees are said, and the
// sentence after them too.
TEST(Spoken, DegreesCelsiusInSpanish) {
    vctest::TestEnv env;
    registerLanguage("SPE");
    const Said r = run("SPE", "Hace 20 \xC2\xB0" "C hoy. Ma\xC3\xB1" "ana llover\xC3\xA1.", true);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("failed"), std::string::npos) << r.err;
    const Said h = run("SPE", "Hace veinte grados Celsius hoy. Ma\xC3\xB1" "ana llover\xC3\xA1.", true);
    ASSERT_EQ(h.pm.size(), 2u) << h.out;
    EXPECT_EQ(r.pm, h.pm);
}

// A capital whose accented form code page 437 lacks keeps its accent: the
// accent places the stress or the vowel (Ángel, Óscar, Ève), the case
// changes nothing.
TEST(Spoken, ACapitalSaysTheAccentOfItsSmallLetter) {
    vctest::TestEnv env;
    const struct {
        const char* code;
        const char* capital;  // UTF-8
        const char* small;
    } cases[] = {
        {"SPE", "\xC3\x81ngel y \xC3\x93scar.", "\xC3\xA1ngel y \xC3\xB3scar."},
        {"SPE", "\xC3\x81lvaro, \xC3\x9Arsula e \xC3\x8D\xC3\xB1igo.", "\xC3\xA1lvaro, \xC3\xBArsula e \xC3\xAD\xC3\xB1igo."},
        {"FRF", "\xC3\x88ve arrive. \xC3\x80 demain.", "\xC3\xA8ve arrive. \xC3\xA0 demain."},
        {"FRF", "\xC3\x8Atre ou ne pas \xC3\xAAtre.", "\xC3\xAAtre ou ne pas \xC3\xAAtre."},
        {"ITI", "\xC3\x88 vero. \xC3\x92 no.", "\xC3\xA8 vero. \xC3\xB2 no."},
    };
    for (const auto& c : cases) {
        registerLanguage(c.code);
        const Said capital = run(c.code, c.capital, true), small = run(c.code, c.small, true);
        EXPECT_EQ(capital.rc, 0) << capital.err;
        EXPECT_FALSE(capital.pm.empty()) << capital.out;
        // A small letter after a full stop starts no sentence: the
        // phonemes are compared, not where the units are cut.
        auto joined = [](const Said& s) {
            std::string all;
            for (const std::string& p : s.pm) all += (all.empty() ? "" : "_") + p;
            return all;
        };
        EXPECT_EQ(joined(capital), joined(small)) << c.capital;
    }
}

// English readings are made in the grapheme-to-phoneme module: the written
// form must give the very phonemes of the words a speaker says.
TEST(Spoken, EnglishSoundsAsSaid) {
    vctest::TestEnv env;
    registerLanguage("ENU");
    const struct {
        const char* written;  // UTF-8
        const char* heard;
    } cases[] = {
        {"It weighs 5 kg now.", "It weighs five kilograms now."},
        {"It is 5 km away.", "It is five kilometers away."},
        {"It is 1 km away.", "It is one kilometer away."},
        {"It weighs 2kg now.", "It weighs two kilograms now."},
        {"It is 20 °C today.", "It is twenty degrees Celsius today."},
        {"It is 70 °F today.", "It is seventy degrees Fahrenheit today."},
        {"Read it in °C please.", "Read it in degrees Celsius please."},
        {"She lives on Elm Dr. now.", "She lives on Elm Drive now."},
        {"Ask Dr. Smith now.", "Ask doctor Smith now."},
        {"It costs $3.50 today.", "It costs three dollars and fifty cents today."},
        {"It costs €12 today.", "It costs twelve euros today."},
        {"She was born in 1978.", "She was born in nineteen seventy-eight."},
        {"We meet at 10:30 today.", "We meet at ten thirty today."},
        {"There are 21 guests.", "There are twenty one guests."},
        {"Call 555-0142 now.", "Call five five five oh one four two now."},
        {"The book by J. Smith is good.", "The book by jay Smith is good."},
        {"Mr. Smith came today.", "Mister Smith came today."},
        {"It costs £5 today.", "It costs five pounds today."},
        {"There are 3 cats.", "There are three cats."},
        {"It happened in 2024.", "It happened in twenty twenty-four."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const Said w = run("ENU", c.written, true), h = run("ENU", c.heard, true);
        EXPECT_EQ(w.rc, 0) << w.err;
        EXPECT_EQ(w.pm, h.pm);
    }
}

// English sentence ends: a month's abbreviation and its day stay together.
TEST(Spoken, EnglishMonthAndDayStayInTheirSentence) {
    vctest::TestEnv env;
    registerLanguage("ENU");
    const Said r = run("ENU", "She arrived on Jan. 3. Then she left.", true);
    EXPECT_EQ(r.units, (std::vector<std::string>{"She arrived on Jan. 3.", "Then she left."}));
}

}  // namespace
