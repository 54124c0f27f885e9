/*
 * Shared pipeline steps that work on track tables and modules. G2pSwsCheckEmptyInput turns an
 * all-space raw track into a string track and reports that there is nothing to transcribe.
 * G2pSwsSumCounts and G2pSwsBalanceCounts share module->countSum: the sum must be stored first so
 * that the balance step can compare against it. Wide text is narrowed to Windows-1252 bytes, and
 * each byte is expanded through a caller's table into internal text; G2pWideTextToTrack uses this
 * to replace a UTF-16 source track with a byte target track.
 */
#include "g2plang/pipeline.h"

#include <cstring>

namespace {

// Only the first binding with the counts id is considered; if its item or data is missing, the
// result is null and later bindings are never searched.
const G2pBinding* countBinding(const G2pModule* module) {
    if (!module || !module->list) return nullptr;
    for (int i = 0; i < module->list->count; ++i) {
        const G2pBinding& b = module->list->bindings[i];
        if (b.id == kG2pTrackCounts) return b.item && b.item->data ? &b : nullptr;
    }
    return nullptr;
}

// Sums the count bytes over the list's 1-based span first..last, skipping positions below 1 and
// stopping at the track's capacity; e.g. first 0, last 3 sums c[0..2].
uint32_t spanSum(const G2pModule* module, const G2pBinding& b) {
    const auto* c = static_cast<const uint8_t*>(b.item->data);
    uint32_t sum = 0;
    for (int p = module->list->first; p <= module->list->last && p <= b.item->capacity; ++p)
        if (p >= 1) sum += c[p - 1];
    return sum;
}

// Windows-1252 0x80..0x9F; 0 where the byte has no character.
constexpr char16_t kAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

// A missing raw track counts as OK. A raw track that is empty or holds only spaces is retyped to a
// string track and reported as having nothing to transcribe.
G2pErrorCode G2pSwsCheckEmptyInput(CTrackTable* table) {
    G2pTrackItem* item;
    uint16_t cap;
    if (CTrackTable::Get(table, kG2pTrackRaw, &item, &cap) != kG2pOk) return kG2pOk;
    const auto* t = static_cast<const uint8_t*>(item->data);
    for (int i = 0; i < item->length && i < item->capacity; ++i)
        if (t[i] != ' ') return kG2pOk;
    CTrackTable::Retype(table, kG2pTrackRaw, kG2pTrackString);
    return kG2pNothingToTranscribe;
}

G2pErrorCode G2pSwsSumCounts(G2pModule* module) {
    const G2pBinding* b = countBinding(module);
    if (!b) return kG2pInternalError;
    module->countSum = spanSum(module, *b);
    return kG2pOk;
}

// A drop in the span's total is moved onto the last position, so no count is lost; e.g. countSum 7
// and now 5 adds 2 to c[last-1]. Any rise in the total is an error.
G2pErrorCode G2pSwsBalanceCounts(G2pModule* module) {
    const G2pBinding* b = countBinding(module);
    if (!b) return kG2pInternalError;
    const uint32_t now = spanSum(module, *b);
    if (now > module->countSum) return kG2pInternalError;
    if (now == module->countSum) return kG2pOk;
    const int last = module->list->last;
    // Markers with no position left to carry them would be lost unseen.
    if (last < 1 || last < module->list->first || last > b->item->capacity) return kG2pInternalError;
    auto* c = static_cast<uint8_t*>(b->item->data);
    c[last - 1] = uint8_t(c[last - 1] + (module->countSum - now));
    return kG2pOk;
}

// Code points 0..0x7F and 0xA0..0xFF map to the same byte. Other characters are looked up in
// kAnsiHigh, whose index i stands for byte 0x80+i (0x2026 is at index 5 and gives 0x85).
bool G2pWideCharToAnsi(char16_t code, uint8_t* out) {
    if (code <= 0x7F || (code >= 0xA0 && code <= 0xFF)) {
        *out = uint8_t(code);
        return true;
    }
    for (int i = 0; i < 32; ++i)
        if (kAnsiHigh[i] && kAnsiHigh[i] == code) {
            *out = uint8_t(0x80 + i);
            return true;
        }
    switch (code) {
    // These code units pass through as the same byte instead of failing.
    case 0x80: case 0x81: case 0x8D: case 0x8E: case 0x8F: case 0x90: case 0x9D: case 0x9E:
        *out = uint8_t(code);
        return true;
    case 0x20A0:
        *out = 0x80;
        return true;
    default:
        return false;
    }
}

// Each character goes byte → table string, and the strings are joined. A character with no byte or
// no table entry is dropped and marked -1 in positionMap, which holds two equal entries per
// character: the output offset of its text. Writing stops once a string plus the final 0 no longer
// fits, but p keeps counting, so *size always reports the full need including the 0. Example: with
// size 4 and texts "ab" and "c", 0+2<4 and then 2+1<4 both fit, buffer[3]=0 and *size=4.
G2pErrorCode G2pWideTextToInternal(G2pAnsiTextTable table, const char16_t* wideText, uint32_t* size,
                                   char* buffer, int32_t* positionMap) {
    if (!table || !wideText || !size) return kG2pNullArgument;
    uint64_t p = 0;
    bool fits = buffer && *size != 0, dropped = false;
    for (size_t i = 0; wideText[i] != 0; ++i) {
        uint8_t b;
        const char* text = G2pWideCharToAnsi(wideText[i], &b) ? table[b] : nullptr;
        if (positionMap) positionMap[2 * i] = positionMap[2 * i + 1] = text ? int32_t(p) : -1;
        if (!text) {
            dropped = true;
            continue;
        }
        const size_t n = std::strlen(text);
        if (fits && p + n < *size) std::memcpy(buffer + p, text, n);
        else fits = false;
        p += n;
        // Stops before the total grows past what *size can report.
        if (p >= UINT32_MAX) return kG2pTextTooSmall;
    }
    if (fits) {
        buffer[p] = 0;
        *size = uint32_t(p + 1);
        return dropped ? kG2pTextCharsDropped : kG2pOk;
    }
    // The buffer is zeroed so that a caller never reads a partial text without its terminating 0.
    if (buffer) std::memset(buffer, 0, *size);
    *size = uint32_t(p + 1);
    return kG2pTextTooSmall;
}

// Converts a source track of 2-byte units into a target track of 1-byte units and removes the
// source. A missing source track is not an error.
G2pErrorCode G2pWideTextToTrack(G2pAnsiTextTable table, G2pModule* module, CTrackTable* tracks,
                                int32_t sourceId, int32_t targetId) {
    G2pTrackItem* src;
    uint16_t cap;
    if (CTrackTable::Get(tracks, sourceId, &src, &cap) != kG2pOk) return kG2pOk;
    if (!module || CTrackTable::ElementSize(tracks, sourceId) != 2 ||
        CTrackTable::ElementSize(tracks, targetId) != 1)
        return kG2pInternalError;
    // The conversion reads up to a 0 code unit, which must fit the track.
    if (src->length >= src->capacity) return kG2pBufferTooSmall;
    auto* wide = static_cast<char16_t*>(src->data);
    wide[src->length] = 0;

    // The first guess is 3 bytes per code unit. When it is too small, the first call has already
    // set size to the need p+1; one more byte is added so that the strict p + n < *size test
    // passes on the retry.
    uint32_t size = 3u * src->length;
    char* buffer = static_cast<char*>(G2pHeapAlloc(module->heap, size));
    if (!buffer) return kG2pOutOfMemory;
    G2pErrorCode rc = G2pWideTextToInternal(table, wide, &size, buffer, nullptr);
    if (rc == kG2pTextTooSmall) {
        char* bigger = static_cast<char*>(G2pHeapRealloc(module->heap, buffer, size_t(size) + 1));
        if (!bigger) {
            G2pHeapFree(buffer);
            return kG2pOutOfMemory;
        }
        buffer = bigger;
        size += 1;
        rc = G2pWideTextToInternal(table, wide, &size, buffer, nullptr);
    }
    // Only results with the top bit set stop here; other results, such as dropped characters,
    // still fill the track.
    if (rc & 0x80000000u) {
        G2pHeapFree(buffer);
        return rc;
    }
    const uint32_t length = size - 1;
    G2pTrackItem* dst;
    // The room is the existing target's capacity, otherwise the list's capacity, otherwise the
    // global span capacity.
    const uint16_t room = CTrackTable::Get(tracks, targetId, &dst, &cap) == kG2pOk
                              ? dst->capacity
                              : (module->list ? module->list->capacity : G2pGetSpanCapacity());
    if (length + 1 > room) {
        G2pHeapFree(buffer);
        return kG2pBufferTooSmall;
    }
    // The source is removed only after the target has been fetched, so it survives if adding the
    // target fails.
    CTrackTable::Add(tracks, targetId, room);
    if (CTrackTable::Get(tracks, targetId, &dst, &cap) != kG2pOk) {
        G2pHeapFree(buffer);
        return kG2pTrackMissing;
    }
    CTrackTable::Remove(tracks, sourceId);
    // The copy includes the terminating 0, which is why length + 1 had to fit in room.
    std::memcpy(dst->data, buffer, size_t(length) + 1);
    dst->length = uint16_t(length);
    G2pHeapFree(buffer);
    return kG2pOk;
}
