/*
 * Tests the dictionary registry below the engine entry points. It covers id assignment and reuse,
 * detection of an already-loaded name, status flags and reference counts, list order, working
 * copies, retired records, allocation failure, and block storage that can be split into one array
 * per bucket and joined again. udtest::AllocSpy counts allocations (calls, live) and fails the
 * allocation numbered failAt, so tests can check for leaks and inject failures. RegWithBlocks
 * builds a small contiguous layout that the split, join and grow tests start from.
 */
#include <cstring>
#include <string>

#include "udct_test_base.h"

namespace {

class UDctRegistryTest : public UDctTest {
protected:
    // Registers a dictionary with the given name and no blocks.
    int16_t Reg(const char* name, UDctError want = kUDctOk) {
        UDctWorkCopy c;
        snprintf(c.header.name, sizeof c.header.name, "%s", name);
        strcpy(c.header.language, "English");
        int16_t id = 0;
        EXPECT_EQ(UDctRegister(c, &id), want) << name;
        return id;
    }
    // A registered dictionary with words in buckets 2 and 5 (contiguous).
    int16_t RegWithBlocks() {
        UDctWorkCopy c;
        strcpy(c.header.name, "blocks");
        c.rec.bucketCount = 2;
        c.rec.entryCount = 3;
        c.rec.wordBytes = 2 * 2 + 5;
        c.rec.transBytes = 6;
        int16_t id = 0;
        EXPECT_EQ(UDctRegister(c, &id), kUDctOk);
        EXPECT_TRUE(UDctBlockAlloc(id, kUDctBucketTable, kUDctBuckets));
        EXPECT_TRUE(UDctBlockAlloc(id, kUDctWords, c.rec.wordBytes));
        EXPECT_TRUE(UDctBlockAlloc(id, kUDctIndex, 3));
        EXPECT_TRUE(UDctBlockAlloc(id, kUDctTranscriptions, 6));
        UDctDictRecord* r = UDctRegRecord(id);
        memcpy(r->words.start, "abcdhello", 9);
        // The index slots hold the 1-based word positions: "ab" at 1, "cd" at 3, "hello" at 5.
        const int32_t slots[3] = {1, 3, 5};
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(UDctBlockStore(r, kUDctIndex, i, &slots[i]));
        // In order, the fields are word count, first word position and first index slot: bucket 2
        // has 2 words from position 1 and slot 1; bucket 5 has 1 word at position 5 and slot 3.
        UDctBucket b2 = {2, 1, 1, nullptr, nullptr, nullptr, nullptr};
        UDctBucket b5 = {1, 5, 3, nullptr, nullptr, nullptr, nullptr};
        EXPECT_TRUE(UDctBlockStore(r, kUDctBucketTable, 1, &b2));
        EXPECT_TRUE(UDctBlockStore(r, kUDctBucketTable, 4, &b5));
        return id;
    }
};

TEST_F(UDctRegistryTest, IdsGrowFromOneAndFreedIdsComeBack) {
    EXPECT_EQ(Reg("one"), 1);
    EXPECT_EQ(Reg("two"), 2);
    EXPECT_EQ(Reg("three"), 3);
    UDctRegFree(2);
    // With 1 and 3 still in use, the next id is 3 + 1 = 4; the freed 2 is skipped.
    EXPECT_EQ(Reg("again"), 4);  // 1 + the largest in use
    UDctRegFree(4);
    UDctRegFree(3);
    // Only 1 is left, so the next id is 2.
    EXPECT_EQ(Reg("later"), 2);
    EXPECT_EQ(UDctRegFind(0), 2);  // newest first
}

TEST_F(UDctRegistryTest, SameNameYieldsTheLoadedRecord) {
    int16_t a = Reg("Names");
    // Registering a name that is already loaded gives kUDctNameLoaded and the existing id, without
    // adding a record.
    EXPECT_EQ(Reg("Names", kUDctNameLoaded), a);
    EXPECT_NE(Reg("names"), a);  // exact, case-sensitive
    UDctHeader h = {};
    strcpy(h.name, "Names");
    int16_t id = 0;
    // The test expects 0 and the id for a known name, and 3 for an unknown one.
    EXPECT_EQ(UDctRegNameCheck(h, &id), 0);
    EXPECT_EQ(id, a);
    strcpy(h.name, "other");
    EXPECT_EQ(UDctRegNameCheck(h, &id), 3);
}

TEST_F(UDctRegistryTest, IdsNeverWrapPastTheSixteenBitRange) {
    EXPECT_EQ(Reg("a"), 1);
    EXPECT_EQ(Reg(""), 32767);  // a record without a name
    // 1 + 32767 does not fit in int16_t, so the registry falls back to the lowest free id.
    EXPECT_EQ(Reg("b"), 2);     // lowest free, not 1 + 32767
    EXPECT_EQ(Reg("c"), 3);
    UDctRegFree(1);
    EXPECT_EQ(Reg("d"), 1);
}

TEST_F(UDctRegistryTest, StatusReferenceCountAndOrder) {
    int16_t a = Reg("a"), b = Reg("b");
    // The second argument sets the enabled flag (0 off, 1 on, -1 unchanged). A disabled record's
    // id is returned negated.
    EXPECT_EQ(UDctRegSetStatus(a, 0, -1), -a);  // disabled: the id turns negative
    EXPECT_EQ(UDctRegFind(a), -a);
    EXPECT_EQ(UDctRegFind(static_cast<int16_t>(-a)), -a);
    int16_t enabled = 9, refs = 0;
    EXPECT_EQ(UDctRegGetStatus(nullptr, a, &enabled, &refs), kUDctOk);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(refs, 1);
    // The third argument moves the reference count: 1 adds one, 0 removes one, -1 leaves it.
    // Traced: 1 after Reg, kept at 1, then 2, then 3 here, then 2.
    EXPECT_EQ(UDctRegSetStatus(a, 1, 1), a);
    EXPECT_EQ(UDctRegSetStatus(a, -1, 1), a);
    int16_t count = 0;
    EXPECT_EQ(UDctRegGetRefCount(a, &count), a);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(UDctRegSetStatus(a, -1, 0), a);
    EXPECT_EQ(UDctRegGetRefCount(a, &count), a);
    EXPECT_EQ(count, 2);
    // An unknown id gives 0 from GetRefCount and kUDctNotLoaded from GetStatus.
    EXPECT_EQ(UDctRegGetRefCount(99, &count), 0);
    EXPECT_EQ(UDctRegGetStatus(nullptr, 99, &enabled, &refs), kUDctNotLoaded);

    EXPECT_EQ(UDctRegFind(0), b);
    // Find(0) returns the front of the loaded list, which is the newest record unless one has been
    // moved to the front.
    EXPECT_EQ(UDctRegMoveToFront(a), a);
    EXPECT_EQ(UDctRegFind(0), a);
    EXPECT_EQ(UDctRegMoveToFront(99), 0);
}

TEST_F(UDctRegistryTest, WorkingCopiesGoBackWithoutIdCountOrDataType) {
    int16_t a = Reg("a");
    UDctWorkCopy c;
    EXPECT_EQ(UDctRegGet(a, &c, true), a);
    EXPECT_STREQ(c.header.language, "English");
    strcpy(c.header.description, "changed");
    strcpy(c.header.dataType, "other");
    c.rec.entryCount = 7;
    c.rec.id = 55;
    c.rec.refCount = 9;
    c.rec.readOnly = 1;
    // Put copies the header and record fields back but keeps the registry's own id and reference
    // count. The stored header is separate from the copy's header, and the data type is not taken
    // from the copy.
    EXPECT_EQ(UDctRegPut(a, c), a);
    const UDctDictRecord* r = UDctRegRecord(a);
    EXPECT_EQ(r->entryCount, 7);
    EXPECT_EQ(r->readOnly, 1);
    EXPECT_EQ(r->id, a);
    EXPECT_EQ(r->refCount, 1);
    EXPECT_STREQ(r->header->description, "changed");
    EXPECT_STREQ(r->header->dataType, "");
    EXPECT_NE(r->header, &c.header);

    UDctWorkCopy none;
    none.rec.entryCount = 5;
    // An unknown id gives 0 and resets the copy, leaving its record pointing at its own header.
    EXPECT_EQ(UDctRegGet(42, &none, true), 0);
    EXPECT_EQ(none.rec.entryCount, 0);
    EXPECT_EQ(none.rec.header, &none.header);
    EXPECT_EQ(UDctRegPut(42, c), 0);
}

TEST_F(UDctRegistryTest, RetiredRecordIsReusedWithItsIdAndFreedWithTheLast) {
    Reg("a");
    int16_t b = Reg("b");
    UDctRegRetire(b);
    EXPECT_EQ(UDctRegFind(b), 0);
    const int before = udtest::AllocSpy::calls;
    // The retired record is reused with its old id and no new allocation.
    EXPECT_EQ(Reg("c"), b);  // the retired record, with its old id
    EXPECT_EQ(udtest::AllocSpy::calls, before);
    UDctRegRetire(b);
    // Freeing the last loaded record also frees the retired one, so nothing is left allocated and
    // both lists are empty.
    UDctRegFree(1);  // the last loaded one: the retired record goes too
    EXPECT_EQ(udtest::AllocSpy::live, 0);
    UDctRegLists l = UDctRegGetLists();
    EXPECT_EQ(l.loaded, nullptr);
    EXPECT_EQ(l.retired, nullptr);
}

TEST_F(UDctRegistryTest, RegisteringWithoutMemoryGivesMinus3) {
    // Failing the first or the second allocation of a registration gives kUDctNoMemory, and either
    // way nothing is left allocated.
    for (int fail = 1; fail <= 2; ++fail) {
        udtest::AllocSpy::calls = 0;
        udtest::AllocSpy::failAt = fail;
        Reg("x", kUDctNoMemory);
        EXPECT_EQ(udtest::AllocSpy::live, 0);
    }
}

TEST_F(UDctRegistryTest, BlockAllocAndStoreKeepToTheirBounds) {
    EXPECT_FALSE(UDctBlockAlloc(1, kUDctWords, 4));  // nothing registered
    int16_t id = Reg("a");
    EXPECT_FALSE(UDctBlockAlloc(0, kUDctWords, 4));
    // A size of 0 is rounded up to 1; used starts at end.
    ASSERT_TRUE(UDctBlockAlloc(id, kUDctWords, 0));  // counts as 1
    UDctDictRecord* r = UDctRegRecord(id);
    EXPECT_EQ(r->words.end - r->words.start, 1);
    EXPECT_EQ(r->words.used, r->words.end);
    uint8_t byte = 'x';
    EXPECT_TRUE(UDctBlockStore(r, kUDctWords, 0, &byte));
    // A store is refused outside 0 to size - 1, or for a block kind that was never allocated.
    EXPECT_FALSE(UDctBlockStore(r, kUDctWords, 1, &byte));
    EXPECT_FALSE(UDctBlockStore(r, kUDctWords, -1, &byte));
    EXPECT_FALSE(UDctBlockStore(r, kUDctIndex, 0, &byte));  // no index block
    ASSERT_TRUE(UDctBlockAlloc(id, kUDctBucketTable, kUDctBuckets));
    UDctBucket b = {3, 1, 1, nullptr, nullptr, nullptr, nullptr};
    EXPECT_TRUE(UDctBlockStore(r, kUDctBucketTable, 39, &b));
    // The bucket table takes indexes 0 to 39 and is allocated zeroed.
    EXPECT_FALSE(UDctBlockStore(r, kUDctBucketTable, 40, &b));
    EXPECT_EQ(r->buckets.start[39].count, 3);
    EXPECT_EQ(r->buckets.start[0].count, 0);  // the table starts empty
}

TEST_F(UDctRegistryTest, SplitAndJoinRoundTrip) {
    int16_t id = RegWithBlocks();
    // After splitting, each non-empty bucket has its own word array. contiguous drops to 0 as soon
    // as one kind is split.
    ASSERT_TRUE(UDctSplitBlocks(id, kUDctWords));
    const UDctDictRecord* r = UDctRegRecord(id);
    EXPECT_EQ(r->contiguous, 0);
    ASSERT_TRUE(UDctSplitBlocks(id, kUDctIndex));
    const UDctBucket* b = r->buckets.start;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b[1].words), 4), "abcd");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b[4].words), 5), "hello");
    EXPECT_EQ(b[1].index[1], 3);
    EXPECT_EQ(b[4].index[0], 5);
    EXPECT_EQ(b[0].words, nullptr);
    // The record's block start points at the first non-empty bucket's array.
    EXPECT_EQ(r->words.start, b[1].words);  // the first non-empty bucket's array
    EXPECT_EQ(r->index.start, b[1].index);

    ASSERT_TRUE(UDctJoinBlocks(id, kUDctWords));
    EXPECT_EQ(r->contiguous, 0);  // the index is still split
    // contiguous returns to 1 only when both kinds are joined again. wordPos and indexSlot are
    // recomputed from the joined layout, and the per-bucket pointers are cleared.
    ASSERT_TRUE(UDctJoinBlocks(id, kUDctIndex));
    EXPECT_EQ(r->contiguous, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r->words.start), 9), "abcdhello");
    EXPECT_EQ(b[1].wordPos, 1);
    EXPECT_EQ(b[4].wordPos, 5);
    EXPECT_EQ(b[4].indexSlot, 3);
    EXPECT_EQ(r->index.start[2], 5);
    EXPECT_EQ(b[1].words, nullptr);
}

TEST_F(UDctRegistryTest, AllEmptyBucketsSplitIntoNoBlocksAndGrowFromNothing) {
    UDctWorkCopy c;
    strcpy(c.header.name, "empty");
    int16_t id = 0;
    ASSERT_EQ(UDctRegister(c, &id), kUDctOk);
    for (int kind : {kUDctBucketTable, kUDctWords, kUDctIndex, kUDctTranscriptions})
        ASSERT_TRUE(UDctBlockAlloc(id, kind, kind == kUDctBucketTable ? kUDctBuckets : 0));
    // With every bucket empty, splitting leaves null blocks.
    ASSERT_TRUE(UDctSplitBlocks(id, kUDctWords));
    ASSERT_TRUE(UDctSplitBlocks(id, kUDctIndex));
    const UDctDictRecord* r = UDctRegRecord(id);
    EXPECT_EQ(r->words.start, nullptr);
    EXPECT_EQ(r->words.end, nullptr);
    EXPECT_EQ(r->index.start, nullptr);
    EXPECT_EQ(r->contiguous, 0);

    // A word of length 5 into the empty bucket: room for exactly two words
    // and two index slots.
    ASSERT_TRUE(UDctGrowBlock(id, kUDctWords, 5));
    ASSERT_TRUE(UDctGrowBlock(id, kUDctIndex, 5));
    const UDctBucket& b = r->buckets.start[4];
    EXPECT_EQ(b.wordsEnd - b.words, 10);
    EXPECT_EQ(b.indexEnd - b.index, 2);
}

TEST_F(UDctRegistryTest, GrowingGivesRoomByDoubling) {
    int16_t id = RegWithBlocks();
    ASSERT_TRUE(UDctSplitBlocks(id, kUDctWords));
    // Growing the index fails until the index has been split.
    EXPECT_FALSE(UDctGrowBlock(id, kUDctIndex, 5));  // the index is not split yet
    ASSERT_TRUE(UDctSplitBlocks(id, kUDctIndex));
    const UDctDictRecord* r = UDctRegRecord(id);
    const UDctBucket* b = r->buckets.start;

    ASSERT_TRUE(UDctGrowBlock(id, kUDctWords, 6));  // empty: room for two words
    ASSERT_TRUE(UDctGrowBlock(id, kUDctIndex, 6));
    EXPECT_EQ(b[5].wordsEnd - b[5].words, 12);
    EXPECT_EQ(b[5].indexEnd - b[5].index, 2);

    // Bucket 2 grows from 4 bytes to 12 and keeps its two words. The record's block start follows
    // the moved array.
    ASSERT_TRUE(UDctGrowBlock(id, kUDctWords, 2));  // 2 x 2 x (2 + 1)
    EXPECT_EQ(b[1].wordsEnd - b[1].words, 12);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b[1].words), 4), "abcd");
    EXPECT_EQ(r->words.start, b[1].words);

    // The transcription block stays single and doubles from 6 bytes to 12, with used still at 6.
    ASSERT_TRUE(UDctGrowBlock(id, kUDctTranscriptions, 0));
    EXPECT_EQ(r->transcriptions.end - r->transcriptions.start, 12);
    EXPECT_EQ(r->transcriptions.used - r->transcriptions.start, 6);

    // Word lengths run from 1 to 40, so 0 and 41 are refused.
    for (int L : {0, 41}) EXPECT_FALSE(UDctGrowBlock(id, kUDctWords, L));
    udtest::AllocSpy::calls = 0;
    udtest::AllocSpy::failAt = 1;
    uint8_t* before = b[1].words;
    EXPECT_FALSE(UDctGrowBlock(id, kUDctWords, 2));
    EXPECT_EQ(b[1].words, before);  // the old array stays valid
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b[1].words), 4), "abcd");
}

TEST_F(UDctRegistryTest, SplitFailingPartWayLeavesTheRecordWhole) {
    int16_t id = RegWithBlocks();
    UDctDictRecord* r = UDctRegRecord(id);
    uint8_t* block = r->words.start;
    const long live = udtest::AllocSpy::live;
    udtest::AllocSpy::calls = 0;
    // Splitting words allocates one array per non-empty bucket; failing the second allocation must
    // roll back the first.
    udtest::AllocSpy::failAt = 2;  // bucket 2's array is made, bucket 5's is not
    EXPECT_FALSE(UDctSplitBlocks(id, kUDctWords));
    EXPECT_EQ(udtest::AllocSpy::live, live);
    // After the failure the layout is unchanged and contiguous. A retry with no injected failure
    // succeeds.
    EXPECT_EQ(r->contiguous, 1);
    EXPECT_EQ(r->splitKinds, 0);
    EXPECT_EQ(r->words.start, block);
    EXPECT_EQ(r->buckets.start[1].words, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 9), "abcdhello");
    udtest::AllocSpy::failAt = 0;
    EXPECT_TRUE(UDctSplitBlocks(id, kUDctWords));
}

TEST_F(UDctRegistryTest, FreeingAMixedLayoutFreesEverything) {
    int16_t id = RegWithBlocks();
    ASSERT_TRUE(UDctSplitBlocks(id, kUDctWords));  // words split, index single
    // Frees both a split words layout and a single index block. Only the record and its header
    // remain until UDctRegFree.
    UDctBlockFreeAll(UDctRegRecord(id));
    EXPECT_EQ(udtest::AllocSpy::live, 2);  // record and header
    UDctRegFree(id);
    EXPECT_EQ(udtest::AllocSpy::live, 0);
}

TEST_F(UDctRegistryTest, ListsCanBeReadAndReplaced) {
    Reg("a");
    UDctRegLists saved = UDctRegGetLists();
    // Setting empty lists hides every record from Find; restoring the saved lists brings them
    // back.
    UDctRegSetLists({nullptr, nullptr});
    EXPECT_EQ(UDctRegFind(0), 0);
    UDctRegSetLists(saved);
    EXPECT_EQ(UDctRegFind(0), 1);
}

}  // namespace
