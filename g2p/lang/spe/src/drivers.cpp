/*
 * Provides the Spanish drivers by handing Spanish hooks to the shared Swedish driver frame. One
 * hook converts wide text into the string track. One binds the SpeL6 output track to work slot 6
 * and gives slots 7 and 8 scratch buffers. One gives slots 6, 7 and 8 scratch buffers, and one
 * frees them. Scratch buffers come from a swappable heap, and each is recorded as a bit in the
 * work record's scratch mask, so freeing only touches buffers allocated here. The module table
 * exposes the grapheme and phoneme-string drivers built on these hooks.
 */
#include <cstring>

#include "g2psws/sws.h"
#include "g2pspe/spe.h"

namespace {

const G2pSpeScratchHeap kModuleHeap = {&G2pHeapAlloc, &G2pHeapFree};
// This pointer is global to the module. G2pSpeSetScratchHeap points it back at the module heap
// when it is given null.
const G2pSpeScratchHeap* gScratch = &kModuleHeap;

bool isScratchSlot(int slot) { return slot >= 6 && slot <= 8; }

// Frees the scratch buffers on every road out.
void releaseScratch(G2pModule* module) {
    for (int s = 6; s <= 8; ++s) G2pSpeFreeWorkTrack(module, s);
}

G2pErrorCode addWorkTracks(G2pModule* module, std::initializer_list<int> slots) {
    for (int s : slots)
        if (G2pErrorCode rc = G2pSpeAddWorkTrack(module, s)) return rc;
    return kG2pOk;
}

// Only codes with the top bit set count as failures. A nonzero status without that bit does not
// stop takeSpanishText.
bool isError(G2pErrorCode rc) { return (rc & 0x80000000u) != 0; }

G2pErrorCode bindSpeL6(G2pModule* module, CTrackTable* table) {
    // Slot 6 receives the SpeL6 track itself, so only slots 7 and 8 need scratch buffers.
    if (G2pErrorCode rc = G2pBindOutputTrack(module, table, kG2pTrackSpeL6, 6)) return rc;
    return addWorkTracks(module, {7, 8});
}

G2pErrorCode bindScratch(G2pModule* module, CTrackTable*) { return addWorkTracks(module, {6, 7, 8}); }

// Track 8 gives way to the text only when there is one to take its place.
G2pErrorCode takeSpanishText(G2pModule* module, CTrackTable* table) {
    const G2pErrorCode rc = G2pSpeWideTextToTrack(module, table, kG2pTrackWideText, kG2pTrackRaw);
    if (isError(rc)) return rc;
    // The raw track is checked before the string track is removed, so when no text arrives the
    // existing track 8 is left untouched.
    if (!CTrackTable::Find(table, kG2pTrackRaw, nullptr)) return kG2pTrackNotFound;
    CTrackTable::Remove(table, kG2pTrackString);
    return CTrackTable::Retype(table, kG2pTrackRaw, kG2pTrackString);
}

const G2pSwsDriverHooks kSpanish = {nullptr, &takeSpanishText, &bindSpeL6, &bindScratch, &releaseScratch, false};

}  // namespace

const G2pModuleTable kG2pSpeModuleTable =
    G2pMakeModuleTable(nullptr, &G2pSpeDriveGraphemes, &G2pSpeDrivePhonemeString);

void G2pSpeSetScratchHeap(const G2pSpeScratchHeap* heap) { gScratch = heap ? heap : &kModuleHeap; }

G2pErrorCode G2pSpeAddWorkTrack(G2pModule* module, int slot) {
    if (!module || !module->ctx || !module->work || !module->list || !isScratchSlot(slot))
        return kG2pNullArgument;
    // A slot that is already bound, whether to a track or to an earlier buffer, is kept as it is,
    // and no mask bit is set for it.
    if (G2pSlotBuffer(module->ctx, slot)) return kG2pOk;
    const uint16_t capacity = module->list->capacity;
    auto* b = static_cast<uint8_t*>(gScratch->alloc(module->heap, capacity));
    if (!b) return kG2pOutOfMemory;
    // The buffer is blank-filled, so positions no rule writes read as blanks in the result.
    std::memset(b, ' ', capacity);
    G2pBindSlot(module->ctx, slot, b);
    // This bit records that the buffer is owned here; G2pSpeFreeWorkTrack only frees slots whose
    // bit is set.
    module->work->scratch = uint16_t(module->work->scratch | 1u << slot);
    return kG2pOk;
}

G2pErrorCode G2pSpeFreeWorkTrack(G2pModule* module, int slot) {
    if (!module || !module->work || !isScratchSlot(slot)) return kG2pOk;
    G2pWorkTracks* w = module->work;
    if (!(w->scratch & 1u << slot)) return kG2pOk;
    uint8_t*& b = w->slot[G2pSlotIndex(slot)];
    gScratch->free(b);
    b = nullptr;
    w->scratch = uint16_t(w->scratch & ~(1u << slot));
    return kG2pOk;
}

G2pErrorCode G2pSpeGetWorkTrack(G2pRuleContext* ctx, int slot, uint8_t** out) {
    if (out) *out = isScratchSlot(slot) ? G2pSlotBuffer(ctx, slot) : nullptr;
    return kG2pOk;
}

G2pErrorCode G2pSpeDriveGraphemes(G2pModule* module, CTrackTable* table) {
    return G2pSwsDriveGraphemesWith(kSpanish, module, table);
}

G2pErrorCode G2pSpeDrivePhonemeString(G2pModule* module, CTrackTable* table) {
    return G2pSwsDrivePhonemeStringWith(kSpanish, module, table);
}

G2pErrorCode G2pSpeWideTextToTrack(G2pModule* module, CTrackTable* table, int32_t sourceId, int32_t targetId) {
    return G2pWideTextToTrack(G2pSpeAnsiTextTable(), module, table, sourceId, targetId);
}
