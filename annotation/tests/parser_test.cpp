// The reader: scanner and parser together, through the parse entries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "annotation/testing.h"
#include "annotation/track_text.h"

namespace {

// Wraps a track list as a quoted T field, e.g. hdr("G(TTS)") gives [T="G(TTS)"].
std::string hdr(const char* tracks) { return std::string("[T=\"") + tracks + "\"]"; }

// A reader with the usual bindings of an engine unit, small capacity.
struct AnnReader : ::testing::Test {
    // Every bound buffer holds 16 positions, so a value 17 characters long is rejected with 3.
    static constexpr int32_t kCap = 16;
    CTrackText t{"en", "USA", kCap, 3, 0};
    uint8_t g[kCap] = {}, pm[kCap] = {}, htp[kCap] = {}, ht[kCap] = {}, m[kCap] = {}, sb[kCap] = {};
    int16_t d[kCap] = {};
    // The entries array has one slot more than the capacity, as every pair record in these tests
    // has.
    int16_t entries[kCap + 1] = {};
    IndexPair pairs[4] = {};
    // The record allows at most 4 pairs and starts with none.
    IndexPairRecord rec{entries, 4, 0, pairs};

    void SetUp() override {
        ASSERT_EQ(t.bindTrack("G(TTS)", TRACK_UBYTE, "~", g, TRACK_READ), 0);
        ASSERT_EQ(t.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", pm, TRACK_READ), 0);
        ASSERT_EQ(t.bindTrack("Pm(H&T+)", TRACK_UBYTE, "_", htp, TRACK_READ), 0);
        ASSERT_EQ(t.bindTrack("X(H&T)", TRACK_UBYTE, "_", ht, TRACK_READ), 0);
        ASSERT_EQ(t.bindTrack("M(number)", TRACK_UBYTE, "0", m, TRACK_READ), 0);
        ASSERT_EQ(t.bindTrack("D(number)", TRACK_SSHORT, "0", d, TRACK_READ), 0);
        ASSERT_EQ(t.bindTrack("S(number)", TRACK_SBYTE, "0", sb, TRACK_READ), 0);
        ASSERT_EQ(t.bindTrack("O(number);PV(number)", TRACK_PAIRS, "0", &rec, TRACK_READ), 0);
        // d is bound a second time here as a 16-bit TTS track, which ErrorCodes uses to show such
        // a binding cannot be read; both bindings write into the same array.
        ASSERT_EQ(t.bindTrack("Pos(TTS)", TRACK_SSHORT, "~", d, TRACK_READ), 0);
    }
    // Builds a string of exactly n bytes, keeping embedded zero bytes.
    static std::string str(const uint8_t* b, int32_t n) { return std::string(reinterpret_cast<const char*>(b), n); }
};

TEST_F(AnnReader, WorkedExample) {
    // "the " covers positions 0 to 3 and "cat" positions 4 to 6. M therefore holds 1 at position 0
    // and 2 at position 4, with its fill 0 everywhere else.
    ASSERT_EQ(t.parse("([L=en,C=USA,V=1.01,T=\"G(TTS);M(number)\"](\x05the \x05;1)(\x05" "cat\x05;2))"), 0);
    EXPECT_EQ(t.getLength(), 7);
    EXPECT_EQ(str(g, 7), "the cat");
    EXPECT_EQ(str(m, 7), std::string("\x01\0\0\0\x02\0\0", 7));
    EXPECT_EQ(t.getTrackLength("G(TTS)"), 7);
    // Pm(TTS) is bound but not named in the header, so it has no length.
    EXPECT_EQ(t.getTrackLength("Pm(TTS)"), 0);
}

TEST_F(AnnReader, ErrorCodes) {
    std::string many = "G(TTS)";
    // G plus Y1 to Y32 makes 33 entries, one past the 32 the reader accepts (code 7).
    for (int i = 1; i <= 32; ++i) many += ";Y" + std::to_string(i) + "(TTS)";
    // The outer group plus 32 nested ones makes 33 levels, one too many (code 6).
    std::string tooDeep = "(" + hdr("G(TTS)") + std::string(32, '(') + "\x05" "a\x05" + std::string(33, ')');
    struct Case {
        std::string text;
        int32_t code;
        const char* what;
    } cases[] = {
        {"(" + hdr("G(TTS)") + "\x05" "a\x05", 1, "unclosed group"},
        {"([F=z]\x05" "a\x05)", 1, "unknown compact layout"},
        {"(" + hdr("G(TTS)") + "\x05" "a\x05;\x05" "b\x05)", 1, "more columns than entries"},
        {"(" + hdr("Q") + "x)", 2, "entry without an alphabet"},
        {"(" + hdr("G(TTS);PV(number);O(number)") + "\x05" "a\x05;;(5))", 2, "second pair member first"},
        {"(" + hdr("G(TTS)") + "\x05" "0123456789abcdefg\x05)", 3, "past the capacity"},
        {"(" + hdr("G(TTS);M(number)") + "(\x05" "a\x05;1)" + std::string(20, '(') + "\x05" "b\x05" +
             std::string(20, ')') + ")", 0, "nested groups"},
        {tooDeep, 6, "level 33"},
        {"(" + hdr(many.c_str()) + ")", 7, "33rd reader"},
        {"(" + hdr("S(number)") + "5)", 8, "signed byte track read as number"},
        {"(" + hdr("Pos(TTS)") + "\x05" "a\x05)", 8, "16-bit binding read as TTS"},
        {"(" + hdr("M(number)") + "256)", 9, "byte out of range"},
        {"(" + hdr("Pm(H&T+)") + "=?)", 9, "special value other than =0"},
        {"(" + hdr("G(TTS);G(TTS)") + "\x05" "a\x05;\x05" "b\x05)", 11, "two entries, one track"},
    };
    for (const Case& c : cases) {
        // Every failing parse also leaves its code behind for getLastError.
        EXPECT_EQ(t.parse(c.text.c_str()), c.code) << c.what;
        EXPECT_EQ(t.getLastError(), c.code) << c.what;
    }
    // 32 levels is the limit: the outer group and 31 nested ones.
    std::string deepest = "(" + hdr("G(TTS)") + std::string(31, '(') + "\x05" "a\x05" + std::string(32, ')');
    EXPECT_EQ(t.parse(deepest.c_str()), 0);
    // The deepest allowed nesting still delivers the value.
    EXPECT_EQ(str(g, 1), "a");
}

TEST_F(AnnReader, EntryErrorsWithoutDefaultHeader) {
    // Both a null text and header-less text give 10 while no default header is set.
    EXPECT_EQ(t.parse(nullptr), 10);
    EXPECT_EQ(t.parse("(\x05" "a\x05)"), 10) << "header-less text, no default header";
    // Mode 2 is accepted, yet a well-formed text then fails with 4; the mode stays set for the
    // last parse.
    EXPECT_EQ(t.setInputCharMode(2), 0);
    EXPECT_EQ(t.parse(("(" + hdr("G(TTS)") + "\x05" "a\x05)").c_str()), 4);
    EXPECT_EQ(t.parse("("), 1) << "a lone parenthesis gets no header";
}

TEST_F(AnnReader, OutOfMemory) {
    std::string text = "(" + hdr("G(TTS);M(number)") + "(\x05" "ab\x05;1))";
    // Runs with 0 to 5 allocations allowed must all end with 5, so this parse needs at least six
    // allocations and reports each failure.
    for (int32_t allowed = 0; allowed < 6; ++allowed) {
        vcannFailAllocationsAfter(allowed);
        int32_t rc = t.parse(text.c_str());
        // The limit is lifted right after the parse, so it affects nothing but the parse.
        vcannFailAllocationsAfter(-1);
        EXPECT_EQ(rc, 5) << allowed;
    }
    // The same object parses normally afterwards, so the failed runs left it usable.
    EXPECT_EQ(t.parse(text.c_str()), 0);
    EXPECT_EQ(str(g, 2), "ab");
}

// Each case checks the first two positions of g, htp and m; an empty expected string means that
// track is not checked, and failing cases check only the code.
TEST_F(AnnReader, DefaultsOfEmptyColumns) {
    struct Case {
        std::string text;
        int32_t code;
        std::string g, htp, m;
    } cases[] = {
        // Right after the header the first column receives its default.
        {"(" + hdr("M(number);G(TTS)") + ";\x05" "ab\x05)", 0, "ab", "", std::string("\0\0", 2)},
        {"(" + hdr("Pm(H&T+);G(TTS)") + ";\x05" "ab\x05)", 9, "", "", ""},
        // A bracketed default replaces the entry's own.
        {"(" + hdr("Pm(H&T+)[=0];G(TTS)") + ";\x05" "ab\x05)", 0, "ab", "=0", ""},
        {"(" + hdr("G(TTS);M(number)[7]") + "\x05" "ab\x05;)", 0, "ab", "", std::string("\x07\0", 2)},
        // A name the reader does not know has no default: the track is filled.
        {"(" + hdr("G(TTS);X(H&T)") + "\x05" "ab\x05;)", 0, "ab", "", ""},
        // A later segment that begins with ";" after a value inserts nothing.
        {"(" + hdr("G(TTS);M(number)") + "(\x05" "a\x05;1)(;2))", 1, "", "", ""},
    };
    for (const Case& c : cases) {
        std::memset(g, 0, sizeof g);
        std::memset(htp, 0, sizeof htp);
        // 0xEE differs from M's fill 0, so a position the parser never writes would show.
        std::memset(m, 0xEE, sizeof m);
        ASSERT_EQ(t.parse(c.text.c_str()), c.code) << c.text;
        if (c.code) continue;
        EXPECT_EQ(str(g, 2), c.g) << c.text;
        if (!c.htp.empty()) {
            EXPECT_EQ(str(htp, 2), c.htp) << c.text;
        }
        if (!c.m.empty()) {
            EXPECT_EQ(str(m, 2), c.m) << c.text;
        }
    }
    // ht is not reset in the loop; the X(H&T) case filled both its positions with the fill "_",
    // and the later failing case did not change them.
    EXPECT_EQ(str(ht, 2), "__");
}

TEST_F(AnnReader, ValuesOfEachAlphabet) {
    // Xa(ASCII) shares the sb buffer with S(number); only Xa appears in the headers here.
    ASSERT_EQ(t.bindTrack("Xa(ASCII)", TRACK_UBYTE, "_", sb, TRACK_READ), 0);
    // For example, "a1:" reads back as "a1|:|", so "a1" and ":" are two values. Values that begin
    // with "~", end in "&" or begin with "/" before a plain letter fail with 1.
    t.setValueTerminator('|');  // shows where each value ends
    struct Case {
        const char* tracks;
        std::string body;
        int32_t code;
        const uint8_t* track;
        std::string expected;
    } cases[] = {
        {"Pm(H&T+)", "a1:", 0, htp, "a1|:|"},
        {"Pm(H&T+)", "a%(b", 0, htp, "a%(|b|"},
        {"Pm(H&T+)", "x%\"GT\"y&z~", 0, htp, "x%\"GT\"|y&z~|"},
        {"Pm(H&T+)", "a&/", 0, htp, "a&/|"},
        {"Pm(H&T+)", "/~a", 0, htp, "/~|a|"},
        {"Pm(H&T+)", "\r\na", 0, htp, "\r\n|a|"},
        {"Pm(H&T+)", "~a", 1, htp, ""},
        {"Pm(H&T+)", "a&", 1, htp, ""},
        {"Pm(H&T+)", "/a", 1, htp, ""},
        {"X(H&T)", "a b", 0, ht, "a| |b|"},
        {"Xa(ASCII)", "/;a ", 0, sb, ";|a| |"},
        // Structure characters written as text behind a "/".
        {"Pm(H&T+)", "a/(/[~//", 0, htp, "a|(|[~|/|"},
        {"Pm(H&T+)", "a&//b", 0, htp, "a&/|b|"},
        {"Pm(H&T+)", "x%\"/(\"/|", 0, htp, "x%\"/(\"|||"},
        {"X(H&T)", "/|a/=", 0, ht, "||a|=|"},
        {"G(TTS);D(number)", "\x05\x05;12 7", 0, g, "|"},
        {"G(TTS);D(number)", "\x05" "a\x05;1a", 1, g, ""},
        {"G(TTS)", "\x05" "a\x05 ", 1, g, ""},
        {"G(TTS)", "\x05" "a", 1, g, ""},
        {"Pm(H&T+)", "=0", 0, htp, "=0|"},
        {"Pm(H&T+)", "=0a", 1, htp, ""},
    };
    for (const Case& c : cases) {
        // The cast is needed only because the case table stores const pointers; the whole capacity
        // of the target track is cleared.
        std::memset(const_cast<uint8_t*>(c.track), 0, kCap);
        std::string text = "(" + hdr(c.tracks) + c.body + ")";
        ASSERT_EQ(t.parse(text.c_str()), c.code) << text;
        if (c.code == 0) {
            // Only as many bytes as expected are compared; the rest of the buffer is not checked.
            EXPECT_EQ(str(c.track, static_cast<int32_t>(c.expected.size())), c.expected) << text;
        }
    }
    // Two number values, each with the terminator.
    ASSERT_EQ(t.parse(("(" + hdr("G(TTS);D(number)") + "\x05" "ab\x05;-12 7)").c_str()), 0);
    EXPECT_EQ(d[0], -12);
    EXPECT_EQ(d[1], 7);
}

TEST_F(AnnReader, TracksWithoutReadFlagAreSkipped) {
    // Without the read flag the G column is skipped, so g keeps its 'z' bytes and the length (1)
    // comes from Pm alone, not from the 3 of "abc".
    ASSERT_EQ(t.clearTrackFlags("G(TTS)", TRACK_READ), 0);
    std::memset(g, 'z', sizeof g);
    ASSERT_EQ(t.parse(("(" + hdr("G(TTS);Pm(TTS)") + "\x05" "abc\x05;\x05" "x\x05)").c_str()), 0);
    EXPECT_EQ(str(g, 3), "zzz");
    EXPECT_EQ(str(pm, 1), "x");
    EXPECT_EQ(t.getLength(), 1);
}

TEST_F(AnnReader, FillsUpAndAlternatives) {
    // The shorter column is filled up to the longer one at the group's end.
    ASSERT_EQ(t.parse(("(" + hdr("G(TTS);Pm(H&T+)") + "(\x05" "abcd\x05;xy)(\x05" "e\x05;z))").c_str()), 0);
    EXPECT_EQ(str(g, 5), "abcde");
    EXPECT_EQ(str(htp, 5), "xy__z");
    // Alternatives are spelled into every track that had values at the level.
    ASSERT_EQ(t.parse(("(" + hdr("Pm(H&T+);G(TTS)") + "(a|b|c;\x05" "xy\x05))").c_str()), 0);
    // Both tracks end at 11 positions, the length of the spelled alternatives "( a| b| c) ". g
    // holds "xy", then ") ", then its fill "~" up to 11.
    EXPECT_EQ(str(htp, 11), "( a| b| c) ");
    EXPECT_EQ(str(g, 11), "xy) ~~~~~~~");
    EXPECT_EQ(t.getLength(), 11);
}

TEST_F(AnnReader, EmptyFillTextFailsInsteadOfLooping) {
    // Rebinding htp under the new name Pm(H&T) with an empty fill makes filling "a" up to the 3
    // positions of "xyz" impossible, so the parse must stop with 3.
    ASSERT_EQ(t.bindTrack("Pm(H&T)", TRACK_UBYTE, "", htp, TRACK_READ), 0);
    EXPECT_EQ(t.parse(("(" + hdr("Pm(H&T);G(TTS)") + "a;\x05" "xyz\x05)").c_str()), 3);
    EXPECT_EQ(t.getLastError(), 3);
    // Equal lengths need no filling.
    EXPECT_EQ(t.parse(("(" + hdr("Pm(H&T);G(TTS)") + "abc;\x05" "xyz\x05)").c_str()), 0);
}

TEST_F(AnnReader, CharacterModeOneMapsValues) {
    // In mode 1 the three input bytes of the value become the three expected bytes; only the 'a'
    // stays unchanged.
    t.setInputCharMode(1);
    ASSERT_EQ(t.parse(("(" + hdr("G(TTS)") + "\x05\xE9\x8C" "a\x05)").c_str()), 0);
    EXPECT_EQ(str(g, 3), "\x82" "Ea");
}

TEST_F(AnnReader, CompactHeadersExpand) {
    // compactLayouts has 13 entries. Each letter written as [F=letter] must yield the same entry
    // list as its full trackSpec in brackets.
    for (const CompactLayout* l = compactLayouts(); l < compactLayouts() + 13; ++l) {
        int32_t n1 = 0, n2 = 0;
        char** e = nullptr;
        std::string compact = std::string("[F=") + l->letter + "]";
        std::string full = std::string("[") + l->trackSpec + "]";
        ASSERT_EQ(t.parseTrackSpec(&n1, &e, compact.c_str(), 0), 0) << compact;
        // The entries are copied now because the next call sets e again.
        std::vector<std::string> a(e, e + n1);
        ASSERT_EQ(t.parseTrackSpec(&n2, &e, full.c_str(), 0), 0) << full;
        EXPECT_EQ(a, std::vector<std::string>(e, e + n2)) << compact;
    }
    // Layout k is used without any T field; the results show it carries Pm(TTS) first and
    // M(number) second.
    std::string byLetter = "([F=k](\x05" "ab\x05;3))";
    ASSERT_EQ(t.parse(byLetter.c_str()), 0);
    EXPECT_EQ(str(pm, 2), "ab");
    EXPECT_EQ(m[0], 3);
}

TEST_F(AnnReader, TrackSpecs) {
    int32_t n = 0;
    char** e = nullptr;
    // In header-only mode a bare T field is read. "M" without an alphabet becomes "M(number)", and
    // the bracketed default is not part of the entry.
    ASSERT_EQ(t.parseTrackSpec(&n, &e, "T=\"M;D(number)[=0];Pm(TTS)\"", 1), 0);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(e[0], "M(number)");
    EXPECT_STREQ(e[1], "D(number)");
    EXPECT_STREQ(e[2], "Pm(TTS)");
    // Header-only reading keeps 32 entries and drops the rest; a 64th
    // entry is beyond the scanner's table.
    std::string list = "T=\"G(TTS)";
    // G plus Y1 to Y62 gives 63 entries; only the first 32 are reported.
    for (int i = 1; i < 63; ++i) list += ";Y" + std::to_string(i) + "(TTS)";
    ASSERT_EQ(t.parseTrackSpec(&n, &e, (list + "\"").c_str(), 1), 0);
    EXPECT_EQ(n, 32);
    EXPECT_EQ(t.parseTrackSpec(&n, &e, (list + ";Z(TTS)\"").c_str(), 1), 1);
    // An entry without an alphabet gives 2, and a null text gives 10, in this mode too.
    EXPECT_EQ(t.parseTrackSpec(&n, &e, "T=\"Q\"", 1), 2);
    EXPECT_EQ(t.parseTrackSpec(&n, &e, nullptr, 1), 10);

    // The default header takes the bare form only: null and the bracketed form give 10, and a list
    // with an unknown entry gives -1 and is not kept.
    EXPECT_EQ(t.setDefaultHeader(nullptr), 10);
    EXPECT_EQ(t.setDefaultHeader("[T=\"G(TTS)\"]"), 10);
    EXPECT_EQ(t.setDefaultHeader("T=\"Q\""), -1);
    EXPECT_EQ(t.parse("(\x05" "a\x05)"), 10) << "a refused default header is not kept";
    EXPECT_EQ(t.setDefaultHeader("T=\"G(TTS);M(number)\""), 0);
    // With a default header, groups without a header parse, and so does a lone value without any
    // parentheses.
    ASSERT_EQ(t.parse("((\x05" "ab\x05;4)(\x05" "c\x05;5))"), 0);
    EXPECT_EQ(str(g, 3), "abc");
    EXPECT_EQ(str(m, 3), std::string("\x04\0\x05", 3));
    ASSERT_EQ(t.parse("\x05" "xy\x05"), 0);
    EXPECT_EQ(str(g, 2), "xy");

    // setTrackSpec follows the same input rules as setDefaultHeader.
    EXPECT_EQ(t.setTrackSpec(nullptr), 10);
    EXPECT_EQ(t.setTrackSpec("G(TTS)"), 10);
    EXPECT_EQ(t.setTrackSpec("T=\"Q\""), -1);
}

// Mutated texts end with a result code, never a crash, leak or overrun
// (the tests run under the address sanitizer).
TEST(AnnMalformed, MutatedTextsFailCleanly) {
    // A fixed seed keeps every mutated text reproducible.
    std::mt19937 rng(7);
    const char* seeds[] = {
        "([L=en,C=USA,V=1.01,T=\"G(TTS);M(number)\"](\x05the \x05;1)(\x05" "cat\x05;2))",
        "([F=g](\x05" "a\x05;\x05" "b\x05;\x05" "c\x05;\x05" "d\x05;1;2;(3;4)))",
        "([T=\"Pm(H&T+);A(H&T+)[=0];X(ASCII);D(number)\",x=\"y\",z={a,b}](a1&b%\"GT\"|c;b;/;;5)[q,r])",
        "T=\"M;D(number)[=0]\"",
    };
    const char alphabet[] = "()[]{};,=|/\"&%*!~0123456789abFTLCV\x05\r\n \\";
    for (int it = 0; it < 4000; ++it) {
        std::string s = seeds[rng() % 4];
        for (int k = 1 + static_cast<int>(rng() % 6); k > 0; --k) {
            size_t pos = rng() % (s.size() + 1);
            // One character in four is a random nonzero byte; the rest come from the structure
            // alphabet above.
            char c = rng() % 4 == 0 ? static_cast<char>(1 + rng() % 255) : alphabet[rng() % (sizeof alphabet - 1)];
            // Each of the 1 to 6 edits inserts or deletes at a random position; a delete drawn at
            // the end of the string does nothing.
            if (rng() % 2) s.insert(s.begin() + static_cast<std::ptrdiff_t>(pos), c);
            else if (pos < s.size()) s.erase(pos, 1);
        }
        // The last two constructor arguments are varied as well, one of them between 0 and '|'.
        CTrackText t("en", "USA", 12, static_cast<int32_t>(rng() % 4), rng() % 3 == 0 ? '|' : 0);
        uint8_t g[12], htp[12], m[12];
        int16_t d[12], e[13] = {};
        IndexPair p[3];
        IndexPairRecord rec{e, 3, 0, p};
        t.bindTrack("G(TTS)", TRACK_UBYTE, "~", g, TRACK_READ);
        // One run in five gets an empty fill, reaching the code-3 path of the empty-fill test.
        t.bindTrack("Pm(H&T+)", TRACK_UBYTE, rng() % 5 == 0 ? "" : "_", htp, TRACK_READ);
        // X(ASCII) writes into the same buffer as Pm(H&T+).
        t.bindTrack("X(ASCII)", TRACK_UBYTE, "_", htp, TRACK_READ);
        t.bindTrack("M(number)", TRACK_UBYTE, "0", m, TRACK_READ);
        t.bindTrack("D(number)", TRACK_SSHORT, "0", d, TRACK_READ);
        t.bindTrack("O(number);PV(number)", TRACK_PAIRS, "0", &rec, TRACK_READ);
        if (rng() % 2) t.setDefaultHeader("T=\"G(TTS);M(number);O(number);PV(number)\"");
        int32_t rc = t.parse(s.c_str());
        // Any result must be one of the codes 0 to 11, and the length never exceeds the capacity
        // of 12.
        ASSERT_TRUE(rc >= 0 && rc <= 11) << rc << " " << s;
        ASSERT_LE(t.getLength(), 12);
        int32_t n;
        char** entries;
        rc = t.parseTrackSpec(&n, &entries, s.c_str(), static_cast<int32_t>(rng() % 2));
        ASSERT_TRUE(rc >= 0 && rc <= 11) << rc << " " << s;
        // Header-only reading never reports more than 32 entries.
        ASSERT_LE(n, 32);
        // Only the absence of a crash or leak is checked here; the result is ignored.
        t.setTrackSpec(s.c_str());
    }
}

TEST(AnnPreset, NoHeaderWhenTheTracksMatchThePreset) {
    CTrackText w("sv", "SWE", 8, 3, 0);
    // Position 0 has one pair, (9, 8), and M has a nonzero value only at position 1 (3), so each
    // column has something to write.
    uint8_t pm[8] = {'a', 'b'}, g[8] = {'c', 'd'}, m[8] = {0, 3};
    int16_t entries[9] = {1};
    IndexPair pairs[1] = {{9, 8}};
    IndexPairRecord rec{entries, 1, 1, pairs};
    ASSERT_EQ(w.bindTrack("M(number)", TRACK_UBYTE, "0", m, TRACK_WRITE), 0);
    ASSERT_EQ(w.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", pm, TRACK_WRITE), 0);
    ASSERT_EQ(w.bindTrack("O(number);PV(number)", TRACK_PAIRS, "0", &rec, TRACK_WRITE), 0);
    ASSERT_EQ(w.bindTrack("G(TTS)", TRACK_UBYTE, "~", g, TRACK_WRITE), 0);
    ASSERT_EQ(w.setTrackSpec("T=\"O(number);PV(number);G(TTS);M(number);Pm(TTS)\""), 0);
    // With TT_NO_HEADER and the bound set matching the preset, the written text carries no header:
    // only the two groups, with empty columns where a value equals its fill.
    w.setFlags(TT_NO_HEADER);
    char* out = nullptr;
    ASSERT_EQ(w.serialize(&out, 2, nullptr), 0);
    EXPECT_STREQ(out, "((\x05" "c\x05;\x05" "a\x05;(9;8);;)(\x05" "d\x05;\x05" "b\x05;;;3))");
    std::free(out);
    // Tracks that differ from the preset get a full header, sorted by name.
    rec.pairCount = 0;
    ASSERT_EQ(w.serialize(&out, 2, nullptr), 0);
    EXPECT_STREQ(out, "([L=sv,C=SWE,V=1.01,T=\"G(TTS);Pm(TTS);M(number)\"](\x05" "c\x05;\x05" "a\x05;)(\x05" "d\x05;\x05" "b\x05;3))");
    std::free(out);
}

}  // namespace
