/*
 * Looks up a span of slot 1 of the work tracks in compact lexicon tables and writes the entry it
 * finds into the work slots. The span's first symbol picks a bucket, and the remaining symbols are
 * packed into a bit key that is binary-searched among the sorted keys of that length and bucket.
 * The matching index selects a bit-packed pointer into the output strings, whose pair codes are
 * expanded and whose text is split into fields written to the configured slots.
 * G2pLexiconFile::load parses and checks a file and copies its tables into the object's own
 * vectors, to which every G2pLexiconTables pointer refers.
 */
#include "g2p/lexicon.h"

#include <algorithm>
#include <cstring>

#include "byte_reader.h"

namespace {

// The span is inclusive and 0-based. An empty span (first > last) counts as inside the range, and
// a missing slot 1 counts as outside it.
bool spanIn(const G2pWorkTracks* w, int16_t first, int16_t last, int lo, int hi) {
    const uint8_t* s = w->slot[G2pSlotIndex(1)];
    if (!s) return false;
    for (int i = first; i <= last; ++i)
        if (s[i] < lo || s[i] > hi) return false;
    return true;
}

// Values below 33 move to the top of the byte range, so 0 becomes 223 and 32 becomes 255; all
// others are unchanged.
uint8_t rotate(uint8_t s) { return s < 33 ? uint8_t(s + 223) : s; }

// The table covers symbols mapBase through mapBase+mapCount-1, and 255 means no mapping. For
// example, with mapBase 97 and mapCount 26, 'c' (99) reads map[2] and 'A' (65) gives 255.
uint8_t mapped(const uint8_t* map, const G2pLexiconTables& t, uint8_t s) {
    if (s < t.mapBase || s >= t.mapBase + t.mapCount) return 255;
    return map[s - t.mapBase];
}

}  // namespace

bool G2pLexSpanIsWord(const G2pWorkTracks* w, int16_t first, int16_t last) {
    return spanIn(w, first, last, 33, 254);
}
bool G2pLexSpanIsText(const G2pWorkTracks* w, int16_t first, int16_t last) {
    return spanIn(w, first, last, 32, 254);
}
bool G2pLexSpanIsCodes(const G2pWorkTracks* w, int16_t first, int16_t last) {
    return spanIn(w, first, last, 15, 237);
}

// Packs count symbols of width bits each, most significant bit first, from the top bit of byte 0.
// For example, width 5 with symbols 3 and 17 gives bits 00011 10001, which is bytes 0x1C 0x40.
// Clearing first leaves the padding bits zero, so the byte compare in G2pLexSearch matches stored
// keys padded with zero. Bits that would pass the buffer are dropped.
void G2pLexPackKey(G2pWorkTracks* w, int width, int count) {
    std::memset(w->packedKey, 0, sizeof w->packedKey);
    int bit = 0;
    for (int i = 0; i < count && i < kG2pKeyBufferSize; ++i) {
        for (int b = width - 1; b >= 0; --b, ++bit) {
            if (bit / 8 >= kG2pKeyBufferSize) return;
            if ((w->keySymbols[i] >> b) & 1) w->packedKey[bit / 8] |= uint8_t(0x80 >> (bit % 8));
        }
    }
}

// Finds the lowest entry in lo..hi that is not below packedKey, using keys of keySize bytes from
// keyBase, and returns its index only when all keySize bytes are equal, else -1. The first range
// check refuses tables in which entry hi would lie past the key array. Indexes fit int16_t because
// load keeps bucket starts at or below 0x7FFF.
int16_t G2pLexSearch(const G2pWorkTracks* w, const G2pLexiconTables& t, uint32_t keyBase, int lo,
                     int hi, int keySize) {
    if (lo > hi || keySize <= 0 || keySize > kG2pKeyBufferSize) return -1;
    if (uint64_t(keyBase) + uint64_t(hi + 1) * uint64_t(keySize) > t.keySize) return -1;
    auto key = [&](int i) { return t.keys + keyBase + size_t(i) * size_t(keySize); };
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        const uint8_t* k = key(mid);
        int j = 0;
        while (j < keySize - 1 && w->packedKey[j] == k[j]) ++j;
        if (w->packedKey[j] > k[j]) lo = mid + 1;
        else hi = mid;
    }
    return std::memcmp(key(lo), w->packedKey, size_t(keySize)) == 0 ? int16_t(lo) : int16_t(-1);
}

// Reads value n of width bits from a bit stream stored most significant bit first in 16-bit words.
// For example, width 12 and n 3 give bit 36, which is word 2 at offset 4, touching one word, and
// the value is the low 12 bits of words[2]. Words past those the value touches are taken as zero,
// so no read passes wordCount.
bool G2pLexUnpack(const uint16_t* words, uint32_t wordCount, int width, uint32_t n, uint32_t* value) {
    if (width < 1 || width > kG2pLexMaxPointerWidth) return false;
    const uint64_t p = uint64_t(width) * n;
    const uint64_t wi = p / 16;
    const int o = int(p % 16);
    const uint64_t need = uint64_t(o + width + 15) / 16;  // words the value touches
    if (wi + need > wordCount) return false;
    uint64_t window = 0;
    for (uint64_t i = 0; i < 3; ++i) window = window << 16 | (i < need ? words[wi + i] : 0u);
    *value = uint32_t(window >> (48 - o - width)) & ((1u << width) - 1);
    return true;
}

// Lists what a loaded file must agree on with the spec: every format flag and width, plus the slot
// of each used field. Bucket counts and table sizes are not compared.
bool G2pLexSameMember(const G2pLexParams& a, const G2pLexParams& b) {
    if (a.maxKeyLength != b.maxKeyLength || a.check != b.check || a.keyWidth != b.keyWidth ||
        a.pointerWidth != b.pointerWidth || a.fieldCount != b.fieldCount || a.separator != b.separator ||
        a.lowShift != b.lowShift || a.remap != b.remap || a.lower != b.lower || a.keyMiss != b.keyMiss ||
        a.terminalMark != b.terminalMark)
        return false;
    for (int k = 0; k < a.fieldCount && k < kG2pMaxFields; ++k)
        if (a.fieldSlot[k] != b.fieldSlot[k]) return false;
    return true;
}

// Pads each present slot with kG2pEmpty from just after its lastWritten up to the furthest
// lastWritten of any slot (at least first), so all slots end together. For example, slots written
// to 12 and 9 have the second padded at 10..12, and 12 is returned.
int16_t G2pLexPadTracks(G2pWorkTracks* w, int16_t first) {
    int end = first;
    for (int16_t lw : w->lastWritten) end = std::max<int>(end, lw);
    for (int i = 0; i < kG2pWorkSlots; ++i) {
        if (!w->slot[i]) continue;
        for (int p = w->lastWritten[i] + 1; p <= end; ++p) w->slot[i][p] = kG2pEmpty;
    }
    return int16_t(end);
}

// Splits the n expansion bytes into fields at separator bytes, with the last field taking the
// rest. For example, "ab|cd|e" with separator '|' gives "ab", "cd", "e" for three fields, and
// "ab", "cd|e" for two. With separator 0 the first field takes everything and later fields are
// empty. Nothing is written, and -1 is returned, when a field would end at or past room.
int G2pLexWriteFields(G2pWorkTracks* w, int n, int f, int l, int fieldCount, const uint8_t* slots,
                      uint8_t separator) {
    const uint8_t* x = w->expansion;
    int start[kG2pMaxFields] = {}, count[kG2pMaxFields] = {};
    const int fields = std::clamp(fieldCount, 1, kG2pMaxFields);
    for (int k = 0, at = 0; k < fields; ++k) {
        start[k] = at;
        int end = at;
        if (k == fields - 1 || separator == 0) end = n;
        else
            while (end < n && x[end] != separator) ++end;
        count[k] = end - at;
        at = std::min(end + 1, n);
    }
    // See that the result fits the room before writing.
    int newEnd = l;
    for (int k = 0; k < fields; ++k) newEnd = std::max(newEnd, f + count[k] - 1);
    if (newEnd + 1 > w->room) return -1;

    // Slots that no field writes count as still holding the span through l, so they are only
    // padded past it.
    for (int16_t& lw : w->lastWritten) lw = int16_t(l);
    for (int k = 0; k < fields; ++k) {
        int slot = slots[k];
        if (!G2pIsWorkSlot(slot)) continue;
        uint8_t* d = w->slot[G2pSlotIndex(slot)];
        if (!d) continue;
        std::memcpy(d + f, x + start[k], size_t(count[k]));
        w->lastWritten[G2pSlotIndex(slot)] = int16_t(f + count[k] - 1);
    }
    return G2pLexPadTracks(w, int16_t(f));
}

// first and last are 1-based and inclusive. A hit returns 1 and moves *last to the 1-based end of
// the written fields. Any miss or refused span returns 0, though the key and expansion scratch of
// w may already have changed.
int G2pLexLookupWith(const G2pLexiconTables& t, G2pWorkTracks* w, int16_t* first, int16_t* last) {
    const G2pLexParams& P = t.params;
    const int f = *first - 1, l = *last - 1;
    const int len = l - f + 1;
    if (len < 1 || len > P.maxKeyLength || len > kG2pKeyBufferSize || f < 0) return 0;
    uint8_t* s1 = w->slot[G2pSlotIndex(1)];
    if (!s1) return 0;
    bool ok = P.check == G2pLexSpanCheck::Word   ? G2pLexSpanIsWord(w, int16_t(f), int16_t(l))
              : P.check == G2pLexSpanCheck::Text ? G2pLexSpanIsText(w, int16_t(f), int16_t(l))
                                                 : G2pLexSpanIsCodes(w, int16_t(f), int16_t(l));
    if (!ok) return 0;
    // Folds ASCII capitals to lower case when lower is set, then rotates when lowShift is set, in
    // that order.
    auto sym = [&](int i) {
        uint8_t c = s1[i];
        if (P.lower && c >= 'A' && c <= 'Z') c = uint8_t(c - 'A' + 'a');
        return P.lowShift ? rotate(c) : c;
    };

    const uint8_t bucket = mapped(t.firstMap, t, sym(f));
    if (bucket == 255 || bucket >= t.buckets) return 0;
    // Each key length has buckets+1 ascending starts, and the entries of bucket b are
    // starts[b]..starts[b+1]-1. For example, with len 3 and 30 buckets, the row begins at 2*31 =
    // 62.
    const uint32_t* starts = t.bucketStart + size_t(len - 1) * (t.buckets + 1u);
    const int lo = int(starts[bucket]), hi = int(starts[bucket + 1]) - 1;
    if (lo > hi) return 0;
    int index = lo;
    // A one-symbol span is identified by its bucket alone and takes that bucket's first entry.
    // Longer spans key their other len-1 symbols.
    if (len > 1) {
        const uint8_t allOnes = uint8_t((1u << P.keyWidth) - 1);
        for (int i = 0; i < len - 1; ++i) {
            uint8_t code = mapped(t.keyMap, t, sym(f + 1 + i));
            if (code == 255 && P.keyMiss) return 0;
            // With keyMiss off, an unmapped symbol becomes the all-ones code of keyWidth bits
            // instead of a miss, for example 31 at width 5.
            w->keySymbols[i] = code == 255 ? allOnes : code;
        }
        G2pLexPackKey(w, P.keyWidth, len - 1);
        index = G2pLexSearch(w, t, t.keyBase[len - 1], lo, hi, t.keySizes[len - 1]);
        if (index < 0) return 0;
    }
    uint32_t ptr;
    // Pointers of every key length share one bit stream, offset by pointerBase for the length.
    if (!G2pLexUnpack(t.pointers, t.pointerWords, P.pointerWidth, t.pointerBase[len - 1] + uint32_t(index), &ptr))
        return 0;

    // Expand in place, depth first; an expansion that would not fit the
    // buffer (or a string without its end code) is a miss.
    uint8_t* x = w->expansion;
    int n = 0;
    for (uint32_t i = ptr;; ++i) {
        if (i >= t.outputSize) return 0;
        uint8_t c = t.outputs[i];
        if (c == kG2pLexEndCode) break;
        if (n == kG2pExpansionSize) return 0;
        x[n++] = c;
    }
    auto pairOf = [&](uint8_t c) -> const uint8_t* {
        if (c < kG2pLexFirstPairCode || c - kG2pLexFirstPairCode >= t.pairCount) return nullptr;
        const uint8_t* e = t.pairs + 2 * (c - kG2pLexFirstPairCode);
        return e[0] == P.terminalMark ? nullptr : e;
    };
    // The while loop re-examines position i, so the first byte of a pair is expanded again until
    // it is a plain code, and the second byte is reached at i+1. For example, with P to (Q, b) and
    // Q to (a, c), P becomes Q b and then a c b. Pairs that keep expanding stop at the size limit
    // as a miss.
    for (int i = 0; i < n; ++i) {
        while (const uint8_t* e = pairOf(x[i])) {
            if (n == kG2pExpansionSize) return 0;
            std::memmove(x + i + 2, x + i + 1, size_t(n - i - 1));
            x[i] = e[0];
            x[i + 1] = e[1];
            ++n;
        }
    }
    // Wraps as a byte: 238 becomes 15 and 255 becomes 32.
    if (P.remap)
        for (int i = 0; i < n; ++i)
            if (x[i] > 237) x[i] = uint8_t(x[i] + 33);

    const int end = G2pLexWriteFields(w, n, f, l, P.fieldCount <= 1 ? 1 : P.fieldCount, P.fieldSlot,
                                      P.separator);
    if (end < 0) return 0;
    *last = int16_t(end + 1);
    return 1;
}

namespace {

using Reader = G2pByteReader;

// Maps a two-bit width code to a byte count: 0 gives 1, 1 gives 2, and 2 or 3 give 4.
int widthOf(int code) { return code == 0 ? 1 : code == 1 ? 2 : 4; }

}  // namespace

// The tables are reset first, so a failed load leaves them empty. The function returns "" on
// success or the text of the first problem found. The pointer words are read as little-endian byte
// pairs, and no bytes may follow them.
std::string G2pLexiconFile::load(const uint8_t* data, size_t size) {
    tables_ = G2pLexiconTables{};
    if (!data) return "no data";
    Reader r{data, size};
    const uint8_t* magic = r.bytes(4);
    if (!magic || std::memcmp(magic, "VCLX", 4) != 0) return "not a lexicon file";
    // A read that ran short reports "truncated" rather than a wrong version.
    if (r.uint(2) != 2) return r.ok ? "unsupported lexicon file version" : "truncated";
    G2pLexParams p{};
    p.maxKeyLength = uint8_t(r.uint(1));
    p.check = G2pLexSpanCheck(r.uint(1));
    p.keyWidth = uint8_t(r.uint(1));
    p.pointerWidth = uint8_t(r.uint(1));
    p.fieldCount = uint8_t(r.uint(1));
    for (auto& s : p.fieldSlot) s = uint8_t(r.uint(1));
    p.separator = uint8_t(r.uint(1));
    const uint32_t flags = r.uint(1);
    p.lowShift = flags & 1;
    p.remap = flags & 2;
    p.lower = flags & 4;
    p.keyMiss = flags & 8;
    p.terminalMark = uint8_t(r.uint(1));
    const uint32_t widths = r.uint(1);
    const uint16_t buckets = uint16_t(r.uint(2));
    p.buckets = buckets;
    if (!r.ok) return "truncated";
    if (p.maxKeyLength < 1 || p.maxKeyLength > kG2pKeyBufferSize - 1 || uint8_t(p.check) > 2 ||
        p.keyWidth < 1 || p.keyWidth > 8 || p.pointerWidth < 1 || p.pointerWidth > kG2pLexMaxPointerWidth ||
        p.fieldCount < 1 || p.fieldCount > kG2pMaxFields || buckets == 0 || buckets > 255)
        return "bad parameters";
    for (int k = 0; k < p.fieldCount; ++k)
        if (!G2pIsWorkSlot(p.fieldSlot[k])) return "bad parameters";

    const uint16_t pairCount = uint16_t(r.uint(2));
    const uint8_t* pairs = r.bytes(2u * pairCount);
    const uint32_t outputSize = r.uint(4);
    const uint8_t* outputs = r.bytes(outputSize);
    const uint16_t mapBase = uint16_t(r.uint(2)), mapCount = uint16_t(r.uint(2));
    const uint8_t* keyMap = r.bytes(mapCount);
    const uint8_t* firstMap = r.bytes(mapCount);
    const uint8_t* keySizes = r.bytes(p.maxKeyLength);
    if (!r.ok) return "truncated";
    // Pair codes run from kG2pLexFirstPairCode through 255, and the symbol maps cover byte values
    // only.
    if (pairCount > 256 - kG2pLexFirstPairCode || mapBase + mapCount > 256) return "bad table sizes";
    const int wp = widthOf(widths & 3), wk = widthOf(widths >> 2 & 3), wb = widthOf(widths >> 4 & 3);
    pointerBase_.assign(p.maxKeyLength, 0);
    keyBase_.assign(p.maxKeyLength, 0);
    bucketStart_.assign(size_t(p.maxKeyLength) * (buckets + 1u), 0);
    for (int L = 0; L < p.maxKeyLength; ++L) {
        pointerBase_[size_t(L)] = r.uint(wp);
        keyBase_[size_t(L)] = r.uint(wk);
        for (int b = 0; b <= buckets; ++b) bucketStart_[size_t(L) * (buckets + 1u) + size_t(b)] = r.uint(wb);
    }
    const uint32_t keySize = r.uint(4);
    const uint8_t* keys = r.bytes(keySize);
    const uint32_t wordCount = r.uint(4);
    const uint8_t* words = r.bytes(uint64_t(wordCount) * 2);
    if (!r.ok) return "truncated";
    if (r.left) return "data after the end";
    // Keep what the lookup relies on: key sizes match the width, bucket
    // starts ascend, keys lie within the key array.
    for (int L = 1; L <= p.maxKeyLength; ++L) {
        // A key of length L stores L-1 symbols of keyWidth bits, rounded up to bytes. For example,
        // keyWidth 5 and L 4 give 15 bits, which is 2 bytes.
        if (keySizes[L - 1] != (p.keyWidth * (L - 1) + 7) / 8) return "bad key sizes";
        const uint32_t* s = &bucketStart_[size_t(L - 1) * (buckets + 1u)];
        for (int b = 0; b < buckets; ++b)
            if (s[b] > s[b + 1]) return "bad bucket starts";
        // Entry indexes are 16-bit in the search.
        if (s[buckets] > 0x7FFF) return "bad bucket starts";
        // Guarantees that the last entry of every length lies inside the key array.
        if (uint64_t(keyBase_[size_t(L - 1)]) + uint64_t(s[buckets]) * keySizes[L - 1] > keySize)
            return "bad key base";
    }

    bytes_.clear();
    auto keep = [&](const uint8_t* src, size_t n) {
        size_t at = bytes_.size();
        bytes_.insert(bytes_.end(), src, src + n);
        return at;
    };
    size_t oPairs = keep(pairs, 2u * pairCount), oOut = keep(outputs, outputSize),
           oKeyMap = keep(keyMap, mapCount), oFirst = keep(firstMap, mapCount),
           oSizes = keep(keySizes, p.maxKeyLength), oKeys = keep(keys, keySize);
    bytes_.push_back(0);  // so that every table pointer is valid even when empty
    words_.assign(wordCount, 0);
    // Each word is built low byte first. The extra zero word keeps words_.data() valid when
    // wordCount is 0.
    for (uint32_t i = 0; i < wordCount; ++i) words_[i] = uint16_t(words[2 * i] | words[2 * i + 1] << 8);
    words_.push_back(0);

    G2pLexiconTables& t = tables_;
    t.params = p;
    t.buckets = buckets;
    t.pairs = bytes_.data() + oPairs;
    t.pairCount = pairCount;
    t.outputs = bytes_.data() + oOut;
    t.outputSize = outputSize;
    t.keyMap = bytes_.data() + oKeyMap;
    t.firstMap = bytes_.data() + oFirst;
    t.mapBase = mapBase;
    t.mapCount = mapCount;
    t.keySizes = bytes_.data() + oSizes;
    t.pointerBase = pointerBase_.data();
    t.keyBase = keyBase_.data();
    t.bucketStart = bucketStart_.data();
    t.keys = bytes_.data() + oKeys;
    t.keySize = keySize;
    t.pointers = words_.data();
    t.pointerWords = wordCount;
    return "";
}
