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
    const char* between;    // marks written between the two parts, or null
};

// A symbol of a token inventory: what it reads, what it writes (for a
// composite, its unannotated form) and whether an annotation may follow.
// An annotated composite goes to the splitter under its input name.
struct G2pPhoneticToken {
    const char* input;
    const char* output;
    bool annotated;
    bool composite;
};

struct G2pPhoneticInventory {
    const char* symbols;  // one-byte symbols that may carry an annotation (written unchanged)
    const G2pComposite* composites;
    int compositeCount;
    // Inventories with a token table read the longest token that matches,
    // also "$", and keep within the capacity bounds; those without it read
    // symbols and whole composites only.
    const G2pPhoneticToken* tokens = nullptr;
    int tokenCount = 0;
    uint16_t capacity = 1500;
    int maxPairs = 187;       // pitch points an annotated composite may hold
    bool switchBlank = true;  // a blank before the segment switch
};

extern const G2pPhoneticInventory kG2pItalianInventory;
extern const G2pPhoneticInventory kG2pDubInventory;
extern const G2pPhoneticInventory kG2pGedInventory;
extern const G2pPhoneticInventory kG2pFrfInventory;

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
// annotation is longer than the inventory's capacity or, with a nonzero
// leading number, holds more than its pitch points; -2 when the result does
// not fit the room. Nothing is written unless the result is positive. The
// scratch areas hold the capacity in bytes each; the pairs are kept there as
// two 32-bit values apiece.
int G2pCompositeSymbol(const G2pPhoneticInventory& inv, uint8_t* out, int room, const char* composite,
                       const uint8_t* annStart, const uint8_t* annEnd, uint8_t* textScratch,
                       uint8_t* pairScratch);

// The splitter over the Belgian Dutch, German and French composite tables.
int G2pDubCompositeSymbol(uint8_t* out, int room, const char* composite, const uint8_t* annStart,
                          const uint8_t* annEnd, uint8_t* textScratch, uint8_t* pairScratch);
int G2pGedCompositeSymbol(uint8_t* out, int room, const char* composite, const uint8_t* annStart,
                          const uint8_t* annEnd, uint8_t* textScratch, uint8_t* pairScratch);
int G2pFrfCompositeSymbol(uint8_t* out, int room, const char* composite, const uint8_t* annStart,
                          const uint8_t* annEnd, uint8_t* textScratch, uint8_t* pairScratch);

// The scanners of the Belgian Dutch, German and French builds (-1 for a
// bad mode, -2 for a syntax error, which leaves slot 1 unconverted).
int G2pDubPhoneticScan(G2pRuleContext* ctx, const int16_t* first, const int16_t* last, int mode);
int G2pGedPhoneticScan(G2pRuleContext* ctx, const int16_t* first, const int16_t* last, int mode);
int G2pFrfPhoneticScan(G2pRuleContext* ctx, const int16_t* first, const int16_t* last, int mode);

// Their scanning steps: Belgian Dutch and French always read segments,
// German reads the whole span as H&T+ for flag 0. A longer output moves the
// span's end with it, so that the rules see all of it.
void G2pDubScanPhonemes(G2pRuleContext* ctx, int16_t* first, int16_t* last, int flag);
void G2pGedScanPhonemes(G2pRuleContext* ctx, int16_t* first, int16_t* last, int flag);
void G2pFrfScanPhonemes(G2pRuleContext* ctx, int16_t* first, int16_t* last, int flag);

// Scans on this thread, since the count was last taken, in which a phonetic
// segment did not parse. The scanning steps of text count them (and leave
// such segments out of the text the rules read); a converter takes the
// count after its driver and fails the unit when it is not 0, so that no
// phonetic input is dropped unheard.
void G2pNoteBrokenSegment(int count = 1);
int G2pTakeBrokenSegments();

// The framework's scanning step for Italian: mode 0 for an H&T+ string,
// mode 1 for text; a longer output moves the span's end with it.
void G2pItalianScanPhonemes(G2pRuleContext* ctx, int16_t* first, int16_t* last, int flag);
