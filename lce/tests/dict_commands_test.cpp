/*
 * Exercises the core's dictionary side: lookups and word checks against the current dictionary
 * engine, in-text \prn commands that delete, add or empty entries of dictionary 1, IPA framing of
 * transcriptions, buffer limits, and the setting that turns in-text commands off. Before each test
 * the DictCommands fixture opens the client with two engines and two loaded dictionaries, and it
 * closes the client after each test, so every test starts from the same three user entries.
 * TestDict counts engine calls by kind and can be told to fail them. The tests use those counters
 * to show whether a call was made.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lce/dict_commands.h"
#include "testdict/testdict_fixture.h"

namespace {

using lcetest::Entries;
using lcetest::TestDict;

// Keys into TestDict's per-kind call counters and its failure switch; dict.calls(kSearch), for
// example, shows how many searches one lookup cost.
constexpr int kRetrieve = 7, kSearch = 8, kDelete = 9, kAdd = 10;
const std::string ESC = "\x1b";

// The engine's dictionary side as the core sets it up: client created, two
// engines opened for an instance, engine B current, and in B dictionary 0
// ("other") and dictionary 1 ("user", the one commands act on).
class DictCommands : public ::testing::Test {
protected:
    // open() uses ASSERT, so a failed step is fatal and gtest skips the test body, while TearDown
    // still closes the client.
    void SetUp() override { open(); }
    void TearDown() override { LceDictClose(); }

    // The order matters. The client must exist before engines are opened, and the engines must be
    // set before dictionaries load. Dictionary 1 is loaded second, so it is searched first, and
    // the check against 8000 + kLceCommandDict ties that second load to the dictionary the
    // commands act on.
    void open() {
        ASSERT_EQ(LceDictOpen(), 0);
        // A freshly opened client has no current engine, and -1 is what it reports until
        // LceDictSetCurrentEngine is called.
        EXPECT_EQ(LceDictCurrentEngine(), -1);
        client = LceDictClient();
        ASSERT_NE(client, nullptr);
        a = client->OpenUDctEngine(16);
        b = client->OpenUDctEngine(16);
        client->SetEngines(a, b);
        ASSERT_EQ(client->LoadDict(&other, dict.write("other.txt", {{"shared", "from-other"}, {"keep", "k"}}).c_str(),
                                   0, 0),
                  0);
        ASSERT_EQ(client->LoadDict(&user, dict.write("user.txt", userEntries()).c_str(), 0, 0), 0);
        ASSERT_EQ(user, 8000 + kLceCommandDict);
        // Lookups go only to the current engine, so without this step none of the fixture's words
        // would be found.
        LceDictSetCurrentEngine(b);
    }

    // Virtual so that a derived fixture can load a different dictionary 1; the three entries here
    // are what userCount() and the removal tests count on.
    virtual Entries userEntries() { return {{"hello", "h@lo"}, {"shared", "from-user"}, {"Tomato", "t@mAto"}}; }

    // The word check as the host calls it, with a 1024-byte output.
    std::string check(const std::string& word, int32_t* length = nullptr, int32_t room = 1024) {
        // Fills the buffer with 0x7f so that a missing terminator shows up in the strlen check
        // below. A room of 0 or less still allocates one byte so data() is valid, and the core is
        // left to refuse the size.
        std::string out(static_cast<size_t>(room > 0 ? room : 1), '\x7f');
        int32_t len = room;
        const int32_t r = LceDictCheckWord(word.c_str(), out.data(), &len);
        if (length) *length = len;
        // A non-zero result comes back as "<code>" so a test can compare it as one string, e.g.
        // "<-32>" when the text does not fit.
        if (r != 0) return "<" + std::to_string(r) + ">";
        // The reported length counts characters without the terminator: 300 characters in a
        // 301-byte room give len 300.
        EXPECT_EQ(strlen(out.c_str()), static_cast<size_t>(len));
        return out.c_str();
    }

    // LceDictLookup returns the length and points result at text the core holds. A return of 0
    // means no hit, and the pointer is then not read.
    std::string lookup(const std::string& word) {
        char* result = nullptr;
        const int32_t n = LceDictLookup(word.c_str(), &result);
        if (n == 0) return "<none>";
        EXPECT_EQ(strlen(result), static_cast<size_t>(n));
        return result;
    }

    // Counts dictionary 1 through the client, which is how tests see that a delete or add reached
    // the user dictionary and not dictionary 0.
    int32_t userCount() {
        TtsUsrDictInfo info;
        EXPECT_EQ(client->GetDictInfo(user, &info), 0);
        return info.entryCount;
    }

    TestDict dict;
    CUDctClient* client = nullptr;
    int32_t a = 0, b = 0, other = 0, user = 0;
};

TEST_F(DictCommands, LookupsSearchExactFirstThenWithoutCase) {
    EXPECT_EQ(lookup("hello"), "h@lo");
    EXPECT_EQ(check("hello"), "h@lo");
    // Dictionary 1 was loaded last, so it is searched first.
    EXPECT_EQ(lookup("shared"), "from-user");
    const int32_t before = dict.calls(kSearch);
    EXPECT_EQ(lookup("tomato"), "t@mAto");
    // Two searches: the exact search for "tomato" misses, and the search without case then finds
    // "Tomato".
    EXPECT_EQ(dict.calls(kSearch), before + 2);
    int32_t len = 99;
    // A miss is not an error: the check returns 0, writes an empty string and sets the length to
    // 0.
    EXPECT_EQ(check("nothing", &len), "");
    EXPECT_EQ(len, 0);
    // Lookups go to the current engine only.
    LceDictSetCurrentEngine(a);
    EXPECT_EQ(lookup("hello"), "<none>");
    // Its low 16 bits name the engine.
    LceDictSetCurrentEngine(0x10000 + b);
    EXPECT_EQ(lookup("hello"), "h@lo");
}

TEST_F(DictCommands, RemoveAllEmptiesDictionaryOneOnly) {
    // The prefix and keyword match without case. Each round adds an entry first so that there is
    // something to remove.
    for (const char* form : {"\\prn=RemoveAll\\", "\\PRN=removeall\\", "\\Prn=REMOVEALL\\"}) {
        ASSERT_EQ(client->AddEntry(user, "again", "x"), 1);
        int32_t len = 0;
        // The command is replaced by one blank of length 1, so the host has nothing to speak for
        // it.
        EXPECT_EQ(check(ESC + form, &len), " ") << form;
        EXPECT_EQ(len, 1);
        EXPECT_EQ(userCount(), 0);
    }
    // Dictionary 0 keeps its entries, and "shared" now falls through to its transcription.
    EXPECT_EQ(lookup("keep"), "k");
    EXPECT_EQ(lookup("shared"), "from-other");
}

TEST_F(DictCommands, DeleteFormDeletesTheWordAndReadsAsOneBlank) {
    EXPECT_EQ(lookup(ESC + "\\prn=hello\\"), " ");
    EXPECT_EQ(lookup("hello"), "<none>");
    EXPECT_EQ(userCount(), 2);
    // A word the dictionary does not hold is still a command.
    EXPECT_EQ(LceDictCommand((ESC + "\\prn=missing\\").c_str()), 1);
    // "shared" leaves dictionary 1 only.
    EXPECT_EQ(check(ESC + "\\PRN=shared\\"), " ");
    EXPECT_EQ(lookup("shared"), "from-other");
}

TEST_F(DictCommands, AddFormAddsThePairToDictionaryOne) {
    // Two parts separated by '=' add the pair to dictionary 1, so the count goes from 3 to 4.
    EXPECT_EQ(lookup(ESC + "\\prn=potato=p@tAto\\"), " ");
    EXPECT_EQ(lookup("potato"), "p@tAto");
    EXPECT_EQ(userCount(), 4);
    // A 40-character word is accepted, 41 is not a command at all.
    const std::string w40(40, 'w'), w41(41, 'w');
    EXPECT_EQ(LceDictCommand((ESC + "\\prn=" + w40 + "=t\\").c_str()), 1);
    EXPECT_EQ(lookup(w40), "t");
    const int32_t adds = dict.calls(kAdd);
    // Past 40 characters the word makes the whole text a non-command, so LceDictCommand returns 0
    // and no add is tried.
    EXPECT_EQ(LceDictCommand((ESC + "\\prn=" + w41 + "=t\\").c_str()), 0);
    EXPECT_EQ(dict.calls(kAdd), adds);
}

TEST_F(DictCommands, TextsThatAreNotCommandsAreLookedUp) {
    // Each of these breaks one rule of the command form. They must return 0 from LceDictCommand
    // and check as unknown words with empty output. The last one is 1 + 5 + 506 + 1 = 513
    // characters.
    const std::string notCommands[] = {
        ESC + "\\prn=hello",          // no final backslash
        ESC + "\\pr",                 // shorter than 5
        "\\prn=hello\\",              // no ESC
        ESC + "\\pra=hello\\",        // not prn
        ESC + "\\prn\\",              // no "="
        ESC + "\\prn=" + std::string(506, 'x') + "\\",  // 513 characters
    };
    const int32_t deletes = dict.calls(kDelete);
    for (const auto& text : notCommands) {
        EXPECT_EQ(LceDictCommand(text.c_str()), 0) << text.size();
        EXPECT_EQ(check(text), "");
    }
    // No delete ran for any of them, so none was taken for a one-part delete command.
    EXPECT_EQ(dict.calls(kDelete), deletes);
    EXPECT_EQ(LceDictCommand(nullptr), 0);
    // 512 characters is still a command.
    EXPECT_EQ(LceDictCommand((ESC + "\\prn=" + std::string(505, 'x') + "\\").c_str()), 1);
    EXPECT_EQ(dict.calls(kDelete), deletes + 1);
}

TEST_F(DictCommands, LookupRefusesWordsOf256Characters) {
    const int32_t before = dict.calls(kSearch);
    char* result = nullptr;
    // 256 characters and a null word are refused before any search. 255 characters cost two
    // searches, exact and then without case, and miss.
    EXPECT_EQ(LceDictLookup(std::string(256, 'a').c_str(), &result), 0);
    EXPECT_EQ(LceDictLookup(nullptr, &result), 0);
    EXPECT_EQ(dict.calls(kSearch), before);
    EXPECT_EQ(LceDictLookup(std::string(255, 'a').c_str(), &result), 0);
    EXPECT_EQ(dict.calls(kSearch), before + 2);
    // On a miss the output pointer is not written.
    EXPECT_EQ(result, nullptr);  // left as it was
}

TEST_F(DictCommands, IpaTranscriptionsAreFramed) {
    // Transcriptions that start with ESC and IPA/, in either case, are the ones the core frames.
    ASSERT_EQ(client->AddEntry(user, "ipa", (ESC + "IPA/abc").c_str()), 1);
    ASSERT_EQ(client->AddEntry(user, "ipalow", (ESC + "ipa/xyz").c_str()), 1);
    ASSERT_EQ(client->AddEntry(user, "bare", (ESC + "IPA/").c_str()), 1);
    // The framed form is two blanks, then the body between two \x11/+ markers: 2 + 3 + 3 + 3 = 11
    // for the body "abc".
    const std::string framed = std::string("  \x11/+abc\x11/+");
    EXPECT_EQ(framed.size(), 11u);
    EXPECT_EQ(lookup("ipa"), framed);
    int32_t len = 0;
    EXPECT_EQ(check("ipa", &len), framed);
    EXPECT_EQ(len, 11);
    EXPECT_EQ(check("ipalow"), "  \x11/+xyz\x11/+");
    // A prefix with no body is returned unchanged.
    EXPECT_EQ(check("bare"), ESC + "IPA/");
    // The rewrite never writes past its buffer.
    char small[12] = "\x1bIPA/abcdef";
    EXPECT_EQ(LceRewriteIpa(small, sizeof small), -1);
    EXPECT_STREQ(small, "\x1bIPA/abcdef");
    char room[15] = "\x1bIPA/abcdef";
    EXPECT_EQ(LceRewriteIpa(room, sizeof room), 14);
}

TEST_F(DictCommands, LongTranscriptionsAreNeverCut) {
    const std::string t300(300, 'p'), t5000(5000, 'q');
    ASSERT_EQ(client->AddEntry(user, "t300", t300.c_str()), 1);
    ASSERT_EQ(client->AddEntry(user, "t5000", t5000.c_str()), 1);
    // 247 body characters frame to 2 + 247 + 6 = 255, exactly the lookup's room.
    ASSERT_EQ(client->AddEntry(user, "ipa252", (ESC + "IPA/" + std::string(247, 'i')).c_str()), 1);
    // The preprocessor's lookup has 255 characters of room.
    EXPECT_EQ(lookup("t300"), "<none>");
    EXPECT_EQ(lookup("ipa252").size(), 255u);
    // The host's check has the room it says it has.
    int32_t len = 0;
    // The check needs room for the terminator too. With room 300 it fails with -32 and length 0;
    // with 301 the whole text comes back.
    EXPECT_EQ(check("t300", &len, 300), "<-32>");
    EXPECT_EQ(len, 0);
    EXPECT_EQ(check("t300", &len, 301), t300);
    EXPECT_EQ(len, 300);
    EXPECT_EQ(check("t5000", &len, 8192), t5000);
    // Even a command's one-blank result needs two bytes with its terminator.
    EXPECT_EQ(check(ESC + "\\prn=x\\", &len, 1), "<-32>");
    // A room of zero or below is refused with -39, the code also used for null pointers.
    EXPECT_EQ(check("hello", &len, 0), "<-39>");
    EXPECT_EQ(check("hello", &len, -5), "<-39>");
}

// Each of the three pointers is checked on its own, and any null gives -39.
TEST_F(DictCommands, NullPointersAreRefused) {
    char out[8];
    int32_t len = 8;
    EXPECT_EQ(LceDictCheckWord(nullptr, out, &len), -39);
    EXPECT_EQ(LceDictCheckWord("w", nullptr, &len), -39);
    EXPECT_EQ(LceDictCheckWord("w", out, nullptr), -39);
}

TEST_F(DictCommands, RemoveAllStopsWhenADeleteFails) {
    // With deletes failing, removal stops after its first delete and leaves all three entries, yet
    // still returns 0.
    dict.fail(kDelete, -15, -1);
    EXPECT_EQ(LceDictRemoveAllEntries(), 0);
    EXPECT_EQ(dict.calls(kDelete), 1);
    EXPECT_EQ(userCount(), 3);
    // This call lets deletes succeed again, as the full removal that follows shows.
    dict.fail(kDelete, 0, 0);
    EXPECT_EQ(LceDictRemoveAllEntries(), 0);
    EXPECT_EQ(userCount(), 0);
    // Nothing left: one retrieval, no delete.
    const int32_t retrievals = dict.calls(kRetrieve), deletes = dict.calls(kDelete);
    LceDictRemoveAllEntries();
    EXPECT_EQ(dict.calls(kRetrieve), retrievals + 1);
    EXPECT_EQ(dict.calls(kDelete), deletes);
}

TEST_F(DictCommands, FailingEngineReadsAsNotFound) {
    // A failing search reads as a miss: the lookup has no hit, and the check returns 0 with empty
    // output and length 0.
    dict.fail(kSearch, -3, -1);
    EXPECT_EQ(lookup("hello"), "<none>");
    int32_t len = 5;
    EXPECT_EQ(check("hello", &len), "");
    EXPECT_EQ(len, 0);
    // Commands report no engine failure either.
    dict.fail(kDelete, -15, -1);
    EXPECT_EQ(lookup(ESC + "\\prn=hello\\"), " ");
}

// After LceDictClose there is no client: lookups miss, a command is still consumed as a blank, and
// removal returns 0.
TEST_F(DictCommands, NoClientMeansNoHitAndNoAction) {
    LceDictClose();
    EXPECT_EQ(LceDictClient(), nullptr);
    EXPECT_EQ(lookup("hello"), "<none>");
    EXPECT_EQ(check(ESC + "\\prn=RemoveAll\\"), " ");
    EXPECT_EQ(LceDictRemoveAllEntries(), 0);
    // open() sets up the client, engines and dictionaries again, and lookups work once more.
    open();  // a new client over the same dictionaries
    EXPECT_EQ(lookup("hello"), "h@lo");
}

TEST(DictCommandsOpen, MissingEngineFailsAndLaterOpenRetries) {
    TestDict dict;
    // Points the core at a module file that does not exist, so opening fails with -32 and leaves
    // no client.
    lcetest::setString(lcetest::kCoreKey, "Dictionary Engine", dict.env.path("none.so"));
    EXPECT_EQ(LceDictOpen(), -32);
    EXPECT_EQ(LceDictClient(), nullptr);
    // A failed open does not stick: once the path names a real module, the next open succeeds.
    lcetest::setString(lcetest::kCoreKey, "Dictionary Engine", lcetest::testModule("lcetestdict"));
    EXPECT_EQ(LceDictOpen(), 0);
    CUDctClient* first = LceDictClient();
    ASSERT_NE(first, nullptr);
    LceDictSetCurrentEngine(3);
    // A repeated open keeps its client but resets the current engine to -1, so the host has to set
    // it again.
    EXPECT_EQ(LceDictOpen(), 0);  // keeps its client, forgets the current engine
    EXPECT_EQ(LceDictClient(), first);
    EXPECT_EQ(LceDictCurrentEngine(), -1);
    LceDictClose();
}

// In-text commands turned off by the setting: still read as one blank, but
// the dictionary is left alone; the explicit export still empties it.
TEST(DictCommandsSetting, ValuesThatTurnCommandsOff) {
    // A case with text nullptr writes the setting as a 32-bit number. In the table "0", "off",
    // "No", "false" and the number 0 turn commands off, while "1", "yes" and the number 1 leave
    // them on.
    const struct {
        const char* text;  // nullptr: a 32-bit number
        uint32_t number;
        bool on;
    } cases[] = {
        {"0", 0, false}, {"off", 0, false}, {"No", 0, false}, {"false", 0, false},
        {"1", 0, true},  {"yes", 0, true},  {"", 0, true},    {nullptr, 0, false},
        {nullptr, 1, true},
    };
    for (const auto& c : cases) {
        TestDict dict;
        // Each case builds its own TestDict, and this check expects the setting to read as on
        // before anything is written.
        EXPECT_TRUE(LceReadDictCommandSetting());  // missing: on
        if (c.text) lcetest::setString(lcetest::kCoreKey, kLceDictCommandsValue, c.text);
        else lcetest::setDword(lcetest::kCoreKey, kLceDictCommandsValue, c.number);
        EXPECT_EQ(LceReadDictCommandSetting(), c.on) << (c.text ? c.text : "number");
    }
}

// The same fixture with the setting written as "0" before open(), so the new client reads in-text
// commands as off.
class DictCommandsOff : public DictCommands {
protected:
    void SetUp() override {
        lcetest::setString(lcetest::kCoreKey, kLceDictCommandsValue, "0");
        open();
        EXPECT_FALSE(LceDictCommandsInText());
    }
};

TEST_F(DictCommandsOff, CommandsInTextAreDropped) {
    // The counters taken here show below that no command reached the engine: each command is
    // consumed as one blank, and the words stay as they were.
    const int32_t deletes = dict.calls(kDelete), adds = dict.calls(kAdd);
    EXPECT_EQ(lookup(ESC + "\\prn=hello\\"), " ");
    EXPECT_EQ(check(ESC + "\\prn=potato=p\\"), " ");
    EXPECT_EQ(check(ESC + "\\prn=RemoveAll\\"), " ");
    EXPECT_EQ(dict.calls(kDelete), deletes);
    EXPECT_EQ(dict.calls(kAdd), adds);
    EXPECT_EQ(lookup("hello"), "h@lo");
    EXPECT_EQ(lookup("potato"), "<none>");
    // The explicit removal export does not depend on the setting and still empties dictionary 1.
    LceDictRemoveAllEntries();
    EXPECT_EQ(userCount(), 0);
    // The setting goes with the client.
    LceDictClose();
    EXPECT_TRUE(LceDictCommandsInText());
}

}  // namespace
