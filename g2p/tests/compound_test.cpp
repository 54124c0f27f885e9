#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "g2pdub/dub.h"
#include "g2pged/ged.h"
#include "g2plang/compound.h"
#include "g2psws/sws.h"
#include "g2plang/lexicons.h"
#include "lexpack.h"
#include "treepack.h"

namespace {

// Five work slots of `room` positions over a rule context.
struct Slots {
    std::vector<std::vector<uint8_t>> buf;
    G2pWorkTracks w{};
    G2pRuleContext ctx{};
    explicit Slots(int room = 200) : buf(5, std::vector<uint8_t>(size_t(room), ' ')) {
        for (int s = 0; s < 5; ++s) w.slot[G2pSlotIndex(s)] = buf[size_t(s)].data();
        ctx.work = &w;
        ctx.capacity = uint16_t(room);
    }
    // Puts text at positions 1.. of a slot, followed by the boundary symbol.
    void put(int slot, const std::string& text) {
        std::copy(text.begin(), text.end(), buf[size_t(slot)].begin());
        buf[size_t(slot)][text.size()] = kG2pBoundary;
    }
    std::string get(int slot, int from, int to) const {
        return std::string(buf[size_t(slot)].begin() + from - 1, buf[size_t(slot)].begin() + to);
    }
    // The category sequence of slot 2 over 1..n, '~' and blanks left out.
    std::string categories(int n) const {
        std::string s;
        for (char c : get(2, 1, n))
            if (c != '~' && c != ' ') s += c;
        return s;
    }
};

// Packs a template lexicon source ("member XXX K" first) into the data.
void loadLexicon(G2pLanguageData& data, int k, const std::string& source) {
    vclexpack::Result r = vclexpack::pack(source);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(data.loadLexicon(k, r.bytes.data(), r.bytes.size())) << data.report;
}

bool matchWith(G2pRuleProc match, const std::string& sequence) {
    Slots s;
    // Categories interleaved with the empty marks and blanks the matcher skips.
    std::string slot2;
    for (char c : sequence) slot2 += std::string(1, c) + "~ ";
    s.put(2, slot2);
    int16_t f = 1, l = int16_t(slot2.size());
    return match(&s.ctx, &f, &l);
}

}  // namespace

TEST(CompoundGrammar, AcceptsAndRejectsCategorySequences) {
    struct Case {
        G2pRuleProc match;
        const char* sequence;
        bool accepted;
    };
    const G2pRuleProc sws = &G2pSwsCompoundMatch, dub = &G2pDubCompoundMatch, ged = &G2pGedCompoundMatch;
    const Case cases[] = {
        {sws, "N", true},        {sws, "NN", true},       {sws, "NNNNNN", true},  {sws, "NlN", true},
        {sws, "NNlN", true},     {sws, "NlNlN", true},    {sws, "NNJ", true},     {sws, "NNNV", true},
        {sws, "NNA", true},      {sws, "JJJJ", true},     {sws, "uuuN", true},    {sws, "I", true},
        {sws, "X", true},        {sws, "l", false},       {sws, "lN", false},     {sws, "Nl", false},
        {sws, "NNl", false},     {sws, "", false},        {sws, "NI", false},     {sws, "Nq", false},
        {sws, "NAN", true},      {sws, "NANN", false},    {sws, "JNlJ", true},    {sws, "uA", false},
        {dub, "N", true},        {dub, "NN", true},       {dub, "PN", true},      {dub, "P", false},
        {dub, "NLN", true},      {dub, "NL", false},      {dub, "SSLN", true},    {dub, "L", false},
        {dub, "JJ", true},       {dub, "JJN", false},     {dub, "NX", false},
        {ged, "N", true},        {ged, "NN", true},       {ged, "NF", true},      {ged, "NX", true},
        {ged, "PP", true},       {ged, "P", false},       {ged, "PN", false},     {ged, "F", false},
        {ged, "X", false},       {ged, "PPNNSN", true},   {ged, "NFNFN", true},   {ged, "NFNFNN", false},
        {ged, "NLXXXX", false},  {ged, "NLXXX", true},
    };
    for (const Case& c : cases) EXPECT_EQ(matchWith(c.match, c.sequence), c.accepted) << c.sequence;

    // A boundary symbol inside the sequence rejects it, "any other" or not.
    EXPECT_EQ(G2pGrammarStep(kG2pGedGrammar, 1, kG2pBoundary), -1);
    EXPECT_EQ(G2pGrammarStep(kG2pGedGrammar, 1, 'Q'), 5);
}

namespace {

// Swedish decomposition lexicons over a fixture; lookups are counted.
int gLookups = 0;
bool countedLex8(G2pRuleContext* c, int16_t* f, int16_t* l) {
    ++gLookups;
    return G2pSwsLexProc<8>(c, f, l);
}
bool countedLex9(G2pRuleContext* c, int16_t* f, int16_t* l) {
    ++gLookups;
    return G2pSwsLexProc<9>(c, f, l);
}
const G2pCompoundLanguage kCounted = {{&countedLex8, &countedLex9}, 2, {1, 0, 2, 3, 4}, 5, &kG2pSwsGrammar};

struct SwedishLexicons {
    G2pSwsData data;
    SwedishLexicons(const std::string& lex8, const std::string& lex9) {
        const auto l8 = vctreepack::pack("member SWS 8\n" + lex8).bytes;
        const auto l9 = vctreepack::pack("member SWS 9\n" + lex9).bytes;
        EXPECT_TRUE(data.loadTree(8, l8.data(), l8.size()));
        EXPECT_TRUE(data.loadTree(9, l9.data(), l9.size())) << data.report;
        G2pSwsUseLexicons(&data);
        gLookups = 0;
    }
    ~SwedishLexicons() { G2pSwsUseLexicons(nullptr); }
};

// Runs entry 40 over a word in slot 1 (slot 2 blank); the new last, or 0.
int split(Slots& s, const std::string& word) {
    s.put(1, word);
    for (int k : {0, 3, 4}) s.put(k, std::string(word.size(), 'o'));
    s.put(2, std::string(word.size(), ' '));
    int16_t f = 1, l = int16_t(word.size());
    return kG2pSwsModuleBProcs[40](&s.ctx, &f, &l) ? l : 0;
}

}  // namespace

TEST(CompoundSplit, SplitsIntoLexiconPartsLongestFirst) {
    // ab, abc, cd: nouns; d: the linking element; ee (lexicon 9): a verb.
    SwedishLexicons lex("ab\tN\tAB\nabc\tN\tABC\ncd\tN\tCD\nd\tl\tD\nhus\tN\th'u0:s\n", "ee\tV\nqq\tI\n");
    struct Case {
        const char* word;
        const char* slot1;  // up to the new last; "" when refused
        const char* categories;
    };
    const Case cases[] = {
        {"hus", "h'u0:s", "N"},     // one lexicon-8 entry: complete at once
        {"abab", "AB+AB", "NN"},    // two nouns, one seam
        {"abccd", "ABC+CD", "NN"},  // the longest first part wins
        // abc+d ends with the linking element: the shorter ab is tried next.
        {"abcd", "AB+CD", "NN"},
        {"abdee", "AB+D+ee", "NlV"},  // lexicon 9 when lexicon 8 misses
        {"abdab", "AB+D+AB", "NlN"},
        {"dab", "", ""},            // l first
        {"abx", "", ""},            // not covered
        {"", "", ""},
    };
    for (const Case& c : cases) {
        Slots s;
        const int last = split(s, c.word);
        EXPECT_EQ(last ? s.get(1, 1, last) : "", c.slot1) << c.word;
        if (last) {
            EXPECT_EQ(s.categories(last), c.categories) << c.word;
            // Every slot other than 1 holds '~' at the seams, and the
            // boundary follows the decomposition in all of them.
            for (int k = 0; k < 5; ++k) EXPECT_EQ(s.buf[size_t(k)][size_t(last)], kG2pBoundary) << c.word;
            for (int p = 1; p <= last; ++p) {
                if (s.buf[1][size_t(p - 1)] != '+') continue;
                for (int k : {0, 2, 3, 4}) EXPECT_EQ(s.buf[size_t(k)][size_t(p - 1)], '~') << c.word;
            }
        }
    }
}

TEST(CompoundSplit, SwedishSeamWhereOnlyOnePartIsListed) {
    SwedishLexicons lex("qq\tN\tQQ\n",
                        "g\x86rden\tN\nsten\tN\nunder\tA\nsaker\tN\naker\tN\n"
                        "kommun\tN\nprogram\tN\nrese\tN\nbil\tN\n");
    struct Case {
        const char* word;
        const char* slot1;  // "" when nothing is split
    };
    const Case cases[] = {
        // A listed head after a part no list holds.
        {"ladug\x86rden", "ladu+g\x86rden"},
        {"stadsaker", "stad+saker"},  // the longest head at the end wins
        {"kvisten", ""},              // a one-syllable head makes false seams
        {"sekunder", ""},             // an adverb at the end is no head
        {"byg\x86rden", ""},         // too short a first part
        {"trrrg\x86rden", ""},       // a first part without a vowel
        {"kommunfullm\x84ktige", "kommun+fullm\x84ktige"},  // a listed first part
        {"programmerar", ""},   // the seam would split a double consonant
        {"reserverats", ""},    // no syllable begins with rv
        {"kommunens", ""},      // too short a rest
        {"biljetten", ""},      // bil is one syllable
    };
    for (const Case& c : cases) {
        Slots s;
        const std::string word = c.word;
        s.put(1, word);
        for (int k : {0, 2, 3, 4}) s.put(k, std::string(word.size(), char('0' + k)));
        for (auto& b : s.buf) std::fill(b.begin() + int(word.size()) + 1, b.end(), 'z');
        const auto before = s.buf;
        int16_t f = 1, l = int16_t(word.size());
        const bool hit = kG2pSwsModuleBProcs[40](&s.ctx, &f, &l);
        EXPECT_EQ(hit, *c.slot1 != 0) << word;
        if (!hit) {
            EXPECT_EQ(l, int16_t(word.size())) << word;
            EXPECT_TRUE(s.buf == before) << word;
            continue;
        }
        EXPECT_EQ(s.get(1, 1, l), c.slot1) << word;
        const size_t seam = std::string(c.slot1).find('+');
        for (int k : {0, 3, 4}) {
            EXPECT_EQ(s.buf[size_t(k)][seam], '~') << word;
            EXPECT_EQ(s.get(k, int(seam) + 2, l), std::string(size_t(l) - seam - 1, char('0' + k))) << word;
        }
        for (int k = 0; k < 5; ++k) EXPECT_EQ(s.buf[size_t(k)][size_t(l)], kG2pBoundary) << word;
    }
}

TEST(CompoundSplit, AFailedDecompositionLeavesEverySlot) {
    SwedishLexicons lex("ab\tN\tAAAAAAAA\nabc\tN\tABC\ncd\tN\tCD\nd\tl\tD\n", "qq\tI\nww\tI\n");
    auto unchanged = [](Slots& s, const std::string& word) {
        s.put(1, word);
        for (int k : {0, 2, 3, 4}) s.put(k, std::string(word.size(), char('0' + k)));
        // Something beyond the boundary, which the attempts may pass over.
        for (auto& b : s.buf) std::fill(b.begin() + int(word.size()) + 1, b.end(), 'z');
        const auto before = s.buf;
        int16_t f = 1, l = int16_t(word.size());
        EXPECT_FALSE(G2pCompoundProc<&kG2pSwsCompound>(&s.ctx, &f, &l)) << word;
        EXPECT_EQ(l, int16_t(word.size()));
        EXPECT_TRUE(s.buf == before) << word;
    };
    Slots a;
    unchanged(a, "abcdd");  // every attempt fails in the grammar or the lexicons
    // ab+cd would fit, but its long first part pushes the copy past the room:
    // the attempt fails like a miss (abc+d is refused by the grammar).
    Slots small(13);
    unchanged(small, "abcd");
    Slots roomy(14);
    int16_t f = 1, l = 4;
    roomy.put(1, "abcd");
    EXPECT_TRUE(G2pCompoundProc<&kG2pSwsCompound>(&roomy.ctx, &f, &l));
    EXPECT_EQ(roomy.get(1, 1, l), "AAAAAAAA+CD");

    // No memory for the splitter's buffers: the decomposition fails.
    gG2pCompoundAlloc = [](size_t) -> void* { return nullptr; };
    Slots none;
    unchanged(none, "abcd");
    gG2pCompoundAlloc = &std::malloc;
}

TEST(CompoundSplit, StartAndCompleteFlag) {
    SwedishLexicons lex("ab\tN\tAB\ncd\tN\tCD\n", "qq\tI\nww\tI\n");
    Slots s;
    // Categories before start count: "l" there makes every sequence refused,
    // a noun there lets the rest join it.
    s.put(1, "xxabcd");
    s.put(2, "l     ");
    int16_t f = 1, l = 6;
    EXPECT_FALSE(G2pCompoundSplit(kG2pSwsCompound, &s.ctx, &f, &l, 3, false));
    s.put(2, "N     ");
    EXPECT_TRUE(G2pCompoundSplit(kG2pSwsCompound, &s.ctx, &f, &l, 3, false));
    EXPECT_EQ(s.get(1, 1, l), "xxAB+CD");
    // With the complete flag only the grammar decides.
    int16_t l2 = 1;
    s.put(2, "N");
    EXPECT_TRUE(G2pCompoundSplit(kG2pSwsCompound, &s.ctx, &f, &l2, 2, true));
    s.put(2, "l");
    EXPECT_FALSE(G2pCompoundSplit(kG2pSwsCompound, &s.ctx, &f, &l2, 2, true));
}

TEST(CompoundSplit, RemembersFailedRemaindersOfAnAdversarialWord) {
    // Every run of up to three a's is a noun; the closing b only a linking
    // element, so every decomposition of a^40 b ends in l and is refused.
    // Without remembering, the search would try about 10^10 part lists.
    SwedishLexicons lex("a\tN\tA\naa\tN\tAA\naaa\tN\tAAA\nb\tl\tB\n", "qq\tI\nww\tI\n");
    Slots s;
    const std::string word = std::string(40, 'a') + "b";
    s.put(1, word);
    const auto before = s.buf;
    int16_t f = 1, l = int16_t(word.size());
    EXPECT_FALSE(G2pCompoundProc<&kCounted>(&s.ctx, &f, &l));
    EXPECT_TRUE(s.buf == before);
    EXPECT_GT(gLookups, 40);
    EXPECT_LT(gLookups, 100000);

    // The same word closed by a noun: found, and the first found is all
    // three-letter parts from the left, as the longest-first order has it.
    SwedishLexicons lex2("a\tN\tA\naa\tN\tAA\naaa\tN\tAAA\n", "qq\tI\nww\tI\n");
    Slots t;
    const std::string ok(40, 'a');
    t.put(1, ok);
    l = int16_t(ok.size());
    EXPECT_TRUE(G2pCompoundProc<&kCounted>(&t.ctx, &f, &l));
    std::string expected;
    for (int k = 0; k < 13; ++k) expected += "AAA+";
    EXPECT_EQ(t.get(1, 1, l), expected + "A");
}

TEST(CompoundSplit, GermanEntry42AsksLexicon4WhenTheTreeIsMissing) {
    // Lexicon 4 holds the category alone; the tree lexicon 5 is not loaded.
    G2pLanguageData data{kG2pGedSpec};
    loadLexicon(data, 4, "member GED 4\nhaus\tN\ntuer\tN\nvor\tP\n");
    gG2pGedLexData = &data;
    struct Case {
        const char* word;
        bool found;
        const char* categories;
    };
    const Case cases[] = {
        {"haustuer", true, "NN"}, {"vorvorhaus", true, "PPN"}, {"vorhaus", false, ""}, {"haus", true, "N"}};
    for (const Case& c : cases) {
        Slots s;
        s.put(1, c.word);
        int16_t f = 1, l = int16_t(std::string(c.word).size());
        EXPECT_EQ(kG2pGedModuleBProcs[42](&s.ctx, &f, &l), c.found) << c.word;
        if (c.found) {
            EXPECT_EQ(s.categories(l), c.categories) << c.word;
        }
    }
    gG2pGedLexData = nullptr;
}

// be- before a stem the word list's compounds know is a prefix: a tree
// word at the start of the word (best) does not cut it (best+ellen), but
// still begins a word whose rest is no stem (best+abteilung).
TEST(CompoundSplit, GermanBePrefixBeforeAKnownStemWinsOverATreeWord) {
    if (!G2pGedPartKnown("stellen", 2)) GTEST_SKIP() << "built without the German word list";
    G2pLanguageData data{kG2pGedSpec};
    const auto l5 = vctreepack::pack("member GED 5\nbest\tbEst\n").bytes;
    ASSERT_TRUE(data.loadTree(5, l5.data(), l5.size())) << data.report;
    gG2pGedLexData = &data;
    for (const char* word : {"bestellen", "bestabteilung"}) {
        Slots s;
        s.put(1, word);
        int16_t f = 1, l = int16_t(std::string(word).size());
        const bool split = kG2pGedModuleBProcs[42](&s.ctx, &f, &l);
        // The tree word's output (bEst) stands before the seam.
        EXPECT_EQ(split && s.get(1, 5, 5) == "+", std::string(word) == "bestabteilung") << word << " " << s.get(1, 1, l);
    }
    gG2pGedLexData = nullptr;
}

namespace {

struct SwedishLexicon3 {
    G2pSwsData data;
    SwedishLexicon3() {
        const auto l3 = vctreepack::pack("member SWS 3\nhus\th'u0:s\tN\nbil\tb'i:l\tN\n").bytes;
        EXPECT_TRUE(data.loadTree(3, l3.data(), l3.size())) << data.report;
        G2pSwsUseLexicons(&data);
    }
    ~SwedishLexicon3() { G2pSwsUseLexicons(nullptr); }
};

}  // namespace

TEST(SwsLex3Trim, FindsTheWordUnderSignsDotsAndCapitals) {
    SwedishLexicon3 lex;
    const std::string F = "\x10\x17", E = "\x17\x10";
    struct Case {
        const char* text;
        int first, last;  // after a hit; 0 on a miss
        std::string slot1;
    };
    const Case cases[] = {
        {"hus", 1, 10, F + "h'u0:s" + E},
        {"Hus.", 1, 11, F + "h'u0:s" + E + "."},  // the stop stays behind the frame
        {"(bil)", 2, 11, F + "b'i:l" + E + ")"},
        {"BIL...", 1, 12, F + "b'i:l" + E + "..."},
        {"husx", 0, 0, "husx"},
        {"HUSX.", 0, 0, "HUSX."},  // lowered for the search, then put back
        {".", 0, 0, "."},
        {"((", 0, 0, "(("},
    };
    for (const Case& c : cases) {
        Slots s;
        const std::string t = c.text;
        s.put(1, t);
        int16_t f = 1, l = int16_t(t.size());
        const bool hit = kG2pSwsModuleBProcs[33](&s.ctx, &f, &l);
        EXPECT_EQ(hit, c.last != 0) << t;
        EXPECT_EQ(s.ctx.lexiconHit[3], c.last != 0) << t;
        if (hit) {
            EXPECT_EQ(f, c.first) << t;
            EXPECT_EQ(l, c.last) << t;
            EXPECT_EQ(s.get(1, f, l), c.slot1) << t;
        } else {
            EXPECT_EQ(f, 1) << t;
            EXPECT_EQ(l, int16_t(t.size())) << t;
            EXPECT_EQ(s.get(1, 1, int(t.size())), c.slot1) << t;
        }
    }
}

TEST(SwsLex3Trim, AHitWhoseFrameDoesNotFitIsAMiss) {
    SwedishLexicon3 lex;
    for (const char* word : {"hus", "Hus"}) {
        Slots s(11);  // the entry fits the room, its frame does not
        s.put(1, word);
        const auto before = s.buf;
        int16_t f = 1, l = 3;
        EXPECT_FALSE(G2pSwsLex3TrimProc(&s.ctx, &f, &l)) << word;
        EXPECT_EQ(l, 3);
        EXPECT_EQ(s.ctx.overflow, 0);
        EXPECT_TRUE(s.buf == before) << word;
    }
    Slots s(12);
    s.put(1, "Hus");
    int16_t f = 1, l = 3;
    EXPECT_TRUE(G2pSwsLex3TrimProc(&s.ctx, &f, &l));
    EXPECT_EQ(l, 10);
}

TEST(SwsLex3Trim, FrameAndNationalLetters) {
    Slots s(12);
    for (int k = 0; k < 5; ++k) s.put(k, std::string(3, char('a' + k)));
    int16_t f = 1, l = 3;
    EXPECT_TRUE(G2pSwsFrameLexWord(&s.ctx, &f, &l));
    EXPECT_EQ(l, 7);
    EXPECT_EQ(s.get(1, 1, 7), "\x10\x17" "bbb\x17\x10");
    for (int k : {0, 2, 3, 4}) EXPECT_EQ(s.get(k, 1, 7), "~~" + std::string(3, char('a' + k)) + "~~") << k;
    // Four more positions would pass the room: nothing changes.
    const auto before = s.buf;
    EXPECT_FALSE(G2pSwsFrameLexWord(&s.ctx, &f, &l));
    EXPECT_EQ(l, 7);
    EXPECT_TRUE(s.buf == before);

    for (int c : {0x80, 0x94, 0xA5}) EXPECT_TRUE(G2pSwsIsNationalLetter(uint8_t(c))) << c;
    for (int c : {0x7F, 0xA6, 0x61, 0xFF}) EXPECT_FALSE(G2pSwsIsNationalLetter(uint8_t(c))) << c;
}

TEST(DubWordLex, Entry33LooksLexicon2UpAndFrames) {
    G2pLanguageData data{kG2pDubSpec};
    loadLexicon(data, 2, "member DUB 2\nhuis\th'9ys\n");
    gG2pDubLexData = &data;
    Slots s;
    s.put(1, "Huis.");
    int16_t f = 1, l = 5;
    EXPECT_TRUE(kG2pDubModuleBProcs[33](&s.ctx, &f, &l));
    EXPECT_EQ(s.get(1, f, l), "\x10\x17h'9ys\x17\x10.");
    EXPECT_EQ(s.ctx.lexiconHit[2], 1);
    Slots miss;
    miss.put(1, "Hoes.");
    l = 5;
    EXPECT_FALSE(kG2pDubModuleBProcs[33](&miss.ctx, &f, &l));
    EXPECT_EQ(miss.get(1, 1, 5), "Hoes.");
    gG2pDubLexData = nullptr;
}

// Belgian Dutch parts come from lexicon 9, which gives only their category:
// the letters stay for the rules, the seams are marked and the categories
// meet the grammar in work slot 2.
TEST(CompoundSplit, BelgianDutchEntry23SplitsIntoLexicon9Parts) {
    G2pLanguageData data{kG2pDubSpec};
    loadLexicon(data, 9, "member DUB 9\nhuis\tN\ndeur\tN\nrood\tJ\ns\tL\n");
    gG2pDubLexData = &data;
    struct Case {
        const char* word;
        const char* slot1;  // "" when refused
        const char* categories;
    };
    const Case cases[] = {
        {"huisdeur", "huis+deur", "NN"},
        {"roodhuis", "rood+huis", "JN"},
        {"huissdeur", "huis+s+deur", "NLN"},
        {"shuis", "", ""},  // a linking element first
        {"huisx", "", ""},
    };
    for (const Case& c : cases) {
        Slots s;
        const std::string w = c.word;
        s.put(1, w);
        s.put(0, w);
        s.put(2, std::string(w.size(), ' '));
        const auto before = s.buf;
        int16_t f = 1, l = int16_t(w.size());
        const bool ok = kG2pDubModuleBProcs[23](&s.ctx, &f, &l);
        EXPECT_EQ(ok ? s.get(1, 1, l) : "", c.slot1) << w;
        if (ok) {
            EXPECT_EQ(s.categories(l), c.categories) << w;
            std::string graphemes = s.get(0, 1, l);
            std::erase(graphemes, '~');
            EXPECT_EQ(graphemes, w);
        } else {
            EXPECT_TRUE(s.buf == before) << w;
        }
    }
    gG2pDubLexData = nullptr;
}
