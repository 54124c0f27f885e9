/*
 * Splits a phonetic string into tokens one at a time, and validates a whole string by running the
 * tokenizer until nothing is left. A token is either '*' followed by a punctuation mark, or one or
 * more symbols joined by '&'. A symbol is an initial character plus modifiers and optional %"..."
 * annotations, and the last symbol may be followed by a bracket holding a signed leading number
 * and/or parenthesized number pairs. Cursor reads the end of the text as a 0 byte, so the helpers
 * can look ahead without bounds checks. PhoneticLexer fills the optional token with the first
 * symbol's text, the bracket's leading number and up to seven pairs.
 */
#include "sapi/phonetic_lexer.h"

#include <cstring>
#include <memory>
#include <new>

namespace sapi {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// F and K are modifiers rather than initials. The c != 0 test is needed because strchr would match
// the terminator when given 0.
bool isInitial(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return c != 'F' && c != 'K';
    return c != 0 && std::strchr("\"#$'.789?@^_", c) != nullptr;
}

bool isModifier(char c) {
    // The digits 0 to 6 are modifiers, while 7, 8 and 9 are initials.
    return (c >= '0' && c <= '6') || (c != 0 && std::strchr("!+-:<>FK\\`{}~", c) != nullptr);
}

// Printable ASCII without space, '"' or '%', so annotation text stops at its closing quote.
bool isAnnotationChar(char c) { return c >= 0x21 && c <= 0x7E && c != '"' && c != '%'; }

// A reading position that treats the end of the text as a 0 byte.
struct Cursor {
    const char* p;
    const char* end;
    // A 0 byte inside the text reads the same as the end.
    char peek(size_t ahead = 0) const { return size_t(end - p) > ahead ? p[ahead] : 0; }
    void skipSpace() {
        while (isSpace(peek())) ++p;
    }
    bool take(char c) {
        if (peek() != c) return false;
        ++p;
        return true;
    }
    // Digits, saturated at the int32 limit; false when there are none.
    bool number(int32_t& value) {
        if (!isDigit(peek())) return false;
        int64_t v = 0;
        while (isDigit(peek())) {
            v = v * 10 + (*p++ - '0');
            if (v > INT32_MAX) v = INT32_MAX;
        }
        value = int32_t(v);
        return true;
    }
    // A sign with no digit after it fails without consuming anything. sign records that a sign was
    // written, so "+5" and "5" give the same value but different flags. Negating the saturated
    // INT32_MAX cannot overflow.
    bool signedNumber(int32_t& value, bool& sign) {
        const char s = peek();
        sign = s == '+' || s == '-';
        if (sign && !isDigit(peek(1))) return false;
        if (sign) ++p;
        if (!number(value)) return false;
        if (s == '-') value = -value;
        return true;
    }
};

// Only the first symbol's text is stored, and only when its initial and modifiers total at most
// six characters. A symbol that carries an annotation must be followed by the end, '&' or '['.
// Symbols without annotations leave the next character for the caller to judge.
bool symbol(Cursor& c, PhoneticToken* token, bool first) {
    const char* start = c.p;
    if (!isInitial(c.peek())) return false;
    ++c.p;
    while (isModifier(c.peek())) ++c.p;
    if (first && token && c.p - start <= 6) {
        std::memcpy(token->symbol, start, size_t(c.p - start));
        token->symbol[c.p - start] = 0;
    }
    bool annotated = false;
    while (c.take('%')) {
        if (!c.take('"') || !isAnnotationChar(c.peek())) return false;
        while (isAnnotationChar(c.peek())) ++c.p;
        if (!c.take('"')) return false;
        annotated = true;
    }
    const char next = c.peek();
    return !annotated || next == 0 || next == '&' || next == '[';
}

// The first number may be signed and the second may not. Pairs after the seventh are parsed but
// not recorded. Trailing blanks are skipped so the caller sees the next '(' or ']'.
bool pair(Cursor& c, PhoneticToken* token) {
    int32_t a = 0, b = 0;
    bool sign = false;
    if (!c.take('(')) return false;
    c.skipSpace();
    if (!c.signedNumber(a, sign)) return false;
    c.skipSpace();
    if (!c.take(',')) return false;
    c.skipSpace();
    if (!c.number(b)) return false;
    c.skipSpace();
    if (!c.take(')')) return false;
    c.skipSpace();
    if (token && token->pairCount < 7) {
        token->pairs[token->pairCount][0] = a;
        token->pairs[token->pairCount][1] = b;
        ++token->pairCount;
    }
    return true;
}

// Accepts "[n]", "[n (a,b)...]" and "[(a,b)...]". A sign that is not followed by a digit fails.
bool bracket(Cursor& c, PhoneticToken* token) {
    if (!c.take('[')) return false;
    c.skipSpace();
    int32_t lead = 0;
    bool sign = false;
    const bool hasLead = c.signedNumber(lead, sign);
    if (hasLead) {
        if (token) {
            token->leading = lead;
            token->leadingSigned = sign;
        }
        c.skipSpace();
        if (c.take(']')) return true;
    } else if (c.peek() == '+' || c.peek() == '-') {
        return false;
    }
    if (c.peek() != '(') return false;
    while (c.peek() == '(')
        if (!pair(c, token)) return false;
    return c.take(']');
}

}  // namespace

// Returns 1 when only whitespace remains, -1 for a malformed token, and 0 otherwise. length counts
// from pos, so it includes the whitespace reported in skipped.
int32_t PhoneticLexer(const char* pos, const char* end, PhoneticToken* token, int32_t* skipped,
                      int32_t* length) {
    Cursor c{pos, end};
    // The reset keeps fields from an earlier call from surviving into this token.
    if (token) *token = PhoneticToken{};
    c.skipSpace();
    if (skipped) *skipped = int32_t(c.p - pos);
    const char first = c.peek();
    if (first == 0) return 1;
    if (first == '*') {
        ++c.p;
        const char p = c.peek();
        if (p == ',' || p == '.' || p == ':' || p == ';') {
            ++c.p;
        } else if (p == '!' || p == '?') {
            ++c.p;
            c.take('\\');
        } else {
            return -1;
        }
    } else {
        if (!symbol(c, token, true)) return -1;
        while (c.take('&'))
            if (!symbol(c, token, false)) return -1;
        // Any other character after the symbols ends the token and is left for the next call.
        if (c.peek() == '[' && !bracket(c, token)) return -1;
    }
    if (length) *length = int32_t(c.p - pos);
    return 0;
}

// Returns 1 for valid and 0 for invalid. A negative length, or a null text with a positive length,
// is invalid, and an empty string is valid.
int32_t ValidatePhoneticString(const char* text, int32_t length) {
    if (length < 0 || (!text && length > 0)) return 0;
    if (length == 0) return 1;
    // The verdict does not depend on the recorded parts.
    std::unique_ptr<PhoneticToken> token(new (std::nothrow) PhoneticToken());
    const char* const end = text + length;
    const char* p = text;
    while (p != end) {
        int32_t skipped = 0, len = 0;
        // Each successful call consumes at least one character, so the loop always advances.
        if (PhoneticLexer(p, end, token.get(), &skipped, &len) != 0) return 0;
        p += len;
    }
    return 1;
}

}  // namespace sapi
