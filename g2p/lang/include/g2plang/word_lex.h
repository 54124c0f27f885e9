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
