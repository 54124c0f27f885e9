/*
 * Looks up byte keys in packed word lists, and for character-name lists replaces a found key in
 * the text with its stored name. Each key length has one record, whose counts give the range of
 * entries for each group, and the first byte of the key picks the group. The rest of the key is
 * packed codeBits per byte into a fixed-size key, which is compared against a sorted block. A
 * found index selects a bit-packed name offset, and the name's bytes are expanded through a pair
 * table.
 */
#include "preproc/tpp_wordlist.h"

#include <cstring>

namespace {

uint32_t readCount(const TppWordList& l, const uint8_t* rec, uint32_t i) {
    // Counts follow a 4-byte head in abbreviation lists and a 2-byte head in other lists. Two-byte
    // counts are little-endian.
    uint32_t at = (l.kind == kTppAbbrevList ? 4u : 2u) + i * l.countBytes;
    uint32_t v = rec[at];
    if (l.countBytes == 2) v |= static_cast<uint32_t>(rec[at + 1]) << 8;
    return v;
}

uint32_t blockOffset(const TppWordList& l, const uint8_t* rec) {
    if (l.kind == kTppAbbrevList) return rec[2] | (static_cast<uint32_t>(rec[3]) << 8);
    return rec[1];
}

bool layoutSane(const TppWordList& l) {
    if (!l.firstMap || !l.codeMap || !l.keySizes || !l.records || !l.keys) return false;
    if (l.countBytes != 1 && l.countBytes != 2) return false;
    if (l.codeBits == 0 || l.codeBits > 8) return false;
    uint32_t countsAt = l.kind == kTppAbbrevList ? 4u : 2u;
    // A record needs groups + 1 counts, because a group's range ends at the next group's count.
    return countsAt + (l.groups + 1u) * l.countBytes <= l.recordSize;
}

}  // namespace

int32_t TppWordListFind(const TppWordList& l, TppWordWork& work, const uint8_t* key,
                        uint32_t n) {
    if (n == 0 || n > l.maxKeyLen || !key) return -1;
    for (uint32_t i = 0; i < n; ++i)
        if (key[i] <= 0x20 || key[i] == 0xFF) return -1;
    if (!layoutSane(l)) return -1;
    uint32_t g = l.firstMap[key[0]];
    if (g >= l.groups) return -1;
    const uint8_t* rec = l.records + (n - 1) * l.recordSize;
    uint32_t lo = readCount(l, rec, g);
    uint32_t end = readCount(l, rec, g + 1);
    if (lo >= end) return -1;
    // A single-byte key has nothing after its first byte to compare, so the group's first entry is
    // the match.
    if (n == 1) return static_cast<int32_t>(lo);

    uint32_t size = l.keySizes[n - 1];
    if (size > sizeof(work.key) || (n - 1) * l.codeBits > size * 8) return -1;
    std::memset(work.key, 0, size);
    uint32_t bit = 0;
    for (uint32_t i = 1; i < n; ++i) {
        uint32_t code = l.codeMap[key[i]];
        if (code == 0xFF || code >> l.codeBits) return -1;
        // Packs the codes high bit first. With codeBits 5, codes 3 and 1 make the bits 00011
        // 00001, stored as the bytes 0x18 and 0x40.
        for (int b = l.codeBits - 1; b >= 0; --b, ++bit)
            if ((code >> b) & 1u) work.key[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
    }

    uint32_t base = blockOffset(l, rec);
    if (base + static_cast<uint64_t>(end) * size > l.keysSize) return -1;
    const uint8_t* block = l.keys + base;
    uint32_t hi = end - 1;
    // Lower-bound search over the group's entries lo to end-1, each size bytes long, compared as
    // unsigned bytes by memcmp. The index returned counts from the start of the block, not from
    // the start of the group.
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (std::memcmp(block + mid * size, work.key, size) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return std::memcmp(block + lo * size, work.key, size) == 0 ? static_cast<int32_t>(lo) : -1;
}

bool TppAbbrevLookup(const TppWordList& list, TppWordWork& work, uint16_t first,
                     uint16_t last) {
    work.found = false;
    if (!work.text || first == 0 || last < first) return false;
    work.lastIndex = last;
    // first is 1-based, so first 3 and last 5 look up the three bytes text[2] to text[4].
    uint32_t n = static_cast<uint32_t>(last - first) + 1;
    work.found = TppWordListFind(list, work,
                                 reinterpret_cast<const uint8_t*>(work.text) + first - 1, n) >= 0;
    return work.found;
}

int32_t TppWordListName(const TppWordList& l, TppWordWork& work, uint32_t len, int32_t index) {
    if (!l.nameOffsets || !l.pairs || !l.names || l.nameOffsetBits == 0 ||
        l.nameOffsetBits > 16 || len == 0 || len > l.maxKeyLen || index < 0)
        return -1;
    const uint8_t* rec = l.records + (len - 1) * l.recordSize;
    // Character-name lists add the record's first byte to the index as a base.
    uint32_t k = (l.kind == kTppCharNameList ? rec[0] : 0u) + static_cast<uint32_t>(index);
    uint64_t bit = static_cast<uint64_t>(k) * l.nameOffsetBits;
    if ((bit + l.nameOffsetBits + 15) / 16 > l.nameOffsetWords) return -1;
    uint32_t off = 0;
    // Reads the offset high bit first across 16-bit words. With 12-bit offsets, k 3 starts at bit
    // 36, which is bit 4 from the top of word 2.
    for (uint32_t i = 0; i < l.nameOffsetBits; ++i, ++bit) {
        uint16_t word = l.nameOffsets[bit / 16];
        off = (off << 1) | ((word >> (15 - bit % 16)) & 1u);
    }

    uint32_t n = 0;
    for (;; ++off) {
        if (off >= l.namesSize) return -1;  // no terminator
        uint8_t b = l.names[off];
        if (b == kTppNameEnd) break;
        if (n >= sizeof(work.codes)) return -1;
        work.codes[n++] = b;
    }
    // Expand pair codes in place; a table that never bottoms out fills the
    // buffer and fails instead of looping.
    for (uint32_t pos = 0; pos < n;) {
        uint8_t b = work.codes[pos];
        // A code whose first pair byte equals plainMark is final. Any other code is replaced by
        // its two pair bytes, and the same position is examined again, so nested pairs expand
        // fully.
        if (l.pairs[2 * b] == l.plainMark) {
            ++pos;
            continue;
        }
        if (n + 1 > sizeof(work.codes)) return -1;
        std::memmove(work.codes + pos + 2, work.codes + pos + 1, n - pos - 1);
        work.codes[pos] = l.pairs[2 * b];
        work.codes[pos + 1] = l.pairs[2 * b + 1];
        ++n;
    }
    return static_cast<int32_t>(n);
}

bool TppCharNameLookup(const TppWordList& list, TppWordWork& work, uint16_t first,
                       uint16_t& last, uint32_t room) {
    work.found = false;
    if (!work.text || first == 0 || last < first) return false;
    work.lastIndex = last;
    uint32_t n = static_cast<uint32_t>(last - first) + 1;
    int32_t index =
        TppWordListFind(list, work, reinterpret_cast<const uint8_t*>(work.text) + first - 1, n);
    if (index < 0) return false;
    int32_t len = TppWordListName(list, work, n, index);
    if (len < 0) return false;
    const uint8_t* name = work.codes;
    static const uint8_t kEmpty[] = {'~'};
    if (len == 0) {
        name = kEmpty;
        len = 1;
    }
    if (static_cast<uint32_t>(len) > room || first - 1u + len > 0xFFFFu) return false;
    // Overwrites the key in place from position first. With first 10 and a 3-byte name, last
    // becomes 12, and any bytes after the old last are left as they were.
    std::memcpy(work.text + first - 1, name, static_cast<size_t>(len));
    last = static_cast<uint16_t>(first - 1 + len);
    work.lastIndex = last;
    work.found = true;
    return true;
}
