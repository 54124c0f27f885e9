/*
 * Tests a table that turns engine commands, each led by a command character, into escape
 * sequences: with '*' as that character it becomes ESC (0x1b), and a comma between two commands
 * becomes a space. Convert writes into a caller's buffer and returns 0 or -1, while IsValid
 * returns 1 or 0 for the same text. The table keeps state from call to call. An identifier for
 * another engine turns accepting off, and later input is then dropped without error until this
 * engine's identifier is seen again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/heap.h"
#include "sapi/eng_command.h"

namespace {

using sapi::CEngCommandTable;

// This engine's identifier with its trailing colon; put before a command, it turns accepting back
// on.
const std::string kId = "{35E3A7E2-5EEC-11d3-8C54-0008C73C620A}:";

struct Case {
    std::string param;
    const char* escapes;  // null: the parameter fails
};

class EngCommand : public ::testing::Test {
protected:
    // Converts as the tag dispatch does: an output of the parameter's length + 1.
    int32_t convert(const std::string& param, std::string& out) {
        // The 'x' fill shows a missing terminator or a stray write. Every case here converts to an
        // output no longer than its parameter, so length + 1 is enough: "*V5" gives 4 bytes for
        // "\x1bV5" and its 0.
        std::vector<char> buf(param.size() + 1, 'x');
        const int32_t rc = table.Convert(param, buf.data(), buf.size());
        // A failed conversion leaves a 0 in the first byte, so out reads as empty.
        out = buf.data();
        return rc;
    }
    plat::PrivateHeap heap;
    CEngCommandTable table{'*', &heap};
};

TEST_F(EngCommand, CommandsBecomeEscapes) {
    // Letter case is folded per command ("*sF9" gives "Sf9", "*%TEXT" gives "%text"), bracketed
    // text passes through unchanged, and a trailing comma or a ";" after a comma is dropped.
    const Case cases[] = {
        {"*V5,*I3", "\x1bV5 \x1bI3"},
        {"*v5", "\x1bV5"},
        {"*Sm3", "\x1bSm3"},
        {"*sF9", "\x1bSf9"},
        {"*S3", "\x1bS3"},
        {"*Tb", "\x1bTB"},
        {"*T7", "\x1bT7"},
        {"*M0", "\x1bM0"},
        {"*W0", "\x1bW0"},
        {"*B9", "\x1b" "B9"},
        {"*P1", "\x1bP1"},
        {"*R9", "\x1bR9"},
        {"*H10000000", "\x1bH10000000"},
        {"*N2147483648", "\x1bN2147483648"},
        {"*F,*C,*E,*\"", "\x1b" "F \x1b" "C \x1b" "E \x1b\""},
        {"*@n,*@@", "\x1b@N \x1b@@"},
        {"*%email", "\x1b%email"},
        {"*%TEXT", "\x1b%text"},
        {"*/+a b*/+", "\x1b/+a b\x1b/+"},
        {"*/~xy*/~,*C", "\x1b/~xy\x1b/~ \x1b" "C"},
        {"*/ab*/", "\x1b/ab\x1b/"},
        {"*V5,;*I3", "\x1bV5 \x1bI3"},
        {"*V5,", "\x1bV5"},
        {kId + "*C", "\x1b" "C"},
        {"{35e3a7e2-5eec-11D3-8c54-0008c73c620a}:*C", "\x1b" "C"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(convert(c.param, out), 0) << c.param;
        EXPECT_EQ(out, c.escapes) << c.param;
        EXPECT_EQ(table.IsValid(c.param), 1) << c.param;
    }
}

TEST_F(EngCommand, MalformedCommandsFail) {
    // Out-of-range numbers, leading zeros, signs and decimals, unclosed or mismatched brackets,
    // and unknown commands all fail, as do commands that no comma separates and an identifier with
    // nothing after it.
    const std::vector<std::string> bad = {
        "", "*", "V5", "*V05", "*V5.0", "*V 5", "*V10", "*V0", "*V+5", "*V", "*V5 ",
        "*H10000001", "*N0", "*N2147483649", "*N99999999999", "*M4", "*P0",
        "*/+abc", "*/+abc*/~", "*/+a*/+x", "*%emailx", "*%phone", "*T", "*TG", "*@x",
        "*Sm0", "*Sx3", "*Fx", "*V5*I3", "*V5;*I3", "*V5,,*I3", "*X1", "*S", kId,
    };
    for (const auto& p : bad) {
        std::string out;
        EXPECT_EQ(convert(p, out), -1) << p;
        EXPECT_EQ(out, "") << p;
        EXPECT_EQ(table.IsValid(p), 0) << p;
    }
}

// The closing token is searched for in the parameter only, even when the
// caller's text goes on after it.
TEST_F(EngCommand, BracketLooksOnlyInsideTheParameter) {
    const std::string text = "*/+abc*/+";
    EXPECT_EQ(table.IsValid(std::string_view(text).substr(0, 6)), 0);
}

TEST_F(EngCommand, OutputThatWouldReachItsCapacityFails) {
    const std::string param = "*V5,*I3";  // "\x1bV5 \x1bI3": 7 bytes and a 0
    std::vector<char> buf(16, 'x');
    // Eight bytes fit exactly: the 7 output bytes and the 0.
    EXPECT_EQ(table.Convert(param, buf.data(), 8), 0);
    EXPECT_STREQ(buf.data(), "\x1bV5 \x1bI3");
    // Any capacity below 8 fails, leaving a 0 in the first byte when there is room, and nothing at
    // or past cap is touched.
    for (size_t cap : {0u, 1u, 3u, 4u, 7u}) {
        std::fill(buf.begin(), buf.end(), 'x');
        EXPECT_EQ(table.Convert(param, buf.data(), cap), -1) << cap;
        if (cap) {
            EXPECT_EQ(buf[0], 0) << cap;
        }
        for (size_t i = cap; i < buf.size(); ++i) ASSERT_EQ(buf[i], 'x') << cap;
    }
}

TEST_F(EngCommand, AnotherEnginesIdentifierTurnsAcceptingOff) {
    std::string out;
    // The identifier must end with its colon to be this engine's.
    EXPECT_EQ(table.IsValid("{35E3A7E2-5EEC-11d3-8C54-0008C73C620A}*C"), 1);
    EXPECT_EQ(table.accepting(), 0);
    EXPECT_EQ(convert(kId + "*C", out), 0);
    EXPECT_EQ(table.accepting(), 1);
    // IsValid changes the accepting state as well, not only Convert.
    EXPECT_EQ(table.IsValid("{00000000-0000-0000-0000-000000000000}:*C"), 1);
    EXPECT_EQ(table.accepting(), 0);
    // While accepting is off, Convert succeeds with an empty output.
    EXPECT_EQ(convert("*C", out), 0);
    EXPECT_EQ(out, "");
    // Dropped whatever follows, even text that would not parse.
    EXPECT_EQ(convert("*Q", out), 0);
    EXPECT_EQ(convert("{other}", out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(convert(kId + "*C", out), 0);
    EXPECT_EQ(table.accepting(), 1);
    EXPECT_EQ(out, "\x1b" "C");
    EXPECT_EQ(convert("*C", out), 0);
    EXPECT_EQ(out, "\x1b" "C");
}

TEST(EngCommandTable, NoHeapFails) {
    // Without a heap, even a well-formed command is refused.
    CEngCommandTable table('*', nullptr);
    EXPECT_EQ(table.IsValid("*C"), 0);
}

TEST(EngCommandTable, OtherCommandCharacter) {
    plat::PrivateHeap heap;
    CEngCommandTable table('#', &heap);
    EXPECT_EQ(table.IsValid("#/+x#/+"), 1);
    EXPECT_EQ(table.IsValid("*C"), 0);
    // The validations leave no block allocated on the heap.
    EXPECT_EQ(heap.blockCount(), 0u);
}

}  // namespace
