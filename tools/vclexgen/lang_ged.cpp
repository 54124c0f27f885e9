// German.
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "g2pged/ged.h"
#include "g2pged/word_key.h"
#include "lexgen.h"
#include "phonemizer.h"

namespace vclexgen {
namespace {

bool isAny(const std::string& p, std::initializer_list<const char*> set) {
    return std::any_of(set.begin(), set.end(), [&](const char* s) { return p == s; });
}

// A consonant pair that opens a syllable: an affricate written as its two
// sounds, or an obstruent before l or R.
bool onsetPair(const std::string& a, const std::string& b) {
    if ((a == "t" && isAny(b, {"s", "S"})) || (a == "p" && b == "f") || (a == "d" && b == "Z")) return true;
    return isAny(a, {"p", "b", "t", "d", "k", "g", "f", "v"}) && isAny(b, {"l", "R"}) &&
           !(isAny(a, {"t", "d"}) && b == "l");
}

// Syllables as the rules divide them: one consonant, an affricate or an
// obstruent before a liquid opens the next syllable; of other clusters only
// the last consonant does. The stress mark stands before the stressed
// syllable. An unstressed i: k at the end is the phonemizer reading -ig as
// a suffix of its own (wohlig, unsrig); the rules' ich sound is the right
// one, and an entry would pass the error on to compounds, so none is made.
std::string encodeGerman(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed) {
    const size_t n = phones.size();
    if (n >= 3 && phones[n - 2] == "i:" && phones[n - 1] == "k" && stressed != int(n - 2)) return "";
    return SyllableCodes(lex, phones, stressed, [](const vcg2peval::Phones& p, int previous, int k) {
        const int n = k - previous - 1;
        if (n == 1) return k - 1;
        if (n < 2) return k;
        return onsetPair(p[size_t(k - 2)], p[size_t(k - 1)]) ? k - 2 : k - 1;
    });
}

// The phonemizer's stressed short a in a first syllable that the spelling
// leaves open (madig, manisch, Nagel: an a, one consonant letter, a vowel
// letter) before a reduced e or an i; there the a is long, as the rules
// read it, and an entry would pass the short one on to compounds, so none
// is made. Before a full vowel the short a is often right (Papa, Kanada).
bool shortOpenA(const vcg2peval::Phones& phones, int stressed, const std::string& spelling) {
    const auto vowel = [](char c) { return std::string_view("aeiouy\x81\x84\x94").find(c) != std::string_view::npos; };
    size_t i = 0;
    while (i < spelling.size() && !vowel(spelling[i])) ++i;
    if (i + 2 >= spelling.size() || spelling[i] != 'a') return false;
    if (std::string_view("bdfgklmnprstvwz").find(spelling[i + 1]) == std::string_view::npos || !vowel(spelling[i + 2]))
        return false;
    const auto isVowel = [](const std::string& p) {
        return isAny(p, {"a:", "a", "E", "e:", "I", "i:", "O", "o:", "U", "u:", "Y", "y:", "e+", "E+", "$", "a&u", "O&y",
                         "a&i"});
    };
    const auto first = std::find_if(phones.begin(), phones.end(), isVowel);
    if (first == phones.end() || *first != "a" || stressed != int(first - phones.begin())) return false;
    const auto second = std::find_if(first + 1, phones.end(), isVowel);
    return second != phones.end() && isAny(*second, {"$", "I", "i:"});
}

// The phonemizer's short u before ch and a vowel (Kuchen, Pflaumenkuchen):
// there the u is long, as the rules read it (not after r: Bruch, Sprüche),
// and an entry would pass the short one on to the word's compounds.
bool shortUBeforeCh(const vcg2peval::Phones& phones, const std::string& spelling) {
    bool written = false;
    for (size_t i = 1; i + 3 < spelling.size() && !written; ++i)
        written = spelling.compare(i, 3, "uch") == 0 && spelling[i - 1] != 'r' &&
                  std::string_view("aeiou").find(spelling[i + 3]) != std::string_view::npos;
    if (!written) return false;
    for (size_t i = 0; i + 1 < phones.size(); ++i)
        if (phones[i] == "U" && phones[i + 1] == "x") return true;
    return false;
}

// The phonemizer's short umlaut before r and the -t of a verb form
// (erklärt, hört, gestört, spürten): the rules read the stem's long vowel,
// and an entry would pass the short one on to compounds.
bool shortUmlautBeforeRt(const vcg2peval::Phones& phones, const std::string& spelling) {
    const auto endsWith = [&](std::string_view e) {
        return spelling.size() > e.size() && spelling.compare(spelling.size() - e.size(), e.size(), e) == 0;
    };
    const bool written = endsWith("\x84rt") || endsWith("\x94rt") || endsWith("\x81rt") || endsWith("\x94rte") ||
                         endsWith("\x94rten") || endsWith("\x81rte") || endsWith("\x81rten");
    if (!written) return false;
    for (size_t i = 0; i + 2 < phones.size(); ++i)
        if (isAny(phones[i], {"E", "E+", "Y"}) && phones[i + 1] == "R" && phones[i + 2] == "t") return true;
    return false;
}

// The phonemizer's [st] where Stadt, Stein, Stift, Staub, Strasse, Stunde,
// Stall, Strudel or Studio opens the second part of a compound after a
// consonant (Altstadt, Schornstein, Reitstall): the rules mark the seam and
// read [St] there.
bool stAfterSeam(const vcg2peval::Phones& phones, const std::string& spelling) {
    bool written = false;
    for (const char* part : {"stadt", "st\x84" "dte", "stein", "stift", "staub", "stra\xe1" "e", "strasse", "stunde",
                             "stall", "strudel", "studi", "student"})
        for (size_t at = spelling.find(part, 1); at != std::string::npos && !written; at = spelling.find(part, at + 1))
            written = std::string_view("aeiouy\x81\x84\x94").find(spelling[at - 1]) == std::string_view::npos &&
                      spelling.compare(0, 7, "install") != 0;
    if (!written) return false;
    for (size_t i = 1; i + 1 < phones.size(); ++i)
        if (phones[i] == "s" && phones[i + 1] == "t" && !isAny(phones[i - 1], {"s", "S"})) return true;
    return false;
}

// The phonemizer's long i in the -iker of agent nouns and their forms
// (Musikerin, Komikern): the rules read the short i and the stress before it.
bool longIBeforeKer(const vcg2peval::Phones& phones, const std::string& spelling) {
    bool written = false;
    for (const char* e : {"iker", "ikern", "ikers", "ikerin", "ikerinnen"})
        written = written || (spelling.size() > std::string_view(e).size() + 2 &&
                              spelling.compare(spelling.size() - std::string_view(e).size(), std::string::npos, e) == 0);
    if (!written) return false;
    for (size_t i = 0; i + 2 < phones.size(); ++i)
        if (phones[i] == "i:" && phones[i + 1] == "k" && phones[i + 2] == "$") return true;
    return false;
}

bool vowelLetter(char c) { return std::string_view("aeiouy\x81\x84\x94").find(c) != std::string_view::npos; }

// The phonemizer's ge- and an h where geh- before a consonant is the stem
// of gehen (Gehweg, Gehsteig), and its short ä in the -dt of laden (lädt,
// belädt): the rules read the long vowels.
bool stemReadAsPrefix(const vcg2peval::Phones& phones, const std::string& spelling) {
    const bool geh = spelling.size() > 4 && spelling.compare(0, 3, "geh") == 0 && !vowelLetter(spelling[3]) &&
                     phones.size() > 3 && phones[0] == "g" && phones[1] == "$" && phones[2] == "h";
    const bool laedt = spelling.size() >= 4 && spelling.compare(spelling.size() - 4, 4, "l\x84" "dt") == 0 &&
                       phones.size() >= 2 && phones[phones.size() - 2] == "E" && phones.back() == "t";
    // The phonemizer's an- in Angel and angeln (an.gEl): the stem's ng,
    // which the rules read (not angelegt, Angelegenheit).
    const bool angel = spelling.size() >= 5 && spelling.compare(0, 5, "angel") == 0 &&
                       (spelling.size() == 5 || !vowelLetter(spelling[5])) && phones.size() > 3 &&
                       phones[1] == "n" && phones[2] == "g";
    return geh || laedt || angel;
}

// The phonemizer's ch before s where chs inside a stem is [ks] (Lachs,
// Fuchs, Achse, wachsen, Ochse), as the rules read it; not where a part
// ends in ch (Buch+seite, Nach+sicht), s opens -sam (wachsam) or chs
// follows a diphthong (Bereichs).
bool chBeforeS(const vcg2peval::Phones& phones, const std::string& spelling) {
    bool written = false;
    for (size_t at = spelling.find("chs", 1); at != std::string::npos && !written; at = spelling.find("chs", at + 1)) {
        const std::string first = spelling.substr(0, at + 2), last = spelling.substr(at + 2);
        const bool diphthong = at >= 2 && vowelLetter(spelling[at - 2]) && spelling[at - 2] != 'i' &&
                               spelling.compare(at - 2, 2, "ie") != 0;
        const bool seam = (first.size() >= 4 && (G2pGedPartKnown(first, 1) || IsListWord(first))) &&
                          last.size() >= 4 && (G2pGedPartKnown(last, 2) || IsListWord(last));
        const bool next = at + 3 < spelling.size();
        written = vowelLetter(spelling[at - 1]) && !diphthong && !seam &&
                  (!next || (spelling[at + 3] != 't' && spelling.compare(at + 3, 3, "sam") != 0 &&
                             spelling.compare(at + 2, 3, "sch") != 0));
    }
    if (!written) return false;
    for (size_t i = 0; i + 1 < phones.size(); ++i)
        if (isAny(phones[i], {"x", "C"}) && isAny(phones[i + 1], {"s", "z"})) return true;
    return false;
}

std::string encodeGermanEntry(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed,
                              const std::string& spelling) {
    if (shortOpenA(phones, stressed, spelling) || shortUBeforeCh(phones, spelling) ||
        shortUmlautBeforeRt(phones, spelling) || stAfterSeam(phones, spelling) || longIBeforeKer(phones, spelling) ||
        stemReadAsPrefix(phones, spelling) || chBeforeS(phones, spelling))
        return "";
    return encodeGerman(lex, phones, stressed);
}

bool vowelPhone(const std::string& p) {
    return isAny(p, {"a:", "a", "E", "e:", "I", "i:", "O", "o:", "U", "u:", "Y", "y:", "e+", "E+", "$", "a&u", "O&y",
                     "a&i"});
}

// The phonemizer's reading of a word alone, where it has one.
bool phonemized(const std::string& key, vcg2peval::Phones* phones, int* stressed) {
    const vcg2peval::Language* lang = vcg2peval::FindLanguage("GED");
    std::string ipa;
    return lang && key.find("hss") == std::string::npos && vcg2peval::Phonemize(vcg2peval::ToUtf8(key), &ipa) &&
           ipa.find(' ') == std::string::npos && IpaPhones(*lang, kLexGED, ipa, phones, stressed, key) && *stressed >= 0;
}

// A first part ending in a linking -en, -es or -s after another consonant
// (-ns only as -ens), or in -er (not -ier: studierende), after which alone a part on end- (Ende)
// ends a compound, as the splitter has it.
bool linkedEnding(const std::string& first) {
    const size_t n = first.size();
    if (n < 3) return false;
    if (first[n - 2] == 'e')
        return first[n - 1] == 'n' || first[n - 1] == 's' || (first[n - 1] == 'r' && first[n - 3] != 'i');
    if (first[n - 2] == 'n') return first[n - 1] == 's' && first[n - 3] == 'e';
    return first[n - 1] == 's' && first[n - 2] != 's' && !vowelLetter(first[n - 2]);
}

// The phonemizer reads a compound as one word, so the e ending its first
// part (Frage+bogen, Lebe+wesen, Reise+leiter) comes out as a long e after
// the stress, and the stress often on the last part; the splitter's parts
// or two words of the list show the seam. There the compound is read as
// its two parts, each as the phonemizer reads it alone, the main stress on
// the first; without those readings, the long e after the stress is
// reduced. Vowel letters in a row count as one syllable; where the phones
// do not line up with them (no long e there), nothing changes.
//
// A last part that opens with a vowel (Wochen+ende, Abend+essen, Eltern+
// abend, Reise+apotheke) begins a syllable of its own, where the phonemizer, reading the
// whole, draws the consonant before it over and reduces its vowel: where
// the splitter knows both parts, the compound is read as its parts too.
bool vowelSeam(vcg2peval::Phones& phones, int& stressed, const std::string& spelling) {
    for (size_t i = 4; i + 4 <= spelling.size(); ++i) {
        if ((vowelLetter(spelling[i - 1]) && spelling[i - 1] != 'e') || !vowelLetter(spelling[i])) continue;
        const std::string first = spelling.substr(0, i), last = spelling.substr(i);
        if (!G2pGedPartKnown(first, 1) && !IsListWord(first)) continue;
        if (!G2pGedPartKnown(last, 2) || (G2pGedPartKnown(last, 4) && !linkedEnding(first))) continue;
        vcg2peval::Phones a, b;
        int aStressed = -1, bStressed = -1;
        if (!phonemized(first, &a, &aStressed) || !phonemized(last, &b, &bStressed)) continue;
        a.insert(a.end(), b.begin(), b.end());
        phones = a;
        stressed = aStressed;
        return true;
    }
    return false;
}

void germanMend(vcg2peval::Phones& phones, int& stressed, const std::string& spelling) {
    if (vowelSeam(phones, stressed, spelling)) return;
    for (size_t i = 2; i + 4 <= spelling.size(); ++i) {
        if (spelling[i] != 'e' || vowelLetter(spelling[i - 1]) || vowelLetter(spelling[i + 1])) continue;
        const std::string_view first(spelling.data(), i + 1), last(spelling.data() + i + 1, spelling.size() - i - 1);
        // A verb form's -test is no part (ableitetest).
        if (last.size() < 4 || last == "test" || last == "tests") continue;
        const bool words = IsListWord(std::string(first)) && IsListWord(std::string(last));
        if (!words && !G2pGedPartKnown(first, 1) && !G2pGedPartKnown(last, 2)) continue;
        vcg2peval::Phones a, b;
        int aStressed = -1, bStressed = -1;
        if (phonemized(std::string(first), &a, &aStressed) && phonemized(std::string(last), &b, &bStressed) &&
            a.back() == "$") {
            a.insert(a.end(), b.begin(), b.end());
            phones = a;
            stressed = aStressed;
            return;
        }
        int syllable = -1;
        for (size_t k = 0; k <= i; ++k)
            if (vowelLetter(spelling[k]) && (k == 0 || !vowelLetter(spelling[k - 1]))) ++syllable;
        for (size_t k = 0; k < phones.size(); ++k) {
            if (!vowelPhone(phones[k]) || syllable-- != 0) continue;
            if (phones[k] == "e:" && stressed >= 0 && int(k) > stressed) phones[k] = "$";
            break;
        }
    }
}

// The word as the rule program looks it up (the sharp s as "ss" or "hss",
// in lower case); "" for a word it never looks up whole.
std::string germanKey(const std::string& key) { return G2pGedWordKey(key); }

// The tree lexicon's words come framed as lexicon words, as the word
// lexicon's lookup frames its hits: the compound decomposition writes a
// part's output as it is, and the letter rules pass over framed text.
std::string framed(const std::string& codes) { return "\x10\x17" + codes + "\x17\x10"; }

}  // namespace

// Module B's codes, as its phonetic-string scanner writes them: long
// vowels in small letters, short ones in capitals, 0x81 and 0x9A for the
// two u umlauts, 0x94 and '^' for the two o umlauts, J @ Y the diphthongs,
// 0x87 the ich sound, N the velar nasal; an affricate as its two sounds.
const LexLanguage kLexGED = {"GED",
     {"a:", "a", "E", "e:", "I", "i:", "O", "o:", "U", "u:", "Y", "y:", "e+", "E+", "$", "a&u", "O&y", "a&i"},
     {{"a:", "a"},   {"a", "A"},     {"E", "E"},     {"e:", "e"},      {"I", "I"},     {"i:", "i"},
      {"O", "O"},    {"o:", "o"},    {"U", "U"},     {"u:", "u"},      {"Y", "\x9A"},  {"y:", "\x81"},
      {"e+", "\x94"}, {"E+", "^"},   {"$", "$"},     {"a&u", "@"},     {"O&y", "Y"},   {"a&i", "J"},
      {"p", "p"},    {"b", "b"},     {"t", "t"},     {"d", "d"},       {"k", "k"},     {"g", "g"},
      {"f", "f"},    {"v", "v"},     {"s", "s"},     {"S", "S"},       {"z", "z"},     {"Z", "Z"},
      {"C", "\x87"}, {"x", "x"},     {"h", "h"},     {"j", "j"},       {"l", "l"},     {"R", "R"},
      {"m", "m"},    {"n", "n"},     {"nK", "N"},    {"t&s", "ts"},    {"p&f", "pf"},  {"t&S", "tS"},
      {"d&Z", "dZ"}},
     '-',
     '\'',
     &encodeGermanEntry,
     &germanKey,
     0,
     &framed,
     false,
     0,
     // The prefix ur- before a consonant, whose long u the phonemizer reads
     // short (Urwald, urs\x84chlich); the rules read it.
     // So is the long u of gut- before a part (Gutschein, Guthaben,
     // Gutachten).
     {"urb*", "urf*", "urg*", "urh*", "urk*", "url*", "urm*", "urs*", "urt*", "urv*", "urw*", "urz*", "gutsch*",
      "guthab*", "gutacht*"},
     &germanMend};

}  // namespace vclexgen
