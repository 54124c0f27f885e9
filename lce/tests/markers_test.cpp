/*
 * Exercises the marker node pool and the marker list built on it. Nodes live in blocks owned by
 * the list and are named by 1-based handles, 0 meaning none; TtsMrkNodeAt and TtsMrkHandleOf
 * convert between handles and nodes, and a chain runs from list.head through each node's next
 * handle. The pool tests cover growth, reuse, double release and a free list whose cursor
 * disagrees with it. The list tests cover type filtering, the head message and its accessors,
 * control lookup, reset, attach and record copies. Every ListFixture test ends with
 * TtsMrkListFreeBlocks in the destructor.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "lce/markers.h"

using namespace lce;

namespace {

struct ListFixture : ::testing::Test {
    TtsMrkList list;
    ~ListFixture() override { TtsMrkListFreeBlocks(&list); }

    // Copies of the nodes in chain order, so assertions can index them.
    std::vector<TtsMrkNode> chain() const {
        std::vector<TtsMrkNode> out;
        for (uint32_t h = list.head; h; h = TtsMrkNodeAt(&list, h)->next)
            out.push_back(*TtsMrkNodeAt(&list, h));
        return out;
    }
};

using MrkPool = ListFixture;
using MrkList = ListFixture;

}  // namespace

TEST_F(MrkPool, GrowsByBlocksOf72AndReusesFreedNodes) {
    std::vector<uint32_t> handles;
    std::set<const TtsMrkNode*> nodes;
    // One allocation past a full block of 72, which forces a second block.
    for (int i = 0; i < 73; ++i) {
        uint32_t h = TtsMrkPoolAllocHandle(&list);
        ASSERT_NE(h, 0u);
        handles.push_back(h);
        nodes.insert(TtsMrkNodeAt(&list, h));
        // Handle and node pointer convert both ways for every node handed out.
        EXPECT_EQ(TtsMrkHandleOf(&list, TtsMrkNodeAt(&list, h)), h);
    }
    EXPECT_EQ(list.blockCount, 2u);
    EXPECT_EQ(nodes.size(), 73u);
    EXPECT_EQ(list.blocks[1]->prev, 1u);  // the second block links to the first

    // A freed node comes back zeroed except its data, without a new block.
    TtsMrkNode* n = TtsMrkNodeAt(&list, handles[5]);
    *n = TtsMrkNode{8, 1, 2, 3, 4, 77, 0};
    // The freed handle goes to the front of the free list: the very next allocation returns it.
    TtsMrkPoolFreeNode(&list, handles[5]);
    uint32_t again = TtsMrkPoolAllocHandle(&list);
    EXPECT_EQ(again, handles[5]);
    // Allocation clears type, textPos and pcmPos but leaves data at 77.
    EXPECT_EQ(n->type, 0u);
    EXPECT_EQ(n->textPos, 0);
    EXPECT_EQ(n->pcmPos, 0u);
    EXPECT_EQ(n->data, 77u);
    EXPECT_EQ(list.blockCount, 2u);
}

TEST_F(MrkPool, HandlesOutsideThePoolResolveToNothing) {
    TtsMrkPoolAllocHandle(&list);
    // Handle 0, and 73, one past the only block's 72, both resolve to null.
    EXPECT_EQ(TtsMrkNodeAt(&list, 0), nullptr);
    EXPECT_EQ(TtsMrkNodeAt(&list, 73), nullptr);
    TtsMrkNode foreign{};
    EXPECT_EQ(TtsMrkHandleOf(&list, &foreign), 0u);
    // A pointer four bytes into a valid node is not the start of a node, so it has no handle.
    auto* inside = reinterpret_cast<const char*>(TtsMrkNodeAt(&list, 1)) + 4;
    EXPECT_EQ(TtsMrkHandleOf(&list, reinterpret_cast<const TtsMrkNode*>(inside)), 0u);
}

TEST_F(MrkPool, NodeGivenBackTwiceIsHandedOutOnce) {
    uint32_t a = TtsMrkPoolAllocHandle(&list), b = TtsMrkPoolAllocHandle(&list);
    TtsMrkNodeAt(&list, a)->next = b;
    // First release of a, whose next is b.
    TtsMrkPoolFree(&list, a);
    TtsMrkPoolFree(&list, a);  // again, as a second owner might
    TtsMrkPoolFreeNode(&list, b);
    std::set<uint32_t> seen;
    // A block's worth of allocations, all distinct and all from the one block: a was not queued
    // twice.
    for (int i = 0; i < kMrkBlockNodes; ++i)
        EXPECT_TRUE(seen.insert(TtsMrkPoolAllocHandle(&list)).second);
    EXPECT_EQ(list.blockCount, 1u);

    // A chain that runs into free nodes ends there.
    TtsMrkPoolFreeNode(&list, b);
    // b is free again, so attach stops after a and counts one node.
    TtsMrkNodeAt(&list, a)->next = b;
    TtsMrkListAttach(&list, a);
    EXPECT_EQ(TtsMrkListGetCount(&list), 1);
}

TEST_F(MrkPool, DamagedFreeListRefusesToAllocate) {
    TtsMrkPoolAllocHandle(&list);
    // A cursor that no longer matches the free list's head makes both allocation forms fail.
    list.freeCursor = list.freeList + 1;
    EXPECT_EQ(TtsMrkPoolAllocHandle(&list), 0u);
    EXPECT_EQ(TtsMrkPoolAlloc(&list), nullptr);
}

TEST_F(MrkList, AddFiltersByMaskAndKeepsWideDataOnlyWhereItBelongs) {
    struct Case {
        uint32_t type;
        uint32_t data;
        bool control;  // through TtsMrkListAddControl
        int32_t result;
        uint32_t stored;
    } cases[] = {
        {kMrkWord, 5, false, -2, 0},  // default mask has no word bit
        {kMrkPhoneme, 'a', false, -2, 0},
        {0, 5, false, -2, 0},
        {kMrkBookmark, 0x12345678, false, 0, 0x12345678},
        {kMrkPause, 0x00ABCDEF, false, 0, 0x00ABCDEF},
        {kMrkLanguage, 0x00070009, false, 0, 0x0009},
        {kMrkControl, 0x00350002, false, 0, 0x0002},
        {kMrkControl, 0x00350002, true, 0, 0x00350002},
        {kMrkReadMode, 0x10002, false, 0, 2},
    };
    // Each case starts from an empty list, and accepted nodes keep textPos 3 and textLen 4.
    // Bookmark and pause store data whole; language, control through TtsMrkListAdd and read mode
    // keep only the low 16 bits (0x00070009 becomes 9); only TtsMrkListAddControl keeps a
    // control's full word.
    for (const Case& c : cases) {
        TtsMrkListReset(&list, nullptr);
        int32_t r = c.control ? TtsMrkListAddControl(&list, 3, 4, c.data)
                              : TtsMrkListAdd(&list, c.type, 3, 4, c.data);
        SCOPED_TRACE(c.type);
        // -2 marks a type the mask rejects, and nothing is added.
        EXPECT_EQ(r, c.result);
        if (c.result == 0) {
            ASSERT_EQ(TtsMrkListGetCount(&list), 1);
            auto nodes = chain();
            EXPECT_EQ(nodes[0].data, c.stored);
            EXPECT_EQ(nodes[0].textPos, 3);
            EXPECT_EQ(nodes[0].textLen, 4);
        } else {
            EXPECT_EQ(TtsMrkListGetCount(&list), 0);
        }
    }
    // Without the control bit AddControl refuses too; a full mask admits words.
    TtsMrkListSetMask(&list, kMrkDefaultMask & ~kMrkControl);
    EXPECT_EQ(TtsMrkListAddControl(&list, 0, 0, 1), -2);
    TtsMrkListSetMask(&list, 0xFFFF);
    EXPECT_EQ(TtsMrkListAdd(&list, kMrkWord, 0, 0, 1), 0);
    EXPECT_EQ(TtsMrkListGetMask(&list), 0xFFFFu);
}

TEST_F(MrkList, MessageHeadDropsLaterNodesAndWidensOverEarlierOnes) {
    TtsMrkListSetMask(&list, 0xFFFF);
    TtsMrkListAdd(&list, kMrkWord, 2, 3, 1);       // before the message start: widens
    TtsMrkListAdd(&list, kMrkBookmark, 10, 0, 2);  // inside
    TtsMrkListAdd(&list, kMrkWord, 16, 1, 3);      // at the end: kept
    TtsMrkListAdd(&list, kMrkWord, 17, 2, 4);      // beyond the end: dropped
    TtsMrkListAdd(&list, kMrkPause, 30, 0, 5);     // beyond: dropped, and it was the tail
    uint32_t capacity = TtsMrkPoolCapacity(&list);

    // The message spans 6 to 16: the word at 2 pulls its start back to 2 with length 14, nodes
    // starting at or before 16 stay, the ones at 17 and 30 are released, and the message goes in
    // front.
    ASSERT_EQ(TtsMrkListAddMessage(&list, 6, 10, 0x00022001), 0);
    auto nodes = chain();
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(TtsMrkListGetCount(&list), 4);
    EXPECT_EQ(nodes[0].type, kMrkMessage);
    EXPECT_EQ(nodes[0].textPos, 2);
    EXPECT_EQ(nodes[0].textLen, 14);  // the end stays at 16
    EXPECT_EQ(nodes[0].data, 0x00022001u);
    EXPECT_EQ(nodes[3].data, 3u);
    // The tail moves back to the last node kept, the word at 16.
    EXPECT_EQ(TtsMrkNodeAt(&list, list.tail)->data, 3u);

    // The dropped nodes went back to the pool: adding after the tail works
    // and takes no new block.
    TtsMrkListAdd(&list, kMrkBookmark, 16, 0, 9);
    TtsMrkListAdd(&list, kMrkBookmark, 16, 0, 10);
    EXPECT_EQ(chain().back().data, 10u);
    // Capacity is unchanged because the two released nodes were reused.
    EXPECT_EQ(TtsMrkPoolCapacity(&list), capacity);
}

TEST_F(MrkList, MessageIntoAnEmptyListIsHeadAndTail) {
    ASSERT_EQ(TtsMrkListAddMessage(&list, 0, 5, kMsgText), 0);
    EXPECT_EQ(list.head, list.tail);
    EXPECT_EQ(TtsMrkListGetCount(&list), 1);
}

TEST_F(MrkList, HeadMessageAccessors) {
    struct Case {
        uint32_t data;
        uint8_t kind, key, flag, extra;
    } cases[] = {
        {0x00072001, kMsgText, 0x20, 0x20, 0x07},
        {0x00073510, kMsgBeep, '5', 0, 0},
        {0x00074120, kMsgDtmf, 'A', 0, 0},
        {0x00096140, kMsgControlText, 'a', 0, 0x09},
        {0x00000080, kMsgReset, 0, 0, 0},
    };
    // For beep 0x00073510 the key is '5' (0x35, bits 8 to 15) while the 0x07 in bits 16 to 23 is
    // not reported as extra; only the text and control-text cases expose an extra, and only text a
    // flag.
    for (const Case& c : cases) {
        TtsMrkListReset(&list, nullptr);
        TtsMrkListAddMessage(&list, 0, 1, c.data);
        EXPECT_EQ(TtsMrkListGetKind(&list), c.kind);
        EXPECT_EQ(TtsMrkListGetKey(&list), c.key);
        EXPECT_EQ(TtsMrkListGetTextFlag(&list), c.flag);
        EXPECT_EQ(TtsMrkListGetExtra(&list), c.extra);
    }
    // A head that is not a message answers 0 throughout.
    TtsMrkListReset(&list, nullptr);
    // The same word as the text case, but as a bookmark the head is not a message.
    TtsMrkListAdd(&list, kMrkBookmark, 0, 0, 0x00072001);
    EXPECT_EQ(TtsMrkListGetKind(&list), 0);
    EXPECT_EQ(TtsMrkListGetKey(&list), 0);
    EXPECT_EQ(TtsMrkListGetExtra(&list), 0);
}

TEST_F(MrkList, NextControlWalksTheControlNodes) {
    TtsMrkListAddMessage(&list, 0, 10, kMsgText);
    TtsMrkListAddControl(&list, 1, 0, (uint32_t('7') << 16) | kCtlPitch);
    TtsMrkListAdd(&list, kMrkBookmark, 2, 0, 1);
    TtsMrkListAddControl(&list, 3, 0, (uint32_t('3') << 16) | kCtlSpeed);
    int32_t sub = 0, val = 0;
    // The search starts after the given handle: from the head message it finds the pitch node,
    // from there the speed node past the bookmark, then 0.
    uint32_t h = TtsMrkNextControl(&list, list.head, &sub, &val);
    ASSERT_NE(h, 0u);
    // sub comes from the low bits and val from bits 16 up, as packed by ('7' << 16) | kCtlPitch.
    EXPECT_EQ(sub, int32_t(kCtlPitch));
    EXPECT_EQ(val, '7');
    h = TtsMrkNextControl(&list, h, &sub, &val);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(sub, int32_t(kCtlSpeed));
    EXPECT_EQ(val, '3');
    EXPECT_EQ(TtsMrkNextControl(&list, h, &sub, &val), 0u);
}

TEST_F(MrkList, ResetAttachAndCopy) {
    TtsMrkListSetMask(&list, 0xFFFF);
    for (int i = 0; i < 100; ++i) TtsMrkListAdd(&list, kMrkWord, i, 1, i);
    uint32_t capacity = TtsMrkPoolCapacity(&list);
    static const char text[] = "some text";
    // Reset returns every node to the pool, empties the chain and records the text pointer.
    TtsMrkListReset(&list, text);
    EXPECT_EQ(TtsMrkListGetCount(&list), 0);
    EXPECT_EQ(list.head, 0u);
    EXPECT_EQ(list.text, text);

    // A chain built from pool nodes, as the preprocessor hands it over.
    uint32_t a = TtsMrkPoolAllocHandle(&list), b = TtsMrkPoolAllocHandle(&list),
             c = TtsMrkPoolAllocHandle(&list);
    TtsMrkNodeAt(&list, a)->next = b;
    TtsMrkNodeAt(&list, b)->next = c;
    TtsMrkNodeAt(&list, c)->data = 3;
    // Attach walks the chain to count it and set the tail.
    TtsMrkListAttach(&list, a);
    EXPECT_EQ(TtsMrkListGetCount(&list), 3);
    EXPECT_EQ(list.tail, c);

    TtsMrkRecord recs[2];
    EXPECT_EQ(TtsMrkListCopyRecords(&list, recs, 2), 2);  // never past the room given

    // Reset gave the 100 nodes back: these 100 take no new block.
    TtsMrkListReset(&list, nullptr);
    for (int i = 0; i < 100; ++i) TtsMrkListAdd(&list, kMrkWord, i, 1, i);
    EXPECT_EQ(TtsMrkPoolCapacity(&list), capacity);

    // FreeBlocks drops every block and empties the list; the pool then starts over from handle 1.
    TtsMrkListFreeBlocks(&list);
    EXPECT_EQ(list.blockCount, 0u);
    EXPECT_EQ(TtsMrkListGetCount(&list), 0);
    EXPECT_EQ(TtsMrkPoolAllocHandle(&list), 1u);  // usable again
}

TEST_F(MrkList, AttachEndsADamagedChain) {
    uint32_t a = TtsMrkPoolAllocHandle(&list), b = TtsMrkPoolAllocHandle(&list);
    TtsMrkNodeAt(&list, a)->next = b;
    TtsMrkNodeAt(&list, b)->next = 5000;  // not a node of this pool
    // Attach stops at a handle outside the pool and writes 0 into the last good node's next.
    TtsMrkListAttach(&list, a);
    EXPECT_EQ(TtsMrkListGetCount(&list), 2);
    EXPECT_EQ(TtsMrkNodeAt(&list, b)->next, 0u);

    // A chain that loops is cut at the pool's size.
    TtsMrkNodeAt(&list, b)->next = a;
    // b->next = a makes a loop; attach bounds its walk by the pool's size, counts 2 and leaves a
    // chain that ends.
    TtsMrkListAttach(&list, a);
    EXPECT_EQ(TtsMrkListGetCount(&list), 2);
    int steps = 0;
    for (uint32_t h = list.head; h && steps < 1000; h = TtsMrkNodeAt(&list, h)->next) ++steps;
    EXPECT_LT(steps, 1000);
}
