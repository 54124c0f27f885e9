// vctext on real text: the kit's engines, preprocessors and grapheme-to-
// phoneme modules, found through a registry their own registration wrote,
// with the test voice font and the in-memory test dictionary engine.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lce/engine.h"
#include "lce/ipa.h"
#include "platform/hresult.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "vc_test_env.h"
#include "vctext_test_registry.h"
#include "vctext.h"

namespace {

// Registry root of the kit's configuration. ReadLanguageConfig appends key names such as Language,
// Engines, G2P, Voice, TPP and Core to it, so the trailing backslash is needed.
constexpr const char* kBase = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\";
// SetUp builds module names from these codes, e.g. "ENU" with kind "C10" gives VCENUC10.
const char* const kCodes[] = {"ENU", "ITI", "SWS", "FRF", "GED", "SPE", "DUB"};

// Path of a kit module built into VC_BIN_DIR, e.g. bin("VCENUC10") gives VC_BIN_DIR +
// "/VCENUC10.so"; the tests compare ReadLanguageConfig's paths with it.
std::string bin(const std::string& name) { return std::string(VC_BIN_DIR) + "/" + name + ".so"; }
// Same as bin for the test modules in VC_TEST_DIR.
std::string testModule(const std::string& name) { return std::string(VC_TEST_DIR) + "/" + name + ".so"; }
bool exists(const std::string& path) { return std::filesystem::exists(path); }

using vctexttest::registerModule;
using vctexttest::setString;

// One entry parsed back from vctext's output. It is either a "unit:" line with the "pm:" and
// "mrk:" lines after it, or a "settings:" line with its markers.
struct Unit {
    std::string text, pm;
    std::string settings;  // the kind of a settings message, else empty
    struct Mark {
        uint32_t type;
        // Positions count in the whole input text, since markerLines adds the preprocessor's base
        // to each record's position.
        int64_t pos, len;
    };
    // Every "mrk:" line that follows the entry's first line, in order.
    std::vector<Mark> marks;
};

// A "unit: " or "settings: " line starts a new Unit, and "pm: " and "mrk: " lines attach to the
// latest one. Any other line fails the test but parsing goes on, and so does a pm or mrk line
// before any entry.
std::vector<Unit> units(const std::string& out) {
    std::vector<Unit> r;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 only tries a match at the start, so this is a starts-with test;
        // substr(6) then drops the six characters of "unit: ".
        if (line.rfind("unit: ", 0) == 0) {
            r.emplace_back();
            r.back().text = line.substr(6);
        } else if (line.rfind("settings: ", 0) == 0) {
            r.emplace_back();
            r.back().settings = line.substr(10);
        } else if (line.rfind("pm: ", 0) == 0 && !r.empty()) {
            r.back().pm = line.substr(4);
        } else if (line.rfind("mrk: ", 0) == 0 && !r.empty()) {
            Unit::Mark m{};
            // Three numbers separated by spaces (type, position, length), in the order markerLines
            // writes them.
            std::istringstream(line.substr(5)) >> m.type >> m.pos >> m.len;
            r.back().marks.push_back(m);
        } else {
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    return r;
}

// What a greedy split into American English symbols leaves over.
std::string notEnglish(const std::string& pm) {
    // The American English table is dereferenced unchecked, so the tests need it to exist.
    const lce::HtpIpaTable& inv = *lce::FindHtpIpaTable("ENU");
    std::string rest;
    // This is a greedy longest match. At each position the longest matching symbol is consumed; a
    // byte that no symbol starts with goes into the result. Example: with symbols "a" and "ab",
    // the input "abx" consumes "ab" and returns "x".
    for (size_t i = 0; i < pm.size();) {
        size_t best = 0;
        for (const lce::HtpSymbol& s : inv.symbols) {
            const std::string h = s.htp;
            // compare clips the length to what is left of pm, so a symbol running past the end
            // never matches.
            if (!h.empty() && h.size() > best && pm.compare(i, h.size(), h) == 0) best = h.size();
        }
        // An unmatched byte is kept and passed over, so the loop always advances.
        if (best == 0) rest += pm[i++];
        else i += best;
    }
    return rest;
}

// Each test starts with every module of the build registered and the test dictionary engine set.
// Voices are added per language with addVoice.
class Vctext : public ::testing::Test {
protected:
    void SetUp() override {
        // Every engine, preprocessor and grapheme-to-phoneme module the
        // build has registers itself, as the kit's set-up does.
        for (const char* code : kCodes)
            for (const char* kind : {"C10", "T10", "G10"}) {
                // For example, "ENU" and "T10" give bin("VCENUT10").
                const std::string path = bin(std::string("VC") + code + kind);
                // Only modules the build produced are registered. A language without one then
                // lacks it in the registry, which EveryEngineRunsWithItsOwnGraphemeToPhonemeModule
                // checks for the preprocessor.
                if (exists(path)) registerModule(path);
            }
        // ReadLanguageConfig takes Core's "Dictionary Engine" first and reads System's only if
        // that file does not exist.
        setString(plat::kRegLocalMachine, std::string(kBase) + "Core", "Dictionary Engine", testModule("lcetestdict"));
        // Run uses options.standin as the only voice font when a language has none registered and
        // no samples are asked for. An empty value makes that case an error.
        options.standin = STANDIN_PATH;
    }
    // The test voice font as a language's voice.
    void addVoice(const std::string& code) {
        // Each call gets its own class id: the first gets the suffix 1000, the next 1001. With
        // eight zeros before it, the last group keeps twelve digits while fewer than 9000 voices
        // are added.
        const std::string id = "{6E7E57F0-0000-4000-8000-00000000" + std::to_string(1000 + voices++) + "}";
        // listed() passes over only the value named "Language", so any other value name works; its
        // data is the class id.
        setString(plat::kRegLocalMachine, std::string(kBase) + "Voice\\" + code, "TestVoice", id);
        // The MiscInfo "Name" of that class is what ReadLanguageConfig takes as the voice font's
        // path.
        setString(plat::kRegClassesRoot, "CLSID\\" + id + "\\MiscInfo", "Name", testModule("lcetestvf"));
    }
    // Clears both outputs for each run. The other options stay as a test left them (utf8,
    // dictionaries, standin).
    int run(const std::string& text, const std::string& language = "ENU") {
        out.clear();
        err.clear();
        options.language = language;
        // Run answers 0 when all went well and 1 when a module or unit failed. It answers 2 for
        // the caller's own errors, such as text that is not UTF-8, an unknown language or a
        // refused dictionary.
        return vctext::Run(options, text, &out, &err);
    }
    // Writes a one-entry dictionary whose header names American English, so Dictionaries::open
    // accepts it for ENU. Returns the file's path.
    std::string dictionary(const std::string& file, const std::string& word, const std::string& transcription) {
        const std::string path = env.path(file);
        vctest::writeFile(path, "[Header]\nLanguage=American English\nName=test\nDate=2026-12-12\nDescription=\n[Data]\n" +
                                    word + "\t" + transcription + "\n");
        return path;
    }

    vctest::TestEnv env;
    vctext::Options options;
    std::string out, err;
    // Counts addVoice calls, giving each voice its own class id.
    int voices = 0;
};

TEST_F(Vctext, FindsTheModulesTheWayTheServerDoes) {
    addVoice("ENU");
    vctext::LanguageConfig c;
    std::string error;
    // Reads only what SetUp and addVoice wrote.
    ASSERT_TRUE(vctext::ReadLanguageConfig("ENU", &c, &error)) << error;
    EXPECT_EQ(c.name, "American English");
    EXPECT_EQ(c.engine, bin("VCENUC10"));
    EXPECT_EQ(c.g2p, bin("VCENUG10"));
    // Contexts come from TPP\ENU and TPP\common; exactly one is expected here.
    ASSERT_EQ(c.contexts.size(), 1u);
    EXPECT_EQ(c.contexts[0].second, bin("VCENUT10"));
    EXPECT_EQ(c.voices, std::vector<std::string>{testModule("lcetestvf")});
    EXPECT_EQ(c.dictionaryEngine, testModule("lcetestdict"));
    // "XYZ" has no value under the Language key, so reading fails and the error names the code.
    EXPECT_FALSE(vctext::ReadLanguageConfig("XYZ", &c, &error));
    EXPECT_NE(error.find("XYZ"), std::string::npos);
    // A language without its grapheme-to-phoneme module is an error; no
    // stand-in takes its place.
    addVoice("SPE");
    // An empty Language value under G2P\SPE matches no language name, so c.g2p stays empty and Run
    // stops with 1 before loading anything.
    setString(plat::kRegLocalMachine, std::string(kBase) + "G2P\\SPE", "Language", "");
    EXPECT_EQ(run("Buenos dias.", "SPE"), 1);
    EXPECT_NE(err.find("no grapheme-to-phoneme module is registered for Spanish"), std::string::npos) << err;
    // Without the stand-in a missing voice font is an error, not a crash.
    options.standin.clear();
    EXPECT_EQ(run("Guten Morgen.", "GED"), 1);
    EXPECT_NE(err.find("no voice font is registered for German"), std::string::npos) << err;
}

TEST_F(Vctext, AmericanEnglishSentencesBecomeUnitsWithPhonemesAndWordMarkers) {
    addVoice("ENU");
    // The periods of "Dr." and "Jan." must not end a sentence; "3rd." and "left!" do.
    const std::string text = "Dr. Smith paid $5 on Jan. 3rd. Then he left!";
    ASSERT_EQ(run(text), 0) << err;
    EXPECT_EQ(err, "");
    std::vector<Unit> u = units(out);
    ASSERT_EQ(u.size(), 2u) << out;
    EXPECT_EQ(u[0].text, "Dr. Smith paid $5 on Jan. 3rd.");
    EXPECT_EQ(u[1].text, "Then he left!");
    std::set<int64_t> wordStarts;
    for (const Unit& x : u) {
        SCOPED_TRACE(x.text);
        ASSERT_GT(x.pm.size(), 2u);
        EXPECT_EQ(x.pm.front(), '#');
        EXPECT_EQ(x.pm.back(), '#');
        // Every byte of the phonemes must belong to a symbol of the American English table.
        EXPECT_EQ(notEnglish(x.pm), "") << x.pm;
        int words = 0;
        for (const Unit::Mark& m : x.marks) {
            // Only type 2 markers, the ones at words, are checked and counted.
            if (m.type != 2) continue;
            ++words;
            ASSERT_GE(m.pos, 0);
            // Without a switch of preprocessor the base is 0, so positions index the text
            // directly.
            ASSERT_LE(m.pos + m.len, static_cast<int64_t>(text.size()));
            EXPECT_NE(text[static_cast<size_t>(m.pos)], ' ') << m.pos;
            // A word marker starts at the text's beginning or right after a space, at the word's
            // first character.
            EXPECT_TRUE(m.pos == 0 || text[static_cast<size_t>(m.pos) - 1] == ' ') << m.pos;
            wordStarts.insert(m.pos);
        }
        EXPECT_GE(words, 3);
    }
    // The leading space picks the word itself: find("he") alone would land inside "Then".
    for (const char* w : {"Dr.", " Smith", " paid", " $5", " Jan.", " 3rd.", " Then", " he", " left!"}) {
        // The added 1 skips the space. For example, find(" Smith") is 3, so the word starts at 4.
        const size_t at = text.find(w) + (w[0] == ' ' ? 1 : 0);
        EXPECT_TRUE(wordStarts.count(static_cast<int64_t>(at))) << w;
    }
    EXPECT_NE(u[1].pm.find("'lEft*!"), std::string::npos) << u[1].pm;
}

// The same spelling must be transcribed differently according to the words around it.
TEST_F(Vctext, WordsAreReadInTheirContext) {
    addVoice("ENU");
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"I have read the book.", "'R+Ed"},      {"I will read the book.", "'R+id"},
        {"Play the record again.", "'R+E.k$R+d"}, {"I want to record it.", "R+I.'kOR+d"},
        {"Eat the apple.", "_DI_"},              {"Eat the pear.", "_D$_"},
    };
    for (const Case& c : cases) {
        // Each case runs on its own and must give exactly one unit.
        ASSERT_EQ(run(c.text), 0) << err;
        std::vector<Unit> u = units(out);
        ASSERT_EQ(u.size(), 1u) << out;
        EXPECT_NE(u[0].pm.find(c.expected), std::string::npos) << c.text << ": " << u[0].pm;
    }
}

TEST_F(Vctext, UserDictionaryEntriesChangeTheTranscription) {
    addVoice("ENU");
    const std::string text = "A blorf sings.";
    ASSERT_EQ(run(text), 0) << err;
    // The transcription without any dictionary, to show that the entry changes it.
    const std::string before = units(out).at(0).pm;
    options.dictionaries = {dictionary("user.txt", "blorf", "\x11/+'zu.gl$\x11/+")};
    ASSERT_EQ(run(text), 0) << err;
    const std::vector<Unit> u = units(out);
    ASSERT_EQ(u.size(), 1u);
    EXPECT_NE(u[0].pm, before);
    // The entry's transcription must appear in the unit's phonemes between "_" separators.
    EXPECT_NE(u[0].pm.find("_'zu.gl$_"), std::string::npos) << u[0].pm;
    EXPECT_EQ(notEnglish(u[0].pm), "");
    // The word keeps its marker at its own place in the text.
    bool marked = false;
    // "blorf" starts at character 2 of "A blorf sings.", and its word marker must stay there.
    for (const Unit::Mark& m : u[0].marks) marked = marked || (m.type == 2 && m.pos == 2);
    EXPECT_TRUE(marked) << out;
    // A dictionary that cannot be loaded is an error.
    options.dictionaries = {env.path("missing.txt")};
    // Dictionaries::open marks a file as refused before it tries to load it, so a failed load
    // makes Run answer 2 rather than 1.
    EXPECT_EQ(run(text), 2);
    EXPECT_NE(err.find("missing.txt"), std::string::npos) << err;
}

TEST_F(Vctext, EveryEngineRunsWithItsOwnGraphemeToPhonemeModule) {
    const std::pair<const char*, const char*> texts[] = {
        {"ENU", "Good morning. How are you?"},  {"ITI", "Buongiorno. Come stai?"},
        {"SWS", "God morgon. Hur mår du?"},     {"FRF", "Bonjour. Comment allez-vous?"},
        {"GED", "Guten Morgen. Wie geht es?"},  {"SPE", "Buenos días. ¿Cómo estás?"},
        {"DUB", "Goedemorgen. Hoe gaat het?"},
    };
    for (const auto& [code, text] : texts) {
        SCOPED_TRACE(code);
        addVoice(code);
        // Without its T10 module a language has no preprocessor context, so ReadLanguageConfig
        // fails and Run answers 1 with "no text preprocessor".
        const bool hasTpp = exists(bin(std::string("VC") + code + "T10"));
        // Every language has its own grapheme-to-phoneme module.
        EXPECT_TRUE(exists(bin(std::string("VC") + code + "G10")));
        // Letters such as "å" are UTF-8 in this source, so the text is read as UTF-8.
        options.utf8 = true;  // as the program reads its text
        const int rc = run(text, code);
        if (!hasTpp) {
            EXPECT_EQ(rc, 1);
            EXPECT_NE(err.find("no text preprocessor"), std::string::npos) << err;
            continue;
        }
        ASSERT_EQ(rc, 0) << err;
        std::vector<Unit> u = units(out);
        ASSERT_EQ(u.size(), 2u) << out;
        // The first sentence ends at the first space after the first period. For "Good morning.
        // How are you?" find('.') is 12, the space is at 13, and substr(0, 13) is "Good morning.".
        const std::string first = std::string(text).substr(0, std::string(text).find(' ', std::string(text).find('.')));
        EXPECT_EQ(u[0].text, first);
        for (const Unit& x : u) {
            int words = 0;
            // The comparison adds 1 for each word marker.
            for (const Unit::Mark& m : x.marks) words += m.type == 2;
            EXPECT_GE(words, 1) << x.text;
            EXPECT_NE(x.pm, "") << x.text << "\n" << out;
        }
        EXPECT_EQ(err.find("not transcribed"), std::string::npos) << err;
    }
}

// Ordinary prose with titles, ordinals, dates, quotes, "?" and "!": each
// language's engine cuts its paragraph into exactly its sentences.
TEST_F(Vctext, ParagraphsOfEveryLanguageAreCutIntoTheirSentences) {
    const struct {
        const char* code;
        std::vector<std::string> sentences;
    } cases[] = {
        {"ENU", {"Dr. Brown met Mrs. Lee on Jan. 5th at 10 a.m. in St. Louis.", "She asked, \"Is the 3rd report ready?\"",
                 "\"Yes!\" he said.", "The U.S. team won 2 to 1 on the 4th of July!", "What a day."}},
        {"GED", {"Am 5. Mai 2024 traf Dr. Müller Hrn. Schmidt in der Str. am Markt.",
                 "Er sagte: „Ich komme am 2. Juni wieder.“", "„Wirklich?“, fragte sie, z. B. beim 3. Treffen.",
                 "Das ist ja toll!", "Wann beginnt die 12. Sitzung?"}},
        {"FRF", {"Le 14 juillet, M. Dupont a rencontré Mme Martin au 3e étage.", "« Je pars. »",
                 "Puis il a demandé : « Tu viens ? »", "Elle a répondu « oui » sans attendre !", "C'est le 1er mai."}},
        {"ITI", {"Il Sig. Rossi è arrivato il 3 maggio con il Dott. Bianchi.", "Che cosa vuoi?", "«Niente!» rispose lui.",
                 "È il 2° posto, non il primo.", "Bene."}},
        {"SWS", {"Hr. Andersson kom den 3 maj till Lund med Dr. Berg.", "Var det verkligen den 1:a juni?",
                 "Hon svarade: ”Ja!”", "Sedan gick hon, t.ex. till prof. Lind.", "Det var den 2:a gången!"}},
        {"SPE", {"El Sr. García llegó el 5 de mayo con la Dra. López.", "¿Vienes mañana?", "¡Qué bien!",
                 "Ella dijo: «Es el 2.º piso».", "Nos vemos el 1 de junio."}},
        {"DUB", {"Dhr. Peeters kwam op 3 mei met Dr. Janssens naar Gent.", "Was dat echt de 2de keer?",
                 "\"Ja!\" zei ze, bijv. tegen mevr. Claes.", "Wat een dag!", "Tot 1 juni."}},
    };
    // Set once: run() leaves the other options alone.
    options.utf8 = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        addVoice(c.code);
        std::string paragraph;
        // Sentences are joined with one space. EngineText::shown trims blanks at a unit's ends, so
        // each unit's text must equal its sentence.
        for (const std::string& sentence : c.sentences) paragraph += (paragraph.empty() ? "" : " ") + sentence;
        ASSERT_EQ(run(paragraph, c.code), 0) << err;
        std::vector<std::string> got;
        for (const Unit& u : units(out)) got.push_back(u.text);
        EXPECT_EQ(got, c.sentences);
    }
}

// A token longer than a word may be (a long web address, a run of letters)
// comes out in words of at most 256 characters, each with its marker.
TEST_F(Vctext, LongTokensComeOutInWords) {
    addVoice("ENU");
    std::string url = "http://example.com/";
    // Appends "path0-x_", "path1/", "path2/", "path3-x_" and so on: when i % 3 is 0 the piece ends
    // with "-x_", else with "/". The loop stops at 1000 bytes or more and resize cuts it back to
    // exactly 1000.
    for (int i = 0; url.size() < 1000; ++i) url += "path" + std::to_string(i) + (i % 3 ? "/" : "-x_");
    url.resize(1000);
    // A single token with no space at all makes up the whole text.
    const std::string letters(600, 'a');
    for (const std::string& text : {"Please read " + url + " before noon.", letters}) {
        SCOPED_TRACE(text.substr(0, 20));
        ASSERT_EQ(run(text), 0) << err;
        // The letters text is told apart by its size, which is only the token itself.
        const std::string token = text.size() == letters.size() ? letters : url;
        const size_t at = text.find(token);
        std::string joined, words;
        for (const Unit& u : units(out)) {
            // All unit text without spaces, to check that the token's bytes all come out in units.
            for (char ch : u.text)
                if (ch != ' ') joined += ch;
            for (const Unit::Mark& m : u.marks) {
                // Only word markers inside the token count; the ones at "Please", "read" and so on
                // are passed over.
                if (m.type != 2 || m.pos < static_cast<int64_t>(at) || m.pos >= static_cast<int64_t>(at + token.size()))
                    continue;
                EXPECT_LE(m.len, 256);
                // Each piece starts where the previous one ended, since words holds the token text
                // covered so far. For example, a first piece of 256 puts the second at at + 256.
                EXPECT_EQ(m.pos, static_cast<int64_t>(at + words.size()));  // one after the other
                words += text.substr(static_cast<size_t>(m.pos), static_cast<size_t>(m.len));
            }
        }
        EXPECT_NE(joined.find(token), std::string::npos);
        // The pieces put together must give the token exactly: nothing lost and nothing covered
        // twice.
        EXPECT_EQ(words, token);
    }
}

// A reset between two sentences is a message of its own that the engine has
// nothing to speak for: shown as settings, with its marker, and passed over.
TEST_F(Vctext, AResetBetweenSentencesIsShownAsSettingsInEveryLanguage) {
    const std::pair<const char*, const char*> texts[] = {
        {"ENU", "Good morning."}, {"ITI", "Buongiorno a tutti."}, {"SWS", "God morgon."},
        {"FRF", "Bonjour."},      {"GED", "Guten Morgen."},      {"SPE", "Buenos dias."},
        {"DUB", "Goedemorgen."},
    };
    for (const auto& [code, first] : texts) {
        // The long form ESC "\rst\" is 6 bytes and the short form ESC "F" is 2. The second
        // character tells them apart below.
        for (const char* reset : {"\x1b\\rst\\", "\x1b" "F"}) {
            SCOPED_TRACE(std::string(code) + (reset[1] == 'F' ? " short form" : " long form"));
            addVoice(code);
            // The German words follow the reset in every language.
            const std::string text = std::string(first) + " " + reset + " Zwei Worte.";
            ASSERT_EQ(run(text, code), 0) << err << out;
            const std::vector<Unit> u = units(out);
            // Three entries are expected: the first sentence, the reset as a settings entry and
            // the last sentence.
            ASSERT_EQ(u.size(), 3u) << out;
            EXPECT_EQ(u[0].text, first);
            // unit() prints "settings: reset" when prosody refuses a message whose kind is reset.
            EXPECT_EQ(u[1].settings, "reset");
            EXPECT_EQ(u[2].text, "Zwei Worte.");
            // The reset's message marker lies at the sequence, the units'
            // word markers at their words.
            ASSERT_FALSE(u[1].marks.empty());
            // The reset's entry must start with a message marker (type 1).
            EXPECT_EQ(u[1].marks[0].type, 1u);
            // The escape starts after the first sentence and one space. For "Good morning." (13
            // characters) at is 14, so with the long form the marker must cover 14 to 20.
            const int64_t at = static_cast<int64_t>(std::string(first).size()) + 1;
            EXPECT_LE(u[1].marks[0].pos, at);
            EXPECT_GE(u[1].marks[0].pos + u[1].marks[0].len, at + static_cast<int64_t>(std::strlen(reset)));
            std::vector<std::string> words;
            for (const Unit* x : {&u[0], &u[2]})
                for (const Unit::Mark& m : x->marks)
                    if (m.type == 2) words.push_back(text.substr(static_cast<size_t>(m.pos), static_cast<size_t>(m.len)));
            ASSERT_GE(words.size(), 3u);
            // The last marker may take in the period, so only its first five characters are
            // compared.
            EXPECT_EQ(words[words.size() - 2], "Zwei");
            EXPECT_EQ(words.back().substr(0, 5), "Worte");
        }
    }
}

// A text longer than a unit may hold is cut, and nothing of it is lost.
TEST_F(Vctext, TwentyThousandWordsWithoutASentenceEndComeOutWhole) {
    std::string text;
    std::vector<std::string> expected;
    for (int i = 0; i < 20000; ++i) {
        expected.push_back("wort" + std::to_string(i));
        // Single spaces and no period anywhere, so no sentence end can cut the text.
        text += (i ? " " : "") + expected.back();
    }
    ASSERT_EQ(run(text, "GED"), 0) << err;
    const std::vector<Unit> u = units(out);
    // The engine must cut the text itself, into at least two units.
    EXPECT_GE(u.size(), 2u);
    std::vector<std::string> words;
    for (const Unit& x : u) {
        std::istringstream in(x.text);
        for (std::string w; in >> w;) words.push_back(w);
    }
    // Every word in order: none lost or repeated where the units were cut.
    EXPECT_TRUE(words == expected) << words.size() << " words of " << expected.size();
}

// A unit the preprocessor fails to build ends vctext with a message and a
// failure, after the units before it.
TEST_F(Vctext, AFailedUnitEndsWithAMessageAndAFailure) {
    // The German preprocessor's class names the scripted test preprocessor,
    // whose sentences with "#fail" fail.
    plat::RegKey tpp = 0;
    // TPP\GED lists the German preprocessors' class ids as values.
    ASSERT_EQ(plat::regOpenKey(plat::kRegLocalMachine, std::string(kBase) + "TPP\\GED", &tpp), plat::kRegOk);
    std::vector<std::string> ids;
    // Enumerates until regEnumValue fails, which ends the loop past the last value.
    for (uint32_t i = 0;; ++i) {
        char name[256], data[256];
        uint32_t nameLen = sizeof name, dataLen = sizeof data, type = 0;
        if (plat::regEnumValue(tpp, i, name, &nameLen, &type, data, &dataLen) != plat::kRegOk) break;
        // As listed() reads them: string values other than "Language" are class ids, with the data
        // cut at its NUL.
        if (type == plat::kRegSz && std::string(name, nameLen) != "Language") ids.emplace_back(data, strnlen(data, dataLen));
    }
    plat::regCloseKey(tpp);
    ASSERT_FALSE(ids.empty());
    for (const std::string& id : ids)
        setString(plat::kRegClassesRoot, "CLSID\\" + id + "\\MiscInfo", "Name", testModule("lcescripttpp"));
    EXPECT_EQ(run("Eins. Zwei #fail. Drei.", "GED"), 1);
    const std::vector<Unit> u = units(out);
    ASSERT_GE(u.size(), 1u) << out;
    // The unit before the failing one still comes out.
    EXPECT_EQ(u[0].text, "Eins.");
    // "Eins." is 5 characters, so base + done is 5 when the next unit fails. The quoted text
    // starts there, with its leading blank trimmed by shown().
    EXPECT_NE(err.find("vctext: reading the text failed (-3: the text preprocessor could not build the unit) in the "
                       "unit after character 5: \"Zwei #fail. Drei.\"\n"),
              std::string::npos)
        << err;
}

// A step of the engine that fails on a unit names the engine's error and the
// unit; the units after it are still tried, and the run fails.
TEST_F(Vctext, EngineFailuresNameTheErrorAndTheUnit) {
    addVoice("ENU");
    // Loaded only to reach its TestVfFail export.
    plat::ModuleHandle vf = plat::moduleLoad(testModule("lcetestvf"));
    ASSERT_NE(vf, nullptr) << plat::moduleError();
    auto fail = reinterpret_cast<void (*)(int32_t, int32_t)>(plat::moduleSymbol(vf, "TestVfFail"));
    ASSERT_NE(fail, nullptr);
    struct Case {
        int32_t op;
        const char* message;
    } cases[] = {
        {3, "vctext: making its sound failed (-32: Internal system error has been found!) on the unit "
            "\"Good morning.\"\n"},
    };
    // Sound is made only for a caller that takes the samples.
    const vctext::Output withSound{[&](const std::string& s) { out += s; }, [&](const std::string& s) { err += s; },
                                   [](const int16_t*, size_t) {}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // Called with the case's operation and -1 before both runs, then with (0, 0) after them.
        fail(c.op, -1);
        // Without a samples callback unit() returns before GetPcmData, so the failure is never
        // reached and the run succeeds.
        EXPECT_EQ(run("Good morning. How are you?"), 0);
        out.clear();
        err.clear();
        // With samples taken the first unit fails and rc becomes 1, but the loop still reads the
        // second unit.
        EXPECT_EQ(vctext::Run(options, "Good morning. How are you?", withSound), 1);
        // Reset before the assertions, since an ASSERT below may leave the test early.
        fail(0, 0);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        const std::vector<Unit> u = units(out);
        // Both units are printed, because unit() writes a unit's lines before making its sound.
        ASSERT_EQ(u.size(), 2u) << out;
        EXPECT_EQ(u[1].text, "How are you?");
    }
    plat::moduleFree(vf);
}

// Each unit goes out as soon as the engine has it: one call per unit, before
// the engine is asked for the next (whose failure comes after it).
TEST_F(Vctext, UnitsGoOutOneAtATime) {
    addVoice("GED");
    std::vector<std::string> calls;
    const vctext::Output output{[&](const std::string& s) { calls.push_back(s); },
                                [&](const std::string& s) {
                                    // Messages containing "not voiced" are left out. Any other
                                    // message is recorded among the unit calls, so their order
                                    // shows.
                                    if (s.find("not voiced") == std::string::npos)
                                        calls.push_back("error: " + s);
                                }};
    // Set by hand because run() is not used here.
    options.language = "GED";
    EXPECT_EQ(vctext::Run(options, "Eins. Zwei! Drei?", output), 0);
    // unit() makes one out call per unit, holding all of that unit's lines.
    ASSERT_EQ(calls.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::vector<Unit> u = units(calls[i]);
        ASSERT_EQ(u.size(), 1u) << calls[i];
        EXPECT_EQ(u[0].text, (std::vector<std::string>{"Eins.", "Zwei!", "Drei?"}[i]));
    }
}

// Every line is UTF-8: units as they were written, controls (C0, DEL and
// C1, also the five bytes Windows-1252 leaves free) as \xNN, and the
// phonemes of modules that pass code page 437 text through.
TEST_F(Vctext, EveryLineIsUtf8WithControlsShownAsEscapes) {
    struct Case {
        const char* language;
        bool utf8;
        // text is the input; shown is what its unit line must show.
        std::string text, shown;
    } cases[] = {
        {"ENU", true, "a\x01" "b \xC2\x85" "c \xC2\x9F" "d \x7F" "e \xE2\x82\xAC" "5.",
         "a\\x01b \\x85c \\x9Fd \\x7Fe \xE2\x82\xAC" "5."},
        {"ENU", false, "x\x81y \x8D \x8F \x90 \x9D \x80 \xE9.", "x\\x81y \\x8D \\x8F \\x90 \\x9D \xE2\x82\xAC \xC3\xA9."},
        {"ITI", true, "Perch\xC3\xA9 \xC3\xA8 cos\xC3\xAC?", "Perch\xC3\xA9 \xC3\xA8 cos\xC3\xAC?"},
        {"GED", true, "\xE2\x80\x9EGr\xC3\xBC\xC3\x9F Gott!\xE2\x80\x9C", "\xE2\x80\x9EGr\xC3\xBC\xC3\x9F Gott!\xE2\x80\x9C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        addVoice(c.language);
        // With utf8 off, fromCp1252Text maps each byte through fromCp1252, and show() prints
        // controls as \xNN and the rest as UTF-8.
        options.utf8 = c.utf8;
        ASSERT_EQ(run(c.text, c.language), 0) << err;
        const std::vector<Unit> u = units(out);
        ASSERT_EQ(u.size(), 1u) << out;
        EXPECT_EQ(u[0].text, c.shown);
        // No byte below 0x20 other than the line ends may appear anywhere in the output, pm lines
        // included.
        for (unsigned char ch : out) EXPECT_TRUE(ch >= 0x20 || ch == '\n') << out;
        EXPECT_EQ(vctext::Utf8ErrorOffset(out), std::string::npos) << out;
        // U+0080 to U+009F are encoded as 0xC2 followed by a byte from 0x80 to 0x9F, so a 0xC2
        // followed by anything below 0xA0 is such a control.
        for (size_t i = 0; i + 1 < out.size(); ++i)  // no C1 control in UTF-8
            EXPECT_FALSE(static_cast<unsigned char>(out[i]) == 0xC2 && static_cast<unsigned char>(out[i + 1]) < 0xA0)
                << out;
        // The Italian rules read the accented letters as stressed vowels.
        if (std::string(c.language) == "ITI") {
            EXPECT_NE(u[0].pm.find("per.'ke_'E_ko.'zi"), std::string::npos) << u[0].pm;
        }
    }
}

// The engine's other roads to the module: a plain transcription converted to
// the extended notation, and phonetic input spoken as it is.
TEST_F(Vctext, PhoneticServicesOfTheAmericanEnglishEngine) {
    // The engine's exports are taken by ordinal, as Engine takes them. Ordinals 20 and 33 are ones
    // Engine does not load.
    plat::ModuleHandle m = plat::moduleLoad(bin("VCENUC10"));
    ASSERT_NE(m, nullptr) << plat::moduleError();
    auto passInfo = reinterpret_cast<decltype(&TtsCTPassInfo)>(plat::moduleOrdinal(m, 2));
    auto create = reinterpret_cast<decltype(&TtsCTCreateInstance)>(plat::moduleOrdinal(m, 14));
    auto remove = reinterpret_cast<decltype(&TtsCTDeleteInstance)>(plat::moduleOrdinal(m, 15));
    auto ht2htp = reinterpret_cast<decltype(&TtsCTHT2HTP)>(plat::moduleOrdinal(m, 20));
    auto pcm = reinterpret_cast<decltype(&TtsCTGetPcmData)>(plat::moduleOrdinal(m, 28));
    auto speak = reinterpret_cast<decltype(&TtsCTSpeakPhonetic)>(plat::moduleOrdinal(m, 33));
    auto prosody = reinterpret_cast<decltype(&TtsCTProsodyHndl)>(plat::moduleOrdinal(m, 34));
    // Filled by hand: one voice font and one preprocessor context named "text".
    TtsPassInfo info{};
    // snprintf with "%s" cuts at the field's size and always ends with a NUL.
    snprintf(info.g2pPath, sizeof info.g2pPath, "%s", bin("VCENUG10").c_str());
    snprintf(info.vfPaths[0], sizeof info.vfPaths[0], "%s", testModule("lcetestvf").c_str());
    snprintf(info.ppNames[0], sizeof info.ppNames[0], "text");
    snprintf(info.ppPaths[0], sizeof info.ppPaths[0], "%s", bin("VCENUT10").c_str());
    info.vfCount = info.ppCount = 1;
    ASSERT_EQ(passInfo(&info), 0);
    int32_t h = -1;
    // The two dictionary instances are -1, the values Dictionaries holds before it opens any.
    ASSERT_EQ(create(&h, -1, -1), 0);

    char out[2000];
    // n gives the buffer's size and comes back as the length written.
    int32_t n = sizeof out, len = 0;
    ASSERT_EQ(ht2htp(h, "([T=\"Pm(H&T)\"]#'hE-loU 'wE0R+ld#)", &len, out, &n, 0), 0);
    EXPECT_NE(std::string(out, static_cast<size_t>(n)).find("#'hE.lo&U_'wE0R+ld#"), std::string::npos)
        << std::string(out, static_cast<size_t>(n));

    ASSERT_EQ(speak(h, "([T=\"Pm(H&T+)\"]#'hE.lo&U#)", &len), 0);
    ASSERT_EQ(prosody(h), 0);
    int32_t total = 0;
    int16_t samples[4000];
    // Pulls samples until a round gives none, for at most 1000 rounds of 4000 samples.
    for (int round = 0; round < 1000; ++round) {
        int32_t k = 4000;
        ASSERT_EQ(pcm(h, samples, &k), 0);
        if (k == 0) break;
        total += k;
    }
    EXPECT_GT(total, 0);
    // The instance goes before its module is freed.
    EXPECT_EQ(remove(h), 0);
    plat::moduleFree(m);
}

TEST_F(Vctext, RandomTextWithEscapesThroughTheAmericanEnglishEngine) {
    addVoice("ENU");
    // A fixed seed gives the same 60 texts every run, so a failure repeats.
    std::mt19937 rng(1919);
    // The pieces include escapes both whole and cut off, abbreviations, numbers and bytes above
    // 0x7F.
    const std::vector<std::string> pieces = {
        "the", "record", "Dr.", "$5", "3rd", "Jan.", "!", "?", ".", ",", " ", "  ", "\n", "read", "e-mail",
        "x@y.org", "http://a.b/c", "1,234.56", "'", "\"", "(", ")", "\x1b\\rate=7\\", "\x1b\\pau=200\\",
        "\x1b\\spell=on\\", "\x1b\\spell=off\\", "\x1b\\mrk=5\\", "\x1b\\beep=2\\", "\x1b\\tone=5\\",
        "\x1b\\rst\\", "\x1b\\pron=addr\\", "\x1b\\pos=N\\", "\x1b\\vol=3\\", "\x1b\\\\", "\x1b\\", "\x1b",
        "\x1b/", "\x1b/+", "'hE.lo&U", "\x1b\\pp=nowhere\\", "\x1b\\prn=zib=\x11/+'zIb\x11/+\\", "\xE9", "\x80",
    };
    int ran = 0;
    for (int round = 0; round < 60; ++round) {
        std::string text;
        // Each text has 0 to 29 pieces; an empty text is nothing to speak, and Run answers 0.
        const int n = static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i) {
            // One piece in eight is a single random byte from 1 to 255, never a NUL.
            if (rng() % 8 == 0) text += static_cast<char>(1 + rng() % 255);
            else text += pieces[rng() % pieces.size()];
        }
        const int rc = run(text);
        // With utf8 off no byte is refused as the caller's error, so only 0 or 1 may come back.
        EXPECT_TRUE(rc == 0 || rc == 1) << rc;
        // Whatever the escapes did, every unit's phonemes must stay within the English symbols.
        for (const Unit& u : units(out)) EXPECT_EQ(notEnglish(u.pm), "") << u.pm;
        ++ran;
    }
    // ran reaches 60 only if no assertion left the loop early.
    EXPECT_EQ(ran, 60);
}

}  // namespace
