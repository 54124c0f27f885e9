#include <cstring>

#include "g2p/framework.h"
#include "g2plang/procedures.h"
#include "g2plang/word_lex.h"
#include "g2psws/sws.h"

const G2pCompoundLanguage kG2pSwsCompound = {
    {&G2pSwsLexProc<8>, &G2pSwsLexProc<9>}, 2, {1, 0, 2, 3, 4}, 5, &kG2pSwsGrammar};

namespace {

bool isVowelLetter(uint8_t c) {
    return (c != 0 && std::strchr("aeiouy", c)) || c == 0x81 || c == 0x82 || c == 0x84 || c == 0x86 || c == 0x94;
}

// A compound whose first part no list holds (ladugården): the longest listed
// noun of two syllables or more at the word's end, after at least four
// letters with a vowel, is split off, so that it keeps its own vowel length.
// Shorter heads (sten, stad, sak) and adverbs or adjectives at the end made
// more false seams on the word list (kvisten, sekunder) than right ones.
bool splitAtHead(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    constexpr int kMinFirst = 4, kMinHead = 4, kMinSyllables = 2;
    const int f0 = *first, l0 = *last;
    const int room = ctx->capacity - 2;
    if (!ctx->work || f0 < 1 || l0 + 2 > room) return false;
    const int slots[] = {1, 0, 2, 3, 4};
    uint8_t* buf[5];
    for (int k = 0; k < 5; ++k)
        if (!(buf[k] = G2pSlotBuffer(ctx, slots[k]))) return false;
    uint8_t* const text = buf[0];
    uint8_t* const category = buf[2];
    bool vowel = false;
    for (int p = f0; p <= l0 - kMinHead + 1; ++p) {
        vowel = vowel || (p > f0 && isVowelLetter(text[p - 2]));
        if (p - f0 < kMinFirst || !vowel) continue;
        uint8_t savedCategory[64];
        const int n = l0 - p + 1;
        if (n > int(sizeof savedCategory)) continue;
        std::memcpy(savedCategory, category + p - 1, size_t(n));
        int syllables = 0;
        for (int q = p; q <= l0; ++q)
            if (isVowelLetter(text[q - 1]) && (q == p || !isVowelLetter(text[q - 2]))) ++syllables;
        if (syllables < kMinSyllables) continue;
        int16_t f = int16_t(p), l = int16_t(l0);
        if (!G2pSwsLexProc<9>(ctx, &f, &l)) continue;
        bool noun = l == l0;
        for (int q = p; noun && q <= l0; ++q)
            noun = category[q - 1] == kG2pEmpty || category[q - 1] == ' ' || category[q - 1] == 'N';
        if (!noun) {
            std::memcpy(category + p - 1, savedCategory, size_t(n));
            continue;
        }
        // The seam: the head and the boundary behind it move on by one.
        for (int k = 0; k < 5; ++k) {
            std::memmove(buf[k] + p, buf[k] + p - 1, size_t(n + 1));
            buf[k][p - 1] = slots[k] == 1 ? '+' : kG2pEmpty;
        }
        *last = int16_t(l0 + 1);
        return true;
    }
    return false;
}

}  // namespace

bool G2pSwsCompoundProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return G2pCompoundSplit(kG2pSwsCompound, ctx, first, last, *first, false) || splitAtHead(ctx, first, last);
}

bool G2pSwsFrameLexWord(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    static constexpr int kSlots[] = {1, 0, 2, 3, 4};
    return G2pFrameLexWordIn(ctx, first, last, kSlots, 5);
}

bool G2pSwsLex3TrimProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    static constexpr G2pWordLexWay kWay = {
        &G2pSwsLexProc<3>, &G2pSwsFrameLexWord, true, true, {0, 2, 3, 4}, 4,
    };
    return G2pWordLexCheck(kWay, ctx, first, last);
}
