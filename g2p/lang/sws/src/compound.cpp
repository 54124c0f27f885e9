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

// Whether the letters from p on begin with consonants that can begin a
// Swedish syllable, then a vowel: a seam before "rverats" is false.
bool beginsWithOnset(const uint8_t* text, int p, int last) {
    auto at = [&](int q) -> uint8_t { return q <= last ? text[q - 1] : 0; };
    auto isIn = [](uint8_t c, const char* set) { return c != 0 && std::strchr(set, c); };
    int n = 0;
    while (p + n <= last && !isVowelLetter(at(p + n))) ++n;
    if (p + n > last) return false;
    const uint8_t a = at(p), b = at(p + 1), c = at(p + 2);
    switch (n) {
        case 1: return true;
        case 2:
            return (isIn(a, "bdfgkptv") && isIn(b, "rlj")) || (a == 's' && isIn(b, "kjlmnptv")) ||
                   (isIn(a, "kg") && b == 'n') || (isIn(a, "tkdhl") && b == 'j') || (a == 'c' && b == 'h') ||
                   (isIn(a, "tk") && b == 'v');
        case 3: return a == 's' && ((isIn(b, "kpt") && isIn(c, "rlvj")) || (b == 'c' && c == 'h'));
        default: return false;
    }
}

// The word's work slots while a seam is sought for it, whose parts the lists
// do not all hold.
struct Seam {
    static constexpr int kSlots[5] = {1, 0, 2, 3, 4};
    G2pRuleContext* ctx;
    int first, last;
    uint8_t* buf[5] = {};
    uint8_t* text = nullptr;      // slot 1
    uint8_t* category = nullptr;  // slot 2

    Seam(G2pRuleContext* c, int f, int l) : ctx(c), first(f), last(l) {}
    // False when a slot is missing or the seam would not fit.
    bool ready() {
        if (!ctx->work || first < 1 || last + 2 > ctx->capacity - 2) return false;
        for (int k = 0; k < 5; ++k)
            if (!(buf[k] = G2pSlotBuffer(ctx, kSlots[k]))) return false;
        text = buf[0];
        category = buf[2];
        return true;
    }
    int syllables(int from, int to) const {
        int n = 0;
        for (int q = from; q <= to; ++q)
            if (isVowelLetter(text[q - 1]) && (q == from || !isVowelLetter(text[q - 2]))) ++n;
        return n;
    }
    // Whether lexicon 9 holds from..to as a noun; slot 2 as it was if not.
    bool noun(int from, int to) {
        uint8_t saved[64];
        const int n = to - from + 1;
        if (n > int(sizeof saved)) return false;
        std::memcpy(saved, category + from - 1, size_t(n));
        int16_t f = int16_t(from), l = int16_t(to);
        bool ok = G2pSwsLexProc<9>(ctx, &f, &l) && l == to;
        for (int q = from; ok && q <= to; ++q)
            ok = category[q - 1] == kG2pEmpty || category[q - 1] == ' ' || category[q - 1] == 'N';
        if (!ok) std::memcpy(category + from - 1, saved, size_t(n));
        return ok;
    }
    // The seam before position p: what follows, the boundary with it, moves
    // on by one.
    void split(int p, int16_t* newLast) {
        for (int k = 0; k < 5; ++k) {
            std::memmove(buf[k] + p, buf[k] + p - 1, size_t(last - p + 2));
            buf[k][p - 1] = kSlots[k] == 1 ? '+' : kG2pEmpty;
        }
        *newLast = int16_t(last + 1);
    }
    // A consonant at p that begins the next part: a syllable can begin with
    // it and it does not double the one before (programmerar).
    bool consonantSeam(int p) const {
        return text[p - 1] != text[p - 2] && beginsWithOnset(text, p, last);
    }
};

// A compound whose first part no list holds (ladugården): the longest listed
// noun of two syllables or more at the word's end, after at least four
// letters with a vowel, is split off, so that it keeps its own vowel length.
// Shorter heads (sten, stad, sak) and adverbs or adjectives at the end made
// more false seams on the word list (kvisten, sekunder) than right ones.
bool splitBeforeHead(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    constexpr int kMinFirst = 4, kMinHead = 4;
    Seam s(ctx, *first, *last);
    if (!s.ready()) return false;
    bool vowel = false;
    for (int p = s.first; p <= s.last - kMinHead + 1; ++p) {
        vowel = vowel || (p > s.first && isVowelLetter(s.text[p - 2]));
        if (p - s.first < kMinFirst || !vowel) continue;
        if (!isVowelLetter(s.text[p - 1]) && !s.consonantSeam(p)) continue;
        if (s.syllables(p, s.last) < 2 || !s.noun(p, s.last)) continue;
        s.split(p, last);
        return true;
    }
    return false;
}

// A listed noun of two syllables or more at the word's start, before a part
// no list holds (kommunfullmäktige, bensinstationen): the longest such noun
// is split off where the rest begins with a syllable's consonants and has at
// least five letters and two syllables, so each part keeps its own stress and
// vowel length.
bool splitAfterPart(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    constexpr int kMinRest = 5;
    Seam s(ctx, *first, *last);
    if (!s.ready()) return false;
    // A verb in -era is made from the whole word (fotograferad), no compound.
    auto endsWith = [&](const char* tail) {
        const int n = int(std::strlen(tail));
        return s.last - s.first + 1 > n && std::memcmp(s.text + s.last - n, tail, size_t(n)) == 0;
    };
    for (const char* tail : {"era", "erar", "eras", "erat", "erats", "erad", "erade", "erades", "erande"})
        if (endsWith(tail)) return false;
    for (int e = s.last - kMinRest; e >= s.first + 3; --e) {
        if (!s.consonantSeam(e + 1) || s.syllables(e + 1, s.last) < 2 || s.syllables(s.first, e) < 2) continue;
        if (!s.noun(s.first, e)) continue;
        s.split(e + 1, last);
        return true;
    }
    return false;
}

}  // namespace

bool G2pSwsCompoundProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return G2pCompoundSplit(kG2pSwsCompound, ctx, first, last, *first, false) || splitBeforeHead(ctx, first, last) ||
           splitAfterPart(ctx, first, last);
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
