#include "g2plang/procedures.h"

#include <cstring>

void G2pFrameLexWord(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    const int f = *first, l = *last;
    if (f < 1 || l < f - 1) return;
    // The interpreter needs the two positions after the focus for its framing.
    if (l + 4 > ctx->capacity - 2) {
        ctx->overflow = 1;
        return;
    }
    for (int s : {1, 0, 2, 3}) {
        uint8_t* b = G2pSlotBuffer(ctx, s);
        if (!b) continue;
        std::memmove(b + f + 1, b + f - 1, size_t(l - f + 1));
        const int end = l + 4;
        if (s == 1) {
            b[f - 1] = 0x10;
            b[f] = 0x17;
            b[end - 2] = 0x17;
            b[end - 1] = 0x10;
        } else {
            b[f - 1] = b[f] = b[end - 2] = b[end - 1] = kG2pEmpty;
        }
    }
    *last = int16_t(l + 4);
}
