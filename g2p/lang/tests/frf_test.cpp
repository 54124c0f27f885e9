// The French program top and lexicon sequence, and the framework values in
// which the French build differs (with the Belgian Dutch one's track ids).
#include <gtest/gtest.h>

#include "dgf_rig.h"
#include "g2pdub/dub.h"
#include "g2pfrf/frf.h"
#include "g2pged/ged.h"
#include "g2plang/lexicons.h"
#include "g2plang/procedures.h"

namespace {

// Entry 100 + N holds scriptedSet<N>, since each assembled set N calls procedure 100 + N. The
// table is static and is filled once, when entry 149 is still empty. Every FrenchRig shares it, so
// a test that swaps an entry must put it back before it ends.
G2pRuleProc* scriptProcs() {
    static G2pRuleProc t[200] = {};
    if (t[149]) return t;
    t[149] = scriptedSet<49>;
    t[106] = scriptedSet<6>;
    t[165] = scriptedSet<65>;
    t[155] = scriptedSet<55>;
    t[117] = scriptedSet<17>;
    t[156] = scriptedSet<56>;
    t[157] = scriptedSet<57>;
    t[158] = scriptedSet<58>;
    t[159] = scriptedSet<59>;
    t[160] = scriptedSet<60>;
    t[161] = scriptedSet<61>;
    t[162] = scriptedSet<62>;
    return t;
}

// Assembles one set for each number the French top or lexicon sequence may run, under the French
// build.
struct FrenchRig : ProgramRig {
    FrenchRig()
        : ProgramRig(setsCallingScript({49, 6, 65, 55, 17, 56, 57, 58, 59, 60, 61, 62}), scriptProcs(), 200,
                     "VCFRFG10") {
        // The 'x' is where each set's rule calls its procedure. The log and scripts are then
        // emptied, so each rig starts from an empty record with no flags scripted.
        put(1, "x");
        gSetLog.clear();
        gSetScript.clear();
    }
};

// Sets the module flag when rule set N runs.
template <int N>
bool stopAt(G2pRuleContext* ctx, int16_t* f, int16_t* l) {
    // Logs and sets lexicon flags as the plain scripted set does, then raises the module flag. The
    // program top sees the flag once this set returns. It reports true whatever the script says.
    scriptedSet<N>(ctx, f, l);
    ctx->moduleFlag = 1;
    return true;
}

}  // namespace

// With no flag raised, the top first copies slot 1 over slot 0, turning the 'g' into 'x'. It then
// runs sets 49, 6, 65, 55 and 17 in that order and reports TRUE.
TEST(FrfProgram, RuleMainRunsItsSetsInOrderUntilTheModuleFlag) {
    FrenchRig rig;
    rig.put(0, "g");
    EXPECT_TRUE(G2pFrfRuleMain(&rig.ctx, &rig.first, &rig.last));
    EXPECT_EQ(gSetLog, (std::vector<int>{49, 6, 65, 55, 17}));
    EXPECT_EQ(rig.get(0, 1), "x");  // entry 67 first

    // Set before the start: the copy, then FALSE.
    FrenchRig stopped;
    stopped.put(0, "g");
    // A flag already raised still lets the copy happen, but no set runs and the result is FALSE.
    stopped.ctx.moduleFlag = 1;
    EXPECT_FALSE(G2pFrfRuleMain(&stopped.ctx, &stopped.first, &stopped.last));
    EXPECT_TRUE(gSetLog.empty());
    EXPECT_EQ(stopped.get(0, 1), "x");

    // Set by a step: the program ends after it.
    G2pRuleProc* t = scriptProcs();
    // Set 65 now raises the flag, so the log ends at 65 and sets 55 and 17 never run. The entry is
    // restored afterwards, so later rigs over the shared table get the plain set again.
    t[165] = stopAt<65>;
    FrenchRig third;
    EXPECT_FALSE(G2pFrfRuleMain(&third.ctx, &third.first, &third.last));
    EXPECT_EQ(gSetLog, (std::vector<int>{49, 6, 65}));
    t[165] = scriptedSet<65>;
}

TEST(FrfProgram, LexiconSequenceFollowsTheHitsOfLexicons7To9) {
    struct Case {
        const char* what;
        std::map<int, ScriptStep> script;
        std::vector<int> log;
    };
    // Set 58 always runs first. If lexicon 7 missed, 62 ends the sequence. With 7 alone, 59 runs,
    // and 60 follows if 59 applies. With 8 or 9 present, 57 runs; if it applies, 56 and 61 end the
    // sequence. With 7 and 9, and 57 failing, 59 and 57 run again before 62. The sequence reports
    // FALSE in every case shown.
    for (const Case& c : std::vector<Case>{
             {"lexicon 7 did not hit", {}, {58, 62}},
             {"7 without 8 or 9", {{58, {{7}, true}}}, {58, 59, 62}},
             {"7 without 8 or 9, set 59 applies", {{58, {{7}, true}}, {59, {{}, true}}}, {58, 59, 60, 62}},
             {"7 and 8, set 57 applies at once", {{58, {{7, 8}, true}}, {57, {{}, true}}}, {58, 57, 56, 61}},
             {"7 and 9, set 57 does not apply", {{58, {{7, 9}, true}}}, {58, 57, 59, 57, 62}},
             {"9 comes with set 59, then 57 applies", {{58, {{7}, true}}, {59, {{9}, true}}, {57, {{}, true}}},
              {58, 59, 60, 57, 56, 61}},
         }) {
        FrenchRig rig;
        gSetScript = c.script;
        // Presetting all three hits means a case passes only if earlier hits are ignored. The
        // scripted flags are then the only hits the sequence acts on, as in the first case, where
        // a preset 7 still leads straight to 62.
        for (int k : {7, 8, 9}) rig.ctx.lexiconHit[k] = 1;  // cleared first
        EXPECT_FALSE(G2pFrfLexSequenceProc(&rig.ctx, &rig.first, &rig.last)) << c.what;
        EXPECT_EQ(gSetLog, c.log) << c.what;
    }
}

// Entries 0 to 2 are empty. The lexicon procedures sit at fixed entries with their lexicon numbers
// as template arguments. The rule-set wrappers either report TRUE, report FALSE, or pass on the
// set's own result.
TEST(FrfProgram, ProcedureTables) {
    const auto& b = kG2pFrfModuleBProcs;
    for (int k : {0, 1, 2}) EXPECT_EQ(b[size_t(k)], nullptr) << k;
    EXPECT_EQ(b[51], &G2pFrfLexSequenceProc);
    EXPECT_EQ(b[25], &G2pFrfLexProc<2>);
    EXPECT_EQ(b[33], &G2pFrfLexProc<7>);
    EXPECT_EQ(b[63], &G2pFrfLexProc<1>);
    EXPECT_EQ(b[66], &G2pFrfLexProc<11>);
    EXPECT_EQ(b[5], &G2pRuleSetTrue<5>);
    EXPECT_EQ(b[64], &G2pRuleSetTrue<64>);
    EXPECT_EQ(b[52], &G2pRuleSetFalse<52>);
    EXPECT_EQ(b[72], &G2pRuleSetProc<72>);
    EXPECT_EQ(kG2pFrfModuleAProcs[4], &G2pRuleSetProc<4>);
}

// The language data built from the French spec carries capacity 1024 and intonation track 17. A
// rule context begun on it sizes its list and its slots to that capacity.
TEST(FrfFramework, TheFrenchBuildWorksWith1024Positions) {
    G2pLanguageData data(kG2pFrfSpec);
    data.finish();
    EXPECT_EQ(data.program.build.capacity, 1024);
    EXPECT_EQ(data.program.intonationTrack, 17);
    G2pModule module;
    module.heap = G2pHeapOpen();
    module.program = &data.program;
    ASSERT_EQ(G2pRuleContextBegin(&module), kG2pOk);
    EXPECT_EQ(module.list->capacity, 1024);
    EXPECT_EQ(module.ctx->capacity, 1024);
    // The slot is 1500 bytes long, so clearing it is seen to stop at the capacity: position 1023
    // becomes a blank and 1024 keeps its 'x'.
    std::vector<uint8_t> slot(1500, 'x');
    G2pBindSlot(module.ctx, 3, slot.data());
    G2pClearSlot(module.ctx, 3);
    EXPECT_EQ(slot[1023], ' ');
    EXPECT_EQ(slot[1024], 'x');
    G2pRuleContextEnd(&module);

    // The instance's tracks hold 1024 positions; the interpreter's bound
    // is the build's.
    ConverterRig rig(kG2pFrfLanguage, kFullList);
    EXPECT_EQ(rig.instance->capacity(), 1024);
    G2pTrackItem* item;
    uint16_t cap;
    // The intonation track, 17, is sized to the same 1024 positions as the instance.
    ASSERT_EQ(CTrackTable::Get(rig.instance->table(), 17, &item, &cap), kG2pOk);
    EXPECT_EQ(item->capacity, 1024);
    EXPECT_EQ(G2pFindBuildParams("VCFRFG10")->capacity, 1024);
}

// Both builds share this element-size table. Tracks 15 and 17 hold one byte, 18 holds two, and 19
// holds index entries. Tracks 16 and 23 are invalid, so adding track 16, or retyping 17 to 16,
// fails.
TEST(FrfFramework, ElementSizesOfTheBelgianDutchAndFrenchBuilds) {
    for (const G2pLanguage* l : {&kG2pDubLanguage, &kG2pFrfLanguage}) {
        CTrackTable* t = nullptr;
        ASSERT_EQ(CTrackTable::Create(0, G2pHeapOpen(), &t), kG2pOk);
        t->sizes = l->elementSizes;
        EXPECT_EQ(CTrackTable::ElementSize(t, 15), 1);
        EXPECT_EQ(CTrackTable::ElementSize(t, 17), 1);
        EXPECT_EQ(CTrackTable::ElementSize(t, 18), 2);
        EXPECT_EQ(CTrackTable::ElementSize(t, 19), kG2pIndexEntrySize);
        EXPECT_EQ(CTrackTable::ElementSize(t, 16), kG2pInvalidElementSize);
        EXPECT_EQ(CTrackTable::ElementSize(t, 23), kG2pInvalidElementSize);
        EXPECT_NE(CTrackTable::Add(t, 16, 10), kG2pOk);
        ASSERT_EQ(CTrackTable::Add(t, 17, 10), kG2pOk);
        EXPECT_NE(CTrackTable::Retype(t, 17, 16), kG2pOk);
        // Counts are not derived from a two-byte track 18.
        ASSERT_EQ(CTrackTable::Add(t, 12, 10), kG2pOk);
        ASSERT_EQ(CTrackTable::Add(t, 18, 10), kG2pOk);
        EXPECT_EQ(CTrackTable::Derive(t, 12), kG2pOk);
        CTrackTable::Destroy(t);
    }
    EXPECT_EQ(kG2pGedLanguage.elementSizes->size[23], 2);  // German keeps 16 and adds 23
}
