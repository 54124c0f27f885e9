// Belgian Dutch (read by the phonemizer as Netherlands Dutch).
#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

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

bool isVowelPhone(const std::string& p) {
    static const char* const kVowels[] = {"a", "A", "e", "E", "i", "I", "o", "O", "u", "y", "^", "E:", "$", "e+",
                                          "E+", "A%~", "O%~", "E%~", "E+%~", "E&i", "^&y", "A&u"};
    return std::any_of(std::begin(kVowels), std::end(kVowels), [&](const char* v) { return p == v; });
}

bool isVowelLetter(char c) { return std::string_view("aeiouy").find(c) != std::string_view::npos; }

void erase(vcg2peval::Phones& phones, int& stressed, size_t k) {
    phones.erase(phones.begin() + std::ptrdiff_t(k));
    if (stressed > int(k)) --stressed;
    else if (stressed == int(k)) stressed = int(k) - 1;
}

// A verb stem after a separable prefix, whose e stays full before n and
// a consonant (afzender, opbrengst), as the rules read it.
bool prefixedStem(const std::string& spelling) {
    static const char* const kPrefixes[] = {"op", "aan", "af", "uit", "in", "mee", "toe", "bij", "terug", "voort",
                                            "door", "om", "weg", "na"};
    for (const char* p : kPrefixes) {
        const std::string_view prefix = p;
        if (spelling.compare(0, prefix.size(), prefix) != 0) continue;
        size_t i = prefix.size();
        size_t consonants = 0;
        while (i < spelling.size() && !isVowelLetter(spelling[i]) && static_cast<unsigned char>(spelling[i]) < 0x80) {
            ++i;
            ++consonants;
        }
        if (consonants >= 1 && consonants <= 3 && i + 2 < spelling.size() && spelling[i] == 'e' &&
            (spelling[i + 1] == 'n' || spelling[i + 1] == 'l') &&
            std::string_view("gkdsp").find(spelling[i + 2]) != std::string_view::npos)
            return true;
    }
    return false;
}

// First parts stressed on their -el, whose e stays full in a compound.
bool stressedEl(const std::string& spelling) {
    static const char* const kStems[] = {"hotel", "model", "kapel", "pastel", "parallel", "kartel", "karamel",
                                         "motel", "rebel", "carrousel", "duel"};
    return std::any_of(std::begin(kStems), std::end(kStems),
                       [&](const char* s) { return spelling.find(s) != std::string::npos; });
}

// The stem of a borrowed verb in -eren as a compound's first part keeps
// the verb's stress (parkeerboete, studeerkamer, kampeerterrein): the
// vowel among the phones of its eer, or -1. Not the eer of a word after
// ver-, be-, ge- (verkeersbord) nor the native weer, meer, heer, leer.
int verbStemStress(const vcg2peval::Phones& phones, const std::string& spelling) {
    const size_t p = spelling.find("eer");
    if (p == std::string::npos || p < 3 || p + 5 > spelling.size()) return -1;
    const char before = spelling[p - 1], after = spelling[p + 3];
    if (std::string_view("kpdtsvlngcZ").find(before) == std::string_view::npos &&
        !(before == 'm' && spelling[p - 2] == 'm'))
        return -1;
    if (isVowelLetter(after) || after == 'r' || static_cast<unsigned char>(after) >= 0x80) return -1;
    if ((p >= 4 && spelling.compare(p - 4, 3, "ver") == 0) || spelling.compare(p - 3, 2, "be") == 0 ||
        spelling.compare(p - 3, 2, "ge") == 0 || (before == 'l' && spelling[p - 2] == 'l' && p < 5))
        return -1;
    int groups = 0;
    for (size_t i = 0; i < p; ++i) {
        const bool v = isVowelLetter(spelling[i]) || static_cast<unsigned char>(spelling[i]) >= 0x80 ||
                       (spelling[i] == 'j' && i > 0 && spelling[i - 1] == 'i');
        const bool prev = i > 0 && (isVowelLetter(spelling[i - 1]) || static_cast<unsigned char>(spelling[i - 1]) >= 0x80 ||
                                    (spelling[i - 1] == 'j' && i > 1 && spelling[i - 2] == 'i'));
        if (v && !prev) ++groups;
    }
    if (groups < 1) return -1;
    int seen = 0;
    for (size_t k = 0; k + 1 < phones.size(); ++k) {
        if (!isVowelPhone(phones[k])) continue;
        if (seen++ == groups) return (phones[k] == "e" || phones[k] == "I") && phones[k + 1] == "r" ? int(k) : -1;
    }
    return -1;
}

// A separable particle opening a verb form in -en (ophalen, afwassen,
// uitnodigen), which Dutch stresses and the phonemizer does not: the
// particle's length, or 0. Not before a vowel (opereren, wegen) nor in the
// adjectives of -lijk, -baar and aanwezig, afwezig, uitvoerig, nor the inseparable
// aanvaarden, aanbidden.
size_t separableParticle(const std::string& spelling) {
    if (spelling.size() < 6 || spelling.compare(spelling.size() - 2, 2, "en") != 0) return 0;
    for (const char* other : {"lijk", "wezig", "voerig", "baar", "aanvaard", "aanbid"})
        if (spelling.find(other) != std::string::npos) return 0;
    // Words that only begin with the letters of a particle.
    for (const char* other : {"afrika", "afgha", "toer", "opti", "oppo", "meest"})
        if (spelling.rfind(other, 0) == 0) return 0;
    for (const char* particle : {"op", "af", "aan", "uit", "mee", "weg", "toe"}) {
        const size_t n = std::string_view(particle).size();
        if (spelling.compare(0, n, particle) == 0 && !isVowelLetter(spelling[n]) && spelling[n] != 'j' &&
            static_cast<unsigned char>(spelling[n]) < 0x80)
            return n;
    }
    return 0;
}

// The phonemizer's I before r, taken as the long e of eer where the
// spelling has ee, stays I where it has a lone i (Dirk, wirwar): the
// spelling's vowel groups against the vowel phones, where they pair up.
void loneIBeforeR(vcg2peval::Phones& phones, const std::string& spelling) {
    std::vector<std::string> groups;
    std::vector<char> after;
    for (size_t i = 0; i < spelling.size();) {
        const auto vowel = [&](size_t k) {
            return isVowelLetter(spelling[k]) || static_cast<unsigned char>(spelling[k]) >= 0x80 ||
                   (spelling[k] == 'j' && k > 0 && spelling[k - 1] == 'i');
        };
        if (!vowel(i)) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < spelling.size() && vowel(j)) ++j;
        groups.push_back(spelling.substr(i, j - i));
        after.push_back(j < spelling.size() ? spelling[j] : '\0');
        i = j;
    }
    std::vector<size_t> vowels;
    for (size_t k = 0; k < phones.size(); ++k)
        if (isVowelPhone(phones[k])) vowels.push_back(k);
    if (vowels.size() != groups.size()) return;
    for (size_t g = 0; g < groups.size(); ++g) {
        const size_t k = vowels[g];
        if (groups[g] == "i" && after[g] == 'r' && phones[k] == "e" && k + 1 < phones.size() && phones[k + 1] == "r")
            phones[k] = "I";
    }
}

// A compound closed by a native noun of one syllable (wijnboer, dakgoot,
// kampvuur, wachtzaal, achterdeur), which the phonemizer, not knowing the
// compound, stresses on that last part: Dutch stresses the first part, on
// its last full vowel (olijfboom, toneelstuk), or on its first where that
// part is a day in -dag (zondagskrant). The head must follow a consonant
// (not kasteel, fabrikant) and a full vowel must come before it (not
// verhuur, bestand).
void compoundHeadStress(const vcg2peval::Phones& phones, int& stressed, const std::string& spelling) {
    static const char* const kHeads[] = {
        "boer", "goot", "kant", "krant", "plant", "klant", "vuur", "muur", "huur", "buur", "zuur", "stuur", "schuur",
        "zaal", "paal", "staal", "schaal", "deel", "steel", "keel", "meel", "deur", "geur", "kleur", "keur", "scheur",
        "kist", "mist", "twist", "boom", "boot", "brood", "brug", "dak", "dorp", "fles", "gang", "geld", "hoek", "hof",
        "hout", "huis", "kast", "kerk", "klok", "koek", "kop", "kust", "land", "licht", "markt", "melk", "pad", "park",
        "plaats", "poort", "raam", "rand", "school", "stad", "steen", "straat", "stuk", "tas", "taart", "tuin", "veld",
        "vlees", "wijk", "wijn", "zak", "zout", "bank", "bord", "doos", "fiets", "jas", "kaart", "kaas", "lamp", "mes",
        "pan", "pot", "reis", "schip", "schoen", "soep", "stoel", "tent", "trein", "voet", "wand", "wolk", "zaak"};
    const std::string_view word = spelling;
    const bool hasHead = std::any_of(std::begin(kHeads), std::end(kHeads), [&](const char* h) {
        const std::string_view head = h;
        // The plural writes a doubled vowel once: vuur, vuren.
        std::string plural(head);
        for (const char* twice : {"aa", "ee", "oo", "uu"}) {
            const size_t at = plural.find(twice);
            if (at != std::string::npos) plural.erase(at, 1);
        }
        plural += "en";
        if (plural != std::string(head) + "en" && word.size() > plural.size() + 1 &&
            word.substr(word.size() - plural.size()) == plural) {
            const char before = word[word.size() - plural.size() - 1];
            if (!isVowelLetter(before) && static_cast<unsigned char>(before) < 0x80 && before != '-') return true;
        }
        for (const std::string_view form : {std::string_view(""), std::string_view("s"), std::string_view("en")}) {
            const size_t n = head.size() + form.size();
            if (word.size() <= n + 1 || word.substr(word.size() - form.size()) != form) continue;
            if (word.substr(word.size() - n, head.size()) != head) continue;
            const char before = word[word.size() - n - 1];
            if (!isVowelLetter(before) && static_cast<unsigned char>(before) < 0x80 && before != '-') return true;
        }
        return false;
    });
    if (!hasHead) return;
    std::vector<int> vowels;
    for (size_t k = 0; k < phones.size(); ++k)
        if (isVowelPhone(phones[k])) vowels.push_back(int(k));
    if (vowels.size() < 2) return;
    // The head's vowel: the last, or the one before a plural schwa.
    size_t head = vowels.size() - 1;
    if (phones[size_t(vowels[head])] == "$" && head > 0) --head;
    if (stressed != vowels[head]) return;
    int first = -1, last = -1;
    for (size_t v = 0; v < head; ++v)
        if (phones[size_t(vowels[v])] != "$") {
            if (first < 0) first = vowels[v];
            last = vowels[v];
        }
    if (last < 0) return;
    const bool day = size_t(last) >= 1 && phones[size_t(last) - 1] == "d" && phones[size_t(last)] == "A" &&
                     size_t(last) + 1 < phones.size() && (phones[size_t(last) + 1] == "x" || phones[size_t(last) + 1] == "G");
    stressed = day ? first : last;
}

// A compound closed by a borrowed noun that keeps its own stress alone
// (herfstvakantie, popmuziek, koffiemachine), which the phonemizer
// stresses on that noun: the first full vowel takes the stress, as the
// rules read such a compound. The noun's vowels are the last of the word.
void loanHeadStress(const vcg2peval::Phones& phones, int& stressed, const std::string& spelling) {
    static const std::pair<const char*, int> kHeads[] = {
        {"vakantie", 3},  {"politie", 3},     {"situatie", 4},    {"traditie", 3},  {"competitie", 4},
        {"promotie", 3},  {"restaurant", 3},  {"garage", 3},      {"bagage", 3},    {"massage", 3},
        {"papier", 2},    {"plezier", 2},     {"kwartier", 2},    {"muziek", 2},    {"fabriek", 2},
        {"techniek", 2},  {"kasteel", 2},     {"toneel", 2},      {"personeel", 3}, {"paneel", 2},
        {"materiaal", 4}, {"kanaal", 2},      {"journaal", 2},    {"signaal", 2},   {"cultuur", 2},
        {"temperatuur", 4}, {"directeur", 3}, {"moment", 2},      {"student", 2},   {"parlement", 3},
        {"document", 3},  {"talent", 2},      {"president", 3},   {"toerist", 2},   {"toerisme", 3},
        {"machine", 3},   {"cabine", 3},      {"benzine", 3},     {"kwaliteit", 3}, {"bibliotheek", 4},
        {"klimaat", 2},   {"soldaat", 2},     {"telefoon", 3},    {"persoon", 2},
        {"resultaat", 3}, {"resultaten", 4}};
    int headVowels = 0;
    bool tieFirst = false;
    for (const auto& [head, count] : kHeads) {
        const std::string_view h = head;
        for (const std::string_view form : {std::string_view(""), std::string_view("s")}) {
            const size_t n = h.size() + form.size();
            if (spelling.size() < n + 2 || spelling.compare(spelling.size() - form.size(), form.size(), form) != 0 ||
                spelling.compare(spelling.size() - n, h.size(), h) != 0)
                continue;
            const std::string_view before(spelling.data(), spelling.size() - n);
            if (before.back() == '-' ||
                !std::any_of(before.begin(), before.end(), [](char c) { return isVowelLetter(c); }))
                continue;
            headVowels = count;
            tieFirst = before.size() > 4 && (before.substr(before.size() - 3) == "tie" ||
                                             before.substr(before.size() - 4) == "ties");
        }
    }
    if (headVowels == 0) return;
    std::vector<int> vowels;
    for (size_t k = 0; k < phones.size(); ++k)
        if (isVowelPhone(phones[k])) vowels.push_back(int(k));
    if (int(vowels.size()) <= headVowels || stressed < vowels[vowels.size() - size_t(headVowels)]) return;
    // A first part in -tie keeps its own stress, before its tie.
    if (tieFirst) {
        if (int(vowels.size()) >= headVowels + 2) stressed = vowels[vowels.size() - size_t(headVowels) - 2];
        return;
    }
    for (size_t v = 0; v + size_t(headVowels) < vowels.size(); ++v)
        if (phones[size_t(vowels[v])] != "$") {
            stressed = vowels[v];
            return;
        }
}

// Whether every single o of a word (not of oo, oe, oi, ou) stands in an
// open syllable: before a vowel, at the end, or before one consonant (or a
// cluster that opens a syllable, pr, gr, tr, fl...) and a vowel, where the
// spelling makes it long (tonen, wonen, fotograaf, zodra); ch, ng, nk and
// x close it, as do the prefixes on-, om- and op- before a vowel or such a
// cluster (onattent, oprit) and the tl of a compound (potlood).
bool singleOsOpen(const std::string& s) {
    int seen = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != 'o' || (i > 0 && s[i - 1] == 'o')) continue;
        if (i + 1 < s.size() && std::string_view("oeiuy").find(s[i + 1]) != std::string_view::npos) continue;
        ++seen;
        size_t j = i + 1;
        while (j < s.size() && !isVowelLetter(s[j]) && static_cast<unsigned char>(s[j]) < 0x80) ++j;
        const size_t run = j - i - 1;
        if (run == 0) continue;
        if (j >= s.size() || static_cast<unsigned char>(s[j]) >= 0x80) return false;
        const char a = s[i + 1], b = run > 1 ? s[i + 2] : 0;
        if (i == 0 && (a == 'n' || a == 'm' || run > 1)) return false;
        if (run == 1 && a != 'x') continue;
        if (run == 2 && std::string_view("bfgkpv").find(a) != std::string_view::npos && (b == 'l' || b == 'r'))
            continue;
        if (run == 2 && (a == 't' || a == 'd') && b == 'r') continue;
        return false;
    }
    return seen > 0;
}

// The phonemizer's misreadings of whole classes, mended before its reading
// is weighed against the rules: qu as kv (quiz, aquarium), a y between the
// e and w of eeuw before a vowel (meeuwen), a full I in -igd(e)(n)
// (eindigden), a full E in the -el of a compound's first part that
// follows its stressed syllable (appelsap, wortelsap), and the stress of
// a verb stem in -eer that opens a compound, and a full E or e in the
// plural -en- that ends a compound's first part right after its stressed
// syllable (dierentuin, dierenarts); the stress of a separable particle
// (ophalen), a lone i before r (Dirk), the stress of -isie and of a
// compound closed by a native noun (wijnboer).
void dutchMend(vcg2peval::Phones& phones, int& stressed, const std::string& spelling) {
    // The phonemizer's two g alike at a seam are one sound (weggooien).
    for (size_t k = 0; k + 1 < phones.size();)
        if ((phones[k] == "G" || phones[k] == "x") && phones[k] == phones[k + 1]) erase(phones, stressed, k);
        else ++k;
    // The borrowed -lyse(s) is lize, stressed on its i (analyse, dialyse);
    // the phonemizer reads the y as two vowels and stresses the first
    // syllable.
    const bool lyse = spelling.size() >= 6 && (spelling.compare(spelling.size() - 4, 4, "lyse") == 0 ||
                                               spelling.compare(spelling.size() - 5, 5, "lyses") == 0);
    if (lyse)
        for (size_t k = 1; k + 2 < phones.size(); ++k)
            if (phones[k - 1] == "l" && phones[k] == "i" && phones[k + 1] == "I" && phones[k + 2] == "s") {
                phones[k + 2] = "z";
                erase(phones, stressed, k + 1);
                stressed = int(k);
                break;
            }
    // The phonemizer's short e for a stressed first e of an open syllable
    // (leraar, lezer).
    size_t firstVowel = 0;
    while (firstVowel < phones.size() && !isVowelPhone(phones[firstVowel])) ++firstVowel;
    size_t letter = 0;
    while (letter < spelling.size() && !isVowelLetter(spelling[letter])) ++letter;
    if (firstVowel < phones.size() && int(firstVowel) == stressed && phones[firstVowel] == "E" &&
        letter + 2 < spelling.size() && spelling[letter] == 'e' && !isVowelLetter(spelling[letter + 1]) &&
        spelling[letter + 1] != 'x' && static_cast<unsigned char>(spelling[letter + 1]) < 0x80 &&
        isVowelLetter(spelling[letter + 2]))
        phones[firstVowel] = "e";
    // The phonemizer's short o in an open syllable (tonen, fotograaf).
    if (singleOsOpen(spelling))
        for (std::string& p : phones)
            if (p == "O") p = "o";
    loneIBeforeR(phones, spelling);
    compoundHeadStress(phones, stressed, spelling);
    loanHeadStress(phones, stressed, spelling);
    // The plural -ioren of senior, junior is stressed on its o.
    if (spelling.size() > 6 && spelling.compare(spelling.size() - 5, 5, "ioren") == 0)
        for (size_t k = phones.size(); k-- > 1;)
            if (phones[k] == "o" && (phones[k - 1] == "i" || phones[k - 1] == "j")) {
                stressed = int(k);
                break;
            }
    // The borrowed -isie is stressed on its i (divisie, precisie, visie);
    // the phonemizer stresses the last syllable.
    const bool isie = spelling.size() >= 5 && (spelling.compare(spelling.size() - 4, 4, "isie") == 0 ||
                                              spelling.compare(spelling.size() - 5, 5, "isies") == 0);
    if (isie) {
        size_t last = phones.size();
        while (last > 0 && !isVowelPhone(phones[last - 1])) --last;
        if (last >= 3 && phones[last - 1] == "i" && phones[last - 2] == "z" && phones[last - 3] == "i")
            stressed = int(last - 3);
    }
    if (separableParticle(spelling) > 0)
        for (size_t k = 0; k < phones.size(); ++k)
            if (isVowelPhone(phones[k])) {
                stressed = int(k);
                break;
            }
    const int stem = verbStemStress(phones, spelling);
    if (stem > stressed) {
        phones[size_t(stem)] = "e";
        stressed = stem;
    }
    if (spelling.find("qu") != std::string::npos)
        for (size_t k = 1; k < phones.size(); ++k)
            if (phones[k] == "v" && phones[k - 1] == "k") phones[k] = "w";
    const size_t eeuw = spelling.find("eeuw");
    if (eeuw != std::string::npos && eeuw + 4 < spelling.size() && isVowelLetter(spelling[eeuw + 4]))
        for (size_t k = 1; k + 1 < phones.size(); ++k)
            if (phones[k] == "y" && phones[k - 1] == "e" && phones[k + 1] == "w") erase(phones, stressed, k);
    if (spelling.find("igd") != std::string::npos)
        for (size_t k = 0; k + 2 < phones.size(); ++k)
            if (phones[k] == "I" && int(k) != stressed && (phones[k + 1] == "G" || phones[k + 1] == "x") &&
                (phones[k + 2] == "d" || phones[k + 2] == "t"))
                phones[k] = "$";
    bool elSeam = false;
    for (size_t i = 1; i + 2 < spelling.size(); ++i)
        if (spelling[i] == 'e' && spelling[i + 1] == 'l' && !isVowelLetter(spelling[i + 2]) &&
            spelling[i + 2] != 'l' && !isVowelLetter(spelling[i - 1]))
            elSeam = true;
    if (elSeam && !stressedEl(spelling)) {
        int previousVowel = -1;
        for (size_t k = 0; k + 2 < phones.size(); ++k) {
            if (!isVowelPhone(phones[k])) continue;
            if (phones[k] == "E" && previousVowel >= 0 && previousVowel == stressed && phones[k + 1] == "l" &&
                !isVowelPhone(phones[k + 2])) {
                bool vowelAfter = false;
                for (size_t j = k + 2; j < phones.size(); ++j) vowelAfter = vowelAfter || isVowelPhone(phones[j]);
                if (vowelAfter) phones[k] = "$";
            }
            previousVowel = int(k);
        }
    }
    if (spelling.find("en") != std::string::npos && spelling.find("ee") == std::string::npos &&
        spelling.find("enn") == std::string::npos && !prefixedStem(spelling)) {
        int previousVowel = -1;
        for (size_t k = 0; k + 2 < phones.size(); ++k) {
            if (!isVowelPhone(phones[k])) continue;
            if ((phones[k] == "E" || phones[k] == "e") && previousVowel >= 0 && previousVowel == stressed &&
                phones[k + 1] == "n") {
                bool vowelAfter = false;
                for (size_t j = k + 2; j < phones.size(); ++j) vowelAfter = vowelAfter || isVowelPhone(phones[j]);
                if (vowelAfter) phones[k] = "$";
            }
            previousVowel = int(k);
        }
    }
}

// Loan parts (written by scripts/dub_loanparts.py from loanparts.txt).
const char* const kLoanStarts[] = {
    "weekend", "camping", "laptop", "backhand", "barbecue", "mail", "manager", "feedback", "update", "workshop",
    "website", "online", "fitness", "jogging", "shopping", "cake", "game", "shirt", "babysit", "selfie",
    "download", "software", "marketing", "teambuilding", "cocktail", "container", "mountainbike", "skateboard",
    "match", "goal", "keeper", "penalty", "hockey", "volleybal", "basketbal", "bowling", "blog", "party",
    "computer", "smartphone", "printer", "wifi", "password", "account", "chat", "vlog", "tweet", "planning",
    "coach", "trainer", "training", "sprint", "snowboard", "squash", "badminton", "baseball", "rugby",
    "cricket", "team", "club", "shop", "sandwich", "hamburger", "brunch", "snack", "milkshake", "toast",
    "chips", "fastfood", "lounge", "lobby", "ticket", "scooter", "taxi", "carpool", "cruise", "camper",
    "caravan", "backpack", "trolley", "blazer", "shampoo", "wellness", "baby", "hobby", "quiz", "poster",
    "cartoon", "show", "talkshow", "musical", "single", "album", "jazz", "stress", "relax", "cutter",
    "catering", "business", "office", "management", "sales", "helpdesk", "interview", "job", "deal", "budget",
    "cash", "creditcard", "leasewagen", "leasing", "speedboot", "housewarming", "douane", "horloge", "dossier",
    "atelier", "buffet", "bouillon", "dessert", "souvenir", "plafond", "parfum", "boulevard", "route", "coupon",
    "routine", "break", "bungalow", "crash", "design", "designer", "freelance", "hacker", "hardware", "jeep",
    "penthouse", "phishing", "server", "service", "steak", "upgrade", "whisky", "wrap", "yoghurt", "bestseller",
    "browser", "bumper", "casting", "check", "chip", "clown", "cowboy", "dashboard", "display", "frisbee",
    "grapefruit", "handicap", "jackpot", "jury", "lifestyle", "racket", "rally", "review", "safe", "site",
    "soap", "spray", "voicemail", "webcam", "dealer", "login", "oldtimer", "outdoor", "paintball", "reset",
    "snooker", "speech", "mazout", "retour", "camionette", "supporter", "croissant", "jeans", "body", "chef",
    "food", "city",
};
const char* const kLoanEnds[] = {
    "weekend", "camping", "tram", "strike", "barbecue", "meeting", "mail", "manager", "update", "workshop",
    "website", "fitness", "shopping", "cake", "game", "shirt", "babysit", "download", "software", "marketing",
    "cocktail", "container", "bike", "skateboard", "match", "goal", "keeper", "hockey", "volleybal",
    "basketbal", "ketchup", "blog", "outfit", "party", "computer", "email", "printer", "scanner", "account",
    "tweet", "timing", "planning", "briefing", "coach", "trainer", "training", "sprint", "surfer", "snowboard",
    "cricket", "team", "sportclub", "club", "shop", "sandwich", "brunch", "toast", "chips", "crackers",
    "lounge", "lobby", "boarding", "ticket", "scooter", "parking", "cruise", "caravan", "trip", "shorts",
    "shampoo", "conditioner", "baby", "hobby", "quiz", "poster", "show", "talkshow", "trailer", "musical",
    "single", "album", "jazz", "stress", "timer", "mixer", "business", "office", "management", "interview",
    "job", "deal", "budget", "leasing", "horloge", "dossier", "atelier", "buffet", "bouillon", "plafond",
    "boulevard", "route", "coupon", "tournee", "routine", "break", "bungalow", "cookie", "crash", "design",
    "designer", "flat", "hacker", "hardware", "hooligan", "jeep", "resort", "server", "service", "stylist",
    "tape", "wrap", "yoghurt", "airbag", "badge", "browser", "bumper", "casting", "check", "checklist", "clown",
    "dashboard", "display", "handicap", "jury", "keyboard", "piercing", "racket", "rally", "safe", "soap",
    "speaker", "spray", "styling", "dealer", "speech", "cinema", "retour", "supporter", "chef", "fan", "app",
    "food",
};
// End of the loan parts.

// The letter rules read a loan of loanparts.txt opening a word before a
// consonant, or closing it after another part, as the loan
// (trainingsbroek, neusspray); the phonemizer reads its letters as Dutch
// there, so such a word gets no entry; nor does a word the rules stress
// on the stem after a borrowed prefix.
// Which vowel (0 the first) the stress falls on; -1 when none.
int stressedVowel(const vcg2peval::Phones& phones, int stressed) {
    if (stressed < 0) return -1;
    int n = 0;
    for (int k = 0; k < stressed && size_t(k) < phones.size(); ++k)
        if (isVowelPhone(phones[size_t(k)])) ++n;
    return n;
}

bool dutchRulesRight(const LexLanguage&, const vcg2peval::Phones& ref, int refStress, const vcg2peval::Phones& got,
                     int gotStress, const std::string& key) {
    // The borrowed con-, com-, pro-, pre-, ex- and per- leave the stress
    // to the stem (contract, project, protest), which the phonemizer puts
    // on the prefix.
    for (const char* prefix : {"con", "com", "pro", "pre", "ex", "per"})
        if (key.rfind(prefix, 0) == 0 && stressedVowel(ref, refStress) == 0 && stressedVowel(got, gotStress) == 1)
            return true;
    // So does a word of two syllables closed by a loan's -ct (effect,
    // correct, exact).
    const bool ct = key.size() > 4 && (key.compare(key.size() - 2, 2, "ct") == 0 || key.compare(key.size() - 3, 3, "cts") == 0);
    if (ct && stressedVowel(ref, refStress) == 0 && stressedVowel(got, gotStress) == 1 &&
        stressedVowel(got, int(got.size())) == 2)
        return true;
    for (const char* start : kLoanStarts) {
        const std::string_view s = start;
        if (key.size() > s.size() + 1 && key.compare(0, s.size(), s) == 0 &&
            std::string_view("bcdfghjklmnpqrstvwxz").find(key[s.size()]) != std::string_view::npos)
            return true;
    }
    for (const char* end : kLoanEnds) {
        const std::string_view e = end;
        for (const size_t n : {e.size(), e.size() + 1}) {
            if (key.size() <= n + 1) continue;
            if (key.compare(key.size() - n, e.size(), e) == 0 && (n == e.size() || key.back() == 's')) return true;
        }
        // The English plural -es after ch and sh (bondscoaches).
        const size_t n = e.size() + 2;
        if (e.size() > 2 && (e.substr(e.size() - 2) == "ch" || e.substr(e.size() - 2) == "sh") && key.size() > n + 1 &&
            key.compare(key.size() - n, n, std::string(e) + "es") == 0)
            return true;
    }
    return false;
}

}  // namespace

// The diminutive of a hand entry keeps the entry's reading, its ending
// unstressed with a schwa (terrasje, cadeautje, computertje, appjes).
std::string dutchDerive(const std::string& stemCodes, const std::string& ending) {
    static const std::pair<const char*, const char*> kEndings[] = {
        {"je", "-j$"}, {"jes", "-j$s"}, {"tje", "-tj$"}, {"tjes", "-tj$s"}, {"pje", "-pj$"}, {"pjes", "-pj$s"}};
    for (const auto& [written, codes] : kEndings)
        if (ending == written) return stemCodes + codes;
    return "";
}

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
    9,
    // Articles, pronouns, prepositions and conjunctions: the phonemizer
    // reads them alone, stressed (een as the numeral één, het with its full
    // e), where the sentence has them weak; the rules read them so.
    {"de", "het", "een", "ik", "je", "jij", "u", "hij", "zij", "ze", "wij", "we", "hem", "haar", "hen", "hun", "mij",
     "me", "ons", "onze", "zich", "men", "mijn", "jouw", "uw", "zijn", "die", "dat", "deze", "dit", "wie", "wat",
     "aan", "bij", "door", "in", "met", "na", "naar", "om", "op", "te", "tot", "uit", "van", "voor", "over", "onder",
     "tegen", "tussen", "achter", "naast", "langs", "sinds", "zonder", "per", "via", "en", "of", "maar", "want", "dus",
     "als", "dan", "toen", "terwijl",
     // ter- of these adverbs is unstressed; the phonemizer stresses it.
     "terzijde", "terstond", "terdege", "terneer",
     // The borrowed -aise, stressed with its long open e (mayonaise).
     "*aise", "*aises",
     // zz of Italian loans is ts (pizza, mozzarella); the phonemizer's z.
     "*zza*", "*zzo*", "*zzi*",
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
     // The English plural -es after tch (matches, sketches), which the
     // phonemizer reads with x and a stressed full e.
     "*tches",
     // The French -ège, g as in garage (college, manege, privilege).
     "*llege", "*lleges", "manege", "maneges", "*privilege", "*privileges",
     // The diminutive -etje after a short vowel and one consonant, and the
     // feminine -erin, with their schwa (the phonemizer reads a full e).
     "*lletje", "*lletjes", "*mmetje", "*mmetjes", "*nnetje", "*nnetjes", "*ngetje", "*ngetjes", "*erin",
     // Adverbs of boven-, onder- and achter- with a preposition, stressed
     // on the preposition by the rules (bovenaan, onderuit, achteraf).
     "bovenaan", "bovenaf", "bovenop", "bovenuit", "bovenin", "bovenal", "bovendoor", "onderaan", "onderaf",
     "onderop", "onderuit", "onderdoor", "achteraan", "achteraf", "achterop", "achteruit",
     // Conjunctions and adverbs stressed on their last part, as the rules
     // read them (voordat, nadat, bovendien).
     "voordat", "nadat", "totdat", "doordat", "zodat", "zodra", "indien", "bovendien",
     // Verbs with the inseparable over-, stressed on the stem as the rules
     // read them (overleden, overwinnen, overtuigd); the phonemizer
     // stresses over-.
     "overleden", "overleg*", "overleef*", "overleven*", "overlijd*", "overwin*", "overwon*", "overtuig*",
     "overnacht*", "overheers*", "overschrijd*", "overschred*", "overdrijf*", "overdrev*", "overdreef*",
     "overweeg*", "overwog*", "overwegen", "overweging*", "overtref*", "overtrof*", "overtred*", "overtrad*",
     "overhandig*", "overbrug*", "overrompel*", "overspoel*", "overeen*", "overeind", "overbodig*",
     "overzichtelijk*",
     // Adjectives and verbs with an unstressed vol- (volwassen, voldoende).
     "volwass*", "voldoend*", "voldaan", "volkomen*", "voltooi*", "volmaakt*", "volslagen*", "volstrekt*",
     "volhard*", "volbreng*", "volbracht*", "voltallig*",
     // Compounds closed by daad, raad and rij, stressed on their first
     // part (weldaad, sieraad, wachtrij), which the rules read so.
     "*daad", "*daden", "*raad", "*rij", "*rijen"},
    &dutchMend,
    &dutchRulesRight,
    &dutchDerive,
    // Compounds of lexicon 9's parts are read split.
    true,
};

}  // namespace vclexgen
