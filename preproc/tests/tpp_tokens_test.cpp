/*
 * Tests the token list, whose nodes and copied switch names come from the host's allocator, and
 * the marker list, whose nodes come from the host's node pool. TearDown in PreprocTokenTest checks
 * that no allocated block is left and that TppRefCount is back at its starting value, so each test
 * must free every list it fills. PreprocMarkerTest connects its list to the pool in SetUp and
 * frees the whole chain from its first node in TearDown before the base checks.
 */
#include <gtest/gtest.h>

#include <vector>

#include "preproc/tpp_tokens.h"
#include "tpp_test_host.h"

namespace {

// Follows TppTokenNext from n until it returns null and collects each node's kind in order.
std::vector<int32_t> kinds(const TppMarkerNode* n) {
    std::vector<int32_t> k;
    for (; n; n = TppTokenNext(n)) k.push_back(n->kind);
    return k;
}

struct PreprocTokenTest : ::testing::Test {
    TppTestHost host;
    uint32_t refsBefore = TppRefCount();
    void TearDown() override {
        EXPECT_TRUE(host.live.empty()) << host.live.size() << " blocks left";
        EXPECT_EQ(TppRefCount(), refsBefore);
    }
};

TEST_F(PreprocTokenTest, ListKeepsOrderAndFields) {
    TppTokenList list;
    // The arguments after the kind are inPos, inLen, outPos, outLen and value, in that order, as
    // the field checks below show.
    EXPECT_EQ(TppTokenListAdd(&list, &host.res, kTppTokUnit, 0, 10, 0, 9, 0), 0);
    EXPECT_EQ(TppTokenListAdd(&list, &host.res, kTppTokWord, 1, 3, 2, 4, 0), 0);
    EXPECT_EQ(TppTokenListAdd(&list, &host.res, kTppTokBookmark, 5, 6, 7, 8, -1), 0);
    EXPECT_EQ(kinds(list.first), (std::vector<int32_t>{2, 3, 26}));
    const TppMarkerNode* w = TppTokenNext(list.first);
    EXPECT_EQ(w->inPos, 1);
    EXPECT_EQ(w->inLen, 3);
    EXPECT_EQ(w->outPos, 2);
    EXPECT_EQ(w->outLen, 4);
    EXPECT_EQ(list.last->value, -1);
    // The last node's next handle is 0, which ends the chain.
    EXPECT_EQ(list.last->next, 0u);
    TppTokenListFree(&list, &host.res);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
}

TEST_F(PreprocTokenTest, NewNodeIsZeroedAndFailuresReport) {
    TppMarkerNode* n = TppTokenNew(&host.res);
    ASSERT_NE(n, nullptr);
    // An OR of the fields is zero only if every one of them is zero.
    EXPECT_EQ(n->kind | n->inPos | n->inLen | n->outPos | n->outLen | n->value, 0);
    EXPECT_EQ(n->next, 0u);
    TppTokenFree(n, &host.res);

    TppTokenList list;
    host.failAfter = 0;
    EXPECT_EQ(TppTokenNew(&host.res), nullptr);
    EXPECT_EQ(TppTokenListAdd(&list, &host.res, 3, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(TppTokenListAddSwitch(&list, &host.res, 0, 0, 0, 0, "x", 1), -1);
    // One allocation succeeds: the copied name. The node then fails, and the name must be
    // released, or TearDown finds it live.
    host.failAfter = 1;  // the name is copied, the node fails
    EXPECT_EQ(TppTokenListAddSwitch(&list, &host.res, 0, 0, 0, 0, "x", 1), -1);
    EXPECT_EQ(list.first, nullptr);
}

TEST_F(PreprocTokenTest, FreeingReleasesSwitchNames) {
    TppTokenList list;
    ASSERT_EQ(TppTokenListAdd(&list, &host.res, kTppTokUnit, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(TppTokenListAddSwitch(&list, &host.res, 3, 9, 0, 0, "VCGED$x_1tail", 9), 0);
    // Only the given length, 9 bytes, is copied, so the trailing "tail" is dropped.
    EXPECT_STREQ(TppTokenName(list.last), "VCGED$x_1");
    EXPECT_EQ(TppTokenName(list.first), nullptr);
    // Two token nodes and the copied name.
    EXPECT_EQ(host.live.size(), 3u);
    // A plain value that happens to equal the name's handle is no name.
    ASSERT_EQ(TppTokenListAdd(&list, &host.res, kTppTokBookmark, 0, 0, 0, 0, list.last->value), 0);
    EXPECT_EQ(TppTokenName(list.last), nullptr);
    // Under another kind numbering the switch token still owns its name.
    ASSERT_EQ(TppTokenListAddSwitch(&list, &host.res, 0, 0, 0, 0, "sv", 2, 2), 0);
    EXPECT_STREQ(TppTokenName(list.last), "sv");
    TppTokenListFree(&list, &host.res);
}

TEST_F(PreprocTokenTest, ChainsMoveBetweenListsAndFreeWithoutAList) {
    TppTokenList unit, pending;
    TppTokenListAdd(&unit, &host.res, kTppTokUnit, 0, 0, 0, 0, 0);
    TppTokenListAdd(&pending, &host.res, kTppTokWord, 0, 0, 0, 0, 0);
    TppTokenListAddSwitch(&pending, &host.res, 0, 0, 0, 0, "pp", 2);
    // Appending moves every node of pending onto unit and leaves pending empty.
    TppTokenListAppend(&unit, &pending);
    EXPECT_EQ(pending.first, nullptr);
    EXPECT_EQ(kinds(unit.first), (std::vector<int32_t>{2, 3, 1}));
    TppMarkerNode* first = unit.first;
    TppTokenListClear(&unit);
    EXPECT_EQ(unit.first, nullptr);
    // The three nodes and one name stay allocated until the chain saved in first is freed below.
    EXPECT_EQ(host.live.size(), 4u);  // clearing frees nothing
    TppTokenChainFree(first, &host.res);
}

struct PreprocMarkerTest : PreprocTokenTest {
    TppMarkerList list;
    void SetUp() override {
        TppMarkerListInit(&list);
        // Both user values are the pool's address, from which the host's node functions find the
        // host.
        TppMarkerListSetNodeFuncs(&list, host.poolId(), host.poolId(), &TppTestHost::nodeAlloc,
                                  &TppTestHost::nodeFree);
    }
    void TearDown() override {
        TppTestHost::nodeFree(host.poolId(), list.first);
        PreprocTokenTest::TearDown();
    }
};

TEST_F(PreprocMarkerTest, InitSetsTheDefaultMask) {
    TppMarkerList l;
    // Filling with 0xAB makes each checked field prove that Init sets it.
    std::memset(&l, 0xAB, sizeof l);
    TppMarkerListInit(&l);
    EXPECT_EQ(l.first, nullptr);
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(l.mask, 0xFFF9u);
    EXPECT_EQ(l.nodeAlloc, nullptr);
}

TEST_F(PreprocMarkerTest, MaskAndDataWidth) {
    // The default mask 0xFFF9 has bit 0x2 clear, so type 2 is refused with -2 before any node is
    // taken.
    EXPECT_EQ(TppMarkerListAdd(&list, 2, 0, 1, 0), -2);  // words are masked by default
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(host.nodeAllocs, 0);
    EXPECT_EQ(TppMarkerListAdd(&list, 8, 1, 2, 0x12345678), 0);
    EXPECT_EQ(TppMarkerListAdd(&list, 32, 1, 2, 0x00100001), 0);
    // A type 16 marker keeps only the low 16 bits, so 0x00350004 is stored as 0x0004, while the
    // control marker below keeps all 32.
    EXPECT_EQ(TppMarkerListAdd(&list, 16, 3, 4, 0x00350004), 0);
    EXPECT_EQ(TppMarkerListAddControl(&list, 3, 4, 0x00350004), 0);
    EXPECT_EQ(list.count, 4);
    std::vector<int32_t> data;
    for (lce::TtsMrkNode* n = list.first; n; n = host.next(n)) data.push_back(static_cast<int32_t>(n->data));
    EXPECT_EQ(data, (std::vector<int32_t>{0x12345678, 0x00100001, 0x0004, 0x00350004}));
    EXPECT_EQ(list.last->textPos, 3);
    EXPECT_EQ(list.last->textLen, 4);
    // Clearing bit 0x10 alone makes control markers refused, so they are filtered under the same
    // bit as type 16.
    list.mask = 0xFFEF;
    EXPECT_EQ(TppMarkerListAddControl(&list, 0, 0, 1), -2);
}

TEST_F(PreprocMarkerTest, HeadGoesInFront) {
    ASSERT_EQ(TppMarkerListAdd(&list, 8, 4, 1, 7), 0);
    ASSERT_EQ(TppMarkerListAdd(&list, 32, 5, 1, 9), 0);
    // The head node gets type 1 and is put before the two earlier markers; its third argument
    // becomes textLen.
    ASSERT_EQ(TppMarkerListAddHead(&list, 0, 10, 0x0101), 0);
    std::vector<uint32_t> types;
    for (lce::TtsMrkNode* n = list.first; n; n = host.next(n)) types.push_back(n->type);
    EXPECT_EQ(types, (std::vector<uint32_t>{1, 8, 32}));
    EXPECT_EQ(list.first->textLen, 10);
    EXPECT_EQ(list.last->type, 32u);
    EXPECT_EQ(list.count, 3);
    // A head into an empty list is also its last node.
    TppMarkerList l2;
    TppMarkerListInit(&l2);
    // This list has no free function, so its node is returned to the pool directly.
    TppMarkerListSetNodeFuncs(&l2, host.poolId(), host.poolId(), &TppTestHost::nodeAlloc, nullptr);
    ASSERT_EQ(TppMarkerListAddHead(&l2, 0, 0, 1), 0);
    EXPECT_EQ(l2.first, l2.last);
    TppTestHost::nodeFree(host.poolId(), l2.first);
}

TEST_F(PreprocMarkerTest, NoNodeNoMarker) {
    TppMarkerList bare;
    TppMarkerListInit(&bare);
    // A list without node functions cannot make a marker and returns -1.
    EXPECT_EQ(TppMarkerListAdd(&bare, 8, 0, 0, 0), -1);
    EXPECT_EQ(TppMarkerListAddHead(&bare, 0, 0, 0), -1);
    host.failAfter = 0;
    EXPECT_EQ(TppMarkerListAdd(&list, 8, 0, 0, 0), -1);
    EXPECT_EQ(TppMarkerListAddControl(&list, 0, 0, 0), -1);
    EXPECT_EQ(TppMarkerListAddHead(&list, 0, 0, 0), -1);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.first, nullptr);
}

}  // namespace
