#include "g2plang/procedures.h"
#include "g2plang/word_lex.h"
#include "g2psws/sws.h"

const G2pCompoundLanguage kG2pSwsCompound = {
    {&G2pSwsLexProc<8>, &G2pSwsLexProc<9>}, 2, {1, 0, 2, 3, 4}, 5, &kG2pSwsGrammar};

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
