#include <cstring>
#include <string>

#include "g2pged/ged.h"
#include "g2plang/lexicons.h"
#include "g2plang/procedures.h"

namespace {

bool isAsciiAlnum(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool keptAtStart(uint8_t c) { return isAsciiAlnum(c) || c == '.' || c == '+'; }
bool keptAtEnd(uint8_t c) { return keptAtStart(c) || c == '='; }

}  // namespace

void G2pGedFrameLexWord(G2pRuleContext* ctx, int16_t* first, int16_t* last) { G2pFrameLexWord(ctx, first, last); }

bool G2pGedCopyPhonemesProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return G2pCopySlotProc<1, 0>(ctx, first, last);
}

bool G2pGedWordLexProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    uint8_t* s1 = G2pSlotBuffer(ctx, 1);
    const int F0 = *first, L0 = *last;
    if (!s1 || F0 < 1 || L0 < F0) return false;
    const std::string saved(reinterpret_cast<const char*>(s1 + F0 - 1), size_t(L0 - F0 + 1));

    // A hit on [f, l] is framed, and the k characters cut from the end follow
    // the frame again. What does not fit the room sets the overflow flag,
    // which ends the rule set.
    auto tryWord = [&](int f, int l, int k) {
        int16_t hf = int16_t(f), hl = int16_t(l);
        if (l < f || !G2pGedLexProc<2>(ctx, &hf, &hl)) return false;
        G2pGedFrameLexWord(ctx, &hf, &hl);
        if (ctx->overflow) return true;
        if (hl + k > ctx->capacity - 2) {
            ctx->overflow = 1;
            return true;
        }
        for (int j = 0; j < k; ++j) {
            const int p = hl + 1 + j;
            s1[p - 1] = uint8_t(saved[size_t(L0 - k + 1 + j - F0)]);
            for (int s : {0, 2, 3})
                if (uint8_t* b = G2pSlotBuffer(ctx, s)) b[p - 1] = ' ';
        }
        *first = hf;
        *last = int16_t(hl + k);
        return true;
    };

    if (tryWord(F0, L0, 0)) return true;
    int F = F0, L = L0;
    while (F <= L && !keptAtStart(s1[F - 1])) ++F;
    if (F > L) return false;
    if (F != L)
        while (L > F && !keptAtEnd(s1[L - 1])) --L;
    int k = L0 - L, dots = 0;
    if ((F != F0 || L != L0) && tryWord(F, L, k)) return true;
    while (L > F && s1[L - 1] == '.') {
        ++dots;
        --L;
        ++k;
        if (tryWord(F, L, k)) return true;
    }
    bool lowered = false;
    for (int p = F; p <= L; ++p)
        if (s1[p - 1] >= 'A' && s1[p - 1] <= 'Z') {
            s1[p - 1] = uint8_t(s1[p - 1] - 'A' + 'a');
            lowered = true;
        }
    if (!lowered) return false;
    L += dots;
    k -= dots;
    if (tryWord(F, L, k)) return true;
    while (L > F && s1[L - 1] == '.') {
        --L;
        ++k;
        if (tryWord(F, L, k)) return true;
    }
    std::memcpy(s1 + F0 - 1, saved.data(), saved.size());
    return false;
}
