/*
 * Checks the phonetic lexer: ValidatePhoneticString's verdict (1 valid, 0 not) over a table of
 * strings, the parts of the one token PhoneticLexer returns, the caps on stored pairs and symbol
 * length, and that reading stops at the given length. PhoneticLexer takes begin and end pointers
 * and reports the blanks it skipped before the token and the length it consumed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "sapi/phonetic_lexer.h"

namespace {

using sapi::PhoneticLexer;
using sapi::PhoneticToken;
using sapi::ValidatePhoneticString;

// Passes the string's own size, so an embedded 0 byte is part of the text and makes it invalid.
int32_t validate(const std::string& s) { return ValidatePhoneticString(s.data(), int32_t(s.size())); }

TEST(PhoneticLexer, Verdicts) {
    struct Case {
        std::string text;
        int32_t valid;
    };
    // A trailing blank is invalid but a leading one is not, and a star must be followed by
    // punctuation. A bracket needs a number or pairs in parentheses, and a quoted part needs text
    // without blanks.
    const Case cases[] = {
        {"a", 1}, {"ab", 1}, {"a b", 1}, {"a ", 0}, {" a", 1}, {"\ta\r\nb", 1}, {"", 1},
        {"S:%\"x\"&a[+12 (3,4) ]", 1}, {"tS:", 1},
        {"*,", 1}, {"*.", 1}, {"*:", 1}, {"*;", 1}, {"*!", 1}, {"*?", 1}, {"*!\\", 1},
        {"*x", 0}, {"*", 0}, {"a*;b", 1},
        {"F", 0}, {"0", 0}, {"K", 0}, {"a0F", 1}, {"e:~\\", 1},
        {"a[]", 0}, {"a[ ]", 0}, {"a[(1,-2)]", 0}, {"a[(-1,2)]", 1}, {"a[5]", 1},
        {"a[ -5 ]", 1}, {"a[+]", 0}, {"a[5(1,2)]", 1}, {"a[(1,2)(3,4)]", 1}, {"a[(1,2)", 0},
        {"a[(1 2)]", 0}, {"a[5", 0}, {"[5]", 0},
        {"a&b&c", 1}, {"a&", 0}, {"a&F", 0}, {"a&&b", 0},
        {"a%\"\"", 0}, {"a%\"x y\"", 0}, {"a%\"x\"", 1}, {"a%\"x\"%\"y\"&b", 1},
        {"a%\"x\"b", 0}, {"a%\"x\"[1]", 1}, {"a%x", 0}, {"a%\"x", 0}, {"a%\"x%\"", 0},
        {std::string("a\0b", 3), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(validate(c.text), c.valid) << c.text;
    // A null text with length 0 is valid; with a positive length it is not, and a negative length
    // is never valid.
    EXPECT_EQ(ValidatePhoneticString(nullptr, 0), 1);
    EXPECT_EQ(ValidatePhoneticString(nullptr, 3), 0);
    EXPECT_EQ(ValidatePhoneticString("a", -1), 0);
}

TEST(PhoneticLexer, TokensAndTheirParts) {
    const std::string text = "  S:%\"x\"&a[+12 (3,4) ]b";
    PhoneticToken tok;
    int32_t skipped = -1, length = -1;
    ASSERT_EQ(PhoneticLexer(text.data(), text.data() + text.size(), &tok, &skipped, &length), 0);
    EXPECT_EQ(skipped, 2);
    // The length counts from the start of the text, so it covers the two skipped blanks and stops
    // before the final b: size minus one.
    EXPECT_EQ(length, int32_t(text.size()) - 1);
    EXPECT_STREQ(tok.symbol, "S:");
    EXPECT_EQ(tok.leading, 12);
    EXPECT_EQ(tok.leadingSigned, 1);
    ASSERT_EQ(tok.pairCount, 1);
    EXPECT_EQ(tok.pairs[0][0], 3);
    EXPECT_EQ(tok.pairs[0][1], 4);

    const std::string blank = " \t ";
    // Text of blanks only returns 1, meaning no token.
    EXPECT_EQ(PhoneticLexer(blank.data(), blank.data() + blank.size(), &tok, &skipped, &length), 1);
}

// Eight pairs validate, but the token keeps only seven; the seventh is (-7, 7).
TEST(PhoneticLexer, EightPairsAreValidSevenRecorded) {
    std::string text = "a[";
    for (int i = 1; i <= 8; ++i) text += "(" + std::to_string(-i) + "," + std::to_string(i) + ")";
    text += "]";
    EXPECT_EQ(validate(text), 1);
    PhoneticToken tok;
    int32_t skipped = 0, length = 0;
    ASSERT_EQ(PhoneticLexer(text.data(), text.data() + text.size(), &tok, &skipped, &length), 0);
    EXPECT_EQ(length, int32_t(text.size()));
    EXPECT_EQ(tok.pairCount, 7);
    EXPECT_EQ(tok.pairs[6][0], -7);
}

TEST(PhoneticLexer, LongTokenIsConsumedWhole) {
    // The eight-character symbol, the 300-character quote and the eleven-digit number are all
    // consumed; the symbol is simply not stored.
    const std::string text = "a0123456%\"" + std::string(300, 'x') + "\"&b[(1,99999999999)]";
    PhoneticToken tok;
    int32_t skipped = 0, length = 0;
    ASSERT_EQ(PhoneticLexer(text.data(), text.data() + text.size(), &tok, &skipped, &length), 0);
    EXPECT_EQ(length, int32_t(text.size()));
    EXPECT_STREQ(tok.symbol, "");  // longer than six: not stored
    EXPECT_EQ(validate(text), 1);
}

// The length ends the text even when no 0 byte follows it.
TEST(PhoneticLexer, NeverReadsPastTheLength) {
    struct Case {
        const char* text;
        int32_t length;
        int32_t valid;
    };
    const Case cases[] = {
        {"a[5]", 2, 0}, {"a%\"x\"", 4, 0}, {"*!\\", 2, 1}, {"ab c", 2, 1}, {"a b", 2, 0},
        {"a&b", 2, 0},
    };
    for (const auto& c : cases) {
        // Copied into a block of exactly that size, so the sanitizer sees any
        // read beyond it.
        std::unique_ptr<char[]> exact(new char[size_t(c.length)]);
        std::memcpy(exact.get(), c.text, size_t(c.length));
        EXPECT_EQ(ValidatePhoneticString(exact.get(), c.length), c.valid) << c.text << "/" << c.length;
    }
}

}  // namespace
