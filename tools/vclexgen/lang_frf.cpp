// French.
#include <algorithm>
#include <cstdint>

#include "lexgen.h"

namespace vclexgen {
namespace {

// Module B's phoneme classes, by internal code.
bool isVowelCode(uint8_t c) {
    switch (c) {
    case 'i': case 'e': case 'E': case 'A': case 'a': case 'o': case 'O': case 'u':
    case 0x81: case 0x94: case '^': case '$': case 0x88: case 0x83: case 0x93: case 0x96:
        return true;
    default:
        return false;
    }
}
bool isConsonantCode(uint8_t c) {  // glides too
    switch (c) {
    case 'p': case 'b': case 't': case 'd': case 'k': case 'g': case 'f': case 'v': case 's': case 'z':
    case 'm': case 'n': case 'l': case 'r': case 'S': case 'Z': case 'N': case 'j': case 'w': case 'W':
        return true;
    default:
        return false;
    }
}
bool isObstruentCode(uint8_t c) {
    return c == 'p' || c == 'b' || c == 't' || c == 'd' || c == 'k' || c == 'g' || c == 'f' || c == 'v';
}
bool isLiquidCode(uint8_t c) { return c == 'l' || c == 'r'; }
bool isGlideCode(uint8_t c) { return c == 'j' || c == 'w' || c == 'W'; }

// The syllables and the stress as the rule program marks its own words: a
// mark between vowels; before one consonant (and a glide) or an obstruent
// and a liquid; else after the first consonant of a cluster. The stress
// goes before the last syllable with a full vowel, or the one before a
// final schwa: French has no lexical stress, so the phonemizer's mark is
// not used.
std::string encodeFrench(const LexLanguage& lex, const vcg2peval::Phones& phones, int, const std::string&) {
    std::vector<std::string> codes;
    if (!PhoneCodes(lex, phones, &codes)) return "";
    std::string s;
    for (const std::string& c : codes) s += c;
    // The phonemizer writes the glide of nuit, depuis, juillet as the vowel
    // y before i; spoken French has one syllable there, as the rules read.
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (uint8_t(s[i]) == 0x81 && s[i + 1] == 'i' && (i == 0 || isConsonantCode(uint8_t(s[i - 1]))))
            s[i] = 'W';
    const size_t n = s.size();
    // A word without a vowel is the phonemizer's slip ("boues" as b w).
    if (std::none_of(s.begin(), s.end(), [](char c) { return isVowelCode(uint8_t(c)); })) return "";
    auto at = [&](size_t i) { return i < n ? uint8_t(s[i]) : uint8_t(0); };
    auto V = [&](size_t i) { return i < n && isVowelCode(at(i)); };
    auto C = [&](size_t i) { return i < n && isConsonantCode(at(i)); };
    // A consonant group of `k` codes from i, then an optional glide and a
    // vowel.
    auto onsetThenVowel = [&](size_t i, size_t k) { return V(i + k) || (isGlideCode(at(i + k)) && V(i + k + 1)); };
    std::vector<bool> mark(n + 1, false);  // a mark before code i
    for (size_t i = 1; i < n; ++i) {
        if (V(i - 1) && V(i)) mark[i] = true;
        else if (V(i - 1) && C(i) && onsetThenVowel(i, 1)) mark[i] = true;
        else if (V(i - 1) && isObstruentCode(at(i)) && isLiquidCode(at(i + 1)) && onsetThenVowel(i, 2))
            mark[i] = true;
    }
    for (size_t i = 2; i < n; ++i) {
        if (mark[i] || mark[i - 1] || !C(i - 1) || !V(i - 2)) continue;
        const bool single = C(i) && onsetThenVowel(i, 1);
        const bool pair = isObstruentCode(at(i)) && isLiquidCode(at(i + 1)) && onsetThenVowel(i, 2);
        size_t run = 0;
        while (C(i + run)) ++run;
        if (single || pair || (run >= 2 && V(i + run))) mark[i] = true;
    }
    // Syllables as [start, end) and what they hold.
    std::vector<size_t> starts{0};
    for (size_t i = 1; i < n; ++i)
        if (mark[i]) starts.push_back(i);
    struct Syllable {
        size_t start;
        int full = 0, schwa = 0;
    };
    std::vector<Syllable> syl;
    for (size_t k = 0; k < starts.size(); ++k) {
        Syllable y{starts[k]};
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : n;
        for (size_t i = y.start; i < end; ++i)
            if (V(i)) (at(i) == '$' ? y.schwa : y.full)++;
        syl.push_back(y);
    }
    int stressed = -1;
    const int last = int(syl.size()) - 1;
    if (last >= 0 && syl[size_t(last)].full == 1 && syl[size_t(last)].schwa == 0) stressed = last;
    else if (last >= 1 && syl[size_t(last)].full == 0 && syl[size_t(last)].schwa == 1 &&
             syl[size_t(last - 1)].full == 1 && syl[size_t(last - 1)].schwa == 0)
        stressed = last - 1;
    std::string out;
    for (size_t k = 0; k < syl.size(); ++k) {
        if (k) out += lex.syllable;
        if (int(k) == stressed) out += lex.stress;
        const size_t end = k + 1 < syl.size() ? syl[k + 1].start : n;
        out += s.substr(syl[k].start, end - syl[k].start);
    }
    return out;
}

// The rules take a word as a run of the letters they read (a..z and the
// accented small letters); a word with another letter of the code page,
// such as æ, is never looked up whole.
std::string frenchKey(const std::string& key) {
    for (char ch : key) {
        const uint8_t c = uint8_t(ch);
        const bool letter = (c >= 0x81 && c <= 0x8D) || (c >= 0x93 && c <= 0x98) || (c >= 0xA0 && c <= 0xA4);
        if (c >= 0x80 && !letter) return "";
    }
    return key;
}

// The phonemizer says the schwa of a last -e after consonants (presque,
// lorsque), which speakers leave unsaid at the end of a word and before a
// vowel, as the rules read it; a word of one vowel keeps it (que, le).
void mendFinalSchwa(vcg2peval::Phones& phones, int& stressed, const std::string&) {
    static const char* const kVowels[] = {"i", "e", "E", "a", "A", "O", "o", "u", "y", "e+",
                                          "E+", "$", "E%~", "A%~", "O%~", "E+%~"};
    auto vowel = [](const std::string& p) {
        return std::any_of(std::begin(kVowels), std::end(kVowels), [&](const char* v) { return p == v; });
    };
    const size_t n = phones.size();
    if (n < 3 || phones[n - 1] != "$" || vowel(phones[n - 2])) return;
    if (std::none_of(phones.begin(), phones.end() - 1, vowel)) return;
    phones.pop_back();
    // The mark may have slipped onto the schwa where y i became one glide.
    if (stressed >= int(n - 1))
        for (int k = int(n) - 2; k >= 0; --k)
            if (vowel(phones[size_t(k)])) {
                stressed = k;
                break;
            }
}

}  // namespace

// Module B's codes: 'A' for a and 'a' for A, 'r' for R, code page 437
// positions for y, e+ and the nasal vowels, "nj" for n~, 'N' for nK, 'W'
// for h\ (those of the module's phonetic-string scanner). The phonemizer's
// y before i is taken as the glide h\ before the rules' reading is compared,
// so the words the rules already read with it get no entry.
const LexLanguage kLexFRF = {"FRF",
     {"i", "e", "E", "a", "A", "O", "o", "u", "y", "e+", "E+", "$", "E%~", "A%~", "O%~", "E+%~"},
     {{"i", "i"},     {"e", "e"},     {"E", "E"},     {"a", "A"},     {"A", "a"},      {"O", "O"},
      {"o", "o"},     {"u", "u"},     {"y", "\x81"},  {"e+", "\x94"}, {"E+", "^"},     {"$", "$"},
      {"E%~", "\x88"}, {"A%~", "\x83"}, {"O%~", "\x93"}, {"E+%~", "\x96"}, {"p", "p"}, {"b", "b"},
      {"t", "t"},     {"d", "d"},     {"k", "k"},     {"g", "g"},     {"f", "f"},      {"v", "v"},
      {"s", "s"},     {"z", "z"},     {"S", "S"},     {"Z", "Z"},     {"m", "m"},      {"n", "n"},
      {"n~", "nj"},   {"nK", "N"},    {"l", "l"},     {"R", "r"},     {"j", "j"},      {"w", "w"},
      {"h\\", "W"}},
     '-',
     '\'',
     &encodeFrench,
     &frenchKey,
     50000,
     nullptr,
     true,
     0,
     {},
     &mendFinalSchwa};

}  // namespace vclexgen
