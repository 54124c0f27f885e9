/*
 * Looks a word up through the caller's lookup and frame hooks. The focus is tried as is, then with
 * leading and trailing non-word characters cut, then with trailing dots cut one at a time, and
 * finally in lower case. On a hit, the frame is built and the characters cut from the end are
 * written after it again.
 */
#include "g2plang/word_lex.h"

#include <cstdlib>
#include <cstring>

#include "g2p/framework.h"
#include "g2plang/procedures.h"

namespace {

// When national letters are on, bytes 0x80..0xA5 also count as letters.
bool isLetterOrDigit(uint8_t c, bool national) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (national && c >= 0x80 && c <= 0xA5);
}

}  // namespace

bool G2pWordLexCheck(const G2pWordLexWay& way, G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    uint8_t* s1 = G2pSlotBuffer(ctx, 1);
    const int F0 = *first, L0 = *last, cap = ctx->capacity;
    if (!s1 || F0 < 1 || L0 < F0 || L0 > cap) return false;
    auto keptAtStart = [&](uint8_t c) { return isLetterOrDigit(c, way.nationalLetters) || c == '.' || c == '+'; };
    auto keptAtEnd = [&](uint8_t c) { return keptAtStart(c) || c == '='; };

    // The focus of slot 1 as it came, and (when a hit that cannot be framed
    // is a miss) room to put every slot back from the focus on.
    const size_t focus = size_t(L0 - F0 + 1), tail = size_t(cap - F0 + 1);
    // The undo area for slots 0..4, from the focus to capacity, is kept only when a hit that
    // cannot be framed must count as a miss.
    const size_t size = focus + (way.missWhenNoRoom ? 5 * tail : 0);
    uint8_t* block = static_cast<uint8_t*>(std::malloc(size));
    if (!block) return false;
    const uint8_t* saved = block;
    std::memcpy(block, s1 + F0 - 1, focus);
    uint8_t* undo = block + focus;

    // A hit on [f, l] is framed, and the k characters cut from the end follow
    // the frame again.
    auto tryWord = [&](int f, int l, int k) {
        if (l < f) return false;
        if (way.missWhenNoRoom)
            for (int s = 0; s < 5; ++s)
                if (const uint8_t* b = G2pSlotBuffer(ctx, s)) std::memcpy(undo + tail * size_t(s), b + F0 - 1, tail);
        int16_t hf = int16_t(f), hl = int16_t(l);
        if (!way.lookup(ctx, &hf, &hl)) return false;
        bool fits = way.frame(ctx, &hf, &hl);
        if (fits && ctx->overflow) return true;
        // The k characters put back, plus two spare positions, must fit after the frame.
        fits = fits && hl + k <= cap - 2;
        if (!fits && !way.missWhenNoRoom) {
            ctx->overflow = 1;
            return true;
        }
        if (!fits) {
            for (int s = 0; s < 5; ++s)
                if (uint8_t* b = G2pSlotBuffer(ctx, s)) std::memcpy(b + F0 - 1, undo + tail * size_t(s), tail);
            return false;
        }
        for (int j = 0; j < k; ++j) {
            const int p = hl + 1 + j;
            // The cut characters come from the saved focus; e.g. F0=1, L0=6, k=2 copies saved[4]
            // and saved[5], the original positions 5 and 6.
            s1[p - 1] = saved[L0 - k + 1 + j - F0];
            for (int n = 0; n < way.blankCount; ++n)
                if (uint8_t* b = G2pSlotBuffer(ctx, way.blankSlots[n])) b[p - 1] = ' ';
        }
        *first = hf;
        *last = int16_t(hl + k);
        return true;
    };

    bool hit = tryWord(F0, L0, 0);
    int F = F0, L = L0;
    while (!hit && F <= L && !keptAtStart(s1[F - 1])) ++F;
    if (hit || F > L) {
        std::free(block);
        return hit;
    }
    // A single remaining character is kept even if it would otherwise be trimmed.
    if (F != L)
        while (L > F && !keptAtEnd(s1[L - 1])) --L;
    int k = L0 - L, dots = 0;
    // The trimmed form is tried only if something was cut, since the untouched focus has already
    // missed.
    hit = (F != F0 || L != L0) && tryWord(F, L, k);
    // Each trailing dot is cut and retried; dots counts them so the lower-case pass can start from
    // the range before dots were cut.
    while (!hit && L > F && s1[L - 1] == '.') {
        ++dots;
        --L;
        ++k;
        hit = tryWord(F, L, k);
    }
    bool lowered = false;
    // Lowering covers the range before dots were cut and is skipped when only a single dot
    // remains.
    if (!hit && !(F == L && s1[F - 1] == '.'))
        for (int p = F; p <= L + dots; ++p)
            if (s1[p - 1] >= 'A' && s1[p - 1] <= 'Z') {
                s1[p - 1] = uint8_t(s1[p - 1] - 'A' + 'a');
                lowered = true;
            }
    if (lowered) {
        L += dots;
        k -= dots;
        hit = tryWord(F, L, k);
        while (!hit && L > F && s1[L - 1] == '.') {
            --L;
            ++k;
            hit = tryWord(F, L, k);
        }
        // After a final miss, slot 1's focus is put back in its original case.
        if (!hit) std::memcpy(s1 + F0 - 1, saved, focus);
    }
    std::free(block);
    return hit;
}

// Always reports a hit; a frame that does not fit is signalled through ctx->overflow.
bool G2pFrameLexWordOrOverflow(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    G2pFrameLexWord(ctx, first, last);
    return true;
}
