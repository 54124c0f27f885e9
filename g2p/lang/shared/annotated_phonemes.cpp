/*
 * Reads phonetic text made of symbols, each optionally followed by a bracket holding a number and
 * (position, value) pairs, and rewrites it through a strcmp-sorted symbol table into internal
 * codes. G2pScanAnnotatedToken fills one reused G2pPhonToken through the setter functions. piece
 * looks the symbol up and, when the table output carries percentage shares, spreads the token's
 * number and pairs over the output characters. G2pConvertAnnotatedPhonemes repeats scan and piece
 * over a NUL-ended text. The rule procedures run that conversion on a work-slot focus, building
 * the result in slot 0 before copying it back over slot 1.
 */
#include "g2plang/annotated_phonemes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "g2p/phonetic_scan.h"

namespace {

bool isBlank(char c) { return c == 9 || c == 10 || c == 11 || c == 13 || c == 32; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// '0'..'6', 'F' and 'K' are missing here because isModifier takes them, so "a2" is one symbol
// while a lone "2" starts no token.
bool isStart(char c) {
    return c == '"' || c == '#' || c == '$' || c == '\'' || c == '.' || (c >= '7' && c <= '9') || c == '?' ||
           c == '@' || (c >= 'A' && c <= 'E') || (c >= 'G' && c <= 'J') || (c >= 'L' && c <= 'Z') || c == '^' ||
           c == '_' || (c >= 'a' && c <= 'z');
}

bool isModifier(char c) {
    return c == '!' || c == '+' || c == '-' || (c >= '0' && c <= '6') || c == ':' || c == '<' || c == '>' ||
           c == 'F' || c == 'K' || c == '\\' || c == '`' || c == '{' || c == '}' || c == '~';
}

// Digits read with saturation, so a long number cannot overflow.
int32_t readNumber(const char* text, int length, int32_t limit) {
    int i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t v = 0;
    // Each step clamps to limit, so "99999" with limit 65535 reads as 65535; the sign is applied
    // afterwards, so the result lies in -limit..limit.
    for (; i < length && isDigit(text[i]); ++i) v = std::min<int64_t>(v * 10 + (text[i] - '0'), limit);
    return int32_t(negative ? -v : v);
}

// Reads [+-]digits at p (signed: a sign is allowed); the end, or -1.
int number(const char* s, int p, bool signedAllowed) {
    int q = p;
    if (signedAllowed && (s[q] == '+' || s[q] == '-')) ++q;
    // A lone sign, or a sign before a non-digit, gives -1.
    if (!isDigit(s[q])) return -1;
    while (isDigit(s[q])) ++q;
    return q;
}

int skipBlanks(const char* s, int p) {
    while (isBlank(s[p])) ++p;
    return p;
}

}  // namespace

G2pPhonToken* G2pPhonTokenCreate() {
    auto* t = static_cast<G2pPhonToken*>(std::malloc(sizeof(G2pPhonToken)));
    // Value-initialised: empty symbol, kind 0, no pairs; null only when malloc fails.
    if (t) *t = G2pPhonToken{};
    return t;
}

void G2pPhonTokenDestroy(G2pPhonToken* token) { std::free(token); }

int G2pPhonTokenSetSymbol(G2pPhonToken* t, const char* text, int length) {
    // Everything is cleared before the length check, so an overlong text leaves an empty symbol,
    // which G2pPhonSymbolLookup never matches.
    t->symbol[0] = 0;
    t->kind = 0;
    t->value = 0;
    t->pairCount = 0;
    if (length > kG2pPhonSymbolMax) return -2;
    std::memcpy(t->symbol, text, size_t(length));
    t->symbol[length] = 0;
    return 0;
}

void G2pPhonTokenSetValue(G2pPhonToken* t, const char* text, int length) {
    // "-5" gives kind 2 and -5, "7" gives kind 1 and 7, and "+0" gives kind 0 and 0.
    const bool sign = length > 0 && (text[0] == '+' || text[0] == '-');
    t->value = readNumber(text, length, 65535);
    // Only an unsigned 0 is a real zero; a signed zero means no value.
    t->kind = t->value == 0 && sign ? 0 : sign ? 2 : 1;
    if (t->kind == 0) t->value = 0;
}

int G2pPhonTokenAddPair(G2pPhonToken* t, const char* text, int length) {
    if (t->pairCount >= kG2pPhonPairMax) return -1;
    // Saturating at 32768 and then clamping maps "-40000" to -32768 and "40000" to 32767; the
    // value stays 0 until G2pPhonTokenSetPairValue.
    const int32_t p = std::clamp(readNumber(text, length, 32768), -32768, 32767);
    t->pairs[t->pairCount++] = G2pPhonPair{0, p};
    return 0;
}

void G2pPhonTokenSetPairValue(G2pPhonToken* t, const char* text, int length) {
    // Sets only the most recently added pair.
    if (t->pairCount == 0) return;
    t->pairs[t->pairCount - 1].value = readNumber(text, length, 65535);
}

int G2pScanAnnotatedToken(const char* at, G2pPhonToken* token, int32_t* start, int32_t* lastOffset) {
    int p = skipBlanks(at, 0);
    if (start) *start = p;
    if (at[p] == 0) return 1;
    const int s = p;
    if (at[p] == '*') {
        const char c = at[p + 1];
        // The c == 0 test is needed because strchr also finds the terminating NUL.
        if (c == 0 || !std::strchr("!,.:;?", c)) return -1;
        p += 2;
        if ((c == '!' || c == '?') && at[p] == '\\') ++p;
    } else if (isStart(at[p])) {
        ++p;
        for (;;) {
            if (isModifier(at[p])) ++p;
            else if (at[p] == '&' && isStart(at[p + 1])) p += 2;
            else if (at[p] == '%' && (at[p + 1] == '!' || at[p + 1] == '"')) p += 2;
            else break;
        }
    } else {
        return -1;
    }
    // The result is not checked: a symbol over six bytes is still scanned whole, but it stays
    // empty and so converts to nothing.
    G2pPhonTokenSetSymbol(token, at + s, p - s);
    // The bracket holds an optional signed number and any number of "(position, value)" groups,
    // with blanks allowed between parts; any break in that shape rejects the whole token.
    if (at[p] == '[') {
        int q = skipBlanks(at, p + 1);
        if (at[q] == '+' || at[q] == '-' || isDigit(at[q])) {
            int e = number(at, q, true);
            if (e < 0) return -1;
            G2pPhonTokenSetValue(token, at + q, e - q);
            q = skipBlanks(at, e);
        }
        while (at[q] == '(') {
            q = skipBlanks(at, q + 1);
            int e = number(at, q, true);
            if (e < 0) return -1;
            // Pairs past the seventh are still parsed but not stored, and `stored` keeps their
            // value off the seventh pair.
            const bool stored = G2pPhonTokenAddPair(token, at + q, e - q) == 0;
            q = skipBlanks(at, e);
            if (at[q] != ',') return -1;
            q = skipBlanks(at, q + 1);
            e = number(at, q, false);
            if (e < 0) return -1;
            if (stored) G2pPhonTokenSetPairValue(token, at + q, e - q);
            q = skipBlanks(at, e);
            if (at[q] != ')') return -1;
            q = skipBlanks(at, q + 1);
        }
        if (at[q] != ']') return -1;
        p = q + 1;
    }
    // The offset of the closing ']' or of the symbol's last byte.
    if (lastOffset) *lastOffset = p - 1;
    return 0;
}

const char* G2pPhonSymbolLookup(const G2pPhonSymbolTable& table, const G2pPhonToken* token) {
    if (!token || token->symbol[0] == 0) return nullptr;
    // A binary search that depends on the entries being sorted by strcmp; a count of 0 gives hi =
    // -1 and a miss.
    int lo = 0, hi = int(table.count) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = std::strcmp(token->symbol, table.entries[mid].symbol);
        if (c == 0) return table.entries[mid].output;
        if (c < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return nullptr;
}

namespace {

void appendf(std::string& s, const char* format, int32_t v) {
    char b[24];
    std::snprintf(b, sizeof b, format, v);
    s += b;
}

void appendPair(std::string& s, int32_t position, int32_t value) {
    char b[32];
    std::snprintf(b, sizeof b, "(%d,%d)", position, value);
    s += b;
}

// The piece one token becomes.
std::string piece(const G2pPhonSymbolTable& table, const G2pPhonToken& t) {
    const char* out = G2pPhonSymbolLookup(table, &t);
    if (!out) return {};
    const char* bar = std::strchr(out, '|');
    const std::string chars(out, bar ? size_t(bar - out) : std::strlen(out));
    // Only the text before '|' is written; a token with no number and no pairs gives it unchanged.
    if (t.kind == 0 && t.pairCount == 0) return chars;

    // Shares, one per output character; an output without them is written
    // as one unit.
    int32_t shares[8];
    int n = int(chars.size());
    // Shares apply only to 2..8 output characters, each share 0..100, joined by ':' with nothing
    // after the last one, as in "ab|59:41"; any mismatch writes the output as one unit.
    bool haveShares = bar && n >= 2 && n <= 8;
    if (haveShares) {
        const char* q = bar + 1;
        for (int i = 0; i < n && haveShares; ++i) {
            char* end;
            long v = std::strtol(q, &end, 10);
            haveShares = end != q && v >= 0 && v <= 100 && (*end == (i + 1 < n ? ':' : 0));
            shares[i] = int32_t(v);
            q = end + 1;
        }
    }
    std::string s;
    auto pairs = [&](int32_t from) {
        for (int i = 0; i < t.pairCount; ++i) appendPair(s, t.pairs[i].position - from, t.pairs[i].value);
    };
    // Without shares, symbol "a[+3(10,200)]" with output "x" becomes "x[+3(10,200)]", and a token
    // holding only pairs becomes "x[(10,200)]".
    if (!haveShares) {
        s = chars;
        if (t.kind == 1) appendf(s, "[%d", t.value);
        else if (t.kind == 2) appendf(s, "[%+d", t.value);
        else s += '[';
        pairs(0);
        s += ']';
        return s;
    }
    int32_t part[8];
    // Rounded percentages: value 100 with 59:41 gives 59 and 41, and value 7 with 50:50 gives 4
    // and 4, so the parts need not sum to the value.
    for (int i = 0; i < n; ++i) part[i] = (t.value * shares[i] + 50) / 100;
    // No number: the pairs stay on the first character and the rest follow without brackets.
    if (t.kind == 0) {
        s += chars[0];
        s += '[';
        pairs(0);
        s += ']';
        s.append(chars, 1);
    } else if (t.kind == 2) {
        s += chars[0];
        appendf(s, "[%+d", part[0]);
        pairs(0);
        s += ']';
        for (int i = 1; i < n; ++i) {
            s += chars[size_t(i)];
            appendf(s, "[%+d]", part[i]);
        }
    } else {
        // Absolute value: character i spans begin..begin+part[i], and each pair goes to the first
        // character whose end reaches its position, relative to that begin; value 100, shares
        // 59:41 and pair (70,200) give "a[59]b[41(11,200)]".
        bool used[kG2pPhonPairMax] = {};
        int32_t begin = 0;
        for (int i = 0; i < n; ++i) {
            const int32_t end = begin + part[i];
            s += chars[size_t(i)];
            appendf(s, "[%d", part[i]);
            for (int k = 0; k < t.pairCount; ++k)
                if (!used[k] && t.pairs[k].position <= end) {
                    used[k] = true;
                    appendPair(s, t.pairs[k].position - begin, t.pairs[k].value);
                }
            s += ']';
            begin = end;
        }
    }
    return s;
}

}  // namespace

uint16_t G2pConvertAnnotatedPhonemes(const G2pPhonSymbolTable& table, char* out, uint16_t outSize,
                                     const char* in, int* unread) {
    if (!out || outSize == 0 || !in) return 0;
    out[0] = 0;
    G2pPhonToken* token = G2pPhonTokenCreate();
    if (!token) return 0;
    const size_t length = std::strlen(in);
    size_t pos = 0, written = 0;
    while (pos < length) {
        int32_t start = 0, lastOffset = 0;
        const int r = G2pScanAnnotatedToken(in + pos, token, &start, &lastOffset);
        if (r == 1) {
            pos = length;
            break;
        }
        if (r < 0) {
            if (unread) ++*unread;
            // Skips the leading blanks and the one byte that could not start a token, so scanning
            // resumes at the next byte.
            pos += size_t(start) + 1;
            continue;
        }
        const std::string p = piece(table, *token);
        // A symbol the table lacks writes nothing but still raises unread.
        if (p.empty() && unread) ++*unread;
        // The >= keeps a byte for the NUL; a piece that does not fit stops the loop with pos
        // before its token, so the count returned falls short of the input length.
        if (p.size() + written >= outSize) break;
        std::memcpy(out + written, p.data(), p.size());
        written += p.size();
        out[written] = 0;
        pos += size_t(lastOffset) + 1;
    }
    G2pPhonTokenDestroy(token);
    return uint16_t(std::min<size_t>(pos, UINT16_MAX));
}

bool G2pAnnotatedPhonemeProcWith(const G2pPhonSymbolTable& table, G2pRuleContext* ctx, int16_t* first,
                                 int16_t* last, int* unread) {
    uint8_t* s1 = G2pSlotBuffer(ctx, 1);
    uint8_t* s0 = G2pSlotBuffer(ctx, 0);
    uint8_t* s2 = G2pSlotBuffer(ctx, 2);
    const int f = *first, l = *last;
    const int cap = ctx->capacity;
    if (!s1 || !s0 || !s2 || f < 1 || l <= f || l > cap) return false;
    // Position l holds the closing byte; it becomes NUL so the conversion stops there, and the
    // slot 1 and slot 2 bytes are kept for wherever the end lands.
    const uint8_t keep1 = s1[l - 1], keep2 = s2[l - 1];
    s1[l - 1] = 0;
    // The number of bytes strictly inside: f = 5 and l = 10 give 4 (positions 6..9).
    const int L = l - f - 1;
    // The result goes from position f + 1 on and must end before the room
    // the interpreter leaves for its framing.
    int outSize = L > 512 ? 1024 : 2 * L;
    // The result is written into slot 0 from position f + 1.
    outSize = std::min(outSize, cap - 2 - f);
    bool whole = false;
    int end = l;
    if (outSize > 0) {
        char* out = reinterpret_cast<char*>(s0 + f);
        const uint16_t used = G2pConvertAnnotatedPhonemes(table, out, uint16_t(outSize),
                                                          reinterpret_cast<const char*>(s1 + f), unread);
        // Slot 1 is replaced only when every inside byte was consumed; otherwise end stays l.
        if (used == L) {
            const size_t n = std::strlen(out);
            std::memcpy(s1 + f, out, n);
            // With f = 5 and 6 output bytes, the closing byte moves from position 10 to 12.
            end = f + 1 + int(n);
            whole = true;
        }
    } else {
        // An empty inside counts as whole; a non-empty one with no room does not.
        whole = L == 0;
    }
    s1[end - 1] = keep1;
    s2[end - 1] = keep2;
    s0[end - 1] = ' ';
    *last = int16_t(end);
    return whole;
}

bool G2pSegmentPhonemeProcWith(const G2pPhonSymbolTable& table, G2pRuleContext* ctx, int16_t* first,
                               int16_t* last) {
    const uint8_t* s1 = G2pSlotBuffer(ctx, 1);
    const int f = *first;
    if (!s1 || f < 3 || f > ctx->capacity) return false;
    int marks = 0;
    // Counts the marks whose three bytes all lie before position f; the focus's own mark ends at f
    // and is excluded, so a segment's text sees an even count, and the text after its closing mark
    // sees an odd one.
    for (int p = 1; p + 2 < f; ++p)
        if (s1[p - 1] == 0x11 && s1[p] == '/' && s1[p + 1] == '+') ++marks;
    if (marks % 2 != 0) return false;
    int unread = 0;
    const bool whole = G2pAnnotatedPhonemeProcWith(table, ctx, first, last, &unread);
    // A failed or partial conversion, or any unread byte or symbol, marks the segment broken.
    if (!whole || unread) G2pNoteBrokenSegment();
    return whole;
}
