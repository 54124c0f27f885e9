#pragma once
// Phonetic-string scanner: rewrites the H&T+ stretches of work slot 1 into
// the H&T notation that the rule programs read. Each language brings its
// symbol inventory and its table of composites.
#include <cstdint>

#include "g2p/rules.h"

struct G2pComposite {
    const char* written;   // as in H&T+, e.g. "t&s"
    uint8_t first, second;  // the two H&T symbols
    uint8_t share1, share2; // percent of the annotation's leading number
};

struct G2pPhoneticInventory {
    const char* symbols;  // one-byte symbols that may carry an annotation
    const G2pComposite* composites;
    int compositeCount;
};

extern const G2pPhoneticInventory kG2pItalianInventory;

inline constexpr int kG2pScanOk = 0;
inline constexpr int kG2pScanBadMode = -1;
inline constexpr int kG2pScanSyntaxError = -2;
inline constexpr int kG2pCompositeMaxPairs = 187;  // what the pair scratch holds

// Mode 0: the whole span is H&T+; mode 1: text with H&T+ segments framed by
// 0x11 '/' '+'. The span positions are not changed; *written (when given)
// receives the length of the output copied back into slot 1.
int G2pPhoneticScanWith(const G2pPhoneticInventory& inv, G2pRuleContext* ctx, const int16_t* first,
                        const int16_t* last, int mode, int* written = nullptr);
int G2pPhoneticScan(G2pRuleContext* ctx, const int16_t* first, const int16_t* last, int mode);

// Writes the composite's two symbols with their shares of the annotation
// [annStart, annEnd) at out (at most room bytes, 0-terminated). Returns the
// characters written; 0 when the composite is not in the table; -1 when the
// annotation is longer than 1500 characters or holds more than 187 pairs;
// -2 when the result does not fit the room. Nothing is written unless the
// result is positive. The scratch areas hold 1500 bytes each; the pairs are
// kept there as two 32-bit values apiece.
int G2pCompositeSymbol(const G2pPhoneticInventory& inv, uint8_t* out, int room, const char* composite,
                       const uint8_t* annStart, const uint8_t* annEnd, uint8_t* textScratch,
                       uint8_t* pairScratch);

// The framework's scanning step for Italian: mode 0 for an H&T+ string,
// mode 1 for text; a longer output moves the span's end with it.
void G2pItalianScanPhonemes(G2pRuleContext* ctx, int16_t* first, int16_t* last, int flag);
