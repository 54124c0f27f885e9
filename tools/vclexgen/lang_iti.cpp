// Italian.
#include "lexgen.h"

#include <string>

namespace vclexgen {
namespace {

bool vowel(const std::string& p) { return p == "a" || p == "e" || p == "E" || p == "i" || p == "o" || p == "O" || p == "u"; }
bool glide(const std::string& p) { return p == "j" || p == "w"; }
bool liquid(const std::string& p) { return p == "l" || p == "r"; }
bool stop(const std::string& p) {
    return p == "p" || p == "b" || p == "t" || p == "d" || p == "k" || p == "g" || p == "f" || p == "v";
}

// The phonemizer writes an unstressed i before a vowel, and u before o,
// as a syllable of their own where speakers say the glide (colazione,
// storia, buono, suonare). The rules say the glide; an i after a stop and
// a liquid before the stressed vowel keeps its syllable in careful speech
// (cliente, triangolo), and so does a word's first ri- (riaprire) and i
// before u (riunione).
void MendGlides(vcg2peval::Phones& p, int& stressed, const std::string&) {
    for (size_t k = 1; k + 1 < p.size(); ++k) {
        const bool i = p[k] == "i", u = p[k] == "u";
        const std::string& next = p[k + 1];
        if ((!i && !u) || int(k) == stressed || !vowel(next) || vowel(p[k - 1]) || glide(p[k - 1])) continue;
        if (u && next != "o" && next != "O") continue;
        if (i && next == "u") continue;
        if (i && k == 1 && p[0] == "r") continue;
        if (i && int(k) + 1 == stressed && k >= 2 && liquid(p[k - 1]) && stop(p[k - 2])) continue;
        p[k] = i ? "j" : "w";
    }
}

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The phonemizer opens the stressed e of the imperfect (aveva, perdeva,
// potevano) and of the future's -remo (saremo, avremo), which speakers say
// closed, and so the conditional's -remmo. The exceptions
// are the ones the rules keep open: the lev- verbs (leva, solleva,
// rileva), -ievo, medioevo, breve and greve; remo, premo, tremo, estremo,
// supremo.
bool ClosedEnding(const std::string& w) {
    static const char* const imperfect[] = {"evano", "evamo", "evate", "eva", "evi", "evo"};
    for (const char* end : imperfect) {
        if (!EndsWith(w, end)) continue;
        const size_t e = w.size() - std::string(end).size();
        const char before = e >= 1 ? w[e - 1] : 0;
        const char before2 = e >= 2 ? w[e - 2] : 0;
        if (e == 0 || before == 'i' || before == 'o') return false;
        if (before == 'l' && (before2 == 'l' || before2 == 'e' || before2 == 'i' || e == 1)) return false;
        if (before == 'r' && (before2 == 'b' || before2 == 'g')) return false;
        return true;
    }
    for (const char* end : {"remo", "remmo"}) {
        if (!EndsWith(w, end)) continue;
        const size_t r = w.size() - std::string(end).size();
        if (r == 0) return false;
        const char before = w[r - 1], before2 = r >= 2 ? w[r - 2] : 0;
        if ((before == 'p' || before == 't') && (r == 1 || before2 == 'u' || before2 == 's')) return false;
        return true;
    }
    return false;
}

// The phonemizer opens the stressed e of the imperfect subjunctive (facesse,
// volessi, sapesse), which speakers say closed as the rules read it: after
// v, t, d, p, m, ol, ac and sc (not successi, processi, interesse).
bool ClosedSubjunctive(const std::string& w) {
    if (!EndsWith(w, "esse") && !EndsWith(w, "essi")) return false;
    const size_t e = w.size() - 4;
    if (e == 0) return false;
    const char before = w[e - 1], before2 = e >= 2 ? w[e - 2] : 0;
    switch (before) {
    case 'v': case 't': case 'd': case 'p': case 'm': return true;
    case 'l': return before2 == 'o';
    case 'c': return before2 == 'a' || before2 == 's';
    default: return false;
    }
}

// The conditional's -rebbero has the open e of -rebbe, which the
// phonemizer closes (sarebbero, potrebbero); crebbero keeps it closed.
bool OpenConditional(const std::string& w) {
    return EndsWith(w, "rebbero") && !EndsWith(w, "crebbero");
}

void MendItalian(vcg2peval::Phones& p, int& stressed, const std::string& spelling) {
    MendGlides(p, stressed, spelling);
    // Open e and o are heard only under the stress; the phonemizer keeps
    // some before it (ottobre).
    if (stressed >= 0)
        for (size_t k = 0; k < p.size(); ++k)
            if (int(k) != stressed && (p[k] == "E" || p[k] == "O")) p[k] = p[k] == "E" ? "e" : "o";
    if (stressed <= 0 || size_t(stressed) + 1 >= p.size()) return;
    std::string& vowel = p[size_t(stressed)];
    const std::string& next = p[size_t(stressed) + 1];
    if (vowel == "E" && (next == "v" || next == "m") && ClosedEnding(spelling)) vowel = "e";
    if (vowel == "E" && next == "s" && ClosedSubjunctive(spelling)) vowel = "e";
    if (vowel == "e" && next == "b" && OpenConditional(spelling)) vowel = "E";
}

// A glide goes with the vowel after it, and so does the consonant before
// the glide: the syllables as the rules divide them ('t&sjo, 'bwO).
std::string EncodeItalian(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed, const std::string&) {
    return SyllableCodes(lex, phones, stressed, [](const vcg2peval::Phones& p, int previous, int k) {
        int end = k;
        if (end - 1 > previous && glide(p[size_t(end - 1)])) --end;
        const int n = end - previous - 1;
        if (n <= 0) return end < k ? end : k;
        if (n == 1) return previous + 1;
        const std::string& first = p[size_t(previous + 1)];
        const std::string& last = p[size_t(end - 1)];
        const bool liquidPair = n == 2 && stop(first) && liquid(last) && first != last;
        return first == "s" || liquidPair ? previous + 1 : previous + 2;
    });
}

}  // namespace

// Module B's codes: the affricates c G T D, L for gli, 0xA4 for gn, a
// long consonant written twice across the syllable mark.
const LexLanguage kLexITI = {"ITI",
     {"a", "e", "E", "i", "o", "O", "u"},
     {{"t&S", "c"}, {"d&Z", "G"}, {"t&s", "T"}, {"d&z", "D"}, {"l~", "L"}, {"n~", "\xA4"},
      {"a", "a"},   {"e", "e"},   {"E", "E"},   {"i", "i"},   {"o", "o"},   {"O", "O"},
      {"u", "u"},   {"j", "j"},   {"w", "w"},   {"p", "p"},   {"b", "b"},   {"t", "t"},
      {"d", "d"},   {"k", "k"},   {"g", "g"},   {"f", "f"},   {"v", "v"},   {"s", "s"},
      {"z", "z"},   {"m", "m"},   {"n", "n"},   {"l", "l"},   {"r", "r"},   {"S", "S"}},
     '-',
     '\'',
     EncodeItalian,
     nullptr,
     0,
     nullptr,
     false,
     0,
     {},
     MendItalian};

}  // namespace vclexgen
