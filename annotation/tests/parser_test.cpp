// The reader: scanner and parser together, through the parse entries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "annotation/testing.h"
#include "annotation/track_text.h"

namespace {

struct EngineUnit : ::testing::Test {
    CTrackText t{"en", "USA", 16, 3, 0};
    uint8_t g[16] = {}, pm[16] = {}, m[16] = {}, d[16] = {};
    void bindAll(uint32_t flags = TRACK_READ | TRACK_WRITE) {
        ASSERT_EQ(t.bindTrack("G(TTS)", TRACK_UBYTE, "~", g, flags), 0);
        ASSERT_EQ(t.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", pm, flags), 0);
        ASSERT_EQ(t.bindTrack("M(number)", TRACK_UBYTE, "0", m, flags), 0);
        ASSERT_EQ(t.bindTrack("D(number)", TRACK_UBYTE, "0", d, flags), 0);
    }
    std::string bytes(const uint8_t* b, int n) { return std::string(reinterpret_cast<const char*>(b), n); }
};

TEST_F(EngineUnit, WorkedExampleReadsBack) {
    bindAll();
    ASSERT_EQ(t.parse("([L=en,C=USA,V=1.01,T=\"G(TTS);M(number)\"](\x05the \x05;1)(\x05" "cat\x05;2))"), 0);
    EXPECT_EQ(t.getLength(), 7);
    EXPECT_EQ(bytes(g, 7), "the cat");
    EXPECT_EQ(bytes(m, 7), std::string("\x01\0\0\0\x02\0\0", 7));
    EXPECT_EQ(t.getTrackLength("G(TTS)"), 7);
    EXPECT_EQ(t.getTrackLength("Pm(TTS)"), 0);
}

}  // namespace
