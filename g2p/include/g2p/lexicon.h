#pragma once
// Generated lexicon lookups: a span of work slot 1 is looked up in compact
// tables (bucket by first symbol, packed keys, bit-packed pointers, pair-
// compressed outputs) and, on a hit, overwritten with the entry's fields.
#include <cstdint>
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
    uint8_t pointerWidth;  // bits per pointer, up to 17
    uint16_t buckets;      // of the full data (the tables carry their own count)
    uint8_t fieldCount;
    uint8_t fieldSlot[3];  // work slot of each field, in output order
    uint8_t separator;     // 0: none
    bool rotated;          // codes 15..32 share the range of 238..255
    uint8_t terminalMark;  // first byte of a terminal pair entry: 0, or 32 in the voice fonts
};

// The fifteen lexicons of the Italian module, indexed by K (entry 0 unused).
inline constexpr G2pLexParams kG2pItalianLexicons[16] = {
    {},
    {13, G2pLexSpanCheck::Word, 5, 11, 20, 3, {1, 2, 3}, '&', false, 0},
    {15, G2pLexSpanCheck::Word, 5, 13, 22, 3, {1, 2, 3}, '&', false, 0},
    {13, G2pLexSpanCheck::Word, 5, 13, 20, 3, {2, 1, 3}, '&', false, 0},
    {13, G2pLexSpanCheck::Word, 5, 12, 23, 2, {1, 2, 0}, '&', false, 0},
    {7, G2pLexSpanCheck::Text, 6, 10, 1, 2, {1, 2, 0}, '&', false, 0},
    {13, G2pLexSpanCheck::Text, 6, 9, 4, 2, {1, 2, 0}, '&', false, 0},
    {9, G2pLexSpanCheck::Word, 5, 10, 19, 1, {1, 0, 0}, 0, false, 0},
    {1, G2pLexSpanCheck::Word, 5, 10, 129, 2, {1, 2, 0}, '&', false, 0},
    {6, G2pLexSpanCheck::Word, 5, 10, 15, 2, {1, 2, 0}, '/', false, 0},
    {19, G2pLexSpanCheck::Word, 6, 15, 27, 3, {1, 2, 3}, '&', false, 0},
    {8, G2pLexSpanCheck::Word, 5, 11, 18, 2, {1, 2, 0}, '/', false, 0},
    {14, G2pLexSpanCheck::Codes, 6, 11, 26, 2, {1, 2, 0}, '&', true, 0},
    {9, G2pLexSpanCheck::Word, 5, 9, 10, 2, {1, 2, 0}, 'Q', false, 0},
    {14, G2pLexSpanCheck::Word, 5, 10, 14, 2, {1, 2, 0}, 'M', false, 0},
    {12, G2pLexSpanCheck::Word, 5, 14, 20, 1, {1, 0, 0}, 0, false, 0},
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
template <typename Lookup>
bool G2pLexProc(G2pRuleContext* ctx, int k, const G2pLexiconTables& t, Lookup lookup,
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
