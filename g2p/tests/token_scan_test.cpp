// The phonetic-string scanners of the Belgian Dutch, German and French
// builds: one scanner over three token inventories.
#include <gtest/gtest.h>

#include <cstring>

#include "g2p/phonetic_scan.h"
#include "italian_rig.h"

namespace {

struct Scan {
    int result;
    std::string slot1;  // the output copied back into slot 1 (all of the span on an error)
    std::string rest;   // the span's positions after the output
};

Scan scan(const G2pPhoneticInventory& inv, const std::string& in, int mode, SlotRig* use = nullptr) {
    SlotRig own;
    SlotRig& rig = use ? *use : own;
    rig.put(1, in);
    int n = 0;
    const int r = G2pPhoneticScanWith(inv, &rig.ctx, &rig.first, &rig.last, mode, &n);
    std::string all = rig.get(1, std::max<int>(rig.last, n));
    if (r != kG2pScanOk) return {r, all, ""};
    return {r, all.substr(0, size_t(n)), all.substr(size_t(n))};
}

const std::string kSeg = "\x11/+";
const std::string kMark = "\x11/";

struct Case {
    std::string in;
    int mode;
    std::string out;  // empty: a syntax error
};

void expectCases(const G2pPhoneticInventory& inv, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Scan s = scan(inv, c.in, c.mode);
        if (c.out.empty()) {
            EXPECT_EQ(s.result, kG2pScanSyntaxError) << c.in;
            EXPECT_EQ(s.slot1, c.in) << "slot 1 stays unconverted: " << c.in;
        } else {
            EXPECT_EQ(s.result, kG2pScanOk) << c.in;
            EXPECT_EQ(s.slot1, c.out) << c.in;
        }
    }
}

std::string points(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "(1,1)";
    return s;
}

}  // namespace

TEST(TokenScan, BelgianDutch) {
    const std::string M = kMark;
    expectCases(kG2pDubInventory, {
        {"hallo wereld", 1, "hallo wereld"},  // no segment: copied, no frame
        {"ab" + kSeg + "a b" + kSeg + "zz", 1, "ab \x11/ab \x11/zz"},
        {"E&i[100]", 0, M + "J[100]" + M},
        {"G g x V a A y", 0, M + "gGHVaAy" + M},
        {"E+E:e+nKA%~E%~O%~E+%~A&uE&i^&y", 0, M + "\x99\x90\x94N\x83\x88\x93\x96@JY" + M},
        {"n~", 0, M + "nj" + M},
        {"n~[100]", 0, M + "n[70]j[30]" + M},
        {"n~[100(50,120)]", 0, M + "n[70(50,120)]j[30]" + M},
        {"n~[200(10,100)(139,120)(141,90)(150,80)]", 0, M + "n[140(10,100)(139,120)]j[60(1,90)(10,80)]" + M},
        {"n~[33(0,100)(23,110)(24,105)]", 0, M + "n[23(0,100)(23,110)]j[10(1,105)]" + M},
        {"n~[0(10,80)]", 0, M + "n[0(10,80)]j" + M},
        {"n~[]", 0, M + "n[]j" + M},
        {"n~[+3]", 0, M + "n[2]j[1]" + M},
        {"n~[-2(10,80)(90,120)]", 0, M + "n[-1]j[0]" + M},
        {"a[100] b", 0, M + "a[100]b" + M},
        {"'2a", 0, M + "`a" + M},
        {"\"#[1]$[2]?[3]'._*!*,*.*:*;*?", 0, M + "\"#[1]$[2]?[3]'- !,.:;?" + M},
        {"a\tb\nd\x0B" "e\rf g", 0, M + "abdefG" + M},  // white space goes
        // The annotation grammar.
        {"a[]a[+]a[ ]a[(50,120)]a[12 (2,3) (4,5) ]", 0,
         M + "a[]a[+]a[ ]a[(50,120)]a[12 (2,3) (4,5) ]" + M},
        {"a [100]", 0, ""},
        {"a[ 12]", 0, ""},
        {"a[12 34]", 0, ""},
        {"a[12()]", 0, ""},
        {"a[12(-2,3)]", 0, ""},
        {"a[1,2]", 0, ""},
        {"a[12(2,3)4]", 0, ""},
        {"a[12", 0, ""},
        {"a[", 0, ""},
        {"'[1]", 0, ""},  // no annotation after a mark that takes none
        {"_[1]", 0, ""},
        {"'3", 0, ""},
        {"E&x", 0, ""},
        {"*x", 0, ""},
        {"*", 0, ""},
        {"\x11x", 0, ""},
        {"ab" + kSeg + "a &", 1, ""},
    });
}

TEST(TokenScan, German) {
    const std::string M = kMark;
    expectCases(kG2pGedInventory, {
        {"ab" + kSeg + "a b" + kSeg + "zz", 1, "ab\x11/Ab\x11/zz"},  // no blank before the switch
        {"p&f[100]", 0, M + "p[42]f[56]" + M},
        {"t&s[1(0,5)(1,6)(2,7)]", 0, M + "t[1(0,5)(1,6)]s[0]" + M},
        {"d&Z[-5(1,2)]", 0, M + "d[-2]Z[-2]" + M},
        {"t&S[100]", 0, M + "t[42]S[58]" + M},
        {"t&s p&f t&S d&Z", 0, M + "tspftSdZ" + M},
        {"a:e:i:o:u:y:e+E+", 0, M + "aeiou\x81\x94^" + M},
        {"a C V Y R g x nK O&y a&i a&u", 0, M + "A\x87w\x9ARgxNYJ@" + M},
        {"E I O R S U Z", 0, M + "EIORSUZ" + M},
        {"e", 0, ""},  // e, i, o, u, y only with ':' or '+'
        {"i", 0, ""},
        {"y", 0, ""},
        {"A%~", 0, ""},
        {"G", 0, ""},
        {"n~", 0, ""},
    });
}

TEST(TokenScan, French) {
    const std::string M = kMark;
    expectCases(kG2pFrfInventory, {
        {".n~", 0, M + "n-j" + M},
        {".'n~", 0, M + "n-'j" + M},
        {".na", 0, M + "-nA" + M},
        {".'a", 0, M + "-'A" + M},
        // Annotated, the three forms split around the marks of their plain form.
        {"n~[10]", 0, M + "n[7]j[3]" + M},
        {".n~[100(50,1)]", 0, M + "n[70(50,1)]-j[30]" + M},
        {".'n~[100]", 0, M + "n[70]-'j[30]" + M},
        {".n~[0(5,5)]", 0, M + "n[0(5,5)]-j" + M},
        {"d&Z[-5(1,2)]", 0, M + "d[-2]Z[-2]" + M},
        {"a A R y E+ e+ nK h\\ g", 0, M + "Aar\x81^\x94NWg" + M},
        {"A%~E%~O%~E+%~", 0, M + "\x83\x88\x93\x96" + M},
        {"ab" + kSeg + "a b" + kSeg + "zz", 1, "ab \x11/Ab \x11/zz"},
        {"x", 0, ""},
        {"t&s", 0, ""},
        {"G", 0, ""},
    });
}

TEST(TokenScan, ModesAndTheWorkSlots) {
    for (const G2pPhoneticInventory* inv : {&kG2pDubInventory, &kG2pGedInventory, &kG2pFrfInventory}) {
        SlotRig rig;
        rig.put(0, "before");
        Scan bad = scan(*inv, "ab", 2, &rig);
        EXPECT_EQ(bad.result, kG2pScanBadMode);
        EXPECT_EQ(rig.get(0, 6), "before");  // nothing written
        EXPECT_EQ(rig.get(1, 2), "ab");

        // A split leaves slots 3 and 4 blank over the capacity; slot 0
        // keeps the output.
        Scan ok = scan(*inv, kSeg + "d[10]", 1, &rig);
        ASSERT_EQ(ok.result, kG2pScanOk);
        const std::string out = (inv->switchBlank ? " " : "") + kMark + "d[10]";
        EXPECT_EQ(rig.get(0, int(out.size())), out);
        for (int s : {3, 4})
            for (int p = 0; p < inv->capacity; ++p) ASSERT_EQ(rig.buf[size_t(s)][size_t(p)], ' ') << s << " " << p;

        // A syntax error leaves slot 3 as it was and the output up to the
        // error in slot 0.
        rig.put(3, "scratch");
        Scan err = scan(*inv, kSeg + "d d &", 1, &rig);
        EXPECT_EQ(err.result, kG2pScanSyntaxError);
        EXPECT_EQ(err.slot1, kSeg + "d d &");
        EXPECT_EQ(rig.get(3, 7), "scratch");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(rig.buf[0].data())),
                  (inv->switchBlank ? " " : "") + kMark + "dd");
    }
}

TEST(TokenScan, PitchPointsBeyondTheSplitterAreASyntaxError) {
    struct Limit {
        const G2pPhoneticInventory* inv;
        int most;
    };
    for (Limit l : {Limit{&kG2pDubInventory, 187}, Limit{&kG2pFrfInventory, 128}}) {
        Scan fits = scan(*l.inv, "n~[1" + points(l.most) + "]", 0);
        EXPECT_EQ(fits.result, kG2pScanOk) << l.most;
        Scan over = scan(*l.inv, "n~[1" + points(l.most + 1) + "]", 0);
        EXPECT_EQ(over.result, kG2pScanSyntaxError) << l.most;
        // With no leading number the points are not shared out: no limit.
        Scan whole = scan(*l.inv, "n~[" + points(l.most + 1) + "]", 0);
        EXPECT_EQ(whole.result, kG2pScanOk) << l.most;
    }
    Scan german = scan(kG2pGedInventory, "t&s[1" + points(188) + "]", 0);
    EXPECT_EQ(german.result, kG2pScanSyntaxError);
}

TEST(TokenScan, TheSplitterOnItsOwn) {
    uint8_t out[64], text[kG2pSpanCapacity], pairs[kG2pSpanCapacity];
    const uint8_t ann[] = "[100]";
    EXPECT_EQ(G2pDubCompositeSymbol(out, 64, "t&s", ann, ann + 5, text, pairs), 0);  // not Belgian Dutch
    EXPECT_EQ(G2pDubCompositeSymbol(out, 64, "n~", ann, ann + 5, text, pairs), 10);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "n[70]j[30]");
    EXPECT_EQ(G2pGedCompositeSymbol(out, 64, "p&f", ann, ann + 5, text, pairs), 10);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "p[42]f[56]");  // 98 percent, as listed
    EXPECT_EQ(G2pFrfCompositeSymbol(out, 64, "t&S", ann, ann + 5, text, pairs), 10);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "t[42]S[58]");
    const std::string huge = "[" + std::string(1024, '1') + "]";
    const auto* h = reinterpret_cast<const uint8_t*>(huge.data());
    EXPECT_EQ(G2pFrfCompositeSymbol(out, 64, "n~", h, h + huge.size(), text, pairs), -1);
    EXPECT_EQ(G2pDubCompositeSymbol(out, 8, "n~", ann, ann + 5, text, pairs), -2);
}

TEST(TokenScan, CapacityStops) {
    struct Build {
        const G2pPhoneticInventory* inv;
        int tokenStop;  // the last position a token may start at
    };
    for (Build b : {Build{&kG2pDubInventory, 1495}, Build{&kG2pGedInventory, 1495}, Build{&kG2pFrfInventory, 1019}}) {
        const int cap = b.inv->capacity;
        const std::string sw = (b.inv->switchBlank ? " " : "") + kMark;
        // Scanning: a switch at 1..3, then one symbol a position up to the
        // capacity; the symbols after the stop position are not converted.
        Scan s = scan(*b.inv, kSeg + std::string(size_t(cap - 3), 'b'), 1);
        ASSERT_EQ(s.result, kG2pScanOk);
        EXPECT_EQ(s.slot1, sw + std::string(size_t(b.tokenStop - 3), 'b')) << cap;
        EXPECT_EQ(s.rest, std::string(size_t(cap - int(s.slot1.size())), ' '));
        // Copying: positions up to capacity - 2.
        Scan c = scan(*b.inv, std::string(size_t(cap), 'x'), 1);
        ASSERT_EQ(c.result, kG2pScanOk);
        EXPECT_EQ(c.slot1, std::string(size_t(cap - 2), 'x')) << cap;
        // A split near the end that would pass the room ends the output
        // there, never past the capacity.
        const char* split = b.inv == &kG2pGedInventory ? "d&Z[100]" : "n~[100]";
        Scan full = scan(*b.inv, std::string(size_t(cap - 12), 'x') + kSeg + split, 1);
        ASSERT_EQ(full.result, kG2pScanOk);
        EXPECT_LE(int(full.slot1.size()), cap - 2);
    }
}

TEST(TokenScan, TheStepsMoveTheSpanEndOverALongerOutput) {
    SlotRig rig;
    rig.put(1, kSeg + "n~[100]");
    int16_t first = 1, last = rig.last;
    G2pDubScanPhonemes(&rig.ctx, &first, &last, 0);  // always segments
    EXPECT_EQ(rig.get(1, last), " " + kMark + "n[70]j[30]");
    EXPECT_EQ(last, 13);
    rig.put(1, "t&s");
    last = 3;
    G2pGedScanPhonemes(&rig.ctx, &first, &last, 0);  // German: the driver's mode
    EXPECT_EQ(rig.get(1, last), kMark + "ts" + kMark);
    rig.put(1, kSeg + ".n~");
    last = rig.last;
    G2pFrfScanPhonemes(&rig.ctx, &first, &last, 0);
    EXPECT_EQ(rig.get(1, last), " " + kMark + "n-j");
    EXPECT_EQ(last, 6);
}

// A segment that does not parse is counted for the converter, which fails
// the unit, and left out of what the rules read; good segments beside it
// are still converted. Text without a broken segment counts nothing.
TEST(TokenScan, TheStepsCountSegmentsThatDoNotParse) {
    using Step = void (*)(G2pRuleContext*, int16_t*, int16_t*, int);
    const struct {
        const char* name;
        Step step;
        const char* good;  // a segment the language reads
    } steps[] = {
        {"Italian", &G2pItalianScanPhonemes, "'ka"},
        {"Belgian Dutch", &G2pDubScanPhonemes, "ab"},
        {"German", &G2pGedScanPhonemes, "ab"},
        {"French", &G2pFrfScanPhonemes, "ab"},
    };
    const std::string annotationUnit = "([L=it,C=ITA,V=1.01,T=\"Pm(H&T+)\"]bu.on.)";
    for (const auto& st : steps) {
        SCOPED_TRACE(st.name);
        const std::string good = st.good;
        const struct {
            std::string text;
            bool broken;
        } cases[] = {
            {"xy " + kSeg + good + kSeg + " zz", false},
            {"xy zz", false},
            {"xy " + kSeg + "%%" + kSeg + " zz", true},
            {"xy " + kSeg + good + kSeg + " " + kSeg + annotationUnit + kSeg + " zz", true},
            {"xy " + kSeg + good + "%", true},  // left open
        };
        for (const auto& c : cases) {
            SlotRig rig;
            rig.put(1, c.text);
            int16_t first = 1, last = rig.last;
            G2pTakeBrokenSegments();
            st.step(&rig.ctx, &first, &last, 1);
            EXPECT_EQ(G2pTakeBrokenSegments() != 0, c.broken) << c.text;
            const std::string out = rig.get(1, last);
            EXPECT_EQ(out.find('%'), std::string::npos) << out;
            EXPECT_EQ(out.find("\x11/+"), std::string::npos) << out;
        }
    }
    // A whole string that does not parse (mode 0) is its converter's own
    // affair: nothing is counted.
    SlotRig rig;
    rig.put(1, "%%");
    int16_t first = 1, last = rig.last;
    G2pTakeBrokenSegments();
    G2pGedScanPhonemes(&rig.ctx, &first, &last, 0);
    EXPECT_EQ(G2pTakeBrokenSegments(), 0);
}

// Marker counts (slot 5) stay with their text when a segment before it gets
// shorter, and slot 0, which a language may keep as its graphemes, ends in
// blanks like slot 1 instead of a 0 inside the span.
TEST(TokenScan, CountsFollowTheirTextAndSlotZeroStaysText) {
    struct Row {
        const char* name;
        const G2pPhoneticInventory* inv;
        std::string firstIn, firstOut, rest;  // the segment: its first symbol, a blank, the rest
    };
    for (const Row& r : {Row{"nl", &kG2pDubInventory, "t", "t", "E&i t"}, Row{"de", &kG2pGedInventory, "t&s", "ts", "a&i t"},
                         Row{"fr", &kG2pFrfInventory, "d&Z", "dZ", "a t"},
                         Row{"it", &kG2pItalianInventory, "t&s", "ts", "a&i t"}}) {
        const std::string in = "ja " + kSeg + r.firstIn + " " + r.rest + kSeg + " Katze";
        const size_t blank = 6 + r.firstIn.size(), word = in.find("Katze");  // 0-based
        SlotRig rig;
        rig.value[0] = 2;
        rig.value[3] = 1;  // on the segment's opening mark
        rig.value[blank] = 3;
        rig.value[word] = 1;
        rig.value[word + 4] = 4;
        const Scan s = scan(*r.inv, in, 1, &rig);
        ASSERT_EQ(s.result, kG2pScanOk) << r.name;
        const size_t open = s.slot1.find(kMark) - (r.inv->switchBlank ? 1 : 0);
        const size_t moved = s.slot1.find("Katze");
        ASSERT_LT(moved, word) << s.slot1;
        std::vector<uint8_t> want(in.size(), 0);
        want[0] = 2;
        want[open] = 1;
        want[s.slot1.find(kMark) + 2 + r.firstOut.size()] = 3;  // a dropped blank: to the symbol after it
        want[moved] = 1;
        want[moved + 4] = 4;
        for (size_t p = 0; p < in.size(); ++p) EXPECT_EQ(rig.value[p], want[p]) << r.name << " at " << p + 1;

        for (size_t p = 0; p < in.size(); ++p) ASSERT_NE(rig.buf[0][p], 0) << r.name << " at " << p + 1;
        EXPECT_EQ(rig.get(0, int(in.size())), s.slot1 + s.rest) << r.name;
    }

    // A syntax error copies nothing back: the counts stay where they were.
    SlotRig rig;
    rig.value[0] = 1;
    rig.value[5] = 2;
    EXPECT_EQ(scan(kG2pGedInventory, "ab " + kSeg + "&", 1, &rig).result, kG2pScanSyntaxError);
    EXPECT_EQ(rig.value[0], 1);
    EXPECT_EQ(rig.value[5], 2);
}
