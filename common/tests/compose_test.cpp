// Composition of decomposed accented letters and the way back from engine
// text positions to the caller's text.
#include <gtest/gtest.h>

#include <string>

#include "common/compose.h"

namespace {

TEST(Compose, PairsWindows1252Holds) {
    const struct {
        char16_t base, mark, composed;
    } cases[] = {
        {u'U', 0x0308, u'Ü'}, {u'n', 0x0303, u'ñ'}, {u'c', 0x0327, u'ç'}, {u'a', 0x030A, u'å'},
        {u'S', 0x030C, u'Š'}, {u'Y', 0x0308, u'Ÿ'}, {u'y', 0x0301, u'ý'}, {u'e', 0x0300, u'è'},
        // No Windows-1252 character for these.
        {u'e', 0x0304, 0}, {u'x', 0x0301, 0}, {u'C', 0x0301, 0}, {u'a', u'b', 0}, {0x00E9, 0x0301, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(vcComposeCp1252(c.base, c.mark), c.composed) << int(c.base) << "+" << int(c.mark);
}

// Positions and lengths in the engine's text (one byte a character) back in
// the caller's UTF-16 units.
TEST(Compose, EnginePositionsMapBackToTheCallersText) {
    // "Über Niño", the accents decomposed, after a byte-order mark.
    const std::u16string text = u"\uFEFFU\u0308ber Nin\u0303o";
    CTextOrigin o;
    o.AppendUnits(text.data(), text.size());
    EXPECT_EQ(o.Bytes(), 9u);  // "Über Niño"
    EXPECT_FALSE(o.Identity());
    const struct {
        int32_t pos, len, wantPos, wantLen;
    } cases[] = {{0, 4, 1, 5}, {5, 4, 7, 5}, {0, 1, 1, 2}, {1, 3, 3, 3}, {7, 1, 9, 2}, {8, 1, 11, 1}, {4, 0, 6, 0}};
    for (const auto& c : cases) {
        int32_t pos = c.pos, len = c.len;
        o.Map(&pos, &len);
        EXPECT_EQ(pos, c.wantPos) << c.pos << "+" << c.len;
        EXPECT_EQ(len, c.wantLen) << c.pos << "+" << c.len;
    }
    // A text added after it continues it; engine text given as bytes is
    // the caller's as it is.
    CTextOrigin more;
    more.AppendUnits(u" e\u0301", 3);
    o.Append(more);
    CTextOrigin bytes;
    bytes.AppendBytes(2);
    o.Append(bytes);
    int32_t pos = 10, len = 1;  // the "é"
    o.Map(&pos, &len);
    EXPECT_EQ(pos, 13);
    EXPECT_EQ(len, 2);
    pos = 11, len = 2;  // the two bytes
    o.Map(&pos, &len);
    EXPECT_EQ(pos, 15);
    EXPECT_EQ(len, 2);
    // Nothing composed or dropped: the places stay.
    CTextOrigin plain;
    plain.AppendUnits(u"plain", 5);
    EXPECT_TRUE(plain.Identity());
    pos = 2, len = 3;
    plain.Map(&pos, &len);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(len, 3);
}

}  // namespace
