#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "g2p/framework.h"
#include "g2pged/ged.h"
#include "g2plang/lexicons.h"
#include "g2plang/procedures.h"
#include "g2plang/word_lex.h"

namespace {

struct Part {
    std::string_view key;
    int kinds;  // 1: begins, 2: ends compounds, 4: only after a linking -en, -es, -s or -er,
                // 8: read by the tree lexicon
};
// Sorted; the empty first entry keeps the table whole without a word list.
constexpr Part kParts[] = {
    {"", 0},
#include "ged_parts.inc"
};

bool isLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || c == 0x81 || c == 0x82 || c == 0x84 || c == 0x94; }

}  // namespace

void G2pGedFrameLexWord(G2pRuleContext* ctx, int16_t* first, int16_t* last) { G2pFrameLexWord(ctx, first, last); }

bool G2pGedCopyPhonemesProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return G2pCopySlotProc<1, 0>(ctx, first, last);
}

bool G2pGedWordLexProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return G2pFramedWordLexProc<&G2pGedLexProc<2>>(ctx, first, last);
}

static int partKinds(std::string_view key) {
    const Part* end = std::end(kParts);
    const Part* hit = std::lower_bound(std::begin(kParts), end, key,
                                       [](const Part& p, std::string_view k) { return p.key < k; });
    return hit != end && hit->key == key ? hit->kinds : 0;
}

bool G2pGedPartKnown(std::string_view key, int kind) { return (partKinds(key) & kind) != 0; }

// The part before the seam at position seam ends in a linking -en, -es, an
// -s after another consonant or in -er, not -ier (Wochen+, Jahres+, Monats+,
// Sommer+; a verb on -ern makes its participle on -ernde, one on -ieren
// on -ierende).
static bool linkedBefore(const uint8_t* s1, int seam) {
    if (seam < 4) return false;
    const uint8_t a = s1[seam - 3], b = s1[seam - 2];
    if (a == 'e') return b == 'n' || b == 's' || (b == 'r' && s1[seam - 4] != 'i');
    // -ns only as -ens (Lebens+; verzinsende is a verb's).
    if (a == 'n') return b == 's' && s1[seam - 4] == 'e';
    return b == 's' && isLetter(a) && std::strchr("aeiou\x81\x84\x94s", a) == nullptr;
}

bool G2pGedPartProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    if (G2pGedLexProc<4>(ctx, first, last)) return true;
    uint8_t *s1 = G2pSlotBuffer(ctx, 1), *s2 = G2pSlotBuffer(ctx, 2);
    const int f = *first, l = *last;
    if (!s1 || !s2 || f < 1 || l < f || l >= ctx->capacity) return false;
    if (!std::all_of(s1 + f - 1, s1 + l, isLetter)) return false;
    // A part at the word's start begins a compound and never is the whole
    // word; one at its end ends it; one between begins the rest.
    const bool atStart = f == 1 || s1[f - 2] != '+', atEnd = !isLetter(s1[l]);
    if (atStart && atEnd) return false;
    const std::string_view key(reinterpret_cast<const char*>(s1 + f - 1), size_t(l - f + 1));
    const int kinds = partKinds(key);
    if (!(kinds & (atEnd ? 2 : 1))) return false;
    if (atEnd && (kinds & 4) && !linkedBefore(s1, f - 1)) return false;
    // A hand entry of the tree lexicon is read as it has it (Volumen, Arzt),
    // and keeps the part's category.
    int16_t lf = *first, ll = *last;
    if ((kinds & 8) && G2pGedLexProc<5>(ctx, &lf, &ll)) {
        *first = lf;
        *last = ll;
        s2[lf - 1] = 'N';
        std::fill(s2 + lf, s2 + ll, kG2pEmpty);
        return true;
    }
    s2[f - 1] = 'N';
    std::fill(s2 + f, s2 + l, kG2pEmpty);
    return true;
}

// be- and ge- before a stem the splitter knows are a prefix, not the start
// of a lexicon word: be+stellen, not best+ellen.
bool prefixBeforeStem(G2pRuleContext* ctx, int f) {
    const uint8_t* s1 = G2pSlotBuffer(ctx, 1);
    if (!s1 || f < 1 || f + 1 >= ctx->capacity || (f > 1 && s1[f - 2] == '+')) return false;
    if ((s1[f - 1] != 'b' && s1[f - 1] != 'g') || s1[f] != 'e') return false;
    int end = f + 1;
    while (end < ctx->capacity && isLetter(s1[end])) ++end;
    const std::string_view stem(reinterpret_cast<const char*>(s1 + f + 1), size_t(end - f - 1));
    return G2pGedPartKnown(stem, 1) || G2pGedPartKnown(stem, 2);
}

// The tree lexicon's short words (er, an, Chr, Std) are no compound parts:
// they would cut endings off (Lehr+er) or spell a syllable.
bool G2pGedTreePartProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return *last - *first >= 3 && !prefixBeforeStem(ctx, *first) && G2pGedLexProc<5>(ctx, first, last);
}

const G2pCompoundLanguage kG2pGedCompound = {
    {&G2pGedPartProc, &G2pGedTreePartProc}, 2, {1, 0, 2, 3}, 4, &kG2pGedGrammar};
