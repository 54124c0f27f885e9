/*
 * Tests the growable text buffer, the byte character classes and lower-casing, and the
 * per-language letter folding. Each text test gets a fresh buffer from TppTextCreate on the
 * counting host, so the host's live set and failAfter counter show every block the buffer takes
 * and let a chosen allocation fail. TearDown frees the buffer and checks that no block is left, so
 * each test must free any extra buffers it creates.
 */
#include <gtest/gtest.h>

#include <string>

#include "preproc/tpp_fold.h"
#include "preproc/tpp_text.h"
#include "tpp_test_host.h"

namespace {

struct PreprocTextTest : ::testing::Test {
    TppTestHost host;
    TppText* t = nullptr;
    void SetUp() override { t = TppTextCreate(&host.res); ASSERT_NE(t, nullptr); }
    void TearDown() override {
        // TppTextFree takes the pointer's address and clears it; an empty live set afterwards
        // means the buffer returned every block, text included.
        TppTextFree(&t);
        EXPECT_EQ(t, nullptr);
        EXPECT_TRUE(host.live.empty());
    }
};

TEST_F(PreprocTextTest, NewBufferIsEmptyUntilFirstAppend) {
    EXPECT_EQ(t->text, nullptr);
    EXPECT_EQ(t->capacity, 0);
    EXPECT_TRUE(TppTextAtEnd(t));
    EXPECT_EQ(TppTextRemaining(t), 0);
    // Creating allocates only the buffer's own record, and the host records that allocation's
    // flag.
    EXPECT_EQ(host.lastFlag, kTppAllocFlag);
}

TEST_F(PreprocTextTest, CreateNeedsAllocateReallocateAndFree) {
    // Each pass removes one of the three functions from a copy of the table, so creation must
    // refuse a table missing any one of them.
    for (int slot : {kTppResAlloc, kTppResRealloc, kTppResFree}) {
        TppResourceTable r = host.res;
        r.fn[slot] = nullptr;
        EXPECT_EQ(TppTextCreate(&r), nullptr) << slot;
    }
    EXPECT_EQ(TppTextCreate(nullptr), nullptr);
    // With no allocation allowed, even a complete table cannot create a buffer.
    host.failAfter = 0;
    EXPECT_EQ(TppTextCreate(&host.res), nullptr);
}

TEST_F(PreprocTextTest, GrowsIn256ByteSteps) {
    // 255 bytes plus the terminator need 256, which is exactly one step.
    ASSERT_TRUE(TppTextAppend(t, std::string(255, 'a').c_str()));
    EXPECT_EQ(t->capacity, 256);
    // 257 bytes are now needed, so the capacity rounds up to the next step, 512; 512 minus 256
    // used leaves 256.
    ASSERT_TRUE(TppTextAppend(t, "b"));
    EXPECT_EQ(t->capacity, 512);
    EXPECT_EQ(TppTextRemaining(t), 256);
    EXPECT_EQ(std::string(t->text).back(), 'b');
}

TEST_F(PreprocTextTest, CapacityStopsAt65535AndLongerAppendsFail) {
    // 65280 bytes plus the terminator need 65281, which rounds up to 65536; the capacity is held
    // at 65535 instead.
    ASSERT_TRUE(TppTextAppend(t, std::string(65280, 'x').c_str()));
    EXPECT_EQ(t->capacity, 65535);
    // 65534 bytes plus the terminator fill the 65535 exactly; one more byte would need 65536 and
    // is refused without changing the text.
    ASSERT_TRUE(TppTextAppend(t, std::string(254, 'y').c_str()));
    EXPECT_EQ(TppTextRemaining(t), 65534);
    EXPECT_FALSE(TppTextAppend(t, "z"));
    EXPECT_EQ(TppTextRemaining(t), 65534);
    EXPECT_EQ(t->text[65533], 'y');
}

TEST_F(PreprocTextTest, FailedGrowthLeavesTheBufferAsItWas) {
    ASSERT_TRUE(TppTextAppend(t, "hello"));
    char c[3];
    // Reading two bytes leaves readPos at 2, so a failed growth must not have compacted the text
    // either.
    ASSERT_EQ(TppTextRead(t, c, 2), 2);
    host.failAfter = 0;
    EXPECT_FALSE(TppTextAppend(t, std::string(300, 'q').c_str()));
    EXPECT_EQ(t->readPos, 2);
    EXPECT_STREQ(t->text, "hello");
    EXPECT_EQ(t->capacity, 256);
    host.failAfter = -1;
    // The first allocation failing leaves no text at all.
    TppText* u = TppTextCreate(&host.res);
    host.failAfter = 0;
    EXPECT_FALSE(TppTextAppend(u, "a"));
    EXPECT_EQ(u->text, nullptr);
    host.failAfter = -1;
    // A buffer made outside the fixture must be freed here, or TearDown finds its blocks still
    // live.
    TppTextFree(&u);
}

TEST_F(PreprocTextTest, ReadConsumesAndAppendCompacts) {
    ASSERT_TRUE(TppTextAppend(t, "abcdef"));
    char buf[16] = {};
    EXPECT_EQ(TppTextRead(t, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(TppTextRemaining(t), 2);
    // Appending moves the two unread bytes "ef" to the front before adding, so readPos returns to
    // 0.
    ASSERT_TRUE(TppTextAppend(t, "gh"));
    EXPECT_EQ(t->readPos, 0);
    EXPECT_STREQ(t->text, "efgh");
    EXPECT_EQ(TppTextRead(t, buf, 100), 4);
    EXPECT_TRUE(TppTextAtEnd(t));
    // Reading at the end yields 0 bytes rather than failing.
    EXPECT_EQ(TppTextRead(t, buf, 100), 0);
}

TEST_F(PreprocTextTest, CompactMovesUnreadTextToTheFront) {
    ASSERT_TRUE(TppTextAppend(t, "xyz"));
    char c;
    TppTextRead(t, &c, 1);
    TppTextCompact(t);
    EXPECT_EQ(t->readPos, 0);
    EXPECT_STREQ(t->text, "yz");
}

TEST_F(PreprocTextTest, AppendTextMovesTheUnreadSource) {
    TppText* src = TppTextCreate(&host.res);
    ASSERT_TRUE(TppTextAppend(src, "one two"));
    char c[4];
    // Reading "one " leaves "two" unread in the source; only that part is moved.
    TppTextRead(src, c, 4);
    ASSERT_TRUE(TppTextAppend(t, "<"));
    EXPECT_TRUE(TppTextAppendText(t, src));
    EXPECT_STREQ(t->text, "<two");
    EXPECT_TRUE(TppTextAtEnd(src));
    // An empty source appends nothing and succeeds.
    EXPECT_TRUE(TppTextAppendText(t, src));
    EXPECT_STREQ(t->text, "<two");
    // No room for the temporary: failure, nothing moved.
    TppTextAppend(src, "more");
    host.failAfter = 0;
    EXPECT_FALSE(TppTextAppendText(t, src));
    host.failAfter = -1;
    EXPECT_STREQ(t->text, "<two");
    TppTextFree(&src);
}

// Every entry point accepts a null buffer: queries report empty, changes report failure and
// freeing does nothing.
TEST(PreprocTextNull, NullBuffersDoNothing) {
    EXPECT_TRUE(TppTextAtEnd(nullptr));
    EXPECT_EQ(TppTextRemaining(nullptr), 0);
    EXPECT_FALSE(TppTextAppend(nullptr, "a"));
    TppTextCompact(nullptr);
    char c;
    EXPECT_EQ(TppTextRead(nullptr, &c, 1), 0);
    EXPECT_FALSE(TppTextAppendText(nullptr, nullptr));
    TppTextFree(nullptr);
    TppText* none = nullptr;
    TppTextFree(&none);
}

TEST(PreprocCharClasses, MatchTheWindows1252Table) {
    auto in = [](int c, std::initializer_list<std::pair<int, int>> ranges) {
        // Each pair is an inclusive range, so a pair with equal ends names a single byte.
        for (auto [lo, hi] : ranges)
            if (c >= lo && c <= hi) return true;
        return false;
    };
    for (int c = 0; c < 256; ++c) {
        bool lower = in(c, {{'a', 'z'}, {0x83, 0x83}, {0x9A, 0x9A}, {0x9C, 0x9C}, {0x9E, 0x9E}, {0xDF, 0xF6}, {0xF8, 0xFF}});
        bool upper = in(c, {{'A', 'Z'}, {0x8A, 0x8A}, {0x8C, 0x8C}, {0x8E, 0x8E}, {0x9F, 0x9F}, {0xC0, 0xD6}, {0xD8, 0xDE}});
        // Word characters are both letter classes plus digits, '.' and '+'.
        bool word = lower || upper || in(c, {{'0', '9'}, {'.', '.'}, {'+', '+'}});
        EXPECT_EQ(TppIsLower(static_cast<uint8_t>(c)), lower) << c;
        EXPECT_EQ(TppIsUpper(static_cast<uint8_t>(c)), upper) << c;
        EXPECT_EQ(TppIsWordChar(static_cast<uint8_t>(c)), word) << c;
        // Lower-casing an upper-case letter gives a lower-case one; all else stays.
        uint8_t l = TppToLower(static_cast<uint8_t>(c));
        if (upper) EXPECT_TRUE(TppIsLower(l)) << c;
        else EXPECT_EQ(l, c);
    }
}

TEST(PreprocCharClasses, LowerCasing) {
    struct { uint8_t in, out; } cases[] = {
        {'A', 'a'}, {'Z', 'z'}, {0xC0, 0xE0}, {0xD6, 0xF6}, {0xD8, 0xF8}, {0xDE, 0xFE},
        {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF}, {0xD7, 0xD7}, {0xDF, 0xDF}, {'1', '1'},
    };
    // Bytes outside the upper-case ranges, such as 0xD7 and 0xDF, map to themselves.
    for (auto c : cases) EXPECT_EQ(TppToLower(c.in), c.out) << int(c.in);
    // Lower-casing works in place over the whole string and stops at its terminator.
    char s[] = "Citt\xC0 \x8A\x9F.X";
    TppStrToLower(s);
    EXPECT_STREQ(s, "citt\xE0 \x9A\xFF.x");
    TppStrToLower(nullptr);
}

// Each language's letters stay; the others become what its readers say.
TEST(PreprocFold, EachLanguageReadsItsOwnLettersAndFoldsTheOthers) {
    const struct {
        const char* code;
        uint8_t byte;
        const char* letters;  // null: stays
    } cases[] = {
        {"SWS", 0xE5, nullptr}, {"SWS", 0xE9, nullptr}, {"SWS", 0xF8, "\xF6"}, {"SWS", 0xD8, "\xD6"},
        {"SWS", 0xF1, "nj"},    {"SWS", 0xC6, "\xC4"}, {"SWS", 0xE7, "s"},    {"SWS", 0xEB, "e"},
        {"DUB", 0xEB, nullptr}, {"DUB", 0xEF, nullptr}, {"DUB", 0xF8, "eu"},   {"DUB", 0xE6, "ae"},
        {"DUB", 0xE4, "e"},    {"GED", 0xFC, nullptr}, {"GED", 0xDF, nullptr}, {"GED", 0xE6, "\xE4"},
        {"GED", 0xF1, "nj"},    {"GED", 0x8E, "Sch"},   {"FRF", 0xE7, nullptr}, {"FRF", 0xEF, nullptr},
        {"FRF", 0xF8, "eu"},    {"FRF", 0xC5, "A"},     {"SPE", 0xF1, nullptr}, {"SPE", 0xFC, nullptr},
        {"SPE", 0xE7, "s"},     {"SPE", 0xE0, "a"},     {"ITI", 0xF2, nullptr}, {"ITI", 0xF1, "gn"},
        {"ITI", 0xC4, "\xE4"}, {"ITI", 0xF8, "o"},     {"ENU", 0xE7, "c"},    {"ENU", 0x9E, "z"},
        // no letter, or no language
        {"SWS", 'a', nullptr},  {"SWS", 0xF7, nullptr}, {"SWS", 0xD7, nullptr}, {"XYZ", 0xF8, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.byte));
        const char* got = TppFoldLetter(c.code, c.byte);
        // A null result means the byte is kept as it is; otherwise the returned letters replace
        // it.
        if (!c.letters) EXPECT_EQ(got, nullptr);
        else EXPECT_STREQ(got, c.letters);
    }
    // A null language code or a zero byte also gives no replacement.
    EXPECT_EQ(TppFoldLetter(nullptr, 0xF8), nullptr);
    EXPECT_EQ(TppFoldLetter("SWS", 0), nullptr);
}

}  // namespace
