// The writer: header forms, segments, columns and its refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "annotation/testing.h"
#include "annotation/track_text.h"

namespace {

// Passes no track spec and frees the returned buffer with std::free; a nonzero result comes back
// as "<rc>" so that refusals compare as strings like any output.
std::string serialize(CTrackText& t, int32_t length, int32_t* rc = nullptr) {
    char* out = nullptr;
    int32_t r = t.serialize(&out, length, nullptr);
    if (rc) *rc = r;
    if (r != 0) return "<" + std::to_string(r) + ">";
    std::string s(out);
    std::free(out);
    return s;
}

// The unit of seven positions "the cat" with marker numbers 1 and 2.
struct AnnUnit : ::testing::Test {
    CTrackText t{"en", "USA", 1280, 3, 0};
    uint8_t g[1280] = {};
    uint8_t m[1280] = {};
    // Every other marker stays 0, the fill of M(number), so segments start only at positions 0 and
    // 4: "the " and "cat".
    void SetUp() override {
        std::memcpy(g, "the cat", 7);
        m[0] = 1;
        m[4] = 2;
    }
};

TEST_F(AnnUnit, WorkedExample) {
    ASSERT_EQ(t.bindTrack("G(TTS)", TRACK_UBYTE, "~", g, 3), 0);
    ASSERT_EQ(t.bindTrack("M(number)", TRACK_UBYTE, "0", m, 3), 0);
    // Each segment is parenthesised with its columns joined by ";", and the G(TTS) text sits
    // between \x05 bytes.
    EXPECT_EQ(serialize(t, 7), "([L=en,C=USA,V=1.01,T=\"G(TTS);M(number)\"](\x05the \x05;1)(\x05" "cat\x05;2))");
}

TEST_F(AnnUnit, CompactHeaders) {
    t.setFlags(TT_COMPACT_HEADER);
    // Bound in the opposite order: the layout puts them back.
    ASSERT_EQ(t.bindTrack("M(number)", TRACK_UBYTE, "0", m, 3), 0);
    ASSERT_EQ(t.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", g, 3), 0);
    // With TT_COMPACT_HEADER, this pair of tracks replaces the whole L, C, V and T header with
    // "F=k".
    EXPECT_EQ(serialize(t, 7), "([F=k](\x05the \x05;1)(\x05" "cat\x05;2))");

    std::memset(m, 0, sizeof m);
    // With every marker at its fill, M(number) is left out, so Pm alone gives "F=l" and no segment
    // parentheses; length -1 writes the same seven positions as the call before.
    EXPECT_EQ(serialize(t, -1), "([F=l]\x05the cat\x05)");
    t.setFlags(0);
    EXPECT_EQ(serialize(t, -1), "([L=en,C=USA,V=1.01,T=\"Pm(TTS)\"]\x05the cat\x05)");
    t.setFlags(TT_COMPACT_HEADER | TT_NO_PARENS);
    EXPECT_EQ(serialize(t, -1), "[F=l]\x05the cat\x05");
    m[0] = 1;
    EXPECT_EQ(serialize(t, -1), "[F=k](\x05the cat\x05;1)");
}

TEST_F(AnnUnit, CompactHeaderNeedsEveryTrackInALayout) {
    t.setFlags(TT_COMPACT_HEADER);
    uint8_t pos[1280] = {'~'};
    ASSERT_EQ(t.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", g, 3), 0);
    // Pm with Pos matches no compact form, so the full header is written instead.
    ASSERT_EQ(t.bindTrack("Pos(TTS)", TRACK_UBYTE, "~", pos, 3), 0);  // no layout is Pm + Pos
    std::string s = serialize(t, 1);
    EXPECT_EQ(s.substr(0, 40), "([L=en,C=USA,V=1.01,T=\"Pm(TTS);Pos(TTS)\"");
    ASSERT_EQ(t.bindTrack("X(TTS)", TRACK_UBYTE, "~", pos, 0), 0);
    ASSERT_EQ(t.bindTrack("Pos(TTS)", TRACK_UBYTE, "~", pos, 0), 0);
    // Rebinding Pos with flags 0 replaces its earlier binding, and X is bound with 0 too; neither
    // is written, which leaves Pm alone and "F=l".
    EXPECT_EQ(serialize(t, 1), "([F=l]\x05t\x05)");
    // Turning on TRACK_WRITE for X alone brings it into the output, and Pm with X again needs the
    // full header.
    ASSERT_EQ(t.setTrackFlags("X(TTS)", TRACK_WRITE), 0);
    EXPECT_EQ(serialize(t, 1), "([L=en,C=USA,V=1.01,T=\"Pm(TTS);X(TTS)\"]\x05t\x05;\x05~\x05)");
}

TEST_F(AnnUnit, Segments) {
    ASSERT_EQ(t.bindTrack("G(TTS)", TRACK_UBYTE, "~", g, 1), 0);
    ASSERT_EQ(t.bindTrack("M(number)", TRACK_UBYTE, "0", m, 1), 0);
    std::memset(m, 0, sizeof m);
    m[2] = 7;
    m[3] = 8;
    // A non-fill value mid-run starts a segment; adjacent ones give
    // one-position segments; the first segment starts at 0 regardless.
    EXPECT_EQ(serialize(t, 7), "([L=en,C=USA,V=1.01,T=\"G(TTS);M(number)\"](\x05th\x05;)(\x05" "e\x05;7)(\x05 cat\x05;8))");
}

TEST(AnnWriter, ColumnsOfEachKind) {
    // The capacity is 16 positions, and all five arrays are sized to match.
    CTrackText t(nullptr, nullptr, 16, 3, 0);
    uint8_t ch[16] = {'a', ' ', ' ', ' '};
    int8_t sb[16] = {-5};
    uint16_t us[16] = {60000};
    int16_t ss[16] = {-300};
    uint8_t fill7[16] = {3, 7, 7, 7};
    ASSERT_EQ(t.bindTrack("Pm(H&T+)", TRACK_UBYTE, " ", ch, TRACK_WRITE), 0);
    ASSERT_EQ(t.bindTrack("S(number)", TRACK_SBYTE, "0", sb, TRACK_WRITE), 0);
    ASSERT_EQ(t.bindTrack("U(ms)", TRACK_USHORT, "0", us, TRACK_WRITE), 0);
    ASSERT_EQ(t.bindTrack("H(Hz)", TRACK_SSHORT, "0", ss, TRACK_WRITE), 0);
    ASSERT_EQ(t.bindTrack("F(index)", TRACK_UBYTE, "7", fill7, TRACK_WRITE), 0);
    // Empty codes: the header starts with "V="; trailing fill is trimmed.
    EXPECT_EQ(serialize(t, 4), "([V=1.01,T=\"Pm(H&T+);S(number);U(ms);H(Hz);F(index)\"](a;-5;60000;-300;3))");
    ch[0] = ' ';
    // With the one character also at its fill, the Pm column comes out empty before the first ";".
    EXPECT_EQ(serialize(t, -1), "([V=1.01,T=\"Pm(H&T+);S(number);U(ms);H(Hz);F(index)\"](;-5;60000;-300;3))");
    // A fill text longer than one character trims nothing.
    ASSERT_EQ(t.bindTrack("Pm(H&T+)", TRACK_UBYTE, "  ", ch, TRACK_WRITE), 0);
    sb[0] = 0;
    us[0] = 0;
    ss[0] = 0;
    fill7[0] = 7;
    // Every number track at its fill: dropped, and the body loses its parentheses.
    EXPECT_EQ(serialize(t, -1), "([V=1.01,T=\"Pm(H&T+)\"]    )");
}

TEST(AnnWriter, IndexPairs) {
    CTrackText t("it", "ITA", 8, 3, 0);
    uint8_t pm[8] = {0x61, 0x62, 0x63, 0x64, 0x65};
    int16_t entries[9] = {0, 2, 0, 0, 3};
    IndexPair pairs[4] = {{100000, 1}, {-2, -3}, {7, 300}, {0, 0}};
    IndexPairRecord rec{entries, 4, 3, pairs};
    ASSERT_EQ(t.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", pm, TRACK_WRITE), 0);
    ASSERT_EQ(t.bindTrack("O(number);PV(number)", TRACK_PAIRS, "0", &rec, TRACK_WRITE), 0);
    // Positions 1 and 4 carry nonzero entries and start segments, and pairs print as
    // "(first;second)" groups. The fourth pair is not written.
    EXPECT_EQ(serialize(t, 5), "([L=it,C=ITA,V=1.01,T=\"Pm(TTS);O(number);PV(number)\"](\x05" "a\x05;)"
                               "(\x05" "bcd\x05;(100000;1)(-2;-3))(\x05" "e\x05;(7;300)))");
    t.setFlags(TT_COMPACT_HEADER);  // Pm + pairs is no layout
    EXPECT_EQ(serialize(t, 5).substr(0, 8), "([L=it,C");
    rec.pairCount = 0;
    // With no pairs, the pair columns drop out, leaving Pm alone, the "F=l" header and no
    // segments.
    EXPECT_EQ(serialize(t, 5), "([F=l]\x05" "abcde\x05)");
}

TEST(AnnWriter, CharacterModes) {
    CTrackText t("fr", "FRA", 4, 3, 0);
    uint8_t g[4] = {0x82, 0xB0, 'a', 0x82};
    ASSERT_EQ(t.bindTrack("G(TTS)", TRACK_UBYTE, "~", g, TRACK_WRITE), 0);
    ASSERT_EQ(t.bindTrack("Pm(H&T)", TRACK_UBYTE, "~", g, TRACK_WRITE), 0);
    // One buffer is bound to two tracks; Pm(H&T) still comes first in the header, without \x05
    // bytes.
    EXPECT_EQ(serialize(t, 4), "([L=fr,C=FRA,V=1.01,T=\"Pm(H&T);G(TTS)\"]\x82\xB0" "a\x82;\x05\x82\xB0" "a\x82\x05)");
    // Mode 1 changes the high bytes in both columns while 'a' stays; mode 2 is refused.
    t.setOutputCharMode(1);
    EXPECT_EQ(serialize(t, 4), "([L=fr,C=FRA,V=1.01,T=\"Pm(H&T);G(TTS)\"]\xE9\x9E" "a\xE9;\x05\xE9\x9E" "a\xE9\x05)");
    t.setOutputCharMode(2);
    EXPECT_EQ(serialize(t, 4), "<-1>");
}

TEST(AnnWriter, Refusals) {
    CTrackText t("de", "DEU", 4, 3, 0);
    uint8_t g[4] = {'a', 'b', 'c', 'd'};
    char* out = reinterpret_cast<char*>(1);
    EXPECT_EQ(t.serialize(&out, 4, nullptr), -1) << "nothing is written";
    ASSERT_EQ(t.bindTrack("G(TTS)", TRACK_UBYTE, "~", g, TRACK_WRITE), 0);
    EXPECT_EQ(serialize(t, 0), "<-1>");
    // The constructor set a capacity of 4 positions.
    EXPECT_EQ(serialize(t, 5), "<-1>") << "past the capacity";

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(t.serialize(&out, 4, "T=\"G(TTS)\""), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "serialize: parsing of trackSpec arg NOT yet implemented\n");

    vcannFailAllocationsAfter(0);
    // With allocations failing, the result is 5 and getLastError keeps 5; setting -1 lets the next
    // call succeed.
    EXPECT_EQ(t.serialize(&out, 4, nullptr), 5);
    vcannFailAllocationsAfter(-1);
    EXPECT_EQ(out, reinterpret_cast<char*>(1));
    EXPECT_EQ(t.getLastError(), 5);
    EXPECT_EQ(serialize(t, -1), "([L=de,C=DEU,V=1.01,T=\"G(TTS)\"]\x05" "abcd\x05)");
}

TEST(AnnWriter, SeventeenthTrackOfAClassIsLeftOut) {
    CTrackText t("sv", "SWE", 1, 3, 0);
    uint8_t bytes[17];
    std::string expected = "([L=sv,C=SWE,V=1.01,T=\"";
    std::string body;
    for (int i = 0; i < 17; ++i) {
        bytes[i] = static_cast<uint8_t>('a' + i);
        std::string name = "T" + std::to_string(i) + "(TTS)";
        ASSERT_EQ(t.bindTrack(name.c_str(), TRACK_UBYTE, "~", &bytes[i], TRACK_WRITE), 0);
        // The seventeenth binding succeeds but is left out of the expected header and body: only
        // 16 tracks are written.
        if (i == 16) break;
        expected += (i ? ";" : "") + name;
        body += std::string(i ? ";" : "") + "\x05" + static_cast<char>('a' + i) + "\x05";
    }
    EXPECT_EQ(serialize(t, 1), expected + "\"]" + body + ")");
}

}  // namespace
