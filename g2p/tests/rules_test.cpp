#include <numeric>

#include "rule_rig.h"

namespace {

std::string oneRule(const std::string& header, const std::string& rule) {
    return header + "\nset 1\n  " + rule + "\nend\n";
}

struct Case {
    const char* rule;
    const char* input;
    const char* output;
    bool applied;
};

void runCases(const char* header, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        RuleRig rig(oneRule(header, c.rule));
        rig.put(1, c.input);
        EXPECT_EQ(rig.apply(1), c.applied) << c.rule << " on " << c.input;
        EXPECT_EQ(rig.get(1), c.output) << c.rule << " on " << c.input;
    }
}

}  // namespace

TEST(RuleInterpreter, ScanDirectionAndFirstOrAll) {
    // An a after b becomes b: forward scans see their own earlier output in
    // the left context, backward scans do not.
    runCases("tracks 1", {
        {"rule 5 focus a left b do b", "baaxba", "bbbxbb", true},
        {"rule 6 focus a left b do b", "baaxba", "bbaxbb", true},
        {"rule 7 focus a left b do b", "baaxba", "bbaxba", true},
        {"rule 8 focus a left b do b", "baaxba", "baaxbb", true},
        {"rule 1 key=a focus left b do b", "baaxba", "bbbxbb", true},
        {"rule 2 key=a focus left b do b", "baaxba", "bbaxbb", true},
        {"rule 3 key=a focus left b do b", "baaxba", "bbaxba", true},
        {"rule 4 key=a focus left b do b", "baaxba", "baaxbb", true},
        {"rule 105 focus a left b do b", "baaxba", "bbbxbb", true},
        {"rule 5 focus a left b do b", "xyz", "xyz", false},
    });
}

TEST(RuleInterpreter, InsertionDeletionAndContexts) {
    runCases("tracks 1", {
        // Empty focus inserts before the position, and appends at the end.
        {"rule 5 focus left x do y", "xa", "xya", true},
        {"rule 5 focus left a do z", "xa", "xaz", true},
        {"rule 5 focus a b do", "xabx", "xx", true},
        {"rule 5 focus a do", "aaa", "", true},
        // Context on both sides; the left one is read nearest first.
        {"rule 5 focus a left b right c do x", "bacbad", "bxcbad", true},
        {"rule 5 focus a left c b do x", "bcacba", "bcxcba", true},
        {"rule 5 focus a left BND do x", "aaa", "xaa", true},
        {"rule 5 focus a right BND do x", "aaa", "aax", true},
        // Output is never matched again; the scan goes on after it.
        {"rule 5 focus a do b a", "aa", "baba", true},
        {"rule 5 focus a do a a", "a", "aa", true},
        // The skip step: '~' is stepped over after the first element only.
        {"rule 5 focus a b do x", "a~b", "x", true},
        {"rule 7 focus a do x", "~~a", "~~x", true},
        {"rule 7 focus ~* a do x", "~~a", "x", true},
        {"rule 5 focus a ... do x", "cabc", "cx", true},
        {"rule 5 focus =a do b", "a", "b", true},
        {"rule 5 focus !a do b", "aa", "aa", false},
        {"rule 5 focus !a do c", "axa", "aca", true},
        {"rule 5 focus a right !BND do x", "aa", "xa", true},
        // Unknown rule types and type 100 do nothing.
        {"rule 50 focus a do b", "a", "a", false},
        {"nop", "a", "a", false},
    });
}

TEST(RuleInterpreter, ClassesOrderedClassesMapsAndVariables) {
    const char* header = R"(tracks 1
class V a e i o u
class C b c d f g l m n p r s t v z
ordered vow a e i o u
ordered cap A E I O U
map acc A E I O U
map low a e i o u
var K class C
var W ordered vow
var X any)";
    runCases(header, {
        {"rule 5 focus @V do x", "bad", "bxd", true},
        {"rule 5 focus !@V do x", "bad", "xax", true},
        {"rule 5 focus @@vow do x", "bid", "bxd", true},
        {"rule 5 focus !@@vow do x", "bid", "xix", true},
        {"rule 5 focus &vow do %acc", "bide", "bIdE", true},
        {"rule 5 focus &cap do %low", "bOA", "boa", true},
        // A variable binds on its first test and matches on the next.
        {"rule 5 focus $K $K do $K", "atta", "ata", true},
        {"rule 5 focus $K $K do $K", "atsa", "atsa", false},
        {"rule 5 focus $K !$K do $K $K", "atsa", "atta", true},
        {"rule 5 focus $W do $W $W", "xo", "xoo", true},
        {"rule 5 focus $X $X do y", "qq", "y", true},
    });
}

// Most attempts end on the focus's first symbol: after a key (stepping over
// '~'), or at the position itself, each kind of one-symbol test decides
// alone where a rule applies, scanning either way.
TEST(RuleInterpreter, FirstSymbolOfTheFocus) {
    const char* header = R"(tracks 1
class V a e i o u
ordered vow a e i o u)";
    runCases(header, {
        {"rule 1 key=k focus a do x", "kakbk~a", "xkbx", true},
        {"rule 2 key=k focus a do x", "kakbk~a", "xkbx", true},
        {"rule 4 key=k focus a do x", "kakbk~a", "kakbx", true},
        {"rule 1 key=k focus @V do x", "kekbk~~o", "xkbx", true},
        {"rule 1 key=k focus !@V do x", "kekbk~~o", "kexk~~o", true},
        {"rule 4 key=k focus @@vow do x", "kikbk~u", "kikbx", true},
        {"rule 1 key=k focus !@@vow do x", "kikbk~u", "kixk~u", true},
        {"rule 1 key=k focus =b do x", "kbkak~b", "xkax", true},
        {"rule 1 key=k focus !b do x", "kbkak~b", "kbxk~b", true},
        {"rule 1 key=k focus !b do x", "kbk", "kbk", false},
        {"rule 1 key=k focus @V do x", "k~~", "k~~", false},
        {"rule 5 focus @V b do x", "abeboc", "xxoc", true},
        {"rule 6 focus !@V b do x", "abcbdb", "abxx", true},
        {"rule 8 focus @@vow b do x", "abeboc", "abxoc", true},
        {"rule 7 focus =b a do x", "cbaba", "cxba", true},
        {"rule 6 focus !c a do x", "cabaca", "caxca", true},
    });
}

TEST(RuleInterpreter, CountersAndRepetitions) {
    std::string longRun = "a" + std::string(300, 'b');
    runCases("tracks 1\nclass V a e i o u", {
        {"rule 5 focus a rep(1,3,=b) do x", "abbbbc", "xbc", true},
        {"rule 5 focus a rep(2,3,=b) do x", "abc", "abc", false},
        {"rule 5 focus a rep(0,*,=b) do x", "abbbbc", "xc", true},
        {"rule 5 focus a rep(0,*,!c) do x", "abbbbc", "xc", true},
        {"rule 5 focus a right rep(0,*,@V) BND do x", "aeio", "xeio", true},
        {"rule 5 focus a all(1,*,@V !i) do x", "aeeib", "xib", true},
        {"rule 5 focus a all(2,2,@V) do x", "aeb", "aeb", false},
    });
    // Max 220 stands for 2200: a run of 300 is taken whole.
    RuleRig rig(oneRule("tracks 1", "rule 5 focus a rep(1,*,=b) do x"));
    rig.put(1, longRun);
    EXPECT_TRUE(rig.apply(1));
    EXPECT_EQ(rig.get(1), "x");
    RuleRig rig2(oneRule("tracks 1", "rule 5 focus a all(1,*,=b) do x"));
    rig2.put(1, longRun);
    EXPECT_TRUE(rig2.apply(1));
    EXPECT_EQ(rig2.get(1), "x");
}

TEST(RuleInterpreter, ChoicePointsBacktrack) {
    runCases("tracks 1", {
        // Optional part: tried absent first, then present.
        {"rule 5 focus a right opt(x) y do z", "ay", "zy", true},
        {"rule 5 focus a right opt(x) y do z", "axy", "zxy", true},
        {"rule 5 focus a right opt(x) y do z", "axz", "axz", false},
        // Alternatives in order; a later failure tries the next one.
        {"rule 5 focus a right alt(x | y) z do q", "axz", "qxz", true},
        {"rule 5 focus a right alt(x | y) z do q", "ayz", "qyz", true},
        {"rule 5 focus a right alt(x | y) z do q", "azz", "azz", false},
        {"rule 5 focus a right alt(x y | x) y do q", "axy", "qxy", true},
        {"rule 5 focus a right alt(x | y | opt(w) z) c do q", "awzc", "qwzc", true},
        {"rule 5 focus a left alt(x | y z) c do q", "czya", "czyq", true},
        // Lazy repetition: the fewest positions that let the rest match.
        {"rule 5 focus a right lazy(0,3,=b) c do x", "abbc", "xbbc", true},
        {"rule 5 focus a right lazy(0,1,=b) c do x", "abbc", "abbc", false},
        {"rule 5 focus a right lazy(1,3,=b) b c do x", "abbc", "xbbc", true},
        {"rule 5 focus a right lazy(0,*,!d) c d do x", "abcbcd", "xbcbcd", true},
    });
}

TEST(RuleInterpreter, TrackSwitchesInPatternsGroupsAndActions) {
    // A one-position group binds a variable in track 1 and tests track 2
    // at the same position; the focus then goes on at the next position.
    RuleRig rig(R"(tracks 3
class M m n
var V any
set 1
  rule 5 focus one($V >2 @M <) b right >>2 x << c do $V $V
end
set 2
  rule 5 focus a do pad >3 fill V <
end
set 3
  use 1 2
  rule 5 focus a do b
end
set 4
  rule 5 focus a b right >2 =y do >>3 Q << R
end
set 5
  rule 5 focus a right >2 =y < c do x
end
set 6
  rule 5 focus one(>>2 =y << =b) do x
end)");
    rig.put(1, "abcc");
    rig.put(2, "nbxz");
    EXPECT_TRUE(rig.apply(1));
    EXPECT_EQ(rig.get(1), "aacc");

    // Padding: a two-position focus, outLength 1, written in track 3 only.
    RuleRig pad(R"(tracks 3
set 1
  rule 5 focus a b do pad >3 fill V <
end)");
    pad.put(1, "xab");
    pad.put(2, "123");
    pad.put(3, "456");
    EXPECT_TRUE(pad.apply(1));
    EXPECT_EQ(pad.get(1), "xab");
    EXPECT_EQ(pad.get(2), "123");
    EXPECT_EQ(pad.get(3), "4~V");

    // Type 99: read track 1, write track 2 for the rest of the set.
    rig.put(1, "xa");
    rig.put(2, "12");
    EXPECT_TRUE(rig.apply(3));
    EXPECT_EQ(rig.get(1), "xa");
    EXPECT_EQ(rig.get(2), "1b");

    // Action switches: EF to track 3, EE back to the write track.
    // The output position is shared by the tracks.
    rig.put(1, "abc");
    rig.put(2, "--y");
    rig.put(3, "---");
    EXPECT_TRUE(rig.apply(4));
    EXPECT_EQ(rig.get(1), "aRc");
    EXPECT_EQ(rig.get(3), "Q--");

    // Pattern switches outside groups, and EF/EE inside one.
    rig.put(1, "abc");
    rig.put(2, "-y-");
    EXPECT_TRUE(rig.apply(5));
    EXPECT_EQ(rig.get(1), "xbc");
    rig.put(1, "ab");
    rig.put(2, "-y");
    EXPECT_TRUE(rig.apply(6));
    EXPECT_EQ(rig.get(1), "ax");
}

TEST(RuleInterpreter, PadOnlyRaisesOutLength) {
    runCases("tracks 1", {
        {"rule 5 focus a b c do pad x fill", "abc", "x~~", true},
        {"rule 5 focus a do pad x y fill", "a", "xy", true},
    });
}

TEST(RuleInterpreter, GroupTypes) {
    // Members: a becomes b, b becomes c. Input "aa".
    struct G { int type; const char* out; };
    for (G g : std::vector<G>{{9, "cc"}, {10, "cc"}, {11, "ca"}, {12, "ac"},
                              {13, "bb"}, {14, "bb"}, {15, "ba"}, {16, "ab"}}) {
        RuleRig rig("tracks 1\nset 1\n  group " + std::to_string(g.type) +
                    "\n    member focus a do b\n    member focus b do c\n  end\nend\n");
        rig.put(1, "aa");
        EXPECT_TRUE(rig.apply(1)) << g.type;
        EXPECT_EQ(rig.get(1), g.out) << "type " << g.type;
    }
}

TEST(RuleInterpreter, SkipsAfterFirstApplicationRulesAndGroups) {
    const char* source = R"(tracks 1
set 1
  group 15 skip=2
    member focus a do z
    member focus y do z
  end
  rule 5 focus b do q
  rule 5 focus c do r
end
set 2
  rule 7 skip=1 focus a do z
  rule 5 focus b do q
  rule 5 focus c do r
end
set 3
  rule 7 skip=1 focus a do ok
  rule 5 focus a do q
end)";
    RuleRig rig(source);
    rig.put(1, "bc");
    EXPECT_TRUE(rig.apply(1));
    EXPECT_EQ(rig.get(1), "qr");  // group did not apply: skips only its members
    rig.put(1, "abc");
    EXPECT_TRUE(rig.apply(1));
    EXPECT_EQ(rig.get(1), "zbr");  // applied: skips the rule after the group too
    rig.put(1, "abc");
    EXPECT_TRUE(rig.apply(2));
    EXPECT_EQ(rig.get(1), "zbr");
    rig.put(1, "bc");
    EXPECT_TRUE(rig.apply(2));
    EXPECT_EQ(rig.get(1), "qr");
    // 0xFE 1 applies and changes nothing.
    rig.put(1, "a");
    EXPECT_TRUE(rig.apply(3));
    EXPECT_EQ(rig.get(1), "a");
}

TEST(RuleInterpreter, StopEndsTheSet) {
    RuleRig rig(R"(tracks 1
set 1
  rule 5 focus a do stop
  rule 5 focus b do c
end
set 2
end)");
    rig.put(1, "ab");
    EXPECT_TRUE(rig.apply(1));
    EXPECT_EQ(rig.get(1), "ab");
    // An empty set applies nothing and leaves the span as it was.
    EXPECT_FALSE(rig.apply(2));
    EXPECT_EQ(rig.get(1), "ab");
    EXPECT_EQ(rig.last, 2);
}

TEST(RuleInterpreter, KeyFilterSkipsRules) {
    runCases("tracks 1", {
        {"rule 5 key2=q focus a do b", "xa", "xa", false},
        {"rule 5 key2=q focus a do b", "xaq", "xbq", true},
        {"rule 5 key1=q focus a do b", "xa", "xa", false},
        {"rule 1 key=a key2=z focus do b", "aa", "aa", false},
    });
    RuleRig rig(R"(tracks 1
set 1
  group 9
    member key1=q focus a do b
    member focus c do d
  end
end)");
    rig.put(1, "ac");
    EXPECT_TRUE(rig.apply(1));
    EXPECT_EQ(rig.get(1), "ad");
}

TEST(RuleInterpreter, ValueTrackKeepsItsSum) {
    RuleRig rig(R"(tracks 2
set 1
  rule 5 focus a b do
end
set 2
  rule 5 focus a do a x y
end
set 3
  rule 5 focus q do r
end)");
    rig.put(1, "xabx");
    rig.value = {1, 2, 3, 4, 0, 0};
    rig.value.resize(1500, 0);
    rig.select();
    EXPECT_TRUE(rig.apply(1));
    EXPECT_EQ(rig.get(1), "xx");
    EXPECT_EQ(rig.counts(), (std::vector<int>{1, 9}));

    rig.put(1, "ab");
    std::fill(rig.value.begin(), rig.value.end(), 0);
    rig.value[0] = 5;
    rig.value[1] = 1;
    EXPECT_TRUE(rig.apply(2));
    EXPECT_EQ(rig.get(1), "axyb");
    EXPECT_EQ(rig.counts(), (std::vector<int>{5, 0, 0, 1}));

    // A count just after the span (a marker at the end of the text) ends on
    // the last symbol.
    rig.put(1, "ab");
    std::fill(rig.value.begin(), rig.value.end(), 0);
    rig.value[0] = 1;
    rig.value[1] = 2;
    rig.value[2] = 7;
    EXPECT_FALSE(rig.apply(3));
    EXPECT_EQ(rig.counts(), (std::vector<int>{1, 9}));
    EXPECT_EQ(rig.value[2], 0);
}

namespace {

// Procedures used through the action 0xFE k.
bool procDouble(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    int n = *last - *first + 1;
    for (int t = 1; t <= ctx->module->trackCount; ++t)
        for (int i = 0; i < n; ++i) ctx->tracks[t][*last + i] = ctx->tracks[t][*first - 1 + i];
    *last = int16_t(*last + n);
    return true;
}
bool procDrop(G2pRuleContext*, int16_t* first, int16_t* last) {
    *last = int16_t(*first - 1);
    return true;
}
bool procNo(G2pRuleContext*, int16_t*, int16_t*) { return false; }
bool procSet2(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return G2pApplyRuleSet(ctx, 2, *first, last);
}
bool procGrowMany(G2pRuleContext* ctx, int16_t*, int16_t* last) {
    *last = int16_t(ctx->capacity - 1);
    return true;
}
const G2pRuleProc kProcs[] = {nullptr, nullptr, nullptr, procDouble, procDrop,
                              procNo,  procSet2, procGrowMany};

}  // namespace

TEST(RuleInterpreter, ProcedureCallsMoveTheEndOfTheSpan) {
    const char* source = R"(tracks 2
proc double 3
proc drop 4
proc no 5
proc set2 6
set 1
  rule 5 focus a b do call double
end
set 2
  rule 5 focus a do x y z
end
set 3
  rule 5 focus a b do call drop
end
set 4
  rule 7 skip=1 focus a do call no
  rule 5 focus a do q
end
set 5
  rule 5 focus a ... do call set2
end
set 6
  rule 5 focus a do call 9
end)";
    RuleRig rig(source, kProcs, 8);
    rig.put(1, "abcab");
    rig.put(2, "ABCAB");
    EXPECT_TRUE(rig.apply(1));
    EXPECT_EQ(rig.get(1), "ababcabab");  // the rest follows the grown output
    EXPECT_EQ(rig.get(2), "ABABCABAB");

    rig.put(1, "cabc");
    EXPECT_TRUE(rig.apply(3));
    EXPECT_EQ(rig.get(1), "cc");

    // A procedure that reports FALSE does not count as applied.
    rig.put(1, "a");
    EXPECT_TRUE(rig.apply(4));
    EXPECT_EQ(rig.get(1), "q");

    // A procedure that runs a rule set on its span, up to the end.
    rig.put(1, "babab");
    EXPECT_TRUE(rig.apply(5));
    EXPECT_EQ(rig.get(1), "bxyzbxyzb");

    // A procedure slot the module does not have fails the attempt.
    rig.put(1, "a");
    EXPECT_FALSE(rig.apply(6));
    EXPECT_EQ(rig.get(1), "a");
}

TEST(RuleInterpreter, ProcedureCallKeepsValueCounts) {
    RuleRig rig(R"(tracks 2
proc drop 4
set 1
  rule 5 focus a b do call drop
end)", kProcs, 8);
    rig.put(1, "cabd");
    std::fill(rig.value.begin(), rig.value.end(), 0);
    rig.value[0] = 1;
    rig.value[1] = 2;
    rig.value[2] = 3;
    rig.value[3] = 4;
    EXPECT_TRUE(rig.apply(1));
    EXPECT_EQ(rig.get(1), "cd");
    std::vector<int> c = rig.counts();
    EXPECT_EQ(std::accumulate(c.begin(), c.end(), 0), 10);
}

TEST(RuleInterpreter, OverflowEmptiesThisAndLaterSets) {
    const char* source = R"(tracks 1
proc grow 7
set 1
  rule 5 focus left a do a
end
set 2
  rule 5 focus b do c
end
set 3
  rule 5 focus a do call grow
end)";
    RuleRig rig(source, kProcs, 8, 40);
    rig.put(1, "ab");
    EXPECT_TRUE(rig.apply(1));
    EXPECT_EQ(rig.last, 0);
    EXPECT_EQ(rig.ctx.overflow, 1);
    rig.put(1, "b");
    rig.apply(2);
    EXPECT_EQ(rig.last, 0);

    // Selecting the module again starts a fresh run.
    rig.select();
    rig.put(1, "b");
    EXPECT_TRUE(rig.apply(2));
    EXPECT_EQ(rig.get(1), "c");

    // A procedure that reaches the room left is an overflow too, and the
    // capacity comes back.
    rig.put(1, "xay");
    EXPECT_TRUE(rig.apply(3));
    EXPECT_EQ(rig.last, 0);
    EXPECT_EQ(rig.ctx.capacity, 40);

    // A span too long to frame is refused the same way.
    rig.select();
    rig.put(1, std::string(39, 'b'));
    rig.apply(2);
    EXPECT_EQ(rig.last, 0);
}

TEST(RuleInterpreter, TooManyChoicePointsFailCleanly) {
    std::string opts20, opts21;
    for (int i = 0; i < 20; ++i) opts20 += "opt(x) ";
    std::string source = "tracks 1\nset 1\n  rule 5 focus a right " + opts20 + "y do z\nend\n" +
                         "set 2\n  rule 5 focus a right " + opts20 + "opt(x) y do z\nend\n";
    RuleRig rig(source);
    rig.put(1, "axxy");
    EXPECT_TRUE(rig.apply(1));
    EXPECT_EQ(rig.get(1), "zxxy");
    rig.put(1, "axxy");
    EXPECT_FALSE(rig.apply(2));
    EXPECT_EQ(rig.get(1), "axxy");
}

TEST(RuleInterpreter, VariablesBeyondSixtyFourFailCleanly) {
    RuleRig rig(R"(tracks 1
variables 70
set 1
  rule 5 focus $64 $64 do $64
end
set 2
  rule 5 focus $65 do x
end
set 3
  rule 5 focus a do $65
end
set 4
  rule 5 focus a right !$66 do x
end)");
    rig.put(1, "aabb");
    EXPECT_TRUE(rig.apply(1));
    EXPECT_EQ(rig.get(1), "ab");
    for (uint16_t set : {2, 3, 4}) {
        rig.put(1, "aab");
        EXPECT_FALSE(rig.apply(set)) << set;
        EXPECT_EQ(rig.get(1), "aab") << set;
    }
}

TEST(RuleInterpreter, SymbolsOutsideTheClassTablesFailTheAttempt) {
    const char* header = "tracks 2\nclass V a e\nordered O a e\nvar K class V";
    runCases(header, {
        {"rule 5 focus @V do x", "a\xC8" "e", "x\xC8x", true},
        {"rule 5 focus !@V do x", "\x05" "b\xF0", "\x05x\xF0", true},
        {"rule 5 focus !@@O do x", "\xFA" "b", "\xFAx", true},
        {"rule 5 focus $K do x", "\xC8" "a", "\xC8x", true},
        {"rule 5 focus a right !@V do x", "a\xC8", "a\xC8", false},
    });
    // References to classes, maps and tracks the module does not have.
    runCases("tracks 2\nclass V a", {
        {"rule 5 focus @7 do x", "a", "a", false},
        {"rule 5 focus @@1 do x", "a", "a", false},
        {"rule 5 focus >4 a do x", "a", "a", false},
        {"rule 5 focus a do >4 x", "a", "a", false},
        {"rule 5 focus a do %1", "a", "a", false},
    });
}

TEST(RuleInterpreter, BacktrackingThatWouldNotEndFailsTheAttempt) {
    // Twelve nested repetitions over a long span have more ways to match
    // than could ever be tried; the attempt gives up, and a plain rule
    // after it still applies.
    std::string rule = "rule 5 focus a right";
    for (int i = 0; i < 12; ++i) rule += " lazy(0,*,!d)";
    RuleRig rig("tracks 1\nset 1\n  " + rule + " d do x\n  rule 5 focus b do c\nend\n");
    rig.put(1, "a" + std::string(200, 'b'));
    EXPECT_TRUE(rig.apply(1));
    EXPECT_EQ(rig.get(1), "a" + std::string(200, 'c'));
}

TEST(RuleModuleFile, RejectsDamagedFiles) {
    vcrasm::Result r = vcrasm::assemble("tracks 1\nset 1\n  rule 5 focus a do b\nend\n");
    ASSERT_TRUE(r.ok) << r.error;
    G2pRuleModuleFile f;
    EXPECT_EQ(f.load(r.bytes), G2pRuleFileError::Ok);
    for (size_t n = 0; n < r.bytes.size(); ++n) {
        std::vector<uint8_t> cut(r.bytes.begin(), r.bytes.begin() + long(n));
        EXPECT_NE(f.load(cut), G2pRuleFileError::Ok) << n;
    }
    auto with = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> b = r.bytes;
        b[at] = v;
        return f.load(b);
    };
    EXPECT_EQ(with(0, 'X'), G2pRuleFileError::BadMagic);
    EXPECT_EQ(with(4, 9), G2pRuleFileError::BadVersion);
    EXPECT_EQ(with(6, 9), G2pRuleFileError::BadValue);    // nine tracks
    EXPECT_EQ(with(28, 2), G2pRuleFileError::BadValue);   // set 1 starts at rule 2
    std::vector<uint8_t> longer = r.bytes;
    longer.push_back(0);
    EXPECT_EQ(f.load(longer), G2pRuleFileError::TrailingData);
    EXPECT_STREQ(G2pRuleFileErrorText(G2pRuleFileError::Truncated), "rule module file is truncated");
}

TEST(RuleAssembler, ReportsErrorsWithTheLine) {
    struct E { const char* text; const char* error; };
    for (E e : std::vector<E>{
             {"tracks 1\nset 1\n  rule 5 focus @nope do x\nend\n", "line 3: unknown class 'nope'"},
             {"tracks 1\nset 1\n  rule 1 focus a do x\nend\n", "line 3: types 1 to 4 need key=SYM"},
             {"set 1\nend\n", "line 2: no 'tracks' statement"},
             {"tracks 1\nset 1\n", "line 2: missing 'end'"},
             {"tracks 1\nbogus\n", "line 2: unknown statement 'bogus'"},
         }) {
        vcrasm::Result r = vcrasm::assemble(e.text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, e.error);
    }
    // A group's size is one byte: 256 members fit, 257 are refused, not cut.
    for (int n : {256, 257}) {
        std::string text = "tracks 1\nset 1\n  group 5\n";
        for (int i = 0; i < n; ++i) text += "    member focus a do b\n";
        text += "  end\nend\n";
        vcrasm::Result r = vcrasm::assemble(text);
        EXPECT_EQ(r.ok, n == 256) << n;
        if (n == 257) {
            EXPECT_EQ(r.error, "line " + std::to_string(n + 4) + ": a group holds at most 256 members");
        }
    }
}

TEST(RuleBuild, ParametersOfEachBuiltModule) {
    const G2pBuildParams* it = G2pFindBuildParams("VCITIG10");
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->capacity, 1500);
    EXPECT_EQ(it->ruleSentinel, 1119);
    const G2pBuildParams* fr = G2pFindBuildParams("VCFRFG10");
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(fr->capacity, 1024);
    EXPECT_EQ(fr->ruleSentinel, 2155);
    EXPECT_EQ(G2pFindBuildParams("VCXXXG10"), nullptr);
}
