// Swedish.
#include <algorithm>

#include "lexgen.h"

namespace vclexgen {
namespace {

bool isIn(const std::string& phone, std::initializer_list<const char*> set) {
    return std::any_of(set.begin(), set.end(), [&](const char* s) { return phone == s; });
}

bool obstruent(const std::string& p) { return isIn(p, {"p", "b", "t", "d", "k", "g", "f", "V", "t+", "d+"}); }
bool liquid(const std::string& p) { return isIn(p, {"r", "l", "j", "V"}); }

// Whether consonants [from, to) can begin a syllable: one consonant, an
// obstruent before r, l, j or v, s before a consonant, s with such a pair.
bool onset(const vcg2peval::Phones& ph, int from, int to) {
    const int n = to - from;
    if (n == 1) return true;
    if (n == 2)
        return (obstruent(ph[size_t(from)]) && liquid(ph[size_t(from + 1)]) && ph[size_t(from)] != ph[size_t(from + 1)]) ||
               (ph[size_t(from)] == "s" && ph[size_t(from + 1)] != "s" && ph[size_t(from + 1)] != "s+");
    if (n == 3) return ph[size_t(from)] == "s" && obstruent(ph[size_t(from + 1)]) && liquid(ph[size_t(from + 2)]);
    return false;
}

// Stems that keep their reading: the phonemizer reads some content words
// as unstressed function words, with a short vowel (lok, klok, ber, gen,
// berg, borde, jaget), where the word and its forms are stressed and the
// rules read them so. Only the function words it reads so keep their entry.
bool unstressedFunctionWord(const std::string& key) {
    static const char* const kWords[] = {"och", "en", "den", "han", "hon", "du", "kan",
                                         "man", "\x84n", "hade", "vare", "n\x86got"};
    return std::any_of(std::begin(kWords), std::end(kWords), [&](const char* w) { return key == w; });
}

// Module B's phoneme codes with '-' between syllables, ''' before the
// stressed one and '2' after its vowel for the second word accent. The
// phonemizer gives no accent: like the rules, a word stressed on the first
// of several syllables takes the second one.
// The phonemizer reads a word's first g before n as ng (gnistra, gnaga),
// where Swedish says g as the rules do: no entry, which would pass the error
// on.
std::string swedishCodes(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed,
                         const std::string& spelling) {
    if (!phones.empty() && phones[0] == "nK") return "";
    if (stressed < 0 && !spelling.empty() && !unstressedFunctionWord(spelling)) return "";
    // It reads the -tion of a few words with t and i (operation,
    // kooperationen), where the rules say the sj sound.
    if (spelling.find("tion") != std::string::npos &&
        std::find(phones.begin(), phones.end(), "h6~") == phones.end())
        return "";
    std::vector<std::string> codes;
    if (!PhoneCodes(lex, phones, &codes)) return "";
    std::vector<int> vowels;
    for (int k = 0; k < int(phones.size()); ++k)
        if (IsVowel(lex, phones[size_t(k)])) vowels.push_back(k);
    // Where each syllable after the first starts: the longest onset the
    // consonants between two vowels end in, at least their last one.
    std::vector<bool> starts(phones.size(), false);
    int stressStart = 0;
    for (size_t v = 0; v < vowels.size(); ++v) {
        int b = vowels[v];
        if (v > 0) {
            const int from = vowels[v - 1] + 1;
            b = vowels[v] - (vowels[v] > from ? 1 : 0);
            for (int c = from; c < vowels[v] - 1; ++c)
                if (onset(phones, c, vowels[v])) {
                    b = c;
                    break;
                }
            starts[size_t(b)] = true;
        }
        if (vowels[v] == stressed) stressStart = v > 0 ? b : 0;
    }
    const bool accent2 = !vowels.empty() && stressed == vowels[0] && vowels.size() > 1;
    std::string out;
    for (size_t k = 0; k < codes.size(); ++k) {
        if (starts[k]) out += lex.syllable;
        if (stressed >= 0 && int(k) == stressStart) out += lex.stress;
        out += codes[k];
        if (accent2 && int(k) == stressed) out += '2';
    }
    return out;
}

// Whether `shortVowel` is the short vowel of `longVowel` (short e and short
// ae are one sound in most of Sweden; the letter o is long u or short o).
bool shortOf(const std::string& shortVowel, const std::string& longVowel) {
    static const std::pair<const char*, const char*> kPairs[] = {
        {"i:", "I"}, {"y:", "Y"}, {"e:", "e"}, {"e:", "E"}, {"E:", "E"}, {"E:", "e"}, {"e+:", "e+"},
        {"A:", "a"}, {"u0:", "o0"}, {"u:", "U"}, {"u:", "O"}, {"o:", "O"}};
    return std::any_of(std::begin(kPairs), std::end(kPairs),
                       [&](const auto& p) { return longVowel == p.first && shortVowel == p.second; });
}

// A noun or adjective made from a verb in för- (försöket of försöka,
// förfärligt of förfäras, förklaring, förlossning), or a form of that verb
// (förgör, förstatligas): the list holds the verb, whose stem the word's
// ending follows. Nouns that only begin with the word för
// (förnamnet, förslaget, förorten) have no such verb.
bool madeFromVerbOfFor(const std::string& key) {
    static const char* const kEndings[] = {
        "",      "et",     "en",    "ets",   "ens",    "lig",      "ligt",    "liga",  "ligen", "else",
        "elsen", "ande",   "ing",   "ingen", "ings",   "ingar",    "ingarna", "ingens", "ning", "ningen",
        "nings", "ningar", "ningarna", "ningens", "as", "ar", "er", "ad"};
    if (key.rfind("f\x94r", 0) != 0 || key.size() < 6) return false;
    const std::string rest = key.substr(3);
    for (const char* e : kEndings) {
        const std::string ending = e;
        if (rest.size() < ending.size() + 2 || rest.compare(rest.size() - ending.size(), ending.size(), ending) != 0)
            continue;
        const std::string stem = rest.substr(0, rest.size() - ending.size());
        if (IsListWord("f\x94r" + stem + "a") || IsListWord("f\x94r" + stem + "as")) return true;
    }
    return false;
}

// Native words: a stressed first vowel before a doubled consonant letter
// is short (skratt, skrattet, tvätta), where the phonemizer sometimes makes
// it long.
bool nativeShortBeforeDouble(const LexLanguage& lex, const vcg2peval::Phones& got, size_t k, int gotStress,
                             const std::string& key) {
    if (int(k) != gotStress || k + 1 >= got.size() || IsVowel(lex, got[k + 1])) return false;
    for (size_t v = 0; v < k; ++v)
        if (IsVowel(lex, got[v])) return false;
    static const char kVowels[] = "aeiouy\x84\x86\x94\x82\x81";
    const size_t first = key.find_first_of(kVowels);
    if (first == std::string::npos) return false;
    const size_t next = key.find_first_not_of(kVowels, first);
    if (next == std::string::npos || next + 1 >= key.size()) return false;
    // Not where the letters meet at a seam (med+delas, brev+vänner,
    // mot+taget): the first part keeps its long vowel.
    if (IsListWord(key.substr(0, next + 1)) && IsListWord(key.substr(next + 1))) return false;
    static const std::pair<const char*, const char*> kDoubles[] = {
        {"p", "pp"}, {"b", "bb"}, {"t", "tt"}, {"d", "dd"}, {"k", "ck"}, {"k", "kk"}, {"g", "gg"}, {"f", "ff"},
        {"V", "vv"}, {"s", "ss"}, {"l", "ll"}, {"m", "mm"}, {"n", "nn"}, {"r", "rr"}};
    return std::any_of(std::begin(kDoubles), std::end(kDoubles), [&](const auto& d) {
        return got[k + 1] == d.first && key.compare(next, 2, d.second) == 0;
    });
}

// Loans ending in a consonant and the native words that end alike.
// The neuter -löst of a native -lös adjective (arbetslöst, hopplöst) keeps
// the stress of its first part, which the phonemizer moves to -löst.
// Not the borrowed -ulös (fabulöst, mirakulöst).
bool nativeLostNeuter(const std::string& key) {
    return key.size() > 6 && key.compare(key.size() - 4, 4, "l\x94st") == 0 && key[key.size() - 5] != 'u';
}

// The unstressed -at of a supine or participle of a verb in -a the list
// holds (irrat, skurat, särats) is short, where the phonemizer makes it
// long; not the stressed -at of a loan (kamrat), which has no such verb.
bool supineOfVerbInA(const std::string& key) {
    for (const char* tail : {"at", "ats"}) {
        const size_t t = std::char_traits<char>::length(tail);
        if (key.size() > t + 2 && key.compare(key.size() - t, t, tail) == 0 &&
            IsListWord(key.substr(0, key.size() - t + 1)))
            return true;
    }
    return false;
}

// A borrowed -ol the rules stress has the long open o (pistol, fiol,
// symbolen), where the phonemizer, stressing the first syllable, writes
// the long u of stol.
bool loanStressedOl(const vcg2peval::Phones& ref, const vcg2peval::Phones& got, size_t k, int gotStress) {
    return int(k) == gotStress && got[k] == "o:" && ref[k] == "u:" && k + 1 < got.size() && got[k + 1] == "l";
}

// Stems that keep their reading in their forms: the genitive -ans of a
// noun in -a after one consonant (skolans, resans, pipans) is the noun's
// definite -an and an s, which the phonemizer stresses as the borrowed
// -ans of balans. The list holds both skola and skolan; it holds no bala
// nor balan, nor finan of finans.
bool genitiveOfStemInA(const std::string& key) {
    const size_t n = key.size();
    if (n < 6 || key.compare(n - 3, 3, "ans") != 0) return false;
    auto vowel = [](char c) { return std::string("aeiouy\x84\x86\x94\x82\x81").find(c) != std::string::npos; };
    if (vowel(key[n - 4]) || !vowel(key[n - 5])) return false;
    return IsListWord(key.substr(0, n - 2)) && IsListWord(key.substr(0, n - 1));
}

// Loans stressed on a final vowel or -oar, -eum and -ia (biologi,
// psykologin, strategier, trottoaren, museets, pizzerian): the phonemizer
// stresses an earlier syllable, long, where the rules leave it unstressed
// and short (the o before -gi as the rules' u), and softens the g that
// the stress on -gi keeps hard.
bool stressedFinalVowel(const LexLanguage& lex, const vcg2peval::Phones& ref, int refStress,
                        const vcg2peval::Phones& got, int gotStress, const std::string& key, size_t k) {
    if (gotStress <= refStress) return false;
    static const std::pair<const char*, const char*> kEndings[] = {
        {"i", "i:"},     {"in", "i:"},    {"is", "i:"},     {"ins", "i:"},    {"ier", "i:"},   {"ierna", "i:"},
        {"iernas", "i:"}, {"iers", "i:"}, {"iet", "i:"},    {"iets", "i:"},   {"oar", "A:"},   {"oars", "A:"},
        {"oaren", "A:"}, {"oarens", "A:"}, {"oarer", "A:"}, {"oarerna", "A:"}, {"oarernas", "A:"},
        {"eum", "e:"},   {"eums", "e:"},  {"eet", "e:"},    {"eets", "e:"},   {"eer", "e:"},   {"eerna", "e:"},
        {"eernas", "e:"}, {"ia", "i:"},   {"ian", "i:"},    {"ians", "i:"},   {"ias", "i:"}};
    const bool ending = std::any_of(std::begin(kEndings), std::end(kEndings), [&](const auto& e) {
        const size_t n = std::char_traits<char>::length(e.first);
        // The genitive -ins has the short i (biologins).
        const std::string& v = got[size_t(gotStress)];
        return key.size() > n + 2 && key.compare(key.size() - n, n, e.first) == 0 &&
               (v == e.second || (v == "I" && e.second[0] == 'i'));
    });
    if (!ending) return false;
    if (int(k) == refStress && ref[k] == "o:" && got[k] == "u:") return true;
    if (int(k) != gotStress && IsVowel(lex, ref[k]) && shortOf(got[k], ref[k])) return true;
    return int(k) + 1 == gotStress && ref[k] == "j" && got[k] == "g";
}

// The diphthongs au and eu (automat, trauma, neutral, pseudonym), which
// the phonemizer reads as two vowels and the rules as a or e and v.
bool diphthongAuEu(const vcg2peval::Phones& ref, const vcg2peval::Phones& got, const std::string& key, size_t k) {
    if (key.find("au") == std::string::npos && key.find("eu") == std::string::npos) return false;
    auto pair = [&](size_t v) {
        return v + 1 < got.size() && got[v + 1] == "V" && ref[v + 1] == "o0" && isIn(got[v], {"a", "e", "E"}) &&
               isIn(ref[v], {"a", "A:", "e:", "e", "E"});
    };
    return pair(k) || (k > 0 && pair(k - 1));
}

// Verbs in -era with their forms, -erande and -ering
// (fungerade, amorterat, abonnerar, punktering): the stress is on the -er-
// the rules stress, where the phonemizer stresses the first syllable with
// its long vowels. The list holds the verb and its present; a particle
// before a verb of the list keeps its own stress (omvärdera, felparkera),
// and kamera, opera and kolera are no verbs.
bool stressedEraVerb(const LexLanguage& lex, const vcg2peval::Phones& ref, int refStress,
                     const vcg2peval::Phones& got, int gotStress, const std::string& key) {
    if (refStress >= gotStress || size_t(gotStress) + 1 >= got.size() || got[size_t(gotStress)] != "e:" ||
        got[size_t(gotStress) + 1] != "r")
        return false;
    static const char* const kTails[] = {"a",     "ar",    "ade",  "at",     "ad",    "ande",   "as",
                                         "ats",   "ades",  "andet", "andets", "ing",  "ingen",  "ings",
                                         "ingar", "ingarna", "ingens"};
    bool verb = false;
    for (const char* t : kTails) {
        const size_t n = std::char_traits<char>::length(t) + 2;
        if (key.size() < n + 3 || key.compare(key.size() - n, n, std::string("er") + t) != 0) continue;
        const std::string stem = key.substr(0, key.size() - n);
        if (IsListWord(stem + "era") && IsListWord(stem + "erar")) verb = true;
    }
    if (!verb) return false;
    static const char* const kParticles[] = {"om", "in", "ut", "upp", "av", "an", "till", "\x94ver", "under",
                                             "fram", "bort", "ner", "ned", "med", "mot", "p\x86", "\x86ter",
                                             "sam", "miss", "fel", "bak", "efter", "f\x94re"};
    for (const char* p : kParticles) {
        const size_t n = std::char_traits<char>::length(p);
        if (key.size() > n + 4 && key.compare(0, n, p) == 0 && IsListWord(key.substr(n))) return false;
    }
    for (size_t k = 0; k < ref.size(); ++k) {
        if (ref[k] == got[k] || (IsVowel(lex, ref[k]) && IsVowel(lex, got[k]))) continue;
        // The ng before the g of fungera.
        if (got[k] == "nK" && ref[k] == "n" && k + 1 < ref.size() && ref[k + 1] == "g") continue;
        return false;
    }
    return true;
}

// Letters not said as written: the phonemizer says the d of an initial dj
// (djärv, djävul) and the p of an initial ps (psyke, psykolog), and reads
// an initial skj as the tj sound (skjorta, skjuta), where Swedish says j,
// s and the sj sound. Mended here, the rules' reading agrees and the word
// needs no entry.
void mendSilentLetters(vcg2peval::Phones& phones, int& stressed, const std::string& spelling) {
    if (phones.size() < 3) return;
    auto dropFirst = [&] {
        phones.erase(phones.begin());
        if (stressed > 0) --stressed;
    };
    if (spelling.rfind("dj", 0) == 0 && phones[0] == "d" && phones[1] == "j") dropFirst();
    else if (spelling.rfind("ps", 0) == 0 && phones[0] == "p" && phones[1] == "s") dropFirst();
    else if (spelling.rfind("skj", 0) == 0 && phones[0] == "C") phones[0] = "h6~";
}

// The definite and plural forms of a noun in -ord (borden, jorden,
// fjordar) keep the noun's long u, which the phonemizer reads as the long
// å of ordna: the list holds the noun.
bool formOfNounInOrd(const vcg2peval::Phones& ref, const vcg2peval::Phones& got, size_t k, int gotStress,
                     const std::string& key) {
    if (int(k) != gotStress || ref[k] != "o:" || got[k] != "u:" || k + 1 >= got.size() || got[k + 1] != "d+")
        return false;
    for (const char* ending : {"en", "et", "ens", "ets", "ar", "arna", "arnas", "ars"}) {
        const size_t n = std::char_traits<char>::length(ending);
        if (key.size() >= n + 3 && key.compare(key.size() - n, n, ending) == 0 &&
            key.compare(key.size() - n - 3, 3, "ord") == 0 && IsListWord(key.substr(0, key.size() - n)))
            return true;
    }
    return false;
}

// The definite -torn of a noun in -tor (doktorn, traktorn) has the short
// open o of doktor, which the phonemizer lengthens to the u of torn.
bool definiteOfNounInTor(const vcg2peval::Phones& ref, const vcg2peval::Phones& got, size_t k, int gotStress,
                         const std::string& key) {
    if (int(k) <= gotStress || ref[k] != "u:" || got[k] != "O" || k + 1 >= got.size() || got[k + 1] != "n+")
        return false;
    for (const char* ending : {"n", "ns"}) {
        const size_t n = std::char_traits<char>::length(ending);
        if (key.size() > n + 4 && key.compare(key.size() - n - 3, n + 3, std::string("tor") + ending) == 0 &&
            IsListWord(key.substr(0, key.size() - n)))
            return true;
    }
    return false;
}

// Everyday verbs: whether the list holds a verb of this stem, its
// infinitive in -a with a present or a past tense; or the present of a
// stem in r (hör, gör, för).
bool listVerbStem(const std::string& stem) {
    if (stem.size() < 2 || !IsListWord(stem + "a")) return false;
    for (const char* t : {"ar", "er", "ade", "de", "te"})
        if (IsListWord(stem + t)) return true;
    return stem.back() == 'r' && IsListWord(stem);
}

// Whether the key is a form of a verb of the list: infinitive, present,
// past, supine, participles, imperative, -s forms; for verbs in a long
// vowel (stå, gå) the present -r, the supine -tt and the participle -dd.
bool listVerbForm(const std::string& key) {
    static const char* const kEndings[] = {"",   "a",   "ar",  "er",  "ade", "at",  "ad", "ande", "as",
                                           "ades", "ats", "de", "te",  "t",   "d",   "da", "ta",   "s",
                                           "des", "tes", "ts", "it",  "en",  "et",  "na", "andet"};
    auto ends = [&](const std::string& e) {
        return key.size() > e.size() + 2 && key.compare(key.size() - e.size(), e.size(), e) == 0;
    };
    for (const char* e : kEndings)
        if (ends(e) && listVerbStem(key.substr(0, key.size() - std::char_traits<char>::length(e)))) return true;
    static const char kVowels[] = "aeiouy\x84\x86\x94";
    for (const char* e : {"", "r", "tt", "dd", "dda", "s", "ende"}) {
        if (!ends(e)) continue;
        const std::string stem = key.substr(0, key.size() - std::char_traits<char>::length(e));
        if (std::string(kVowels).find(stem.back()) != std::string::npos && IsListWord(stem) && IsListWord(stem + "r"))
            return true;
    }
    return false;
}

// The forms of verbs in för- and be- (förstå, förlora, förbättra,
// bedöma, beundra) stress the syllable after the prefix, where the
// phonemizer stresses the prefix. The stem after be- has three letters
// at least (not beta, bena, bero).
bool verbOfUnstressedPrefix(const std::string& key) {
    for (const char* p : {"f\x94r", "be"}) {
        const size_t n = std::char_traits<char>::length(p);
        const size_t least = p[0] == 'b' ? 3 : 2;
        if (key.size() < n + least || key.compare(0, n, p) != 0) continue;
        // förr-, and före- before a verb (föreslå, förekomma), which it
        // stresses; not förena, förenkla.
        if (key.compare(0, 4, "f\x94rr") == 0) return false;
        if (key.compare(0, 4, "f\x94re") == 0 && key.size() > 6 &&
            (IsListWord(key.substr(4)) || listVerbForm(key.substr(4))))
            return false;
        std::string stem;
        for (const char* e : {"a", "ar", "er", "ade", "at", "ad", "ande", "as", "ades", "ats", "de", "te", "da", "ta",
                              "des", "tes", "ts", "t", "d", "s", "it", "na", "r", "tt", "dd", "dda", ""}) {
            const size_t t = std::char_traits<char>::length(e);
            if (key.size() > t && key.compare(key.size() - t, t, e) == 0 && key.size() - t >= n + least) {
                stem = key.substr(0, key.size() - t);
                if (listVerbStem(stem) || (IsListWord(stem) && IsListWord(stem + "r") && (t == 0 || e[0] != 'a')))
                    return listVerbForm(key);
            }
        }
    }
    return false;
}

// A particle written before a verb of the list (utföra, tillhöra, avgöra,
// ansluter, undviker) takes the stress, as the phonemizer says, where the
// rules stress the verb.
bool particleVerb(const std::string& key) {
    static const char* const kParticles[] = {"om", "in", "ut", "upp", "av", "an", "till", "\x94ver", "under",
                                             "fram", "bort", "ner", "ned", "mot", "p\x86", "\x86ter",
                                             "sam", "efter", "genom", "inne"};
    for (const char* p : kParticles) {
        const size_t n = std::char_traits<char>::length(p);
        if (key.size() >= n + 3 && key.compare(0, n, p) == 0 && IsListWord(key.substr(n)) &&
            listVerbForm(key.substr(n)))
            return true;
    }
    return false;
}

// Everyday loans stressed on a later syllable (metall, elektronik,
// general, parkett, agenten): where the rules stress the loan's ending and
// the phonemizer an earlier syllable, it also writes the vowels around the
// stress with other lengths or the other sound of the same letter (its
// long o of elektronik, the short first e of general); the rules' reading
// stands then. Only for the endings loans have and the forms they take.
bool vowelOfSameLetter(const std::string& a, const std::string& b) {
    static const char* const kLetters[][5] = {{"i:", "I", "", "", ""},      {"y:", "Y", "", "", ""},
                                              {"e:", "e", "E:", "E", ""},    {"A:", "a", "", "", ""},
                                              {"u0:", "o0", "", "", ""},     {"u:", "o:", "U", "O", ""},
                                              {"e+:", "e+", "", "", ""}};
    for (const auto& letter : kLetters) {
        bool hasA = false, hasB = false;
        for (const char* v : letter) {
            if (*v == 0) continue;
            hasA = hasA || a == v;
            hasB = hasB || b == v;
        }
        if (hasA && hasB) return true;
    }
    return false;
}

bool laterStressedLoan(const LexLanguage& lex, const vcg2peval::Phones& ref, int refStress,
                       const vcg2peval::Phones& got, int gotStress, const std::string& key) {
    if (gotStress <= refStress) return false;
    static const char* const kEndings[] = {"all", "al",  "ik",  "an",  "ot",  "ott", "ent", "ant", "akt", "ekt",
                                           "ikt", "ett", "arr", "et",  "ym",  "yr",  "ob",  "ur",  "in",  "on",
                                           "ad",  "at",  "ell", "ess", "ist", "ism", "iv",  "\x94r", "\x84r", "ong",
                                           "el",  "ert", "em",  "om",  "ol",  "oll", "ut",  "yt",  "ast", "il",
                                           "ern", "\x94s", "alj"};
    static const char* const kTails[] = {"", "en", "et", "er", "erna", "s", "ens", "ets", "ers", "ernas", "a", "t", "e"};
    bool loan = false;
    for (const char* e : kEndings)
        for (const char* t : kTails) {
            // -ade is mostly a verb's past tense.
            if (std::string(e) == "ad" && (*t == 'a' || *t == 't' || (*t == 'e' && t[1] == 't') || std::string(t) == "e"))
                continue;
            const std::string tail = std::string(e) + t;
            if (key.size() <= tail.size() + 2 || key.compare(key.size() - tail.size(), tail.size(), tail) != 0)
                continue;
            // A form is a loan's only where the list holds the loan itself
            // (normala of normal; not Uppsala).
            const size_t n = std::char_traits<char>::length(t);
            if (n == 0 || IsListWord(key.substr(0, key.size() - n))) loan = true;
        }
    if (!loan) return false;
    // The neuter -ant of a native adjective in -ann (noggrant, sant).
    if (key.size() > 4 && key.compare(key.size() - 3, 3, "ant") == 0 &&
        IsListWord(key.substr(0, key.size() - 1) + "n"))
        return false;
    // The native tal of a compound (tusentals, hundratal, samtal) is no
    // borrowed -al.
    for (const char* t : kTails) {
        const std::string tail = std::string("tal") + t;
        if (key.size() > tail.size() + 1 && key.compare(key.size() - tail.size(), tail.size(), tail) == 0 &&
            IsListWord(key.substr(0, key.size() - tail.size())))
            return false;
    }
    // After be-, ge- or för- only a stress past the syllable after the
    // prefix is the loan's (general, not gemensam).
    if (key.rfind("be", 0) == 0 || key.rfind("ge", 0) == 0 || key.rfind("f\x94r", 0) == 0) {
        int before = 0;
        for (int k = 0; k < gotStress; ++k)
            if (IsVowel(lex, got[size_t(k)])) ++before;
        if (before < 2) return false;
    }
    bool differs = false;
    for (size_t k = 0; k < ref.size(); ++k) {
        if (ref[k] == got[k]) continue;
        differs = true;
        if (IsVowel(lex, ref[k]) && IsVowel(lex, got[k]) && vowelOfSameLetter(ref[k], got[k])) continue;
        return false;
    }
    return differs;
}

// The phonemizer shortens many stressed vowels before one consonant (kaka,
// grader, bad) and the long vowel of a compound's later part (sjukhuset),
// and stresses the first syllable of words that stress a borrowed ending
// (kanalen, perrongen, museet): where its reading differs from the rules'
// only so (its short e for the rules' short ae or the other way round being
// one sound), the rules' reading stands. Not where the rules take x for one
// consonant (sex, taxi), nor for a stress the rules move past a prefix
// (förra, förut), which the phonemizer knows.
bool swedishRulesRight(const LexLanguage& lex, const vcg2peval::Phones& ref, int refStress,
                       const vcg2peval::Phones& got, int gotStress, const std::string& key) {
    if (ref.size() != got.size() || refStress < 0 || gotStress < 0) return false;
    if (stressedEraVerb(lex, ref, refStress, got, gotStress, key)) return true;
    // Where the rules still lengthen a vowel before the k s of x, the
    // phonemizer's reading stays.
    const bool hasX = key.find('x') != std::string::npos;
    for (size_t k = 0; hasX && k + 2 < got.size(); ++k)
        if (IsVowel(lex, got[k]) && got[k].back() == ':' && got[k + 1] == "k" && got[k + 2] == "s") return false;
    const bool shifted = refStress != gotStress;
    // A verb after its particle (utföra, avgöra) ends like a loan in -ör.
    if (laterStressedLoan(lex, ref, refStress, got, gotStress, key) && !particleVerb(key)) return true;
    // Except för- before ä (föräldrar, förändring), whose stress the
    // phonemizer puts on the prefix.
    // A past tense or supine of a verb in för- (försökte, förlorade,
    // förklarat) is stressed after the prefix, which the phonemizer
    // stresses: the rules' stress stands there.
    auto endsWith = [&](const char* tail) {
        const size_t t = std::char_traits<char>::length(tail);
        return key.size() > t + 4 && key.compare(key.size() - t, t, tail) == 0;
    };
    const bool verbOfFor = key.rfind("f\x94r", 0) == 0 && key.rfind("f\x94rr", 0) != 0 &&
                           (endsWith("te") || endsWith("de") || endsWith("tes") || endsWith("des") || endsWith("at") ||
                            endsWith("ats") || madeFromVerbOfFor(key));
    const bool prefixVerb = verbOfFor || (shifted && refStress < gotStress && verbOfUnstressedPrefix(key));
    // Where the rules stress the particle and the phonemizer the verb
    // (införde, genomförde), the rules stand.
    bool particleFirst = shifted && gotStress < refStress && particleVerb(key);
    for (int k = 0; particleFirst && k < gotStress; ++k)
        if (IsVowel(lex, got[size_t(k)])) particleFirst = false;
    // Where the phonemizer stresses the particle and the rules the verb
    // (utföra, avgöra), the phonemizer stands.
    bool particleOnFirst = shifted && refStress < gotStress && !prefixVerb && particleVerb(key);
    for (int k = 0; particleOnFirst && k < refStress; ++k)
        if (IsVowel(lex, ref[size_t(k)])) particleOnFirst = false;
    if (particleOnFirst) return false;
    if (shifted && !prefixVerb && !particleFirst &&
        ((key.rfind("f\x94r", 0) == 0 && key.rfind("f\x94r\x84", 0) != 0) || key.rfind("be", 0) == 0 ||
         key.rfind("ge", 0) == 0))
        return false;
    // The phonemizer reads the re of regn as a prefix and stresses the verb's
    // ending (regna, regnade, regnat): the rules' first syllable stands.
    const bool regn = shifted && key.rfind("regn", 0) == 0 && refStress > gotStress;
    // It stresses the genitive -ans of native nouns in -a (veckans,
    // kyrkans, kvinnans) as the borrowed ending of balans: after two
    // consonants (not the st of distans, substans) the rules' first
    // syllable stands.
    auto consonant = [](char c) { return std::string("bcdfghjklmnpqrstvwxz").find(c) != std::string::npos; };
    const size_t n = key.size();
    const bool genitive = shifted && refStress > gotStress && n >= 6 && key.compare(n - 3, 3, "ans") == 0 &&
                          ((consonant(key[n - 4]) && consonant(key[n - 5]) && key.compare(n - 5, 2, "st") != 0) ||
                           genitiveOfStemInA(key));
    const bool lost = shifted && refStress > gotStress && nativeLostNeuter(key);
    if (shifted && !regn && !genitive && !prefixVerb && !lost && !particleFirst) {
        // Only a stress moved later, to one of the last three syllables: from
        // the first (kanalen) or from a middle one, where the phonemizer
        // stresses the stem of a borrowed ending (pensionär, familjär,
        // kommunism).
        int after = 0;
        for (int k = 0; k < int(ref.size()); ++k)
            if (IsVowel(lex, ref[size_t(k)]) && k > gotStress) ++after;
        if (gotStress < refStress || after > 2) return false;
    }
    bool differs = false;
    for (size_t k = 0; k < ref.size(); ++k) {
        if (ref[k] == got[k]) continue;
        differs = true;
        if (shortOf(ref[k], got[k]) || (isIn(ref[k], {"e", "E"}) && isIn(got[k], {"e", "E"}))) continue;
        if (shifted && int(k) == refStress && shortOf(got[k], ref[k])) continue;
        if (shifted && loanStressedOl(ref, got, k, gotStress)) continue;
        // The i right before a loan's stressed vowel (ambitiös, interiör,
        // filial) is short, where the phonemizer, stressing earlier, makes
        // it long.
        if (shifted && int(k) + 1 == gotStress && got[k] == "I" && ref[k] == "i:") continue;
        if ((!shifted || prefixVerb) && int(k) > gotStress && got[k] == "a" && ref[k] == "A:" && k + 1 < got.size() &&
            got[k + 1] == "t" && supineOfVerbInA(key))
            continue;
        // An o before the stress is close where the phonemizer stresses it
        // open (programmet, produkter).
        if (shifted && int(k) == refStress && ref[k] == "O" && got[k] == "U") continue;
        // The unstressed plural -or and -orna have a short u (flickor,
        // veckorna), which the phonemizer writes long or open, or as the
        // long å (pulkorna).
        if (int(k) > gotStress && got[k] == "U" && isIn(ref[k], {"u:", "O", "o:"}) && k + 1 < got.size() &&
            isIn(got[k + 1], {"r", "n+"}))
            continue;
        // A g between a vowel and an unstressed e is hard (stege, svåger,
        // sågen), where it writes j; after l and r the rules write j too.
        // Not in säger, said with j.
        if (int(k) > gotStress && got[k] == "g" && ref[k] == "j" && k > 0 && IsVowel(lex, got[k - 1]) &&
            k + 1 < got.size() && isIn(got[k + 1], {"e", "E"}) && key.find("s\x84g") == std::string::npos)
            continue;
        // The stressed vowel is short before ts, ld and nd of one part
        // (smutsig, valde, stunden), where it lengthens it; a seam the
        // rules know keeps a part's long vowel (matsal, utsikt).
        if (int(k) == gotStress && shortOf(got[k], ref[k]) && k + 2 < got.size() &&
            ((got[k + 1] == "t" && got[k + 2] == "s") || (got[k + 1] == "l" && got[k + 2] == "d") ||
             (got[k + 1] == "n" && got[k + 2] == "d")))
            continue;
        // A vowel is short before x (byxor, läxorna) and j (tröjor, höja),
        // which it lengthens.
        if (shortOf(got[k], ref[k]) && k + 1 < got.size() &&
            ((hasX && k + 2 < got.size() && got[k + 1] == "k" && got[k + 2] == "s") || got[k + 1] == "j"))
            continue;
        // The g of a verb's stem before -ning is g after a long vowel
        // (lagning, vägning), where it writes ng.
        if (got[k] == "g" && ref[k] == "nK" && k > 0 && k + 1 < got.size() && got[k + 1] == "n" &&
            got[k - 1].back() == ':' && key.find("gning") != std::string::npos)
            continue;
        // So has the plural -ar, -arna (cyklar, cyklarna), which it
        // lengthens after a cluster.
        if (int(k) > gotStress && got[k] == "a" && ref[k] == "A:" && k + 1 < got.size() && isIn(got[k + 1], {"r", "n+"}))
            continue;
        // The hard g of the participles tagna, dragna, slagna after the
        // long a, which it reads as ng.
        if (got[k] == "g" && ref[k] == "nK" && k > 0 && got[k - 1] == "A:" && key.size() > 4 &&
            key.compare(key.size() - 3, 3, "gna") == 0)
            continue;
        if (diphthongAuEu(ref, got, key, k)) continue;
        if (formOfNounInOrd(ref, got, k, gotStress, key) || definiteOfNounInTor(ref, got, k, gotStress, key))
            continue;
        if (shifted && stressedFinalVowel(lex, ref, refStress, got, gotStress, key, k)) continue;
        if (!shifted && shortOf(got[k], ref[k]) && nativeShortBeforeDouble(lex, got, k, gotStress, key)) continue;
        return false;
    }
    return differs || shifted;
}

}  // namespace

// The H&T+ phones of the module's output and the one-byte codes module B
// writes for them (module A turns the codes back).
const LexLanguage kLexSWS = {"SWS",
     {"i:", "y:", "e:", "e", "E:", "E", "e+:", "e+", "A:", "a", "u0:", "o0", "u:", "o:", "I", "Y", "U", "O"},
     {{"i:", "i"},  {"y:", "y"},  {"e:", "e"},   {"e", "E"},   {"E:", "z"},   {"E", "Z"},   {"e+:", "x"},
      {"e+", "X"},  {"A:", "a"},  {"a", "A"},    {"u0:", "q"}, {"o0", "Q"},   {"u:", "u"},  {"o:", "o"},
      {"I", "I"},   {"Y", "Y"},   {"U", "U"},    {"O", "O"},   {"p", "p"},    {"b", "b"},   {"t", "t"},
      {"d", "d"},   {"k", "k"},   {"g", "g"},    {"f", "f"},   {"V", "v"},    {"s", "s"},   {"h", "h"},
      {"j", "j"},   {"l", "l"},   {"m", "m"},    {"n", "n"},   {"r", "r"},    {"C", "C"},   {"h6~", "H"},
      {"nK", "N"},  {"t+", "T"},  {"d+", "D"},   {"n+", "G"},  {"l+", "L"},   {"s+", "S"}},
     '-',
     '\'',
     &swedishCodes,
     nullptr,
     0,
     nullptr,
     // The phonemizer's r before t, d, n, l or s is the retroflex the rules
     // write (the measure's pairs).
     true,
     // Lexicon 9's seams change how the module reads a compound (sjukhuset).
     9,
     // Numbers of tens and units, which the rules read by their parts (the
     // phonemizer stresses nittionio on its o).
     // Compounds of örn, which the phonemizer stresses on -örn; föreslog,
     // which it stresses after före-.
     {"tjugo*", "trettio*", "fyrtio*", "femtio*", "sextio*", "sjuttio*", "åttio*", "nittio*", "*örn", "*örnen",
      "*örnar", "*örnarna", "föreslog"},
     &mendSilentLetters,
     &swedishRulesRight};

}  // namespace vclexgen
