#pragma once
// Typed track buffers of one grapheme-to-phoneme instance, the engine's
// 32-bit result codes and their texts, and the engine's heap.
#include <cstddef>
#include <cstdint>

// Bit 31: error; bits 16..23: component; bit 7: general reason (bits 0..6).
using G2pErrorCode = uint32_t;

inline constexpr G2pErrorCode kG2pOk = 0;
inline constexpr G2pErrorCode kG2pTrackMissing = 0x800E0001;
inline constexpr G2pErrorCode kG2pNothingToTranscribe = 0x000E0002;
inline constexpr G2pErrorCode kG2pInternalError = 0x800E0003;
inline constexpr G2pErrorCode kG2pNotImplemented = 0x800E0081;
inline constexpr G2pErrorCode kG2pNullArgument = 0x800E0082;
inline constexpr G2pErrorCode kG2pOutOfMemory = 0x800E0086;
inline constexpr G2pErrorCode kG2pTrackNotFound = 0x801A0001;
inline constexpr G2pErrorCode kG2pTrackPresent = 0x801A0002;
inline constexpr G2pErrorCode kG2pElementSizesDiffer = 0x801A0003;
inline constexpr G2pErrorCode kG2pUnexpectedIndexEntry = 0x801A0080;
inline constexpr G2pErrorCode kG2pTrackNullArgument = 0x801A0082;
inline constexpr G2pErrorCode kG2pTrackOutOfMemory = 0x801A0086;
inline constexpr G2pErrorCode kG2pUnknownHeap = 0x800B0A89;

const char* G2pErrorText(G2pErrorCode code);
const char* G2pGeneralErrorText(G2pErrorCode code);

// The engine's heap: id 10 is the only one.
inline constexpr int32_t kG2pHeapId = 10;
int32_t G2pHeapOpen();
G2pErrorCode G2pHeapCheck(int32_t heap);
void* G2pHeapAlloc(int32_t heap, size_t bytes);
void* G2pHeapRealloc(int32_t heap, void* block, size_t bytes);
void G2pHeapFree(void* block);

// Track ids.
enum G2pTrackId : int32_t {
    kG2pTrackRaw = 6,
    kG2pTrackGraphemes = 7,
    kG2pTrackString = 8,
    kG2pTrackPos = 9,
    kG2pTrackMorph = 10,
    kG2pTrackCounts = 12,
    kG2pTrackExtra = 13,
    kG2pTrackHtPlus = 14,
    kG2pTrackPosWork = 15,
    kG2pTrackInton = 16,
    kG2pTrackWide = 17,
    kG2pTrackIndex = 18,
    kG2pTrackPnWork = 19,
    kG2pTrackWideText = 23,  // UTF-16 text, in the builds that know it
    kG2pTrackSayAs = 39,     // say-as type names a host may hand over
};

inline constexpr uint16_t kG2pInvalidElementSize = 0xFFFF;
inline constexpr size_t kG2pIndexEntrySize = 24;

// Element size of every track id of one build; ids beyond the table and
// entries of kG2pInvalidElementSize are refused by Add and Retype.
inline constexpr int kG2pTrackIdLimit = 40;
struct G2pElementSizes {
    uint16_t size[kG2pTrackIdLimit];
};

// Builds: 1..16 and 20..22 one byte, 17 two, 18 index entries; the wide-text
// builds add 23 of two bytes.
inline constexpr G2pElementSizes G2pMakeElementSizes(bool wideText) {
    G2pElementSizes s{};
    for (int id = 0; id < kG2pTrackIdLimit; ++id)
        s.size[id] = (id >= 1 && id <= 16) || (id >= 20 && id <= 22) ? 1
                     : id == 17 || (wideText && id == 23)           ? 2
                     : id == 18                                      ? uint16_t(kG2pIndexEntrySize)
                                                                     : kG2pInvalidElementSize;
    return s;
}
inline constexpr G2pElementSizes kG2pElementSizesCommon = G2pMakeElementSizes(false);
inline constexpr G2pElementSizes kG2pElementSizesWideText = G2pMakeElementSizes(true);
// The Belgian Dutch and French builds: 1..15, 17 and 20..22 one byte, 18
// two bytes, index entries on 19; 16 is not a track of theirs.
inline constexpr G2pElementSizes G2pMakeShiftedElementSizes() {
    G2pElementSizes s{};
    for (int id = 0; id < kG2pTrackIdLimit; ++id)
        s.size[id] = (id >= 1 && id <= 15) || id == 17 || (id >= 20 && id <= 22) ? 1
                     : id == 18                                                 ? 2
                     : id == 19 ? uint16_t(kG2pIndexEntrySize)
                                : kG2pInvalidElementSize;
    return s;
}
inline constexpr G2pElementSizes kG2pElementSizesShifted = G2pMakeShiftedElementSizes();

struct G2pTrackItem {
    void* data = nullptr;   // capacity elements
    uint16_t length = 0;    // used elements
    int32_t id = 0;
    uint16_t capacity = 0;  // elements
};

struct CTrackTable {
    int32_t heap = 0;
    int32_t reserved = 0;
    uint8_t count = 0;
    G2pTrackItem** items = nullptr;
    const G2pElementSizes* sizes = &kG2pElementSizesCommon;  // of the build that made it

    // The common build's size, and the size in a given table's build.
    static uint16_t ElementSize(int32_t id);
    static uint16_t ElementSize(const CTrackTable* table, int32_t id);
    static G2pErrorCode Create(int32_t reserved, int32_t heap, CTrackTable** out);
    static void Destroy(CTrackTable* table);
    static G2pErrorCode Get(const CTrackTable* table, int32_t id, G2pTrackItem** item,
                            uint16_t* capacity);
    static G2pErrorCode GetCapacity(const CTrackTable* table, int32_t id, uint16_t* capacity);
    static G2pErrorCode Add(CTrackTable* table, int32_t id, uint16_t capacity);
    static G2pErrorCode AddOrResize(CTrackTable* table, int32_t id, uint16_t capacity);
    static G2pErrorCode Append(CTrackTable* table, int32_t id, uint16_t capacity);
    // Frees the track; the last item takes its place.
    static G2pErrorCode Remove(CTrackTable* table, int32_t id);
    static G2pErrorCode Retype(CTrackTable* table, int32_t oldId, int32_t newId);
    static int Find(const CTrackTable* table, int32_t id, int* index);
    static G2pErrorCode Derive(CTrackTable* table, int32_t target);
    static G2pErrorCode IndexToCounts(CTrackTable* table);
};
