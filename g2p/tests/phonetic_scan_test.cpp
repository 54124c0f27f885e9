/*
 * Tests the phonetic scanner, which rewrites a span in slot 1 of a SlotRig into output framed by
 * marks. The scan helper puts the input into slot 1, runs the inventory-taking form of the scanner
 * and splits slot 1 at the length the scanner reports as written. Mode 0 converts the whole span
 * and mode 1 converts only segments opened by kSeg; other modes are refused. Near the slot's
 * capacity the scanner stops early instead of writing past it, and on a syntax error it leaves
 * slot 1 as it was.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "g2p/phonetic_scan.h"
#include "italian_rig.h"

namespace {

// result is the scanner's status. slot1 and rest are split as scan describes.
struct Scan {
    int result;
    std::string slot1;  // the output copied back into slot 1
    std::string rest;   // the span's positions after it
};

// The span is read up to the larger of the new last and n, so output longer than the input is read
// in full. On success it is split at n; on failure slot1 holds the whole span and rest is empty.
Scan scan(const std::string& in, int mode, int* written = nullptr) {
    SlotRig rig;
    rig.put(1, in);
    int n = 0;
    int r = G2pPhoneticScanWith(kG2pItalianInventory, &rig.ctx, &rig.first, &rig.last, mode, &n);
    if (written) *written = n;
    std::string all = rig.get(1, std::max<int>(rig.last, n));
    if (r != kG2pScanOk) return {r, all, ""};
    return {r, all.substr(0, size_t(n)), all.substr(size_t(n))};
}

// In mode 1, kSeg opens and closes a phonetic segment. kMark is what the scanner writes around
// converted output.
const std::string kSeg = "\x11/+";
const std::string kMark = "\x11/";

}  // namespace

TEST(PhoneticScan, ModeZeroConvertsTheWholeSpan) {
    struct Case { std::string in, out; };
    // These cases show the mapping: . becomes -, _ becomes a blank, '2 becomes a backquote, * is
    // dropped, and white space outside brackets goes. Bracketed annotations, including the white
    // space inside them, are copied unchanged.
    for (const Case& c : std::vector<Case>{
             {"'ka.za", kMark + "'ka-za" + kMark},
             {"'2ka_'za", kMark + "`ka 'za" + kMark},
             {"k a\t.\nz\x0B" "a\r", kMark + "ka-za" + kMark},  // white space goes
             {"a*,b*?", kMark + "a,b?" + kMark},
             {"\"#?", kMark + "\"#?" + kMark},
             {"#[12]?[(1,2)]a[+30]", kMark + "#[12]?[(1,2)]a[+30]" + kMark},
             {"a[(10,20) (30,40)]", kMark + "a[(10,20) (30,40)]" + kMark},
             {"a[-5\t(1,2)\n]", kMark + "a[-5\t(1,2)\n]" + kMark},
         }) {
        Scan s = scan(c.in, 0);
        EXPECT_EQ(s.result, kG2pScanOk) << c.in;
        EXPECT_EQ(s.slot1, c.out) << c.in;
        // Any part of the span that the output did not overwrite must be blank.
        EXPECT_EQ(s.rest, std::string(s.rest.size(), ' ')) << c.in;
    }
}

// A composite written with & or ~ expands to two symbols, and its bracketed number is split
// between them. For E&i[100(20,150)(80,120)], E gets 55 and the pair up to 55. The i part gets 45,
// and its pair position is shifted back by 55, so 80 becomes 25.
TEST(PhoneticScan, CompositesSplitTheirAnnotationsByShares) {
    struct Case { std::string in, out; };
    for (const Case& c : std::vector<Case>{
             {"t&s", "ts"},
             {"n~a", "\xA4ja"},
             {"l~", "Lj"},
             {"t&s[10]", "t[4]s[6]"},
             {"d&z[10]", "d[6]z[4]"},
             {"E&i[15]", "E[8]i[7]"},
             {"E&i[100(20,150)(80,120)]", "E[55(20,150)]i[45(25,120)]"},
             {"E&i[100(20,1)(60,2)(90,3)]", "E[55(20,1)]i[45(5,2)(35,3)]"},
             {"d&z[(10,20)]", "d[(10,20)]z"},    // no leading number: whole, with the first
             {"a&u[-15]", "a[-8]u[-6]"},        // a negative remainder never rounds up
             {"E&i[10(1,2)(3,4)(50,6)]", "E[6(1,2)(3,4)]i[5]"},  // what the second cannot take is dropped
         }) {
        Scan s = scan(c.in, 0);
        EXPECT_EQ(s.result, kG2pScanOk) << c.in;
        EXPECT_EQ(s.slot1, kMark + c.out + kMark) << c.in;
    }
}

// Each input here must be rejected with slot 1 left exactly as put. These calls use the form
// without an explicit inventory.
TEST(PhoneticScan, SyntaxErrorsLeaveTheSlotUnconverted) {
    for (const std::string in : {"a\x0C" "b", "a[ 30]", "a[30", "E&x", "*x", "a&i[", "x", "a\x11/b", "a\x11x",
                                 "a[(1,2]", "["}) {
        SlotRig rig;
        rig.put(1, in);
        EXPECT_EQ(G2pPhoneticScan(&rig.ctx, &rig.first, &rig.last, 0), kG2pScanSyntaxError) << in;
        EXPECT_EQ(rig.get(1), in) << in;
        EXPECT_EQ(rig.buf[1][size_t(in.size())], 0) << "the 0 after the span stays";
    }
    // The output so far stays in slot 0, ended by 0.
    SlotRig rig;
    rig.put(1, "E&x");
    EXPECT_EQ(G2pPhoneticScan(&rig.ctx, &rig.first, &rig.last, 0), kG2pScanSyntaxError);
    // E is accepted before x fails, so slot 0 holds the opening mark followed by E.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rig.buf[0].data())), kMark + "E");
}

// Text outside segments is copied unchanged. Each kSeg becomes a blank followed by kMark, and the
// text between two of them is converted as in mode 0.
TEST(PhoneticScan, ModeOneConvertsOnlyTheSegments) {
    struct Case { std::string in, out; };
    for (const Case& c : std::vector<Case>{
             {"la casa", "la casa"},
             {"a\x11x b", "a\x11x b"},
             {"ab" + kSeg + "'ka.za" + kSeg + "cd", "ab " + kMark + "'ka-za " + kMark + "cd"},
             {"ab" + kSeg + "ka", "ab " + kMark + "ka"},  // left open: no closing mark
             {kSeg + "t&s" + kSeg, " " + kMark + "ts " + kMark},
         }) {
        Scan s = scan(c.in, 1);
        EXPECT_EQ(s.result, kG2pScanOk) << c.in;
        EXPECT_EQ(s.slot1, c.out) << c.in;
    }
    // A shorter output leaves blanks over the rest of the span.
    Scan s = scan("ab" + kSeg + "k  a" + kSeg, 1);
    // The two blanks inside k  a are dropped, so the output is two positions shorter, and those
    // two positions are blanked.
    EXPECT_EQ(s.slot1, "ab " + kMark + "ka " + kMark);
    EXPECT_EQ(s.rest, "  ");
}

TEST(PhoneticScan, OtherModesAreRefused) {
    SlotRig rig;
    rig.put(1, "'ka.za");
    // Mode 2 is rejected and the slot's text stays as it was.
    EXPECT_EQ(G2pPhoneticScan(&rig.ctx, &rig.first, &rig.last, 2), kG2pScanBadMode);
    EXPECT_EQ(rig.get(1), "'ka.za");
    EXPECT_EQ(rig.buf[1][6], 0);  // written before the mode is tested
}

TEST(PhoneticScan, StopsNearTheCapacity) {
    // Copy mode stops with fewer than 3 positions left, scan mode with fewer than 5.
    int n = 0;
    // With 1499 plain characters in mode 1, copying stops at 1498 and the last position of the
    // span is blanked.
    Scan text = scan(std::string(1499, 'a'), 1, &n);
    EXPECT_EQ(text.result, kG2pScanOk);
    EXPECT_EQ(n, 1498);
    EXPECT_EQ(text.slot1, std::string(1498, 'a'));
    EXPECT_EQ(text.rest, " ");

    // In mode 0 the two marks use 4 positions, so only 1496 of the 1498 characters fit and n
    // reaches 1500.
    Scan phon = scan(std::string(1498, 'a'), 0, &n);
    EXPECT_EQ(phon.result, kG2pScanOk);
    EXPECT_EQ(n, 1500);
    EXPECT_EQ(phon.slot1, kMark + std::string(1496, 'a') + kMark);

    // An annotation that runs into the end finishes the scan without its symbol.
    std::string open = std::string(1490, 'a') + "e[" + std::string(8, '1');
    Scan cut = scan(open, 0, &n);
    EXPECT_EQ(cut.result, kG2pScanOk);
    // n counts the opening mark, the 1490 plain characters and the closing mark. The e and its
    // unfinished annotation are not written.
    EXPECT_EQ(n, 2 + 1490 + 2);

    // Composite shares that would not fit the slot end the scan too.
    std::string big = std::string(1475, 'a') + "E&i[99999(1,1)(2,2)]";
    Scan full = scan(big, 0, &n);
    EXPECT_EQ(full.result, kG2pScanOk);
    // The composite and its annotation are dropped whole as well: only the marks and the 1475
    // characters are written.
    EXPECT_EQ(n, 2 + 1475 + 2);
}

// The result is the length written, or 0 for a pair the inventory lacks. It is -2 when out is too
// small, since a size of 8 is refused for the 8-character t[4]s[6], and -1 for the two overlong
// annotations.
TEST(PhoneticScan, CompositeSymbolLimits) {
    uint8_t out[64], text[kG2pSpanCapacity], pairs[kG2pSpanCapacity];
    const uint8_t ann[] = "[10]";
    EXPECT_EQ(G2pCompositeSymbol(kG2pItalianInventory, out, 64, "x&y", ann, ann + 4, text, pairs), 0);
    EXPECT_EQ(G2pCompositeSymbol(kG2pItalianInventory, out, 64, "t&s", ann, ann + 4, text, pairs), 8);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "t[4]s[6]");
    EXPECT_EQ(G2pCompositeSymbol(kG2pItalianInventory, out, 8, "t&s", ann, ann + 4, text, pairs), -2);
    std::string many = "[1";
    for (int i = 0; i < 188; ++i) many += "(1,1)";
    many += "]";
    const auto* m = reinterpret_cast<const uint8_t*>(many.data());
    EXPECT_EQ(G2pCompositeSymbol(kG2pItalianInventory, out, 64, "t&s", m, m + many.size(), text, pairs), -1);
    std::string huge = "[" + std::string(1500, '1') + "]";
    const auto* h = reinterpret_cast<const uint8_t*>(huge.data());
    EXPECT_EQ(G2pCompositeSymbol(kG2pItalianInventory, out, 64, "t&s", h, h + huge.size(), text, pairs), -1);
    // A number too large for 32 bits saturates instead of overflowing.
    std::string wide = "[99999999999999999999]";
    const auto* w = reinterpret_cast<const uint8_t*>(wide.data());
    uint8_t room[64];
    EXPECT_GT(G2pCompositeSymbol(kG2pItalianInventory, room, 64, "t&s", w, w + wide.size(), text, pairs), 0);
}

// The framework step sets last to the length actually written: 6 input positions become 10 with
// the two marks added. After a syntax error last stays at 2.
TEST(PhoneticScan, TheFrameworkStepFollowsALongerOutput) {
    SlotRig rig;
    rig.put(1, "'ka.za");
    int16_t first = 1, last = 6;
    G2pItalianScanPhonemes(&rig.ctx, &first, &last, 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 10);
    EXPECT_EQ(rig.get(1, 10), kMark + "'ka-za" + kMark);
    rig.put(1, "x\x0C");
    last = 2;
    G2pItalianScanPhonemes(&rig.ctx, &first, &last, 0);
    EXPECT_EQ(last, 2);
}
