// Text through each language's engine, preprocessor and grapheme-to-phoneme
// module in process, as the server drives them: no character makes a
// sentence go unspoken, and English readings sound as a speaker says them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vc_test_env.h"
#include "vctext.h"
#include "vctext_test_registry.h"

namespace {

void registerLanguage(const std::string& code) {
    const std::string bin = std::string(VC_BIN_DIR) + "/";
    for (const char* kind : {"C10", "T10", "G10"}) vctexttest::registerModule(bin + "VC" + code + kind + ".so");
    // Each doubled backslash in the literal is one backslash in the key, so these keys use the
    // backslash-separated path form.
    const std::string base = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\";
    const std::string test = std::string(VC_TEST_DIR) + "/";
    vctexttest::setString(plat::kRegLocalMachine, base + "Core", "Dictionary Engine", test + "lcetestdict.so");
    // One fixed id links two settings: it is stored as the TestVoice value under this language's
    // voice key, and it names the CLSID key below whose MiscInfo Name gives the voice file. If one
    // of the two copies changed without the other, the voice would no longer lead to lcetestvf.so.
    const std::string id = "{6E7E57F0-0000-4000-8000-000000005350}";
    vctexttest::setString(plat::kRegLocalMachine, base + "Voice\\" + code, "TestVoice", id);
    vctexttest::setString(plat::kRegClassesRoot, "CLSID\\" + id + "\\MiscInfo", "Name", test + "lcetestvf.so");
}

// What one run of vctext::Run leaves behind. rc starts at -1 so that it can't be taken for a
// success (0) if Run never set it. out and err hold the whole captured text, and units and pm hold
// only the lines that run picks out of out.
struct Said {
    int rc = -1;
    std::string out, err;
    std::vector<std::string> units, pm;
};

// Runs one language over text in process. utf8 tells Run how to read the bytes: the Windows-1252
// test passes false and the others pass true. The "unit: " and "pm: " lines of the output are
// collected in the order they appear, with their prefixes cut off, and every other line stays only
// in out. AmountsAsSaid relies on that order when it pairs units[i] with pm[i].
Said run(const std::string& code, const std::string& text, bool utf8) {
    vctext::Options o;
    o.language = code;
    o.utf8 = utf8;
    Said r;
    r.rc = vctext::Run(o, text, &r.out, &r.err);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // rfind with a start position of 0 can only match at position 0, so it works as a
        // starts-with test. substr(6) and substr(4) drop exactly "unit: " and "pm: ", including
        // the space.
        if (line.rfind("unit: ", 0) == 0) r.units.push_back(line.substr(6));
        if (line.rfind("pm: ", 0) == 0) r.pm.push_back(line.substr(4));
    }
    return r;
}

// Counts how many times part occurs over all lines. The search resumes one byte after each hit, so
// overlapping hits are counted: "aa" is found twice in "aaa". part must not be empty, because
// find("") matches at every position and the count would then equal the line lengths plus one per
// line.
size_t count(const std::vector<std::string>& lines, const std::string& part) {
    size_t n = 0;
    for (const std::string& l : lines)
        for (size_t at = l.find(part); at != std::string::npos; at = l.find(part, at + 1)) ++n;
    return n;
}

// One language for EveryCharacter. Its strings are passed with utf8 false, so any non-ASCII byte
// in them is read as Windows-1252, as in "Det är".
struct Language {
    const char* code;
    const char* before;  // Windows-1252: a word before the character
    const char* after;   // and the word after it, found nowhere else
};

// Fixture for the parameterized test. env is a member, so it is built before each test body and
// destroyed after it, and every registerLanguage call in the body runs while it exists.
class EveryCharacter : public ::testing::TestWithParam<Language> {
protected:
    vctest::TestEnv env;
};

// Each printable character of Windows-1252 stands in a sentence of its own;
// every sentence is transcribed (none fails) and its last word is spoken.
TEST_P(EveryCharacter, IsSpokenOrReadAsABlank) {
    // l.after must not occur in l.before or in the reading of any tested character, or the counts
    // below would come out too high.
    const Language& l = GetParam();
    registerLanguage(l.code);
    // The phonemes of the last word, alone.
    const Said alone = run(l.code, l.after, false);
    ASSERT_EQ(alone.pm.size(), 1u) << alone.out << alone.err;
    // The trimming below removes trailing '#', '.', '*' and '_' and leading '#' and '\'' from the
    // word read alone, so that only its core phonemes are left. That core can then be found inside
    // the longer pm line of a sentence, where the word's edge marks may differ.
    std::string said = alone.pm[0];
    while (!said.empty() && std::strchr("#.*_", said.back())) said.pop_back();
    while (!said.empty() && std::strchr("#'", said[0])) said.erase(0, 1);
    // An empty core would make count match everywhere (see count), so the test stops here instead.
    ASSERT_FALSE(said.empty());
    std::string text;
    size_t sentences = 0;
    // Builds one sentence per character from 0x21 to 0xFF, which is 223 values. It skips 0x7F
    // (DEL) and 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which Windows-1252 leaves undefined, so 217
    // sentences remain. Space (0x20) is not tested as a character because it already separates the
    // words.
    for (int c = 0x21; c <= 0xFF; ++c) {
        if (c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) continue;
        // static_cast<char> puts the raw byte into the text; values of 0x80 and above become the
        // Windows-1252 byte itself. Each sentence has the form "<before> <c> <after>. ", for
        // example "It is % garden. ".
        text += std::string(l.before) + " " + static_cast<char>(c) + " " + l.after + ". ";
        ++sentences;
    }
    // A last sentence with no character in it serves as a control, so both counts below expect
    // sentences + 1, that is 218.
    text += std::string(l.before) + " " + l.after + ".";
    const Said r = run(l.code, text, false);
    // A zero return code, no "failed" in err, one unit containing the last word per sentence and
    // one match of its phonemes per sentence together show that no character stopped a sentence
    // from being transcribed or spoken.
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("failed"), std::string::npos) << r.err;
    EXPECT_EQ(count(r.units, l.after), sentences + 1) << r.out;
    EXPECT_EQ(count(r.pm, said), sentences + 1) << said << "\n" << r.out;
    // Every byte of every unit must be printable or a tab. Bytes are read as unsigned char, so
    // Windows-1252 letters of 0x80 and above pass, and only bytes below 0x20 other than tab fail.
    for (const std::string& u : r.units)
        for (unsigned char c : u) EXPECT_TRUE(c >= 0x20 || c == '\t') << "a control byte in: " << u;
}

// Seven languages, each named by its code in the test name (for example
// Languages/EveryCharacter.IsSpokenOrReadAsABlank/ENU). ITI and SPE share the last word "casa",
// which is fine because each language runs in a test of its own.
INSTANTIATE_TEST_SUITE_P(Languages, EveryCharacter,
                         ::testing::Values(Language{"ENU", "It is", "garden"}, Language{"GED", "Es ist", "Haus"},
                                           Language{"DUB", "Het is", "huis"}, Language{"FRF", "Il est", "maison"},
                                           Language{"ITI", "Hanno", "casa"}, Language{"SPE", "Hace", "casa"},
                                           Language{"SWS", "Det är", "hus"}),
                         [](const ::testing::TestParamInfo<Language>& i) { return std::string(i.param.code); });

// The Spanish sentence of the report: the degrees are said, and the
// sentence after them too.
TEST(Spoken, DegreesCelsiusInSpanish) {
    // A plain TEST has no fixture, so the environment is a local here and lives until the end of
    // the body.
    vctest::TestEnv env;
    registerLanguage("SPE");
    // The literal is split after "\xC2\xB0" and after "\xC3\xB1" because C and a are hex digits:
    // without the split they would be read as part of the escape instead of as letters. The text
    // is UTF-8 for "°C", "ñ" and "á".
    const Said r = run("SPE", "Hace 20 \xC2\xB0" "C hoy. Ma\xC3\xB1" "ana llover\xC3\xA1.", true);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("failed"), std::string::npos) << r.err;
    // The same two sentences with the amount spelled out. Comparing whole pm vectors checks the
    // reading of the degrees and also that the second sentence is still spoken after them, which
    // the size check of 2 pins down.
    const Said h = run("SPE", "Hace veinte grados Celsius hoy. Ma\xC3\xB1" "ana llover\xC3\xA1.", true);
    ASSERT_EQ(h.pm.size(), 2u) << h.out;
    EXPECT_EQ(r.pm, h.pm);
}

// A capital whose accented form code page 437 lacks keeps its accent: the
// accent places the stress or the vowel (Ángel, Óscar, Ève), the case
// changes nothing.
TEST(Spoken, ACapitalSaysTheAccentOfItsSmallLetter) {
    // Each case pairs a sentence whose words begin with an accented capital with the same sentence
    // in small letters. All cases share one env, and registerLanguage runs again for each case,
    // even when the language repeats.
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
        // Both texts are UTF-8 and are run separately, so each gets its own units and pm.
        const Said capital = run(c.code, c.capital, true), small = run(c.code, c.small, true);
        EXPECT_EQ(capital.rc, 0) << capital.err;
        // Without this check, two empty pm lists would compare equal and the case would pass
        // without anything being spoken.
        EXPECT_FALSE(capital.pm.empty()) << capital.out;
        // A small letter after a full stop starts no sentence: the
        // phonemes are compared, not where the units are cut.
        auto joined = [](const Said& s) {
            std::string all;
            // Joins the pm lines with '_' in order, for example {"a","b"} becomes "a_b". A capital
            // after a full stop may start a new unit where the small letter does not, and joining
            // makes the comparison independent of where units are cut.
            for (const std::string& p : s.pm) all += (all.empty() ? "" : "_") + p;
            return all;
        };
        // The failure message shows the capital form of the sentence.
        EXPECT_EQ(joined(capital), joined(small)) << c.capital;
    }
}

// English readings are made in the grapheme-to-phoneme module: the written
// form must give the very phonemes of the words a speaker says.
TEST(Spoken, EnglishSoundsAsSaid) {
    // The non-ASCII signs in these literals (°, €, £) are written straight into the source, so
    // they reach run as UTF-8 only if the file is compiled as UTF-8, which the utf8 true below
    // assumes.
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
    // SCOPED_TRACE adds the written sentence to every failure inside the loop body. Only the
    // written run's return code is checked; the heard run serves as the reference phonemes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const Said w = run("ENU", c.written, true), h = run("ENU", c.heard, true);
        EXPECT_EQ(w.rc, 0) << w.err;
        // Whole pm vectors are compared, so the written form must also split into the same number
        // of units as the heard form, and every unit must match exactly, including its boundary
        // marks.
        EXPECT_EQ(w.pm, h.pm);
    }
}

// Amounts as each language's speakers say them: units and their squares,
// the degree sign and the ordinal indicator typed for it, fraction signs,
// a whole number and a half before a noun, hours and minutes, a lone
// capital after a word, scores. The written sentences and the sentences
// as said are each read in one run, and their phonemes compared unit by
// unit; a word boundary and a syllable boundary count alike, as a reading
// of several words on one written word ("one hundred") joins them so.
struct Amounts {
    // One language and its pairs for AmountsAsSaid, each pair a written sentence and how it is
    // said.
    const char* code;
    std::vector<std::pair<const char*, const char*>> cases;  // written, said (UTF-8)
};

// Fixture for AmountsAsSaid; env lives for each test body, as in EveryCharacter.
class AmountsAsSaid : public ::testing::TestWithParam<Amounts> {
protected:
    vctest::TestEnv env;
};

TEST_P(AmountsAsSaid, SoundAsSpeakersSayThem) {
    const Amounts& a = GetParam();
    // All pairs of one language run in a single test, so one failing pair shows up as a failed
    // expectation at its own index rather than as a test of its own.
    registerLanguage(a.code);
    std::string written, said;
    // Each side is joined into one text, with a space after each sentence. The written and said
    // texts then go through one run each, not one run per pair.
    for (const auto& [w, s] : a.cases) {
        written += std::string(w) + " ";
        said += std::string(s) + " ";
    }
    const Said w = run(a.code, written, true), s = run(a.code, said, true);
    EXPECT_EQ(w.rc, 0) << w.err;
    EXPECT_EQ(s.rc, 0) << s.err;
    // Indexing below is only valid if both runs give the same number of pm lines. A written
    // sentence that splits into more or fewer units than its said form (for example at an
    // abbreviation's period) stops the test here, and both outputs are printed.
    ASSERT_EQ(w.pm.size(), s.pm.size()) << w.out << "\n" << s.out;
    // Maps '_' to '.', so a word boundary and a syllable boundary compare equal: a written "100"
    // read as one word with a syllable boundary matches the said "one hundred", which has a word
    // boundary there.
    auto sounds = [](std::string pm) {
        std::replace(pm.begin(), pm.end(), '_', '.');
        return pm;
    };
    // Compares the units pairwise by index. The unit texts are printed only if they exist at that
    // index, because units can be fewer than pm lines.
    for (size_t i = 0; i < w.pm.size(); ++i)
        EXPECT_EQ(sounds(w.pm[i]), sounds(s.pm[i])) << (i < w.units.size() ? w.units[i] : "") << "\n"
                                    << (i < s.units.size() ? s.units[i] : "");
}

// Seven languages; each test is named by its code. Within a language the pairs are concatenated in
// this order, so a pair that splits wrongly shifts the comparison of every unit after it.
INSTANTIATE_TEST_SUITE_P(
    Languages, AmountsAsSaid,
    ::testing::Values(
        Amounts{"ENU",
                {{"The flat is 80 m² big.", "The flat is eighty square meters big."},
                 {"It drove 100 km/h today.", "It drove one hundred kilometers per hour today."},
                 {"It drove 1 km/h today.", "It drove one kilometer per hour today."},
                 {"Bake it at 180 ºC now.", "Bake it at one hundred eighty degrees Celsius now."},
                 {"Bake it at 180 °C now.", "Bake it at one hundred eighty degrees Celsius now."},
                 {"Add ½ cup now.", "Add one half cup now."},
                 {"Add ¼ cup now.", "Add one quarter cup now."},
                 {"Add ¾ cup now.", "Add three quarters cup now."},
                 {"It takes 1 1/2 liters.", "It takes one and a half liters."},
                 {"It takes 1½ liters.", "It takes one and a half liters."},
                 {"It took 1 h 48 min today.", "It took one hour forty-eight minutes today."},
                 {"Add 2 dl milk now.", "Add two deciliters milk now."},
                 {"They won 3-1 today.", "They won three to one today."},
                 {"Take vitamin C daily.", "Take vitamin see daily."},
                 {"We need a plan B now.", "We need a plan bee now."},
                 {"It ended 2-2 today.", "It ended two to two today."},
                 {"They lost 0-2 today.", "They lost zero to two today."},
                 {"Boil it 5-10 minutes.", "Boil it five to ten minutes."}}},
        Amounts{"GED",
                {// First, as a sentence after another does not start with a digit.
                 {"1 Liter kostet 2 Euro.", "Ein Liter kostet zwei Euro."},
                 {"Sie hat 80 m² Fläche.", "Sie hat achtzig Quadratmeter Fläche."},
                 {"Sie hat 80 qm Fläche.", "Sie hat achtzig Quadratmeter Fläche."},
                 {"Er fuhr 100 km/h schnell.", "Er fuhr hundert Kilometer pro Stunde schnell."},
                 {"Es hat 180 ºC heute.", "Es hat hundert achtzig Grad Celsius heute."},
                 {"Es hat 180 °C heute.", "Es hat hundert achtzig Grad Celsius heute."},
                 {"Es fehlt ¼ davon.", "Es fehlt ein Viertel davon."},
                 {"Es fehlen ¾ davon.", "Es fehlen drei Viertel davon."},
                 {"Es dauert 1 1/2 Stunden.", "Es dauert eineinhalb Stunden."},
                 {"Nimm 1½ Liter Milch.", "Nimm eineinhalb Liter Milch."},
                 {"Es dauert 2 1/2 Stunden.", "Es dauert zweieinhalb Stunden."},
                 {"Es dauert 1 Stunde.", "Es dauert eine Stunde."},
                 {"Es dauert 1 h länger.", "Es dauert eine Stunde länger."},
                 {"Es dauert 1 h 48 min.", "Es dauert eine Stunde achtundvierzig Minuten."},
                 {"Nimm 2 dl Milch.", "Nimm zwei Deziliter Milch."},
                 {"Nimm 5 mg täglich.", "Nimm fünf Milligramm täglich."},
                 // The period stays on the last word of a reading.
                 {"Es kostet 5 €.", "Es kostet fünf Euro."},
                 {"Kostet es 5 €?", "Kostet es fünf Euro?"},
                 {"Es sind 5 %.", "Es sind fünf Prozent."},
                 {"Er nimmt Vitamin C täglich.", "Er nimmt Vitamin zeh täglich."},
                 {"Es endete 3-1 heute.", "Es endete drei zu eins heute."},
                 {"Bayern gewann 0-2 auswärts.", "Bayern gewann null zu zwei auswärts."},
                 {"Sie verloren klar 1-3 dort.", "Sie verloren klar eins zu drei dort."},
                 {"Koch es 5-10 Minuten.", "Koch es fünf bis zehn Minuten."},
                 {"Er kam mit 1 Stunde Verspätung.", "Er kam mit einer Stunde Verspätung."},
                 {"Sie kam nach 1 Minute zurück.", "Sie kam nach einer Minute zurück."},
                 {"Er kommt in 1 Woche wieder.", "Er kommt in einer Woche wieder."},
                 {"Das war vor 1 Jahr so.", "Das war vor einem Jahr so."},
                 {"Er blieb seit 1 Tag dort.", "Er blieb seit einem Tag dort."},
                 {"Er bleibt für 1 Stunde hier.", "Er bleibt für eine Stunde hier."},
                 {"Er bleibt für 1 Tag hier.", "Er bleibt für einen Tag hier."},
                 {"Er bleibt für 1 Jahr hier.", "Er bleibt für ein Jahr hier."},
                 {"Es kostet 1 Jahr Arbeit.", "Es kostet ein Jahr Arbeit."},
                 {"Er lief mit 1 km/h weiter.", "Er lief mit einem Kilometer pro Stunde weiter."},
                 {"Backe es mit 1 kg Mehl.", "Backe es mit einem Kilogramm Mehl."},
                 {"Es wartet seit 1 h dort.", "Es wartet seit einer Stunde dort."},
                 {"Er zahlt mit 1 € bar.", "Er zahlt mit einem Euro bar."},
                 {"Es bleibt ½ Liter übrig.", "Es bleibt ein halber Liter übrig."},
                 {"Koch es mit ½ Liter Milch.", "Koch es mit einem halben Liter Milch."},
                 {"Warte für ½ Stunde hier.", "Warte für eine halbe Stunde hier."},
                 {"Es dauert 1/2 Jahr.", "Es dauert ein halbes Jahr."},
                 {"Es fehlt ½ davon.", "Es fehlt ein halb davon."},
                 {"Es stand 1 zu 0 dort.", "Es stand eins zu null dort."},
                 {"Er kommt um 1 Uhr an.", "Er kommt um ein Uhr an."},
                 {"Tempo 60. Frau Dr. Neumann kommt.", "Tempo sechzig. Frau Doktor Neumann kommt."},
                 // An amount with a verb or a subject before it is an object
                 // or a duration, but the subject after "ist", "fehlt",
                 // "kommt" and the like, and a measure again before "groß",
                 // "später" or a participle.
                 {"Ich brauche 1 Liter Milch.", "Ich brauche einen Liter Milch."},
                 {"Er wartete 1 Stunde dort.", "Er wartete eine Stunde dort."},
                 {"Wir kaufen 1 Flasche Wein.", "Wir kaufen eine Flasche Wein."},
                 {"Es dauert 1 Tag länger.", "Es dauert einen Tag länger."},
                 {"Das kostet 1 Euro.", "Das kostet einen Euro."},
                 {"Wir kaufen Brot und 1 Liter Milch.", "Wir kaufen Brot und einen Liter Milch."},
                 {"Brauchst du 1 Euro?", "Brauchst du einen Euro?"},
                 {"Nimm ½ Liter Wasser.", "Nimm einen halben Liter Wasser."},
                 {"Nehmen Sie 1 Liter Wasser.", "Nehmen Sie einen Liter Wasser."},
                 {"Ich weiß, dass er 1 Tag wartet.", "Ich weiß, dass er einen Tag wartet."},
                 {"Er ist 1 Meter groß.", "Er ist einen Meter groß."},
                 {"Er kommt 1 Tag später.", "Er kommt einen Tag später."},
                 {"Ich habe 1 Tag gewartet.", "Ich habe einen Tag gewartet."},
                 {"Er braucht 1 Jahr dafür.", "Er braucht ein Jahr dafür."},
                 {"Es fehlt 1 Euro dort.", "Es fehlt ein Euro dort."},
                 {"Heute kommt 1 Gast.", "Heute kommt ein Gast."},
                 {"Gestern fiel 1 Meter Schnee.", "Gestern fiel ein Meter Schnee."},
                 {"Das ist 1 Euro.", "Das ist ein Euro."},
                 {"Nur 1 Liter reicht.", "Nur ein Liter reicht."},
                 {"Es kostet zwischen 5-10 Euro.", "Es kostet zwischen fünf und zehn Euro."},
                 {"Koch es 5-10 min lang.", "Koch es fünf bis zehn Minuten lang."},
                 {"Am 3. Mai kommt er.", "Am dritten Mai kommt er."}}},
        Amounts{"DUB",
                {{"Het huis is 80 m² groot.", "Het huis is tachtig vierkante meter groot."},
                 {"Hij reed 100 km/h hard.", "Hij reed honderd kilometer per uur hard."},
                 {"Het is 20 ºC buiten.", "Het is twintig graden Celsius buiten."},
                 {"Het is 20 °C buiten.", "Het is twintig graden Celsius buiten."},
                 {"Er is ¼ over.", "Er is een kwart over."},
                 {"Het duurt 1 u 48 min.", "Het duurt één uur achtenveertig minuten."},
                 {"Het duurt 2 h langer.", "Het duurt twee uur langer."},
                 {"Neem 2 dl melk.", "Neem twee deciliter melk."},
                 {"Het is 70 °F buiten.", "Het is zeventig graden Fahrenheit buiten."},
                 {"Neem ½ liter melk.", "Neem een halve liter melk."},
                 {"Het duurt ½ uur.", "Het duurt een half uur."},
                 {"Neem 1 1/2 liter melk.", "Neem anderhalve liter melk."},
                 {"Het duurt 1½ uur.", "Het duurt anderhalf uur."},
                 {"Het duurt 2 1/2 uur.", "Het duurt tweeënhalf uur."},
                 {"Neem vitamine C elke dag.", "Neem vitamine cee elke dag."},
                 {"Het werd 3-1 vandaag.", "Het werd drie één vandaag."},
                 {"Ze verloren 0-2 gisteren.", "Ze verloren nul twee gisteren."},
                 {"Laat het 5-10 minuten koken.", "Laat het vijf tot tien minuten koken."},
                 {"Het kost tussen 5-10 euro.", "Het kost tussen vijf en tien euro."},
                 {"Het is 5-10 km ver.", "Het is vijf tot tien kilometer ver."}}},
        Amounts{"FRF",
                {{"Il fait 80 m² environ.", "Il fait quatre-vingts mètres carrés environ."},
                 {"Il roule à 100 km/h ici.", "Il roule à cent kilomètres à l'heure ici."},
                 {"Il fait 20 ºC dehors.", "Il fait vingt degrés Celsius dehors."},
                 {"Il fait 20 °C dehors.", "Il fait vingt degrés Celsius dehors."},
                 {"Il reste ¼ du gâteau.", "Il reste un quart du gâteau."},
                 {"Ajoutez ½ litre de lait.", "Ajoutez un demi litre de lait."},
                 {"Il faut 1 1/2 litre.", "Il faut un litre et demi."},
                 {"Il faut 1½ litre.", "Il faut un litre et demi."},
                 {"Il faut 2 1/2 heures.", "Il faut deux heures et demie."},
                 {"Il a couru 1 h 45 min hier.", "Il a couru une heure quarante-cinq minutes hier."},
                 {"Il attend 1 min ici.", "Il attend une minute ici."},
                 {"Ajoutez 2 dl de lait.", "Ajoutez deux décilitres de lait."},
                 {"Ajoutez 1 cl de rhum.", "Ajoutez un centilitre de rhum."},
                 {"Prenez 5 mg par jour.", "Prenez cinq milligrammes par jour."},
                 {"Il fait 70 °F ici.", "Il fait soixante-dix degrés Fahrenheit ici."},
                 {"Il fait 70 ºF ici.", "Il fait soixante-dix degrés Fahrenheit ici."},
                 {"Il prend de la vitamine C.", "Il prend de la vitamine cé."},
                 {"Ils ont gagné 3-1 hier.", "Ils ont gagné trois à un hier."},
                 {"Ils ont perdu 0-2 hier.", "Ils ont perdu zéro à deux hier."},
                 {"Faites cuire 5-10 minutes.", "Faites cuire cinq à dix minutes."},
                 {"Il coûte entre 5-10 euros.", "Il coûte entre cinq et dix euros."},
                 {"Fermé du 3-7 mai.", "Fermé du trois au sept mai."}}},
        Amounts{"ITI",
                {{"La casa è di 80 m² circa.", "La casa è di ottanta metri quadrati circa."},
                 {"Andava a 100 km/h ieri.", "Andava a cento chilometri orari ieri."},
                 {"Il forno va a 180 ºC ora.", "Il forno va a centottanta gradi Celsius ora."},
                 {"Il forno va a 180 °C ora.", "Il forno va a centottanta gradi Celsius ora."},
                 {"Manca ¼ del lavoro.", "Manca un quarto del lavoro."},
                 {"Ci vuole 1 h ogni giorno.", "Ci vuole un'ora ogni giorno."},
                 {"Ci vogliono 2 h e 30 min oggi.", "Ci vogliono due ore e trenta minuti oggi."},
                 {"Ci vuole 1 1/2 ora.", "Ci vuole un'ora e mezza."},
                 {"Aggiungi ½ litro di latte.", "Aggiungi mezzo litro di latte."},
                 {"Aggiungi 2 dl di latte.", "Aggiungi due decilitri di latte."},
                 {"Aggiungi 1 ml di olio.", "Aggiungi un millilitro di olio."},
                 {"Fa 70 °F oggi.", "Fa settanta gradi Fahrenheit oggi."},
                 {"Costa 10 euro.", "Costa dieci euro."},
                 {"Ci vuole 1 h.", "Ci vuole un'ora."},
                 {"Ci vogliono 2 1/2 ore.", "Ci vogliono due ore e mezza."},
                 {"Serve 1 1/2 litro.", "Serve un litro e mezzo."},
                 {"Prendi la vitamina C ogni giorno.", "Prendi la vitamina ci ogni giorno."},
                 {"Hanno vinto 3-1 ieri.", "Hanno vinto tre a uno ieri."},
                 {"Hanno perso 0-2 ieri.", "Hanno perso zero a due ieri."},
                 {"Costa 1 £ in più.", "Costa una sterlina in più."},
                 {"Cuoce 5-10 minuti.", "Cuoce da cinque a dieci minuti."},
                 {"Una pausa da 5-10 minuti.", "Una pausa da cinque a dieci minuti."},
                 // After a preposition a range takes the words that go with it.
                 {"Aperto dalle 9 alle 17 oggi.", "Aperto dalle nove alle diciassette oggi."},
                 {"Aperto dalle 9-17 oggi.", "Aperto dalle nove alle diciassette oggi."},
                 {"Dista da 5 a 10 km qui.", "Dista da cinque a dieci chilometri qui."},
                 {"Dista da 5-10 km qui.", "Dista da cinque a dieci chilometri qui."},
                 {"Chiuso dal 3-7 maggio.", "Chiuso dal tre al sette maggio."},
                 {"Chiuso dal 3 al 7 maggio.", "Chiuso dal tre al sette maggio."},
                 {"Costa tra 5-10 euro oggi.", "Costa tra cinque e dieci euro oggi."},
                 {"Cuoce per 5-10 minuti.", "Cuoce per cinque dieci minuti."}}},
        Amounts{"SPE",
                {{"El piso tiene 80 m² útiles.", "El piso tiene ochenta metros cuadrados útiles."},
                 {"Iba a 100 km/h ayer.", "Iba a cien kilómetros por hora ayer."},
                 {"El horno va a 180 ºC ya.", "El horno va a ciento ochenta grados Celsius ya."},
                 {"El horno va a 180 °C ya.", "El horno va a ciento ochenta grados Celsius ya."},
                 {"Queda ¼ del pastel.", "Queda un cuarto del pastel."},
                 {"Añade ½ litro de leche.", "Añade medio litro de leche."},
                 {"Añade 2 dl de leche.", "Añade dos decilitros de leche."},
                 {"Toma 5 mg al día.", "Toma cinco miligramos al día."},
                 {"Hace 70 ºF hoy.", "Hace setenta grados Fahrenheit hoy."},
                 {"¿Cuesta 5 €?", "¿Cuesta cinco euros?"},
                 {"Mide 1 1/2 metros.", "Mide un metro y medio."},
                 {"Tardó 2 1/2 horas.", "Tardó dos horas y media."},
                 {"Tardó 1½ horas.", "Tardó una hora y media."},
                 {"Tardó 1 h 48 min en llegar.", "Tardó una hora cuarenta y ocho minutos en llegar."},
                 {"Esperó 21 horas allí.", "Esperó veintiuna horas allí."},
                 {"Toma vitamina C cada día.", "Toma vitamina ce cada día."},
                 {"Ganaron 3-1 ayer.", "Ganaron tres a uno ayer."},
                 {"Perdieron 0-2 ayer.", "Perdieron cero a dos ayer."},
                 {"Cuesta 1 £ más.", "Cuesta una libra más."},
                 {"Hierve 5-10 minutos.", "Hierve de cinco a diez minutos."},
                 {"Una pausa de 5-10 minutos.", "Una pausa de cinco a diez minutos."},
                 // After a preposition a range takes the words that go with it.
                 {"Abre de las 9 a las 17 hoy.", "Abre de las nueve a las diecisiete hoy."},
                 {"Abre de las 9-17 hoy.", "Abre de las nueve a las diecisiete hoy."},
                 {"Abre desde las 9-17 hoy.", "Abre desde las nueve hasta las diecisiete hoy."},
                 {"Abre de las 9-17 h hoy.", "Abre de las nueve a las diecisiete hoy."},
                 {"Abre de 9-17 h hoy.", "Abre de nueve a diecisiete horas hoy."},
                 {"Está de 5 a 10 km de aquí.", "Está de cinco a diez kilómetros de aquí."},
                 {"Está de 5-10 km de aquí.", "Está de cinco a diez kilómetros de aquí."},
                 {"Cierra del 3 al 7 de mayo.", "Cierra del tres al siete de mayo."},
                 {"Cierra del 3-7 de mayo.", "Cierra del tres al siete de mayo."},
                 {"Cuesta entre 5 y 10 euros.", "Cuesta entre cinco y diez euros."},
                 {"Cuesta entre 5-10 euros.", "Cuesta entre cinco y diez euros."},
                 {"Hierve durante 5-10 minutos.", "Hierve durante cinco a diez minutos."}}},
        Amounts{"SWS",
                {{"Lägenheten är 80 m² stor.", "Lägenheten är åttio kvadratmeter stor."},
                 {"Den är 60 kvm stor.", "Den är sextio kvadratmeter stor."},
                 {"Han körde 100 km/h fort.", "Han körde hundra kilometer i timmen fort."},
                 {"Det är 20 ºC ute.", "Det är tjugo grader Celsius ute."},
                 {"Det är 20 °C ute.", "Det är tjugo grader Celsius ute."},
                 {"Det är ¼ kvar.", "Det är en fjärdedel kvar."},
                 {"Ta ½ liter mjölk.", "Ta en halv liter mjölk."},
                 {"Ta 1 1/2 liter mjölk.", "Ta en och en halv liter mjölk."},
                 {"Ta 1½ liter mjölk.", "Ta en och en halv liter mjölk."},
                 {"Ta 2 dl mjölk.", "Ta två deciliter mjölk."},
                 {"Ta 5 mg om dagen.", "Ta fem milligram om dagen."},
                 {"Det är 70 °F ute.", "Det är sjuttio grader Fahrenheit ute."},
                 {"Ta 1 tsk salt och 2 msk smör.", "Ta en tesked salt och två matskedar smör."},
                 {"Det tog 1 h 48 min.", "Det tog en timme fyrtioåtta minuter."},
                 {"Tåget går till Stockholm C nu.", "Tåget går till Stockholm ce nu."},
                 {"Vi har en plan B nu.", "Vi har en plan be nu."},
                 {"De vann 3-1 i går.", "De vann tre ett i går."},
                 {"De spelade 0-2 i går.", "De spelade noll två i går."},
                 {"Koka i 5-10 minuter.", "Koka i fem till tio minuter."},
                 {"Köp 1 kilo äpplen.", "Köp ett kilo äpplen."},
                 {"Det tog 1 år.", "Det tog ett år."},
                 {"De har 1 barn och 1 hus.", "De har ett barn och ett hus."},
                 {"Ta 1 glas vatten.", "Ta ett glas vatten."},
                 {"Köp 1 paket smör.", "Köp ett paket smör."},
                 {"Ta 1 kg mjöl och 1 g salt.", "Ta ett kilo mjöl och ett gram salt."},
                 {"Ta 1 liter mjölk.", "Ta en liter mjölk."},
                 {"Det tog 1 timme och 1 minut.", "Det tog en timme och en minut."},
                 {"Ta ½ kg smör.", "Ta ett halvt kilo smör."},
                 {"Ta 1 1/2 kg mjöl.", "Ta ett och ett halvt kilo mjöl."},
                 {"Det tog 2 1/2 år.", "Det tog två och ett halvt år."},
                 {"Det kostar mellan 5-10 kronor.", "Det kostar mellan fem och tio kronor."},
                 {"Det är 5-10 km dit.", "Det är fem till tio kilometer dit."}}}),
    [](const ::testing::TestParamInfo<Amounts>& i) { return std::string(i.param.code); });

// English sentence ends: a month's abbreviation and its day stay together.
TEST(Spoken, EnglishMonthAndDayStayInTheirSentence) {
    // The first sentence must stay whole although "Jan." and "3." both end in a period. The
    // expected units repeat the written text with its periods, so the units are the sentence text
    // as written, with no reading applied.
    vctest::TestEnv env;
    registerLanguage("ENU");
    const Said r = run("ENU", "She arrived on Jan. 3. Then she left.", true);
    // Exactly two units, so neither a cut after "Jan." nor the loss of the second sentence passes.
    EXPECT_EQ(r.units, (std::vector<std::string>{"She arrived on Jan. 3.", "Then she left."}));
}

}  // namespace
