// Phonetic input with prosody annotations: tokens, the two symbol tables,
// the conversion and the rule procedure.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "g2p/phonetic_scan.h"
#include "g2plang/annotated_phonemes.h"

namespace {

std::string convert(const G2pPhonSymbolTable& t, const std::string& in, uint16_t outSize = 1024,
                    uint16_t* consumed = nullptr) {
    std::vector<char> out(outSize + 1, 'x');
    uint16_t n = G2pConvertAnnotatedPhonemes(t, out.data(), outSize, in.c_str());
    if (consumed) *consumed = n;
    return out.data();
}

}  // namespace

TEST(PhonSymbols, TablesAreSortedAndComplete) {
    for (const G2pPhonSymbolTable* t : {&kG2pSwsPhonSymbols, &kG2pSpePhonSymbols})
        for (int i = 1; i < t->count; ++i)
            EXPECT_LT(std::strcmp(t->entries[i - 1].symbol, t->entries[i].symbol), 0) << t->entries[i].symbol;
    EXPECT_EQ(kG2pSwsPhonSymbols.count, 75);
    EXPECT_EQ(kG2pSpePhonSymbols.count, 41);
    G2pPhonToken tok{};
    for (int i = 0; i < kG2pSwsPhonSymbols.count; ++i) {
        G2pPhonTokenSetSymbol(&tok, kG2pSwsPhonSymbols.entries[i].symbol,
                              int(std::strlen(kG2pSwsPhonSymbols.entries[i].symbol)));
        EXPECT_EQ(G2pPhonSymbolLookup(kG2pSwsPhonSymbols, &tok), kG2pSwsPhonSymbols.entries[i].output);
    }
    G2pPhonTokenSetSymbol(&tok, "Q", 1);
    EXPECT_EQ(G2pPhonSymbolLookup(kG2pSwsPhonSymbols, &tok), nullptr);
    EXPECT_EQ(G2pPhonSymbolLookup(kG2pSwsPhonSymbols, nullptr), nullptr);
    G2pPhonTokenSetSymbol(&tok, "", 0);
    EXPECT_EQ(G2pPhonSymbolLookup(kG2pSwsPhonSymbols, &tok), nullptr);
}

TEST(PhonTokens, ScannerResults) {
    const struct {
        const char* in;
        int result;
        const char* symbol;
        int kind, value, pairs, last;
    } cases[] = {
        {"hEj", 0, "h", 0, 0, 0, 0},
        {"  a&U2 x", 0, "a&U2", 0, 0, 0, 5},
        {"a&1", 0, "a", 0, 0, 0, 0},
        {"*!\\a", 0, "*!\\", 0, 0, 0, 2},
        {"*,\\", 0, "*,", 0, 0, 0, 1},
        {"A:[120(10,150)]", 0, "A:", 1, 120, 1, 14},
        {"A:[ +20 ]", 0, "A:", 2, 20, 0, 8},
        {"A:[-5]", 0, "A:", 2, -5, 0, 5},
        {"A:[-0]", 0, "A:", 0, 0, 0, 5},
        {"A:[0]", 0, "A:", 1, 0, 0, 4},
        {"A:[]", 0, "A:", 0, 0, 0, 3},
        {"A:[ ( -3 , 7 ) ]", 0, "A:", 0, 0, 1, 15},
        {"A: [5]", 0, "A:", 0, 0, 0, 1},
        {"A:[99999]", 0, "A:", 1, 65535, 0, 8},
        {"", 1, "", 0, 0, 0, 0},
        {" \t\r\n", 1, "", 0, 0, 0, 0},
        {"F", -1, "", 0, 0, 0, 0},
        {"*x", -1, "", 0, 0, 0, 0},
        {"A:[x]", -1, "", 0, 0, 0, 0},
        {"A:[(1,-2)]", -1, "", 0, 0, 0, 0},
        {"A:[(1,2]", -1, "", 0, 0, 0, 0},
        {"A:[12", -1, "", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        G2pPhonToken t{};
        int32_t start = -1, last = -1;
        ASSERT_EQ(G2pScanAnnotatedToken(c.in, &t, &start, &last), c.result);
        if (c.result != 0) continue;
        EXPECT_STREQ(t.symbol, c.symbol);
        EXPECT_EQ(G2pPhonTokenKind(&t), c.kind);
        EXPECT_EQ(G2pPhonTokenValue(&t), c.value);
        EXPECT_EQ(G2pPhonTokenPairCount(&t), c.pairs);
        EXPECT_EQ(last, c.last);
    }
}

TEST(PhonTokens, EightPairsKeepTheFirstSeven) {
    G2pPhonToken t{};
    int32_t start, last;
    ASSERT_EQ(G2pScanAnnotatedToken("a[(1,1)(2,2)(3,3)(4,4)(5,5)(6,6)(7,7)(8,8)]", &t, &start, &last), 0);
    ASSERT_EQ(G2pPhonTokenPairCount(&t), 7);
    EXPECT_EQ(G2pPhonTokenPairs(&t)[6].position, 7);
    EXPECT_EQ(G2pPhonTokenPairs(&t)[6].value, 7);
    EXPECT_EQ(convert(kG2pSwsPhonSymbols, "a[(1,1)(2,2)(3,3)(4,4)(5,5)(6,6)(7,7)(8,8)]"),
              "A[(1,1)(2,2)(3,3)(4,4)(5,5)(6,6)(7,7)]");
    EXPECT_EQ(G2pPhonTokenSetSymbol(&t, "abcdefg", 7), -2);
    EXPECT_EQ(t.symbol[0], 0);
    G2pPhonToken* made = G2pPhonTokenCreate();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, 0);
    EXPECT_EQ(made->pairCount, 0);
    G2pPhonTokenDestroy(made);
}

TEST(PhonConvert, SwedishAndSpanishCases) {
    const struct {
        const G2pPhonSymbolTable* table;
        const char* in;
        const char* out;
    } cases[] = {
        {&kG2pSwsPhonSymbols, "hEj", "hZj"},
        {&kG2pSwsPhonSymbols, "h E  j", "hZj"},
        {&kG2pSwsPhonSymbols, "A:[120(10,150)]", "a[120(10,150)]"},
        {&kG2pSwsPhonSymbols, "A:[+20]", "a[+20]"},
        {&kG2pSwsPhonSymbols, "A:[-5]", "a[-5]"},
        {&kG2pSwsPhonSymbols, "A:[(3,4)]", "a[(3,4)]"},
        {&kG2pSwsPhonSymbols, "'2a&U2[50(-3,7)]", "`AU2[50(-3,7)]"},  // no shares: one unit
        {&kG2pSwsPhonSymbols, "*? *?\\ *.", "?."},  // "*?\\" is in no table
        {&kG2pSwsPhonSymbols, "Q h6~ e+:2:::: x", "H"},  // unknown and over-long symbols
        {&kG2pSwsPhonSymbols, "%h F e:", "he"},          // characters that start nothing are skipped
        {&kG2pSpePhonSymbols, "J[100(30,120)(80,140)]", "Y[59(30,120)]j[41(21,140)]"},
        {&kG2pSpePhonSymbols, "J[+10]", "Y[+6]j[+4]"},
        {&kG2pSpePhonSymbols, "J[-10]", "Y[-5]j[-3]"},
        {&kG2pSpePhonSymbols, "J[(5,9)]", "Y[(5,9)]j"},
        {&kG2pSpePhonSymbols, "t&S[100(70,1)(120,2)]", "t[64]Z[36(6,1)]"},
        {&kG2pSpePhonSymbols, "n~ J r6 T", "\xA4jYjrz"},
    };
    for (const auto& c : cases) EXPECT_EQ(convert(*c.table, c.in), c.out) << c.in;
}

TEST(PhonConvert, AnOutputThatDoesNotFitStopsBeforeItsToken) {
    uint16_t consumed = 0;
    EXPECT_EQ(convert(kG2pSwsPhonSymbols, "h E j", 3, &consumed), "hZ");
    EXPECT_EQ(consumed, 3);
    EXPECT_EQ(convert(kG2pSwsPhonSymbols, "h E j", 4, &consumed), "hZj");
    EXPECT_EQ(consumed, 5);
    EXPECT_EQ(convert(kG2pSwsPhonSymbols, "A:[120]", 6, &consumed), "");
    EXPECT_EQ(consumed, 0);
}

namespace {

// Work slots of a rule context with the focus as the rule interpreter
// frames it.
struct Slots {
    std::vector<std::vector<uint8_t>> buf{5, std::vector<uint8_t>(kG2pSpanCapacity, ' ')};
    G2pWorkTracks work{};
    G2pRuleContext ctx;
    Slots() {
        ctx.work = &work;
        ctx.capacity = kG2pSpanCapacity;
        for (int s = 0; s < 5; ++s) G2pBindSlot(&ctx, s, buf[size_t(s)].data());
    }
    void put(const std::string& text) { std::copy(text.begin(), text.end(), buf[1].begin()); }
    std::string get(int slot, int n) const { return std::string(buf[size_t(slot)].begin(), buf[size_t(slot)].begin() + n); }
};

const auto kProc = &G2pAnnotatedPhonemeProc<&kG2pSwsPhonSymbols>;

}  // namespace

TEST(PhonProc, TheFocusTextIsConvertedInPlace) {
    Slots s;
    s.put("x+h E j A:[+20]\x11/+y");
    s.buf[2][15] = 'P';
    int16_t first = 2, last = 16;  // '+' .. 0x11
    ASSERT_TRUE(kProc(&s.ctx, &first, &last));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 12);
    EXPECT_EQ(s.get(1, 12), "x+hZja[+20]\x11");
    EXPECT_EQ(s.buf[2][11], 'P');  // slot 2's byte at the end travels with it
    EXPECT_EQ(s.buf[0][11], ' ');
}

TEST(PhonProc, AResultBeyondTheRoomLeftLeavesTheFocus) {
    // The interpreter parked text from position 1491 on and frames the
    // focus before it: the result must end there, whatever twice the text
    // would allow (Spanish outputs grow: "J[+10]" gives "Y[+6]j[+4]").
    Slots s;
    const std::string text = "+J[+10]J[+10]\x11";
    s.ctx.capacity = 1490;
    const int f = 1490 - 2 - int(text.size()) + 1;
    std::copy(text.begin(), text.end(), s.buf[1].begin() + f - 1);
    int16_t first = int16_t(f), last = int16_t(f + int(text.size()) - 1);
    EXPECT_FALSE((G2pAnnotatedPhonemeProc<&kG2pSpePhonSymbols>(&s.ctx, &first, &last)));
    EXPECT_EQ(last, f + int(text.size()) - 1);
    EXPECT_EQ(s.get(1, kG2pSpanCapacity).substr(size_t(f - 1)),
              text + std::string(size_t(kG2pSpanCapacity - f + 1) - text.size(), ' '));
    EXPECT_EQ(s.get(0, kG2pSpanCapacity).substr(size_t(f), 10), "Y[+6]j[+4]");
    EXPECT_EQ(s.get(0, kG2pSpanCapacity).substr(1488), std::string(12, ' '));
    // A focus with nothing inside converts to nothing.
    Slots e;
    e.put("+\x11");
    int16_t f2 = 1, l2 = 2;
    EXPECT_TRUE(kProc(&e.ctx, &f2, &l2));
    EXPECT_EQ(l2, 2);
}

// A phonetic segment that does not read whole is counted as broken, which
// fails the unit; a good one and the text between two segments are not.
TEST(PhonProc, SegmentsThatDoNotReadAreCounted) {
    struct Case {
        const char* text;  // the segment's '+' at position 6
        bool broken;
    } cases[] = {
        {"ab \x11/+hEj\x11/+ c", false},
        {"ab \x11/+h E[+20] j\x11/+ c", false},
        {"ab \x11/+%%\x11/+ c", true},          // nothing in it reads
        {"ab \x11/+hE%j\x11/+ c", true},        // a byte that starts no token
        {"ab \x11/+hEqj\x11/+ c", true},        // a symbol the table lacks
        {"ab \x11/+hE[12 x]\x11/+ c", true},    // an annotation out of form
        {"ab \x11/+([L=it,C=ITA,V=1.01,T=\"Pm(H&T+)\"]bu.on.)\x11/+ c", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Slots s;
        s.put(c.text);
        const std::string text = c.text;
        int16_t first = 6, last = int16_t(text.find('\x11', 6) + 1);
        G2pTakeBrokenSegments();
        G2pSegmentPhonemeProc<&kG2pSwsPhonSymbols>(&s.ctx, &first, &last);
        EXPECT_EQ(G2pTakeBrokenSegments() != 0, c.broken);
    }
    // Between two segments an odd number of marks stands before the focus:
    // it is text, neither converted nor counted.
    Slots s;
    s.put("\x11/+hEj\x11/+%%\x11/+");
    int16_t first = 9, last = 12;
    G2pTakeBrokenSegments();
    EXPECT_FALSE(G2pSegmentPhonemeProc<&kG2pSwsPhonSymbols>(&s.ctx, &first, &last));
    EXPECT_EQ(G2pTakeBrokenSegments(), 0);
}

// Random annotated strings: the conversion never writes past its room and
// reads the whole text when the room suffices.
TEST(PhonConvert, RandomAnnotatedStrings) {
    std::mt19937 rng(1103);
    const char* pieces[] = {"A:", "e&U2", "*!", "*?\\", "h6~", "'2", "[", "]", "(", ")", ",", "+", "-", "12",
                            "0", " ", "x", "&", "%", "*", "\t", "nK", "J", "d&Z", "n~", "65536"};
    for (int round = 0; round < 2000; ++round) {
        std::string in;
        const int n = int(rng() % 20);
        for (int i = 0; i < n; ++i) in += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        const G2pPhonSymbolTable& t = round % 2 ? kG2pSpePhonSymbols : kG2pSwsPhonSymbols;
        const uint16_t room = uint16_t(1 + rng() % 64);
        std::vector<char> out(room + 8, 'Z');
        const uint16_t used = G2pConvertAnnotatedPhonemes(t, out.data(), room, in.c_str());
        ASSERT_LE(used, in.size()) << in;
        const size_t written = std::strlen(out.data());
        ASSERT_LT(written, room) << in;
        for (size_t k = size_t(room); k < out.size(); ++k) ASSERT_EQ(out[k], 'Z') << in;
        std::vector<char> big(4096);
        EXPECT_EQ(G2pConvertAnnotatedPhonemes(t, big.data(), 4096, in.c_str()), in.size()) << in;
        // What fitted is the start of what the whole conversion gives.
        EXPECT_EQ(std::string(big.data()).compare(0, written, out.data()), 0) << in;
    }
}
