#pragma once
// Compound decomposition of the Swedish, Belgian Dutch and German builds: a
// word no lexicon holds whole is split into parts of the language's
// decomposition lexicons, seams marked '+' in work slot 1, and accepted when
// the parts' word categories (written into work slot 2) form a sequence of
// the language's category grammar.
#include <cstddef>
#include <cstdint>

#include "g2p/rules.h"

// A category grammar as its minimal automaton: state 0 starts, next[c] is
// the state after the symbol of column c (-1 rejects), `anyOther` adds a
// last column for every symbol that has none of its own.
inline constexpr int kG2pGrammarColumns = 13;
struct G2pGrammarRow {
    bool accept;
    int8_t next[kG2pGrammarColumns];
};
struct G2pCategoryGrammar {
    const char* columns;
    bool anyOther;
    const G2pGrammarRow* rows;
    int stateCount;
};
extern const G2pCategoryGrammar kG2pSwsGrammar, kG2pDubGrammar, kG2pGedGrammar;

// The state after symbol c from state s (-1: rejected). Symbol 14 and symbols
// without a column reject unless the grammar has "any other".
int G2pGrammarStep(const G2pCategoryGrammar& g, int state, uint8_t c);
// The state after work slot 2 from first to last (1-based), '~' and blanks
// left out, from state; -1 once rejected.
int G2pGrammarRun(const G2pCategoryGrammar& g, G2pRuleContext* ctx, int state, int first, int last);
// True when the category sequence of work slot 2 over first..last ends in an
// accepting state.
bool G2pCategoryMatch(const G2pCategoryGrammar& g, G2pRuleContext* ctx, int16_t* first, int16_t* last);

bool G2pSwsCompoundMatch(G2pRuleContext* ctx, int16_t* first, int16_t* last);
bool G2pDubCompoundMatch(G2pRuleContext* ctx, int16_t* first, int16_t* last);
bool G2pGedCompoundMatch(G2pRuleContext* ctx, int16_t* first, int16_t* last);

// What one language decomposes with: its lexicon procedures in the order they
// are asked, the work slots a part's attempt changes and restores (work slot 1
// first), and its grammar.
struct G2pCompoundLanguage {
    G2pRuleProc lexicons[2];
    int lexiconCount;
    int slots[5];
    int slotCount;
    const G2pCategoryGrammar* grammar;
};

// Splits the word in work slot 1 (start to *last) into parts. On success the
// slots carry the split and *last moves to its end; on failure nothing in the
// slots changes. The longest part is tried first; remainders that
// failed are remembered for the call (keyed by where they start in the word,
// the complete flag and the grammar state reached before them) and not tried
// again. An attempt that would pass the slots' room fails like a miss.
bool G2pCompoundSplit(const G2pCompoundLanguage& lang, G2pRuleContext* ctx, int16_t* first, int16_t* last,
                      int16_t start, bool complete);

// The rule procedure: the whole focus, the complete flag clear.
template <const G2pCompoundLanguage* L>
bool G2pCompoundProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return G2pCompoundSplit(*L, ctx, first, last, *first, false);
}

// Where the splitter's buffers come from (the C allocator unless a test
// replaces it); a null result fails the decomposition.
extern void* (*gG2pCompoundAlloc)(size_t size);
