#pragma once
// The lexicons of the Belgian Dutch, German and French builds: what each
// module's data folder holds, and the lexicon procedures its rule program
// calls (entry k of module B's procedure table, or the routine that calls
// the lexicon directly) over the data the module loaded.
#include "g2p/language_data.h"

// Set by each module when its data is loaded, null before.
extern const G2pLanguageData* gG2pDubLexData;
extern const G2pLanguageData* gG2pGedLexData;
extern const G2pLanguageData* gG2pFrfLexData;

// German lexicon 5 is a tree lexicon; the others are template members.
extern const G2pTreeParams* const kG2pGedTrees[6];

template <int K>
bool G2pDubLexProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    static_assert(K >= 1 && K <= 9);
    return G2pLanguageLexProc<&gG2pDubLexData, K>(ctx, first, last);
}
template <int K>
bool G2pGedLexProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    static_assert(K >= 1 && K <= 5);
    return G2pLanguageLexProc<&gG2pGedLexData, K>(ctx, first, last);
}
template <int K>
bool G2pFrfLexProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    static_assert(K >= 1 && K <= 11);
    return G2pLanguageLexProc<&gG2pFrfLexData, K>(ctx, first, last);
}
