#include <cstring>

#include "g2psws/sws.h"
#include "g2pspe/spe.h"

namespace {

const G2pSpeScratchHeap kModuleHeap = {&G2pHeapAlloc, &G2pHeapFree};
const G2pSpeScratchHeap* gScratch = &kModuleHeap;

bool isScratchSlot(int slot) { return slot >= 6 && slot <= 8; }

// Frees the scratch buffers and ends the context on every road out.
G2pErrorCode finish(G2pModule* module, G2pErrorCode rc) {
    for (int s = 6; s <= 8; ++s) G2pSpeFreeWorkTrack(module, s);
    G2pRuleContextEnd(module);
    return rc;
}

G2pErrorCode addWorkTracks(G2pModule* module, std::initializer_list<int> slots) {
    for (int s : slots)
        if (G2pErrorCode rc = G2pSpeAddWorkTrack(module, s)) return rc;
    return kG2pOk;
}

bool isError(G2pErrorCode rc) { return (rc & 0x80000000u) != 0; }

}  // namespace

const G2pModuleTable kG2pSpeModuleTable =
    G2pMakeModuleTable(nullptr, &G2pSpeDriveGraphemes, &G2pSpeDrivePhonemeString);

void G2pSpeSetScratchHeap(const G2pSpeScratchHeap* heap) { gScratch = heap ? heap : &kModuleHeap; }

G2pErrorCode G2pSpeAddWorkTrack(G2pModule* module, int slot) {
    if (!module || !module->ctx || !module->work || !module->list || !isScratchSlot(slot))
        return kG2pNullArgument;
    if (G2pSlotBuffer(module->ctx, slot)) return kG2pOk;
    const uint16_t capacity = module->list->capacity;
    auto* b = static_cast<uint8_t*>(gScratch->alloc(module->heap, capacity));
    if (!b) return kG2pOutOfMemory;
    std::memset(b, ' ', capacity);
    G2pBindSlot(module->ctx, slot, b);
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
    if (!module || !table) return kG2pNullArgument;
    if (G2pErrorCode rc = G2pSwsCheckEmptyInput(table)) return rc;
    G2pErrorCode rc = G2pRuleContextBegin(module);
    if (rc != kG2pOk) return rc;
    G2pRetypeTrackStep(table, kG2pTrackRaw, kG2pTrackString);
    if (CTrackTable::Find(table, kG2pTrackHtPlus, nullptr)) {
        if ((rc = G2pBindInputTrack(module, table, kG2pTrackHtPlus, 1)) != kG2pOk ||
            (rc = G2pBindInputTrack(module, table, kG2pTrackGraphemes, 0)) != kG2pOk)
            return finish(module, rc);
    } else if ((rc = G2pBindInputTrack(module, table, kG2pTrackString, 1)) != kG2pOk ||
               (rc = G2pBindOutputTrack(module, table, kG2pTrackGraphemes, 0)) != kG2pOk) {
        return finish(module, rc);
    }
    if ((rc = G2pBindOutputTrack(module, table, kG2pTrackPos, 2)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackMorph, 3)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackInton, 4)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackSpeL6, 6)) != kG2pOk ||
        (rc = addWorkTracks(module, {7, 8})) != kG2pOk ||
        (rc = G2pDeriveCountTrack(module, table)) != kG2pOk ||
        (rc = G2pBindInputTrack(module, table, kG2pTrackCounts, 5)) != kG2pOk ||
        (rc = G2pSpanFromTracks(module)) != kG2pOk || (rc = G2pSwsSumCounts(module)) != kG2pOk)
        return finish(module, rc);
    if (G2pOverSpan(module, [&](int16_t* f, int16_t* l) { return G2pRunGraphemeRules(module, f, l); }) != 0)
        return finish(module, kG2pInternalError);
    if ((rc = G2pSwsBalanceCounts(module)) != kG2pOk) return finish(module, rc);
    G2pSpanToTracks(module);
    G2pDeriveIndexTrack(module, table);
    return finish(module, kG2pOk);
}

G2pErrorCode G2pSpeDrivePhonemeString(G2pModule* module, CTrackTable* table) {
    if (!module || !table) return kG2pNullArgument;
    G2pErrorCode rc = G2pRuleContextBegin(module);
    if (rc != kG2pOk) return rc;
    rc = G2pSpeWideTextToTrack(module, table, kG2pTrackWideText, kG2pTrackRaw);
    if (isError(rc)) return finish(module, rc);
    // Track 8 gives way to the text only when there is one to take its place.
    if (!CTrackTable::Find(table, kG2pTrackRaw, nullptr)) return finish(module, kG2pTrackNotFound);
    CTrackTable::Remove(table, kG2pTrackString);
    if ((rc = CTrackTable::Retype(table, kG2pTrackRaw, kG2pTrackString)) != kG2pOk) return finish(module, rc);
    const bool indexed = CTrackTable::Find(table, kG2pTrackIndex, nullptr);
    if ((rc = G2pBindInputTrack(module, table, kG2pTrackString, 1)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackGraphemes, 0)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackPos, 2)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackMorph, 3)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackInton, 4)) != kG2pOk ||
        (rc = addWorkTracks(module, {6, 7, 8})) != kG2pOk)
        return finish(module, rc);
    if (!indexed) rc = G2pBindOutputTrack(module, table, kG2pTrackCounts, 5);
    else if ((rc = G2pDeriveCountTrack(module, table)) == kG2pOk)
        rc = G2pBindInputTrack(module, table, kG2pTrackCounts, 5);
    if (rc != kG2pOk || (rc = G2pSpanFromTracks(module)) != kG2pOk) return finish(module, rc);
    if (G2pOverSpan(module, [&](int16_t* f, int16_t* l) { return G2pRunPhonemeRules(module, f, l); }) != 0)
        return finish(module, kG2pInternalError);
    G2pRetypeTrackStep(table, kG2pTrackGraphemes, kG2pTrackHtPlus);
    if (indexed) G2pDeriveIndexTrack(module, table);
    G2pSpanToTracks(module);
    return finish(module, kG2pOk);
}

G2pErrorCode G2pSpeWideTextToTrack(G2pModule* module, CTrackTable* table, int32_t sourceId, int32_t targetId) {
    return G2pWideTextToTrack(G2pSpeAnsiTextTable(), module, table, sourceId, targetId);
}
