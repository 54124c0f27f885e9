/*
 * Checks how SdkLibTimeMarkers merges the preprocessor's marker chain with a voice-font unit, and
 * how SdkLibCodePhonemeIndex stamps phoneme indexes onto phoneme nodes. Each MrkTiming test first
 * builds the chain with preprocessorChain, then lays a unit over the fixture's own columns with
 * unit, and only then runs the timing. It reads the result back through describe, phonemeIndexes
 * and freeNodes. A position's marker count says how many of the chain's nodes, in chain order, go
 * just before that position's phoneme node. The index tests build phoneme chains by hand from pool
 * nodes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lce/markers.h"

using namespace lce;

namespace {

// The list as the voice font leaves it after vfP2Tic: its own copies of the
// phoneme and marker-count columns, first and last set.
struct MrkTiming : ::testing::Test {
    // Node pool and chain under test; the destructor releases the pool's blocks.
    TtsMrkList list;
    // Filled with '~' so the terminator the timing writes after the unit (phon[7] in the first
    // test) stands out from untouched bytes.
    char phon[kMrkColumnSize];
    // Per-position count of chain nodes that position claims; the timing consumes the counts,
    // leaving zero where a claim was used.
    char counts[kMrkColumnSize];

    MrkTiming() {
        std::memset(phon, '~', sizeof phon);
        std::memset(counts, 0, sizeof counts);
        // The list points at the fixture's arrays rather than holding its own, so whatever the
        // timing writes into the columns can be read back from phon and counts.
        list.phonemes = phon;
        list.markerCounts = counts;
        list.capacity = kMrkColumnSize;
    }
    ~MrkTiming() override { TtsMrkListFreeBlocks(&list); }

    // Copies the unit's bytes without a terminator and sets first and last as 1-based positions:
    // "#bi#" gives first 1 and last 4, with counts[0] belonging to position 1.
    void unit(const std::string& phonemes, const std::vector<int>& markerCounts) {
        std::memcpy(phon, phonemes.data(), phonemes.size());
        for (size_t i = 0; i < markerCounts.size(); ++i) counts[i] = char(markerCounts[i]);
        list.first = 1;
        list.last = int32_t(phonemes.size());
    }

    // A short description of the chain: message M, word W<data>, bookmark
    // B<data>, phoneme as its byte.
    std::string describe() const {
        std::string s;
        // Handle 0 ends the chain; each step resolves the next handle through the list's pool.
        for (uint32_t h = list.head; h; h = TtsMrkNodeAt(&list, h)->next) {
            const TtsMrkNode* n = TtsMrkNodeAt(&list, h);
            if (!s.empty()) s += ' ';
            switch (n->type) {
            case kMrkMessage: s += 'M'; break;
            case kMrkWord: s += 'W' + std::to_string(n->data); break;
            case kMrkBookmark: s += 'B' + std::to_string(n->data); break;
            // A phoneme node keeps its byte in the low 8 bits of data, while the upper 16 bits
            // hold the index that phonemeIndexes reads.
            case kMrkPhoneme: s += char(n->data & 0xFF); break;
            default: s += '?';
            }
        }
        return s;
    }

    std::vector<uint32_t> phonemeIndexes() const {
        std::vector<uint32_t> out;
        for (uint32_t h = list.head; h; h = TtsMrkNodeAt(&list, h)->next) {
            const TtsMrkNode* n = TtsMrkNodeAt(&list, h);
            if (n->type == kMrkPhoneme) out.push_back(n->data >> 16);
        }
        return out;
    }

    uint32_t freeNodes() const {
        uint32_t k = 0;
        // Length of the pool's free list, followed through next the same way as the chain.
        for (uint32_t h = list.freeList; h; h = TtsMrkNodeAt(&list, h)->next) ++k;
        return k;
    }

    // The preprocessor's chain: a text message and the given bookmarks.
    void preprocessorChain(bool withMessage, const std::vector<uint32_t>& bookmarks) {
        // Every type is enabled so the bookmarks pass the mask; each goes at text position 0 with
        // length 0.
        TtsMrkListSetMask(&list, 0xFFFF);
        for (uint32_t b : bookmarks) TtsMrkListAdd(&list, kMrkBookmark, 0, 0, b);
        // Added after the bookmarks but placed at the head, so the chain reads M B1 B2 and so on.
        if (withMessage) TtsMrkListAddMessage(&list, 0, 100, kMsgText);
    }
};

}  // namespace

TEST_F(MrkTiming, PlacesNodesByTheirCountsAndAddsAPhonemeNodePerPosition) {
    preprocessorChain(true, {1, 2, 3});
    unit("#bi-du#", {1, 1, 0, 0, 2});
    // Position 1 ('#') claims M, position 2 ('b') claims B1 and position 5 ('d') claims B2 and B3;
    // '-' at position 4 gets no phoneme node, so 4 markers plus 6 phoneme nodes make the 10
    // returned.
    ASSERT_EQ(SdkLibTimeMarkers(&list), 10);
    EXPECT_EQ(describe(), "M # B1 b i B2 B3 d u #");
    EXPECT_EQ(TtsMrkListGetCount(&list), 10);
    EXPECT_EQ(TtsMrkNodeAt(&list, list.tail)->data & 0xFF, uint32_t('#'));
    for (uint32_t h = list.head; h; h = TtsMrkNodeAt(&list, h)->next) {
        // The timing leaves every node with the open PCM position and zero PCM length.
        EXPECT_EQ(TtsMrkNodeAt(&list, h)->pcmPos, kMrkOpenPos);
        EXPECT_EQ(TtsMrkNodeAt(&list, h)->pcmLen, 0u);
    }
    // One index per phoneme node in chain order; both pauses give 1.
    EXPECT_EQ(phonemeIndexes(), (std::vector<uint32_t>{1, 50, 68, 54, 103, 1}));
    EXPECT_EQ(counts[0] + counts[1] + counts[4], 0);  // every claim was used
    EXPECT_EQ(phon[7], 0);                            // terminated after the unit
}

TEST_F(MrkTiming, WithoutThePhonemeBitNoPhonemeNodesAreAdded) {
    preprocessorChain(true, {1, 2});
    // Clearing only the phoneme bit after the chain is built keeps the markers but adds no phoneme
    // nodes, so only the three claimed markers remain.
    TtsMrkListSetMask(&list, 0xFFFF & ~kMrkPhoneme);
    unit("#bi#", {1, 1, 0, 1});
    ASSERT_EQ(SdkLibTimeMarkers(&list), 3);
    EXPECT_EQ(describe(), "M B1 B2");
}

TEST_F(MrkTiming, MessageHeadTakesTheFirstCountToTheFirstPosition) {
    preprocessorChain(true, {1});
    // Only position 3 claims, yet with a message at the head that claim moves to position 1: M and
    // B1 both come before the first '#'.
    unit("#bi#", {0, 0, 2, 0});
    ASSERT_EQ(SdkLibTimeMarkers(&list), 6);
    EXPECT_EQ(describe(), "M B1 # b i #");
}

TEST_F(MrkTiming, LeadingPauseTakesTheSecondPositionsMarkersWithoutShiftingLaterOnes) {
    preprocessorChain(false, {1, 2});
    // With no message, B1, claimed by position 2, moves ahead of the leading '#', while B2 stays
    // with position 3's 'i'.
    unit("#bi#", {0, 1, 1, 0});
    ASSERT_EQ(SdkLibTimeMarkers(&list), 6);
    EXPECT_EQ(describe(), "B1 # b B2 i #");
}

TEST_F(MrkTiming, UnclaimedNodesGoBackToThePool) {
    preprocessorChain(true, {1, 2, 3});
    uint32_t before = freeNodes();
    // Two claims against four chain nodes.
    unit("ab", {1, 1});  // claims the message and B1; B2 and B3 are left
    ASSERT_EQ(SdkLibTimeMarkers(&list), 4);
    EXPECT_EQ(describe(), "M a B1 b");
    // The pool nets zero: two nodes leave for the phonemes 'a' and 'b', and the unclaimed B2 and
    // B3 come back.
    EXPECT_EQ(freeNodes(), before - 2 + 2);  // two phonemes taken, two nodes back
}

TEST_F(MrkTiming, FailedAllocationEmptiesTheList) {
    preprocessorChain(true, {1});
    unit("#bi#", {2});
    // With the cursor at 0 the pool refuses to allocate, so the first phoneme node cannot be made.
    list.freeCursor = 0;  // the free list no longer agrees with its cursor
    uint32_t free = list.freeList;
    // Failure returns -1 and empties the list, giving its nodes to the free list, whose head
    // therefore changes.
    EXPECT_EQ(SdkLibTimeMarkers(&list), -1);
    EXPECT_EQ(TtsMrkListGetCount(&list), 0);
    EXPECT_EQ(list.head, 0u);
    EXPECT_NE(list.freeList, free);  // its nodes were given back
}

TEST_F(MrkTiming, MissingColumnsAreRefused) {
    preprocessorChain(true, {});
    list.phonemes = nullptr;
    // Refused before anything is touched: the message stays the only node.
    EXPECT_EQ(SdkLibTimeMarkers(&list), -1);
    EXPECT_EQ(TtsMrkListGetCount(&list), 1);  // untouched
}

TEST(MrkPhonemeIndex, SymbolsOfOneAndTwoBytes) {
    struct Case {
        const char* column;
        const char* nodes;  // the phoneme bytes of the chain's nodes
        std::vector<uint32_t> indexes;
    } cases[] = {
        {"tSaCdZ", "tSaCdZ", {99, 99, 7, 7, 55, 55}},  // lone 'C' gives nothing
        {"dtoGZ", "dtoGZ", {54, 98, 27, 55, 55}},
        {"\x91\xE6\xA4y", "\x91\xE6\xA4y", {6, 6, 82, 29}},
        {"abx", "axb", {7, 7, 50}},  // 'x' is passed on the way to 'b'
        {"a", "ab", {7, 0}},         // past the column's symbols nothing is given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        TtsMrkList list;
        char col[kMrkColumnSize];
        std::memset(col, 0, sizeof col);
        std::memcpy(col, c.column, std::strlen(c.column));
        uint32_t head = 0, prev = 0;
        for (const char* p = c.nodes; *p; ++p) {
            uint32_t h = TtsMrkPoolAllocHandle(&list);
            TtsMrkNode* n = TtsMrkNodeAt(&list, h);
            n->type = kMrkPhoneme;
            n->data = uint8_t(*p);
            if (prev)
                TtsMrkNodeAt(&list, prev)->next = h;
            else
                head = h;
            prev = h;
        }
        // Column positions 1 through strlen are matched against the chain from head; nodes resolve
        // through this list's pool.
        SdkLibCodePhonemeIndex(&list, col, head, 1, int32_t(std::strlen(c.column)));
        std::vector<uint32_t> got;
        for (uint32_t h = head; h; h = TtsMrkNodeAt(&list, h)->next) {
            got.push_back(TtsMrkNodeAt(&list, h)->data >> 16);
            // The index lands in the upper 16 bits while the node's byte stays unchanged in the
            // low 16.
            EXPECT_EQ(TtsMrkNodeAt(&list, h)->data & 0xFFFF, uint8_t(c.nodes[got.size() - 1]));
        }
        EXPECT_EQ(got, c.indexes);
        TtsMrkListFreeBlocks(&list);
    }
}

TEST(MrkPhonemeIndex, LongerSymbolsIndexTheirFirstAndLastByte) {
    // A table shaped like those of languages with symbols of three and four
    // bytes: the bytes between get no index.
    static const TtsPhonemeSymbol symbols[] = {
        {{'n'}, 1, 81}, {{'j'}, 1, 72}, {{'n', '-', 'j'}, 3, 4}, {{'n', '-', '\'', 'j'}, 4, 3}};
    const TtsPhonemeIndexTable table{symbols, 4, 1278};
    const char* column = "n-jn-'jnj";
    TtsMrkList list;
    uint32_t head = 0, prev = 0;
    for (char c : std::string("njnjnj")) {
        uint32_t h = TtsMrkPoolAllocHandle(&list);
        *TtsMrkNodeAt(&list, h) = TtsMrkNode{kMrkPhoneme, 0, 0, 0, 0, uint8_t(c), 0};
        (prev ? TtsMrkNodeAt(&list, prev)->next : head) = h;
        prev = h;
    }
    char col[kMrkColumnSize] = {};
    std::memcpy(col, column, std::strlen(column));
    // n-j covers the first node pair and gives 4 to 'n' and 'j', n-'j gives 3 to the next pair,
    // and the lone "n" and "j" get 81 and 72; the '-' and '\'' bytes have no node of their own.
    SdkLibCodePhonemeIndex(&list, col, head, 1, int32_t(std::strlen(column)), table);
    std::vector<uint32_t> got;
    for (uint32_t h = head; h; h = TtsMrkNodeAt(&list, h)->next)
        got.push_back(TtsMrkNodeAt(&list, h)->data >> 16);
    EXPECT_EQ(got, (std::vector<uint32_t>{4, 4, 3, 3, 81, 72}));
    // Each list here owns its pool and releases its blocks at the end.
    TtsMrkListFreeBlocks(&list);
}
