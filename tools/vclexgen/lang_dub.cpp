// Belgian Dutch (read by the phonemizer as Netherlands Dutch).
#include <algorithm>
#include <iterator>

#include "lexgen.h"

namespace vclexgen {
namespace {

// Obstruents that keep a liquid (or w) after them in the next syllable, as
// the rule program's syllable rules do.
bool opensWithLiquid(const std::string& first, const std::string& second) {
    static const char* const kObstruents[] = {"p", "b", "t", "d", "k", "g", "G", "f", "v"};
    const bool obstruent =
        std::any_of(std::begin(kObstruents), std::end(kObstruents), [&](const char* o) { return first == o; });
    return obstruent && (second == "r" || second == "l" || second == "w");
}

// The rule program's syllables: a vowel after a vowel and a single
// consonant open a syllable; of a cluster, the last consonant opens the next
// syllable, or the last two when they are an obstruent and a liquid
// ("'zAk-duk", "'a-fri-ka", "'ar-z$lt").
int dutchSyllableStart(const vcg2peval::Phones& phones, int previous, int k) {
    if (k - previous - 1 >= 2 && opensWithLiquid(phones[size_t(k - 2)], phones[size_t(k - 1)])) return k - 2;
    return k - previous - 1 >= 1 ? k - 1 : k;
}

std::string dutchCodes(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed, const std::string&) {
    return SyllableCodes(lex, phones, stressed, &dutchSyllableStart);
}

}  // namespace

// Module B's one-byte codes, those its phonetic-string scanner writes: g for
// the fricative G and G for the plosive g, H for x, N for nK, J Y @ for the
// diphthongs, the code page 437 letters for the long and nasal vowels; n~
// is n and j, as the scanner splits it.
const LexLanguage kLexDUB = {
    "DUB",
    {"a", "A", "e", "E", "i", "I", "o", "O", "u", "y", "^", "E:", "$", "e+", "E+", "A%~", "O%~", "E%~", "E+%~",
     "E&i", "^&y", "A&u"},
    {{"a", "a"},      {"A", "A"},      {"e", "e"},       {"E", "E"},       {"i", "i"},      {"I", "I"},
     {"o", "o"},      {"O", "O"},      {"u", "u"},       {"y", "y"},       {"^", "^"},      {"E:", "\x90"},
     {"$", "$"},      {"e+", "\x94"},  {"E+", "\x99"},   {"A%~", "\x83"},  {"O%~", "\x93"}, {"E%~", "\x88"},
     {"E+%~", "\x96"}, {"E&i", "J"},   {"^&y", "Y"},     {"A&u", "@"},     {"j", "j"},      {"w", "w"},
     {"r", "r"},      {"p", "p"},      {"b", "b"},       {"t", "t"},       {"d", "d"},      {"k", "k"},
     {"g", "G"},      {"f", "f"},      {"v", "v"},       {"s", "s"},       {"z", "z"},      {"S", "S"},
     {"Z", "Z"},      {"x", "H"},      {"G", "g"},       {"h", "h"},       {"m", "m"},      {"n", "n"},
     {"nK", "N"},     {"n~", "nj"},    {"l", "l"}},
    '-',
    '\'',
    &dutchCodes,
    nullptr,
    0,
    nullptr,
    true,
    0,
    // Articles, pronouns, prepositions and conjunctions: the phonemizer
    // reads them alone, stressed (een as the numeral één, het with its full
    // e), where the sentence has them weak; the rules read them so.
    {"de", "het", "een", "ik", "je", "jij", "u", "hij", "zij", "ze", "wij", "we", "hem", "haar", "hen", "hun", "mij",
     "me", "ons", "onze", "zich", "men", "mijn", "jouw", "uw", "zijn", "die", "dat", "deze", "dit", "wie", "wat",
     "aan", "bij", "door", "in", "met", "na", "naar", "om", "op", "te", "tot", "uit", "van", "voor", "over", "onder",
     "tegen", "tussen", "achter", "naast", "langs", "sinds", "zonder", "per", "via", "en", "of", "maar", "want", "dus",
     "als", "dan", "toen",
     // Adverbs of daar-, waar-, hier- and voor- with a preposition, which
     // the rules stress on the preposition (daarna, waarom, vooruit); the
     // phonemizer stresses the first part when it reads the word alone.
     "daaraan", "daarachter", "daarbij", "daarboven", "daarbuiten", "daardoor", "daarin", "daarlangs", "daarmee",
     "daarna", "daarnaar", "daarnaast", "daaronder", "daarop", "daarover", "daartegen", "daartoe", "daartussen",
     "daaruit", "daarvan", "daarzonder", "waaraan", "waarachter", "waarbij", "waardoor", "waarin", "waarlangs",
     "waarmee", "waarna", "waarnaar", "waarnaast", "waarom", "waaronder", "waarop", "waarover", "waartegen", "waartoe",
     "waartussen", "waaruit", "waarvan", "waarzonder", "hieraan", "hierachter", "hierbij", "hierboven", "hierdoor",
     "hierin", "hierlangs", "hiermee", "hierna", "hiernaast", "hierom", "hieronder", "hierop", "hierover",
     "hiertegen", "hiertoe", "hiertussen", "hieruit", "hiervan", "hiervoor", "hierzonder", "vooraan", "vooraf",
     "vooral", "voorbij", "voorop", "vooruit",
     // The diminutive -etje after a short vowel and one consonant, and the
     // feminine -erin, with their schwa (the phonemizer reads a full e).
     "*lletje", "*lletjes", "*mmetje", "*mmetjes", "*nnetje", "*nnetjes", "*ngetje", "*ngetjes", "*erin"},
};

}  // namespace vclexgen
