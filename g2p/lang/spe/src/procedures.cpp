/*
 * Implements module B's rule procedures, each rewriting one or two work slots over the focus, plus
 * the eight-slot padding used by lexicon lookups. Each procedure fetches its slot buffers first
 * and returns true without changing anything when one of them is unbound. overFocus clamps the
 * 1-based focus to the context capacity and passes 0-based indexes to the per-position step.
 */
#include <algorithm>

#include "g2p/lexicon.h"
#include "g2pspe/spe.h"

namespace {

// Runs f(position index) over the focus where every slot named is bound;
// positions outside the context's capacity are left alone.
template <typename F>
bool overFocus(G2pRuleContext* ctx, const int16_t* first, const int16_t* last, F f) {
    // A missing context or bound is not reported as a failure; the procedure still returns true.
    if (!ctx || !first || !last) return true;
    // Example: first 0 and last 120 with capacity 100 visit positions 1..100, which are indexes
    // 0..99. When first is greater than last, nothing is visited.
    const int lo = std::max<int>(*first, 1), hi = std::min<int>(*last, ctx->capacity);
    for (int p = lo; p <= hi; ++p) f(p - 1);
    return true;
}

}  // namespace

bool G2pSpeBlankToFillProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    uint8_t* pos = G2pSlotBuffer(ctx, 2);
    return !pos || overFocus(ctx, first, last, [&](int i) {
        if (pos[i] == ' ') pos[i] = kG2pEmpty;
    });
}

bool G2pSpeCopyFillProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    uint8_t *pos = G2pSlotBuffer(ctx, 2), *s7 = G2pSlotBuffer(ctx, 7);
    return !pos || !s7 || overFocus(ctx, first, last, [&](int i) {
        if (pos[i] == kG2pEmpty) s7[i] = kG2pEmpty;
    });
}

bool G2pSpeClearIntonationProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    uint8_t* in = G2pSlotBuffer(ctx, 4);
    return !in || overFocus(ctx, first, last, [&](int i) {
        // Only the bytes 0x1E and 0x1F survive; every other intonation byte in the focus becomes
        // empty.
        if (in[i] != 0x1E && in[i] != 0x1F) in[i] = kG2pEmpty;
    });
}

bool G2pSpeClearPosProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    uint8_t* pos = G2pSlotBuffer(ctx, 2);
    return !pos || overFocus(ctx, first, last, [&](int i) { pos[i] = kG2pEmpty; });
}

bool G2pSpeTakeSpeL6Proc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    uint8_t *ph = G2pSlotBuffer(ctx, 1), *l6 = G2pSlotBuffer(ctx, 6);
    return !ph || !l6 || overFocus(ctx, first, last, [&](int i) {
        // SpeL6 moves into the phoneme slot and 0x1E is left behind in SpeL6, as procedure 52
        // requires.
        ph[i] = l6[i];
        l6[i] = 0x1E;
    });
}

bool G2pSpeClearMorphologyProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    uint8_t* morph = G2pSlotBuffer(ctx, 3);
    return !morph || overFocus(ctx, first, last, [&](int i) { morph[i] = kG2pEmpty; });
}

int16_t G2pSpeLexPadTracks(G2pWorkTracks* w, int16_t, int16_t last) {
    // The shared padding runs over every work slot the record has: all eight.
    return G2pLexPadTracks(w, last);
}
