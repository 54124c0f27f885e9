// The Belgian Dutch routines: converters, rule procedures, the lexicon-word
// frame and the program top.
#include <gtest/gtest.h>

#include "dgf_rig.h"
#include "g2pdub/dub.h"
#include "g2plang/procedures.h"

TEST(DubConverters, PlainTranscriptionIsFramedBeforeTheDriverRuns) {
    ConverterRig rig(kG2pDubLanguage, kFullList);
    ASSERT_EQ(rig.run("Pm(H&T)", "abc"), 0);
    EXPECT_EQ(gGraphemeDriver.calls, 1);
    // The driver sees the framed text whole: its used length is the frame's end.
    EXPECT_EQ(gGraphemeDriver.string, "\x11/abc\x11/");
    EXPECT_EQ(gGraphemeDriver.graphemes.substr(0, 3), "abc");
    EXPECT_EQ(rig.instance->spanLast(), 7);

    // A frame that would pass the track (less the rules' two positions)
    // changes nothing and fails.
    const int cap = kG2pDubLanguage.capacity;
    ASSERT_EQ(rig.run("Pm(H&T)", std::string(size_t(cap - 6), 'a')), 0);
    gGraphemeDriver.calls = 0;
    const std::string over(size_t(cap - 5), 'b');
    EXPECT_EQ(rig.run("Pm(H&T)", over), 1);
    EXPECT_EQ(gGraphemeDriver.calls, 0);
    EXPECT_EQ(rig.track(CG2pInstance::kString, cap - 5), over);
    EXPECT_EQ(rig.instance->spanLast(), cap - 5);
}

TEST(DubConverters, ExtendedTranscriptionGoesThroughTheGraphemeDriver) {
    {
        ConverterRig rig(kG2pDubLanguage, kFullList);
        ASSERT_EQ(rig.run("Pm(H&T+)", "ab\x11/+d\x11/+"), 0);
        EXPECT_EQ(gGraphemeDriver.calls, 1);
        EXPECT_EQ(gGraphemeDriver.string, "ab\x11/+d\x11/+");  // copied, to the text's end
        gGraphemeDriver.result = kG2pInternalError;
        EXPECT_EQ(rig.run("Pm(H&T+)", "ab"), 1);
    }
    ConverterRig empty(kG2pDubLanguage, kFullList, &kEmptyTable);
    EXPECT_EQ(empty.run("Pm(H&T+)", "ab"), 1);
}

TEST(DubConverters, ExtendedOutputComesFromThePhonemeDriver) {
    ConverterRig rig(kG2pDubLanguage, "T=\"Pm(H&T+)\"");
    ASSERT_NE(rig.instance->outputRow(), nullptr);
    ASSERT_EQ(rig.run("Pm(TTS)", "dag"), 0) << gPhonemeDriver.calls << " " << gPhonemeDriver.string;
    EXPECT_EQ(gPhonemeDriver.calls, 1);
    EXPECT_EQ(gPhonemeDriver.string, "dag");
    // The next request finds its tracks again.
    ASSERT_EQ(rig.run("Pm(TTS)", "huis"), 0);
    EXPECT_EQ(gPhonemeDriver.string, "huis");
    gPhonemeDriver.result = kG2pInternalError;
    EXPECT_EQ(rig.run("Pm(TTS)", "dag"), 1);
    ConverterRig empty(kG2pDubLanguage, "T=\"Pm(H&T+)\"", &kEmptyTable);
    EXPECT_EQ(empty.run("Pm(TTS)", "dag"), 1);
}

TEST(DubProcedures, AccentProcedure) {
    struct Case {
        const char* what;
        std::string slot2;
        int last;
        std::string want2;
    };
    for (const Case& c : std::vector<Case>{
             {"the accent goes to the first symbol two after it", "\x11@~2 x", 6, "\x11@~2 2"},
             {"then '~' to the span end", "\x11@2 xyz", 7, "\x11@2 2~~"},
             {"blanks and '~' are skipped", "\x11@2 ~ ~q", 8, "\x11@2 ~ ~2"},
             {"nothing to skip to: two after it", "\x11@2 ~ ", 6, "\x11@2 2~"},
         }) {
        SlotRig rig;
        rig.put(1, std::string(size_t(c.last), 'p'));
        rig.put(2, c.slot2);
        int16_t f = 1, l = int16_t(c.last);
        EXPECT_TRUE(G2pDubAccentProc(&rig.ctx, &f, &l)) << c.what;
        EXPECT_EQ(rig.get(2, c.last), c.want2) << c.what;
        EXPECT_EQ(l, c.last) << c.what;
    }

    // A second '@' before an H copies slot 3 over slot 1 up to '&' or a blank.
    SlotRig rig;
    rig.put(1, "abcdefgh");
    rig.put(2, "\x11@@ H   ");
    rig.put(3, "12345~&9");
    int16_t f = 1, l = 8;
    EXPECT_TRUE(G2pDubAccentProc(&rig.ctx, &f, &l));
    EXPECT_EQ(rig.get(1, 8), "abc45~gh");  // positions P - 1 .. E - 1
    EXPECT_EQ(rig.get(2, 8), "\x11@@ H   ");
}

TEST(DubProcedures, AccentBeforeAnAccentedPairRunsRuleSet55) {
    const std::string source = "tracks 4\nset 55\n  rule 5 focus p do q\nend\n";
    ProgramRig rig(source, kG2pDubModuleBProcs.data(), kG2pDubProcsB, "VCDUBG10");
    rig.put(1, "ppppppppppp");
    rig.put(2, "\x11@2 H~ab/~2");
    int16_t f = 1, l = 11;
    EXPECT_TRUE(G2pDubAccentProc(&rig.ctx, &f, &l));
    EXPECT_EQ(rig.get(1, 11), "pppqqqqqqqq");  // from P - 1 = 4 to the end
    EXPECT_EQ(rig.get(2, 11), "\x11@2 H~ab/~2");  // the accent is not written
}

TEST(DubProcedures, ClearSlot2AndTheLexiconFrame) {
    SlotRig rig;
    for (int s = 0; s < 5; ++s) rig.put(s, "abcxy");
    int16_t f = 2, l = 3;
    EXPECT_TRUE(G2pDubClearSlot2Proc(&rig.ctx, &f, &l));
    EXPECT_EQ(rig.get(2, 5), "a~~xy");

    for (int s = 0; s < 5; ++s) rig.put(s, "abc");
    f = 1;
    l = 3;
    G2pDubFrameLexWord(&rig.ctx, &f, &l);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(l, 7);
    EXPECT_EQ(rig.get(1, 7), "\x10\x17" "abc\x17\x10");
    for (int s : {0, 2, 3}) EXPECT_EQ(rig.get(s, 7), "~~abc~~") << s;
    EXPECT_EQ(rig.get(4, 7), "abc    ");  // slot 4 stays

    // No room left for the frame: nothing moves, the rule set ends.
    rig.ctx.capacity = 10;
    for (int s = 0; s < 5; ++s) rig.put(s, "abcde");
    f = 1;
    l = 5;
    G2pDubFrameLexWord(&rig.ctx, &f, &l);
    EXPECT_EQ(l, 5);
    EXPECT_EQ(rig.ctx.overflow, 1);
    EXPECT_EQ(rig.get(1, 5), "abcde");
}

TEST(DubProgram, ProcedureTablesAndTheProgramTop) {
    const auto& b = kG2pDubModuleBProcs;
    for (int k : {0, 1, 2}) EXPECT_EQ(b[size_t(k)], nullptr) << k;
    EXPECT_EQ(b[23], &G2pCompoundProc<&kG2pDubCompound>);
    EXPECT_EQ(b[33], &G2pDubWordLexProc);
    EXPECT_EQ(b[22], &G2pBracketProc);
    EXPECT_EQ(b[24], &G2pDubClearSlot2Proc);
    EXPECT_EQ(b[53], &G2pDubAccentProc);
    EXPECT_EQ(b[3], &G2pRuleSetProc<3>);
    EXPECT_EQ(b[64], &G2pRuleSetProc<64>);
    EXPECT_EQ(kG2pDubModuleAProcs[3], &G2pRuleSetProc<3>);
    EXPECT_EQ(kG2pDubModuleAProcs[6], &G2pRuleSetProc<6>);

    // Entries 9 and 11 always report FALSE, 56, 60 and 61 always TRUE; 54 and
    // 62 copy slot 3 over slot 1 and slot 1 over slot 0.
    const std::string source = "tracks 4\nset 9\n  rule 5 focus a do b\nend\nset 56\n  rule 5 focus z do z\nend\n";
    ProgramRig rig(source, b.data(), kG2pDubProcsB, "VCDUBG10");
    rig.put(1, "a");
    int16_t one = 1, end = 1;
    EXPECT_FALSE(b[9](&rig.ctx, &one, &end));
    EXPECT_EQ(rig.get(1, 1), "b");  // applied all the same
    EXPECT_TRUE(b[56](&rig.ctx, &one, &end));  // applied nothing
    rig.put(1, "abc");
    rig.put(3, "xyz");
    int16_t f = 1, l = 3;
    EXPECT_TRUE(b[54](&rig.ctx, &f, &l));
    EXPECT_EQ(rig.get(1, 3), "xyz");
    EXPECT_TRUE(b[62](&rig.ctx, &f, &l));
    EXPECT_EQ(rig.get(0, 3), "xyz");

    // The top: entry 62, then sets 28, 58, 59, 61 and 38.
    G2pRuleProc script[200] = {};
    script[128] = scriptedSet<28>;
    script[158] = scriptedSet<58>;
    script[159] = scriptedSet<59>;
    script[161] = scriptedSet<61>;
    script[138] = scriptedSet<38>;
    ProgramRig top(setsCallingScript({28, 58, 59, 61, 38}), script, 200, "VCDUBG10");
    top.put(1, "x");
    gSetLog.clear();
    gSetScript.clear();
    EXPECT_TRUE(G2pDubRuleMain(&top.ctx, &top.first, &top.last));
    EXPECT_EQ(gSetLog, (std::vector<int>{28, 58, 59, 61, 38}));
    EXPECT_EQ(top.get(0, 1), "x");
}
