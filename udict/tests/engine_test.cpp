// Engine-level operations the exports do not reach: header changes through
// an engine, the information record's layout, allocation failure at opening.
#include <cstring>

#include "udct_test_base.h"
#include "udict/engine.h"

namespace {

// Engine shutdown runs before the base fixture's own teardown in every test of this fixture.
class UDctEngineTest : public UDctTest {
protected:
    void TearDown() override {
        UDctEngineShutdown();
        UDctTest::TearDown();
    }
};

TEST_F(UDctEngineTest, SetInfoChangesTheHeaderUnlessShared) {
    // Both engines have room for 16 dictionaries; only engine a gets d, so b is the engine that
    // does not hold it.
    const int16_t a = UDctOpenEngine(16, nullptr), b = UDctOpenEngine(16, nullptr);
    const int16_t d = UDctLoadIntoEngine(a, nullptr, -1);
    ASSERT_GT(d, 0);
    UDctInfo in{};
    strcpy(in.name, "Mine");
    strcpy(in.description, "words of my trade");
    // Engine b never loaded d, so the call is refused with kUDctNotLoaded.
    EXPECT_EQ(UDctEngineSetInfo(b, d, &in), kUDctNotLoaded);
    EXPECT_EQ(UDctEngineSetInfo(a, d, &in), kUDctOk);
    char record[kUDctInfoRecordSize];
    ASSERT_EQ(UDctEngineGetInfo(a, d, record), kUDctOk);
    UDctInfo out{};
    UDctReadInfoRecord(record, &out);
    EXPECT_STREQ(out.name, "Mine");
    // The input left language empty, and the record still reports Unknown.
    EXPECT_STREQ(out.language, "Unknown");
    EXPECT_STREQ(out.description, "words of my trade");
    // Only engine a holds d, so its reference count is 1.
    EXPECT_EQ(out.refCount, 1);
    // A dictionary shared by two engines keeps its header.
    const int16_t s = UDctLoadIntoEngine(b, nullptr, -1);
    // A second template load into b yields a new id above d; loading it again into a gives back
    // the same id, so s is held by both engines.
    ASSERT_GT(s, d);
    ASSERT_EQ(UDctLoadIntoEngine(a, nullptr, -1), s);
    EXPECT_EQ(UDctEngineSetInfo(a, s, &in), kUDctShared);
    EXPECT_EQ(UDctEngineSetInfo(b, s, &in), kUDctShared);
}

TEST_F(UDctEngineTest, InfoRecordRoundTripsFieldByField) {
    UDctInfo in{};
    // Zeroing the whole struct, padding included, lets the memcmp at the end compare it byte for
    // byte.
    memset(&in, 0, sizeof in);
    strcpy(in.language, "English");
    strcpy(in.name, "N");
    strcpy(in.date, "Sat Dec 12 10:00:00 2026");
    memset(in.description, 'd', 79);
    in.entryCount = 0x01020304;
    in.maxLength = 40;
    in.refCount = -2;
    char rec[kUDctInfoRecordSize];
    UDctWriteInfoRecord(in, rec);
    // The name field starts at byte 40 of the record and carries its terminator.
    EXPECT_EQ(std::string(rec + 40), "N");
    // The description holds 79 'd' bytes, and byte 199 still reads as a terminator.
    EXPECT_EQ(rec[199], '\0');
    // Bytes 200 to 207 hold 0x01020304 as four little-endian bytes, then maxLength 40 (0x28) and
    // refCount -2 (0xFFFE), each as two little-endian bytes.
    EXPECT_EQ(std::string(rec + 200, 8), std::string("\x04\x03\x02\x01\x28\x00\xFE\xFF", 8));
    UDctInfo back{};
    UDctReadInfoRecord(rec, &back);
    EXPECT_EQ(memcmp(&back, &in, sizeof in), 0);
}

// failAt 1 fails the first allocation; the next open then receives slot 1, which shows the failed
// open kept no slot.
TEST_F(UDctEngineTest, OpeningWithoutMemoryIsMinusThreeAndTakesNoSlot) {
    udtest::AllocSpy::calls = 0;
    udtest::AllocSpy::failAt = 1;
    EXPECT_EQ(UDctOpenEngine(4, nullptr), kUDctNoMemory);
    udtest::AllocSpy::failAt = 0;
    EXPECT_EQ(UDctOpenEngine(4, nullptr), 1);
    EXPECT_EQ(UDctEngineAt(1)->capacity, 4);
    EXPECT_EQ(UDctCloseEngine(1), kUDctOk);
    EXPECT_EQ(UDctEngineAt(1), nullptr);
}

}  // namespace
