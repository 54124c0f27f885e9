/*
 * Exercises the hook table through which the library allocates memory and reaches files, the
 * per-call allocator that can overlay its alloc and free roles, the temporary-file helpers, and
 * the memory and text readers. Tests either reset the table or install a partial one, then call
 * the wrappers and use the global g_lastTag to see which function and tag a call reached. The byte
 * wrappers and the memory reader report end of data as 26 rather than -1, and the text reader
 * folds each line end into a mark on the character after it. The allocator overlay is cleared at
 * the end of its test, so later tests see the table alone.
 */
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "udct_test_base.h"

namespace {

using UDctHooksTest = UDctTest;

TEST_F(UDctHooksTest, DefaultsAreInForceFromLoad) {
    udtest::ResetHooks();
    const UDctHookTable& t = UDctHooks();
    for (int i = 0; i < kUDctHookCount; ++i) {
        // After a reset, slots 0 to 3 and slot 8 upward hold defaults, while slots 4 to 7 are
        // empty.
        bool expected = i < 4 || i >= 8;
        EXPECT_EQ(t.slot[i] != nullptr, expected) << "slot " << i;
    }
    EXPECT_STREQ(t.tag[0], "DEFAULT_malloc");
    EXPECT_STREQ(t.tag[1], "DEFAULT_free");
    EXPECT_STREQ(t.tag[2], "DEFAULT_realloc");
    EXPECT_FALSE(UDctExternalInstalled());

    void* p = UDctAlloc(16);
    ASSERT_NE(p, nullptr);
    p = UDctResize(p, 64);
    ASSERT_NE(p, nullptr);
    // Freeing through the default hook returns 0.
    EXPECT_EQ(UDctFree(p), 0);
}

// GetByte returns 26 both for a stored 0x1A byte and at end of file, so a caller cannot tell the
// two apart; every wrapper returns 0 or null when given no file.
TEST_F(UDctHooksTest, ByteWrappersGive26AtEndAndZeroWithoutFile) {
    std::string path = Write("f", std::string("A\x1A", 2));
    UDctFile* f = UDctOpen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(UDctGetByte(f), 'A');
    EXPECT_EQ(UDctGetByte(f), 26);  // a real 0x1A
    EXPECT_EQ(UDctGetByte(f), 26);  // end of file, not -1
    EXPECT_EQ(UDctGetByte(f), 26);
    EXPECT_EQ(UDctClose(f), 0);

    EXPECT_EQ(UDctOpen(nullptr, "rb"), nullptr);
    EXPECT_EQ(UDctOpen("", "rb"), nullptr);
    EXPECT_EQ(UDctOpen(env_.path("missing").c_str(), "rb"), nullptr);
    char buf[8];
    EXPECT_EQ(UDctGetByte(nullptr), 0);
    EXPECT_EQ(UDctUngetByte('x', nullptr), 0);
    EXPECT_EQ(UDctPutByte('x', nullptr), 0);
    EXPECT_EQ(UDctPutString("x", nullptr), 0);
    EXPECT_EQ(UDctGetLine(buf, 8, nullptr), nullptr);
    EXPECT_EQ(UDctReadBlock(buf, 1, 8, nullptr), 0u);
    EXPECT_EQ(UDctWriteBlock(buf, 1, 8, nullptr), 0u);
    EXPECT_EQ(UDctClose(nullptr), 0);
    EXPECT_EQ(UDctFileError(nullptr), 0);
}

const char* g_lastTag = nullptr;
// Records the tag the table passes and checks that the third argument is always 1.
void* taggedAlloc(const char* tag, size_t size, int32_t one) {
    g_lastTag = tag;
    EXPECT_EQ(one, 1);
    return malloc(size);
}
void taggedFree(const char* tag, void* p) {
    g_lastTag = tag;
    free(p);
}
int32_t noDescriptor(void*, UDctExternalDescriptor*) { return 0; }

TEST_F(UDctHooksTest, InstallerStoresFunctionsAndValuesAndFillsDefaults) {
    int userValue = 0;
    // Only slots 0 and 6 get functions; the other six are left for the installer.
    UDctHookFn fns[8] = {reinterpret_cast<UDctHookFn>(&taggedAlloc), nullptr, nullptr, nullptr,
                         nullptr, nullptr, reinterpret_cast<UDctHookFn>(&noDescriptor), nullptr};
    UDctHookValue values[8] = {};
    values[0].tag = "mine";
    values[6].user = &userValue;
    UDctInstallHooks(fns, values, 8);
    const UDctHookTable& t = UDctHooks();
    EXPECT_EQ(t.slot[0], fns[0]);
    EXPECT_STREQ(t.tag[0], "mine");
    // Slot 1 was left null, so the installer filled in the default free together with its default
    // tag.
    EXPECT_STREQ(t.tag[1], "DEFAULT_free");  // empty slot: default function and tag
    EXPECT_NE(t.slot[1], nullptr);
    // The user value given with slot 6 reads back from user[0].
    EXPECT_EQ(t.user[0], &userValue);
    EXPECT_EQ(t.slot[7], nullptr);  // slots 6 and 7 have no default
    EXPECT_TRUE(UDctExternalInstalled());
    // Slots from 8 upward, outside the eight installed, keep their defaults.
    for (int i = 8; i < kUDctHookCount; ++i) EXPECT_NE(t.slot[i], nullptr) << i;

    void* p = UDctAlloc(4);
    EXPECT_STREQ(g_lastTag, "mine");
    UDctFree(p);
}

// Roles left null in an allocator set keep their earlier function, and a null set changes nothing.
TEST_F(UDctHooksTest, PerCallAllocatorReplacesOnlyTheRolesItSets) {
    udtest::ResetHooks();  // the table's free is the C runtime's
    UDctAllocatorSet set = {};
    set.alloc = &taggedAlloc;
    set.allocTag = "engine-alloc";
    UDctSetAllocator(&set);
    g_lastTag = nullptr;
    void* p = UDctAlloc(8);
    EXPECT_STREQ(g_lastTag, "engine-alloc");
    g_lastTag = nullptr;
    UDctFree(p);  // free stays the table's
    // The tag stays null because the free went through the table's runtime free, not through
    // taggedFree.
    EXPECT_EQ(g_lastTag, nullptr);

    UDctAllocatorSet second = {};
    second.free = &taggedFree;
    second.freeTag = "engine-free";
    // The second set leaves alloc null, so the engine-alloc function installed earlier stays in
    // force.
    UDctSetAllocator(&second);  // alloc role kept
    p = UDctAlloc(8);
    EXPECT_STREQ(g_lastTag, "engine-alloc");
    UDctFree(p);
    EXPECT_STREQ(g_lastTag, "engine-free");
    UDctSetAllocator(nullptr);  // no set: nothing changes
    p = UDctAlloc(8);
    EXPECT_STREQ(g_lastTag, "engine-alloc");
    UDctFree(p);
    // Clearing the overlay keeps it from reaching the following tests.
    UDctClearAllocator();
}

TEST_F(UDctHooksTest, TemporaryFilesAreFreshPrivateFilesInTheRuntimeFolder) {
    char a[kUDctTempNameRoom], b[kUDctTempNameRoom];
    // MakeTemp returns 1 once it has created both files.
    ASSERT_EQ(UDctMakeTemp(a, b), 1);
    EXPECT_EQ(std::string(a).rfind(env_.runtime() + "/", 0), 0u) << a;
    EXPECT_STRNE(a, b);
    for (const char* name : {a, b}) {
        struct stat st;
        ASSERT_EQ(stat(name, &st), 0) << name;
        // Only the owner may read and write each new file.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    std::string keepA = a;
    // Removing deletes both files and empties both name buffers.
    UDctRemoveTemp(a, b);
    EXPECT_EQ(a[0], '\0');
    EXPECT_EQ(b[0], '\0');
    struct stat st;
    EXPECT_NE(stat(keepA.c_str(), &st), 0);
}

TEST_F(UDctHooksTest, NoUsableRuntimeFolderGivesMinus5) {
    std::string file = Write("plain", "x");
    // A folder below a plain file cannot be created, so no temporary file can be made.
    setenv("VC_RUNTIME_DIR", (file + "/run").c_str(), 1);  // below a plain file
    char a[kUDctTempNameRoom] = "old", b[kUDctTempNameRoom] = "old";
    EXPECT_EQ(UDctMakeTemp(a, b), -5);
    // Both names had held "old" and are emptied even though the call failed.
    EXPECT_EQ(a[0], '\0');
    EXPECT_EQ(b[0], '\0');
}

TEST_F(UDctHooksTest, MemoryReaderStopsAtItsBound) {
    const char data[] = {'a', 0, 'b'};
    UDctReader r = UDctMemReader(data, 3);
    EXPECT_EQ(r.get(), 'a');
    EXPECT_EQ(r.get(), 0);  // a zero byte is data
    EXPECT_EQ(r.get(), 'b');
    // Past the third byte the reader returns 26 instead of -1.
    EXPECT_EQ(r.get(), 26);
    r.unget('x');  // nothing was read: the position stays
    EXPECT_EQ(r.get(), 26);
    char out[4];
    EXPECT_EQ(r.read(out, 4), 0u);
}

// Characters as the text reader returns them: the byte, with the line-end
// mark when a line end came before it.
std::vector<int> readAll(const std::string& text) {
    UDctReader r = UDctMemReader(text.data(), text.size());
    std::vector<int> out;
    bool end = false;
    // Reads until the end flag is set; the value returned with that flag is not kept.
    for (int c = UDctReadChar(r, &end); !end; c = UDctReadChar(r, &end)) out.push_back(c);
    return out;
}

TEST_F(UDctHooksTest, TextReaderFoldsLineEnds) {
    const int E = kUDctLineEnd;
    // In "a\r\n\r\nb" the first CR LF folds into a mark, the second CR is data carrying that mark,
    // and its LF folds into the mark on b.
    const std::vector<std::tuple<std::string, std::vector<int>>> cases = {
        {"ab", {'a', 'b'}},
        {"a\r\nb", {'a', 'b' | E}},
        {"a\nb", {'a', 'b' | E}},
        {"a\rb", {'a', 'b' | E}},
        {"a\n\nb", {'a', 'b' | E}},                   // LF and the one LF after it
        {"a\r\n\r\nb", {'a', '\r' | E, 'b' | E}},     // a CR after a line end is data
        {"a\n\rb", {'a', '\r' | E, 'b'}},
        {"a\r\n\nb", {'a', '\n' | E, 'b'}},           // after two folded, anything is data
        {"a\x1A" "b", {'a'}},                         // 0x1A ends the data
        {"\r\n", {}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(readAll(text), want) << testing::PrintToString(text);
}

}  // namespace
