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
     MendGlides};

}  // namespace vclexgen
