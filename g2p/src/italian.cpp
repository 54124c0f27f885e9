/*
 * Holds the Italian rule procedures. Numbered rule sets and lexicon lookups are wrapped as
 * procedures and placed in two tables indexed by procedure number, and hand-written procedures
 * handle iteration, slot swapping and accent placement. The lexicon procedures read the data
 * installed through G2pItalianUse. kG2pItalianSpec ties the name, both tables, the main procedure
 * and the phoneme scanner together.
 */
#include "g2p/italian.h"

#include <utility>

#include "g2p/phonetic_scan.h"

namespace {

// Null means no data is installed, and every lexicon procedure then reports a miss.
const G2pItalianData* gData = nullptr;

bool applySet(G2pRuleContext* ctx, uint16_t set, int16_t* first, int16_t* last) {
    return G2pApplyRuleSet(ctx, set, *first, last);
}

template <int K>
bool lexProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    // A missing lexicon clears its hit flag, so rules that read lexiconHit[K] see a miss rather
    // than a stale hit.
    if (!gData || !gData->haveLexicon[K]) {
        ctx->lexiconHit[K] = 0;
        return false;
    }
    return G2pLexProc(ctx, K, gData->lexicons[K].tables(), &G2pLexLookup<K>, first, last);
}

uint8_t* slot(G2pRuleContext* ctx, int s) { return G2pSlotBuffer(ctx, s); }

bool isBlankOrEmpty(uint8_t c) { return c == ' ' || c == kG2pEmpty; }

// Writes the accent code at n and '~' after it up to last (work slot 2).
void accentWrite(uint8_t* pos, uint8_t code, int n, int last) {
    // Positions are 1-based. With n = 5 and last = 8, the code goes to pos[4] and kG2pEmpty to
    // pos[5..7].
    pos[n - 1] = code;
    for (int p = n + 1; p <= last; ++p) pos[p - 1] = kG2pEmpty;
}

// Swaps work slots 1 and 3 at the 1-based positions from..to inclusive. It does nothing when
// either slot is absent.
void swapSlots(G2pRuleContext* ctx, int from, int to) {
    uint8_t *a = slot(ctx, 1), *b = slot(ctx, 3);
    if (!a || !b) return;
    for (int p = from; p <= to; ++p) std::swap(a[p - 1], b[p - 1]);
}

}  // namespace

// G2P_SET passes on the rule set's result. G2P_SET_ALWAYS applies the set but returns the fixed
// value R.
#define G2P_SET(N) \
    bool G2pRuleSet##N(G2pRuleContext* ctx, int16_t* first, int16_t* last) { return applySet(ctx, N, first, last); }
#define G2P_SET_ALWAYS(N, R)                                                  \
    bool G2pRuleSet##N(G2pRuleContext* ctx, int16_t* first, int16_t* last) { \
        applySet(ctx, N, first, last);                                       \
        return R;                                                            \
    }
G2P_SET(3) G2P_SET(4) G2P_SET(5) G2P_SET(6) G2P_SET(10) G2P_SET(11) G2P_SET(12) G2P_SET(13)
G2P_SET(14) G2P_SET(15) G2P_SET(16) G2P_SET(17) G2P_SET(18) G2P_SET(22) G2P_SET(23) G2P_SET(24)
G2P_SET(25) G2P_SET(26) G2P_SET(27) G2P_SET(28) G2P_SET(29) G2P_SET(32) G2P_SET(34) G2P_SET(35)
G2P_SET(39) G2P_SET(40) G2P_SET(41) G2P_SET(42) G2P_SET(43) G2P_SET(44) G2P_SET(45) G2P_SET(52)
G2P_SET(53) G2P_SET(57) G2P_SET(59) G2P_SET(60) G2P_SET(61) G2P_SET(64)
G2P_SET_ALWAYS(33, true) G2P_SET_ALWAYS(55, true) G2P_SET_ALWAYS(62, true) G2P_SET_ALWAYS(63, true)
G2P_SET_ALWAYS(56, false) G2P_SET_ALWAYS(58, false)
#undef G2P_SET
#undef G2P_SET_ALWAYS

#define G2P_LEX(K) \
    bool G2pLex##K##Proc(G2pRuleContext* ctx, int16_t* first, int16_t* last) { return lexProc<K>(ctx, first, last); }
G2P_LEX(1) G2P_LEX(2) G2P_LEX(3) G2P_LEX(4) G2P_LEX(5) G2P_LEX(6) G2P_LEX(7) G2P_LEX(8)
G2P_LEX(9) G2P_LEX(10) G2P_LEX(11) G2P_LEX(12) G2P_LEX(13) G2P_LEX(14) G2P_LEX(15)
#undef G2P_LEX

const G2pRuleProc kG2pItalianModuleAProcs[kG2pItalianProcsA] = {
    nullptr, nullptr, nullptr, G2pRuleSet3, G2pRuleSet4, G2pRuleSet5, G2pRuleSet6, nullptr,
};

// The index is the procedure number, as the trailing comments mark, so entries must not move.
// Numbers 0..2 have no procedure.
const G2pRuleProc kG2pItalianModuleBProcs[kG2pItalianProcsB] = {
    nullptr, nullptr, nullptr,
    G2pRuleSet3, G2pRuleSet4, G2pRuleSet5,                                      // 3..5
    G2pLex11Proc, G2pLex7Proc, G2pLex9Proc,                                     // 6..8
    G2pIterateProc,                                                             // 9
    G2pRuleSet10, G2pRuleSet11, G2pRuleSet12, G2pRuleSet13, G2pRuleSet14,       // 10..14
    G2pRuleSet15, G2pRuleSet16, G2pRuleSet17, G2pRuleSet18,                     // 15..18
    G2pLex2Proc, G2pLex10Proc, G2pLex8Proc,                                     // 19..21
    G2pRuleSet22, G2pRuleSet23, G2pRuleSet24, G2pRuleSet25, G2pRuleSet26,       // 22..26
    G2pRuleSet27, G2pRuleSet28, G2pRuleSet29,                                   // 27..29
    G2pSwapTracksProc, G2pAccentProc,                                           // 30, 31
    G2pRuleSet32, G2pRuleSet33, G2pRuleSet34, G2pRuleSet35,                     // 32..35
    G2pLex13Proc, G2pLex15Proc, G2pLex14Proc,                                   // 36..38
    G2pRuleSet39, G2pRuleSet40, G2pRuleSet41, G2pRuleSet42, G2pRuleSet43,       // 39..43
    G2pRuleSet44, G2pRuleSet45,                                                 // 44, 45
    G2pLex1Proc, G2pLex3Proc, G2pLex4Proc, G2pLex5Proc, G2pLex6Proc, G2pLex12Proc,  // 46..51
    G2pRuleSet52, G2pRuleSet53,                                                 // 52, 53
    G2pBracketProc,                                                             // 54
    G2pRuleSet55, G2pRuleSet56, G2pRuleSet57, G2pRuleSet58, G2pRuleSet59,       // 55..59
    G2pRuleSet60, G2pRuleSet61, G2pRuleSet62, G2pRuleSet63, G2pRuleSet64,       // 60..64
};

// Applies sets 64, 35 and 16 in that order and returns only the result of set 5.
bool G2pRuleMain(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    G2pRuleSet64(ctx, first, last);
    G2pRuleSet35(ctx, first, last);
    G2pRuleSet16(ctx, first, last);
    return G2pRuleSet5(ctx, first, last);
}

bool G2pRuleMainProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    G2pRuleMain(ctx, first, last);
    return true;
}

// Clears hit flags 13..15 and applies set 39. A hit on 14 returns true. Otherwise set 40 repeats,
// while it succeeds and flag 15 is clear, with 41 and then 42 and 44 after a 13 hit. Then 43 runs,
// and a 15 hit adds 45 and returns true.
bool G2pIterateProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    uint8_t* hit = ctx->lexiconHit;
    hit[13] = hit[14] = hit[15] = 0;
    G2pRuleSet39(ctx, first, last);
    if (hit[14]) return true;
    while (!hit[15] && G2pRuleSet40(ctx, first, last)) {
        G2pRuleSet41(ctx, first, last);
        if (hit[13]) {
            G2pRuleSet42(ctx, first, last);
            if (hit[15]) break;
            G2pRuleSet44(ctx, first, last);
        }
    }
    G2pRuleSet43(ctx, first, last);
    if (hit[15]) {
        G2pRuleSet45(ctx, first, last);
        return true;
    }
    if (hit[13]) G2pRuleSet44(ctx, first, last);
    return false;
}

bool G2pSwapTracksProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    swapSlots(ctx, *first, *last);
    return true;
}

// Both arrays hold their count in byte 0. It returns the 1-based start of pattern in list, or 0.
// For list {3,'a','v','V'} and pattern {2,'v','V'} it returns 2.
int G2pFindSequence(const uint8_t* list, const uint8_t* pattern) {
    const int n = list[0], m = pattern[0];
    if (m == 0 || m > n) return 0;
    for (int i = 1; i + m - 1 <= n; ++i) {
        int j = 0;
        while (j < m && list[i + j] == pattern[1 + j]) ++j;
        if (j == m) return i;
    }
    return 0;
}

// Walks slot 2 from first past byte 0x11 and then '@', skips empties and reads the accent code. It
// then skips blanks to the class at P. A code of '@' swaps slots up to P. A class other than 'H'
// writes the code. Otherwise the code is cleared for '1', written if it appears among the
// following part-of-speech letters, or else set 32 runs on n..L before it is written.
bool G2pAccentProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    uint8_t* pos = slot(ctx, 2);
    uint8_t* morph = slot(ctx, 3);
    if (!pos || !morph) return true;
    const int L = *last;
    auto at = [&](int p) { return pos[p - 1]; };
    int p = *first;
    while (p < L && at(p) != 0x11) ++p;
    while (p < L && at(p) != '@') ++p;
    ++p;
    while (p < L && at(p) == kG2pEmpty) ++p;
    if (p > L) return true;
    const uint8_t code = at(p);
    int n = p + 1;
    int P = n;
    while (P < L && isBlankOrEmpty(at(P))) ++P;
    if (P >= L) P = n;
    else n = P;
    if (n > L) return true;

    if (code == '@') {
        if (at(P) == 'H') {
            while (P < L && morph[P - 1] != '&' && morph[P - 1] != ' ') ++P;
            while (P < L && morph[P - 1] == kG2pEmpty) ++P;
        }
        if (P > n) swapSlots(ctx, n, P);
        return true;
    }
    if (at(P) != 'H') {
        accentWrite(pos, code, n, L);
        return true;
    }
    ++P;
    while (P < L && at(P) == kG2pEmpty) ++P;
    // The part-of-speech letters after the class, with 'V' after every 'v'.
    uint8_t list[256] = {0};
    // Stops at 254 letters so that a 'V' added after a 'v' still fits in the 256-byte list.
    for (int q = P + 1; q <= L && list[0] < 254; ++q) {
        list[++list[0]] = at(q);
        if (at(q) == 'v') list[++list[0]] = 'V';
    }
    if (code == '1') {
        pos[n - 1] = kG2pEmpty;
        if (P <= L) pos[P - 1] = kG2pEmpty;
        return true;
    }
    const uint8_t pattern[2] = {1, code};
    if (G2pFindSequence(list, pattern)) {
        accentWrite(pos, code, n, L);
        return true;
    }
    int16_t from = int16_t(n), to = int16_t(L);
    G2pRuleSet32(ctx, &from, &to);
    *last = to < *first ? *first : to;
    if (code != '2') accentWrite(pos, code, n, *last);
    return true;
}

const G2pLanguageSpec kG2pItalianSpec = {
    "VCITIG10", kG2pItalianModuleAProcs, kG2pItalianProcsA, kG2pItalianModuleBProcs, kG2pItalianProcsB,
    kG2pItalianLexicons, &G2pRuleMainProc, &G2pItalianScanPhonemes, true, nullptr,
};

void G2pItalianUse(const G2pItalianData* data) { gData = data; }
const G2pItalianData* G2pItalianInUse() { return gData; }
