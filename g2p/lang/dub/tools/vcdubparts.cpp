// vcdubparts: the parts of compounds lexicon 9 holds, as the source of the
// template lexicon: the hand-written parts first (with their word
// categories), then the everyday nouns of a hand list and the nouns of the
// Dutch word list that begin or end at least MIN compounds of the list, as
// nouns (N). A noun is a word the list also has as a diminutive (huisje,
// kerkje, factuurtje, balletje); a first part may carry the linking s or en
// (rijks+museum, boeken+kast). A last part is written with the forms that
// end compounds (kerk, kerken, kerkje, kerkjes). Keys are lower case, at
// most 30 letters.
#include <string>
#include <vector>

#include "parts_finder.h"

namespace {

// A line of the UTF-8 word list; "" when it is not a lower-case word of the
// plain letters (names, abbreviations, hyphens and accents stay out).
std::string internal(const std::string& line) {
    for (unsigned char c : line)
        if (c < 'a' || c > 'z') return "";
    return line;
}

bool isVowel(unsigned char c) { return c != 0 && std::string("aeiouy").find(char(c)) != std::string::npos; }

bool has(const PartsWords& words, const std::string& w) { return words.count(w) > 0; }

// Number words have diminutives too (tientje, honderdje), but a number is
// read by its own rules (veertien, vijfentwintig); half makes adverbs
// stressed on their last part (halfuur, halfweg); schar (a fish) opens the
// loan scharnier; lijk, schap, ster, heid, baar, ling and sel are also
// suffixes (natuurlijk, vriendschap, zangster); paar (paren) ends the s of
// a linking s and sparen (pensioensparen).
bool notPart(const std::string& b) {
    static const std::vector<std::string> kNumbers = {
        "een",     "twee",    "drie",     "vier",     "vijf",     "zes",    "zeven",  "acht",
        "negen",   "tien",    "elf",      "twaalf",   "twintig",  "dertig", "veertig", "vijftig",
        "zestig",  "zeventig", "tachtig", "negentig", "honderd",  "duizend", "miljoen", "miljard", "half",
        "schar", "lijk", "schap", "ster", "heid", "baar", "ling", "sel", "paar"};
    for (const std::string& n : kNumbers)
        if (b == n) return true;
    return false;
}

// A noun: the list holds its diminutive (-je, -tje, -pje, -etje with the
// consonant doubled or not), or its plural where it ends in a suffix of
// nouns that have no diminutive (belastingen, adopties, identiteiten).
// Verbs and adjectives have neither.
bool noun(const std::string& b, const PartsWords& words) {
    if (b.size() < 3 || notPart(b)) return false;
    for (const char* e : {"je", "tje", "pje", "etje"})
        if (has(words, b + e)) return true;
    const auto ends = [&](const char* e) {
        const std::string t = e;
        return b.size() > t.size() + 2 && b.compare(b.size() - t.size(), t.size(), t) == 0;
    };
    if (ends("ing") && has(words, b + "en")) return true;
    if (ends("tie") && has(words, b + "s")) return true;
    if ((ends("teit") || ends("ment")) && has(words, b + "en")) return true;
    if (ends("heid") && has(words, b.substr(0, b.size() - 3) + "eden")) return true;
    return has(words, b + b.back() + "etje");
}

// The forms of a noun that end compounds, as the list writes them: the
// plural in -en (with the consonant doubled after a short vowel or the long
// vowel written single: lessen, boten) or -s, and the diminutive with its
// plural.
std::vector<std::string> forms(const std::string& b, const PartsWords& words) {
    std::vector<std::string> out = {b};
    std::vector<std::string> all;
    for (const char* e : {"en", "s", "je", "jes", "tje", "tjes", "pje", "pjes", "etje", "etjes"})
        all.push_back(b + e);
    for (const char* e : {"en", "etje", "etjes"}) all.push_back(b + b.back() + e);
    const size_t n = b.size();
    if (n >= 4 && b[n - 2] == b[n - 3] && isVowel(static_cast<unsigned char>(b[n - 2])) &&
        !isVowel(static_cast<unsigned char>(b[n - 1])))
        all.push_back(b.substr(0, n - 2) + b.substr(n - 1) + "en");
    for (const std::string& f : all)
        if (has(words, f)) out.push_back(f);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const PartsLanguage dutch = {"vcdubparts", "DUB", 30, &internal, &isVowel, &noun, &noun, &forms, {"s", "en"}, {}, true, 7};
    return RunPartsFinder(dutch, argc, argv);
}
