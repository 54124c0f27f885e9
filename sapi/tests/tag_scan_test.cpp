/*
 * Exercises ScanTextChunk and ScanPhoneticChunk. Each turns one chunk of caller text into engine
 * text in a caller buffer, reports how many input characters it consumed, and returns an array of
 * anchors pairing input offsets with output offsets. The fixture's scan helper builds ScanArgs
 * from the text, a start offset, a chunk maximum and an output capacity, then runs the chosen
 * scanner. It copies the output and the anchors, and frees the anchor array on the fixture's heap.
 * The tests cover tag translation under flags 1 against pass-through under 0, where chunks are
 * cut, the output room limit, phonetic bracketing and AddPosAnchor growth.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/heap.h"
#include "sapi/eng_command.h"
#include "sapi/tag_scan.h"
#include "tagconv_fixture.h"

using namespace sapi;
using sapitest::shown;

namespace {

// The escape byte that starts each engine command in the expected output; shown() prints it as <E>
// in failure messages.
const std::string E = "\x1b";
using Anchors = std::vector<std::pair<int32_t, int32_t>>;

struct Scan {
    int32_t rc;
    std::string engine, text;  // the engine text; the caller's text afterwards
    int32_t consumedChars;
    Anchors anchors;
};

// One expectScans case: the input, the flags value, the expected engine text and the expected
// anchors. The consumed count is not listed because it must equal the input length.
struct ScanCase {
    std::string text;
    int32_t flags;
    std::string engine;
    Anchors anchors;
};

class TagScan : public ::testing::Test {
protected:
    // Every case starts at offset 0 with the default maximum of 16000 and room of 32100, so each
    // case must come out as a single whole chunk.
    void expectScans(bool phonetic, const std::vector<ScanCase>& cases) {
        for (const ScanCase& c : cases) {
            SCOPED_TRACE(shown(c.text) + " flags " + std::to_string(c.flags));
            const Scan s = scan(phonetic, c.text, c.flags);
            EXPECT_EQ(s.rc, 0);
            EXPECT_EQ(shown(s.engine), shown(c.engine));
            EXPECT_EQ(s.anchors, c.anchors);
            EXPECT_EQ(s.consumedChars, static_cast<int32_t>(c.text.size()));
        }
    }
    // consumed is the input offset where the chunk begins, maximum caps the chunk's input length,
    // and capacity is the exact size of the output buffer.
    Scan scan(bool phonetic, std::string text, int32_t flags, int32_t consumed = 0, int32_t maximum = 16000,
              size_t capacity = 32100) {
        std::vector<char> out(capacity);
        const ScanArgs args{text.data(), static_cast<int32_t>(text.size()), consumed, maximum, out.data(), capacity,
                            6001, &eng, &heap, flags, ModeVoiceDefaults{}};
        ScanResult r;
        Scan s{};
        s.rc = phonetic ? ScanPhoneticChunk(args, r) : ScanTextChunk(args, r);
        // Only the outputChars bytes the scanner reports are kept; the rest of the zero-filled
        // buffer is ignored.
        s.engine.assign(out.data(), static_cast<size_t>(r.outputChars));
        s.text = text;
        s.consumedChars = r.inputConsumed;
        for (int32_t i = 0; i < r.anchorCount; ++i) s.anchors.push_back({r.anchors[i].input, r.anchors[i].output});
        // The scanner allocates the anchor array on the fixture's heap, and the pointer can be
        // null. It is released here once the anchors have been copied into the Scan.
        if (r.anchors) heap.free(r.anchors);
        return s;
    }
    plat::PrivateHeap heap;
    CEngCommandTable eng{'*', &heap};
};

TEST_F(TagScan, OrdinaryText) {
    // Under flags 1, "x\Pau=100\y" turns its tag at inputs 1–9 into E H100 and a blank at outputs
    // 1–6. The anchors therefore pair the closing backslash (9) with output 6 and the y (10) with
    // output 7. Under flags 0 only the first and last anchors remain. A tag that fails its check
    // becomes blanks of the same length. \Com is dropped, and its anchors carry an output of -1.
    expectScans(false, {
        {"a\\\\b", 1, "a \\b", {{0, 0}, {3, 3}}},
        {"a\\\\b", 0, "a\\\\b", {{0, 0}, {3, 3}}},
        {"x\\Pau=100\\y", 1, "x" + E + "H100 y", {{0, 0}, {0, 0}, {9, 6}, {10, 7}}},
        {"x\\Pau=100\\y", 0, "x\\Pau=100\\y", {{0, 0}, {10, 10}}},
        {"a/VisualBookmarks=No/b", 0, "a" + E + "\\Mrk=1111111110\\   b", {{0, 0}, {21, 21}}},
        {"/visualbookmarks=YES/", 1, E + "\\Mrk=1111111111\\    ", {{0, 0}, {20, 20}}},
        {"a\\Pau=abc\\b", 1, "a" + std::string(9, ' ') + "b", {{0, 0}, {10, 10}}},
        {"a\\Xyz=1\\ bcde", 1, "a\\Xyz=1\\ bcde", {{0, 0}, {12, 12}}},
        {"a \\Pau=100 b", 1, "a " + std::string(10, ' '), {{0, 0}, {11, 11}}},
        {"\\Com=\"x\"\\b", 1, "b", {{0, 0}, {-1, -1}, {8, -1}, {9, 0}}},
        {"a\\Pit=0\\", 1, "a", {{0, 0}, {0, 0}, {7, 0}, {7, 0}}},
    });
    // Starting at offset 3 of a three-character text leaves nothing to scan.
    EXPECT_EQ(scan(false, "abc", 1, 3).rc, kScanNothingLeft);
}

TEST_F(TagScan, ATagThatBeginsTheChunkAnchorsTheCharacterBefore) {
    // The chunk starts at offset 3, on a tag. Besides the {3,0} anchor, the character before it
    // (input 2) is anchored at output -1.
    const Scan s = scan(false, "zz \\Pau=5\\ab", 1, 3);
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(shown(s.engine), shown(E + "H5 ab"));
    EXPECT_EQ(s.anchors, (Anchors{{3, 0}, {2, -1}, {9, 3}, {11, 5}}));
}

TEST_F(TagScan, WhereOrdinaryChunksEnd) {
    // The last blank before the maximum ends the chunk.
    std::string text = std::string(9999, 'a') + " " + std::string(10000, 'b');
    // The only blank is at index 9999, well inside the 16000 maximum. The chunk ends just after
    // it, so 10000 characters are consumed.
    EXPECT_EQ(scan(false, text, 1).consumedChars, 10000);
    // A tag across the cut moves the cut to its backslash.
    EXPECT_EQ(scan(false, "ab\\Pau=100\\cd", 1, 0, 6).consumedChars, 2);
    // A lone backslash among the last four characters moves it too.
    EXPECT_EQ(scan(false, "abcdefg\\xyzw", 1, 0, 9).consumedChars, 7);
    // But a tag at the chunk's start comes out whole.
    Scan s = scan(false, "\\Pau=100\\rest", 1, 0, 4);
    // The maximum is 4, but the tag is consumed whole through its closing backslash at index 8.
    EXPECT_EQ(s.consumedChars, 9);
    EXPECT_EQ(shown(s.engine), shown(E + "H100 "));
    // An unknown name at the start stays text and the chunk is not empty.
    s = scan(false, "\\xyz", 1, 0, 2);
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(s.consumedChars, 2);
}

TEST_F(TagScan, OutputIsBoundedByTheCallersRoom) {
    std::string text;
    for (int i = 0; i < 10; ++i) text += "\\Pro=0\\";
    // Each tag becomes 17 characters: 40 of room hold two.
    Scan s = scan(false, text, 1, 0, 16000, 40);
    EXPECT_EQ(s.rc, 0);
    // Two tags of 7 input characters each give 14 consumed and 2 × 17 = 34 output characters. The
    // last anchor pairs the second tag's closing backslash (13) with output 33.
    EXPECT_EQ(s.consumedChars, 14);
    EXPECT_EQ(s.engine.size(), 34u);
    EXPECT_EQ(s.anchors.back(), (std::pair<int32_t, int32_t>{13, 33}));
    // Not even the first fits.
    EXPECT_EQ(scan(false, text, 1, 0, 16000, 16).rc, kScanNoRoom);
    // Under flags 0, six plain characters in five bytes of room also fail rather than being cut to
    // fit.
    EXPECT_EQ(scan(false, "abcdef", 0, 0, 16000, 5).rc, kScanNoRoom);
}

TEST_F(TagScan, PhoneticText) {
    // Phonetic text sits between E/+ brackets, so the first anchor puts input 0 at output 3, just
    // after the opening bracket. A translated tag closes the bracket before its command and opens
    // a new one after it. Under flags 0 the untranslated tag is still placed outside the brackets.
    expectScans(true, {
        {"abc", 1, E + "/+abc" + E + "/+", {{0, 3}, {2, 8}}},
        {"ab\\\\\\\\c", 1, E + "/+ab   \\c" + E + "/+", {{0, 3}, {6, 12}}},
        {"ab\\\\\\", 1, E + "/+ab   " + E + "/+", {{0, 3}, {4, 10}}},  // a run at the end: blanks
        {"a\\b", 1, E + "/+a\\b" + E + "/+", {{0, 3}, {2, 8}}},
        {"a\\b\\Pau=5\\y\\z", 1, E + "/+a\\b" + E + "/+" + E + "H5 " + E + "/+y z" + E + "/+",
         {{0, 0}, {0, 3}, {2, 8}, {9, 12}, {10, 16}, {12, 21}}},
        {"ab\\Pau=5\\cd", 0, E + "/+ab" + E + "/+\\Pau=5\\" + E + "/+cd" + E + "/+",
         {{0, 0}, {0, 3}, {1, 7}, {8, 14}, {9, 18}, {10, 22}}},
        {"\\Pau=abc\\", 1, E + "/+" + std::string(9, ' ') + E + "/+", {{0, 3}, {8, 14}}},
    });
}

TEST_F(TagScan, WherePhoneticChunksEnd) {
    EXPECT_EQ(scan(true, "abcdefgh", 1, 0, 5).consumedChars, 5);            // no blank is looked for
    EXPECT_EQ(scan(true, "abc\\Pau=5\\def", 1, 0, 5).consumedChars, 3);      // a tag across the cut
    const Scan s = scan(true, "\\Pau=5\\def", 1, 0, 3);                      // ... at the start: whole
    EXPECT_EQ(s.consumedChars, 7);
    EXPECT_EQ(shown(s.engine), shown(E + "H5 "));
}

TEST(PosAnchors, GrowByFive) {
    plat::PrivateHeap heap;
    PosAnchor* anchors = nullptr;
    // Each call stores an anchor at index i and grows the block in steps of five when it is full.
    // After 107 anchors the block holds room for 110.
    for (int32_t i = 0; i < 107; ++i) ASSERT_EQ(AddPosAnchor(i, 2 * i, anchors, i, &heap), 0) << i;
    EXPECT_EQ(heap.size(anchors), 110 * sizeof(PosAnchor));
    EXPECT_EQ(anchors[106].output, 212);
    // With room for 110, index 200 cannot be reached in one growth step, so the call returns 1.
    EXPECT_EQ(AddPosAnchor(0, 0, anchors, 200, &heap), 1);  // beyond what one step makes
    heap.free(anchors);
    PosAnchor* none = nullptr;
    // With no array and no heap, nothing can be allocated and the call fails.
    EXPECT_EQ(AddPosAnchor(0, 0, none, 0, nullptr), 1);
}

}  // namespace
