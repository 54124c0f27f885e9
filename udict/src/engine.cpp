/*
 * Manages up to kUDctEngineSlots engines, each an ordered list of loaded dictionary handles with
 * an on/off flag per entry, and passes lookups, edits and saves to the loader and registry for
 * dictionaries in that list. A handle is a slot position plus one, so each engine call first maps
 * it through engineOf and usually confirms the dictionary with member before acting. Several
 * engines can hold the same dictionary: the registry's reference count decides whether unloading
 * frees it, and edits are refused while more than one engine holds it. The first UDctOpenEngine
 * zeroes the slot table, and it does so again after UDctEngineShutdown.
 */
#include "udict/engine.h"

#include <cstring>

#include "udict/loader.h"
#include "udict/registry.h"
#include "udict/writer.h"

namespace {

// Engine pointers indexed by handle minus one; a null entry is a free slot.
CUDctEngine* g_slots[kUDctEngineSlots];
// Number of non-null slots, raised by open and lowered by close.
int g_open = 0;
// False until the first open and again after shutdown; the next open then zeroes the table.
bool g_started = false;

// Handle 0, negatives and handles above kUDctEngineSlots yield null, as does a closed slot; handle
// 1 reads g_slots[0].
CUDctEngine* engineOf(int16_t h) {
    if (h < 1 || h > kUDctEngineSlots) return nullptr;
    return g_slots[h - 1];
}

// Position of the dictionary in the engine's list, or -1.
int place(const CUDctEngine& e, int16_t d) {
    // Scans only the first count entries, so positions past count never match.
    for (int i = 0; i < e.count; ++i)
        if (e.dictionaries[i] == d) return i;
    return -1;
}

// Handle 0 stands for "the first loaded dictionary" in the registry, never
// for a dictionary of an engine.
bool registered(int16_t d) { return d > 0 && UDctRegFind(d) != 0; }

// The membership test: -1 when not loaded, -11 for a bad engine, -1 when
// not in its list; *at gets the list position.
UDctError member(int16_t engine, int16_t d, CUDctEngine** e, int* at) {
    // The registry is checked first, so an unloaded dictionary reports not loaded even when the
    // engine handle is also bad.
    if (!registered(d)) return kUDctNotLoaded;
    *e = engineOf(engine);
    if (!*e) return kUDctBadEngine;
    *at = place(**e, d);
    return *at < 0 ? kUDctNotLoaded : kUDctOk;
}

// Stays 0 when the registry call leaves it unset, so an unknown handle counts as held by nobody.
int16_t refCount(int16_t d) {
    int16_t n = 0;
    UDctRegGetRefCount(d, &n);
    return n;
}

// One engine lets go of a dictionary; the last one frees it.
void release(const CUDctEngine& e, int16_t d) {
    // A count of 0 or 1 means this engine is the last holder, so the dictionary is freed with this
    // engine's allocator; otherwise only its registry status is updated with (-1, 0) and it stays
    // loaded for the other engines.
    if (refCount(d) <= 1)
        UDctFreeDict(&e.allocator, d);
    else
        UDctRegSetStatus(d, -1, 0);
}

// An edit needs a dictionary no other engine holds.
UDctError editable(int16_t engine, int16_t d, CUDctEngine** e) {
    int at = 0;
    if (UDctError r = member(engine, d, e, &at); r != kUDctOk) return r;
    // Membership errors come first; a shared dictionary is refused even though this engine holds
    // it.
    return refCount(d) > 1 ? kUDctShared : kUDctOk;
}

// Writes the low bytes of v, least significant first: for v = 0x1234 and bytes = 2 it writes 0x34,
// then 0x12.
void putLe(char* out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

uint32_t getLe(const char* in, int bytes) {
    uint32_t v = 0;
    // Each char passes through uint8_t first so a byte of 0x80 or above is not sign-extended into
    // the high bits.
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(in[i])) << (8 * i);
    return v;
}

}  // namespace

UDctError UDctOpenEngine(int16_t capacity, const UDctAllocatorSet* set) {
    if (!g_started) {
        memset(g_slots, 0, sizeof g_slots);
        g_open = 0;
        g_started = true;
    }
    // The lowest free slot is taken, so a closed handle number is reused by the next open.
    int slot = 0;
    while (slot < kUDctEngineSlots && g_slots[slot]) ++slot;
    if (slot == kUDctEngineSlots) return kUDctNoEngineSlot;
    void* p = set && set->alloc ? set->alloc(set->allocTag, sizeof(CUDctEngine), 1) : UDctAlloc(sizeof(CUDctEngine));
    if (!p) return kUDctNoMemory;
    auto* e = static_cast<CUDctEngine*>(p);
    memset(e, 0, sizeof *e);
    // A capacity outside 1..kUDctEngineList falls back to kUDctEngineList, so 0 or a negative
    // request gives the full list.
    e->capacity = capacity < 1 || capacity > kUDctEngineList ? kUDctEngineList : capacity;
    // The whole set is copied, and this copy is what later loads, frees and the final close use.
    if (set) e->allocator = *set;
    g_slots[slot] = e;
    ++g_open;
    // The handle travels as the error type, so a positive result is a handle: the first engine in
    // an empty table gets slot 0 and handle 1.
    return static_cast<UDctError>(slot + 1);
}

UDctError UDctCloseEngine(int16_t engine) {
    CUDctEngine* e = engineOf(engine);
    if (!e) return kUDctBadEngine;
    // Dictionaries are released before the record is freed because release reads the engine's
    // allocator.
    for (int i = 0; i < e->count; ++i) release(*e, e->dictionaries[i]);
    g_slots[engine - 1] = nullptr;
    --g_open;
    if (e->allocator.free)
        e->allocator.free(e->allocator.freeTag, e);
    else
        UDctFree(e);
    return kUDctOk;
}

UDctError UDctLoadIntoEngine(int16_t engine, const char* path, int16_t mode) {
    CUDctEngine* e = engineOf(engine);
    if (!e) return kUDctBadEngine;
    // Room in the list is checked before anything is loaded.
    if (e->count >= e->capacity) return kUDctListFull;
    // Only mode -1, the built-in template, may come without a path.
    if (!path && mode != -1) return kUDctBadFormat;
    int16_t d = 0;
    const UDctError r = UDctLoad(&e->allocator, path, mode, &d);
    // Non-negative results include both a fresh load and kUDctNameLoaded, where d is the handle of
    // the dictionary already loaded under that name.
    if (r < 0) return r;
    if (d < 0) d = static_cast<int16_t>(-d);
    // The duplicate check can run only after loading, since only then is the handle known.
    if (place(*e, d) >= 0) return kUDctInList;
    e->dictionaries[e->count] = d;
    e->enabled[e->count] = 1;
    ++e->count;
    if (r == kUDctNameLoaded) UDctRegSetStatus(d, -1, 1);
    return d;
}

UDctError UDctUnloadFromEngine(int16_t engine, int16_t dict) {
    CUDctEngine* e = nullptr;
    int at = 0;
    if (UDctError r = member(engine, dict, &e, &at); r != kUDctOk) return r;
    release(*e, dict);
    // Entries after the removed one move down a place, keeping list order and each entry's flag.
    for (int i = at; i + 1 < e->count; ++i) {
        e->dictionaries[i] = e->dictionaries[i + 1];
        e->enabled[i] = e->enabled[i + 1];
    }
    --e->count;
    e->dictionaries[e->count] = 0;
    e->enabled[e->count] = 0;
    return kUDctOk;
}

UDctError UDctSetEngineStatus(int16_t engine, int16_t dict, int16_t on) {
    CUDctEngine* e = nullptr;
    int at = 0;
    if (UDctError r = member(engine, dict, &e, &at); r != kUDctOk) return r;
    // Any non-zero on is stored as 1.
    e->enabled[at] = on != 0 ? 1 : 0;
    return kUDctOk;
}

UDctError UDctGetEngineStatus(int16_t engine, int16_t dict, int16_t* status) {
    CUDctEngine* e = nullptr;
    int at = 0;
    if (UDctError r = member(engine, dict, &e, &at); r != kUDctOk) return r;
    if (!status) return kUDctNotFound;
    *status = e->enabled[at];
    return kUDctOk;
}

UDctError UDctSetMaster(int16_t engine, int16_t dict) {
    CUDctEngine* e = nullptr;
    int at = 0;
    if (UDctError r = member(engine, dict, &e, &at); r != kUDctOk) return r;
    // The dictionary moves to the front and the entries before it shift down one place: for a list
    // A, B, C, making C master gives C, A, B, and its flag moves with it.
    const int16_t on = e->enabled[at];
    for (int i = at; i > 0; --i) {
        e->dictionaries[i] = e->dictionaries[i - 1];
        e->enabled[i] = e->enabled[i - 1];
    }
    e->dictionaries[0] = dict;
    e->enabled[0] = on;
    return kUDctOk;
}

UDctError UDctRetrieve(int16_t engine, int16_t dict, int16_t entry, int16_t exact, char* word, char* transcription,
                       int16_t* length) {
    // length is cleared before any check, so every failure leaves it at 0 when it is given.
    if (length) *length = 0;
    CUDctEngine* e = nullptr;
    int at = 0;
    if (UDctError r = member(engine, dict, &e, &at); r != kUDctOk) return r;
    if (!word || !transcription || !length) return kUDctNotFound;
    transcription[0] = '\0';
    int32_t wordLength = 0;
    const UDctError r = UDctLookup(&e->allocator, dict, entry, &wordLength, exact, word, transcription);
    // On success the length is that of the transcription text, not of the word.
    if (r == kUDctOk) *length = static_cast<int16_t>(strlen(transcription));
    return r;
}

UDctError UDctSearch(int16_t engine, int16_t* dict, int16_t exact, char* word, char* transcription,
                     int16_t* length) {
    if (length) *length = 0;
    if (transcription) transcription[0] = '\0';
    CUDctEngine* e = engineOf(engine);
    if (!e || !dict || !word || !transcription || !length) return kUDctNotFound;
    // Enabled dictionaries are tried in list order, so the master is searched first and the first
    // positive lookup wins; *dict then names the one that matched, and after a miss it holds the
    // last enabled one tried.
    for (int i = 0; i < e->count; ++i) {
        if (!e->enabled[i]) continue;
        *dict = e->dictionaries[i];
        int32_t wordLength = 0;
        if (UDctLookup(&e->allocator, *dict, 0, &wordLength, exact, word, transcription) > 0) {
            *length = static_cast<int16_t>(strlen(transcription));
            return kUDctOk;
        }
        // Cleared between attempts so a failed lookup leaves no partial text behind.
        transcription[0] = '\0';
    }
    return kUDctNotFound;
}

UDctError UDctEngineDelete(int16_t engine, int16_t dict, const char* word) {
    CUDctEngine* e = nullptr;
    // Edits need the dictionary in this engine and held by no other engine.
    if (UDctError r = editable(engine, dict, &e); r != kUDctOk) return r;
    if (!word) return kUDctNotFound;
    return UDctDeleteEntry(&e->allocator, dict, 0, 0, word);
}

UDctError UDctEngineAdd(int16_t engine, int16_t dict, const char* word, const char* transcription, int16_t length) {
    CUDctEngine* e = nullptr;
    if (UDctError r = editable(engine, dict, &e); r != kUDctOk) return r;
    return UDctAddEntry(&e->allocator, dict, word, transcription, length);
}

UDctError UDctEngineSave(int16_t engine, int16_t dict, const char* path, int16_t asText) {
    CUDctEngine* e = nullptr;
    if (UDctError r = editable(engine, dict, &e); r != kUDctOk) return r;
    if (!path) return kUDctBadFormat;
    return UDctSave(&e->allocator, dict, path, asText);
}

UDctError UDctEngineGetInfo(int16_t engine, int16_t dict, char* out) {
    CUDctEngine* e = nullptr;
    int at = 0;
    if (UDctError r = member(engine, dict, &e, &at); r != kUDctOk) return r;
    // Reading info needs only membership, so a shared dictionary can still be read.
    if (!out) return kUDctNotFound;
    UDctInfo info{};
    if (UDctError r = UDctGetInfo(&e->allocator, dict, &info); r != kUDctOk) return r;
    // out must have room for kUDctInfoRecordSize bytes.
    UDctWriteInfoRecord(info, out);
    return kUDctOk;
}

UDctError UDctEngineSetInfo(int16_t engine, int16_t dict, const UDctInfo* info) {
    CUDctEngine* e = nullptr;
    if (UDctError r = editable(engine, dict, &e); r != kUDctOk) return r;
    return UDctSetInfo(&e->allocator, dict, info);
}

UDctError UDctGenerate(const char* source, const char* target, int16_t maxEntries) {
    if (!source || !target) return kUDctBadFormat;
    // Compiling needs no engine or loaded dictionary and passes a null allocator set.
    return UDctCompile(nullptr, source, target, maxEntries);
}

void UDctWriteInfoRecord(const UDctInfo& info, char* out) {
    // Zero-filled first so the gaps and unused field ends read as zero; language sits at 0, name
    // at 40, date at 80, description at 120, then entry count (4 bytes), maximum length and
    // reference count (2 bytes each), little-endian at 200, 204 and 206.
    memset(out, 0, kUDctInfoRecordSize);
    memcpy(out, info.language, sizeof info.language);
    memcpy(out + 40, info.name, sizeof info.name);
    memcpy(out + 80, info.date, sizeof info.date);
    memcpy(out + 120, info.description, sizeof info.description);
    putLe(out + 200, static_cast<uint32_t>(info.entryCount), 4);
    putLe(out + 204, static_cast<uint16_t>(info.maxLength), 2);
    putLe(out + 206, static_cast<uint16_t>(info.refCount), 2);
}

void UDctReadInfoRecord(const char* in, UDctInfo* info) {
    // Inverse of UDctWriteInfoRecord: text fields are copied as raw bytes with no terminator
    // added, and the 2-byte numbers come back signed.
    memcpy(info->language, in, sizeof info->language);
    memcpy(info->name, in + 40, sizeof info->name);
    memcpy(info->date, in + 80, sizeof info->date);
    memcpy(info->description, in + 120, sizeof info->description);
    info->entryCount = static_cast<int32_t>(getLe(in + 200, 4));
    info->maxLength = static_cast<int16_t>(getLe(in + 204, 2));
    info->refCount = static_cast<int16_t>(getLe(in + 206, 2));
}

void UDctEngineShutdown() {
    // Every slot is closed, with empty ones just reporting a bad handle, before handle 0 goes to
    // UDctFreeDict for the registry.
    if (g_started)
        for (int16_t h = 1; h <= kUDctEngineSlots; ++h) UDctCloseEngine(h);
    UDctFreeDict(nullptr, 0);
    g_started = false;
}

// Null before the first open, after shutdown, and for any bad handle.
const CUDctEngine* UDctEngineAt(int16_t engine) { return g_started ? engineOf(engine) : nullptr; }
