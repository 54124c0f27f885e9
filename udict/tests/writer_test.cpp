/*
 * Tests the writer: compiling text sources, saving dictionaries in compiled or text form and
 * loading them back, the header a save or compile stamps, the target's permissions, how saves
 * treat symbolic links, and what a refused write or close leaves behind. Each test runs on
 * UDctTest, so it starts from default hooks with the counting allocator and must end with nothing
 * allocated. CompileAndList compiles, loads, lists and frees, so each call starts from an empty
 * registry. The Refuse counters are static and shared with the two refusing hooks, and the tests
 * reset them before each attempt.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "udct_edit_helpers.h"
#include "udict/writer.h"

namespace {

using udtest::Add;
using udtest::Del;
using udtest::Find;
using udtest::Listing;

// The version every save and compile writes, whatever the version it read.
constexpr const char* kCurrent = "UDCT-ALGO010400";
const std::string kHead = "[Header]\r\nDictionary Name=Src\r\nLanguage=English\r\n[Data]\r\n";

// Text saves pad the word with spaces to 41 columns: "dog" gets 38 spaces. The word must be at
// most 41 characters long.
std::string Pad(const std::string& word) { return word + std::string(41 - word.size(), ' '); }

// Every file below the folder.
std::set<std::string> Files(const std::string& dir) {
    std::set<std::string> out;
    // With the error code, a folder that cannot be opened gives an empty set instead of throwing.
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file()) out.insert(e.path().string());
    return out;
}

// Write and close hooks that refuse their n-th call.
struct Refuse {
    static int writes, closes, failWrite, failClose;
};
int Refuse::writes = 0, Refuse::closes = 0, Refuse::failWrite = 0, Refuse::failClose = 0;

// Returning 0 items on the failWrite-th call is what the writer has to treat as a failed write.
// Every other call goes on to fwrite on the FILE the handle wraps.
size_t refusingWrite(const void* b, size_t s, size_t n, UDctFile* f) {
    if (++Refuse::writes == Refuse::failWrite) return 0;
    return fwrite(b, s, n, reinterpret_cast<FILE*>(f));
}
int refusingClose(UDctFile* f) {
    // The file is always closed first, so a refused close leaks no stream; only the reported
    // result is EOF.
    int r = fclose(reinterpret_cast<FILE*>(f));
    return ++Refuse::closes == Refuse::failClose ? EOF : r;
}

void InstallRefusing() {
    UDctHookFn fns[kUDctHookCount];
    UDctHookValue values[kUDctHookCount] = {};
    // The whole current table is copied, so the counting allocator stays in place; tags are copied
    // for the first three slots only.
    for (int i = 0; i < kUDctHookCount; ++i) fns[i] = UDctHooks().slot[i];
    for (int i = 0; i < 3; ++i) values[i].tag = UDctHooks().tag[i];
    fns[kUDctHookWriteBlock] = reinterpret_cast<UDctHookFn>(&refusingWrite);
    fns[kUDctHookClose] = reinterpret_cast<UDctHookFn>(&refusingClose);
    UDctInstallHooks(fns, values, kUDctHookCount);
}

class UDctWriterTest : public UDctTest {
protected:
    // Compiles the source text and loads the result; the listing, or the
    // compile's code as its only line.
    // A refusal of an entry is its code and its reason.
    std::vector<std::string> CompileAndList(const std::string& source, int32_t maxEntries = 0,
                                            bool onlyUsable = true) {
        const std::string src = Write("src.txt", source), target = env_.path("out.udc");
        UDctError res = UDctCompile(nullptr, src.c_str(), target.c_str(), maxEntries, onlyUsable);
        // A strict compile reports a refused entry as kUDctNotFound; its reason is taken from
        // UDctCompileRefusal and becomes the second line.
        if (res == kUDctNotFound) return {"code -2", UDctCompileRefusal()};
        if (res != kUDctOk) return {"code " + std::to_string(res)};
        int16_t id = 0;
        // EXPECT rather than ASSERT, because a gtest ASSERT cannot stand in a function that
        // returns a value.
        EXPECT_EQ(Load(target, &id), kUDctOk);
        std::vector<std::string> out = Listing(id);
        UDctFreeDict(nullptr, 0);
        return out;
    }
};

TEST_F(UDctWriterTest, SaveAndReloadKeepsEntriesAndDropsDeletedRecords) {
    int16_t id = 0;
    ASSERT_EQ(Load(WriteImage("s.udc", udtest::MakeImage(udtest::SampleEntries())), &id), kUDctOk);
    ASSERT_EQ(Add(id, "zebra", "/+z//"), kUDctOk);
    ASSERT_EQ(Add(id, "ox", "a//b"), kUDctOk);
    ASSERT_EQ(Del(id, "cat"), kUDctOk);
    ASSERT_EQ(Del(id, "balcony"), kUDctOk);
    const std::vector<std::string> before = Listing(id);
    // This count still includes the records of the deleted entries, which a save drops.
    const int32_t transBefore = UDctRegRecord(id)->transBytes;
    const std::string path = env_.path("saved.udc");
    ASSERT_EQ(UDctSave(nullptr, id, path.c_str(), 0), kUDctOk);
    // Saving leaves the dictionary in memory split and its listing as it was.
    EXPECT_EQ(Listing(id), before);  // the saved dictionary is split again, unchanged
    EXPECT_EQ(UDctRegRecord(id)->contiguous, 0);
    UDctFreeDict(nullptr, id);

    ASSERT_EQ(Load(path, &id), kUDctOk);
    EXPECT_EQ(Listing(id), before);
    const UDctDictRecord* r = UDctRegRecord(id);
    // ant, dog, ox, zebra: their records only.
    EXPECT_EQ(r->transBytes, (2 + 3) + (2 + 3) + (2 + 6) + (2 + 9));
    EXPECT_LT(r->transBytes, transBefore);
    EXPECT_STREQ(r->header->algorithm, kCurrent);
    // A 24-character date in the form "Sat Dec 12 17:00:00 2026", yet not the image's own date, so
    // the save stamped it.
    EXPECT_EQ(strlen(r->header->date), 24u);
    EXPECT_STRNE(r->header->date, "Sat Dec 12 17:00:00 2026");
}

TEST_F(UDctWriterTest, TextSaveInOrderOfAddingWithCrLf) {
    int16_t id = 0;
    // A null path with mode -1 makes a new empty dictionary; the checks below show its name is
    // "New".
    ASSERT_EQ(UDctLoad(nullptr, nullptr, -1, &id), kUDctOk);
    ASSERT_EQ(Add(id, "dog", "d"), kUDctOk);
    ASSERT_EQ(Add(id, "ant", "a//b"), kUDctOk);
    ASSERT_EQ(Add(id, "cat", "/~k\nt"), kUDctOk);
    ASSERT_EQ(Add(id, "bee", "/>b"), kUDctOk);
    const std::string text = env_.path("d.txt");
    ASSERT_EQ(UDctSave(nullptr, id, text.c_str(), 1), kUDctOk);
    // A text save lists entries in the order they were added, not in bucket order. The newline
    // inside cat's transcription comes out as a CRLF continuation line, and the file ends with
    // 0x1A after the last CRLF.
    EXPECT_EQ(vctest::readFile(text), "[Header]\r\nDictionary Name=New\r\nLanguage=Unknown\r\nData Type=ANSI\r\n[Data]\r\n" +
                                          Pad("dog") + "d\r\n" + Pad("ant") + "a//b\r\n" + Pad("cat") + "/~k\r\nt\r\n" +
                                          Pad("bee") + "/>b\r\n\x1A");
    const std::string bin = env_.path("d.udc");
    ASSERT_EQ(UDctSave(nullptr, id, bin.c_str(), 0), kUDctOk);
    EXPECT_EQ(vctest::readFile(bin).substr(0, 14), "\x1B" "d\r\n[Header]\r\n");
    const std::vector<std::string> want = Listing(id);
    UDctFreeDict(nullptr, 0);

    for (const std::string& path : {text, bin}) {
        // Mode 1 reads a text source and mode 0 a compiled file.
        ASSERT_EQ(Load(path, &id, path == text ? 1 : 0), kUDctOk) << path;
        EXPECT_EQ(Listing(id), want) << path;
        EXPECT_STREQ(UDctRegRecord(id)->header->name, "New");
        UDctFreeDict(nullptr, 0);
    }
    EXPECT_EQ(Load(env_.path("missing.txt"), &id, 1), kUDctOpenError);
    EXPECT_EQ(Load(Write("bad.txt", "no header\r\na b\r\n"), &id, 1), kUDctBadFormat);
    ExpectNothingLoaded();
    // A text source whose name is loaded yields that dictionary.
    int16_t first = 0, second = 0;
    ASSERT_EQ(Load(text, &first, 1), kUDctOk);
    // Loading a text source whose dictionary name is already loaded returns kUDctNameLoaded and
    // the id of the loaded dictionary.
    EXPECT_EQ(Load(text, &second, 1), kUDctNameLoaded);
    EXPECT_EQ(second, first);
}

TEST_F(UDctWriterTest, SavesKeepTheTargetsPermissions) {
    int16_t id = 0;
    ASSERT_EQ(UDctLoad(nullptr, nullptr, -1, &id), kUDctOk);
    ASSERT_EQ(Add(id, "dog", "d"), kUDctOk);
    for (int asText : {0, 1}) {
        const std::string old = Write("perm" + std::to_string(asText), "old");
        ASSERT_EQ(chmod(old.c_str(), 0640), 0);
        ASSERT_EQ(UDctSave(nullptr, id, old.c_str(), asText), kUDctOk);
        struct stat st = {};
        ASSERT_EQ(stat(old.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_NE(vctest::readFile(old), "old");

        const std::string fresh = env_.path("fresh" + std::to_string(asText));
        ASSERT_EQ(UDctSave(nullptr, id, fresh.c_str(), asText), kUDctOk);
        // umask can only be read by setting it, so it is put straight back. A new file gets 0666
        // less the mask: 0644 under 022.
        mode_t mask = umask(0);
        umask(mask);
        ASSERT_EQ(stat(fresh.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
    }
}

// A read-only target stays as it is; a symbolic link keeps pointing at the
// file, which is what gets replaced.
TEST_F(UDctWriterTest, SavesRefuseReadOnlyTargetsAndFollowLinks) {
    int16_t id = 0;
    ASSERT_EQ(UDctLoad(nullptr, nullptr, -1, &id), kUDctOk);
    ASSERT_EQ(Add(id, "dog", "d"), kUDctOk);
    for (int asText : {0, 1}) {
        SCOPED_TRACE(asText);
        const std::string locked = Write("locked" + std::to_string(asText), "old");
        // A 0444 target must be refused in both modes and keep its bytes.
        ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
        EXPECT_NE(UDctSave(nullptr, id, locked.c_str(), asText), kUDctOk);
        EXPECT_EQ(vctest::readFile(locked), "old");

        const std::string target = Write("target" + std::to_string(asText), "old");
        ASSERT_EQ(chmod(target.c_str(), 0600), 0);
        const std::string link = env_.path("link" + std::to_string(asText));
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        ASSERT_EQ(UDctSave(nullptr, id, link.c_str(), asText), kUDctOk);
        struct stat st = {};
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        // The link is still a link after the save; the file it points at got the new contents and
        // kept its 0600.
        EXPECT_NE(vctest::readFile(target), "old");
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);

        // A link to nothing is not replaced by a file.
        const std::string dangling = env_.path("dangling" + std::to_string(asText));
        // A link to a path that does not exist.
        ASSERT_EQ(symlink(env_.path("nowhere").c_str(), dangling.c_str()), 0);
        EXPECT_NE(UDctSave(nullptr, id, dangling.c_str(), asText), kUDctOk);
        ASSERT_EQ(lstat(dangling.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

// Another user who can write the folder swaps the temporary file's name
// for a link while saves run: what the link points at never changes, and
// no saved file carries a set-id bit.
TEST_F(UDctWriterTest, SavesRacingALinkSwapNeverWriteThroughIt) {
    // Giving links to uid 65534 with lchown needs root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make links of another user";
    int16_t id = 0;
    ASSERT_EQ(UDctLoad(nullptr, nullptr, -1, &id), kUDctOk);
    ASSERT_EQ(Add(id, "dog", "d"), kUDctOk);
    const std::string victim = Write("victim", "secret");
    ASSERT_EQ(chmod(victim.c_str(), 0700), 0);
    const std::string dir = env_.path("shared");
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    // A world-writable sticky folder, like /tmp, where another user may place names.
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    const std::string target = dir + "/words.dic";
    {
        std::FILE* f = std::fopen(target.c_str(), "w");
        ASSERT_TRUE(f);
        std::fclose(f);
    }
    // A set-uid target: whatever regular file ends up at the path must have lost that bit.
    ASSERT_EQ(chmod(target.c_str(), 04755), 0);

    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    // The link is made and given to the other user under a name of its own,
    // then renamed over the file: a link made in place would be root's until
    // its lchown, which no other user can do.
    const std::string bait = dir + "/bait";
    // Replaces every name that starts with "words.dic." by a link to the victim, so the test
    // assumes the temporary file is named after the target plus a dot.
    std::thread swapper([&] {
        while (!stop.load()) {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
                const std::string name = e.path().filename().string();
                if (name.rfind("words.dic.", 0) != 0) continue;
                // The previous bait is removed first, or symlink would fail on the existing name.
                unlink(bait.c_str());
                if (symlink(victim.c_str(), bait.c_str()) == 0 && lchown(bait.c_str(), 65534, 65534) == 0 &&
                    rename(bait.c_str(), e.path().c_str()) == 0)
                    ++swaps;
            }
        }
    });
    int saved = 0;
    // 120 saves, alternating compiled (even i) and text (odd i). Only successes are counted,
    // because a save that meets a swapped link may fail.
    for (int i = 0; i < 120; ++i) saved += UDctSave(nullptr, id, target.c_str(), i % 2) == kUDctOk;
    stop.store(true);
    swapper.join();

    EXPECT_EQ(vctest::readFile(victim), "secret");
    struct stat st = {};
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    // A swap can leave the target path as a link, so the mode is checked only when it is a regular
    // file.
    if (S_ISREG(st.st_mode)) {
        EXPECT_EQ(st.st_mode & 07777, 0755u);  // set-id bits are never copied
    }
    // The test only requires that some save got through; the number of swaps depends on timing and
    // is recorded, not checked.
    EXPECT_GT(saved, 0);
    RecordProperty("swaps", swaps.load());
}

// In a shared folder a link of another user is not followed, as the kernel
// would not follow it either; a link of the folder's owner or our own is.
TEST_F(UDctWriterTest, SavesRefuseALinkOfAnotherUserInASharedFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    int16_t id = 0;
    ASSERT_EQ(UDctLoad(nullptr, nullptr, -1, &id), kUDctOk);
    ASSERT_EQ(Add(id, "dog", "d"), kUDctOk);
    const std::string victim = Write("victim", "secret");
    const std::string dir = env_.path("sticky");
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    const std::string planted = dir + "/words.dic";
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    // Owned by another user in a sticky folder, so neither save mode may follow it.
    ASSERT_EQ(lchown(planted.c_str(), 65534, 65534), 0);
    for (int asText : {0, 1}) EXPECT_NE(UDctSave(nullptr, id, planted.c_str(), asText), kUDctOk);
    EXPECT_EQ(vctest::readFile(victim), "secret");
    struct stat st = {};
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // The same link as the folder's owner's is followed.
    ASSERT_EQ(lchown(planted.c_str(), 0, 0), 0);
    EXPECT_EQ(UDctSave(nullptr, id, planted.c_str(), 0), kUDctOk);
    EXPECT_NE(vctest::readFile(victim), "secret");
}

// Root saving into a path on which another user has a link never writes
// through it, where the kernel's link rules would follow it or not: a link
// to a root-only folder in a sticky folder, and a link to root's file in
// that user's own folder. Both the compiled and the text save.
TEST_F(UDctWriterTest, SavesFollowNoLinkOfAnotherUserAnywhereOnThePath) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give links to another user";
    int16_t id = 0;
    ASSERT_EQ(UDctLoad(nullptr, nullptr, -1, &id), kUDctOk);
    ASSERT_EQ(Add(id, "dog", "d"), kUDctOk);
    const std::string rootOnly = env_.path("rootonly");
    ASSERT_EQ(mkdir(rootOnly.c_str(), 0700), 0);
    const std::string victim = rootOnly + "/t.dic";
    {
        std::FILE* f = std::fopen(victim.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("secret", f);
        std::fclose(f);
    }
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    const std::string sticky = env_.path("sticky"), theirs = env_.path("theirs");
    ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    // Two links owned by uid 65534: a folder link in the sticky folder pointing at the root-only
    // folder, and a file link in that user's own folder pointing at root's file.
    for (const auto& [link, to] : {std::pair{sticky + "/dl", rootOnly}, std::pair{theirs + "/t.dic", victim}}) {
        ASSERT_EQ(symlink(to.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
    }
    // An existing file and a new name through the folder link, and the file link itself, each
    // saved in both modes.
    for (const std::string& path : {sticky + "/dl/t.dic", sticky + "/dl/new.dic", theirs + "/t.dic"})
        for (int asText : {0, 1}) EXPECT_NE(UDctSave(nullptr, id, path.c_str(), asText), kUDctOk) << path;
    EXPECT_EQ(vctest::readFile(victim), "secret");
    // Nothing was created in the root-only folder, and no temporary file was left in the sticky
    // one.
    EXPECT_EQ(Files(rootOnly), std::set<std::string>{victim});
    EXPECT_EQ(Files(sticky), std::set<std::string>{});
}

TEST_F(UDctWriterTest, CompilingTextSources) {
    // The 1100 spaces put the rest of the line past 1080 characters.
    const std::string x1100(1100, ' ');
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> want;  // as the file format takes it
        const char* refusal = nullptr;  // of a compile that takes only what the engines read whole
    };
    // The lenient listing (want) is the file format's reading; refusal is the line a strict
    // compile gives instead. For example, "a b" plus 1100 spaces plus "c d" is a transcription of
    // 1 + 1100 + 3 = 1104 characters: leniently only a=b is kept, while a strict compile refuses
    // it. "/+" plus 249 characters is the most accepted, as is 255 plain characters.
    const Case cases[] = {
        // The middle entry is the first pivot, so equal words come out swapped.
        {"duplicates stay", "a x\r\na y\r\nb z\r\n", {"a=y", "a=x", "b=z"}},
        {"41-character word skipped", std::string(41, 'w') + " t\r\n" + std::string(40, 'v') + " u\r\n",
         {std::string(40, 'v') + "=u"}},
        {"no separator", "alone\r\n\r\n   \r\nok\tfine\r\n", {"ok=fine"}},
        {"LF, tabs and white space", "  x\t\t y z  \nq\x01 r\n", {"x=y z", "q\x01=r"}},
        {"continuation", "w /~a\r\nb\r\n\r\nc\r\nv next\r\n", {"v=next", "w=\x11/~a\nb\n\nc\x11/~"}},
        {"continuation at 1080", "w /~" + std::string(1000, 'a') + "\r\n" + std::string(100, 'b') + "\r\nv x\r\n",
         {"v=x", "w=\x11/~" + std::string(1000, 'a') + "\x11/~"},
         "line 5: the transcription of \"w\" goes on past 1079 characters (line 6)"},
        {"overlong line is one line", "a b" + x1100 + "c d\r\ne f\r\n", {"a=b", "e=f"},
         "line 5: the transcription of \"a\" is 1104 characters long; the engines read at most 255"},
        {"transcription over 1024 skipped", "a " + std::string(1025, 't') + "\r\nb " + std::string(1024, 't') + "\r\n",
         {"b=" + std::string(1024, 't')},
         "line 5: the transcription of \"a\" is 1025 characters long; the engines read at most 255"},
        {"longest the engines read", "a /+" + std::string(249, 't') + "\r\nb " + std::string(255, 't') + "\r\n",
         {"a=\x11/+" + std::string(249, 't') + "\x11/+", "b=" + std::string(255, 't')}},
        {"one more", "a /+" + std::string(249, 't') + "\r\nb " + std::string(256, 't') + "\r\n",
         {"a=\x11/+" + std::string(249, 't') + "\x11/+", "b=" + std::string(256, 't')},
         "line 6: the transcription of \"b\" is 256 characters long; the engines read at most 255"},
        {"IPA gets its marks", "a \x1bIPA/" + std::string(248, 't') + "\r\n", {"a=\x1bIPA/" + std::string(248, 't')},
         "line 5: the transcription of \"a\" is 253 characters long; the engines read at most 252"},
        {"end byte ends the text", "a b\r\n\x1A" "c d\r\n", {"a=b"}},
        // A zero byte is a blank: the entry is kept, not cut at it.
        {"zero byte", std::string("zor\0blat x\r\nab y\r\n", 18), {"ab=y", "zor=blat x"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        // The lenient compile (last argument false) keeps what the file format reads.
        EXPECT_EQ(CompileAndList(kHead + c.body, 0, false), c.want) << c.what;
        const std::vector<std::string> strict =
            c.refusal ? std::vector<std::string>{"code -2", c.refusal} : c.want;
        // A strict compile gives either the same listing or the refusal with its line.
        EXPECT_EQ(CompileAndList(kHead + c.body), strict) << c.what;
    }

    // The compiled header: this compile's date and the current version.
    const std::string src = Write("h.txt", "[Header]\r\nAlgorithm=UDCT-ALGO010000\r\nDate=long ago\r\n[Data]\r\na b\r\n");
    const std::string target = env_.path("h.udc");
    ASSERT_EQ(UDctCompile(nullptr, src.c_str(), target.c_str(), 0), kUDctOk);
    int16_t id = 0;
    ASSERT_EQ(Load(target, &id), kUDctOk);
    char now[40];
    UDctNow(now);
    // From character 20 a 24-character date holds only its year, "2026" in "Sat Dec 12 17:00:00
    // 2026", so a compile near midnight still compares equal.
    EXPECT_EQ(std::string(UDctRegRecord(id)->header->date).substr(20), std::string(now).substr(20));  // the year
    EXPECT_EQ(vctest::readFile(target).find("long ago"), std::string::npos);
    EXPECT_NE(vctest::readFile(target).find("Algorithm=UDCT-ALGO010400\r\n"), std::string::npos);
    UDctFreeDict(nullptr, 0);

    const std::string five = kHead + "e 5\r\nd 4\r\nc 3\r\nb 2\r\na 1\r\n";
    // With a limit of 3, the first three entries read (e, d, c) are kept, then listed in order.
    EXPECT_EQ(CompileAndList(five, 3), (std::vector<std::string>{"c=3", "d=4", "e=5"}));
    // A header that does not open with "[Header]" makes the compile fail before any entry is read.
    EXPECT_EQ(CompileAndList("[Head]\r\n[Data]\r\na b\r\n"), std::vector<std::string>{"code -6"});
    EXPECT_EQ(UDctCompile(nullptr, env_.path("none.txt").c_str(), target.c_str(), 0), kUDctOpenError);
}

TEST_F(UDctWriterTest, TooManyEntriesWritesNothing) {
    std::string source = kHead;
    // The loop runs from 0 to kUDctMaxEntries inclusive, so the source holds one entry more than
    // allowed.
    for (int i = 0; i <= kUDctMaxEntries; ++i) source += "w" + std::to_string(i) + " t\r\n";
    const std::string src = Write("many.txt", source);
    const std::string fresh = env_.path("fresh.udc");
    EXPECT_EQ(UDctCompile(nullptr, src.c_str(), fresh.c_str(), 0), kUDctTooManyEntries);
    // A compile that is refused creates no new target and leaves an existing one untouched.
    EXPECT_FALSE(std::filesystem::exists(fresh));
    const std::string old = Write("old.udc", "old contents");
    EXPECT_EQ(UDctCompile(nullptr, src.c_str(), old.c_str(), 0), kUDctTooManyEntries);
    EXPECT_EQ(vctest::readFile(old), "old contents");
    int16_t id = 0;
    // Loading the same text source is refused with the same code.
    EXPECT_EQ(Load(src, &id, 1), kUDctTooManyEntries);
    ExpectNothingLoaded();
    // One fewer compiles.
    source.erase(source.rfind("w100000"));
    EXPECT_EQ(UDctCompile(nullptr, Write("enough.txt", source).c_str(), fresh.c_str(), 0), kUDctOk);
}

TEST_F(UDctWriterTest, OlderVersionsConvertAndLeaveTheirFile) {
    for (const char* version : {"UDCT-ALGO010000", "UDCT-ALGO010200", "UDCT-ALGO010300"}) {
        SCOPED_TRACE(version);
        std::vector<udtest::Entry> entries = udtest::SampleEntries();
        // The old stored form of "//" is kept for the conversion to act on.
        entries.push_back({"slash", "a\x10 b"});  // an old stored "//"
        const std::string path = WriteImage("old.udc", udtest::MakeImage(entries, version));
        const std::string bytes = vctest::readFile(path);
        const std::set<std::string> files = Files(env_.dir());
        int16_t id = 0;
        ASSERT_EQ(Load(path, &id), kUDctOk);
        EXPECT_STREQ(UDctRegRecord(id)->header->algorithm, kCurrent);
        EXPECT_STREQ(UDctRegRecord(id)->header->name, "Test");
        EXPECT_EQ(Listing(id), (std::vector<std::string>{"ant={nt", "cat=k{t", "dog=dOg", "slash=a\x10 b\x10 ",
                                                         "balcony=b{lk@ni"}));
        // Conversion happens in memory only: the old file's bytes are unchanged and no extra file
        // appears.
        EXPECT_EQ(vctest::readFile(path), bytes);
        EXPECT_EQ(Files(env_.dir()), files);  // no temporary file left
        UDctFreeDict(nullptr, 0);
    }
}

TEST_F(UDctWriterTest, FailedSavesLeaveTheOldFile) {
    int16_t id = 0;
    ASSERT_EQ(UDctLoad(nullptr, nullptr, -1, &id), kUDctOk);
    // Thirty entries, so a save goes through several write calls.
    for (int i = 0; i < 30; ++i) ASSERT_EQ(Add(id, "w" + std::to_string(i), "t" + std::to_string(i)), kUDctOk);
    const std::vector<std::string> entries = Listing(id);
    InstallRefusing();
    for (bool refuseClose : {false, true}) {
        for (int asText : {0, 1}) {
            SCOPED_TRACE(std::string(refuseClose ? "close" : "write") + (asText ? " text" : " compiled"));
            const std::string target = Write("target", "the old dictionary");
            const std::set<std::string> files = Files(env_.dir());
            // Every write and close of the save is refused in turn, until
            // one past the last.
            bool saved = false;
            // Attempt n refuses the n-th write or close. Each attempt first puts the old bytes
            // back, so the checks below see only that attempt.
            for (int n = 1; n < 400; ++n) {
                vctest::writeFile(target, "the old dictionary");
                Refuse::writes = Refuse::closes = 0;
                (refuseClose ? Refuse::failClose : Refuse::failWrite) = n;
                UDctError res = UDctSave(nullptr, id, target.c_str(), asText);
                // Fewer calls than n means nothing was refused, so this save ran whole and ends
                // the loop.
                const int calls = refuseClose ? Refuse::closes : Refuse::writes;
                Refuse::failClose = Refuse::failWrite = 0;
                EXPECT_EQ(Files(env_.dir()), files) << n;
                EXPECT_EQ(Listing(id), entries) << n;
                // A success with the n-th call reached means the refused close was not the one
                // that mattered; the test goes on to the next n.
                if (res == kUDctOk) {
                    // Only a reader's close was refused, or nothing.
                    EXPECT_NE(vctest::readFile(target), "the old dictionary") << n;
                    if (calls < n) {
                        saved = true;
                        break;
                    }
                    continue;
                }
                // Any other result must be kUDctOpenError, with the old file intact, no temporary
                // file left and the entries in memory unchanged.
                EXPECT_EQ(res, kUDctOpenError) << n;
                EXPECT_EQ(vctest::readFile(target), "the old dictionary") << n;
            }
            // Some n below 400 must have let the whole save run.
            EXPECT_TRUE(saved);
            EXPECT_NE(vctest::readFile(target), "the old dictionary");
        }
    }
}

// Random text sources from a fixed seed: good entries (some continued over
// lines) among lines that are no entries, long lines and control bytes.
// Every compile ends with a code; what it writes loads with exactly the good
// entries, and saves and loads again unchanged.
TEST_F(UDctWriterTest, RandomSources) {
    // A fixed seed makes each round repeatable.
    std::mt19937 rng(4812);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Word bytes never include blanks. Transcription bytes are a lowercase letter three times in
    // four.
    auto byteFrom = [&](bool inWord) {
        for (;;) {
            int c = pick(1, 255);
            // Bytes a line cannot carry, and the stored form's own marks.
            if (c == '\n' || c == '\r' || c == 0x1A || c == 0x10 || c == 0x11) continue;
            if (inWord && (c == ' ' || c == '\t' || c == '\v' || c == '\f')) continue;
            if (!inWord && pick(0, 3) != 0) return static_cast<char>(pick('a', 'z'));
            return static_cast<char>(c);
        }
    };
    for (int round = 0; round < 40; ++round) {
        std::string source = kHead;
        std::vector<std::string> want;
        const int lines = pick(0, 60);
        for (int i = 0; i < lines; ++i) {
            switch (pick(0, 5)) {
                case 0: source += std::string(static_cast<size_t>(pick(0, 3)), ' ') + "\r\n"; break;  // blank
                // Words of 41 or more characters are skipped, so they add nothing to want.
                case 1: {  // a word of 41 or more characters
                    std::string w;
                    for (int k = pick(41, 60); k > 0; --k) w += byteFrom(true);
                    source += w + " t\r\n";
                    break;
                }
                case 2: {  // a line far past the piece size: its tail is no entry
                    // Only "long=x" is expected; the rest of the line lies beyond the cut.
                    source += "long x" + std::string(static_cast<size_t>(pick(1080, 1500)), ' ') + "tail y\r\n";
                    want.push_back("long=x");
                    break;
                }
                default: {
                    std::string w, t;
                    for (int k = pick(1, 40); k > 0; --k) w += byteFrom(true);
                    const bool continued = pick(0, 4) == 0;
                    if (continued) t = "/~";
                    // One piece in ten is "//", so the stored form's own encoding is exercised.
                    for (int k = pick(0, 80); k > 0; --k) t += pick(0, 9) == 0 ? std::string("//") : std::string(1, byteFrom(false));
                    if (continued)
                        for (int k = pick(0, 4); k > 0; --k) {
                            std::string more;
                            for (int m = pick(0, 20); m > 0; --m) more += static_cast<char>(pick('a', 'z'));
                            t += "\n" + more;
                        }
                    // A plain transcription whose first non-blank characters are "/~" is prefixed
                    // with "x", so it is not read as a continued one.
                    if (!continued && t.find_first_not_of(" \t\v\f") != std::string::npos &&
                        t.compare(t.find_first_not_of(" \t\v\f"), 2, "/~") == 0)
                        t = "x" + t;  // a continued entry only where meant
                    std::string text = t;
                    std::string line = std::string(static_cast<size_t>(pick(0, 2)), '\t') + w +
                                       (pick(0, 1) ? " " : "\t") + std::string(static_cast<size_t>(pick(0, 3)), ' ');
                    size_t from = 0;
                    // Each newline becomes CRLF. nl is stepped past the inserted '\r', so the
                    // search resumes after the '\n'.
                    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
                        text.replace(nl, 1, "\r\n"), nl += 1;
                    source += line + text + "\r\n";
                    char enc[kUDctMaxEncoded + 1];
                    size_t e = 0;
                    // The expected entry is the stored form UDctEncode makes of the transcription.
                    ASSERT_TRUE(UDctEncode(t.c_str(), t.size(), enc, &e));
                    want.push_back(w + "=" + std::string(enc, e));
                }
            }
        }
        source += "\x1A";
        const std::string src = Write("r.txt", source), target = env_.path("r.udc");
        // As the file format reads them: a compile for the engines refuses
        // the cut long lines (CompilingTextSources).
        UDctError res = UDctCompile(nullptr, src.c_str(), target.c_str(), 0, false);
        ASSERT_EQ(res, kUDctOk) << round;
        int16_t id = 0;
        ASSERT_EQ(Load(target, &id), kUDctOk) << round;
        std::vector<std::string> got = Listing(id);
        // Listings come out in bucket order, so both sides are sorted before comparing.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << round;
        const std::string again = env_.path("again.udc");
        // A save of the compiled file, loaded again, must list the same entries.
        ASSERT_EQ(UDctSave(nullptr, id, again.c_str(), 0), kUDctOk) << round;
        UDctFreeDict(nullptr, 0);
        ASSERT_EQ(Load(again, &id), kUDctOk) << round;
        std::vector<std::string> reloaded = Listing(id);
        std::sort(reloaded.begin(), reloaded.end());
        EXPECT_EQ(reloaded, want) << round;
        UDctFreeDict(nullptr, 0);
    }
}

// Raw random bytes after a header that is sometimes damaged: every compile
// ends with a code, and whatever it writes loads with the entries it read.
TEST_F(UDctWriterTest, RandomBytesInSources) {
    std::mt19937 rng(4813);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // One byte in three comes from this set of separators, line ends and marks.
    static const char kSpecial[] = {0, '\r', '\n', '\t', ' ', 0x10, 0x11, 0x1A, '/', '~', '+', '>'};
    for (int round = 0; round < 60; ++round) {
        std::string source = kHead;
        // One round in eight damages a single byte of the header.
        if (pick(0, 7) == 0) source[static_cast<size_t>(pick(0, static_cast<int>(source.size()) - 1))] = 'X';
        for (int n = pick(0, 3000); n > 0; --n)
            source += pick(0, 2) == 0 ? kSpecial[pick(0, sizeof kSpecial - 1)] : static_cast<char>(pick(0, 255));
        const std::string src = Write("raw.txt", source), target = env_.path("raw.udc");
        // Removing the old target lets a failed compile be checked for writing nothing.
        std::filesystem::remove(target);
        UDctError res = UDctCompile(nullptr, src.c_str(), target.c_str(), 0);
        // Random bytes may only give a success, a bad format or a refused entry.
        ASSERT_TRUE(res == kUDctOk || res == kUDctBadFormat || res == kUDctNotFound) << round << ": " << res;
        if (res != kUDctOk) {
            EXPECT_FALSE(std::filesystem::exists(target)) << round;
            continue;
        }
        UDctWorkState* s = UDctMakeWorkState();
        ASSERT_NE(s, nullptr);
        // The work state is sized for the largest dictionary, so parsing never runs out of room
        // and its count is exactly what was read.
        s->entryCount = kUDctMaxEntries;
        s->wordBytes = s->transBytes = kUDctMaxBlock;
        ASSERT_TRUE(UDctAllocWork(s));
        ASSERT_EQ(UDctParseSource(s, src.c_str(), 0), kUDctOk);
        const int32_t parsed = s->entryCount;
        UDctFreeWorkState(s);
        int16_t id = 0;
        ASSERT_EQ(Load(target, &id), kUDctOk) << round;
        // The compiled file must hold exactly as many entries as a fresh parse of the same source
        // finds.
        EXPECT_EQ(static_cast<int32_t>(Listing(id).size()), parsed) << round;
        UDctFreeDict(nullptr, 0);
    }
}

}  // namespace
