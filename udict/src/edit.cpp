/*
 * Reads and edits a registered dictionary record in memory. Words live in 40 length buckets: an
 * exact search is a binary search in byte order, and a caseless one scans the bucket. Lookup and
 * delete take an entry either by its number across the buckets or by its word. Adding encodes the
 * transcription and refuses anything the compiler would refuse, and only then grows the blocks and
 * shifts words, index slots and later bucket positions, keeping both the contiguous and the split
 * layout consistent. Every public call first installs the caller's allocator set, and each edit
 * restamps the header's date line.
 */
#include "udict/edit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "udict/loader.h"
#include "udict/writer.h"

// An entry added here is capped at the longest record the loader header allows, so the build stops
// if the encoder could ever write more.
static_assert(kUDctMaxEncoded == static_cast<size_t>(kUDctMaxRecord), "the encoder makes the longest record a file holds");

namespace {

// The C-locale white space set, tested without consulting the locale.
bool isWhite(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// ASCII-only folding: bytes from 0x80 up are left as they are, so caseless matching folds only
// A–Z.
uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c; }

// Every position computation below branches on these two bits: bucket arrays versus offsets into
// the record's single block.
bool wordsSplit(const UDctDictRecord* r) { return (r->splitKinds & kUDctSplitWords) != 0; }
bool indexSplit(const UDctDictRecord* r) { return (r->splitKinds & kUDctSplitIndex) != 0; }

// The first word of bucket L in memory (null for an empty bucket).
uint8_t* bucketWords(const UDctDictRecord* r, int32_t L) {
    // Contiguous wordPos is 1-based. If bucket 1 holds 3 one-byte words, bucket 2's wordPos is 4
    // and its words start at start+3. A wordPos below 1 means the bucket was emptied, which gives
    // null.
    const UDctBucket& b = r->buckets.start[L - 1];
    if (b.count <= 0) return nullptr;
    if (wordsSplit(r)) return b.words;
    return r->words.start && b.wordPos >= 1 ? r->words.start + b.wordPos - 1 : nullptr;
}

// Word k of a bucket pairs with slots[k] of the pointer returned here.
int32_t* bucketIndex(const UDctDictRecord* r, int32_t L) {
    const UDctBucket& b = r->buckets.start[L - 1];
    if (b.count <= 0) return nullptr;
    if (indexSplit(r)) return b.index;
    return r->index.start && b.indexSlot >= 1 ? r->index.start + b.indexSlot - 1 : nullptr;
}

// Compares the word with a stored one: <0, 0, >0 as unsigned bytes.
int compareWord(const uint8_t* word, const uint8_t* stored, int32_t L) { return memcmp(word, stored, static_cast<size_t>(L)); }

// Caseless order differs from the stored byte order, so this comparison serves only the linear
// scan.
bool sameCaseless(const uint8_t* word, const uint8_t* stored, int32_t L) {
    for (int32_t i = 0; i < L; ++i)
        if (lower(word[i]) != lower(stored[i])) return false;
    return true;
}

// Word k of a bucket, from memory or through the external reader.
const uint8_t* wordAt(const UDctDictRecord* r, const uint8_t* words, int32_t wordPos, int32_t L, int32_t k,
                      uint8_t scratch[kUDctMaxWord]) {
    // Words in a bucket are fixed-width L, so word k sits k*L bytes in. An external read fills
    // scratch, which holds only until the next call.
    if (!r->external) return words + static_cast<size_t>(k) * static_cast<size_t>(L);
    if (!UDctExtRead(r->extWords, wordPos - 1 + L * k, scratch, L)) return nullptr;
    return scratch;
}

// Live transcription records as a save would write them (deleted ones are
// not counted).
int64_t liveRecordBytes(const UDctDictRecord* r) {
    // Deletion leaves its record in the block, so transBytes overstates what a save writes. p is
    // 1-based: t[p-1] and t[p] are the little-endian length, so bytes 05 00 count 7. The p+1 test
    // keeps both length bytes inside the used part.
    int64_t sum = 0;
    const uint8_t* t = r->transcriptions.start;
    for (int32_t L = 1; L <= kUDctBuckets; ++L) {
        const int32_t* slots = bucketIndex(r, L);
        for (int32_t k = 0; slots && k < r->buckets.start[L - 1].count; ++k) {
            int64_t p = slots[k];
            if (p >= 1 && p + 1 <= r->transBytes) sum += 2 + (t[p - 1] | t[p] << 8);
        }
    }
    return sum;
}

// A word the text source can carry: no white space and no end byte in it.
bool wordSavable(const char* word, size_t L) {
    // A source line splits word from transcription at a blank or tab, and the reader treats 0x1A
    // as the end of the data.
    for (size_t i = 0; i < L; ++i) {
        auto c = static_cast<uint8_t>(word[i]);
        if (isWhite(c) || c == 0x1A) return false;
    }
    return true;
}

// A stored transcription the text source gives back whole: no CR and no end
// byte; line ends only in the continued form ("/~"), whose later lines hold
// no blank or tab (such a line would start the next entry).
bool recordSavable(const char* enc, size_t e) {
    // The continued form is the prefix UDctEncode writes for text that starts with "/~"; laterLine
    // turns on after the first line break.
    const bool continued = e >= 3 && enc[0] == 0x11 && enc[1] == '/' && enc[2] == '~';
    bool laterLine = false;
    for (size_t i = 0; i < e; ++i) {
        char c = enc[i];
        if (c == '\r' || c == 0x1A) return false;
        if (c == '\n') {
            if (!continued) return false;
            laterLine = true;
        } else if (laterLine && (c == ' ' || c == '\t')) {
            return false;
        }
    }
    return true;
}

// Grows one contiguous block to hold need elements of size unit.
template <typename T>
bool growContiguous(UDctBlock<T>& b, size_t need) {
    // Sizes are in elements. The block at least doubles: have 100 and need 101 gives 200, and an
    // empty block needing 1 gets 2. The used offset survives the move, but pointers taken into the
    // old block do not.
    size_t have = static_cast<size_t>(b.end - b.start);
    if (b.start && need <= have) return true;
    size_t used = b.start ? static_cast<size_t>(b.used - b.start) : 0;
    size_t grown = std::max(need, 2 * std::max<size_t>(have, 1));
    auto* p = static_cast<T*>(b.start ? UDctResize(b.start, grown * sizeof(T)) : UDctAlloc(grown * sizeof(T)));
    if (!p) return false;
    b = {p, p + used, p + grown};
    return true;
}

// Bytes and entries of the buckets shorter than L (contiguous positions).
void positionOf(const UDctDictRecord* r, int32_t L, int32_t* wordPos, int32_t* indexSlot) {
    // Bucket 1 holding 2 words and bucket 3 holding 1 give, for L=4, bytes 2*1+1*3=5 and slots 3,
    // so wordPos is 6 and indexSlot is 4.
    int32_t bytes = 0, slots = 0;
    for (int32_t i = 1; i < L; ++i) {
        bytes += r->buckets.start[i - 1].count * i;
        slots += r->buckets.start[i - 1].count;
    }
    *wordPos = bytes + 1;
    *indexSlot = slots + 1;
}

// 0 for a dictionary with no entries.
int32_t highestLength(const UDctDictRecord* r) {
    for (int32_t L = kUDctBuckets; L >= 1; --L)
        if (r->buckets.start[L - 1].count > 0) return L;
    return 0;
}

// Room must be at least 1. The result always ends in a NUL, and strnlen never reads past room-1
// bytes of an unterminated input.
void copyCut(char* out, size_t room, const char* in) {
    size_t n = strnlen(in, room - 1);
    memcpy(out, in, n);
    out[n] = '\0';
}

// An information value that keeps the header one line per key.
bool headerValue(const char* v, size_t room) {
    // A line break or 0x1A would add a line to the composed header or cut it short. At most room
    // bytes are read, so an unterminated field stays inside its array.
    for (size_t i = 0; i < room && v[i]; ++i)
        if (v[i] == '\r' || v[i] == '\n' || v[i] == 0x1A) return false;
    return true;
}

}  // namespace

UDctWorkState* UDctMakeWorkState() {
    void* p = UDctAlloc(sizeof(UDctWorkState));
    if (!p) return nullptr;
    auto* s = static_cast<UDctWorkState*>(p);
    // Plain fields first; the copy points its record at its own header.
    memset(static_cast<void*>(s), 0, sizeof *s);
    // The zeroing comes first so that the fields outside copy start at zero; the constructor then
    // links the copy's record to its header.
    new (&s->copy) UDctWorkCopy();
    return s;
}

// Buffers go first, then the copy is destroyed, then the memory; a null state is ignored.
void UDctFreeWorkState(UDctWorkState* s) {
    if (!s) return;
    UDctFreeWork(s);
    s->copy.~UDctWorkCopy();
    UDctFree(s);
}

// Returns a 0-based index, -1, or kUDctReadError when an external read fails. On -1 from the exact
// search, *place is the 0-based insertion index; the caseless scan leaves it at 0.
int32_t UDctFindInBucket(int16_t, const UDctDictRecord* r, const uint8_t* words, int32_t count, int32_t L,
                         int32_t wordPos, const char* word, bool caseless, int32_t* place) {
    const auto* w = reinterpret_cast<const uint8_t*>(word);
    uint8_t scratch[kUDctMaxWord];
    *place = 0;
    if (count <= 0) return -1;
    if (caseless) {
        for (int32_t k = 0; k < count; ++k) {
            const uint8_t* s = wordAt(r, words, wordPos, L, k, scratch);
            if (!s) return kUDctReadError;
            if (sameCaseless(w, s, L)) return k;
        }
        return -1;
    }
    // A lower-bound search. With "ab","cd","ef" and "ce": mid 1, "cd"<"ce" so lo=2; "ef" is
    // larger, giving place 2. With "zz", "ef" is smaller, giving place 3.
    int32_t lo = 0, hi = count - 1;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        const uint8_t* s = wordAt(r, words, wordPos, L, mid, scratch);
        if (!s) return kUDctReadError;
        if (compareWord(s, w, L) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    const uint8_t* s = wordAt(r, words, wordPos, L, lo, scratch);
    if (!s) return kUDctReadError;
    int c = compareWord(s, w, L);
    if (c == 0) return lo;
    *place = c < 0 ? lo + 1 : lo;
    return -1;
}

UDctError UDctFindWord(int16_t id, const UDctDictRecord* r, const char* word, bool caseless, int32_t* wordLength,
                       int32_t* position) {
    *position = 1;
    if (!word || !r || !r->buckets.start) return kUDctNotFound;
    // Reading at most 41 bytes is enough to tell that a word is too long, without scanning the
    // rest of it.
    const auto L = static_cast<int32_t>(strnlen(word, kUDctMaxWord + 1));
    *wordLength = L;
    if (L < 1 || L > kUDctMaxWord) return kUDctNotFound;
    const UDctBucket& b = r->buckets.start[L - 1];
    if (b.count <= 0) return kUDctNotFound;
    // An external record has no bucket in memory; wordAt then reads every probe through the store.
    const uint8_t* words = r->external ? nullptr : bucketWords(r, L);
    if (!r->external && !words) return kUDctNotFound;
    int32_t place = 0;
    int32_t k = UDctFindInBucket(id, r, words, b.count, L, b.wordPos, word, caseless, &place);
    if (k == kUDctReadError) return kUDctReadError;
    if (k < 0) {
        *position = place + 1;
        return kUDctNotFound;
    }
    *position = k + 1;
    return kUDctOk;
}

// Entries are numbered by word length, then by bucket order. With counts 2 (L=1) and 3 (L=2),
// number 4 gives L=2 and number 2. A number past the total is not found, and *number is rewritten
// only on success.
UDctError UDctEntryByNumber(const UDctDictRecord* r, int32_t* length, int32_t* number) {
    if (!r->buckets.start || *number < 1) return kUDctNotFound;
    int32_t before = 0;
    for (int32_t L = 1; L <= kUDctBuckets; ++L) {
        int32_t count = r->buckets.start[L - 1].count;
        if (before + count >= *number) {
            *length = L;
            *number -= before;
            return kUDctOk;
        }
        before += count;
    }
    return kUDctNotFound;
}

UDctError UDctLookup(const UDctAllocatorSet* set, int16_t id, int32_t entry, int32_t* wordLength, int exact,
                     char* word, char* transcription) {
    UDctSetAllocator(set);
    const int16_t d = UDctRegFind(id);
    if (!d) return kUDctNotLoaded;
    const UDctDictRecord* r = UDctRegRecord(d);
    if (!word || !transcription || !r->buckets.start) return kUDctNotFound;
    int32_t L = 0, place = entry;
    // exact 0 means a caseless match; on success word receives the stored spelling, which may
    // differ in case from the query.
    UDctError res = entry >= 1 ? UDctEntryByNumber(r, &L, &place) : UDctFindWord(d, r, word, exact == 0, &L, &place);
    // Anything but success, including a failed external read, is passed straight back.
    if (res < 1) return res;
    *wordLength = L;
    const UDctBucket& b = r->buckets.start[L - 1];
    const int32_t k = place - 1;
    uint8_t lenBytes[2];
    int32_t P = 0;
    // In the store an index slot is 4 little-endian bytes at (indexSlot-1+k)*4. For a 1-based P,
    // the length is at offset P-1 and the text at P+1.
    if (r->external) {
        uint8_t slot[4];
        if (!UDctExtRead(r->extWords, b.wordPos - 1 + L * k, word, L) ||
            !UDctExtRead(r->extIndex, (b.indexSlot - 1 + k) * 4, slot, 4))
            return kUDctReadError;
        P = static_cast<int32_t>(slot[0] | slot[1] << 8 | slot[2] << 16 | static_cast<uint32_t>(slot[3]) << 24);
        if (P < 1 || !UDctExtRead(r->extTranscriptions, P - 1, lenBytes, 2)) return kUDctReadError;
        const int32_t n = lenBytes[0] | lenBytes[1] << 8;
        // The n+1 leaves room for the NUL written after the text.
        if (n + 1 > static_cast<int32_t>(kUDctTranscriptionRoom) ||
            !UDctExtRead(r->extTranscriptions, P + 1, transcription, n))
            return kUDctReadError;
        word[L] = '\0';
        transcription[n] = '\0';
        return kUDctOk;
    }
    const uint8_t* words = bucketWords(r, L);
    const int32_t* slots = bucketIndex(r, L);
    if (!words || !slots) return kUDctReadError;
    P = slots[k];
    const uint8_t* t = r->transcriptions.start;
    // P and the P+1+n that follows keep the length bytes and the text within the live part of the
    // block.
    if (P < 1 || P + 1 > r->transBytes) return kUDctReadError;
    const int32_t n = t[P - 1] | t[P] << 8;
    if (P + 1 + n > r->transBytes || n + 1 > static_cast<int32_t>(kUDctTranscriptionRoom)) return kUDctReadError;
    memcpy(word, words + static_cast<size_t>(k) * L, static_cast<size_t>(L));
    word[L] = '\0';
    memcpy(transcription, t + P + 1, static_cast<size_t>(n));
    transcription[n] = '\0';
    return kUDctOk;
}

// Trims white space at both ends and keeps at most kUDctMaxTranscription characters, returning
// false when it cut. "/>x" becomes 0x11 "/>x" 0x11 "/>". Otherwise each "//" becomes 0x10 0x20,
// and an odd number of pairs adds one more: "a//b" becomes a,0x10,0x20,b,0x10,0x20.
bool UDctEncode(const char* text, size_t n, char* out, size_t* outLength) {
    size_t a = 0, z = n;
    while (a < z && isWhite(static_cast<uint8_t>(text[a]))) ++a;
    while (z > a && isWhite(static_cast<uint8_t>(text[z - 1]))) --z;
    const bool whole = z - a <= kUDctMaxTranscription;
    z = std::min(z, a + kUDctMaxTranscription);
    const char* s = text + a;
    const size_t m = z - a;
    size_t o = 0;
    // Every byte goes through here: whatever the text, nothing lands past
    // the kUDctMaxEncoded bytes the caller's buffer holds before its NUL.
    auto put = [&](char c) {
        if (o < kUDctMaxEncoded) out[o++] = c;
    };
    if (m >= 2 && s[0] == '/' && (s[1] == '>' || s[1] == '+' || s[1] == '~')) {
        put(0x11);
        for (size_t i = 0; i < m; ++i) put(s[i]);
        put(0x11);
        put('/');
        put(s[1]);
    } else {
        int pairs = 0;
        for (size_t i = 0; i < m; ++i) {
            if (s[i] == '/' && i + 1 < m && s[i + 1] == '/') {
                put(0x10);
                put(0x20);
                ++i;
                ++pairs;
            } else {
                put(s[i]);
            }
        }
        if (pairs % 2) {
            put(0x10);
            put(0x20);
        }
    }
    // out has to hold kUDctMaxEncoded+1 bytes.
    out[o] = '\0';
    *outLength = o;
    return whole;
}

size_t UDctLookupLength(const char* stored, size_t n) {
    // The lookup turns "ESC IPA/..." into a marked transcription in place and
    // closes it with three bytes.
    static const char kIpa[] = "\x1bIPA/";
    const size_t head = sizeof kIpa - 1;
    // Only text beyond the five-byte head counts: a 10-byte IPA record needs 13 bytes, while the
    // bare head stays 5.
    if (n > head) {
        bool ipa = true;
        for (size_t i = 0; i < head && ipa; ++i)
            ipa = lower(static_cast<uint8_t>(stored[i])) == lower(static_cast<uint8_t>(kIpa[i]));
        if (ipa) return n + 3;
    }
    return n;
}

// The encoded text can outgrow its source, as "/~x" (3 bytes) becomes 7, so text has to hold
// kUDctMaxEncoded+1 bytes.
bool UDctEncodeTranscription(char* text) {
    char out[kUDctMaxEncoded + 1];
    size_t n = 0;
    bool whole = UDctEncode(text, strlen(text), out, &n);
    memcpy(text, out, n + 1);
    return whole;
}

bool UDctEnsureRoom(int16_t id, int32_t L, int32_t bytes) {
    UDctDictRecord* r = UDctRegRecord(id);
    if (!r || !r->buckets.start || L < 1 || L > kUDctBuckets || bytes < 0) return false;
    // Grows the transcription block step by step until transBytes plus bytes fits, with at most 64
    // steps.
    for (int i = 0; i < 64; ++i) {
        const UDctBlock<uint8_t>& t = r->transcriptions;
        if (t.start && r->transBytes + static_cast<int64_t>(bytes) <= t.end - t.start) break;
        if (!UDctGrowBlock(id, kUDctTranscriptions, L)) return false;
    }
    // Growing moves the block, so the used end is set again from the live length.
    r->transcriptions.used = r->transcriptions.start + r->transBytes;
    const UDctBucket& b = r->buckets.start[L - 1];
    if (wordsSplit(r)) {
        // A split bucket grows until one more word of L bytes fits before wordsEnd.
        while (!b.words || b.words + static_cast<size_t>(b.count + 1) * L >= b.wordsEnd)
            if (!UDctGrowBlock(id, kUDctWords, L)) return false;
    } else if (!growContiguous(r->words, static_cast<size_t>(r->wordBytes) + L)) {
        return false;
    }
    if (indexSplit(r)) {
        while (!b.index || b.index + 1 + b.count >= b.indexEnd)
            if (!UDctGrowBlock(id, kUDctIndex, L)) return false;
    } else if (!growContiguous(r->index, static_cast<size_t>(r->entryCount) + 1)) {
        return false;
    }
    return true;
}

UDctError UDctAddEntry(const UDctAllocatorSet* set, int16_t id, const char* word, const char* transcription,
                       int32_t length) {
    UDctSetAllocator(set);
    const int16_t d = UDctRegFind(id);
    if (!d) return kUDctNotLoaded;
    UDctDictRecord* r = UDctRegRecord(d);
    // Every check runs before anything changes, so a refused add leaves the record as it was.
    if (r->readOnly) return kUDctReadOnly;
    if (!word || !*word || !transcription || length <= 0 || !r->buckets.start) return kUDctNotFound;
    const auto L = static_cast<int32_t>(strnlen(word, kUDctMaxWord + 1));
    if (L > kUDctMaxWord || !wordSavable(word, static_cast<size_t>(L))) return kUDctNotFound;
    char enc[kUDctMaxEncoded + 1];
    size_t e = 0;
    // A cut transcription is refused, so every stored record is whole.
    if (!UDctEncode(transcription, strnlen(transcription, static_cast<size_t>(length)), enc, &e) ||
        !recordSavable(enc, e))
        return kUDctNotFound;

    // What the compiler would refuse is refused now, so the dictionary always
    // saves; the last failing check gives the code, as in the compiler.
    UDctError limit = kUDctOk;
    if (r->wordBytes + static_cast<int64_t>(L) > kUDctMaxBlock) limit = kUDctWordsFull;
    const int64_t record = static_cast<int64_t>(e) + 2;
    // Full only when both the raw block and its live part overflow, because a save writes only the
    // live records.
    if (r->transBytes + record > kUDctMaxBlock && liveRecordBytes(r) + record > kUDctMaxBlock)
        limit = kUDctTranscriptionsFull;
    if (r->entryCount + 1 > kUDctMaxEntries) limit = kUDctTooManyEntries;
    if (limit != kUDctOk) return limit;

    int32_t wl = 0, p = 0;
    // The duplicate test is case-sensitive: "Abc" can be added beside "abc".
    UDctError found = UDctFindWord(d, r, word, false, &wl, &p);
    if (found == kUDctOk) return kUDctExists;
    if (found == kUDctReadError) return found;
    if (!UDctEnsureRoom(d, L, static_cast<int32_t>(record))) return kUDctNoMemory;

    // Pointers are taken only after UDctEnsureRoom, since growing can move the blocks.
    UDctBucket& b = r->buckets.start[L - 1];
    const int32_t k = b.count == 0 ? 0 : p - 1;
    if (b.count == 0) {
        ++r->bucketCount;
        // A bucket that was empty gets positions just after all shorter buckets.
        if (!wordsSplit(r)) positionOf(r, L, &b.wordPos, &b.indexSlot);
    }
    const int32_t later = b.count - k;
    uint8_t* words = wordsSplit(r) ? b.words : r->words.start + b.wordPos - 1;
    int32_t* slots = indexSplit(r) ? b.index : r->index.start + b.indexSlot - 1;
    // In one block everything after the place moves, later buckets too.
    const size_t wordTail = wordsSplit(r) ? static_cast<size_t>(later) * L
                                          : static_cast<size_t>(r->wordBytes - (b.wordPos - 1) - k * L);
    const size_t slotTail = indexSplit(r) ? static_cast<size_t>(later)
                                          : static_cast<size_t>(r->entryCount - (b.indexSlot - 1) - k);
    UDctMove(slots + k + 1, slots + k, slotTail * sizeof(int32_t));
    // The new record is appended at the end, so its 1-based position is transBytes+1.
    slots[k] = r->transBytes + 1;
    uint8_t* t = r->transcriptions.start + r->transBytes;
    t[0] = static_cast<uint8_t>(e & 0xFF);
    t[1] = static_cast<uint8_t>(e >> 8);
    UDctMove(t + 2, enc, e);
    UDctMove(words + static_cast<size_t>(k + 1) * L, words + static_cast<size_t>(k) * L, wordTail);
    UDctMove(words + static_cast<size_t>(k) * L, word, static_cast<size_t>(L));
    if (!wordsSplit(r))
        for (int32_t i = L + 1; i <= kUDctBuckets; ++i) r->buckets.start[i - 1].wordPos += L;
    if (!indexSplit(r))
        for (int32_t i = L + 1; i <= kUDctBuckets; ++i) ++r->buckets.start[i - 1].indexSlot;

    ++b.count;
    r->maxLength = std::max(r->maxLength, L);
    ++r->entryCount;
    r->wordBytes += L;
    r->transBytes += static_cast<int32_t>(record);
    r->transcriptions.used = r->transcriptions.start + r->transBytes;
    if (!wordsSplit(r)) r->words.used = r->words.start + r->wordBytes;
    if (!indexSplit(r)) r->index.used = r->index.start + r->entryCount;
    // Each successful edit rewrites the header's date line.
    UDctStampDate(r);
    return kUDctOk;
}

// The third argument is ignored. The removed record's bytes stay in the transcription block and
// transBytes keeps them; liveRecordBytes leaves them out.
UDctError UDctDeleteEntry(const UDctAllocatorSet* set, int16_t id, int32_t entry, int32_t, const char* word) {
    UDctSetAllocator(set);
    const int16_t d = UDctRegFind(id);
    if (!d) return kUDctNotLoaded;
    UDctDictRecord* r = UDctRegRecord(d);
    if (r->readOnly) return kUDctReadOnly;
    if (!r->buckets.start) return kUDctNotFound;
    int32_t L = 0, place = entry;
    UDctError res = kUDctNotFound;
    if (entry >= 1)
        res = UDctEntryByNumber(r, &L, &place);
    else if (word && *word)
        res = UDctFindWord(d, r, word, false, &L, &place);
    if (res != kUDctOk) return kUDctNotFound;

    UDctBucket& b = r->buckets.start[L - 1];
    const int32_t k = place - 1;
    const int32_t later = b.count - k - 1;
    uint8_t* words = bucketWords(r, L);
    int32_t* slots = bucketIndex(r, L);
    const size_t wordTail = wordsSplit(r) ? static_cast<size_t>(later) * L
                                          : static_cast<size_t>(r->wordBytes - (b.wordPos - 1) - (k + 1) * L);
    const size_t slotTail = indexSplit(r) ? static_cast<size_t>(later)
                                          : static_cast<size_t>(r->entryCount - (b.indexSlot - 1) - (k + 1));
    UDctMove(words + static_cast<size_t>(k) * L, words + static_cast<size_t>(k + 1) * L, wordTail);
    UDctMove(slots + k, slots + k + 1, slotTail * sizeof(int32_t));
    if (!wordsSplit(r))
        for (int32_t i = L + 1; i <= kUDctBuckets; ++i) r->buckets.start[i - 1].wordPos -= L;
    if (!indexSplit(r))
        for (int32_t i = L + 1; i <= kUDctBuckets; ++i) --r->buckets.start[i - 1].indexSlot;
    // Zeroed positions make bucketWords return null and let the next add recompute them.
    if (--b.count == 0) {
        --r->bucketCount;
        if (!wordsSplit(r)) b.wordPos = 0;
        if (!indexSplit(r)) b.indexSlot = 0;
    }
    r->maxLength = highestLength(r);
    --r->entryCount;
    r->wordBytes -= L;
    if (!wordsSplit(r)) r->words.used = r->words.start + r->wordBytes;
    if (!indexSplit(r)) r->index.used = r->index.start + r->entryCount;
    UDctStampDate(r);
    return kUDctOk;
}

void UDctNow(char date[40]) {
    time_t now = time(nullptr);
    struct tm local = {};
    char text[64] = {};
    if (!localtime_r(&now, &local) || !asctime_r(&local, text)) text[0] = '\0';
    // asctime writes 24 characters and a newline, so room 25 keeps the text and drops the newline;
    // a failure leaves the date empty.
    copyCut(date, 25, text);
}

// Replaces the Date line up to the next Description or [Data] line, dropping any lines between
// them; without those markers the text stays as it was.
bool UDctReplaceDateLine(char* text, size_t room, const char* date) {
    char* from = strstr(text, "\nDate=");
    if (!from) return false;
    ++from;
    const char* to = strstr(from, "\nDescription=");
    if (!to) to = strstr(from, "\n[Data]");
    if (!to) return false;
    ++to;
    char rest[sizeof(UDctHeader::text)];
    // The rest is saved first because the new text is written over the same bytes; snprintf cuts
    // at room.
    copyCut(rest, sizeof rest, to);
    const size_t at = static_cast<size_t>(from - text);
    snprintf(from, room - at, "Date=%s\n%s", date, rest);
    return true;
}

void UDctStampDate(UDctDictRecord* r) {
    UDctNow(r->header->date);
    UDctReplaceDateLine(r->header->text, sizeof r->header->text, r->header->date);
}

// Rewrites every line from Dictionary Name up to [Data] from the fields, adding Description only
// when one is set; if either marker is missing, nothing changes.
void UDctComposeHeader(UDctDictRecord* r) {
    UDctHeader* h = r->header;
    // Keys are matched at the start of a line, never inside a value.
    char* from = strstr(h->text, "\nDictionary Name=");
    const char* data = from ? strstr(from, "\n[Data]") : nullptr;
    if (!from || !data) return;
    ++from;
    ++data;
    char rest[sizeof h->text];
    copyCut(rest, sizeof rest, data);
    const size_t at = static_cast<size_t>(from - h->text);
    snprintf(from, sizeof h->text - at, "Dictionary Name=%s\nLanguage=%s\nData Type=%s\nAlgorithm=%s\nDate=%s\n%s%s%s%s",
             h->name, h->language, h->dataType, h->algorithm, h->date, h->description[0] ? "Description=" : "",
             h->description, h->description[0] ? "\n" : "", rest);
}

UDctError UDctGetInfo(const UDctAllocatorSet* set, int16_t id, UDctInfo* info) {
    UDctSetAllocator(set);
    const UDctDictRecord* r = UDctRegRecord(id);
    if (!r || !info) return kUDctNotLoaded;
    copyCut(info->language, sizeof info->language, r->header->language);
    copyCut(info->name, sizeof info->name, r->header->name);
    copyCut(info->date, sizeof info->date, r->header->date);
    copyCut(info->description, sizeof info->description, r->header->description);
    info->entryCount = r->entryCount;
    // maxLength is at most 40, so it fits int16.
    info->maxLength = static_cast<int16_t>(r->maxLength);
    info->refCount = r->refCount;
    return kUDctOk;
}

UDctError UDctSetInfo(const UDctAllocatorSet* set, int16_t id, const UDctInfo* info) {
    UDctSetAllocator(set);
    UDctDictRecord* r = UDctRegRecord(id);
    if (!r) return kUDctNotLoaded;
    // All three values are checked before any is applied, so a rejected call changes nothing.
    if (!info || !headerValue(info->language, sizeof info->language) || !headerValue(info->name, sizeof info->name) ||
        !headerValue(info->description, sizeof info->description))
        return kUDctNotFound;
    UDctHeader* h = r->header;
    // An empty field keeps the current value.
    if (info->language[0]) copyCut(h->language, sizeof h->language, info->language);
    if (info->name[0]) copyCut(h->name, sizeof h->name, info->name);
    if (info->description[0]) copyCut(h->description, sizeof info->description, info->description);
    UDctComposeHeader(r);
    // Compose writes the old date first; stamping afterwards replaces it with the current time.
    UDctStampDate(r);
    return kUDctOk;
}
