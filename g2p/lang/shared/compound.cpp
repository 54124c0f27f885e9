#include "g2plang/compound.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "g2p/framework.h"

void* (*gG2pCompoundAlloc)(size_t size) = &std::malloc;

int G2pGrammarStep(const G2pCategoryGrammar& g, int state, uint8_t c) {
    if (state < 0 || state >= g.stateCount || c == kG2pBoundary || c == 0) return -1;
    const char* at = std::strchr(g.columns, c);
    const int columns = int(std::strlen(g.columns));
    const int col = at ? int(at - g.columns) : g.anyOther ? columns : -1;
    return col < 0 ? -1 : g.rows[state].next[col];
}

int G2pGrammarRun(const G2pCategoryGrammar& g, G2pRuleContext* ctx, int state, int first, int last) {
    const uint8_t* s2 = G2pSlotBuffer(ctx, 2);
    if (!s2) return -1;
    for (int p = first; p <= last && state >= 0; ++p)
        if (s2[p - 1] != kG2pEmpty && s2[p - 1] != ' ') state = G2pGrammarStep(g, state, s2[p - 1]);
    return state;
}

bool G2pCategoryMatch(const G2pCategoryGrammar& g, G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    if (*first < 1 || *last > ctx->capacity) return false;
    const int state = G2pGrammarRun(g, ctx, 0, *first, *last);
    return state >= 0 && g.rows[state].accept;
}

bool G2pSwsCompoundMatch(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return G2pCategoryMatch(kG2pSwsGrammar, ctx, first, last);
}
bool G2pDubCompoundMatch(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return G2pCategoryMatch(kG2pDubGrammar, ctx, first, last);
}
bool G2pGedCompoundMatch(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return G2pCategoryMatch(kG2pGedGrammar, ctx, first, last);
}

namespace {

// One call of the splitter. Every remainder it tries is a suffix of the word
// as it stood on entry, so one copy of the slots from the entry's start to
// the room's end serves every level: a remainder at word offset o is the
// copy from o on, and undoing an attempt puts that copy back.
struct Split {
    const G2pCompoundLanguage& lang;
    G2pRuleContext* ctx;
    int start0;      // where the word began
    int wordLength;  // positions start0 .. last, the boundary after them not counted
    int room;        // the last position an attempt may write
    uint8_t* saved[5] = {};
    uint8_t* failed = nullptr;  // a bit per (offset, complete, state)

    uint8_t* slot(int k) const { return G2pSlotBuffer(ctx, lang.slots[k]); }

    size_t failedBit(int offset, bool complete, int state) const {
        return (size_t(offset) * 2 + complete) * size_t(lang.grammar->stateCount) + size_t(state);
    }
    bool hasFailed(int offset, bool complete, int state) const {
        const size_t b = failedBit(offset, complete, state);
        return failed[b / 8] & (1u << (b % 8));
    }
    void markFailed(int offset, bool complete, int state) {
        const size_t b = failedBit(offset, complete, state);
        failed[b / 8] = uint8_t(failed[b / 8] | (1u << (b % 8)));
    }

    // Puts the word's positions from offset on back at position at, through
    // position until as far as the copy reaches (the remainder and its
    // boundary always fit).
    void restore(int at, int offset, int until) {
        const int n = std::min(std::min(until, room) - at + 1, room - start0 + 1 - offset);
        for (int k = 0; k < lang.slotCount; ++k)
            if (uint8_t* b = slot(k)) std::memcpy(b + at - 1, saved[k] + offset, size_t(n));
    }

    // The remainder at word offset `offset` stands at position start; state is
    // the grammar's after every category before it.
    bool decompose(int16_t* last, int start, int offset, bool complete, int state) {
        if (state < 0) return false;
        if (complete) return lang.grammar->rows[state].accept;
        if (hasFailed(offset, complete, state)) return false;
        const int last0 = *last;
        const int rest = wordLength - offset;  // positions start .. last0
        for (int e = last0; e >= start; --e) {
            for (int k = 0; k < lang.lexiconCount; ++k) {
                int16_t f = int16_t(start), l = int16_t(e);
                if (!lang.lexicons[k](ctx, &f, &l)) continue;
                const int partEnd = l;
                const int after = offset + (e - start + 1);  // word offset behind the part
                const bool whole = e == last0;
                // The boundary behind the word comes along with the remainder.
                const int copyAt = whole ? partEnd + 1 : partEnd + 2;
                const int copyEnd = copyAt + (wordLength - after);
                bool ok = copyEnd <= room;
                if (ok) {
                    if (!whole)
                        for (int s = 0; s < lang.slotCount; ++s)
                            if (uint8_t* b = slot(s)) b[partEnd] = lang.slots[s] == 1 ? '+' : kG2pEmpty;
                    for (int s = 0; s < lang.slotCount; ++s)
                        if (uint8_t* b = slot(s))
                            std::memcpy(b + copyAt - 1, saved[s] + after, size_t(copyEnd - copyAt + 1));
                    *last = int16_t(copyEnd - 1);
                    const int next = G2pGrammarRun(*lang.grammar, ctx, state, start, whole ? partEnd : partEnd + 1);
                    ok = decompose(last, copyAt, after, whole, next);
                }
                if (ok) return true;
                restore(start, offset, std::max(start + rest, copyEnd));
                *last = int16_t(last0);
                break;  // the next lexicon is asked only when this one misses
            }
        }
        markFailed(offset, complete, state);
        return false;
    }
};

}  // namespace

bool G2pCompoundSplit(const G2pCompoundLanguage& lang, G2pRuleContext* ctx, int16_t* first, int16_t* last,
                      int16_t start, bool complete) {
    const int room = ctx->capacity - 2;
    if (!ctx->work || *first < 1 || start < *first || *last > room - 1 || start > *last + 1) return false;
    for (int k = 0; k < lang.slotCount; ++k)
        if (!G2pSlotBuffer(ctx, lang.slots[k])) return false;
    const int initial = G2pGrammarRun(*lang.grammar, ctx, 0, *first, start - 1);
    if (complete) return initial >= 0 && lang.grammar->rows[initial].accept;

    Split s{lang, ctx, start, *last - start + 1, room};
    const size_t span = size_t(room - start + 1);
    const size_t bits = size_t(s.wordLength + 1) * 2 * size_t(lang.grammar->stateCount);
    uint8_t* block = static_cast<uint8_t*>(gG2pCompoundAlloc(span * size_t(lang.slotCount) + (bits + 7) / 8));
    if (!block) return false;
    for (int k = 0; k < lang.slotCount; ++k) {
        s.saved[k] = block + span * size_t(k);
        std::memcpy(s.saved[k], s.slot(k) + start - 1, span);
    }
    s.failed = block + span * size_t(lang.slotCount);
    std::memset(s.failed, 0, (bits + 7) / 8);
    const bool ok = s.decompose(last, start, 0, false, initial);
    // Deeper attempts may have written past what the first level puts back.
    if (!ok) s.restore(start, 0, room);
    std::free(block);
    return ok;
}
