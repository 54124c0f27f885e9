/*
 * Tests the language tables that turn pitch and speed values into levels 1 to 9 and back, and the
 * volume-to-level mapping. Each lookup takes its value by reference. On success it returns 0 and
 * overwrites the argument with the level or value. On refusal it returns -1 and leaves the
 * argument as it was. The cases are tables of rows, and each row's expected answer is checked both
 * ways.
 */
#include <gtest/gtest.h>

#include "sapi/levels.h"

using namespace sapi;

namespace {

// One lookup row: a language name, which may be null; a gender code; the input value; and the
// expected level, with -1 for a refusal.
struct ValueCase {
    const char* language;
    int32_t gender;
    int32_t value;
    int32_t level;  // -1: refused
};

TEST(LevelTables, PitchValueToLevel) {
    // The cases show the pitch rule. A value is accepted if it lies within 20 of its row or inside
    // the fixed range 50..400, and it gets the level of the first row entry not below it. Values
    // past the row's end get 9. American English gender 1 starts at 115, so 95 is still level 1.
    // 94 is accepted only through 50..400. 45 fails both tests. Unknown, null or differently cased
    // names fall back to row 0.
    const ValueCase cases[] = {
        {"American English", 1, 150, 5},
        {"American English", 1, 95, 1},   // 115 - 20
        {"American English", 1, 94, 1},   // still inside the fixed range
        {"American English", 1, 45, -1},  // below both ranges
        {"American English", 1, 300, 9},  // beyond the row, inside 50..400
        {"American English", 1, 401, -1},
        {"American English", 1, -1, -1},
        {"American English", 2, 80, 3},   // first entry not below
        {"French", 1, 135, 3},            // the French row (British English would give 2)
        {"British English", 1, 135, 2},
        {"German", 1, 135, 2},
        {"Italian", 1, 148, 3},
        {"Korean", 1, 245, 9},
        {"Russian", 2, 70, 2},            // Russian's male row starts 68, 70
        {"Arabic", 2, 133, 2},
        {"Mandarin Chinese", 2, 140, 2},
        {"Belgian Dutch", 1, 135, 2},     // rows 14 and 15 keep their values
        {"Swedish", 2, 200, 8},
        {"Norwegian", 1, 50, 9},          // a row of zeros: every value 50..400 is level 9
        {"Norwegian", 1, 400, 9},
        {"Norwegian", 1, 0, 1},
        {"Norwegian", 1, 30, -1},         // outside -20..20 and 50..400
        {"Klingon", 1, 150, 5},           // unknown: row 0
        {nullptr, 1, 150, 5},
        {"american english", 1, 150, 5},  // exact names only: row 0 too
        {"French", 1, 2147483647, -1},
    };
    // The value is copied into v so the case table stays intact while the lookup writes into v.
    for (const ValueCase& c : cases) {
        int32_t v = c.value;
        const int32_t rc = PitchValueToLevel(c.language, c.gender, v);
        SCOPED_TRACE(std::string(c.language ? c.language : "(null)") + " " + std::to_string(c.value));
        // A refused lookup must not touch its argument, so v is compared with the original value.
        if (c.level < 0) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(v, c.value);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(v, c.level);
        }
    }
}

// Speed works like pitch but with its own bounds. German 600 is more than 20 above its row's 470
// and also above 250, so it is refused. American English accepts exactly 30..620.
TEST(LevelTables, SpeedValueToLevel) {
    const ValueCase cases[] = {
        {"German", 2, 600, -1},  // above 470 + 20 and 250
        {"German", 2, 480, 9},
        {"German", 1, 480, 9},   // both tables are alike
        {"German", 2, 100, 3},
        {"French", 2, 140, 3},
        {"Mexican Spanish", 2, 110, 3},
        {"Spanish", 2, 110, 3},  // the common row: 50, 90, 130
        {"American English", 1, 620, 9},
        {"American English", 1, 621, -1},
        {"American English", 1, 30, 1},
        {"American English", 1, 29, -1},
        {"Danish", 2, 250, 9},
        {"Danish", 2, 251, -1},
    };
    for (const ValueCase& c : cases) {
        int32_t v = c.value;
        const int32_t rc = SpeedValueToLevel(c.language, c.gender, v);
        // Unlike the pitch loop, this trace has no null guard, so every speed case must name a
        // language.
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.value));
        EXPECT_EQ(rc, c.level < 0 ? -1 : 0);
        EXPECT_EQ(v, c.level < 0 ? c.value : c.level);
    }
}

// The reverse lookups clamp the level rather than refusing it: 0 reads as 1 and 12 reads as 9.
// Only a negative level is refused. A Norwegian row of zeros gives 0 for every level.
TEST(LevelTables, LevelToValue) {
    struct Case {
        bool pitch;
        const char* language;
        int32_t gender, level, value;  // value -1: refused
    } cases[] = {
        {true, "American English", 1, 1, 115},
        {true, "American English", 1, 9, 190},
        {true, "American English", 2, 4, 80},
        {true, "French", 1, 3, 141},
        {true, "British English", 2, 9, 105},
        {true, "Norwegian", 1, 5, 0},
        {true, "Klingon", 1, 5, 150},
        {true, "French", 1, -1, -1},
        {true, "French", 1, 0, 126},    // read as level 1
        {true, "French", 1, 12, 200},   // read as level 9
        {false, "German", 1, 9, 470},
        {false, "French", 2, 5, 190},
        {false, "Mexican Spanish", 1, 1, 45},
        {false, "Norwegian", 1, 1, 0},
        {false, "Italian", 2, 6, 280},
    };
    for (const Case& c : cases) {
        int32_t v = c.level;
        const int32_t rc = c.pitch ? PitchLevelToValue(c.language, c.gender, v)
                                   : SpeedLevelToValue(c.language, c.gender, v);
        SCOPED_TRACE(std::string(c.language) + " level " + std::to_string(c.level));
        EXPECT_EQ(rc, c.value < 0 ? -1 : 0);
        EXPECT_EQ(v, c.value < 0 ? c.level : c.value);
    }
}

// The boundaries show the volume mapping. 0 is level 0. 1..7280 is level 1 and 7281 starts level
// 2. From 65528 upward everything is 9, including values beyond 16 bits.
TEST(LevelTables, VolumeLevels) {
    const std::pair<uint64_t, int32_t> cases[] = {
        {0, 0}, {1, 1}, {7280, 1}, {7281, 2}, {65528, 9}, {65529, 9}, {65535, 9}, {70000, 9},
    };
    // Streaming the value into the failure message names which input broke.
    for (auto [value, level] : cases) EXPECT_EQ(VolumeValueToLevel(value), level) << value;
}

}  // namespace
