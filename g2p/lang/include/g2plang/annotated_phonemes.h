#pragma once
// Phonetic input in the Pm(H&T+) notation with prosody annotations, turned
// into a module's internal phoneme codes by a rule procedure.
#include <cstdint>

#include "g2p/framework.h"

inline constexpr int kG2pPhonSymbolMax = 6;
inline constexpr int kG2pPhonPairMax = 7;

struct G2pPhonPair {
    int32_t value;     // 0..65535
    int32_t position;  // -32768..32767
};

struct G2pPhonToken {
    char symbol[kG2pPhonSymbolMax + 1];
    int32_t kind;   // 0 no number, 1 absolute, 2 signed (relative)
    int32_t value;  // magnitude held to 16 bits
    uint8_t pairCount;
    G2pPhonPair pairs[kG2pPhonPairMax];
};

G2pPhonToken* G2pPhonTokenCreate();
void G2pPhonTokenDestroy(G2pPhonToken* token);
// 0, or -2 for a text of more than six characters; clears kind and pairs.
int G2pPhonTokenSetSymbol(G2pPhonToken* token, const char* text, int length);
// A number text with or without a sign.
void G2pPhonTokenSetValue(G2pPhonToken* token, const char* text, int length);
// A position text; -1 when seven pairs are stored.
int G2pPhonTokenAddPair(G2pPhonToken* token, const char* text, int length);
void G2pPhonTokenSetPairValue(G2pPhonToken* token, const char* text, int length);
inline int32_t G2pPhonTokenKind(const G2pPhonToken* t) { return t->kind; }
inline int32_t G2pPhonTokenValue(const G2pPhonToken* t) { return t->value; }
inline int G2pPhonTokenPairCount(const G2pPhonToken* t) { return t->pairCount; }
inline const G2pPhonPair* G2pPhonTokenPairs(const G2pPhonToken* t) { return t->pairs; }

// One token from `at`: 0 read (start and last: offsets of its first and last
// byte from at), 1 end of input, -1 no token can start at *start.
int G2pScanAnnotatedToken(const char* at, G2pPhonToken* token, int32_t* start, int32_t* lastOffset);

struct G2pPhonSymbol {
    const char* symbol;
    const char* output;  // internal codes, optionally '|' and shares "59:41"
};
struct G2pPhonSymbolTable {
    uint16_t count;
    const G2pPhonSymbol* entries;  // sorted by strcmp of the symbols
};
extern const G2pPhonSymbolTable kG2pSwsPhonSymbols;
extern const G2pPhonSymbolTable kG2pSpePhonSymbols;

// The output text of the token's symbol, or null.
const char* G2pPhonSymbolLookup(const G2pPhonSymbolTable& table, const G2pPhonToken* token);

// Converts the NUL-ended input into out (emptied first; at most outSize
// bytes with the NUL) and returns the number of input bytes consumed.
// Bytes that start no token and symbols the table lacks write nothing; when
// `unread` is given it is raised by one for each of them.
uint16_t G2pConvertAnnotatedPhonemes(const G2pPhonSymbolTable& table, char* out, uint16_t outSize,
                                     const char* in, int* unread = nullptr);

// The rule procedure over the text strictly inside the focus.
bool G2pAnnotatedPhonemeProcWith(const G2pPhonSymbolTable& table, G2pRuleContext* ctx, int16_t* first,
                                 int16_t* last, int* unread = nullptr);
template <const G2pPhonSymbolTable* T>
bool G2pAnnotatedPhonemeProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return G2pAnnotatedPhonemeProcWith(*T, ctx, first, last);
}

// The same for the program top, whose focus runs from a segment's "+" to the
// next 0x11. Opening and closing marks (0x11 "/+") are alike, so the text
// between two segments fits that focus too: it is converted only when an
// even number of marks stands before its own. False, untouched, otherwise.
// A segment that does not convert whole, or holds what the table cannot
// read, is counted as broken (G2pNoteBrokenSegment), which fails the unit.
bool G2pSegmentPhonemeProcWith(const G2pPhonSymbolTable& table, G2pRuleContext* ctx, int16_t* first,
                               int16_t* last);
template <const G2pPhonSymbolTable* T>
bool G2pSegmentPhonemeProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return G2pSegmentPhonemeProcWith(*T, ctx, first, last);
}
