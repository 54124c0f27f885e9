// Spanish.
#include "lexgen.h"

namespace vclexgen {
namespace {

bool glide(const std::string& p) { return p == "j" || p == "w"; }

bool obstruent(const std::string& p) {
    for (const char* o : {"p", "b", "t", "d", "k", "g", "B", "D", "G", "f"})
        if (p == o) return true;
    return false;
}

// Whether phones [from, to) can open a Spanish syllable: nothing, one
// consonant or glide, an obstruent with r or l (not d l or t l, which
// Castilian splits), and a glide after any of these.
bool opens(const vcg2peval::Phones& ph, size_t from, size_t to) {
    if (to > from + 1 && glide(ph[to - 1]) && !glide(ph[to - 2])) --to;
    const size_t n = to - from;
    if (n <= 1) return true;
    if (n != 2) return false;
    const std::string &a = ph[from], &b = ph[from + 1];
    return obstruent(a) && (b == "r6" || (b == "l" && a != "d" && a != "D" && a != "t"));
}

// The longest onset the consonants between two vowels allow goes with the
// second; a vowel after a vowel opens a syllable of its own.
std::string encode(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed, const std::string&) {
    std::vector<std::string> codes;
    if (!PhoneCodes(lex, phones, &codes)) return "";
    std::vector<bool> starts(phones.size(), false);
    int previous = -1, stressStart = 0;
    for (size_t k = 0; k < phones.size(); ++k) {
        if (!IsVowel(lex, phones[k])) continue;
        size_t b = k;
        if (previous >= 0) {
            b = size_t(previous) + 1;
            while (b < k && !opens(phones, b, k)) ++b;
            starts[b] = true;
        } else {
            b = 0;
        }
        if (int(k) == stressed) stressStart = int(b);
        previous = int(k);
    }
    std::string out;
    for (size_t k = 0; k < codes.size(); ++k) {
        if (starts[k]) out += lex.syllable;
        if (stressed >= 0 && int(k) == stressStart) out += lex.stress;
        out += codes[k];
    }
    return out;
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The phonemizer keeps an unstressed i or u before e a syllable of its own
// after r, l, ll or an obstruent with a liquid (pru-e-ba, lu-e-go,
// ri-e-ga), where speakers say ie and ue as one syllable, as the rules
// read them; cliente, cruel, cruento and trienio keep theirs apart.
void MendSpanish(vcg2peval::Phones& p, int& stressed, const std::string& spelling) {
    if (Contains(spelling, "clien") || Contains(spelling, "cruel") || Contains(spelling, "cruent") ||
        Contains(spelling, "trien"))
        return;
    for (size_t k = 1; k + 1 < p.size(); ++k) {
        if ((p[k] != "i" && p[k] != "u") || int(k) == stressed || p[k + 1] != "e") continue;
        const std::string& before = p[k - 1];
        if (before == "r6" || before == "r" || before == "l" || before == "J") p[k] = p[k] == "i" ? "j" : "w";
    }
    // A glide after ll or y is not heard apart from it (cuellierguido), and
    // module A reads the two codes as the one phoneme.
    for (size_t k = 0; k + 1 < p.size(); ++k) {
        if (p[k] != "J" || p[k + 1] != "j") continue;
        p.erase(p.begin() + std::ptrdiff_t(k + 1));
        if (stressed > int(k + 1)) --stressed;
    }
}

}  // namespace

// Module B's codes: z for the T of "cena", r the tap and R the trill, C
// for ch, Y for y and ll, 0xA4 for n~; d&Z as the d Y j that module A
// also reads from phonetic input.
const LexLanguage kLexSPE = {"SPE",
     {"a", "e", "i", "o", "u"},
     {{"t&S", "C"}, {"d&Z", "dYj"}, {"n~", "\xA4"}, {"r6", "r"}, {"r", "R"}, {"T", "z"},
      {"J", "Y"},   {"a", "a"},     {"e", "e"},    {"i", "i"},  {"o", "o"}, {"u", "u"},
      {"j", "j"},   {"w", "w"},     {"p", "p"},    {"b", "b"},  {"t", "t"}, {"d", "d"},
      {"k", "k"},   {"g", "g"},     {"B", "B"},    {"D", "D"},  {"G", "G"}, {"f", "f"},
      {"s", "s"},   {"x", "x"},     {"m", "m"},    {"n", "n"},  {"l", "l"}},
     '-',
     '\'',
     &encode,
     nullptr,
     0,
     nullptr,
     false,
     0,
     {},
     MendSpanish};

}  // namespace vclexgen
