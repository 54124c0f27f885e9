#include "g2pged/ged.h"
#include "g2plang/lexicons.h"
#include "g2plang/procedures.h"
#include "g2plang/word_lex.h"

void G2pGedFrameLexWord(G2pRuleContext* ctx, int16_t* first, int16_t* last) { G2pFrameLexWord(ctx, first, last); }

bool G2pGedCopyPhonemesProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return G2pCopySlotProc<1, 0>(ctx, first, last);
}

bool G2pGedWordLexProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return G2pFramedWordLexProc<&G2pGedLexProc<2>>(ctx, first, last);
}

const G2pCompoundLanguage kG2pGedCompound = {
    {&G2pGedLexProc<5>, &G2pGedLexProc<4>}, 2, {1, 0, 2, 3}, 4, &kG2pGedGrammar};
