/*
 * Checks the Swedish module-B lexicon procedures against lexicons packed in memory, loaded into a
 * G2pSwsData by member number and made active with G2pSwsUseLexicons. Work builds five
 * space-filled 100-byte work slots and a rule context over them. run puts a key in slot 1 and
 * calls a procedure on that focus, so each case can check the new last position, the text in slot
 * 1 and the hit flag the procedure writes. Activating nullptr afterwards makes the same lookups
 * miss.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "g2psws/sws.h"
#include "lexpack.h"
#include "treepack.h"

namespace {

struct Work {
    std::vector<std::vector<uint8_t>> buf{5, std::vector<uint8_t>(100, ' ')};
    G2pWorkTracks w{};
    G2pRuleContext ctx{};
    Work() {
        // Each buffer goes in at the index G2pSlotIndex gives for its slot number, not at the slot
        // number itself.
        for (int s = 0; s < 5; ++s) w.slot[G2pSlotIndex(s)] = buf[size_t(s)].data();
        ctx.work = &w;
        ctx.capacity = 100;
    }
    // Runs a procedure over the key at positions 1..n; the new last position
    // or 0 on a miss.
    int run(G2pRuleProc proc, const std::string& key) {
        std::copy(key.begin(), key.end(), buf[1].begin());
        int16_t first = 1, last = int16_t(key.size());
        // A false return becomes 0, so 0 stands for a miss in every case below.
        return proc(&ctx, &first, &last) ? last : 0;
    }
    std::string get(int slot, int n) const { return std::string(buf[size_t(slot)].begin(), buf[size_t(slot)].begin() + n); }
};

}  // namespace

TEST(SwsLexicons, ProceduresLookTheLoadedLexiconsUp) {
    G2pSwsData d;
    const auto l1 = vclexpack::pack("member SWS 1\na\t'A:\nb\tbe:\n").bytes;
    const auto l3 = vctreepack::pack("member SWS 3\nhej\th'Ej\tI\nhus\th'u0:s\n").bytes;
    const auto l6 = vclexpack::pack("member SWS 6\nABC\t'A:-be:-se:\n").bytes;
    const auto l7 = vclexpack::pack("member SWS 7\nxyz\t'Eks-y:-'set\n").bytes;
    const auto l8 = vctreepack::pack("member SWS 8\nhus\tS\th'u0:s\n").bytes;
    ASSERT_TRUE(d.loadLexicon(1, l1.data(), l1.size()));
    ASSERT_TRUE(d.loadTree(3, l3.data(), l3.size()));
    ASSERT_TRUE(d.loadLexicon(6, l6.data(), l6.size()));
    ASSERT_TRUE(d.loadLexicon(7, l7.data(), l7.size()));
    // A file of another member is refused and named.
    EXPECT_FALSE(d.loadTree(9, l8.data(), l8.size()));
    EXPECT_FALSE(d.loadLexicon(2, l6.data(), l6.size()));
    // Refusals are reported one line each, in load order, under the file name of their member and
    // kind.
    EXPECT_EQ(d.report, "lex09.vctl: built for another member\nlex02.vclx: built for another member\n");
    G2pSwsUseLexicons(&d);

    const auto& B = kG2pSwsModuleBProcs;
    struct Case {
        G2pRuleProc proc;
        int flag;
        std::string key;
        int last;
        std::string slot1;
    };
    const Case cases[] = {
        {B[5], 3, "hej", 4, "h'Ej"},              // tree lexicon 3
        {B[5], 3, "he", 0, ""},
        {B[3], 1, "A", 3, "'A:"},                 // one-symbol table, lower case
        {B[3], 1, "ab", 0, ""},
        {B[27], 6, "ABC", 11, "'A:-be:-se:"},     // lexicon 6 takes symbols as they are
        {B[27], 6, "abc", 0, ""},
        {B[28], 7, "XYZ", 12, "'Eks-y:-'set"},    // lexicon 7 lowers them
        {B[38], 2, "hej", 0, ""},                 // lexicon 2 refused: never hits
        {&G2pSwsLexProc<9>, 9, "hus", 0, ""},     // not loaded
    };
    for (const Case& c : cases) {
        Work w;
        // The flag is preset to 7, so the check below sees that a hit writes 1 and a miss writes
        // 0.
        w.ctx.lexiconHit[c.flag] = 7;
        EXPECT_EQ(w.run(c.proc, c.key), c.last) << c.key;
        EXPECT_EQ(w.ctx.lexiconHit[c.flag], c.last ? 1 : 0) << c.key;
        if (c.last) {
            EXPECT_EQ(w.get(1, c.last).substr(0, c.slot1.size()), c.slot1) << c.key;
        }
    }
    Work w;
    EXPECT_EQ(w.run(B[5], "hej"), 4);
    // Tree lexicon 3 also fills slot 2: its third field "I", padded with '~' up to the new last
    // position 4.
    EXPECT_EQ(w.get(2, 4), "I~~~");
    G2pSwsUseLexicons(nullptr);
    Work none;
    EXPECT_EQ(none.run(B[5], "hej"), 0);
}
