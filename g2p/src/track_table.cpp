/*
 * Keeps a table of numbered tracks, each a heap block of fixed-size elements with a capacity and a
 * length, and supplies the error texts and the one heap these blocks come from. Create builds the
 * table in heap memory; Add, Append and AddOrResize grow it by one item pointer per track, and new
 * one-byte tracks get a start value. Remove moves the last item into the freed slot, so item order
 * and earlier indexes do not survive it. Element sizes come from the table's own size set when it
 * has one, else from the common set, and Derive rebuilds the count track from the index track's
 * entries.
 */
#include "g2p/track_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Texts for general error reasons 0..15, chosen by the low seven bits of a code whose error bit
// and general bit are both set.
const char* const kGeneralErrors[16] = {
    " unexpected event inside algoritme.",
    " functionality not yet implemented.",
    " an invalid argument has been passed to this function.",
    " an unexpected nullpointer has been passed to this function.",
    " at least one parameter is out of range.",
    " the buffer presented to this function is too small.",
    " allocation problem (out of memory?).",
    " object busy.",
    " object not present.",
    " invalid handle passed to this function",
    " object is read-only->probably in use",
    " error opening file",
    " error closing file",
    " error reading from file",
    " error writing to file",
    " error seeking in file",
};

// Bit 31 marks a failure; a code without it, 0 included, is a success.
bool isError(G2pErrorCode c) { return (c & 0x80000000u) != 0; }
// Bit 7 marks the general family, whose reason sits in bits 0..6.
bool isGeneral(G2pErrorCode c) { return (c & 0x80u) != 0; }

// Gives bytes from..capacity-1 of a one-byte-element track a start value: zero for the count
// track, a space for any other; wider tracks are left as allocated.
void fillNew(const CTrackTable* table, G2pTrackItem* item, size_t from) {
    if (CTrackTable::ElementSize(table, item->id) != 1 || from >= item->capacity) return;
    std::memset(static_cast<uint8_t*>(item->data) + from, item->id == kG2pTrackCounts ? 0 : ' ',
                item->capacity - from);
}

}  // namespace

const char* G2pGeneralErrorText(G2pErrorCode code) {
    if (code == 0) return "Succes.";
    if (!isGeneral(code)) return "Unknown error. This Error is not a general error.";
    // Example: a code with bits 31, 7 and 2 set gives reason 2, the invalid-argument text.
    unsigned reason = code & 0x7F;
    if (!isError(code)) {
        if (reason == 1) return " false succes";
        if (reason == 2) return " object already present";
        return "Unknown general succes ";
    }
    return reason < 16 ? kGeneralErrors[reason] : "Unknown general error ";
}

const char* G2pErrorText(G2pErrorCode code) {
    // Any code without the error bit reads as success here, so the general success reasons are
    // only told apart by G2pGeneralErrorText.
    if (!isError(code)) return "Success";
    if (isGeneral(code)) return G2pGeneralErrorText(code);
    switch (code & 0x7F) {
    case 1: return "Internal link error";
    case 2: return "No text input";
    case 3: return "Internal Error";
    default: return "Unknown Error";
    }
}

// The returned handle is the only one the other heap functions accept.
int32_t G2pHeapOpen() { return kG2pHeapId; }

G2pErrorCode G2pHeapCheck(int32_t heap) { return heap == kG2pHeapId ? kG2pOk : kG2pUnknownHeap; }

void* G2pHeapAlloc(int32_t heap, size_t bytes) {
    // A zero-byte request is raised to one so that null means only failure; any other heap handle
    // yields null and allocates nothing.
    return heap == kG2pHeapId ? std::malloc(bytes ? bytes : 1) : nullptr;
}

void* G2pHeapRealloc(int32_t heap, void* block, size_t bytes) {
    return heap == kG2pHeapId ? std::realloc(block, bytes ? bytes : 1) : nullptr;
}

void G2pHeapFree(void* block) { std::free(block); }

uint16_t CTrackTable::ElementSize(int32_t id) { return ElementSize(nullptr, id); }

uint16_t CTrackTable::ElementSize(const CTrackTable* table, int32_t id) {
    // The table's own size set applies only when there is a table and it has one; otherwise, and
    // when called without a table, the common set does.
    const G2pElementSizes& s = table && table->sizes ? *table->sizes : kG2pElementSizesCommon;
    // Ids outside 0..kG2pTrackIdLimit-1 give the invalid-size marker that Append and Retype test
    // for.
    return id >= 0 && id < kG2pTrackIdLimit ? s.size[id] : kG2pInvalidElementSize;
}

// The table is built by placement new in heap memory, so it is released with Destroy.
G2pErrorCode CTrackTable::Create(int32_t reserved, int32_t heap, CTrackTable** out) {
    if (!out) return kG2pTrackNullArgument;
    void* mem = G2pHeapAlloc(heap, sizeof(CTrackTable));
    *out = nullptr;
    if (!mem) return kG2pTrackOutOfMemory;
    CTrackTable* t = new (mem) CTrackTable;
    t->heap = heap;
    t->reserved = reserved;
    *out = t;
    return kG2pOk;
}

void CTrackTable::Destroy(CTrackTable* table) {
    if (!table) return;
    for (int i = 0; i < table->count; ++i) {
        G2pHeapFree(table->items[i]->data);
        G2pHeapFree(table->items[i]);
    }
    G2pHeapFree(table->items);
    // The destructor runs explicitly because placement new built the object in raw heap memory.
    table->~CTrackTable();
    G2pHeapFree(table);
}

// Linear scan for the first item with the id; returns 1 and stores its index when index is
// non-null, 0 when the table is null or has no such item.
int CTrackTable::Find(const CTrackTable* table, int32_t id, int* index) {
    if (!table) return 0;
    for (int i = 0; i < table->count; ++i)
        if (table->items[i]->id == id) {
            if (index) *index = i;
            return 1;
        }
    return 0;
}

// The item handed back is the table's own; it stays valid until Remove or Destroy frees it.
G2pErrorCode CTrackTable::Get(const CTrackTable* table, int32_t id, G2pTrackItem** item,
                              uint16_t* capacity) {
    if (!table || !item || !capacity) return kG2pTrackNullArgument;
    int i;
    if (!Find(table, id, &i)) return kG2pTrackNotFound;
    *item = table->items[i];
    *capacity = table->items[i]->capacity;
    return kG2pOk;
}

G2pErrorCode CTrackTable::GetCapacity(const CTrackTable* table, int32_t id, uint16_t* capacity) {
    G2pTrackItem* item;
    return Get(table, id, &item, capacity);
}

// Adds a track without checking for a duplicate id; Add is the checking entry point.
G2pErrorCode CTrackTable::Append(CTrackTable* table, int32_t id, uint16_t capacity) {
    if (!table) return kG2pTrackNullArgument;
    uint16_t size = ElementSize(table, id);
    if (size == kG2pInvalidElementSize) return kG2pTrackNullArgument;
    // The count is 8-bit: a 256th track would wrap it and lose the others.
    if (table->count == 255) return kG2pTrackOutOfMemory;
    // The pointer array grows first; if a later allocation fails the larger array stays, which is
    // harmless since count is unchanged.
    auto** items = static_cast<G2pTrackItem**>(
        G2pHeapRealloc(table->heap, table->items, sizeof(G2pTrackItem*) * (table->count + 1u)));
    if (!items) return kG2pTrackOutOfMemory;
    table->items = items;
    void* mem = G2pHeapAlloc(table->heap, sizeof(G2pTrackItem));
    // Example: capacity 1000 with element size 4 asks for 4000 bytes; capacity 0 gets one byte
    // from G2pHeapAlloc.
    void* data = G2pHeapAlloc(table->heap, size_t(capacity) * size);
    if (!mem || !data) {
        G2pHeapFree(mem);
        G2pHeapFree(data);
        return kG2pTrackOutOfMemory;
    }
    G2pTrackItem* item = new (mem) G2pTrackItem;
    item->data = data;
    item->id = id;
    item->capacity = capacity;
    fillNew(table, item, 0);
    // The count rises only once every allocation has succeeded.
    table->items[table->count++] = item;
    return kG2pOk;
}

G2pErrorCode CTrackTable::Add(CTrackTable* table, int32_t id, uint16_t capacity) {
    if (!table) return kG2pTrackNullArgument;
    if (Find(table, id, nullptr)) return kG2pTrackPresent;
    return Append(table, id, capacity);
}

G2pErrorCode CTrackTable::AddOrResize(CTrackTable* table, int32_t id, uint16_t capacity) {
    if (!table) return kG2pTrackNullArgument;
    int i;
    if (!Find(table, id, &i)) return Append(table, id, capacity);
    G2pTrackItem* item = table->items[i];
    // On failure the old block, capacity and length stay as they were.
    void* data = G2pHeapRealloc(table->heap, item->data, size_t(capacity) * ElementSize(table, id));
    if (!data) return kG2pTrackOutOfMemory;
    item->data = data;
    item->capacity = capacity;
    // Example: length 50 resized to capacity 40 becomes 40.
    if (item->length > capacity) item->length = capacity;
    return kG2pOk;
}

G2pErrorCode CTrackTable::Remove(CTrackTable* table, int32_t id) {
    if (!table) return kG2pTrackNullArgument;
    int i;
    if (!Find(table, id, &i)) return kG2pTrackNotFound;
    G2pHeapFree(table->items[i]->data);
    G2pHeapFree(table->items[i]);
    // Example: with three items, removing index 0 moves item 2 to index 0 and leaves a count of 2.
    table->items[i] = table->items[table->count - 1];
    // An emptied table drops its array so the next Append starts from a null pointer.
    if (--table->count == 0) {
        G2pHeapFree(table->items);
        table->items = nullptr;
        return kG2pOk;
    }
    auto** items = static_cast<G2pTrackItem**>(
        G2pHeapRealloc(table->heap, table->items, sizeof(G2pTrackItem*) * table->count));
    // A failed shrink keeps the larger block, which still holds every item.
    if (!items) return kG2pTrackOutOfMemory;
    table->items = items;
    return kG2pOk;
}

// Gives an existing track a new id, keeping its data, only when both ids have the same valid
// element size and the new id is unused.
G2pErrorCode CTrackTable::Retype(CTrackTable* table, int32_t oldId, int32_t newId) {
    if (!table) return kG2pTrackNullArgument;
    // An id the build has no size for cannot take part, whatever the other.
    const uint16_t size = ElementSize(table, oldId);
    if (size != ElementSize(table, newId) || size == kG2pInvalidElementSize) return kG2pElementSizesDiffer;
    int i;
    if (!Find(table, oldId, &i)) return kG2pTrackNotFound;
    if (Find(table, newId, nullptr)) return kG2pTrackPresent;
    table->items[i]->id = newId;
    return kG2pOk;
}

G2pErrorCode CTrackTable::Derive(CTrackTable* table, int32_t target) {
    if (!table) return kG2pTrackNullArgument;
    if (target != kG2pTrackCounts && target != kG2pTrackIndex) return kG2pTrackNullArgument;
    // Missing either track is not an error: nothing is derived and success is returned.
    if (!Find(table, kG2pTrackCounts, nullptr) || !Find(table, kG2pTrackIndex, nullptr)) return kG2pOk;
    // Asking for the index track changes nothing.
    if (target == kG2pTrackIndex) return kG2pOk;
    // In builds where id 18 holds no index entries there is nothing to count.
    if (ElementSize(table, kG2pTrackIndex) != kG2pIndexEntrySize) return kG2pOk;
    return IndexToCounts(table);
}

// Index entries are kG2pIndexEntrySize bytes of 4-byte fields; the first entry must have 1 in
// field 0, its field 3 is the base position and its field 4 the count length, and each entry's
// field 3 picks the count slot it adds one to.
G2pErrorCode CTrackTable::IndexToCounts(CTrackTable* table) {
    G2pTrackItem *index, *counts;
    uint16_t cap;
    G2pErrorCode rc = Get(table, kG2pTrackIndex, &index, &cap);
    if (rc == kG2pOk) rc = Get(table, kG2pTrackCounts, &counts, &cap);
    if (rc != kG2pOk) return rc;
    if (index->length == 0) return kG2pOk;
    auto field = [&](int entry, int f) {
        int32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(index->data) + entry * kG2pIndexEntrySize + f * 4, 4);
        return v;
    };
    if (field(0, 0) != 1) return kG2pUnexpectedIndexEntry;
    const int32_t base = field(0, 3);
    uint8_t* c = static_cast<uint8_t*>(counts->data);
    // The whole count block is zeroed first so earlier counts never add in.
    std::memset(c, 0, counts->capacity);
    // Example: field 4 of 0x10005 with capacity 8 gives length 5; a value of 300 gives 8.
    counts->length = uint16_t(std::min<uint32_t>(uint32_t(field(0, 4)) & 0xFFFF, counts->capacity));
    const int n = std::min<int>(index->length, index->capacity);
    for (int e = 0; e < n; ++e) {
        // Entries that point outside the count track are not counted.
        int64_t pos = int64_t(field(e, 3)) - base + 1;
        if (pos < 1 || pos > counts->capacity) continue;
        uint8_t& slot = c[pos - 1];
        // Each count stops at 255.
        if (slot < 255) ++slot;
    }
    return kG2pOk;
}
