/*
 * Checks conversion between ANSI text and code page 437: single characters under each mode with
 * the raw flag and an escape byte, whole strings in both directions, and the range the escape
 * setter accepts.
 */
#include "lce/cp437.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Cp437, OneCharacter) {
    struct {
        int32_t mode;
        uint8_t ch, escape;
        bool raw;
        uint8_t out;
    } cases[] = {
        {1, 0xE9, 0, false, 0x82},  // é
        {1, 0x8C, 0, false, 0x4F},  // Œ keeps its O
        {1, 0x9C, 0, false, 0x6F},  // œ
        {1, 0x80, 0, false, 0x20},  // € has no code page 437 form
        {1, 0xFC, 0, false, 0x81},  // ü
        {1, 0x41, 0, false, 0x41},
        {1, 0xE9, 0, true, 0xE9},   // raw
        {0, 0xE9, 0, false, 0xE9},  // other modes pass everything
        {3, 0xE9, 0, false, 0xE9},
        {1, 0x5C, 0x5C, false, 27}, // the escape character
        {1, 0xE9, 0xE9, true, 27},
    };
    // Only mode 1 converts, and a character equal to the escape byte comes out as 27 whether raw
    // or not.
    for (const auto& c : cases)
        EXPECT_EQ(lce::AnsiTo437Char(c.mode, c.ch, c.escape, c.raw), c.out) << std::hex << int(c.ch);
}

TEST(Cp437, StringsBothWaysWithoutTerminator) {
    char out[8];
    std::memset(out, '#', sizeof out);
    // Strings are written without a terminator, so the byte after them keeps the # fill; a null
    // input or output is ignored.
    lce::AnsiTo437Str("\xC9t\xE9", out);
    EXPECT_EQ(std::string(out, 4), "\x90t\x82#");
    lce::AnsiTo437Str("\x8C\x9C", out);
    EXPECT_EQ(std::string(out, 2), "Oo");
    std::memset(out, '#', sizeof out);
    lce::Cp437ToAnsiStr("\x90t\x82\xB0\xE1", out);
    EXPECT_EQ(std::string(out, 6), "\xC9t\xE9\x9E\xDF#");
    lce::AnsiTo437Str(nullptr, out);
    lce::AnsiTo437Str("x", nullptr);
}

TEST(Cp437, EscapeSetter) {
    EXPECT_EQ(lce::SetAnsi437Escape(0x1B), 0);
    EXPECT_EQ(lce::SetAnsi437Escape(255), 0);
    // Values outside 0 to 255 give -14.
    EXPECT_EQ(lce::SetAnsi437Escape(256), -14);
    EXPECT_EQ(lce::SetAnsi437Escape(-1), -14);
}

}  // namespace
