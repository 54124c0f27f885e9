// The Spanish build's pieces one by one: eight work slots, its rule
// procedures, lexicons and text table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "g2p/rule_module_file.h"
#include "g2pspe/spe.h"
#include "g2psws/sws.h"
#include "lexpack.h"
#include "rasm.h"

namespace {

// A rule context over eight work slots of 100 positions, all blank.
struct Work {
    // Nine buffers let a slot number index its own buffer directly. Buffer 5 is never bound,
    // matching the missing work slot 5.
    std::vector<std::vector<uint8_t>> buf{9, std::vector<uint8_t>(100, ' ')};
    G2pWorkTracks w{};
    G2pRuleContext ctx{};
    Work() {
        // Each buffer goes in at its slot's record index; for example, slot 1 is at index 0 and
        // slot 6 at index 5.
        for (int s : {0, 1, 2, 3, 4, 6, 7, 8}) w.slot[G2pSlotIndex(s)] = buf[size_t(s)].data();
        w.room = 98;
        ctx.work = &w;
        // A capacity of 100 lets the procedures' focus reach positions 1..100.
        ctx.capacity = 100;
    }
    void put(int slot, const std::string& s) { std::memcpy(buf[size_t(slot)].data(), s.data(), s.size()); }
    std::string get(int slot, size_t n) const {
        // Returns the first n bytes of a slot, blanks included, as text.
        return std::string(buf[size_t(slot)].begin(), buf[size_t(slot)].begin() + long(n));
    }
    // The bounds are copied into locals, so a procedure that moves last does not change the
    // caller's values.
    bool run(G2pRuleProc proc, int16_t first, int16_t last) { return proc(&ctx, &first, &last); }
};

}  // namespace

TEST(SpeSlots, EightWorkSlotsInTheirOrder) {
    // Arrays of the work record run slot 1, 0, 2, 3, 4, 6, 7, 8.
    const int order[] = {1, 0, 2, 3, 4, 6, 7, 8};
    // A slot's record index is its position in this order.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(G2pSlotIndex(order[i]), i) << order[i];
    EXPECT_FALSE(G2pIsWorkSlot(5));
    EXPECT_FALSE(G2pIsWorkSlot(9));
    Work w;
    for (int s : {6, 7, 8}) EXPECT_EQ(G2pSlotBuffer(&w.ctx, s), w.buf[size_t(s)].data()) << s;
    uint8_t* out = nullptr;
    for (int s : {6, 7, 8}) {
        ASSERT_EQ(G2pSpeGetWorkTrack(&w.ctx, s, &out), kG2pOk);
        EXPECT_EQ(out, w.buf[size_t(s)].data());
    }
    // Slots 0, 1 and 4 are bound but are not scratch slots, and 5 and 9 are not work slots, so
    // each call gives null.
    for (int s : {0, 1, 4, 5, 9}) {
        ASSERT_EQ(G2pSpeGetWorkTrack(&w.ctx, s, &out), kG2pOk);
        EXPECT_EQ(out, nullptr) << s;
    }
}

// An eight-track module B with 64 variables: checks the track-to-slot map
// (1, 0, 2, 3, 4, 6, 7, 8 for tracks 1..8) and that variables above 31 work.
TEST(SpeSlots, EightTrackModuleWithSixtyFourVariablesRuns) {
    // Going by the expectations below, rule set 1 turns the middle b into x through variables
    // above 31. The result reaches slot 8, and a 6 lands under the 'a' in slot 6, which shows the
    // track-to-slot map.
    const auto r = vcrasm::assemble(
        "tracks 8\nclass sym \\15..\\175\nvariables 64\n"
        "set 1\n  rule 5 focus $60 $60 do $60 x\n  use 1 8\n  rule 5 focus $64 do $64\n  use 1 6\n"
        "  rule 5 focus a do 6\n  nop\nend\n");
    ASSERT_TRUE(r.ok) << r.error;
    G2pRuleModuleFile file;
    ASSERT_EQ(file.load(r.bytes), G2pRuleFileError::Ok);
    EXPECT_EQ(file.module().trackCount, 8);
    EXPECT_EQ(file.module().variableCount, 64);

    Work w;
    G2pProgram p;
    p.moduleB = &file.module();
    p.build = {"VCSPEG10", 100, 2776};
    p.moduleBSlots = kG2pSpeModuleBSlots;
    p.moduleBTracks = 8;
    G2pInitModuleB(&w.ctx, p);
    w.put(1, "bba");
    int16_t last = 3;
    G2pApplyRuleSet(&w.ctx, 1, 1, &last);
    EXPECT_EQ(w.get(1, 3), "bxa");
    EXPECT_EQ(w.get(8, 3), "bxa");
    // Only the position of 'a' is written in slot 6, slot 7 is left as it was, and the untouched
    // positions keep their blank fill.
    EXPECT_EQ(w.get(6, 3), "  6");
    EXPECT_EQ(w.get(7, 3), "   ");
}

TEST(SpeProcedures, EachChangesItsSlotOverTheFocus) {
    struct Case {
        const char* name;
        G2pRuleProc proc;
        int in1, in2;           // slots filled before
        const char *text1, *text2;
        int out1, out2;         // slots checked after
        const char *want1, *want2;
    };
    const Case cases[] = {
        {"23 blank to fill", &G2pSpeBlankToFillProc, 2, 7, "N  V ", "abcde", 2, 7, "N~~V~", "abcde"},
        {"24 copy fill", &G2pSpeCopyFillProc, 2, 7, "N~~V~", "abcde", 2, 7, "N~~V~", "a~~d~"},
        {"25 clear intonation", &G2pSpeClearIntonationProc, 4, 0, "\x1E" "a~\x1F" "b", "", 4, 0,
         "\x1E~~\x1F~", ""},
        {"37 clear part of speech", &G2pSpeClearPosProc, 2, 3, "NV Xy", "mm mm", 2, 3, "~~~~~", "mm mm"},
        {"52 take SpeL6", &G2pSpeTakeSpeL6Proc, 1, 6, "abcde", "12345", 1, 6, "a234e", "1\x1E\x1E\x1E" "5"},
        {"75 clear morphology", &G2pSpeClearMorphologyProc, 3, 2, "mm mm", "NV Xy", 3, 2, "~~~~~", "NV Xy"},
    };
    for (const Case& c : cases) {
        Work w;
        w.put(c.in1, c.text1);
        w.put(c.in2, c.text2);
        // Procedure 52 over a focus of three positions, the others over five.
        const bool three = c.proc == &G2pSpeTakeSpeL6Proc;
        // Example for procedure 52: focus 2..4 copies 2, 3 and 4 from slot 6 into slot 1, giving
        // a234e, and leaves 0x1E in those three SpeL6 positions. Positions 1 and 5 keep their
        // bytes.
        EXPECT_TRUE(w.run(c.proc, three ? 2 : 1, three ? 4 : 5)) << c.name;
        EXPECT_EQ(w.get(c.out1, 5), c.want1) << c.name;
        // Procedure 25 has no second slot, so its empty want2 skips the second check.
        if (*c.want2) {
            EXPECT_EQ(w.get(c.out2, 5), c.want2) << c.name;
        }
    }
}

TEST(SpeProcedures, TheTableCallsThemByEntry) {
    const auto& B = kG2pSpeModuleBProcs;
    EXPECT_EQ(B[23], &G2pSpeBlankToFillProc);
    EXPECT_EQ(B[24], &G2pSpeCopyFillProc);
    EXPECT_EQ(B[25], &G2pSpeClearIntonationProc);
    EXPECT_EQ(B[37], &G2pSpeClearPosProc);
    EXPECT_EQ(B[52], &G2pSpeTakeSpeL6Proc);
    EXPECT_EQ(B[75], &G2pSpeClearMorphologyProc);
    // Entries no procedure takes run their rule set.
    EXPECT_EQ(B[6], &G2pRuleSetProc<6>);
    EXPECT_EQ(B[74], &G2pRuleSetProc<74>);
    // Entries 0..2 have neither a procedure nor a rule set.
    EXPECT_EQ(B[0], nullptr);
}

TEST(SpeLexicons, FieldsReachTheExtraSlots) {
    G2pSpeData d;
    // Each packed lexicon starts with a header naming the lexicon number it is built for, followed
    // by a key and its tab-separated fields per line.
    const auto l2 = vclexpack::pack("member SPE 2\nab\\x1E\tAB\tL\tP\t7\n").bytes;
    const auto l9 = vclexpack::pack("member SPE 9\nxyz\tXYZ\t9\t7\n").bytes;
    const auto l11 = vclexpack::pack("member SPE 11\nmesa\tN\t7\tF\t8\n").bytes;
    const auto l12 = vclexpack::pack("member SPE 12\nhola\t1\tI\tM\tx\ty\nadios\t2222222\tI\n").bytes;
    ASSERT_TRUE(d.loadLexicon(2, l2.data(), l2.size())) << d.report;
    ASSERT_TRUE(d.loadLexicon(9, l9.data(), l9.size())) << d.report;
    ASSERT_TRUE(d.loadLexicon(11, l11.data(), l11.size())) << d.report;
    ASSERT_TRUE(d.loadLexicon(12, l12.data(), l12.size())) << d.report;
    // The bytes say lexicon 12, so loading them as lexicon 8 is refused and lexicon 8 stays empty.
    EXPECT_FALSE(d.loadLexicon(8, l12.data(), l12.size()));  // built for another member
    // From here the lexicon procedures read this data, until the pointer is reset at the end of
    // the test.
    G2pSpeUseLexicons(&d);

    const auto& B = kG2pSpeModuleBProcs;
    struct Case {
        const char* what;
        G2pRuleProc proc;
        int flag;
        std::string key;
        int last;                               // 0: a miss
        std::vector<std::pair<int, std::string>> slots;  // slot, text from position 1
    };
    // In the two-field case, adios has five letters but its first field has seven, so the end
    // moves to 7 and slot 1 is padded to adios~~. On a miss, the slots stay blank and the key
    // stays as written.
    const Case cases[] = {
        // Five fields write five slots.
        {"12 five fields", B[21], 12, "hola", 4, {{6, "1~~~"}, {2, "I~~~"}, {3, "M~~~"}, {7, "x~~~"}, {8, "y~~~"}}},
        // Fewer fields: the slots not written are padded with '~' too.
        {"12 two fields", B[21], 12, "adios", 7,
         {{6, "2222222"}, {2, "I~~~~~~"}, {3, "~~~~~~~"}, {7, "~~~~~~~"}, {8, "~~~~~~~"}, {1, "adios~~"}}},
        {"12 miss", B[21], 12, "mesa", 0, {{6, "    "}, {1, "mesa"}}},
        // A key symbol below 33 is looked up 223 higher.
        {"2 low symbol", B[10], 2, "ab\x1E", 3, {{1, "AB~"}, {6, "L~~"}, {2, "P~~"}, {7, "7~~"}}},
        {"9 graphemes", B[20], 9, "xyz", 3, {{0, "XYZ"}, {6, "9~~"}, {7, "7~~"}}},
        {"11 four fields", B[17], 11, "mesa", 4, {{2, "N~~~"}, {7, "7~~~"}, {3, "F~~~"}, {8, "8~~~"}}},
        {"8 not loaded", B[22], 8, "hola", 0, {{1, "hola"}}},
    };
    for (const Case& c : cases) {
        Work w;
        w.put(1, c.key);
        // The focus spans the key written into slot 1.
        int16_t first = 1, last = int16_t(c.key.size());
        const bool hit = c.proc(&w.ctx, &first, &last);
        EXPECT_EQ(hit, c.last != 0) << c.what;
        // A hit also sets the context's flag for that lexicon number, and a miss leaves the flag
        // false.
        EXPECT_EQ(w.ctx.lexiconHit[c.flag], hit) << c.what;
        if (hit) {
            EXPECT_EQ(last, c.last) << c.what;
        }
        for (const auto& [slot, text] : c.slots) EXPECT_EQ(w.get(slot, text.size()), text) << c.what << " slot " << slot;
    }
    G2pSpeUseLexicons(nullptr);
}

TEST(SpeLexicons, PaddingCoversEightSlots) {
    Work w;
    // Indexes from 0: slot 8 was written up to 5, slot 1 up to 1.
    for (int16_t& lw : w.w.lastWritten) lw = 2;
    w.w.lastWritten[G2pSlotIndex(8)] = 5;
    w.w.lastWritten[G2pSlotIndex(1)] = 1;
    // The end is the larger of last (3) and the largest written index (5), so it is 5. Each slot
    // is padded with '~' from after its own written index up to 5: slot 1 gets indexes 2..5, slot
    // 6 gets 3..5 and slot 8 gets nothing.
    EXPECT_EQ(G2pSpeLexPadTracks(&w.w, 0, 3), 5);
    EXPECT_EQ(w.get(1, 7), "  ~~~~ ");
    EXPECT_EQ(w.get(6, 7), "   ~~~ ");
    EXPECT_EQ(w.get(8, 7), "       ");
    // The end is at least last.
    Work v;
    for (int16_t& lw : v.w.lastWritten) lw = 1;
    // With every slot written up to index 1, last (4) is the larger value, so the padding covers
    // indexes 2..4 and 4 is returned.
    EXPECT_EQ(G2pSpeLexPadTracks(&v.w, 0, 4), 4);
    EXPECT_EQ(v.get(7, 6), "  ~~~ ");
}

TEST(SpeText, TheSpanishTableDiffersFromTheSwedishOneWhereItShould) {
    const G2pAnsiTextTable spe = G2pSpeAnsiTextTable(), sws = G2pSwsAnsiTextTable();
    const std::pair<int, const char*> differ[] = {
        {0x80, "EUR"}, {0x8C, "E"}, {0x9C, "e"}, {0x9F, "y"}, {0xA5, "\x9D"}, {0xD8, "0"},
        {0xF8, "o"}, {0xDC, "\x81"}, {0xDF, "ss"},
    };
    const int none[] = {0x10, 0x85, 0x89, 0x95, 0x99, 0xA9, 0xAE, 0xB0, 0xB1, 0xB2, 0xB3, 0xB5, 0xB9, 0xBE, 0xDE, 0xFE};
    // Marks the bytes the Spanish table sets itself; every other byte must agree with the Swedish
    // table.
    std::vector<bool> own(256);
    for (auto [b, text] : differ) {
        ASSERT_NE(spe[b], nullptr) << b;
        EXPECT_STREQ(spe[b], text) << b;
        own[size_t(b)] = true;
    }
    for (int b : none) {
        EXPECT_EQ(spe[b], nullptr) << b;
        own[size_t(b)] = true;
    }
    for (int b = 0; b < 256; ++b) {
        if (own[size_t(b)]) continue;
        // A byte must be null in both tables or set in both, and when set its text must match.
        EXPECT_EQ(spe[b] == nullptr, sws[b] == nullptr) << b;
        if (spe[b] && sws[b]) {
            EXPECT_STREQ(spe[b], sws[b]) << b;
        }
    }
    // The euro sign (either code) gives EUR without blanks.
    for (const char16_t* text : {u"1\u20AC", u"1\u20A0"}) {
        char out[16];
        uint32_t size = sizeof out;
        ASSERT_EQ(G2pWideTextToInternal(spe, text, &size, out, nullptr), kG2pOk);
        EXPECT_STREQ(out, "1EUR");
    }
}
