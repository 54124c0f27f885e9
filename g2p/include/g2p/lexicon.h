#pragma once
// Generated lexicon lookups: a span of work slot 1 is looked up in compact
// tables (bucket by first symbol, packed keys, bit-packed pointers, pair-
// compressed outputs) and, on a hit, overwritten with the entry's fields.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "g2p/framework.h"

enum class G2pLexSpanCheck : uint8_t { Word = 0, Text = 1, Codes = 2 };

inline constexpr uint8_t kG2pLexEndCode = 5;
inline constexpr uint8_t kG2pLexFirstPairCode = 33;
inline constexpr int kG2pMaxFields = 5;

// Build parameters of one lexicon member.
struct G2pLexParams {
    uint8_t maxKeyLength;
    G2pLexSpanCheck check;
    uint8_t keyWidth;      // bits per key code
    uint8_t pointerWidth;  // bits per pointer, up to 18
    uint16_t buckets;      // at most this many (the tables carry their own count)
    uint8_t fieldCount;
    uint8_t fieldSlot[kG2pMaxFields];  // work slot of each field, in output order
    uint8_t separator;     // 0: none
    bool lowShift;         // key symbols below 33 are looked up 223 higher
    uint8_t terminalMark;  // first byte of a terminal pair entry: 0, or 32 in the voice fonts
    bool remap = false;    // output codes above 237 come back as 15..32
    bool lower = false;    // key symbols A..Z are looked up in lower case
    bool keyMiss = false;  // a key symbol the key map gives 255 is a miss
    // The member's record: widths of pointer base, key base and bucket starts
    // (0: any), and the build's expansion buffer.
    uint8_t pointerBaseBits = 0, keyBaseBits = 0, startBits = 0;
    uint8_t expansion = kG2pExpansionSize;
};

// Whether two parameter sets look a lexicon up alike.
bool G2pLexSameMember(const G2pLexParams& a, const G2pLexParams& b);

inline constexpr G2pLexParams G2pLexMember(uint8_t maxKey, G2pLexSpanCheck check, uint8_t width,
                                           uint8_t pointer, uint16_t buckets, uint8_t separator,
                                           std::initializer_list<uint8_t> slots, bool lower = false,
                                           bool lowShift = false, bool remap = false, bool keyMiss = false,
                                           uint8_t baseBits = 0, uint8_t keyBaseBits = 0, uint8_t startBits = 0) {
    G2pLexParams p{maxKey, check, width, pointer, buckets, uint8_t(slots.size()), {}, separator, lowShift, 0};
    int i = 0;
    for (uint8_t s : slots) p.fieldSlot[i++] = s;
    p.remap = remap;
    p.lower = lower;
    p.keyMiss = keyMiss;
    p.pointerBaseBits = baseBits;
    p.keyBaseBits = keyBaseBits;
    p.startBits = startBits;
    return p;
}

// The fifteen lexicons of the Italian module, indexed by K (entry 0 unused).
inline constexpr G2pLexParams kG2pItalianLexicons[16] = {
    {},
    {13, G2pLexSpanCheck::Word, 5, 11, 20, 3, {1, 2, 3}, '&', false, 0, false, false, false, 0, 0, 0, 44},
    {15, G2pLexSpanCheck::Word, 5, 13, 22, 3, {1, 2, 3}, '&', false, 0, false, false, false, 0, 0, 0, 44},
    {13, G2pLexSpanCheck::Word, 5, 13, 20, 3, {2, 1, 3}, '&', false, 0, false, false, false, 0, 0, 0, 44},
    {13, G2pLexSpanCheck::Word, 5, 12, 23, 2, {1, 2}, '&', false, 0, false, false, false, 0, 0, 0, 44},
    {7, G2pLexSpanCheck::Text, 6, 10, 1, 2, {1, 2}, '&', false, 0, false, false, false, 0, 0, 0, 44},
    {13, G2pLexSpanCheck::Text, 6, 9, 4, 2, {1, 2}, '&', false, 0, false, false, false, 0, 0, 0, 44},
    {9, G2pLexSpanCheck::Word, 5, 10, 19, 1, {1}, 0, false, 0, false, false, false, 0, 0, 0, 44},
    {1, G2pLexSpanCheck::Word, 5, 10, 129, 2, {1, 2}, '&', false, 0, false, false, false, 0, 0, 0, 44},
    {6, G2pLexSpanCheck::Word, 5, 10, 15, 2, {1, 2}, '/', false, 0, false, false, false, 0, 0, 0, 44},
    {19, G2pLexSpanCheck::Word, 6, 15, 27, 3, {1, 2, 3}, '&', false, 0, false, false, false, 0, 0, 0, 44},
    {8, G2pLexSpanCheck::Word, 5, 11, 18, 2, {1, 2}, '/', false, 0, false, false, false, 0, 0, 0, 44},
    {14, G2pLexSpanCheck::Codes, 6, 11, 26, 2, {1, 2}, '&', true, 0, true, false, false, 0, 0, 0, 44},
    {9, G2pLexSpanCheck::Word, 5, 9, 10, 2, {1, 2}, 'Q', false, 0, false, false, false, 0, 0, 0, 44},
    {14, G2pLexSpanCheck::Word, 5, 10, 14, 2, {1, 2}, 'M', false, 0, false, false, false, 0, 0, 0, 44},
    {12, G2pLexSpanCheck::Word, 5, 14, 20, 1, {1}, 0, false, 0, false, false, false, 0, 0, 0, 44},
};

namespace g2plexmembers {
using C = G2pLexSpanCheck;
inline constexpr C W = C::Word, D = C::Codes;
}  // namespace g2plexmembers

// The generated lexicons of the Belgian Dutch (1..9), German (1..4) and
// French (1..11) modules, and the Swedish template lexicons (1, 2, 4..7;
// 3, 8 and 9 are tree lexicons), indexed by K. Buckets: the record's starts
// less one. Swedish 2, 4 and 5 are our own choice.
inline constexpr G2pLexParams kG2pDutchLexicons[10] = {
    {},
    G2pLexMember(10, g2plexmembers::D, 5, 9, 17, 0, {1}, false, true, true, false, 8, 8, 8),
    G2pLexMember(28, g2plexmembers::W, 6, 17, 35, '!', {1, 2}, false, false, false, false, 16, 32, 16),
    G2pLexMember(3, g2plexmembers::W, 7, 9, 87, 0, {1}, true, false, false, false, 8, 8, 8),
    G2pLexMember(7, g2plexmembers::D, 5, 11, 25, 0, {1}, false, true, true, false, 16, 16, 8),
    G2pLexMember(12, g2plexmembers::D, 5, 10, 19, '#', {1, 2}, false, true, true, false, 16, 16, 8),
    G2pLexMember(14, g2plexmembers::W, 5, 13, 23, '!', {1, 2}, false, false, false, false, 16, 16, 8),
    G2pLexMember(15, g2plexmembers::W, 5, 14, 23, '#', {2, 1, 3}, false, false, false, false, 16, 16, 8),
    G2pLexMember(21, g2plexmembers::D, 5, 11, 23, 0, {1}, false, true, true, false, 16, 16, 8),
    // 9 writes its category into work slot 2, where the compound grammar
    // reads the categories of every language.
    G2pLexMember(30, g2plexmembers::W, 6, 18, 31, 0, {2}, false, false, false, false, 32, 32, 16),
};
inline constexpr G2pLexParams kG2pGermanLexicons[6] = {
    {},
    G2pLexMember(5, g2plexmembers::W, 7, 10, 105, 0, {1}, false, false, false, true, 8, 8, 8),
    G2pLexMember(22, g2plexmembers::W, 6, 14, 53, '#', {1, 2}, false, false, false, true, 16, 16, 8),
    G2pLexMember(8, g2plexmembers::W, 5, 14, 19, 0, {1}, false, false, false, true, 16, 16, 16),
    G2pLexMember(9, g2plexmembers::W, 6, 5, 10, 0, {2}, false, false, false, true, 8, 8, 8),
    {},
};
inline constexpr G2pLexParams kG2pFrenchLexicons[12] = {
    {},
    G2pLexMember(3, g2plexmembers::W, 4, 9, 10, 0, {1}, false, false, false, false, 8, 8, 8),
    G2pLexMember(6, g2plexmembers::W, 6, 9, 30, 0, {1}, false, false, false, false, 8, 8, 8),
    G2pLexMember(22, g2plexmembers::W, 6, 11, 29, '!', {1, 2}, false, false, false, false, 16, 16, 8),
    G2pLexMember(12, g2plexmembers::W, 6, 11, 25, '!', {1, 2}, false, false, false, false, 16, 16, 8),
    G2pLexMember(22, g2plexmembers::W, 6, 17, 27, '!', {1, 2}, true, false, false, false, 16, 32, 16),
    G2pLexMember(9, g2plexmembers::W, 7, 11, 73, '!', {1, 2, 0}, true, false, false, false, 16, 16, 8),
    G2pLexMember(8, g2plexmembers::W, 5, 10, 14, '%', {1, 0, 2, 3}, false, false, false, false, 8, 8, 8),
    G2pLexMember(15, g2plexmembers::W, 6, 12, 7, 0, {2}, false, false, false, false, 16, 16, 16),
    G2pLexMember(16, g2plexmembers::W, 6, 13, 20, 0, {2}, false, false, false, false, 16, 16, 16),
    G2pLexMember(12, g2plexmembers::W, 6, 14, 36, '#', {1, 2}, false, false, false, false, 16, 16, 16),
    G2pLexMember(35, g2plexmembers::D, 6, 15, 31, 0, {1}, true, true, true, false, 16, 16, 8),
};
inline constexpr G2pLexParams kG2pSwedishLexicons[10] = {
    {},
    G2pLexMember(1, g2plexmembers::W, 5, 10, 255, 0, {1}, true),
    G2pLexMember(20, g2plexmembers::W, 6, 15, 255, '&', {1, 2}),
    {},
    G2pLexMember(12, g2plexmembers::W, 5, 12, 255, '&', {1, 2}),
    G2pLexMember(10, g2plexmembers::W, 5, 12, 255, 0, {1}),
    G2pLexMember(8, g2plexmembers::W, 6, 10, 255, 0, {1}),
    G2pLexMember(10, g2plexmembers::W, 5, 10, 255, 0, {1}, true),
};

// The Spanish lexicons 2, 8, 9, 11 and 12, indexed by K; their fields reach
// the extra work slots 6..8. The span checks and buckets are our own: the
// members that look symbols below 33 up 223 higher take codes from 15.
inline constexpr G2pLexParams kG2pSpanishLexicons[13] = {
    {}, {},
    G2pLexMember(7, g2plexmembers::D, 6, 10, 255, '&', {1, 6, 2, 7}, false, true),
    {}, {}, {}, {}, {},
    G2pLexMember(14, g2plexmembers::D, 6, 12, 255, '&', {6, 2, 7}, false, true),
    G2pLexMember(20, g2plexmembers::D, 5, 11, 255, '&', {0, 6, 7}, false, true),
    {},
    G2pLexMember(10, g2plexmembers::W, 5, 13, 255, '&', {2, 7, 3, 8}),
    G2pLexMember(15, g2plexmembers::W, 5, 13, 255, '&', {6, 2, 3, 7, 8}),
};

// The constant tables of one member. Per-length arrays are indexed by the
// key length - 1; bucketStart holds buckets + 1 values per length.
struct G2pLexiconTables {
    G2pLexParams params{};
    uint16_t buckets = 0;
    const uint8_t* pairs = nullptr;  // codes 33.., two bytes each
    uint16_t pairCount = 0;
    const uint8_t* outputs = nullptr;
    uint32_t outputSize = 0;
    const uint8_t* keyMap = nullptr;    // symbols mapBase..mapBase + mapCount - 1
    const uint8_t* firstMap = nullptr;
    uint16_t mapBase = 0, mapCount = 0;
    const uint8_t* keySizes = nullptr;
    const uint32_t* pointerBase = nullptr;
    const uint32_t* keyBase = nullptr;
    const uint32_t* bucketStart = nullptr;
    const uint8_t* keys = nullptr;
    uint32_t keySize = 0;
    const uint16_t* pointers = nullptr;
    uint32_t pointerWords = 0;
};

bool G2pLexSpanIsWord(const G2pWorkTracks* w, int16_t first, int16_t last);
bool G2pLexSpanIsText(const G2pWorkTracks* w, int16_t first, int16_t last);
bool G2pLexSpanIsCodes(const G2pWorkTracks* w, int16_t first, int16_t last);
void G2pLexPackKey(G2pWorkTracks* w, int width, int count);
int16_t G2pLexSearch(const G2pWorkTracks* w, const G2pLexiconTables& t, uint32_t keyBase, int lo,
                     int hi, int keySize);
// The n-th width-bit value of a most-significant-bit-first bit string cut
// into 16-bit words; false when it lies beyond the words.
bool G2pLexUnpack(const uint16_t* words, uint32_t wordCount, int width, uint32_t n, uint32_t* value);
inline constexpr int kG2pLexMaxPointerWidth = 18;
int16_t G2pLexPadTracks(G2pWorkTracks* w, int16_t first);
// Splits the n bytes of the expansion buffer at the separator into fields
// (the last takes the rest), writes field k into work slot slots[k] from
// index f and pads (span f..l, indexes from 0). The new end index, or -1 with
// nothing written when the result would pass the room.
int G2pLexWriteFields(G2pWorkTracks* w, int n, int f, int l, int fieldCount, const uint8_t* slots,
                      uint8_t separator);

// The lookup of one member (positions from 1): 1 on a hit, 0 on a miss.
int G2pLexLookupWith(const G2pLexiconTables& t, G2pWorkTracks* w, int16_t* first, int16_t* last);

template <int K>
int G2pLexLookup(const G2pLexiconTables& t, G2pWorkTracks* w, int16_t* first, int16_t* last) {
    static_assert(K >= 1 && K <= 15);
    if (t.params.maxKeyLength != kG2pItalianLexicons[K].maxKeyLength ||
        t.params.keyWidth != kG2pItalianLexicons[K].keyWidth ||
        t.params.pointerWidth != kG2pItalianLexicons[K].pointerWidth)
        return 0;
    return G2pLexLookupWith(t, w, first, last);
}

// Runs a lookup from a rule procedure: the room the interpreter left is the
// limit of what the lookup may write, and the hit goes to lexicon flag k.
template <typename Tables, typename Lookup>
bool G2pLexProc(G2pRuleContext* ctx, int k, const Tables& t, Lookup lookup,
                int16_t* first, int16_t* last) {
    if (!ctx->work) return false;
    ctx->work->room = int16_t(ctx->capacity - 2);
    bool hit = lookup(t, ctx->work, first, last) != 0;
    if (k >= 1 && k <= kG2pLexiconFlags) ctx->lexiconHit[k] = hit;
    return hit;
}

// The lexicon file the packer writes ("VCLX"); owns the tables it loads.
class G2pLexiconFile {
public:
    // Empty on success, else what is wrong with the file.
    std::string load(const uint8_t* data, size_t size);
    std::string load(const std::vector<uint8_t>& b) { return load(b.data(), b.size()); }
    const G2pLexiconTables& tables() const { return tables_; }

private:
    G2pLexiconTables tables_;
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> pointerBase_, keyBase_, bucketStart_;
    std::vector<uint16_t> words_;
};
