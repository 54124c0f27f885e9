#include "g2pdub/dub.h"
#include "g2plang/lexicons.h"
#include "g2plang/procedures.h"
#include "g2plang/word_lex.h"

namespace {

constexpr uint8_t kMark = 0x11;

}  // namespace

bool G2pDubAccentProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    uint8_t* s2 = G2pSlotBuffer(ctx, 2);
    if (!s2 || *first < 1) return true;
    // Searches run to the end of the room, never past it.
    const int cap = ctx->capacity;
    const int L = *last;
    int p = *first;
    while (p <= L && s2[p - 1] != kMark) ++p;
    while (p <= cap && s2[p - 1] != '@') ++p;
    ++p;
    while (p <= cap && s2[p - 1] == kG2pEmpty) ++p;
    if (p > cap) return true;
    const int at = p;
    const uint8_t c = s2[at - 1];
    int P = at + 2;
    for (int q = at + 2; q <= L; ++q)
        if (s2[q - 1] != ' ' && s2[q - 1] != kG2pEmpty) {
            P = q;
            break;
        }
    if (P > cap) return true;

    if (c == '@') {
        uint8_t* s3 = G2pSlotBuffer(ctx, 3);
        if (s2[P - 1] == 'H' && s3) {
            int E = P;
            while (E <= cap && s3[E - 1] != '&' && s3[E - 1] != ' ') ++E;
            while (E <= cap && s3[E - 1] == kG2pEmpty) ++E;
            if (E > P && E <= cap + 1) {
                int16_t f = int16_t(P - 1), l = int16_t(E - 1);
                if (f >= 1) G2pCopySlotProc<3, 1>(ctx, &f, &l);  // entry 54
            }
        }
        return true;
    }
    if (s2[P - 1] == 'H') {
        // H, then two symbols, '/' and the accent again, each after any
        // number of '~', all within the span.
        int q = P + 1;
        auto next = [&]() -> int {
            while (q <= L && s2[q - 1] == kG2pEmpty) ++q;
            return q <= L ? s2[q++ - 1] : -1;
        };
        const int a = next(), b = next(), slash = next(), again = next();
        if (a >= 0 && b >= 0 && slash == '/' && again == c && P >= 2) {
            G2pApplyRuleSet(ctx, 55, int16_t(P - 1), last);  // entry 55
            return true;
        }
    }
    s2[P - 1] = c;
    for (int k = P + 1; k <= L; ++k) s2[k - 1] = kG2pEmpty;
    return true;
}

bool G2pDubClearSlot2Proc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    if (uint8_t* s2 = G2pSlotBuffer(ctx, 2))
        for (int p = std::max<int>(*first, 1); p <= *last; ++p) s2[p - 1] = kG2pEmpty;
    return true;
}

void G2pDubFrameLexWord(G2pRuleContext* ctx, int16_t* first, int16_t* last) { G2pFrameLexWord(ctx, first, last); }

namespace {

// Lexicon 2, then the members no rule of this build calls otherwise, which
// hold the whole words lexicon 2 has no room for; an absent member misses.
bool wholeWordLookup(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return G2pDubLexProc<2>(ctx, first, last) || G2pDubLexProc<6>(ctx, first, last) ||
           G2pDubLexProc<8>(ctx, first, last) || G2pDubLexProc<5>(ctx, first, last) ||
           G2pDubLexProc<1>(ctx, first, last);
}

}  // namespace

bool G2pDubWordLexProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return G2pFramedWordLexProc<&wholeWordLookup>(ctx, first, last);
}

const G2pCompoundLanguage kG2pDubCompound = {{&G2pDubLexProc<9>}, 1, {1, 0, 2, 3}, 4, &kG2pDubGrammar};
