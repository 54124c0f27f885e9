/*
 * Frames a word across rule slots with marker bytes so the lexicon interpreter can work on it.
 */
#include "g2plang/procedures.h"

#include <cstring>

// Shifts the focus two places right in each slot and places markers around it. Example: f=3, l=5
// moves the word to 5..7 with markers at 3, 4, 8, 9, and last becomes 9. An invalid focus returns
// true unchanged.
bool G2pFrameLexWordIn(G2pRuleContext* ctx, int16_t* first, int16_t* last, const int* slots, int count) {
    const int f = *first, l = *last;
    if (f < 1 || l < f - 1) return true;
    // The interpreter needs the two positions after the focus for its framing.
    if (l + 4 > ctx->capacity - 2) return false;
    for (int k = 0; k < count; ++k) {
        uint8_t* b = G2pSlotBuffer(ctx, slots[k]);
        if (!b) continue;
        std::memmove(b + f + 1, b + f - 1, size_t(l - f + 1));
        const int end = l + 4;
        if (slots[k] == 1) {
            b[f - 1] = 0x10;
            b[f] = 0x17;
            b[end - 2] = 0x17;
            b[end - 1] = 0x10;
        } else {
            b[f - 1] = b[f] = b[end - 2] = b[end - 1] = kG2pEmpty;
        }
    }
    *last = int16_t(l + 4);
    return true;
}

void G2pFrameLexWord(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    static constexpr int kSlots[] = {1, 0, 2, 3};
    // Running out of room is recorded in ctx->overflow rather than returned.
    if (!G2pFrameLexWordIn(ctx, first, last, kSlots, 4)) ctx->overflow = 1;
}
