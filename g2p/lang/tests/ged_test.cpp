// The German routines: converters with the sharp s, the word-lexicon check,
// the slot copy and the program top.
#include <gtest/gtest.h>

#include "dgf_rig.h"
#include "g2pged/ged.h"
#include "g2plang/lexicons.h"
#include "g2plang/procedures.h"
#include "lexpack.h"

namespace {

// The byte 0xE1 here is the sharp s that the converter tests rewrite.
const std::string kStrasse = "stra\xE1" "e";

}  // namespace

// The phoneme converter writes each sharp s as "ss". For kStrasse, 6 bytes become 8: one position
// for the second s and one for the h after the single vowel. The driver finds that text in both
// tracks, and spanLast moves to 8.
TEST(GedConverters, SharpSIsWrittenAsTwoLettersBeforeTheDriverRuns) {
    ConverterRig rig(kG2pGedLanguage, "T=\"Pm(H&T+)\"");
    ASSERT_EQ(rig.run("Pm(TTS)", kStrasse), 0);
    EXPECT_EQ(gPhonemeDriver.calls, 1);
    // A single vowel letter before it is long: an h marks it.
    EXPECT_EQ(gPhonemeDriver.string, "strahsse");  // all eight letters
    EXPECT_EQ(gPhonemeDriver.graphemes, "strahsse");
    EXPECT_EQ(rig.instance->spanLast(), 8);
    const struct {
        std::string text, rules;
    } cases[] = {
        {"Fu\xE1", "Fuhss"},
        {"gr\x94\xE1" "er", "gr\x94hsser"},
        {"hei\xE1" "t", "heisst"},         // diphthongs and ie are long already
        {"Gie\xE1" "en", "Giessen"},
        {"\xE1" "a", "ssa"},               // no vowel before it
        {"a \xE1", "a ss"},
    };
    // One rig serves every case, so each run must rewrite its own text afresh and leave nothing
    // from the run before.
    for (const auto& c : cases) {
        ASSERT_EQ(rig.run("Pm(TTS)", c.text), 0);
        EXPECT_EQ(gPhonemeDriver.string, c.rules);
    }
    // A code below the internal range is a blank here.
    ASSERT_EQ(rig.run("Pm(TTS)", "ab\x02" "c"), 0);
    EXPECT_EQ(gPhonemeDriver.string, "ab c");

    // The grapheme converter, which the engine's text reaches, takes the
    // sharp s as the rules need it (the long vowel before it marked); any
    // other code outside the internal range fails it before the driver runs.
    ConverterRig full(kG2pGedLanguage, kFullList);
    // Both bad codes fail the grapheme converter, and the driver's call count stays 0 across the
    // two runs.
    EXPECT_EQ(full.run("Pm(TTS)", "ab\x02" "c"), 1);
    EXPECT_EQ(full.run("Pm(TTS)", "a\xE2"), 1);
    EXPECT_EQ(gGraphemeDriver.calls, 0);
    // After the failures, a plain word reaches the driver once and unchanged.
    ASSERT_EQ(full.run("Pm(TTS)", "haus"), 0);
    EXPECT_EQ(gGraphemeDriver.calls, 1);
    EXPECT_EQ(gGraphemeDriver.string, "haus");
    EXPECT_EQ(gGraphemeDriver.graphemes, "haus");
    for (const auto& c : cases) {
        ASSERT_EQ(full.run("Pm(TTS)", c.text), 0);
        EXPECT_EQ(gGraphemeDriver.string, c.rules);
    }
    ASSERT_EQ(full.run("Pm(TTS)", kStrasse), 0);
    EXPECT_EQ(gGraphemeDriver.string, "strahsse");
}

// Here room = capacity - 2. fits is room - 2 letters plus one sharp s, which grows to room
// exactly. over is room - 3 letters plus two sharp s, giving room - 3 + 4 = room + 1. That fails
// before the driver, and the string track and span keep the input as given. With an h: room - 4 +
// 1 + 3 = room fits, while room - 3 + 1 + 3 is one over.
TEST(GedConverters, GrowthPastTheTrackFailsAndChangesNothing) {
    ConverterRig rig(kG2pGedLanguage, "T=\"Pm(H&T+)\"");
    const int room = kG2pGedLanguage.capacity - 2;  // the rules frame the text with two positions
    const std::string fits = std::string(size_t(room - 2), 'a') + "\xE1";
    ASSERT_EQ(rig.run("Pm(TTS)", fits), 0);
    EXPECT_EQ(int(gPhonemeDriver.string.size()), room);
    gPhonemeDriver.calls = 0;
    const std::string over = std::string(size_t(room - 3), 'a') + "\xE1\xE1";
    EXPECT_EQ(rig.run("Pm(TTS)", over), 1);
    EXPECT_EQ(gPhonemeDriver.calls, 0);
    EXPECT_EQ(rig.track(CG2pInstance::kString, int(over.size())), over);
    EXPECT_EQ(rig.instance->spanLast(), int(over.size()));
    // The h of a long vowel counts too.
    const std::string longFits = std::string(size_t(room - 4), 'b') + "a\xE1";
    ASSERT_EQ(rig.run("Pm(TTS)", longFits), 0);
    EXPECT_EQ(int(gPhonemeDriver.string.size()), room);
    const std::string longOver = std::string(size_t(room - 3), 'b') + "a\xE1";
    EXPECT_EQ(rig.run("Pm(TTS)", longOver), 1);
    EXPECT_EQ(rig.track(CG2pInstance::kString, int(longOver.size())), longOver);
}

namespace {

// German lexicon 2 holding the given entries, in use while it lives.
struct GermanLexicon {
    // Packs the entries as member 2 of the German lexicons and loads them. It then points the
    // global German lexicon data at them. The destructor clears that pointer, so no later test
    // reaches this object after it is gone.
    G2pLanguageData data{kG2pGedSpec};
    explicit GermanLexicon(const std::string& entries) {
        vclexpack::Result r = vclexpack::pack("member GED 2\n" + entries);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(data.loadLexicon(2, r.bytes.data(), r.bytes.size())) << data.report;
        gG2pGedLexData = &data;
    }
    ~GermanLexicon() { gG2pGedLexData = nullptr; }
};

}  // namespace

TEST(GedProcedures, WordLexiconCheck) {
    struct Case {
        const char* what;
        std::string entries, text;
        bool hit;
        int first;
        std::string slot1;  // positions 1 .. the new last
    };
    // A hit is framed by 0x10 0x17 ... 0x17 0x10, with the reading padded with '~' to the matched
    // text's length. For example, "Haus" gives "h@s~", and "Haus." with its dot gives "Y~~~~".
    // When the dot was left out of the match, it comes back after the frame. Signs in front of the
    // word move first, as "(" moves it to 2. The whole text with its dot beats lower case without
    // it, and lower case with the dot beats lower case without.
    for (const Case& c : std::vector<Case>{
             {"a dot after a word in lower case comes back", "haus\th@s\tN\n", "Haus.", true, 1,
              "\x10\x17h@s~\x17\x10."},
             {"signs around it stay around the frame", "haus\th@s\tN\n", "(Haus)", true, 2,
              "(\x10\x17h@s~\x17\x10)"},
             {"the word as written without its dot", "Haus\tX\tN\n", "Haus.", true, 1, "\x10\x17X~~~\x17\x10."},
             {"lower case with its dot before without", "haus.\tY\tN\nhaus\tZ\tN\n", "Haus.", true, 1,
              "\x10\x17Y~~~~\x17\x10"},
             {"the text as it is first", "Haus.\tW\tN\nhaus\tZ\tN\n", "Haus.", true, 1, "\x10\x17W~~~~\x17\x10"},
             {"no hit: the text comes back", "haus\th@s\tN\n", "Hund.", false, 1, "Hund."},
             {"no hit and nothing to lower", "haus\th@s\tN\n", "hund", false, 1, "hund"},
             {"signs only", "haus\th@s\tN\n", "((", false, 1, "(("},
         }) {
        GermanLexicon lex(c.entries);
        SlotRig rig;
        rig.put(1, c.text);
        // On a hit, l comes back as the new last position, which covers the frame. On a miss, the
        // text is returned as it came.
        int16_t f = 1, l = rig.last;
        EXPECT_EQ(G2pGedWordLexProc(&rig.ctx, &f, &l), c.hit) << c.what;
        EXPECT_EQ(f, c.first) << c.what;
        EXPECT_EQ(rig.get(1, l), c.slot1) << c.what;
        EXPECT_EQ(rig.ctx.lexiconHit[2], c.hit) << c.what;
    }
}

// With a capacity of 10 the framed hit has no room, so the procedure raises the overflow flag. Its
// return value is not checked here.
TEST(GedProcedures, AHitWithoutRoomForTheFrameEndsTheRuleSet) {
    GermanLexicon lex("haus\th@s\tN\n");
    SlotRig rig;
    rig.ctx.capacity = 10;
    rig.put(1, "Haus.");
    int16_t f = 1, l = 5;
    G2pGedWordLexProc(&rig.ctx, &f, &l);
    EXPECT_EQ(rig.ctx.overflow, 1);
}

// Entries 0 to 2 are empty. The compound, bracket, word-lexicon and copy procedures sit at fixed
// entries, and the lexicon procedures carry their lexicon numbers. The wrappers report TRUE,
// report FALSE, or pass on the set's result.
TEST(GedProgram, ProcedureTablesAndTheProgramTop) {
    const auto& b = kG2pGedModuleBProcs;
    for (int k : {0, 1, 2}) EXPECT_EQ(b[size_t(k)], nullptr) << k;
    EXPECT_EQ(b[42], &G2pCompoundProc<&kG2pGedCompound>);
    EXPECT_EQ(b[5], &G2pBracketProc);
    EXPECT_EQ(b[8], &G2pGedWordLexProc);
    EXPECT_EQ(b[41], &G2pGedCopyPhonemesProc);
    EXPECT_EQ(b[15], &G2pGedLexProc<5>);
    EXPECT_EQ(b[27], &G2pGedLexProc<1>);
    EXPECT_EQ(b[39], &G2pGedLexProc<3>);
    EXPECT_EQ(b[10], &G2pRuleSetFalse<10>);
    EXPECT_EQ(b[11], &G2pRuleSetTrue<11>);
    EXPECT_EQ(b[35], &G2pRuleSetTrue<35>);
    EXPECT_EQ(b[46], &G2pRuleSetProc<46>);

    // Positions count from 1, so f = 2 and l = 3 copy "bc" from slot 1 into slot 0's second and
    // third characters. The rest of slot 0 stays "w" and "z".
    SlotRig copy;
    copy.put(1, "abcd");
    copy.put(0, "wxyz");
    int16_t f = 2, l = 3;
    EXPECT_TRUE(G2pGedCopyPhonemesProc(&copy.ctx, &f, &l));
    EXPECT_EQ(copy.get(0, 4), "wbcz");

    // The German top runs set 20 and then set 37, and reports TRUE when neither raises the module
    // flag.
    G2pRuleProc script[200] = {};
    script[120] = scriptedSet<20>;
    script[137] = scriptedSet<37>;
    ProgramRig top(setsCallingScript({20, 37}), script, 200, "VCGEDG10");
    top.put(1, "x");
    gSetLog.clear();
    gSetScript.clear();
    EXPECT_TRUE(G2pGedRuleMain(&top.ctx, &top.first, &top.last));
    EXPECT_EQ(gSetLog, (std::vector<int>{20, 37}));
}
