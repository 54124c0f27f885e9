/*
 * Exercises CTxtCtrl, which collects appended text up to 100000 characters and hands it out as
 * numbered chunks of engine text through GetNextChunk. It maps engine positions back to input
 * offsets through MapPos and QueryPos. The fixture's next helper writes each chunk into a buffer
 * of an exact capacity with flags 1 by default. On success it checks that the returned id equals
 * info.chunkId. CTextItemTable, which lays items of given lengths end to end and looks them up by
 * id or offset, is tested separately at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/heap.h"
#include "sapi/txtctrl.h"
#include "tagconv_fixture.h"

using namespace sapi;

namespace {

class TxtCtrlTest : public ::testing::Test {
protected:
    // The next chunk into a buffer of exactly `capacity` bytes.
    int32_t next(int32_t maximum, std::string* engine = nullptr, TxtChunkInfo* info = nullptr,
                 size_t capacity = 32100, int32_t flags = 1) {
        std::vector<char> out(capacity);
        TxtChunkInfo i{};
        int32_t id = 0;
        const int32_t rc = ctrl.GetNextChunk(maximum, out.data(), out.size(), i, id, 6001, flags);
        if (rc == 0) {
            EXPECT_EQ(i.chunkId, id);
            if (engine) engine->assign(out.data(), static_cast<size_t>(i.outputChars));
            if (info) *info = i;
        }
        return rc;
    }
    // Kind 1 makes the text phonetic, as the E/+ brackets in PhoneticBracketMapsToTheChunkStart
    // show; 0 is ordinary text.
    int32_t append(const std::string& text, int32_t kind = 0) {
        return ctrl.AppendText(text.c_str(), static_cast<int32_t>(text.size()), nullptr, kind);
    }
    plat::PrivateHeap heap;
    CTxtCtrl ctrl{&heap, ModeVoiceDefaults{}};
};

TEST_F(TxtCtrlTest, AppendsUpTo100000Characters) {
    EXPECT_EQ(append(std::string(60000, 'a')), 0);
    EXPECT_EQ(append(std::string(40000, 'b')), 0);
    EXPECT_EQ(ctrl.total(), 100000);
    // At exactly 100000 characters, even one more is refused with -99. The total and the text stay
    // as they were, and the text remains NUL-terminated at index 100000.
    EXPECT_EQ(append("c"), -99);
    EXPECT_EQ(ctrl.total(), 100000);
    EXPECT_EQ(ctrl.text()[99999], 'b');
    EXPECT_EQ(ctrl.text()[100000], 0);
}

TEST_F(TxtCtrlTest, ShortTextsArePaddedWithBlanks) {
    // A length of 10 for six characters pads the text with four blanks. A null pointer with length
    // 2 appends two blanks, and a negative length gives -2.
    EXPECT_EQ(ctrl.AppendText("abcdef", 10, nullptr, 0), 0);
    EXPECT_EQ(std::string(ctrl.text()), "abcdef    ");
    EXPECT_EQ(ctrl.AppendText(nullptr, 2, nullptr, 0), 0);
    EXPECT_EQ(std::string(ctrl.text()), "abcdef      ");
    EXPECT_EQ(ctrl.AppendText("x", -1, nullptr, 0), -2);
}

TEST_F(TxtCtrlTest, ChunksMapBackToTheText) {
    ASSERT_EQ(append(std::string(220, 'a')), 0);
    TxtChunkInfo info{};
    // Plain text maps one to one, so the chunks of 100, 50 and 70 split the 220 characters at 100
    // and 150 with ids 1, 2 and 3.
    for (int32_t maximum : {100, 50, 70}) {
        ASSERT_EQ(next(maximum, nullptr, &info), 0);
        EXPECT_EQ(info.inputChars, maximum);
        EXPECT_EQ(info.outputChars, maximum);
    }
    EXPECT_EQ(info.chunkId, 3);
    EXPECT_EQ(next(10), -8);  // all handed out: no chunk is added
    int32_t reserved = 9, input = -1;
    // With a first argument of 0, output position 120 maps straight to input 120 across chunk
    // boundaries, and 219 is the last valid position. Positions 220 and -1 give -16, and a first
    // argument of 1 gives -10.
    EXPECT_EQ(ctrl.MapPos(0, 120, reserved, input, nullptr), 0);
    EXPECT_EQ(reserved, 0);
    EXPECT_EQ(input, 120);
    EXPECT_EQ(ctrl.MapPos(0, 219, reserved, input, nullptr), 0);
    EXPECT_EQ(input, 219);
    EXPECT_EQ(ctrl.MapPos(0, 220, reserved, input, nullptr), -16);
    EXPECT_EQ(ctrl.MapPos(0, -1, reserved, input, nullptr), -16);
    EXPECT_EQ(ctrl.MapPos(1, 5, reserved, input, nullptr), -10);

    int32_t start = -1, length = -1;
    // Chunk 2 starts at input 100, so offset 20 gives 120 and offset 10 gives 110. Offset 40 with
    // length 30 reaches 170, past the chunk's end at 150, and returns -17 while still setting
    // start to 140. Offset 50 is the chunk's end and gives -14. There is no chunk 4.
    EXPECT_EQ(ctrl.QueryPos(0, 2, 20, 0, reserved, start, length), 0);
    EXPECT_EQ(start, 120);
    EXPECT_EQ(ctrl.QueryPos(1, 2, 10, 30, reserved, start, length), 0);
    EXPECT_EQ(start, 110);
    EXPECT_EQ(length, 30);
    EXPECT_EQ(ctrl.QueryPos(1, 2, 40, 30, reserved, start, length), -17);
    EXPECT_EQ(start, 140);
    EXPECT_EQ(ctrl.QueryPos(1, 2, 50, 1, reserved, start, length), -14);
    EXPECT_EQ(ctrl.QueryPos(0, 4, 0, 0, reserved, start, length), -16);
    EXPECT_EQ(ctrl.QueryPos(3, 1, 0, 0, reserved, start, length), -10);
    EXPECT_EQ(ctrl.RemoveText(1), -5);
}

TEST_F(TxtCtrlTest, PhoneticBracketMapsToTheChunkStart) {
    ASSERT_EQ(append("abc", 1), 0);
    std::string engine;
    ASSERT_EQ(next(100, &engine), 0);
    EXPECT_EQ(engine, "\x1b/+abc\x1b/+");
    int32_t reserved = 0, input = -1;
    // The engine text is E/+abc E/+, so positions 0 and 2, inside the opening bracket, map to
    // input 0. Position 4, the b, maps to input 1.
    for (int32_t pos : {0, 2}) {
        EXPECT_EQ(ctrl.MapPos(0, pos, reserved, input, nullptr), 0);
        EXPECT_EQ(input, 0);
    }
    EXPECT_EQ(ctrl.MapPos(0, 4, reserved, input, nullptr), 0);
    EXPECT_EQ(input, 1);
}

TEST_F(TxtCtrlTest, The1001stChunkFails) {
    ASSERT_EQ(append(std::string(1001, 'a')), 0);
    // Chunks 1 to 1000 succeed one character each. The next call fails with -9 even though a
    // character remains, and consumed stays at 1000.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(next(1), 0) << i;
    EXPECT_EQ(next(1), -9);
    EXPECT_EQ(ctrl.consumed(), 1000);
}

TEST_F(TxtCtrlTest, ExpandingTagsSpreadOverChunksWithinTheBuffer) {
    std::string text;
    while (text.size() + 7 <= 16000) text += "\\Pro=0\\";
    ASSERT_EQ(append(text), 0);
    const std::string one = "\x1b\\chr=noprosody\\ ";
    size_t input = 0, chunks = 0;
    std::string all;
    for (;;) {
        std::string engine;
        TxtChunkInfo info{};
        const int32_t rc = next(16000, &engine, &info);
        if (rc != 0) {
            EXPECT_EQ(rc, -8);
            break;
        }
        ++chunks;
        input += static_cast<size_t>(info.inputChars);
        all += engine;
    }
    EXPECT_GT(chunks, 1u);
    EXPECT_EQ(input, text.size());
    std::string expected;
    for (size_t i = 0; i < text.size() / 7; ++i) expected += one;
    EXPECT_EQ(all, expected);
}

TEST_F(TxtCtrlTest, ATagCrossingTheCutAtTheStartComesOutWhole) {
    ASSERT_EQ(append("\\Pau=100\\ rest"), 0);
    std::string engine;
    TxtChunkInfo info{};
    // The maximum is 4, yet the whole nine-character tag is taken into the first chunk.
    ASSERT_EQ(next(4, &engine, &info), 0);
    EXPECT_EQ(info.inputChars, 9);
    EXPECT_EQ(engine, "\x1bH100 ");
}

TEST(TxtCtrlNoHeap, WithoutPositionTableEveryChunkFails) {
    CTxtCtrl ctrl(nullptr, ModeVoiceDefaults{});
    // Built without a heap, the control refuses appends with -2 and reports -8 for chunks.
    EXPECT_EQ(ctrl.AppendText("abc", 3, nullptr, 0), -2);
    char out[16];
    TxtChunkInfo info{};
    int32_t id = 0;
    EXPECT_EQ(ctrl.GetNextChunk(10, out, sizeof out, info, id, 6001, 1), -8);
}

TEST(TextItems, AddRemoveAndLookUp) {
    CTextItemTable items;
    // Ids come out consecutive and lengths lie end to end: a covers 0–4, b 5–7, c 8–11, so offset
    // 6 falls in b. After b is removed, c moves up to cover 5–8, and offset 9 lies past the end
    // (-14). Removing b again gives -5. Two live items plus 18 more fill the table, so the next
    // Add returns -4, and an empty table answers -13.
    const int32_t a = items.Add(5), b = items.Add(3), c = items.Add(4);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(items.Count(), 3);
    EXPECT_EQ(items.EndOffset(), 12);
    EXPECT_EQ(items.ItemByOffset(6), b);
    EXPECT_EQ(items.Remove(b), 0);
    int32_t length = 0, first = 0, last = 0;
    EXPECT_EQ(items.ItemById(c, length, first, last), 0);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(last, 8);
    EXPECT_EQ(items.Remove(b), -5);
    EXPECT_EQ(items.ItemByOffset(9), -14);
    for (int i = 0; i < 18; ++i) items.Add(1);
    EXPECT_EQ(items.Add(1), -4);
    CTextItemTable empty;
    EXPECT_EQ(empty.ItemByOffset(0), -13);
}

}  // namespace
