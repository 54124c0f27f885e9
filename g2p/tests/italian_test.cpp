/*
 * Tests the Italian rule program piece by piece and then with its data. ModuleRig assembles rule
 * source with vcrasm, loads it with a procedure table as module B and binds it to a SlotRig's
 * context, so a test can call a procedure directly or apply a set through the rules and read the
 * work slots back. Scripted procedures stand in for sets 39..45 to follow G2pIterateProc's order
 * of calls, and the Demonstration fixture loads the module's folder, installs its program, and
 * drives graphemes or module A over a track table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>

#include "g2p/italian.h"
#include "italian_rig.h"
#include "lexpack.h"
#include "rasm.h"

namespace {

// Assembles a module from source and makes it the context's module B.
struct ModuleRig : SlotRig {
    // file owns the loaded module that program.moduleB points into, so it is declared first and
    // lives as long as program.
    G2pRuleModuleFile file;
    G2pProgram program;
    explicit ModuleRig(const std::string& source, const G2pRuleProc* procs = kG2pItalianModuleBProcs,
                       uint16_t count = kG2pItalianProcsB) {
        vcrasm::Result r = vcrasm::assemble(source);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(file.load(r.bytes, procs, count), G2pRuleFileError::Ok);
        program.moduleB = &file.module();
        program.build = *G2pFindBuildParams("VCITIG10");
        // G2pInitModuleB gets the program only once file.load has filled the module and build
        // holds the VCITIG10 parameters.
        G2pInitModuleB(&ctx, program);
    }
    // Applies one set over the span first..last and lets the set move last when it changes the
    // text length.
    bool apply(uint16_t set) { return G2pApplyRuleSet(&ctx, set, first, &last); }
};

// Every set N named calls procedure 100 + N at an 'x' (or, with call 0,
// rewrites 'a' to 'b').
std::string setsCalling(std::initializer_list<int> sets, int call) {
    // e.g. setsCalling({3}, 0) gives tracks 4, then set 3 with rule 5 focus a do b, a nop and end;
    // with call 1, set 3 holds rule 7 focus x do call 103 instead.
    std::string s = "tracks 4\n";
    for (int n : sets) {
        s += "set " + std::to_string(n) + "\n";
        s += call ? "  rule 7 focus x do call " + std::to_string(100 + n) + "\n"
                  : "  rule 5 focus a do b\n";
        s += "  nop\nend\n";
    }
    return s;
}

}  // namespace

TEST(ItalianProgram, ProcedureTablesFollowTheModuleLayout) {
    // Among the entries checked, module A's table holds only sets 3 and 6; 0, 1, 2 and 7 are
    // empty.
    for (int k : {0, 1, 2, 7}) EXPECT_EQ(kG2pItalianModuleAProcs[k], nullptr) << k;
    EXPECT_EQ(kG2pItalianModuleAProcs[3], &G2pRuleSet3);
    EXPECT_EQ(kG2pItalianModuleAProcs[6], &G2pRuleSet6);
    const G2pRuleProc* b = kG2pItalianModuleBProcs;
    for (int k : {0, 1, 2}) EXPECT_EQ(b[k], nullptr);
    // Module B entries that are not set wrappers, keyed by index.
    std::map<int, G2pRuleProc> special = {
        {6, G2pLex11Proc}, {7, G2pLex7Proc}, {8, G2pLex9Proc}, {9, G2pIterateProc},
        {19, G2pLex2Proc}, {20, G2pLex10Proc}, {21, G2pLex8Proc}, {30, G2pSwapTracksProc},
        {31, G2pAccentProc}, {36, G2pLex13Proc}, {37, G2pLex15Proc}, {38, G2pLex14Proc},
        {46, G2pLex1Proc}, {47, G2pLex3Proc}, {48, G2pLex4Proc}, {49, G2pLex5Proc},
        {50, G2pLex6Proc}, {51, G2pLex12Proc}, {54, G2pBracketProc}};
    for (auto [k, p] : special) EXPECT_EQ(b[k], p) << k;
    // Every other entry is the wrapper of the set with its number.
    ModuleRig rig(setsCalling({3, 4, 5, 10, 11, 12, 13, 14, 15, 16, 17, 18, 22, 23, 24, 25, 26, 27, 28,
                               29, 32, 34, 35, 39, 40, 41, 42, 43, 44, 45, 52, 53, 57, 59, 60, 61, 64},
                              0));
    // For each remaining index the wrapper runs the set of that number, which turns 'a' into 'b'
    // in xa and reports that it applied; the six indexes skipped are tested next.
    for (int k = 3; k < kG2pItalianProcsB; ++k) {
        if (special.count(k) || k == 33 || k == 55 || k == 56 || k == 58 || k == 62 || k == 63) continue;
        rig.put(1, "xa");
        EXPECT_TRUE(b[k](&rig.ctx, &rig.first, &rig.last)) << k;
        EXPECT_EQ(rig.get(1), "xb") << k;
    }
}

TEST(ItalianProgram, AlwaysTrueAndAlwaysFalseWrappers) {
    // Sets 33, 55, 62, 63 apply nothing here; 56 and 58 rewrite 'a'.
    std::string src = "tracks 4\nset 33\n  nop\nend\nset 55\n  nop\nend\nset 62\n  nop\nend\n"
                      "set 63\n  nop\nend\n"
                      "set 56\n  rule 5 focus a do b\n  nop\nend\nset 58\n  rule 5 focus a do b\n  nop\nend\n";
    // Set 100 + n holds one rule whose action calls procedure n, to see how the wrapper's result
    // decides whether that rule applies.
    for (int via : {33, 55, 62, 63, 56, 58})
        src += "set " + std::to_string(via + 100) + "\n  rule 7 focus ... do call " + std::to_string(via) +
               "\n  nop\nend\n";
    ModuleRig rig(src);
    for (int n : {33, 55, 62, 63}) {
        rig.put(1, "xyz");
        EXPECT_TRUE(kG2pItalianModuleBProcs[n](&rig.ctx, &rig.first, &rig.last)) << n;
        EXPECT_TRUE(rig.apply(uint16_t(n + 100))) << "a rule calling " << n << " always applies";
    }
    for (int n : {56, 58}) {
        rig.put(1, "xa");
        EXPECT_FALSE(kG2pItalianModuleBProcs[n](&rig.ctx, &rig.first, &rig.last)) << n;
        EXPECT_EQ(rig.get(1), "xb");  // the set did run
        rig.put(1, "xa");
        // The wrapper still ran set n, as the b shows, yet the rule calling it reports that
        // nothing applied.
        EXPECT_FALSE(rig.apply(uint16_t(n + 100))) << "a rule calling " << n << " never applies";
        EXPECT_EQ(rig.get(1), "xb");
    }
}

TEST(ItalianProgram, MainAppliesItsFourSetsInOrderAndAlwaysReportsSuccess) {
    // Each set appends its mark where the previous one left the end.
    ModuleRig rig("tracks 4\n"
                  "set 64\n  rule 5 focus x do x 1\n  nop\nend\n"
                  "set 35\n  rule 5 focus 1 do 1 2\n  nop\nend\n"
                  "set 16\n  rule 5 focus 2 do 2 3\n  nop\nend\n"
                  "set 5\n  rule 5 focus 3 do 3 4\n  nop\nend\n");
    rig.put(1, "x");
    EXPECT_TRUE(G2pRuleMain(&rig.ctx, &rig.first, &rig.last));
    EXPECT_EQ(rig.get(1), "x1234");
    rig.put(1, "y");
    // G2pRuleMain answers with what set 5 did, while G2pRuleMainProc reports true for the same
    // text; y matches no rule and stays as it was.
    EXPECT_FALSE(G2pRuleMain(&rig.ctx, &rig.first, &rig.last));  // set 5 applied nothing
    EXPECT_TRUE(G2pRuleMainProc(&rig.ctx, &rig.first, &rig.last));
    EXPECT_EQ(rig.get(1), "y");
}

TEST(ItalianProgram, BracketProcDropsWhiteSpaceAndCodesPunctuationInsideGroups) {
    struct Case { std::string in, out; };
    // Inside brackets the comma and its following space become 0x1D, parentheses become 0x1E and
    // 0x1F, and tab, newline, 0x0B and carriage return are dropped.
    for (const Case& c : std::vector<Case>{
             {"[a, b]x", "[a\x1D" "b]x"},
             {"a (b) [(c)\t\n\x0B\r]", "a (b) [\x1E" "c\x1F"},  // the closing ']' was last
             {"[a]", "[a"},          // the last symbol inside a group is dropped, ']' too
             {"[ab  ", "[ab"},       // white space up to the end goes
             {"x, y", "x, y"},       // outside nothing changes
             {"[a][b]c", "[a][b]c"},
         }) {
        SlotRig rig;
        rig.put(1, c.in);
        EXPECT_TRUE(G2pBracketProc(&rig.ctx, &rig.first, &rig.last));
        EXPECT_EQ(rig.get(1), c.out) << c.in;
    }
}

namespace {

// Scripted rule sets 39..45: each call logs its set, sets lexicon flags and
// reports what the script says.
struct Step {
    // flags are lexiconHit indexes the call sets to 1; applied is what the call returns.
    std::vector<int> flags;
    bool applied = false;
};
std::vector<int> gLog;
std::map<int, std::deque<Step>> gScript;

template <int N>
bool scripted(G2pRuleContext* ctx, int16_t*, int16_t*) {
    gLog.push_back(N);
    auto& q = gScript[N];
    // Once its script runs out, a set still logs its call and reports that nothing applied.
    if (q.empty()) return false;
    Step s = q.front();
    q.pop_front();
    for (int f : s.flags) ctx->lexiconHit[f] = 1;
    return s.applied;
}

struct IterateRig : ModuleRig {
    static const G2pRuleProc* procs() {
        // Index 100 + N holds scripted<N>, the procedure that rule 7 of set N calls; 146 entries
        // reach index 145 for set 45, and all other entries are null.
        static G2pRuleProc t[146] = {};
        t[139] = scripted<39>;
        t[140] = scripted<40>;
        t[141] = scripted<41>;
        t[142] = scripted<42>;
        t[143] = scripted<43>;
        t[144] = scripted<44>;
        t[145] = scripted<45>;
        return t;
    }
    IterateRig() : ModuleRig(setsCalling({39, 40, 41, 42, 43, 44, 45}, 1), procs(), 146) {}
};

}  // namespace

TEST(ItalianProgram, IterateFollowsTheLexiconFlags) {
    struct Case {
        const char* what;
        std::map<int, std::deque<Step>> script;
        std::vector<int> log;
        bool result;
    };
    // Each case scripts some sets and expects an order of calls: when nothing hits, sets 39 and 40
    // run and the walk goes straight to 43 and ends false; with flag 15 set by 43 it goes on to 45
    // and ends true.
    const std::vector<Case> cases = {
        {"an irregular form ends it at once", {{39, {{{14}, true}}}}, {39}, true},
        {"nothing hits", {}, {39, 40, 43}, false},
        {"a stem after an ending", {{40, {{{}, true}}}, {41, {{{13}, false}}}, {42, {{{15}, false}}}},
         {39, 40, 41, 42, 43, 45}, true},
        {"an ending without a stem",
         {{40, {{{}, true}, {{}, false}}}, {41, {{{13}, false}}}, {42, {{{}, false}}}},
         {39, 40, 41, 42, 44, 40, 43, 44}, false},
        {"a stem found by the last pass", {{43, {{{15}, false}}}}, {39, 40, 43, 45}, true},
        {"S40 stops once the stem is known", {{40, {{{15}, true}}}, {41, {{{}, false}}}},
         {39, 40, 41, 43, 45}, true},
    };
    for (const Case& c : cases) {
        IterateRig rig;
        rig.put(1, "x");
        gLog.clear();
        gScript = c.script;
        rig.ctx.lexiconHit[13] = rig.ctx.lexiconHit[14] = rig.ctx.lexiconHit[15] = 1;  // cleared first
        EXPECT_EQ(G2pIterateProc(&rig.ctx, &rig.first, &rig.last), c.result) << c.what;
        EXPECT_EQ(gLog, c.log) << c.what;
    }
}

TEST(ItalianProgram, SwapTracksExchangesSlotsOneAndThree) {
    SlotRig rig;
    rig.put(1, "abcde");
    rig.put(3, "vwxyz");
    rig.put(2, "PPPPP");
    // The span 2..4 covers the middle three letters, so only b, c, d and w, x, y trade places and
    // slot 2 stays as it was.
    int16_t f = 2, l = 4;
    EXPECT_TRUE(G2pSwapTracksProc(&rig.ctx, &f, &l));
    EXPECT_EQ(rig.get(1), "awxye");
    EXPECT_EQ(rig.get(3), "vbcdz");
    EXPECT_EQ(rig.get(2), "PPPPP");
}

TEST(ItalianProgram, FindSequence) {
    // Lists begin with their length; the answer is the 1-based place of the first match, and 0
    // when there is none or the pattern is empty, e.g. bc starts at the second element.
    const uint8_t list[] = {5, 'a', 'b', 'c', 'b', 'c'};
    const uint8_t bc[] = {2, 'b', 'c'}, cd[] = {2, 'c', 'd'}, none[] = {0}, c[] = {1, 'c'};
    EXPECT_EQ(G2pFindSequence(list, bc), 2);
    EXPECT_EQ(G2pFindSequence(list, c), 3);
    EXPECT_EQ(G2pFindSequence(list, cd), 0);
    EXPECT_EQ(G2pFindSequence(list, none), 0);
}

TEST(ItalianProgram, AccentProcBranches) {
    // Set 32 marks that it ran by rewriting 'a' in slot 1.
    const std::string src = "tracks 4\nset 32\n  rule 5 focus a do b\n  nop\nend\n";
    struct Case {
        const char* what;
        std::string pos, morph, phon;  // slots 2, 3, 1
        std::string posAfter, phonAfter, morphAfter;
    };
    // Each case gives slots 2, 3 and 1 before the call and slots 2, 1 and 3 after; in the set-32
    // cases only the last three readings turn to b, so that set ran over part of the span.
    const std::vector<Case> cases = {
        {"a code moves to the first word symbol", "\x11@X  V~~~", "", "aaaaaaaaaa", "\x11@X  X~~~",
         "aaaaaaaaaa", ""},
        {"'@' without a class swaps nothing", "\x11@@ V~~", "", "aaaaaaaa", "\x11@@ V~~", "aaaaaaaa", ""},
        {"'@' before a class swaps readings up to '&'", "\x11@@H1R~~~", "qqqqrs&t~~", "aaaabcdefg",
         "\x11@@H1R~~~", "aaaqrs&efg", "qqqabcdt~~"},
        {"code 1 blanks the code's neighbours", "\x11@1H~NV", "", "aaaaaaa", "\x11@1~~~V", "aaaaaaa", ""},
        {"a code in the class's letters is written", "\x11@RHxRy~", "", "aaaaaaaa", "\x11@RR~~~~",
         "aaaaaaaa", ""},
        {"'v' also stands for 'V'", "\x11@VHxv~", "", "aaaaaaa", "\x11@VV~~~", "aaaaaaa", ""},
        {"another code runs set 32, then is written", "\x11@XHR~", "", "aaaaaa", "\x11@XX~~", "aaabbb", ""},
        {"code 2 runs set 32 and writes nothing", "\x11@2HR~", "", "aaaaaa", "\x11@2HR~", "aaabbb", ""},
    };
    for (const Case& c : cases) {
        ModuleRig rig(src);
        rig.put(1, c.phon);
        rig.put(2, c.pos);
        rig.put(3, c.morph);
        EXPECT_TRUE(G2pAccentProc(&rig.ctx, &rig.first, &rig.last)) << c.what;
        // Slots 2 and 3 are read to the length each case gave, since rig.last follows slot 1 only.
        EXPECT_EQ(rig.get(2, int(c.pos.size())), c.posAfter) << c.what;
        EXPECT_EQ(rig.get(1, int(c.phon.size())), c.phonAfter) << c.what;
        if (!c.morph.empty()) {
            EXPECT_EQ(rig.get(3, int(c.morph.size())), c.morphAfter) << c.what;
        }
    }
}

TEST(ItalianProgram, LexiconProceduresKeepTheirHitFlags) {
    G2pItalianData data;
    // Packs one entry, word, transcription and class separated by tabs, as a lexicon built for
    // member 2.
    vclexpack::Result r = vclexpack::pack("member 2\ncasa\t'ka-sa\tN\n");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(data.loadLexicon(2, r.bytes.data(), r.bytes.size()));
    // Loading the same bytes as member 10 is refused, and the report names that member's file.
    EXPECT_FALSE(data.loadLexicon(10, r.bytes.data(), r.bytes.size()));  // another member's build
    EXPECT_NE(data.report.find("lex10.vclx"), std::string::npos);
    G2pItalianUse(&data);
    SlotRig rig;
    rig.put(1, "casa");
    rig.put(0, "casa");
    EXPECT_TRUE(G2pLex2Proc(&rig.ctx, &rig.first, &rig.last));
    EXPECT_EQ(rig.ctx.lexiconHit[2], 1);
    EXPECT_EQ(rig.get(1), "'ka-sa");
    // The class is padded with '~' to the six symbols of the transcription.
    EXPECT_EQ(rig.get(2), "N~~~~~");
    rig.put(1, "cosa");
    EXPECT_FALSE(G2pLex2Proc(&rig.ctx, &rig.first, &rig.last));
    EXPECT_EQ(rig.ctx.lexiconHit[2], 0);
    // A miss clears the flag and leaves slot 1 as it was.
    EXPECT_EQ(rig.get(1), "cosa");
    // Lexicons that did not load never hit, and say so in their flag.
    rig.ctx.lexiconHit[10] = 1;
    EXPECT_FALSE(G2pLex10Proc(&rig.ctx, &rig.first, &rig.last));
    EXPECT_EQ(rig.ctx.lexiconHit[10], 0);
    G2pItalianUse(nullptr);
    rig.put(1, "casa");
    // With no data in use the lookup misses even for a known word.
    EXPECT_FALSE(G2pLex2Proc(&rig.ctx, &rig.first, &rig.last));
}

// The data in the module's folder as the module loads it, run through the grapheme
// driver like a unit of the module.
class Demonstration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data_.load(ITI_DATA_DIR)) << data_.report;
        G2pItalianUse(&data_);
        G2pSetProgram(&data_.program);
        ASSERT_EQ(CTrackTable::Create(0, G2pHeapOpen(), &table_), kG2pOk);
        // Tracks 7, 8, 9, 10, 12 and 16 each get room for 1500 symbols; track 8 carries the text
        // in and the transcription out.
        for (int32_t id : {7, 8, 9, 10, 12, 16}) ASSERT_EQ(CTrackTable::Add(table_, id, 1500), kG2pOk);
        ASSERT_EQ(G2pModuleCreate(0, 0, 0, G2pHeapOpen(), &module_), kG2pOk);
    }
    void TearDown() override {
        G2pModuleDestroy(module_);
        CTrackTable::Destroy(table_);
        G2pSetProgram(nullptr);
        G2pItalianUse(nullptr);
    }
    std::string track(int32_t id) {
        G2pTrackItem* item;
        uint16_t cap;
        if (CTrackTable::Get(table_, id, &item, &cap) != kG2pOk) return "<none>";
        return std::string(static_cast<const char*>(item->data), item->length);
    }
    std::string transcribe(const std::string& text) {
        G2pTrackItem* item;
        uint16_t cap;
        CTrackTable::Get(table_, 8, &item, &cap);
        std::memcpy(item->data, text.data(), text.size());
        // The length is set to the new text, so track() reads no leftovers from a longer earlier
        // text.
        item->length = uint16_t(text.size());
        EXPECT_EQ(G2pDriveGraphemes(module_, table_), kG2pOk);
        return track(8);
    }
    G2pItalianData data_;
    CTrackTable* table_ = nullptr;
    G2pModule* module_ = nullptr;
};

TEST_F(Demonstration, LoadsEveryFileItHasAndNamesTheRest) {
    EXPECT_TRUE(data_.haveA);
    EXPECT_TRUE(data_.haveB);
    EXPECT_TRUE(data_.haveLexicon[1]);
    EXPECT_TRUE(data_.haveLexicon[2]);
    EXPECT_FALSE(data_.haveLexicon[15]);
    // Lexicon 15 has no file in the folder, and the report says so by name.
    EXPECT_NE(data_.report.find("lex15.vclx: missing"), std::string::npos);
    G2pItalianData none;
    EXPECT_FALSE(none.load("/nonexistent"));
    EXPECT_NE(none.report.find("moduleb.vcrm: missing"), std::string::npos);
    EXPECT_EQ(none.program.moduleB, nullptr);
    // Without data module B is null and main falls back to G2pRuleMainProc.
    EXPECT_EQ(none.program.main, &G2pRuleMainProc);
    // Damaged files are refused, not trusted.
    const uint8_t junk[] = {'V', 'C', 'R', 'M', 1, 0, 9};
    // A header followed by too few bytes is refused with a truncation message.
    EXPECT_FALSE(none.loadModule(false, junk, sizeof junk));
    EXPECT_NE(none.report.find("moduleb.vcrm: rule module file is truncated"), std::string::npos);
}

TEST_F(Demonstration, TranscribesItsExamples) {
    struct Case { std::string in, pm; };
    // Each case compares track 8 after the drive with the expected Pm(TTS) text; 23 becomes
    // ven-ti-'tre and 75 set-tan-ta-'cin-kwe.
    for (const Case& c : std::vector<Case>{
             {"23", "ven-ti-'tre"},
             {"75", "set-tan-ta-'cin-kwe"},
             {"la casa", "la 'ka-sa"},
             {"[a, b]x", "[a\x1D" "b]ks"},
             {"gas amaro", "gaz a-'ma-ro"},
             {"gas 'amaro", "gaz a-'ma-ro"},
             {"\x10s a", "\x10s a"},    // blocked after a 0x10 mark
             {"gas casa", "gas 'ka-sa"},  // no vowel after the blank
             {"\x11P 3 x", "#[300] ks"},
             {"a=b", "a b"},
         })
        EXPECT_EQ(transcribe(c.in), c.pm) << c.in;
    // Runs la casa again so that tracks 9 and 7 belong to it rather than to the last case.
    transcribe("la casa");
    EXPECT_EQ(track(9), "R~ N~~~~~");
    EXPECT_EQ(track(7), "la casa~~");
}

TEST_F(Demonstration, ModuleARewritesToTheHtNotation) {
    G2pTrackItem* item;
    uint16_t cap;
    CTrackTable::Get(table_, 8, &item, &cap);
    const std::string pm = "\x11/ka\x10-za\x11/";
    std::memcpy(item->data, pm.data(), pm.size());
    item->length = uint16_t(pm.size());
    EXPECT_EQ(G2pDriveModuleA(module_, table_), kG2pOk);
    // The two 0x11 '/' markers go and the 0x10 before '-' turns the syllable break into '.',
    // giving ka.za.
    EXPECT_EQ(track(8), "ka.za");
}
