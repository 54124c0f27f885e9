#pragma once
// The word-lexicon check of the Swedish, Belgian Dutch and German builds:
// the focus is looked up as written, then without leading and trailing
// signs, without final dots and in lower case; a hit is framed, and what was
// cut from the end follows the frame again.
#include "g2p/rules.h"

struct G2pWordLexWay {
    G2pRuleProc lookup;
    // Frames a hit of [*first, *last]; false when the frame does not fit,
    // with nothing changed.
    bool (*frame)(G2pRuleContext* ctx, int16_t* first, int16_t* last);
    bool nationalLetters;  // 0x80..0xA5 are letters too
    // A hit that cannot be framed with its cut-off end: true, a miss (every
    // slot put back, the search goes on); false, the overflow flag, which
    // ends the rule set.
    bool missWhenNoRoom;
    int blankSlots[4];  // the slots that get blanks behind the frame
    int blankCount;
};

bool G2pWordLexCheck(const G2pWordLexWay& way, G2pRuleContext* ctx, int16_t* first, int16_t* last);

// The check of the Belgian Dutch and German builds over lexicon procedure
// Lookup: ASCII letters, the frame of work slots 1, 0, 2 and 3 (whose lack
// of room sets the overflow flag), blanks behind it in slots 0, 2 and 3.
bool G2pFrameLexWordOrOverflow(G2pRuleContext* ctx, int16_t* first, int16_t* last);
template <G2pRuleProc Lookup>
bool G2pFramedWordLexProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    static constexpr G2pWordLexWay kWay = {Lookup, &G2pFrameLexWordOrOverflow, false, false, {0, 2, 3}, 3};
    return G2pWordLexCheck(kWay, ctx, first, last);
}
