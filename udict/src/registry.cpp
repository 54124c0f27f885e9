/*
 * Keeps the loaded dictionaries in a singly linked list of records, newest or most recently moved
 * first, beside a list of retired records whose memory and ids the next registration reuses.
 * Callers address a record by id: either sign finds the same record, and 0 means the front one,
 * while status changes flip the id's sign rather than move the record. UDctRegGet and UDctRegPut
 * pass a record through a UDctWorkCopy that owns its header but shares the record's block
 * pointers. The block functions allocate, store into, split by word length, grow and rejoin the
 * words and index blocks, and splitKinds records which kinds are held as one array per bucket.
 */
#include "udict/registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "udict/hooks.h"

namespace {

// Head of the loaded records; registration and UDctRegMoveToFront push at this end.
UDctDictRecord* g_loaded = nullptr;
// Records whose blocks are freed but whose record and header memory and id are kept; pushed at the
// head, taken from the tail.
UDctDictRecord* g_retired = nullptr;

// Widened to int before negating, so the sign flag on an id never changes which number it names.
int absId(int16_t id) { return id < 0 ? -static_cast<int>(id) : id; }

// Compared without sign, so a record marked by a negative id is still found by its positive id and
// the reverse.
bool matches(const UDctDictRecord* r, int16_t d) { return absId(r->id) == absId(d); }

// Copies at most room - 1 bytes and always terminates, so room must be at least 1; room 4 and
// "abcdef" give "abc".
void copyField(char* out, size_t room, const char* in) {
    size_t n = strnlen(in, room - 1);
    memcpy(out, in, n);
    out[n] = '\0';
}

// Whole-struct copy: the header text and every fixed field at once.
void copyHeader(UDctHeader* out, const UDctHeader& in) { memcpy(out, &in, sizeof in); }

// Walks through a pointer to each next field, so removing the head needs no special case; a record
// not in the list leaves it unchanged.
void unlink(UDctDictRecord** list, UDctDictRecord* r) {
    for (UDctDictRecord** p = list; *p; p = &(*p)->next)
        if (*p == r) {
            *p = r->next;
            r->next = nullptr;
            return;
        }
}

// Blocks go first, since UDctBlockFreeAll reads the record's fields, then the header, then the
// record itself.
void destroy(UDctDictRecord* r) {
    UDctBlockFreeAll(r);
    UDctFree(r->header);
    UDctFree(r);
}

// The head advances before each record is destroyed, so the list stays valid throughout and ends
// empty.
void freeList(UDctDictRecord** list) {
    while (UDctDictRecord* r = *list) {
        *list = r->next;
        destroy(r);
    }
}

// Bytes per element of each block kind; 0 marks a kind that UDctBlockAlloc refuses.
size_t elementSize(int kind) {
    switch (kind) {
        case kUDctWords:
        case kUDctTranscriptions: return 1;
        case kUDctIndex: return sizeof(int32_t);
        case kUDctBucketTable: return sizeof(UDctBucket);
        default: return 0;
    }
}

// Only the words and index blocks can be split by length; any other kind gives 0, which the split,
// grow and join functions treat as a refusal.
int16_t splitBit(int kind) { return kind == kUDctWords ? kUDctSplitWords : kind == kUDctIndex ? kUDctSplitIndex : 0; }

// Bytes one bucket of length L holds in a block of the kind.
size_t bucketBytes(const UDctBucket& b, int kind, int L) {
    // Five words of length 3 fill 15 bytes of a words block; their five index slots fill 5 * 4 =
    // 20 bytes.
    return static_cast<size_t>(b.count) * (kind == kUDctWords ? static_cast<size_t>(L) : sizeof(int32_t));
}

}  // namespace

// Starts empty with rec.header pointing at the copy's own header, so writing through a copy never
// touches a registered header.
UDctWorkCopy::UDctWorkCopy() {
    memset(&rec, 0, sizeof rec);
    memset(&header, 0, sizeof header);
    rec.header = &header;
}

// Either sign of d finds the record; 0 gives the front record, or null when nothing is loaded.
UDctDictRecord* UDctRegRecord(int16_t d) {
    if (d == 0) return g_loaded;
    for (UDctDictRecord* r = g_loaded; r; r = r->next)
        if (matches(r, d)) return r;
    return nullptr;
}

int16_t UDctRegFind(int16_t d) {
    const UDctDictRecord* r = UDctRegRecord(d);
    return r ? r->id : 0;
}

// A shallow copy: block pointers stay shared with the registered record, while header and next are
// replaced so the copy points at its own header and at no list. With withHeader false the copy's
// header keeps its previous contents. A missing record leaves an empty copy and returns 0.
int16_t UDctRegGet(int16_t d, UDctWorkCopy* copy, bool withHeader) {
    const UDctDictRecord* r = UDctRegRecord(d);
    UDctHeader* own = &copy->header;
    if (!r) {
        memset(&copy->rec, 0, sizeof copy->rec);
        copy->rec.header = own;
        return 0;
    }
    copy->rec = *r;
    copy->rec.header = own;
    copy->rec.next = nullptr;
    if (withHeader) copyHeader(own, *r->header);
    return r->id;
}

// Writes a work copy back field by field: six header text fields, then the counts, blocks and
// flags. The record's id, refCount, list link, header pointer and header dataType stay as they
// were. Returns 0 when d names no loaded record.
int16_t UDctRegPut(int16_t d, const UDctWorkCopy& copy) {
    UDctDictRecord* r = UDctRegRecord(d);
    if (!r) return 0;
    const UDctHeader& h = copy.header;
    UDctHeader* out = r->header;
    memcpy(out->text, h.text, sizeof h.text);
    memcpy(out->name, h.name, sizeof h.name);
    memcpy(out->language, h.language, sizeof h.language);
    memcpy(out->algorithm, h.algorithm, sizeof h.algorithm);
    memcpy(out->date, h.date, sizeof h.date);
    memcpy(out->description, h.description, sizeof h.description);
    const UDctDictRecord& c = copy.rec;
    r->bucketCount = c.bucketCount;
    r->maxLength = c.maxLength;
    r->entryCount = c.entryCount;
    r->wordBytes = c.wordBytes;
    r->transBytes = c.transBytes;
    r->words = c.words;
    r->transcriptions = c.transcriptions;
    r->index = c.index;
    r->buckets = c.buckets;
    r->extWords = c.extWords;
    r->extTranscriptions = c.extTranscriptions;
    r->extIndex = c.extIndex;
    r->external = c.external;
    r->readOnly = c.readOnly;
    r->contiguous = c.contiguous;
    r->splitKinds = c.splitKinds;
    return r->id;
}

// Returns 0 and sets *id when a loaded record has the same name, compared over the whole field;
// otherwise returns one more than the largest id in use, so loaded ids 1, -3 and 2 give 4.
int16_t UDctRegNameCheck(const UDctHeader& header, int16_t* id) {
    int largest = 0;
    for (const UDctDictRecord* r = g_loaded; r; r = r->next) {
        if (strncmp(r->header->name, header.name, sizeof header.name) == 0) {
            *id = r->id;
            return 0;
        }
        largest = std::max(largest, absId(r->id));
    }
    if (largest < 32767) return static_cast<int16_t>(largest + 1);
    // Past the 16-bit range: the lowest id nobody holds, never a wrapped one.
    std::vector<bool> used(32768, false);
    for (const UDctDictRecord* r = g_loaded; r; r = r->next) used[static_cast<size_t>(absId(r->id))] = true;
    for (int i = 1; i <= 32767; ++i)
        if (!used[static_cast<size_t>(i)]) return static_cast<int16_t>(i);
    return 0;  // every id is taken (*id untouched)
}

// A name that is already loaded gives kUDctNameLoaded and that record's id instead of a second
// record; kUDctNoMemory also covers the case where no id is free.
UDctError UDctRegister(const UDctWorkCopy& copy, int16_t* id) {
    int16_t newId = 0;
    int16_t n = UDctRegNameCheck(copy.header, &newId);
    if (n == 0) {
        if (newId == 0) return kUDctNoMemory;
        *id = newId;
        return kUDctNameLoaded;
    }
    UDctDictRecord* r = nullptr;
    UDctHeader* h = nullptr;
    // A retired record is reused with its header memory and its former id; taking the tail reuses
    // the one retired earliest.
    if (g_retired) {
        UDctDictRecord* last = g_retired;
        while (last->next) last = last->next;
        unlink(&g_retired, last);
        r = last;
        h = r->header;
        n = static_cast<int16_t>(absId(r->id));
    } else {
        r = static_cast<UDctDictRecord*>(UDctAlloc(sizeof(UDctDictRecord)));
        h = static_cast<UDctHeader*>(UDctAlloc(sizeof(UDctHeader)));
        if (!r || !h) {
            UDctFree(r);
            UDctFree(h);
            return kUDctNoMemory;
        }
    }
    // Cleared whether fresh or reused, so no stale blocks, counts or links survive into the new
    // registration.
    memset(r, 0, sizeof *r);
    memset(h, 0, sizeof *h);
    r->header = h;
    strcpy(h->algorithm, "UDCT-ALGO010400");
    strcpy(h->dataType, "mamaANSI");

    const UDctHeader& in = copy.header;
    memcpy(h->text, in.text, sizeof h->text);
    // Forced termination keeps the text a C string even when the copy's text fills the whole
    // field.
    h->text[sizeof h->text - 1] = '\0';
    copyField(h->name, sizeof h->name, in.name);
    // A dictionary with an empty name gets id 32767 instead of the computed one.
    r->id = h->name[0] ? n : 32767;
    copyField(h->language, sizeof h->language, in.language);
    copyField(h->algorithm, sizeof h->algorithm, in.algorithm);
    copyField(h->dataType, sizeof h->dataType, in.dataType);
    copyField(h->description, sizeof h->description, in.description);
    copyField(h->date, sizeof h->date, in.date);
    r->bucketCount = copy.rec.bucketCount;
    r->maxLength = copy.rec.maxLength;
    r->entryCount = copy.rec.entryCount;
    r->wordBytes = copy.rec.wordBytes;
    r->transBytes = copy.rec.transBytes;
    // Blocks start empty and unsplit; the reference count starts at 1.
    r->contiguous = 1;
    r->refCount = 1;
    // New records go to the front, so d == 0 finds this one next.
    r->next = g_loaded;
    g_loaded = r;
    *id = r->id;
    return kUDctOk;
}

// Status 0 marks the record by making its id negative, a positive status makes it positive, and a
// negative one leaves it. refChange 0 drops a reference, a positive value adds one, and a negative
// one leaves the count, which stays within 0..INT16_MAX. Returns the signed id after the change.
int16_t UDctRegSetStatus(int16_t d, int status, int refChange) {
    UDctDictRecord* r = UDctRegRecord(d);
    if (!r) return 0;
    int16_t a = static_cast<int16_t>(absId(r->id));
    if (status == 0)
        r->id = static_cast<int16_t>(-a);
    else if (status > 0)
        r->id = a;
    if (refChange == 0 && r->refCount > 0)
        --r->refCount;
    else if (refChange > 0 && r->refCount < INT16_MAX)
        ++r->refCount;
    return r->id;
}

int16_t UDctRegGetRefCount(int16_t d, int16_t* count) {
    const UDctDictRecord* r = UDctRegRecord(d);
    if (!r) return 0;
    *count = r->refCount;
    return r->id;
}

// Putting a record first makes it the one that d == 0 and UDctBlockAlloc address.
int16_t UDctRegMoveToFront(int16_t d) {
    UDctDictRecord* r = UDctRegRecord(d);
    if (!r) return 0;
    unlink(&g_loaded, r);
    r->next = g_loaded;
    g_loaded = r;
    return r->id;
}

// Only the blocks are freed now; the record and header stay allocated on the retired list until
// UDctRegister reuses them.
void UDctRegRetire(int16_t d) {
    UDctDictRecord* r = UDctRegRecord(d);
    if (!r) return;
    UDctBlockFreeAll(r);
    unlink(&g_loaded, r);
    r->next = g_retired;
    g_retired = r;
}

// d == 0 frees every loaded and every retired record.
void UDctRegFree(int16_t d) {
    if (d == 0) {
        freeList(&g_loaded);
        freeList(&g_retired);
        return;
    }
    UDctDictRecord* r = UDctRegRecord(d);
    if (!r) return;
    unlink(&g_loaded, r);
    destroy(r);
    // Nothing can reuse them any more before the next registration, which
    // may as well make a fresh record: unload and reload leak nothing.
    if (!g_loaded) freeList(&g_retired);
}

// Exposes both list heads as they are; UDctRegSetLists overwrites them without freeing the records
// they pointed at.
UDctRegLists UDctRegGetLists() { return {g_loaded, g_retired}; }

void UDctRegSetLists(const UDctRegLists& lists) {
    g_loaded = lists.loaded;
    g_retired = lists.retired;
}

// Allocates a new block of n elements for the front loaded record and frees the block it replaces
// only after the allocation succeeds. n == 0 still allocates one element, the block is marked full
// (used == end), and only a bucket table is zeroed.
bool UDctBlockAlloc(int16_t d, int kind, int32_t n) {
    UDctDictRecord* r = g_loaded;
    size_t size = elementSize(kind);
    if (d == 0 || !r || size == 0 || n < 0) return false;
    if (n == 0) n = 1;
    void* p = UDctAlloc(size * static_cast<size_t>(n));
    if (!p) return false;
    switch (kind) {
        case kUDctWords:
        case kUDctTranscriptions: {
            UDctBlock<uint8_t>& b = kind == kUDctWords ? r->words : r->transcriptions;
            UDctFree(b.start);
            b.start = static_cast<uint8_t*>(p);
            b.used = b.end = b.start + n;
            break;
        }
        case kUDctIndex:
            UDctFree(r->index.start);
            r->index.start = static_cast<int32_t*>(p);
            r->index.used = r->index.end = r->index.start + n;
            break;
        default:
            UDctFree(r->buckets.start);
            memset(p, 0, size * static_cast<size_t>(n));
            r->buckets.start = static_cast<UDctBucket*>(p);
            r->buckets.used = r->buckets.end = r->buckets.start + n;
            break;
    }
    return true;
}

// Stores one element at i, refused when the block is missing or i lies outside it. Index and
// bucket values are copied bytewise, so value need not be aligned.
bool UDctBlockStore(UDctDictRecord* record, int kind, int32_t i, const void* value) {
    if (!record || !value || i < 0) return false;
    switch (kind) {
        case kUDctWords:
        case kUDctTranscriptions: {
            UDctBlock<uint8_t>& b = kind == kUDctWords ? record->words : record->transcriptions;
            if (!b.start || i >= b.end - b.start) return false;
            b.start[i] = *static_cast<const uint8_t*>(value);
            return true;
        }
        case kUDctIndex:
            if (!record->index.start || i >= record->index.end - record->index.start) return false;
            memcpy(&record->index.start[i], value, sizeof(int32_t));
            return true;
        case kUDctBucketTable:
            if (!record->buckets.start || i >= record->buckets.end - record->buckets.start) return false;
            memcpy(&record->buckets.start[i], value, sizeof(UDctBucket));
            return true;
        default: return false;
    }
}

void UDctBlockFreeAll(UDctDictRecord* r) {
    if (!r) return;
    // Split arrays are freed where they are; joining first would need memory.
    UDctBucket* buckets = r->buckets.start;
    // Each bucket's own words and index arrays are freed and cleared for every kind that is split.
    if (buckets && r->splitKinds) {
        for (int i = 0; i < kUDctBuckets; ++i) {
            if (r->splitKinds & kUDctSplitWords) UDctFree(buckets[i].words);
            if (r->splitKinds & kUDctSplitIndex) UDctFree(buckets[i].index);
            buckets[i].words = buckets[i].wordsEnd = nullptr;
            buckets[i].index = buckets[i].indexEnd = nullptr;
        }
    }
    // An external record's words, index and transcription blocks are not freed here; its bucket
    // table always is.
    if (!r->external) {
        // A split kind's r->words or r->index points at one bucket's array, already freed above,
        // so the contiguous free is skipped for it.
        if (!(r->splitKinds & kUDctSplitWords)) UDctFree(r->words.start);
        if (!(r->splitKinds & kUDctSplitIndex)) UDctFree(r->index.start);
        UDctFree(r->transcriptions.start);
    }
    UDctFree(buckets);
    // Leaves the record empty, unsplit and contiguous.
    r->words = {};
    r->index = {};
    r->transcriptions = {};
    r->buckets = {};
    r->splitKinds = 0;
    r->contiguous = 1;
}

// Moves a contiguous words or index block into one array per nonempty length bucket, found through
// each bucket's 1-based wordPos or indexSlot; an index bucket with indexSlot 4 and count 2 takes
// bytes 12 to 19. Returns true without change when the kind is already split.
bool UDctSplitBlocks(int16_t d, int kind) {
    UDctDictRecord* r = UDctRegRecord(d);
    int16_t bit = splitBit(kind);
    if (!r || !bit || !r->buckets.start) return false;
    if (r->splitKinds & bit) return true;
    UDctBucket* buckets = r->buckets.start;
    uint8_t* block = kind == kUDctWords ? r->words.start : reinterpret_cast<uint8_t*>(r->index.start);
    uint8_t* blockEnd = kind == kUDctWords ? r->words.end : reinterpret_cast<uint8_t*>(r->index.end);

    // Everything is allocated before anything moves, so a failure leaves the
    // record as it was.
    uint8_t* arrays[kUDctBuckets] = {};
    bool ok = true;
    for (int i = 0; i < kUDctBuckets && ok; ++i) {
        const UDctBucket& b = buckets[i];
        if (b.count <= 0) continue;
        size_t n = bucketBytes(b, kind, i + 1);
        size_t from = static_cast<size_t>(kind == kUDctWords ? b.wordPos - 1 : b.indexSlot - 1) *
                      (kind == kUDctWords ? 1 : sizeof(int32_t));
        int32_t pos = kind == kUDctWords ? b.wordPos : b.indexSlot;
        // Every bucket's range must lie inside the block; one that does not refuses the whole
        // split before anything moves.
        if (pos < 1 || !block || from + n > static_cast<size_t>(blockEnd - block)) {
            ok = false;
            break;
        }
        arrays[i] = static_cast<uint8_t*>(UDctAlloc(n));
        ok = arrays[i] != nullptr;
    }
    if (!ok) {
        for (uint8_t* a : arrays) UDctFree(a);
        return false;
    }
    uint8_t* first = nullptr;
    size_t firstSize = 0;
    for (int i = 0; i < kUDctBuckets; ++i) {
        UDctBucket& b = buckets[i];
        if (!arrays[i]) continue;
        size_t n = bucketBytes(b, kind, i + 1);
        size_t from = static_cast<size_t>(kind == kUDctWords ? b.wordPos - 1 : b.indexSlot - 1) *
                      (kind == kUDctWords ? 1 : sizeof(int32_t));
        UDctMove(arrays[i], block + from, n);
        if (kind == kUDctWords) {
            b.words = arrays[i];
            b.wordsEnd = arrays[i] + n;
        } else {
            b.index = reinterpret_cast<int32_t*>(arrays[i]);
            b.indexEnd = b.index + b.count;
        }
        // The first nonempty bucket's array becomes r->words or r->index, which is why
        // UDctBlockFreeAll skips the contiguous free for split kinds.
        if (!first) first = arrays[i], firstSize = n;
    }
    // The contiguous block is freed only after every bucket holds its own copy.
    UDctFree(block);
    if (kind == kUDctWords) {
        r->words = first ? UDctBlock<uint8_t>{first, first + firstSize, first + firstSize} : UDctBlock<uint8_t>{};
    } else {
        auto* f = reinterpret_cast<int32_t*>(first);
        size_t slots = firstSize / sizeof(int32_t);
        r->index = f ? UDctBlock<int32_t>{f, f + slots, f + slots} : UDctBlock<int32_t>{};
    }
    r->splitKinds = static_cast<int16_t>(r->splitKinds | bit);
    r->contiguous = 0;
    return true;
}

// Transcriptions double their allocation, at least 2 bytes so an empty block starts at 2, and keep
// their used length, counted as 0 while transBytes is 0. A split words or index bucket of length L
// grows to room for twice its count plus one; length 4 with 3 words grows to 2 * 4 * 4 = 32 bytes.
// The record's words or index view then shows that bucket's array.
bool UDctGrowBlock(int16_t d, int kind, int32_t L) {
    UDctDictRecord* r = UDctRegRecord(d);
    if (!r) return false;
    if (kind == kUDctTranscriptions) {
        UDctBlock<uint8_t>& t = r->transcriptions;
        size_t allocated = static_cast<size_t>(t.end - t.start);
        size_t used = r->transBytes == 0 ? 0 : static_cast<size_t>(t.used - t.start);
        size_t grown = std::max<size_t>(2 * allocated, 2);
        auto* p = static_cast<uint8_t*>(t.start ? UDctResize(t.start, grown) : UDctAlloc(grown));
        if (!p) return false;
        t = {p, p + used, p + grown};
        return true;
    }
    int16_t bit = splitBit(kind);
    // Only a kind that is split, with a length inside 1..kUDctBuckets, can grow by bucket.
    if (!bit || L < 1 || L > kUDctBuckets || !r->buckets.start || !(r->splitKinds & bit)) return false;
    UDctBucket& b = r->buckets.start[L - 1];
    size_t unit = kind == kUDctWords ? static_cast<size_t>(L) : sizeof(int32_t);
    size_t grown = 2 * unit * (static_cast<size_t>(b.count) + 1);
    void* old = kind == kUDctWords ? static_cast<void*>(b.words) : static_cast<void*>(b.index);
    auto* p = static_cast<uint8_t*>(old ? UDctResize(old, grown) : UDctAlloc(grown));
    if (!p) return false;
    size_t used = unit * static_cast<size_t>(b.count);
    if (kind == kUDctWords) {
        b.words = p;
        b.wordsEnd = p + grown;
        r->words = {p, p + used, p + grown};
    } else {
        b.index = reinterpret_cast<int32_t*>(p);
        b.indexEnd = b.index + grown / sizeof(int32_t);
        r->index = {b.index, b.index + b.count, b.indexEnd};
    }
    return true;
}

// Gathers the bucket arrays back into one block in length order and renumbers each bucket's
// 1-based position; two words of length 1 and one of length 3 give wordPos 1 and 3. An empty
// bucket gets the position reached so far. Returns true without change when the kind is not split.
bool UDctJoinBlocks(int16_t d, int kind) {
    UDctDictRecord* r = UDctRegRecord(d);
    int16_t bit = splitBit(kind);
    if (!r || !bit || !r->buckets.start) return false;
    if (!(r->splitKinds & bit)) return true;
    UDctBucket* buckets = r->buckets.start;
    size_t total = 0;
    for (int i = 0; i < kUDctBuckets; ++i)
        if (buckets[i].count > 0) total += bucketBytes(buckets[i], kind, i + 1);
    // At least one word byte or one index slot, so an empty dictionary still gets a block.
    auto* block = static_cast<uint8_t*>(UDctAlloc(std::max<size_t>(total, kind == kUDctWords ? 1 : 4)));
    if (!block) return false;
    size_t at = 0;
    for (int i = 0; i < kUDctBuckets; ++i) {
        UDctBucket& b = buckets[i];
        size_t n = b.count > 0 ? bucketBytes(b, kind, i + 1) : 0;
        if (kind == kUDctWords) {
            UDctMove(block + at, b.words, n);
            b.wordPos = static_cast<int32_t>(at + 1);
            UDctFree(b.words);
            b.words = b.wordsEnd = nullptr;
        } else {
            UDctMove(block + at, b.index, n);
            b.indexSlot = static_cast<int32_t>(at / sizeof(int32_t) + 1);
            UDctFree(b.index);
            b.index = b.indexEnd = nullptr;
        }
        at += n;
    }
    if (kind == kUDctWords) {
        r->words = {block, block + total, block + std::max<size_t>(total, 1)};
    } else {
        auto* p = reinterpret_cast<int32_t*>(block);
        size_t slots = total / sizeof(int32_t);
        r->index = {p, p + slots, p + std::max<size_t>(slots, 1)};
    }
    r->splitKinds = static_cast<int16_t>(r->splitKinds & ~bit);
    // Contiguous again only when neither kind remains split.
    r->contiguous = r->splitKinds == 0;
    return true;
}
