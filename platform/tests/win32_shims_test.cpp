/*
 * Tests the Win32-style shims of the platform layer: a PrivateHeap that tracks its own blocks,
 * handle-based global memory, Event and CriticalSection, and the 1252 code page conversions. Each
 * test drives one object through a sequence of calls and checks both the results and the state
 * left behind, such as block counts, lock counts and untouched output buffers. Bad input such as
 * foreign pointers, stale handles or unknown code pages is expected to be refused without changing
 * anything live. allZero is the shared helper that checks new memory is zero-filled.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/global_memory.h"
#include "platform/heap.h"
#include "platform/sync.h"

namespace {

using namespace plat;

// Returns true when all n bytes at p are zero; an n of 0 gives true.
bool allZero(const void* p, size_t n) {
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

TEST(PrivateHeap, BlocksGrowZeroFilledAndBelongToTheirHeap) {
    PrivateHeap heap, other;
    auto* a = static_cast<char*>(heap.alloc(100, true));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(allZero(a, 100));
    memset(a, 'x', 100);
    // Growing from 100 to 5000 bytes with zero fill: the first 100 bytes must survive and the 4900
    // new ones must be zero, whether or not the block moved.
    a = static_cast<char*>(heap.realloc(a, 5000, true));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(heap.size(a), 5000u);
    EXPECT_EQ(std::string(a, 100), std::string(100, 'x'));  // contents kept
    EXPECT_TRUE(allZero(a + 100, 4900));                      // growth zero-filled
    // Shrinking to 10 bytes without the flag keeps the leading bytes.
    a = static_cast<char*>(heap.realloc(a, 10));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a, 10), std::string(10, 'x'));

    // A zero-size allocation still yields a distinct non-null block, so together with a the count
    // is 2.
    void* empty = heap.alloc(0);
    EXPECT_NE(empty, nullptr);
    EXPECT_NE(empty, a);
    EXPECT_EQ(heap.blockCount(), 2u);

    // Another heap's block, an unknown pointer, null: refused, nothing changes.
    void* theirs = other.alloc(8);
    EXPECT_FALSE(heap.free(theirs));
    EXPECT_EQ(heap.realloc(theirs, 16), nullptr);
    EXPECT_EQ(heap.size(theirs), 0u);
    int local = 0;
    EXPECT_FALSE(heap.free(&local));
    EXPECT_FALSE(heap.free(nullptr));
    EXPECT_TRUE(heap.free(empty));
    EXPECT_FALSE(heap.free(empty));  // twice
    // Only a remains here; theirs is counted in other, not in heap.
    EXPECT_EQ(heap.blockCount(), 1u);
    // Both heaps still hold blocks: destruction releases them (the leak
    // checker would report any that were kept).
}

TEST(PrivateHeap, DestroyReleasesEveryLiveBlock) {
    auto heap = std::make_unique<PrivateHeap>();
    // Sizes run 1, 8, 15 … 6994 (i*7+1), zero-filled for even i; with grown the heap holds 1001
    // blocks, and reset must release all of them, including the one realloc grew to 65536 bytes.
    for (int i = 0; i < 1000; ++i) ASSERT_NE(heap->alloc(size_t(i) * 7 + 1, i % 2 == 0), nullptr);
    void* grown = heap->alloc(4);
    ASSERT_NE(heap->realloc(grown, 1 << 16, true), nullptr);
    EXPECT_EQ(heap->blockCount(), 1001u);
    heap.reset();
}

TEST(GlobalMemory, BlocksAreZeroFilledAndLockCounted) {
    // A successful allocation gives a positive handle.
    GlobalHandle h = globalAlloc(8000);
    ASSERT_GT(h, 0);
    EXPECT_EQ(globalSize(h), 8000u);
    void* p = globalLock(h);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(allZero(p, 8000));
    EXPECT_EQ(globalLock(h), p);  // a second lock, same block
    // globalUnlock returns the lock count left: after two locks it gives 1, then 0, and an unlock
    // of an unlocked block gives -1.
    EXPECT_EQ(globalUnlock(h), 1);
    EXPECT_EQ(globalUnlock(h), 0);
    EXPECT_EQ(globalUnlock(h), -1);  // not locked
    EXPECT_TRUE(globalFree(h));

    GlobalHandle empty = globalAlloc(0);
    ASSERT_GT(empty, 0);
    EXPECT_NE(globalLock(empty), nullptr);
    EXPECT_TRUE(globalFree(empty));  // freed while locked
}

TEST(GlobalMemory, FreedStaleAndNeverIssuedHandlesAreRefused) {
    GlobalHandle freed = globalAlloc(16);
    ASSERT_TRUE(globalFree(freed));
    GlobalHandle reuse = globalAlloc(32);  // may take the freed block's place
    ASSERT_GT(reuse, 0);
    EXPECT_NE(reuse, freed);
    // Each candidate is the freed handle or a value no allocation returned: zero, negatives, the
    // largest int, and two values made from reuse by changing bits. Every call must return its
    // failure value and leave reuse intact.
    for (GlobalHandle h : {freed, GlobalHandle(0), GlobalHandle(-1), GlobalHandle(-reuse), GlobalHandle(0x7FFFFFFF),
                           GlobalHandle(reuse ^ (1 << 29)), GlobalHandle((reuse & 0x3FFFF) + 1)}) {
        // The guard skips any candidate that equals the live handle.
        if (h == reuse) continue;
        EXPECT_EQ(globalLock(h), nullptr) << h;
        EXPECT_EQ(globalUnlock(h), -1) << h;
        EXPECT_EQ(globalSize(h), 0u) << h;
        EXPECT_FALSE(globalFree(h)) << h;
    }
    EXPECT_EQ(globalSize(reuse), 32u);  // the live block was not touched
    EXPECT_TRUE(globalFree(reuse));
    EXPECT_FALSE(globalFree(reuse));  // twice
}

TEST(GlobalMemory, ManyThreadsAllocateAndFree) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            std::vector<GlobalHandle> mine;
            // Sizes run from 0 to 499, so zero-size blocks are among them, and four threads do
            // this at once.
            for (int i = 0; i < 500; ++i) mine.push_back(globalAlloc(uint32_t(i)));
            for (GlobalHandle h : mine)
                if (!globalFree(h)) ADD_FAILURE() << "lost handle " << h;
        });
    }
    for (auto& t : threads) t.join();
}

TEST(Event, ManualStaysSetAutomaticLetsOneWaitThrough) {
    Event manual(false, Event::Reset::Manual), automatic(false, Event::Reset::Automatic);
    EXPECT_FALSE(manual.wait(0));
    EXPECT_FALSE(automatic.wait(20));  // times out
    manual.set();
    automatic.set();
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(automatic.isSet());
    // A successful wait on an automatic event consumes the set, so isSet turns false and the next
    // wait fails.
    EXPECT_TRUE(automatic.wait(0));
    EXPECT_FALSE(automatic.isSet());
    EXPECT_FALSE(automatic.wait(0));
    // An automatic event created set lets its first wait through.
    EXPECT_TRUE(Event(true, Event::Reset::Automatic).wait(0));

    // Two waiters, two sets: each set releases exactly one of them.
    Event gate(false, Event::Reset::Automatic);
    Event done(false, Event::Reset::Automatic);
    std::thread a([&] { if (gate.wait(kWaitForever)) done.set(); });
    std::thread b([&] { if (gate.wait(kWaitForever)) done.set(); });
    // Each set lets exactly one of a and b through; done is automatic too, so each wait on it
    // consumes one signal, and the second set is needed for the other thread to finish before the
    // joins.
    gate.set();
    EXPECT_TRUE(done.wait(kWaitForever));
    gate.set();
    EXPECT_TRUE(done.wait(kWaitForever));
    a.join();
    b.join();
    // Both signals were consumed by the waiters, so none is left.
    EXPECT_FALSE(gate.isSet());
}

TEST(CriticalSection, TheHolderMayEnterAgainOthersWait) {
    CriticalSection cs;
    cs.enter();
    // Entered twice by this thread, so two leaves are needed before another thread can enter.
    cs.enter();
    bool otherGot = true;
    std::thread([&] { otherGot = cs.tryEnter(); }).join();
    EXPECT_FALSE(otherGot);
    cs.leave();
    std::thread([&] { otherGot = cs.tryEnter(); }).join();
    EXPECT_FALSE(otherGot);  // still held once
    cs.leave();
    std::thread([&] {
        otherGot = cs.tryEnter();
        // The other thread leaves what it entered, so the section is not left held.
        if (otherGot) cs.leave();
    }).join();
    EXPECT_TRUE(otherGot);
}

TEST(CodePage, EveryByteRoundTrips) {
    EXPECT_EQ(GetACP(), 1252u);
    char bytes[256];
    for (int i = 0; i < 256; ++i) bytes[i] = char(i);
    char16_t units[256];
    // All 256 bytes, 0 included, map to one unit each and come back unchanged with no default
    // used; usedDefault starts at 1 so the call must clear it.
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, bytes, 256, units, 256), 256);
    char back[256];
    int32_t usedDefault = 1;
    ASSERT_EQ(WideCharToMultiByte(1252, 0, units, 256, back, 256, nullptr, &usedDefault), 256);
    EXPECT_EQ(memcmp(bytes, back, 256), 0);
    EXPECT_EQ(usedDefault, 0);

    struct Pair {
        unsigned char byte;
        char16_t unit;
    } pairs[] = {{0x80, 0x20AC}, {0x8A, 0x0160}, {0x99, 0x2122}, {0x9F, 0x0178}, {0x81, 0x0081},
                 {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D}, {0xA0, 0x00A0},
                 {0xE9, 0x00E9}, {0x41, 0x0041}, {0x00, 0x0000}, {0xFF, 0x00FF}};
    // Each pair is checked both ways: the unit from the full conversion, and the single byte back.
    for (const Pair& p : pairs) {
        EXPECT_EQ(units[p.byte], p.unit) << int(p.byte);
        char b = 0;
        EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, &p.unit, 1, &b, 1, nullptr, nullptr), 1);
        EXPECT_EQ(static_cast<unsigned char>(b), p.byte);
    }
}

TEST(CodePage, UnitsWithoutAByteBecomeTheDefault) {
    const char16_t text[] = u"a\u0100\u0080\u4E2D\xD83D\xDE00z";  // Ā, a C1 control 1252 has a letter for, 中, a pair
    char out[16];
    int32_t usedDefault = 0;
    // Eight units including the terminator give eight bytes; each surrogate half becomes its own
    // ?, so five units without a byte give five defaults.
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, out, 16, nullptr, &usedDefault), 8);
    EXPECT_STREQ(out, "a?????z");
    EXPECT_EQ(usedDefault, 1);
    usedDefault = 0;
    // A null buffer with size 0 asks only for the size needed for the first three units; the
    // default flag is still reported.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, 3, nullptr, 0, nullptr, &usedDefault), 3);  // size asked
    EXPECT_EQ(usedDefault, 1);
    const char star = '*';
    // The caller's default character replaces ?; only two units are converted, so no terminator is
    // written.
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text, 2, out, 16, &star, nullptr), 2);
    EXPECT_EQ(std::string(out, 2), "a*");
}

TEST(CodePage, OutputThatDoesNotFitFailsWithoutWriting) {
    const char text[] = "Caf\xE9 \x80";
    // Six characters plus the terminator give 7.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0), 7);  // size asked, terminator counted
    char16_t wide[8];
    std::fill(std::begin(wide), std::end(wide), u'#');
    // A buffer of 6 is one short: the call returns 0 and every slot keeps its #.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 6), 0);
    for (char16_t u : wide) EXPECT_EQ(u, u'#');
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 7), 7);
    EXPECT_EQ(std::u16string(wide), u"Caf\u00E9 \u20AC");
    // Exactly seven units were written; the eighth slot is untouched.
    EXPECT_EQ(wide[7], u'#');

    char narrow[8];
    memset(narrow, '#', sizeof narrow);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr), 7);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, 6, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(narrow, 8), std::string(8, '#'));
    // A length of 7 includes the terminator, so narrow ends in a zero and compares equal to text.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, 7, narrow, 7, nullptr, nullptr), 7);
    EXPECT_STREQ(narrow, text);

    // Other code pages, negative lengths and missing buffers are refused.
    EXPECT_EQ(MultiByteToWideChar(65001, 0, text, -1, wide, 8), 0);
    EXPECT_EQ(WideCharToMultiByte(437, 0, wide, -1, narrow, 8, nullptr, nullptr), 0);
    // Only -1 marks a terminated source; -2 is refused.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -2, wide, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, 3, wide, 8), 0);
    // A null output is accepted only together with size 0, the size query.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, 3, nullptr, 8), 0);
}

}  // namespace
