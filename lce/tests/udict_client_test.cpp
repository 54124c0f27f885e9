/*
 * Tests CUDctClient over a test dictionary engine module supplied by the TestDict fixture. They
 * cover how the module is found through configuration keys, how far its ordinals are bound, and
 * how engine error codes map to client codes. They also cover the dictionary table with its
 * identifiers from 8000, entry access by number and by word, transcription framing, and dictionary
 * info. The Client fixture opens two engines and passes them to SetEngines. dict.fail makes the
 * engine answer a given operation with a given code, and dict.calls counts how often the engine
 * received an operation.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "lce/udict_client.h"
#include "testdict/testdict_fixture.h"

namespace {

using lcetest::Entries;
using lcetest::TestDict;

// Engine operation numbers used with dict.fail and dict.calls; the status change is failed with a
// literal 3.
constexpr int kOpen = 1, kLoad = 2, kSetMaster = 5, kRetrieve = 7, kSearch = 8, kDelete = 9, kAdd = 10,
              kInfo = 12;

// A client with its two engines open, over the test dictionary engine.
class Client : public ::testing::Test {
protected:
    // Both engines are opened with 16 and must get positive handles before SetEngines; every
    // TEST_F depends on this.
    void SetUp() override {
        client = std::make_unique<CUDctClient>();
        a = client->OpenUDctEngine(16);
        b = client->OpenUDctEngine(16);
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        client->SetEngines(a, b);
    }

    // Writes the entries to a file through the fixture, loads it with the given kind, expects 0,
    // and returns the identifier the client assigned.
    int32_t load(const std::string& file, const Entries& entries, int32_t kind = 0) {
        int32_t id = 0;
        EXPECT_EQ(client->LoadDict(&id, dict.write(file, entries).c_str(), 0, kind), 0);
        return id;
    }

    std::string search(const char* word) {
        char t[CUDctClient::kMaxEngineTranscription + 1] = {};
        int16_t d = -1, len = 0;
        if (client->SearchUDctEntry(static_cast<int16_t>(b), &d, 1, word, t, &len) != 1) return "<none>";
        return t;
    }

    // The word buffer is pre-filled from `word` because GetEntry with n == -1 looks that word up;
    // the result is "word=transcription" on 1, otherwise "<code>".
    std::string entry(int32_t id, int32_t n, int32_t* r = nullptr, const char* word = "") {
        char w[CUDctClient::kMaxWord + 1] = {}, t[CUDctClient::kTranscriptionRoom];
        std::strncpy(w, word, CUDctClient::kMaxWord);
        int32_t res = client->GetEntry(id, n, w, t);
        if (r) *r = res;
        return res == 1 ? std::string(w) + "=" + t : "<" + std::to_string(res) + ">";
    }

    TestDict dict;
    std::unique_ptr<CUDctClient> client;
    int32_t a = 0, b = 0;
};

// The default constructor loads the module and binds 14 functions; if the Core key names a missing
// file the System key is tried, and if neither loads the constructor throws the int32_t -32.
TEST(UDctClientLoad, FindsTheEngineThroughCoreThenSystem) {
    TestDict dict;
    {
        CUDctClient c;
        EXPECT_TRUE(c.IsLoaded());
        EXPECT_EQ(c.BoundCount(), 14);
    }
    // Core names a file that does not exist: System's value is used.
    lcetest::setString(lcetest::kCoreKey, "Dictionary Engine", dict.env.path("missing.so"));
    lcetest::setString(lcetest::kSystemKey, "Dictionary Engine", lcetest::testModule("lcetestdict"));
    EXPECT_TRUE(CUDctClient().IsLoaded());
    // Neither names a loadable module.
    lcetest::setString(lcetest::kSystemKey, "Dictionary Engine", dict.env.path("missing.so"));
    try {
        CUDctClient c;
        ADD_FAILURE() << "construction should fail";
    } catch (int32_t code) {
        EXPECT_EQ(code, -32);
    }
}

// With a module lacking ordinal 9 only 8 functions are bound, and calls needing ordinals 9 to 14
// return -11.
TEST(UDctClientLoad, BindingStopsAtTheFirstMissingOrdinal) {
    TestDict dict("lcetestdict_no9");
    CUDctClient c;
    EXPECT_EQ(c.BoundCount(), 8);
    const int16_t e = static_cast<int16_t>(c.OpenUDctEngine(4));
    ASSERT_GT(e, 0);
    // 9 is missing and 10 to 14 are never bound: they answer as for a bad engine.
    EXPECT_EQ(c.DeleteUDctEntry(e, 0, "w"), -11);
    EXPECT_EQ(c.AddUDctEntry(e, 0, "w", "t", 1), -11);
    char info[208];
    EXPECT_EQ(c.GetUDctInfo(e, 0, info), -11);
    EXPECT_EQ(c.CloseUDctEngine(e), -11);
}

// The selector constructor reads only the Common key, loading for selector 5 but not 0 or 6.
TEST(UDctClientLoad, SelectorFormLoadsOnlyWhatCommonNames) {
    TestDict dict;
    EXPECT_FALSE(CUDctClient(0).IsLoaded());  // nothing named
    lcetest::setString(lcetest::kCommonKey, "User Dictionary Engine", lcetest::testModule("lcetestdict"));
    EXPECT_TRUE(CUDctClient(5).IsLoaded());
    EXPECT_FALSE(CUDctClient(6).IsLoaded());
    lcetest::setString(lcetest::kCommonKey, "User Dictionary Engine", dict.env.path("missing.so"));
    CUDctClient none(1);
    EXPECT_FALSE(none.IsLoaded());
    // Without an engine every operation fails cleanly.
    EXPECT_EQ(none.OpenUDctEngine(16), -11);
    int32_t id = 0;
    // Without an engine, LoadDict gives -18 and SearchUDctEntry gives -11 and clears both the
    // transcription and its length.
    EXPECT_EQ(none.LoadDict(&id, dict.write("d.txt", {}).c_str(), 0, 0), -18);
    char t[8] = "x";
    int16_t d = 0, len = 5;
    EXPECT_EQ(none.SearchUDctEntry(1, &d, 1, "w", t, &len), -11);
    EXPECT_EQ(len, 0);
    EXPECT_STREQ(t, "");
}

// Engine codes -3, -7, -8 and -9 become -4; -4, -5 and -6 become -24; every other code, including
// -99 and -32768, becomes -18. A failed load leaves *id untouched and adds no table entry.
TEST_F(Client, LoadErrorsMapToClientCodes) {
    const std::string path = dict.write("d.txt", {});
    const struct {
        int32_t engine, client;
    } cases[] = {{-3, -4},   {-7, -4},   {-8, -4},   {-9, -4},   {-6, -24},  {-4, -24},
                 {-5, -24},  {-11, -18}, {-13, -18}, {-14, -18}, {-1, -18},  {-2, -18},
                 {-10, -18}, {-12, -18}, {-15, -18}, {-99, -18}, {-32768, -18}};
    for (const auto& c : cases) {
        dict.fail(kLoad, c.engine, 1);
        int32_t id = 77;
        EXPECT_EQ(client->LoadDict(&id, path.c_str(), 0, 0), c.client) << "engine code " << c.engine;
        EXPECT_EQ(id, 77);
    }
    EXPECT_EQ(client->GetDictCount(), 0);
    // No file: the engine is not asked.
    const int32_t before = dict.calls(kLoad);
    int32_t id = 0;
    EXPECT_EQ(client->LoadDict(&id, dict.env.path("none.txt").c_str(), 0, 0), -1);
    EXPECT_EQ(client->LoadDict(&id, nullptr, 0, 0), -1);
    EXPECT_EQ(dict.calls(kLoad), before);
    // A real file the engine cannot read.
    vctest::writeFile(dict.env.path("bad.txt"), "no sections\n");
    EXPECT_EQ(client->LoadDict(&id, dict.env.path("bad.txt").c_str(), 0, 0), -24);
}

// Identifiers start at 8000 in load order, and search returns the most recently loaded
// dictionary's entry.
TEST_F(Client, NewDictionaryIsSearchedFirstAndNamedByHandle) {
    const int32_t first = load("one.txt", {{"word", "one"}});
    const int32_t second = load("two.txt", {{"word", "two"}});
    EXPECT_EQ(first, 8000);
    EXPECT_EQ(second, 8001);
    EXPECT_EQ(client->GetDictCount(), 2);
    EXPECT_EQ(search("word"), "two");
    // Disabling takes it out of the search.
    EXPECT_EQ(client->SetDictStatus(second, 0), 1);
    EXPECT_EQ(search("word"), "one");
    TtsUsrDictList list;
    // Filling the list with 0x55 first shows that GetDictList itself writes count, identifiers,
    // statuses and file names.
    memset(&list, 0x55, sizeof list);
    EXPECT_EQ(client->GetDictList(&list), 0);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.ids[1], 8001);
    EXPECT_EQ(list.statuses[0], 1);
    EXPECT_EQ(list.statuses[1], 0);
    EXPECT_EQ(std::string(list.fileNames[1]), dict.env.path("two.txt"));
    // A refused status change leaves the recorded status alone.
    dict.fail(3, -1, 1);
    EXPECT_EQ(client->SetDictStatus(second, 1), -1);
    client->GetDictList(&list);
    EXPECT_EQ(list.statuses[1], 0);
}

// If the engine returns a dictionary already in the table, the existing identifier is reused, the
// count stays 1 and the status becomes 1 again.
TEST_F(Client, HandleAlreadyInTheTableReusesItsEntry) {
    const int32_t id = load("one.txt", {{"w", "t"}});
    ASSERT_EQ(client->SetDictStatus(id, 0), 1);
    // The engine hands back the same dictionary (as for a file shared by both engines).
    int32_t again = 0;
    EXPECT_EQ(client->LoadDict(&again, dict.env.path("one.txt").c_str(), 0, 1), 0);
    EXPECT_EQ(again, id);
    EXPECT_EQ(client->GetDictCount(), 1);
    TtsUsrDictList list;
    client->GetDictList(&list);
    EXPECT_EQ(list.statuses[0], 1);
}

// The table holds 16 dictionaries; a 17th gets -18 and its words are not searchable, so it was not
// left loaded. UnloadDict(-1) empties the table.
TEST_F(Client, SeventeenthDictionaryIsRefusedAndNotLeftInTheEngine) {
    for (int i = 0; i < 16; ++i) load("d" + std::to_string(i), {{"w" + std::to_string(i), "t"}}, i % 2);
    EXPECT_EQ(client->GetDictCount(), 16);
    int32_t id = 0;
    const std::string extra = dict.write("extra", {{"onlyhere", "t"}});
    EXPECT_EQ(client->LoadDict(&id, extra.c_str(), 0, 0), -18);
    EXPECT_EQ(search("onlyhere"), "<none>");
    EXPECT_EQ(client->GetDictCount(), 16);
    EXPECT_EQ(client->UnloadDict(-1), 0);
    EXPECT_EQ(client->GetDictCount(), 0);
    EXPECT_EQ(search("w0"), "<none>");
}

// Unloading frees a position without moving the others: count drops to 1, position 0 keeps
// whatever the caller wrote there, and the next load fills position 0.
TEST_F(Client, ListKeepsPositionsAfterUnloading) {
    const int32_t first = load("one.txt", {});
    const int32_t second = load("two.txt", {});
    EXPECT_EQ(client->UnloadDict(first), 1);
    EXPECT_EQ(client->UnloadDict(first), -19);
    TtsUsrDictList list;
    list.ids[0] = 1234;
    EXPECT_EQ(client->GetDictList(&list), 0);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.ids[1], second);
    EXPECT_EQ(list.ids[0], 1234);  // free positions are not written
    // The freed entry is taken again first.
    const int32_t third = load("three.txt", {});
    client->GetDictList(&list);
    EXPECT_EQ(list.ids[0], third);
}

// 8000 is refused here because nothing is loaded yet; every call gives -19 except GetDictInfo,
// which gives -1.
TEST_F(Client, UnknownIdentifierIsRefused) {
    char w[64], t[CUDctClient::kTranscriptionRoom];
    TtsUsrDictInfo info;
    for (int32_t id : {5, 0, 8000}) {
        EXPECT_EQ(client->SetDictStatus(id, 1), -19);
        EXPECT_EQ(client->UnloadDict(id), -19);
        EXPECT_EQ(client->AddEntry(id, "w", "t"), -19);
        EXPECT_EQ(client->SaveDict(id, "x", 0), -19);
        EXPECT_EQ(client->UpdateEntry(id, 0, "w", "t"), -19);
        EXPECT_EQ(client->GetEntry(id, 0, w, t), -19);
        EXPECT_EQ(client->DeleteEntry(id, 0, "w"), -19);
        EXPECT_EQ(client->GetDictInfo(id, &info), -1);
    }
}

// A duplicate add returns the engine's -10 unchanged. Numbers are valid from 0 to count - 1, so
// with two entries 2 and 3 are out of range, and so is every negative number other than -1.
TEST_F(Client, EntriesAreAddedReadUpdatedAndDeleted) {
    const int32_t id = load("d.txt", {{"alpha", "a1"}});
    EXPECT_EQ(client->AddEntry(id, "beta", "b1"), 1);
    EXPECT_EQ(client->AddEntry(id, "beta", "b2"), -10);  // the engine's own answer
    EXPECT_EQ(entry(id, 0), "alpha=a1");
    EXPECT_EQ(entry(id, 1), "beta=b1");
    // Entries count from 0: the count itself is past the end.
    for (int32_t n : {2, 3, -2, -100}) EXPECT_EQ(entry(id, n), "<-34>") << n;
    EXPECT_EQ(client->UpdateEntry(id, 2, "x", "y"), -34);
    EXPECT_EQ(client->DeleteEntry(id, 2, nullptr), -34);
    // Update by number replaces the entry read there.
    EXPECT_EQ(client->UpdateEntry(id, 0, "gamma", "g1"), 1);
    EXPECT_EQ(search("alpha"), "<none>");
    EXPECT_EQ(search("gamma"), "g1");
    // Update by word.
    EXPECT_EQ(client->UpdateEntry(id, -1, "beta", "b3"), 1);
    EXPECT_EQ(search("beta"), "b3");
    // Updating a word that is not present gives -2.
    EXPECT_EQ(client->UpdateEntry(id, -1, "nothere", "n"), -2);
    // Delete by number and by word.
    EXPECT_EQ(entry(id, 0), "gamma=g1");
    EXPECT_EQ(client->DeleteEntry(id, 0, nullptr), 1);
    EXPECT_EQ(client->DeleteEntry(id, -1, "beta"), 1);
    EXPECT_EQ(client->DeleteEntry(id, -1, "beta"), -2);
    EXPECT_EQ(entry(id, 0), "<-34>");
}

// An update deletes the old entry and then adds the new one; if the add fails, the old entry is
// restored and the add's code is returned.
TEST_F(Client, FailedAddInUpdatePutsTheOldEntryBack) {
    const int32_t id = load("d.txt", {{"alpha", "a1"}, {"beta", "b1"}});
    dict.fail(kAdd, -3, 1);
    EXPECT_EQ(client->UpdateEntry(id, 0, "other", "o"), -3);
    EXPECT_EQ(search("alpha"), "a1");
    EXPECT_EQ(search("other"), "<none>");
    dict.fail(kAdd, -8, 1);
    EXPECT_EQ(client->UpdateEntry(id, -1, "beta", "b2"), -8);
    EXPECT_EQ(search("beta"), "b1");
    // A refused delete stops the update before anything changes.
    dict.fail(kDelete, -15, 1);
    const int32_t adds = dict.calls(kAdd);
    EXPECT_EQ(client->UpdateEntry(id, -1, "beta", "b2"), -15);
    // The add count stays the same, so a refused delete ends the update before any add.
    EXPECT_EQ(dict.calls(kAdd), adds);
    // A failed retrieval is returned as it stands.
    dict.fail(kRetrieve, -4, 1);
    EXPECT_EQ(client->UpdateEntry(id, 0, "x", "y"), -4);
}

// Numbered operations ask the engine for info first, and each of the three injected failures is
// returned as -1 by one of the three calls.
TEST_F(Client, FailedInfoRequestIsReturnedByNumberedOperations) {
    const int32_t id = load("d.txt", {{"alpha", "a1"}});
    dict.fail(kInfo, -1, 3);
    EXPECT_EQ(entry(id, 0), "<-1>");
    EXPECT_EQ(client->DeleteEntry(id, 0, nullptr), -1);
    EXPECT_EQ(client->UpdateEntry(id, 0, "a", "b"), -1);
    EXPECT_EQ(search("alpha"), "a1");
    // -1 needs no count: it asks the engine for the word by its spelling.
    EXPECT_EQ(entry(id, -1, nullptr, "alpha"), "alpha=a1");
}

TEST_F(Client, EntryMinusOneLooksTheWordUp) {
    const int32_t id = load("d.txt", {{"alpha", "a1"}, {"Beta", "\x11/+b1\x11/+"}});
    EXPECT_EQ(entry(id, -1, nullptr, "Beta"), "Beta=/+b1");
    EXPECT_EQ(entry(id, -1, nullptr, "alpha"), "alpha=a1");
    EXPECT_EQ(entry(id, -1, nullptr, "gamma"), "<-2>");
    EXPECT_EQ(entry(id, -1, nullptr, ""), "<-2>");
}

// A transcription framed at both ends by the same marker is shown with that marker's prefix: "\x10
// " shows as "//" and "\x11/+" as "/+". A marker at one end only, or different markers at each
// end, is passed through unchanged.
TEST_F(Client, GetEntryShowsTheAlphabetFrameAsAPrefix) {
    const struct {
        std::string stored, shown;
    } cases[] = {
        {"\x10 abc\x10 ", "//abc"},
        {"\x11/+abc\x11/+", "/+abc"},
        {"\x10 \x10 ", "//"},
        {"\x10 abc", "\x10 abc"},
        {"abc\x11/+", "abc\x11/+"},
        {"\x11/+ab\x10 ", "\x11/+ab\x10 "},
        {"plain", "plain"},
        {"", ""},
    };
    Entries e;
    for (size_t i = 0; i < std::size(cases); ++i) e.emplace_back("w" + std::to_string(i), cases[i].stored);
    const int32_t id = load("d.txt", e);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(entry(id, static_cast<int32_t>(i)), "w" + std::to_string(i) + "=" + cases[i].shown) << i;
}

// A 1023-character transcription fits the caller's room; the 5000-character one gets -6 and no
// partial text. Updating it still works because the client uses its own buffers.
TEST_F(Client, TranscriptionsLongerThanTheCallersRoomAreRefusedWhole) {
    const std::string fits(1023, 'a'), tooLong(5000, 'b');
    const int32_t id = load("d.txt", {{"fits", fits}, {"long", tooLong}});
    EXPECT_EQ(entry(id, 0), "fits=" + fits);
    int32_t r = 0;
    EXPECT_EQ(entry(id, 1, &r), "<-6>");
    // Deleting and updating go through the client's own buffers and work.
    EXPECT_EQ(client->UpdateEntry(id, 1, "long", (tooLong + "c").c_str()), 1);
    EXPECT_EQ(search("long"), tooLong + "c");
}

// The name is cut to 39 characters, the date to 19 and the description to 79. text is empty,
// dataType is "ANSI", and entryCount counts the entries; an info failure code is returned
// unchanged.
TEST_F(Client, DictionaryInfoIsCopiedIntoItsFields) {
    TestDict::Header h;
    h.language = "Italian";
    h.name = std::string(45, 'N');            // fills the engine's 40-byte field, unterminated
    h.date = "2026-12-12 10:11:12 UTC";       // only 19 characters are kept
    h.description = std::string(100, 'D');    // the engine keeps 79
    int32_t id = 0;
    ASSERT_EQ(client->LoadDict(&id, dict.write("d.txt", {{"a", "1"}, {"b", "2"}}, h).c_str(), 0, 0), 0);
    TtsUsrDictInfo info;
    memset(&info, 0x55, sizeof info);
    ASSERT_EQ(client->GetDictInfo(id, &info), 0);
    EXPECT_EQ(std::string(info.name), std::string(39, 'N'));
    EXPECT_STREQ(info.language, "Italian");
    EXPECT_STREQ(info.text, "");
    EXPECT_STREQ(info.dataType, "ANSI");
    EXPECT_EQ(std::string(info.description), std::string(79, 'D'));
    EXPECT_STREQ(info.date, "2026-12-12 10:11:12");
    EXPECT_EQ(info.entryCount, 2);
    dict.fail(kInfo, -4, 1);
    EXPECT_EQ(client->GetDictInfo(id, &info), -4);
}

// After the shared file is loaded into engine A, both loads give the same identifier and edits are
// refused with -15. GenerateUDct gives -7 with 1 and 1 with 10. GetUDctStatus takes the table
// position, the identifier minus 8000. SetMasterUDct reaches the engine but returns -1. Only the
// two opens from SetUp reach the engine, and no search does.
TEST_F(Client, SharedDictionaryAndFilesGoThroughUnchanged) {
    const std::string path = dict.write("d.txt", {{"a", "1"}});
    int32_t inB = 0, inA = 0;
    ASSERT_EQ(client->LoadDict(&inB, path.c_str(), 0, 0), 0);
    ASSERT_EQ(client->AddEntry(inB, "b", "2"), 1);
    ASSERT_EQ(client->SaveDict(inB, dict.env.path("saved.txt").c_str(), 0), 1);
    // The same file in engine A is the same dictionary; edits are now refused.
    ASSERT_EQ(client->LoadDict(&inA, path.c_str(), 0, 1), 0);
    EXPECT_EQ(inA, inB);
    EXPECT_EQ(client->AddEntry(inB, "c", "3"), -15);
    // Compiling a source and loading the result.
    EXPECT_EQ(client->GenerateUDct(dict.env.path("saved.txt").c_str(), dict.env.path("out.txt").c_str(), 1), -7);
    EXPECT_EQ(client->GenerateUDct(dict.env.path("saved.txt").c_str(), dict.env.path("out.txt").c_str(), 10), 1);
    int32_t out = 0;
    ASSERT_EQ(client->LoadDict(&out, dict.env.path("out.txt").c_str(), 0, 0), 0);
    EXPECT_EQ(entry(out, 1), "b=2");
    int16_t status = -1;
    EXPECT_EQ(client->GetUDctStatus(static_cast<int16_t>(b), static_cast<int16_t>(out - 8000), &status), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(client->SetMasterUDct(static_cast<int16_t>(b), 99), -1);
    EXPECT_GT(dict.calls(kSetMaster), 0);
    EXPECT_EQ(dict.calls(kOpen), 2);
    EXPECT_EQ(dict.calls(kSearch), 0);
}

}  // namespace
