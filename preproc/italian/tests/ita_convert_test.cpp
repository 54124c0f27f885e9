// Character conversion of the message text: the whole upper half of the
// 8-bit code, outside and inside a phonetic region.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ita_tpp.h"

namespace {

// Windows-1252 byte and the code-page-437 code it becomes.
struct Pair {
    // from is the input byte and to is the code ItaTppConvertByte must return for it.
    uint8_t from, to;
};
// Holds all 128 upper-half bytes in ascending order, so entry i is byte 0x80 + i; the region test
// relies on this when it compares text offset i + 1 with kExpected[i].to.
const Pair kExpected[128] = {
    {0x80, 0x80}, {0x81, 0x20}, {0x82, 0x2C}, {0x83, 0x9F},
    {0x84, 0x22}, {0x85, 0x20}, {0x86, 0x20}, {0x87, 0x20},
    {0x88, 0x5E}, {0x89, 0x20}, {0x8A, 0x53}, {0x8B, 0x3C},
    {0x8C, 0x45}, {0x8D, 0x20}, {0x8E, 0x20}, {0x8F, 0x20},
    {0x90, 0x20}, {0x91, 0x60}, {0x92, 0x27}, {0x93, 0x22},
    {0x94, 0x22}, {0x95, 0x20}, {0x96, 0x20}, {0x97, 0x20},
    {0x98, 0x7E}, {0x99, 0x20}, {0x9A, 0x73}, {0x9B, 0x3E},
    {0x9C, 0x65}, {0x9D, 0x20}, {0x9E, 0x20}, {0x9F, 0x59},
    {0xA0, 0x20}, {0xA1, 0xAD}, {0xA2, 0x9B}, {0xA3, 0x9C},
    {0xA4, 0x20}, {0xA5, 0x9D}, {0xA6, 0x7C}, {0xA7, 0x15},
    {0xA8, 0x20}, {0xA9, 0x20}, {0xAA, 0xA6}, {0xAB, 0xAE},
    {0xAC, 0xAA}, {0xAD, 0x2D}, {0xAE, 0x20}, {0xAF, 0x20},
    {0xB0, 0xF8}, {0xB1, 0xF1}, {0xB2, 0xB2}, {0xB3, 0xB3},
    {0xB4, 0x27}, {0xB5, 0xE6}, {0xB6, 0x20}, {0xB7, 0xFA},
    {0xB8, 0x20}, {0xB9, 0x20}, {0xBA, 0xA7}, {0xBB, 0xAF},
    {0xBC, 0xAC}, {0xBD, 0xAB}, {0xBE, 0x20}, {0xBF, 0xA8},
    {0xC0, 0x85}, {0xC1, 0x41}, {0xC2, 0x41}, {0xC3, 0x41},
    {0xC4, 0x8E}, {0xC5, 0x8F}, {0xC6, 0x92}, {0xC7, 0x80},
    {0xC8, 0x8A}, {0xC9, 0x90}, {0xCA, 0x45}, {0xCB, 0x45},
    {0xCC, 0x8D}, {0xCD, 0x49}, {0xCE, 0x49}, {0xCF, 0x49},
    {0xD0, 0x44}, {0xD1, 0xA5}, {0xD2, 0x95}, {0xD3, 0x4F},
    {0xD4, 0x4F}, {0xD5, 0x4F}, {0xD6, 0x99}, {0xD7, 0x78},
    {0xD8, 0x20}, {0xD9, 0x97}, {0xDA, 0x55}, {0xDB, 0x55},
    {0xDC, 0x9A}, {0xDD, 0x59}, {0xDE, 0xDE}, {0xDF, 0xE1},
    {0xE0, 0x85}, {0xE1, 0xA0}, {0xE2, 0x83}, {0xE3, 0x61},
    {0xE4, 0x84}, {0xE5, 0x86}, {0xE6, 0x91}, {0xE7, 0x87},
    {0xE8, 0x8A}, {0xE9, 0x82}, {0xEA, 0x88}, {0xEB, 0x89},
    {0xEC, 0x8D}, {0xED, 0xA1}, {0xEE, 0x8C}, {0xEF, 0x8B},
    {0xF0, 0x64}, {0xF1, 0xA4}, {0xF2, 0x95}, {0xF3, 0xA2},
    {0xF4, 0x93}, {0xF5, 0x6F}, {0xF6, 0x94}, {0xF7, 0xF6},
    {0xF8, 0x20}, {0xF9, 0x97}, {0xFA, 0xA3}, {0xFB, 0x96},
    {0xFC, 0x81}, {0xFD, 0x79}, {0xFE, 0x20}, {0xFF, 0x98},
};

// Letters Italian does not read and what its readers say for them, in
// code page 437.
const struct {
    // A byte listed here is expected as its text, which may be longer than one character, instead
    // of its table code.
    uint8_t from;
    const char* text;
} kFolded[] = {
    {0x83, "f"},  {0x8E, "Z"},     {0x9E, "z"},  {0xC4, "\x84"}, {0xC5, "A"},  {0xC6, "Ae"},
    {0xD1, "Gn"}, {0xD6, "\x94"}, {0xD8, "O"},  {0xDC, "\x81"}, {0xDE, "Th"}, {0xE6, "ae"},
    {0xF1, "gn"}, {0xF8, "o"},     {0xFB, "u"},  {0xFE, "th"},    {0xFF, "y"},
};

// What the text holds after conversion outside a region.
std::string spoken(const Pair& p) {
    // The order of checks matters: folded letters come first, then the euro byte, then any byte
    // whose code is that of sharp s, then codes that become a blank; anything else is kept as its
    // one table code.
    for (const auto& f : kFolded)
        if (f.from == p.from) return f.text;
    if (p.from == 0x80) return "EUR";
    if (p.to == 0xE1) return "ss";
    // Codes up to 0x0D and from 0xB0 up are expected as a single blank, so the length stays the
    // same.
    if (p.to <= 0x0D || p.to >= 0xB0) return " ";
    return std::string(1, static_cast<char>(p.to));
}

// Both buffers hold 1280 bytes, the size the capacity test fills up to; a 1 in counts marks an
// offset where a token's output starts.
struct Buffers {
    char text[1280] = {};
    char counts[1280] = {};
    TppMsgRecord m{{text, counts}, 2, 1280, 1, 0};
    // Only the text is copied; counts stays zero until a test sets it, and the input must fit in
    // 1280 bytes.
    explicit Buffers(const std::string& s) {
        std::memcpy(text, s.data(), s.size());
        m.length = static_cast<uint16_t>(s.size());
    }
};

// Checks each byte twice: alone through ItaTppConvertByte against its table code, and all 128
// bytes in one run through ItaTppConvertChars, where spoken() gives the expected text, including
// insertions that lengthen it.
TEST(ItaConvertChars, EveryUpperByte) {
    std::string in, want;
    for (const Pair& p : kExpected) {
        EXPECT_EQ(ita::ItaTppConvertByte(p.from), p.to) << std::hex << +p.from;
        in += static_cast<char>(p.from);
        want += spoken(p);
    }
    Buffers b(in);
    // No chain is given, so only the text is converted; 0 means everything fit.
    EXPECT_EQ(ita::ItaTppConvertChars(&b.m, nullptr), 0);
    EXPECT_EQ(std::string(b.text, b.m.length), want);
}

// Below 0x80 the codes stay, except that tab, carriage return and 0x01 become blanks; 0x0E and the
// tilde are kept.
TEST(ItaConvertChars, LowerBytes) {
    Buffers b(std::string("a\tb\x0D\x0E~\x01", 7));
    EXPECT_EQ(ita::ItaTppConvertChars(&b.m, nullptr), 0);
    EXPECT_EQ(std::string(b.text, b.m.length), std::string("a b \x0E~ ", 7));
}

// Inside a plus region the bytes get their table codes, but nothing is inserted or blanked: x, 128
// bytes and y give a length of 130.
TEST(ItaConvertChars, InsideARegionOnlyTheCodeChanges) {
    std::string in;
    for (const Pair& p : kExpected) in += static_cast<char>(p.from);
    Buffers b("x" + in + "y");
    // Two region marks: one at the first upper byte, one at the "y".
    TppResourceTable res;
    // The token list allocates through this table, so the same table must be used to free the list
    // at the end.
    res.set(kTppResAlloc, +[](TppUserData, uint32_t n, int32_t) { return std::malloc(n); });
    res.set(kTppResFree, +[](TppUserData, void* p) { std::free(p); });
    TppTokenList list;
    // Tokens at output positions 1 and 129, on the first upper byte and on the y; the last
    // argument opens the plus region and then closes it with none.
    TppTokenListAdd(&list, &res, ita::kItaRegion, 1, 2, 1, 0, ita::kItaRegionPlus);
    TppTokenListAdd(&list, &res, ita::kItaRegion, 1, 2, 129, 0, ita::kItaRegionNone);
    b.counts[1] = 1;
    b.counts[129] = 1;
    EXPECT_EQ(ita::ItaTppConvertChars(&b.m, list.first), 0);
    ASSERT_EQ(b.m.length, 130);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(static_cast<uint8_t>(b.text[i + 1]), kExpected[i].to) << i;
    // Nothing was inserted before the closing mark, so its output position is still 129.
    EXPECT_EQ(list.last->outPos, 129);
    TppTokenListFree(&list, &res);
}

TEST(ItaConvertChars, InsertionsMoveLaterTokensAndStopAtTheCapacity) {
    // The euro byte at 0 becomes three letters (+2) and the sharp s at 2 becomes two (+1), which
    // moves every later position.
    Buffers b("\x80 \xDF x");
    TppResourceTable res;
    res.set(kTppResAlloc, +[](TppUserData, uint32_t n, int32_t) { return std::malloc(n); });
    res.set(kTppResFree, +[](TppUserData, void* p) { std::free(p); });
    TppTokenList list;
    TppTokenListAdd(&list, &res, ita::kItaWord, 0, 1, 2, 1, 0);
    TppTokenListAdd(&list, &res, ita::kItaWord, 0, 1, 4, 1, 0);
    b.counts[2] = b.counts[4] = 1;
    EXPECT_EQ(ita::ItaTppConvertChars(&b.m, list.first), 0);
    EXPECT_EQ(std::string(b.text, b.m.length), "EUR ss x");
    // The token on the sharp s has only the euro's two extra letters before it, so 2 + 2 = 4; the
    // token on the x also passes the extra s, so 4 + 2 + 1 = 7. The counts marks move with them.
    EXPECT_EQ(list.first->outPos, 4);
    EXPECT_EQ(list.last->outPos, 7);
    EXPECT_EQ(b.counts[4], 1);
    EXPECT_EQ(b.counts[7], 1);
    TppTokenListFree(&list, &res);

    // 1278 letters and the euro byte make 1279 bytes; writing EUR would need 1281, more than 1280,
    // so conversion answers -1 and the length stays 1279.
    std::string full(1278, 'a');
    full += "\x80";
    Buffers c(full);
    EXPECT_EQ(ita::ItaTppConvertChars(&c.m, nullptr), -1);
    EXPECT_EQ(c.m.length, 1279);
    EXPECT_LT(c.m.length, 1280);
}

TEST(ItaInBandCodes, ARegionEndWithoutItsStartWritesThePhoneticCode) {
    TppResourceTable res;
    res.set(kTppResAlloc, +[](TppUserData, uint32_t n, int32_t) { return std::malloc(n); });
    res.set(kTppResFree, +[](TppUserData, void* p) { std::free(p); });
    TppTokenList list;
    TppTokenListAdd(&list, &res, ita::kItaUnit, 0, 4, 0, 4, 0);
    TppTokenListAdd(&list, &res, ita::kItaRegion, 1, 2, 1, 0, ita::kItaRegionNone);
    TppTokenListAdd(&list, &res, ita::kItaRegion, 3, 2, 2, 0, ita::kItaRegionTilde);
    TppTokenListAdd(&list, &res, ita::kItaRegion, 5, 2, 3, 0, ita::kItaRegionNone);
    Buffers b("abcd");
    // Lone ends are given their value in this build's region values first; the chain is then
    // turned to shared kinds, which TppInsertCodes expects.
    ita::ItaOpenLoneEnds(list.first);
    ita::ItaKindsToShared(list.first);
    EXPECT_EQ(TppInsertCodes(&b.m, list.first), 0);
    // The lone end writes the phonetic region's code with blanks around it, while the tilde
    // region's start and end each write its own code.
    EXPECT_EQ(std::string(b.text, b.m.length), "a \x11/ b\x11/~c\x11/~d");
    TppTokenListFree(&list, &res);
}

}  // namespace
