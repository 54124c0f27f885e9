/*
 * The two drivers behind the module table's grapheme and phoneme-string slots, written once and
 * steered by a G2pSwsDriverHooks value. Each begins the rule context, binds tracks to work slots 0
 * to 5, fills the span from them, runs the rule program over the span, writes the span back and
 * ends through finish. Once the context has begun, every return goes through finish, so the
 * release hook and the context end run on error roads too. The Swedish entry points pass kSwedish;
 * the With forms take another language's hooks.
 */
#include <cstring>

#include "g2psws/sws.h"

namespace {

// Ends the context on every road out of a driver.
G2pErrorCode finish(const G2pSwsDriverHooks& hooks, G2pModule* module, G2pErrorCode rc) {
    // The hook runs first, while the context it may read still exists.
    if (hooks.release) hooks.release(module);
    G2pRuleContextEnd(module);
    return rc;
}

// Only the top bit marks an error: 0x800E0085 is one, while 0 and a positive length such as the
// one G2pSwsApplySayAs returns are not.
bool isError(G2pErrorCode rc) { return (rc & 0x80000000u) != 0; }

// G2pSwsApplySayAs's result, a new length or an error, is not passed on; the grapheme driver gets
// kG2pOk whatever it was.
G2pErrorCode applySayAs(CTrackTable* table) {
    G2pSwsApplySayAs(table);
    return kG2pOk;
}

// Conversion failures return before the raw track is retyped; any non-error value from the
// conversion becomes kG2pOk.
G2pErrorCode takeSwedishText(G2pModule* module, CTrackTable* table) {
    const G2pErrorCode rc = G2pSwsWideTextToTrack(module, table, kG2pTrackWideText, kG2pTrackRaw);
    if (isError(rc)) return rc;
    G2pRetypeTrackStep(table, kG2pTrackRaw, kG2pTrackString);
    return kG2pOk;
}

// Say-as preparation, Swedish text intake, no extra slot binds, no release hook, and the old
// annotation track removed before renaming.
const G2pSwsDriverHooks kSwedish = {&applySayAs, &takeSwedishText, nullptr, nullptr, nullptr, true};

}  // namespace

// The error-text slot is empty in this build.
const G2pModuleTable kG2pSwsModuleTable =
    G2pMakeModuleTable(nullptr, &G2pSwsDriveGraphemes, &G2pSwsDrivePhonemeString);

G2pErrorCode G2pSwsDriveGraphemes(G2pModule* module, CTrackTable* table) {
    return G2pSwsDriveGraphemesWith(kSwedish, module, table);
}

G2pErrorCode G2pSwsDrivePhonemeString(G2pModule* module, CTrackTable* table) {
    return G2pSwsDrivePhonemeStringWith(kSwedish, module, table);
}

G2pErrorCode G2pSwsDriveGraphemesWith(const G2pSwsDriverHooks& hooks, G2pModule* module, CTrackTable* table) {
    if (!module || !table) return kG2pNullArgument;
    // A nonzero code for empty input returns before any context exists, so finish is not needed.
    if (G2pErrorCode rc = G2pSwsCheckEmptyInput(table)) return rc;
    // Runs before the raw track is retyped to the string track below, so say-as codes land in the
    // text the rules read; the hook's result is not checked.
    if (hooks.prepare) hooks.prepare(table);
    G2pErrorCode rc = G2pRuleContextBegin(module);
    // Begin failed, so there is no context to end and finish is skipped.
    if (rc != kG2pOk) return rc;
    G2pRetypeTrackStep(table, kG2pTrackRaw, kG2pTrackString);
    // With an annotation track present, it feeds slot 1 and the grapheme track is read as input
    // into slot 0; without it, the plain string feeds slot 1 and slot 0 becomes the grapheme
    // output.
    if (CTrackTable::Find(table, kG2pTrackHtPlus, nullptr)) {
        if ((rc = G2pBindInputTrack(module, table, kG2pTrackHtPlus, 1)) != kG2pOk ||
            (rc = G2pBindInputTrack(module, table, kG2pTrackGraphemes, 0)) != kG2pOk)
            return finish(hooks, module, rc);
    } else if ((rc = G2pBindInputTrack(module, table, kG2pTrackString, 1)) != kG2pOk ||
               (rc = G2pBindOutputTrack(module, table, kG2pTrackGraphemes, 0)) != kG2pOk) {
        return finish(hooks, module, rc);
    }
    // The chain stops at the first failing step with its code in rc. The count track is derived
    // before it can be bound as input slot 5, and the span is built only once all six slots are
    // bound.
    if ((rc = G2pBindOutputTrack(module, table, kG2pTrackPos, 2)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackMorph, 3)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackInton, 4)) != kG2pOk ||
        (hooks.bindGraphemeExtras && (rc = hooks.bindGraphemeExtras(module, table)) != kG2pOk) ||
        (rc = G2pDeriveCountTrack(module, table)) != kG2pOk ||
        (rc = G2pBindInputTrack(module, table, kG2pTrackCounts, 5)) != kG2pOk ||
        (rc = G2pSpanFromTracks(module)) != kG2pOk || (rc = G2pSwsSumCounts(module)) != kG2pOk)
        return finish(hooks, module, rc);
    // Any nonzero result from the rule run is reported as kG2pInternalError.
    if (G2pOverSpan(module, [&](int16_t* f, int16_t* l) { return G2pRunGraphemeRules(module, f, l); }) != 0)
        return finish(hooks, module, kG2pInternalError);
    if ((rc = G2pSwsBalanceCounts(module)) != kG2pOk) return finish(hooks, module, rc);
    // The span goes back to the tracks before the index track is derived from them.
    G2pSpanToTracks(module);
    G2pDeriveIndexTrack(module, table);
    return finish(hooks, module, kG2pOk);
}

G2pErrorCode G2pSwsDrivePhonemeStringWith(const G2pSwsDriverHooks& hooks, G2pModule* module, CTrackTable* table) {
    if (!module || !table) return kG2pNullArgument;
    G2pErrorCode rc = G2pRuleContextBegin(module);
    if (rc != kG2pOk) return rc;
    // The text is taken after the context begins, so a failure here still ends it.
    if ((rc = hooks.takeText(module, table)) != kG2pOk) return finish(hooks, module, rc);
    // Checked before any binding, so it records whether the caller supplied an index track.
    const bool indexed = CTrackTable::Find(table, kG2pTrackIndex, nullptr);
    if ((rc = G2pBindInputTrack(module, table, kG2pTrackString, 1)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackGraphemes, 0)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackPos, 2)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackMorph, 3)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackInton, 4)) != kG2pOk ||
        (hooks.bindPhonemeExtras && (rc = hooks.bindPhonemeExtras(module, table)) != kG2pOk))
        return finish(hooks, module, rc);
    // Without an index the rules write counts into slot 5; with one, counts are derived from the
    // tracks and read as input.
    if (!indexed) rc = G2pBindOutputTrack(module, table, kG2pTrackCounts, 5);
    else if ((rc = G2pDeriveCountTrack(module, table)) == kG2pOk)
        rc = G2pBindInputTrack(module, table, kG2pTrackCounts, 5);
    if (rc != kG2pOk || (rc = G2pSpanFromTracks(module)) != kG2pOk) return finish(hooks, module, rc);
    if (G2pOverSpan(module, [&](int16_t* f, int16_t* l) { return G2pRunPhonemeRules(module, f, l); }) != 0)
        return finish(hooks, module, kG2pInternalError);
    // Removing the old annotation track first keeps two tracks from holding its id when the
    // grapheme track is renamed to it.
    if (hooks.replaceHtPlus) CTrackTable::Remove(table, kG2pTrackHtPlus);
    G2pRetypeTrackStep(table, kG2pTrackGraphemes, kG2pTrackHtPlus);
    if (indexed) G2pDeriveIndexTrack(module, table);
    G2pSpanToTracks(module);
    return finish(hooks, module, kG2pOk);
}

G2pErrorCode G2pSwsConvertWideText(const char16_t* wideText, uint32_t* size, char* buffer, int32_t* positionMap) {
    return G2pWideTextToInternal(G2pSwsAnsiTextTable(), wideText, size, buffer, positionMap);
}

G2pErrorCode G2pSwsWideTextToTrack(G2pModule* module, CTrackTable* table, int32_t sourceId, int32_t targetId) {
    return G2pWideTextToTrack(G2pSwsAnsiTextTable(), module, table, sourceId, targetId);
}

// The copy's own result is dropped; callers always see 0.
int G2pSwsCopyPhonemeTrack(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    G2pCopyPhonemeTrack(ctx, first, last);
    return 0;
}

// A null context is ignored and still reports kG2pOk.
G2pErrorCode G2pSwsSetContextHeap(G2pRuleContext* ctx, int32_t heap) {
    if (ctx) ctx->heap = heap;
    return kG2pOk;
}
