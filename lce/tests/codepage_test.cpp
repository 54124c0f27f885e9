/*
 * Unit tests for the code-page converters and the position map they record into. CAnsiCodePageConv
 * is checked unit by unit for Windows-1252 specials, kept C1 controls, Latin-1, byte order marks
 * and nearest-letter fallbacks. CWideTestConv, a local two-byte code, exercises width changes. The
 * string tests check return counts, the terminator, refused arguments, and the (position, width)
 * segments that CPosMap records into reserved slots, with an end node per string when a slot
 * remains. The last tests drive CPosMap directly and check how FillSegMap copies it into a
 * TtsSegMap.
 */
#include "lce/codepage.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include <string>
#include <vector>

namespace {

using lce::CAnsiCodePageConv;
using lce::CCodePageConv;
using lce::CPosMap;
using lce::PosSegment;

// Collects up to n nodes as (position, width) pairs and stops at the first index for which NodeAt
// returns null, so a map's segments compare in one expression.
std::vector<std::pair<int32_t, int32_t>> Nodes(const CPosMap& map, int32_t n) {
    std::vector<std::pair<int32_t, int32_t>> v;
    for (int32_t i = 0; i < n; ++i) {
        const PosSegment* s = map.NodeAt(i);
        if (!s) break;
        v.emplace_back(s->position, s->width);
    }
    return v;
}

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// A double-byte code: units from U+0100 up are two bytes, U+FFFD has no code.
class CWideTestConv : public CCodePageConv {
public:
    // Uses two bytes per character with '?' as the default. Units below 0x80 are single bytes; any
    // other unit gets bit 15 set, so 0x0123 becomes 0x8123, written as 0x81 0x23.
    CWideTestConv() : CCodePageConv(2, '?') {}
    int UnicodeToCode(char16_t unit, uint16_t* code, bool convert) override {
        if (unit == 0xFFFD) return lce::kConvFailed;
        if (unit == 0xFEFF) return lce::kConvSkip;
        if (unit < 0x80) {
            if (convert) *code = unit;
            return lce::kConvOneByte;
        }
        if (convert) *code = static_cast<uint16_t>(0x8000 | unit);
        return lce::kConvTwoBytes;
    }
    // The way back clears bit 15 from two-byte codes and never fails.
    int CodeToUnicode(uint32_t code, char16_t* unit, bool) override {
        *unit = static_cast<char16_t>(code < 0x80 ? code : code & 0x7FFF);
        return lce::kConvToUnicodeOk;
    }
};

// --------------------------------------------------- Windows-1252 units

struct UnitCase {
    char16_t unit;
    uint8_t code;
};

TEST(AnsiCodePage, SpecialUnitsTakeTheirWindows1252Codes) {
    // Each case gives a unit and the byte it must encode to; 0x20A0 and 0x20AC both expect 0x80.
    const UnitCase cases[] = {
        {0x0152, 0x8C}, {0x0153, 0x9C}, {0x0160, 0x8A}, {0x0161, 0x9A}, {0x0178, 0x9F}, {0x017D, 0x8E},
        {0x017E, 0x9E}, {0x0192, 0x83}, {0x02C6, 0x88}, {0x02DC, 0x98}, {0x2013, 0x96}, {0x2014, 0x97},
        {0x2018, 0x91}, {0x2019, 0x92}, {0x201A, 0x82}, {0x201C, 0x93}, {0x201D, 0x94}, {0x201E, 0x84},
        {0x2020, 0x86}, {0x2021, 0x87}, {0x2022, 0x95}, {0x2026, 0x85}, {0x2030, 0x89}, {0x2039, 0x8B},
        {0x203A, 0x9B}, {0x20A0, 0x80}, {0x20AC, 0x80}, {0x2122, 0x99},
    };
    // Pins the case count so that a dropped or added row fails the test.
    ASSERT_EQ(std::size(cases), 28u);
    CAnsiCodePageConv conv;
    for (const UnitCase& c : cases) {
        uint16_t code = 0;
        EXPECT_EQ(conv.UnicodeToCode(c.unit, &code, true), lce::kConvOneByte) << std::hex << int(c.unit);
        EXPECT_EQ(code, c.code) << std::hex << int(c.unit);
        // The way back is Latin-1: the byte comes back as the C1 unit of the
        // same value, not as the special.
        char16_t back = 0;
        EXPECT_EQ(conv.CodeToUnicode(c.code, &back, true), lce::kConvToUnicodeOk);
        EXPECT_EQ(back, c.code);
    }
}

TEST(AnsiCodePage, KeptC1UnitsPassBothWaysAndOthersBecomeBlank) {
    CAnsiCodePageConv conv;
    // These C1 units map to their own byte and survive the round trip; 0x8E is both kept and the
    // code for U+017D.
    for (char16_t u : {0x80, 0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E}) {
        uint16_t code = 0;
        EXPECT_EQ(conv.UnicodeToCode(u, &code, true), lce::kConvOneByte);
        EXPECT_EQ(code, u);
        char16_t back = 0;
        conv.CodeToUnicode(code, &back, true);
        EXPECT_EQ(back, u);
    }
    // The remaining C1 controls and anything else without a code (Latin
    // letters beyond the code page have their nearest one, below).
    for (char16_t u : {0x82, 0x85, 0x8C, 0x91, 0x9C, 0x9F, 0x0180, 0x0250, 0x03B8, 0x4E00, 0xFFFD, 0xD800}) {
        // Each of these gives the default blank 0x20 as a single byte, including the lone
        // surrogate 0xD800 and U+FFFD.
        uint16_t code = 0;
        EXPECT_EQ(conv.UnicodeToCode(u, &code, true), lce::kConvOneByte) << std::hex << int(u);
        EXPECT_EQ(code, 0x20) << std::hex << int(u);
    }
}

TEST(AnsiCodePage, Latin1MapsToItselfAndByteOrderMarksAreSkipped) {
    CAnsiCodePageConv conv;
    for (char16_t u : {0x00, 0x41, 0x7F, 0xA0, 0xE9, 0xFF}) {
        uint16_t code = 0xFFFF;
        EXPECT_EQ(conv.UnicodeToCode(u, &code, true), lce::kConvOneByte);
        EXPECT_EQ(code, u);
    }
    // All three units are skipped with or without the convert flag, and code is left untouched.
    for (char16_t u : {0xFEFF, 0xFFFE, 0xFFFF}) {
        uint16_t code = 0x1234;
        EXPECT_EQ(conv.UnicodeToCode(u, &code, true), lce::kConvSkip);
        EXPECT_EQ(conv.UnicodeToCode(u, &code, false), lce::kConvSkip);
        EXPECT_EQ(code, 0x1234);
    }
    // Without the convert flag every other unit counts one byte and nothing is written.
    uint16_t code = 0x1234;
    EXPECT_EQ(conv.UnicodeToCode(0x20AC, &code, false), lce::kConvOneByte);
    EXPECT_EQ(conv.UnicodeToCode(0x4E00, &code, false), lce::kConvOneByte);
    EXPECT_EQ(code, 0x1234);
    EXPECT_EQ(conv.BytesPerChar(), 1);
    EXPECT_EQ(conv.DefaultChar(), 0x20);
}

// Latin letters beyond the code page become its nearest letter, one byte
// each; other scripts stay blanks.
TEST(AnsiCodePage, LatinLettersBeyondTheCodePageBecomeTheNearestOne) {
    CAnsiCodePageConv conv;
    const struct {
        char16_t unit;
        uint8_t code;
    } cases[] = {
        {0x0148, 'n'},  {0x0147, 'N'},  {0x0141, 'L'},  {0x0142, 'l'},  {0x0159, 'r'},  {0x010D, 'c'},
        {0x0107, 'c'},  {0x017A, 'z'},  {0x017C, 'z'},  {0x011F, 'g'},  {0x0131, 'i'},  {0x0130, 'I'},
        {0x0151, 0xF6}, {0x0150, 0xD6}, {0x0171, 0xFC}, {0x0170, 0xDC}, {0x0161, 0x9A}, {0x017D, 0x8E},
        {0x0100, 'A'},  {0x017F, 's'},  {0x0219, 's'},  {0x021A, 'T'},  {0x01CE, 'a'},  {0x01DC, 0xFC},
        {0x1EA0, 'A'},  {0x1EA1, 'a'},  {0x1EC7, 'e'},  {0x1EF9, 'y'},  {0x1E9E, 0xDF}, {0x4E00, 0x20},
        {0x0391, 0x20}, {0x0180, 0x20},
    };
    // 0x0161 and 0x017D keep their direct code-page bytes, while non-Latin letters such as 0x0391
    // and 0x4E00 fall to the blank.
    for (const auto& c : cases) {
        uint16_t code = 0;
        EXPECT_EQ(conv.UnicodeToCode(c.unit, &code, true), lce::kConvOneByte) << std::hex << int(c.unit);
        EXPECT_EQ(code, c.code) << std::hex << int(c.unit);
    }
}

TEST(AnsiCodePage, CodesAboveAByteGiveTheDefaultCharacter) {
    CAnsiCodePageConv conv;
    char16_t unit = 0;
    // Codes above 0xFF give the default blank, yet 0x80 comes back as U+0080 rather than the euro
    // sign.
    EXPECT_EQ(conv.CodeToUnicode(0x100, &unit, true), lce::kConvToUnicodeOk);
    EXPECT_EQ(unit, u' ');
    EXPECT_EQ(conv.CodeToUnicode(0x80, &unit, true), lce::kConvToUnicodeOk);
    EXPECT_EQ(unit, 0x0080);
}

// ---------------------------------------------------- string conversion

TEST(UnicodeToCodeStr, ConvertsAndRecordsSegments) {
    CAnsiCodePageConv conv;
    // Segments are recorded only into reserved slots.
    conv.PosMap().Reserve(50);
    const char16_t text[] = {0x41, 0x20AC, 0x42};
    char out[8];
    std::memset(out, 'x', sizeof out);
    // With the last argument 1, the call converts and writes: the euro sign becomes 0x80, and a
    // terminator follows the three bytes.
    ASSERT_EQ(conv.UnicodeToCodeStr(text, 3, out, 1), 3);
    EXPECT_EQ(std::string(out, 4), std::string("\x41\x80\x42\0", 4));
    EXPECT_EQ(conv.PosMap().RecordedCount(), 2);
    // One node covers the run of one-byte characters from byte 0. The end node sits at byte 3 with
    // width 3, the kEndOfString mark, and Count shows one string.
    EXPECT_EQ(Nodes(conv.PosMap(), 2), (Pairs{{0, 1}, {3, 3}}));
    EXPECT_EQ(conv.PosMap().Count(), 1);

    char16_t back[8];
    // The limit of 100 is cut short by the terminator, and 0x80 decodes as U+0080.
    ASSERT_EQ(conv.CodeToUnicodeStr(out, 100, back, 1), 3);
    EXPECT_EQ(std::u16string(back), (std::u16string{0x41, 0x80, 0x42}));
}

// A letter followed by a combining mark is the one character the pair
// makes, where Windows-1252 has it; the segments count the bytes written.
TEST(UnicodeToCodeStr, ComposesDecomposedAccentedLetters) {
    CAnsiCodePageConv conv;
    conv.PosMap().Reserve(50);
    const std::u16string text = u"U\u0308ber Nin\u0303o c\u0327a \u0301x";
    char out[64];
    const int32_t n = conv.UnicodeToCodeStr(text.data(), static_cast<int32_t>(text.size()), out, 1);
    // U+0308, U+0303 and U+0327 fold into Ü, ñ and ç. The acute after a space has no composed form
    // and becomes a blank, which gives the two spaces.
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "\xDC" "ber Ni\xF1o \xE7" "a  x");
    // Every byte has width one, so node 1 is already the end node, at the byte count n.
    EXPECT_EQ(conv.PosMap().NodeAt(1)->position, n);
    EXPECT_EQ(conv.PosMap().NodeAt(1)->width, CPosMap::kEndOfString);
}

TEST(UnicodeToCodeStr, ByteOrderMarkWritesNothingButIsCounted) {
    CAnsiCodePageConv conv;
    conv.PosMap().Reserve(50);
    const char16_t text[] = {0xFEFF, u'h', u'i'};
    char out[8];
    std::memset(out, 'x', sizeof out);
    // With flag 0 the call only counts. The mark counts as one unit, only a terminator is written,
    // and no segment is recorded.
    EXPECT_EQ(conv.UnicodeToCodeStr(text, 3, out, 0), 3);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], 'x');
    EXPECT_EQ(conv.PosMap().RecordedCount(), 0);  // counting records nothing

    // Converting writes two bytes, and the skipped mark starts no segment.
    EXPECT_EQ(conv.UnicodeToCodeStr(text, 3, out, 1), 2);
    EXPECT_STREQ(out, "hi");
    EXPECT_EQ(Nodes(conv.PosMap(), 2), (Pairs{{0, 1}, {2, 3}}));
}

TEST(UnicodeToCodeStr, RefusedArguments) {
    CAnsiCodePageConv conv;
    const char16_t text[] = {u'a'};
    char out[4] = "zz";
    // A negative length, a negative flag and null pointers each return 0.
    EXPECT_EQ(conv.UnicodeToCodeStr(text, -1, out, 1), 0);
    EXPECT_EQ(conv.UnicodeToCodeStr(text, 1, out, -1), 0);
    EXPECT_EQ(conv.UnicodeToCodeStr(nullptr, 1, out, 1), 0);
    EXPECT_EQ(conv.UnicodeToCodeStr(text, 1, nullptr, 1), 0);
    // An empty text converts to nothing, which callers read as a failure.
    EXPECT_EQ(conv.UnicodeToCodeStr(text, 0, out, 1), 0);
    EXPECT_EQ(out[0], '\0');
    // The base converter knows no code at all.
    struct CBase : CCodePageConv {} plain;
    // The base class reports 0 bytes per character and converts nothing in either direction.
    EXPECT_EQ(plain.UnicodeToCodeStr(text, 1, out, 1), 0);
    EXPECT_EQ(plain.UnicodeToCodeStr(text, 1, out, 0), 0);
    char16_t units[4];
    EXPECT_EQ(plain.CodeToUnicodeStr("a", 1, units, 1), 0);
    EXPECT_EQ(plain.BytesPerChar(), 0);
}

TEST(UnicodeToCodeStr, TwoByteCodesHighByteFirstAndWidthChanges) {
    CWideTestConv conv;
    conv.PosMap().Reserve(50);
    const char16_t text[] = {u'a', 0x0123, 0xFEFF, 0x0456, u'b'};
    char out[16];
    // Six bytes result: a, then 0x81 0x23, nothing for the mark, then 0x84 0x56, then b.
    ASSERT_EQ(conv.UnicodeToCodeStr(text, 5, out, 1), 6);
    EXPECT_EQ(std::string(out, 7), std::string("a\x81\x23\x84\x56" "b\0", 7));
    // A node opens at each width change: width 1 at byte 0, 2 at byte 1, back to 1 at byte 5, then
    // the end node at 6. The mark between two equal widths adds no node.
    EXPECT_EQ(Nodes(conv.PosMap(), 4), (Pairs{{0, 1}, {1, 2}, {5, 1}, {6, 3}}));

    char16_t back[8];
    // Decoding reads 0x81 and 0x84 as lead bytes of two-byte codes and returns four units.
    ASSERT_EQ(conv.CodeToUnicodeStr(out, 6, back, 1), 4);
    EXPECT_EQ(std::u16string(back), (std::u16string{u'a', 0x0123, 0x0456, u'b'}));
    // A lead byte whose trail byte lies past the limit has no character.
    EXPECT_EQ(conv.CodeToUnicodeStr(out, 2, back, 1), 0);
}

TEST(UnicodeToCodeStr, MoreThanFiftyWidthChangesKeepTheFirstFifty) {
    CWideTestConv conv;
    lce::CPosMap& map = conv.PosMap();
    map.Reserve(50);
    std::u16string text;
    // Each pair of a and a wide unit takes three bytes and makes two width changes, giving 90
    // bytes and 60 changes against 50 reserved slots.
    for (int i = 0; i < 30; ++i) text += {u'a', char16_t(0x100 + i)};  // 60 changes
    std::vector<char> out(text.size() * 2 + 1);
    ASSERT_EQ(conv.UnicodeToCodeStr(text.data(), int32_t(text.size()), out.data(), 1), 90);
    // Recording stops at the reservation, dropping the later segments and the end node, while the
    // string is still counted.
    EXPECT_EQ(map.RecordedCount(), 50);
    EXPECT_EQ(map.NodeCount(), 50);
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(map.EndNodeCount(), 0);  // the end no longer fitted

    lce::TtsSegMap seg;
    // The 0x55 filler shows which fields FillSegMap writes.
    std::memset(&seg, 0x55, sizeof seg);
    lce::FillSegMap(map, &seg);
    EXPECT_EQ(seg.count, 1);
    for (int i = 0; i < 50; ++i) {
        // Entry i lies in pair i / 2 at three bytes per pair, plus one for the wide unit: i = 5
        // gives position 7 with width 2.
        EXPECT_EQ(seg.position[i], (i / 2) * 3 + (i % 2)) << i;
        EXPECT_EQ(seg.width[i], i % 2 + 1) << i;
    }
}

TEST(UnicodeToCodeStr, AFailedStringDoesNotSilenceTheNextOnesFirstSegment) {
    CWideTestConv conv;
    conv.PosMap().Reserve(50);
    const char16_t bad[] = {u'a', 0xFFFD};
    char out[8];
    // The failing unit makes the whole call return 0 and leaves the node already recorded for a.
    EXPECT_EQ(conv.UnicodeToCodeStr(bad, 2, out, 1), 0);
    EXPECT_EQ(Nodes(conv.PosMap(), 1), (Pairs{{0, 1}}));

    conv.PosMap().Clear();
    conv.PosMap().Reserve(50);
    const char16_t good[] = {u'b'};
    EXPECT_EQ(conv.UnicodeToCodeStr(good, 1, out, 1), 1);
    // After Clear and a new Reserve, the next string records both its first node and its end node.
    EXPECT_EQ(Nodes(conv.PosMap(), 2), (Pairs{{0, 1}, {1, 3}}));
}

TEST(UnicodeToCodeStr, WithoutReservationNothingIsRecorded) {
    CAnsiCodePageConv conv;
    const char16_t text[] = {u'a', u'b'};
    char out[4];
    // Conversion works without reserved slots; only the string count changes.
    EXPECT_EQ(conv.UnicodeToCodeStr(text, 2, out, 1), 2);
    EXPECT_EQ(conv.PosMap().NodeCount(), 0);
    EXPECT_EQ(conv.PosMap().Count(), 1);
}

TEST(UnicodeToCodeStr, ABorrowedMapReceivesTheSegments) {
    CAnsiCodePageConv conv;
    CPosMap lent;
    lent.Reserve(50);
    // UsePosMap lends another map for recording. Passing nullptr returns to the converter's own
    // map, which stays empty and uncounted.
    conv.UsePosMap(&lent);
    const char16_t text[] = {u'a'};
    char out[4];
    EXPECT_EQ(conv.UnicodeToCodeStr(text, 1, out, 1), 1);
    conv.UsePosMap(nullptr);
    EXPECT_EQ(Nodes(lent, 2), (Pairs{{0, 1}, {1, 3}}));
    EXPECT_EQ(lent.Count(), 1);
    EXPECT_EQ(conv.PosMap().NodeCount(), 0);
    EXPECT_EQ(conv.PosMap().Count(), 0);
}

TEST(CodeToUnicodeStr, CountsStopsAtTheMaximumAndRefuses) {
    CAnsiCodePageConv conv;
    char16_t out[8];
    std::fill(std::begin(out), std::end(out), u'x');
    // Counting mode returns three units and writes only the terminator at out[0].
    EXPECT_EQ(conv.CodeToUnicodeStr("\xE9t\xE9", 100, out, 0), 3);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], u'x');

    // A limit of 2 stops after two bytes, and the result is still terminated.
    EXPECT_EQ(conv.CodeToUnicodeStr("abcdef", 2, out, 1), 2);
    EXPECT_EQ(std::u16string(out), u"ab");
    // 0x9F decodes as U+009F, the Latin-1 unit, not the Windows-1252 special.
    EXPECT_EQ(conv.CodeToUnicodeStr("\xE9\x9F", 100, out, 1), 2);
    EXPECT_EQ(std::u16string(out), (std::u16string{0xE9, 0x9F}));

    // An empty input returns 0 but still writes the terminator.
    EXPECT_EQ(conv.CodeToUnicodeStr("", 100, out, 1), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(conv.CodeToUnicodeStr("abc", 100, out, -1), 0);
    EXPECT_EQ(conv.CodeToUnicodeStr("abc", -5, out, 1), 0);
    EXPECT_EQ(conv.CodeToUnicodeStr(nullptr, 10, out, 1), 0);
    // This direction records nothing.
    EXPECT_EQ(conv.PosMap().NodeCount(), 0);
    EXPECT_EQ(conv.PosMap().Count(), 0);
}

// ------------------------------------------------------------- CPosMap

TEST(PosMap, ReserveRecordAppendTruncateClear) {
    CPosMap map;
    // Record does nothing until slots are reserved.
    map.Record(1, 1);  // nothing reserved
    EXPECT_EQ(map.NodeCount(), 0);
    // Append adds a node without a reservation but refuses a negative position or width.
    map.Append(5, 1);
    map.Append(-1, 1);
    map.Append(1, -1);
    EXPECT_EQ(map.NodeCount(), 1);
    map.Reserve(2);
    // Reserve adds two slots after the appended node. NodeCount includes the empty slots, while
    // RecordedCount counts only filled nodes.
    EXPECT_EQ(map.NodeCount(), 3);
    EXPECT_EQ(map.RecordedCount(), 1);
    map.Record(0, 2);
    map.Record(4, 3);
    // The third Record finds no slot left and is ignored.
    map.Record(9, 9);  // past the reservation
    EXPECT_EQ(Nodes(map, 5), (Pairs{{5, 1}, {0, 2}, {4, 3}}));
    EXPECT_EQ(map.NodeAt(3), nullptr);
    EXPECT_EQ(map.NodeAt(-1), nullptr);

    // TruncateAfter(0) keeps only node 0.
    map.TruncateAfter(0);
    EXPECT_EQ(Nodes(map, 5), (Pairs{{5, 1}}));
    map.Record(1, 1);  // the cursor went with the removed nodes
    EXPECT_EQ(map.NodeCount(), 1);
    map.CountString();
    // Clear drops the nodes and the string count.
    map.Clear();
    EXPECT_EQ(map.NodeCount(), 0);
    EXPECT_EQ(map.Count(), 0);
}

TEST(PosMap, StringQueries) {
    // Two strings: "aXXb" (1, 2, 1 bytes) and "YY".
    CWideTestConv conv;
    CPosMap& map = conv.PosMap();
    map.Reserve(10);
    char out[16];
    const char16_t first[] = {u'a', 0x0101, u'b'};
    const char16_t second[] = {0x0202};
    // In the first string, a sits at 0 with width 1, 0x0101 at 1 with width 2, b at 3 with width
    // 1, and the end node at 4. The second string's nodes start at node 4.
    ASSERT_EQ(conv.UnicodeToCodeStr(first, 3, out, 1), 4);
    ASSERT_EQ(conv.UnicodeToCodeStr(second, 1, out, 1), 2);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(map.EndNodeCount(), 2);
    // Strings are numbered from 1; 0 and numbers past Count give -1.
    EXPECT_EQ(map.FirstNodeOfString(1), 0);
    EXPECT_EQ(map.FirstNodeOfString(2), 4);
    EXPECT_EQ(map.FirstNodeOfString(3), -1);
    EXPECT_EQ(map.FirstNodeOfString(0), -1);

    struct {
        int32_t chr, k, offset, width;
    } offsets[] = {{0, 1, 0, 1}, {1, 1, 1, 2}, {2, 1, 3, 1}, {3, 1, -1, 0}, {0, 2, 0, 2}, {1, 2, -1, 0}, {0, 3, -1, 0}};
    // Each row gives a character, a string, the expected byte offset and the width; a character
    // past the string's end gives -1.
    for (auto c : offsets) {
        int32_t w = 0;
        EXPECT_EQ(map.ByteOffset(c.chr, &w, c.k), c.offset) << c.chr << " in " << c.k;
        if (c.offset >= 0) {
            EXPECT_EQ(w, c.width);
        }
    }
    struct {
        int32_t byte, k, chr;
    } chars[] = {{0, 1, 0}, {1, 1, 1}, {2, 1, 0}, {3, 1, 2}, {4, 1, -1}, {0, 2, 0}, {1, 2, 0}, {2, 2, -1}, {-1, 1, -1}};
    // Each row gives a byte, a string and the expected character index; a negative byte, or one
    // past the string, gives -1.
    for (auto c : chars) EXPECT_EQ(map.CharIndex(c.byte, c.k), c.chr) << c.byte << " in " << c.k;

    // Removing string 1 renumbers the second string as 1, and its first node is now node 0.
    EXPECT_TRUE(map.RemoveString(1));
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(map.FirstNodeOfString(1), 0);
    EXPECT_EQ(map.ByteOffset(0), 0);
    EXPECT_EQ(map.CharIndex(1), 0);
    EXPECT_FALSE(map.RemoveString(2));
    // The cursor moved with its node: the next string lands after the first.
    const char16_t third[] = {u'c'};
    ASSERT_EQ(conv.UnicodeToCodeStr(third, 1, out, 1), 1);
    // The third string's nodes follow the surviving string's {0, 2} and end {2, 3}: first c's {0,
    // 1}, then its end {1, 3}.
    EXPECT_EQ(Nodes(map, 4), (Pairs{{0, 2}, {2, 3}, {0, 1}, {1, 3}}));
}

TEST(SegMap, FillsRecordedSegmentsAndZeroesTheRest) {
    CPosMap map;
    map.Reserve(50);
    // Two nodes and one counted string go in; FillSegMap copies them and zeroes slots 2 to 49.
    map.Record(0, 1);
    map.Record(7, 3);
    map.CountString();
    lce::TtsSegMap seg;
    std::memset(&seg, 0x55, sizeof seg);
    lce::FillSegMap(map, &seg);
    EXPECT_EQ(seg.count, 1);
    EXPECT_EQ(seg.position[0], 0);
    EXPECT_EQ(seg.width[0], 1);
    EXPECT_EQ(seg.position[1], 7);
    EXPECT_EQ(seg.width[1], 3);
    for (int i = 2; i < 50; ++i) {
        EXPECT_EQ(seg.position[i], 0);
        EXPECT_EQ(seg.width[i], 0);
    }
    // Fifty position entries take 200 bytes at four per entry, so width starts at offset 200 and
    // count at 400.
    EXPECT_EQ(offsetof(lce::TtsSegMap, width), 200u);
    EXPECT_EQ(offsetof(lce::TtsSegMap, count), 400u);
}

}  // namespace
