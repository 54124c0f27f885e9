// vcswsparts: the parts of compounds lexicon 9 holds, as the source of the
// tree lexicon: the hand-written parts first (with their word categories),
// then the everyday nouns of a hand list and the words of the Swedish word
// list that begin or end at least MIN compounds of the list, as nouns (N).
// A word of the list that is two words of the list end to end (or a word,
// a linking s and a word: arbets+dag) is a compound; a first part may also
// be written in NOUNS (skol- of skola, host- of hosta). A last part
// is written with the forms that end compounds (bil, bilen, bilar, bilarna;
// kasse, kassen, kassar). Keys are lower case in the module's codes (\x86 å,
// \x84 ä, \x94 ö, \x82 é), at most 19 letters.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "parts_finder.h"

namespace {

bool isVowel(unsigned char c) {
    return (c != 0 && std::string("aeiouy").find(char(c)) != std::string::npos) || c == 0x82 || c == 0x84 ||
           c == 0x86 || c == 0x94;
}

// A line of the ISO-8859-1 word list in the module's codes; "" when it is
// not a lower-case Swedish word.
std::string internal(const std::string& line) {
    std::string out;
    for (unsigned char c : line) {
        if (c >= 'a' && c <= 'z')
            out += char(c);
        else if (c == 0xE5)
            out += char(0x86);
        else if (c == 0xE4)
            out += char(0x84);
        else if (c == 0xF6)
            out += char(0x94);
        else if (c == 0xE9)
            out += char(0x82);
        else
            return "";
    }
    return out;
}

// The forms of a noun that end compounds. Nouns in -a and -e are regular
// enough to write (skola, skolan, skolor, skolorna; kasse, kassar); of the
// others the list's own forms are taken.
std::vector<std::string> forms(const std::string& b, const std::unordered_set<std::string>& words) {
    std::vector<std::string> out = {b};
    const std::string stem = b.substr(0, b.size() - 1);
    if (b.back() == 'a') {
        for (const char* e : {"n", "ns", "s"}) out.push_back(b + e);
        for (const char* e : {"or", "orna", "ornas", "ors"}) out.push_back(stem + e);
    } else if (b.back() == 'e') {
        for (const char* e : {"n", "ns", "s", "t", "ts", "r", "rna"}) out.push_back(b + e);
        for (const char* e : {"ar", "arna", "arnas"}) out.push_back(stem + e);
    } else {
        for (const char* e : {"s", "en", "ens", "et", "ets", "ar", "arna", "arnas", "er", "erna", "ernas", "na", "n"})
            if (words.count(b + e)) out.push_back(b + e);
    }
    return out;
}

// A last part is a noun: the list has its definite form (bilen, huset,
// skolan, äpplet), and it is no verb form (lade, tar).
bool lastNoun(const std::string& b, const PartsWords& words) {
    for (const char* e : {"ade", "ande", "ende", "are", "ar", "er", "or", "de", "te"})
        if (b.size() >= std::string(e).size() && b.compare(b.size() - std::string(e).size(), std::string::npos, e) == 0)
            return false;
    if (isVowel(static_cast<unsigned char>(b.back()))) return words.count(b + "n") + words.count(b + "t") > 0;
    return words.count(b + "en") + words.count(b + "et") > 0;
}

bool definite(const std::string& a, const PartsWords& words) {
    if (isVowel(static_cast<unsigned char>(a.back()))) return words.count(a + "n") + words.count(a + "t") > 0;
    return words.count(a + "en") + words.count(a + "et") > 0;
}

// Swedish heads that end few compounds of the list (smed, kiosk, fink,
// duk). Lexicon 9 writes them with the category 'h': the grammar takes
// one only after a noun, so it never opens a word (led+sen) nor follows a
// prefix (före+mål), and the splits that need one part alone never use it.
// A head is taken where it ends at least one compound of the list at a
// sound seam and no word of the list that a listed noun and one of its
// forms make has an unsound one.
namespace swedish {

constexpr size_t kShortest = 3;  // letters of a part
constexpr size_t kLongest = 19;  // the lexicon's longest key

// First parts that are prefixes or particles, stressless or with a stress
// of their own: no head counts after them.
const std::set<std::string> kPrefixes = {"be", "ge", "f\x94r", "f\x94re", "ut", "an", "av", "in", "upp", "p\x86",
                                         "till", "om", "\x94ver", "under", "efter", "bak", "fram", "mot", "med",
                                         "fr\x86n", "ner", "ned", "sam", "miss", "van", "n\x84r", "genom", "bort"};

// Endings after which a seam sits inside a word of the list (konto+ren is
// kontor and -en).
const std::set<std::string> kEndings = {"", "s", "n", "t", "en", "et", "ens", "ets", "er", "ar", "or", "na",
                                        "erna", "arna", "orna", "e", "a", "at", "ad", "ade"};

bool endsWith(const std::string& w, const std::string& tail) {
    return w.size() >= tail.size() && w.compare(w.size() - tail.size(), std::string::npos, tail) == 0;
}

// A noun a head may be: no verb form, and the list has its definite form
// (meter: metern).
bool headNoun(const std::string& b, const std::unordered_set<std::string>& words) {
    for (const char* e : {"ade", "ande", "ende", "are", "de", "te"})
        if (endsWith(b, e)) return false;
    // -el and -er nouns may drop their e before the ending (koppel, kopplet).
    for (const char* e : {"er", "el", "or", "ar", "en"})
        if (endsWith(b, e)) {
            const std::string close = b.substr(0, b.size() - 2) + b.back();
            return words.count(b + "s") > 0 && (words.count(b + "n") + words.count(close + "et") > 0);
        }
    const std::string stem = b.substr(0, b.size() - 1);
    // Verbs in -a and adjectives in -a or -e have a form in -de or -t.
    if (b.back() == 'a')
        return words.count(b + "n") && words.count(stem + "orna") && !words.count(b + "de") && !words.count(stem + "t");
    if (b.back() == 'e') return words.count(b + "n") && words.count(stem + "arna") && !words.count(stem + "t");
    if (isVowel(static_cast<unsigned char>(b.back()))) return words.count(b + "n") > 0;
    return words.count(b + "en") + words.count(b + "et") > 0;
}

// The forms of a head: its genitive, its definite forms and a plural whose
// definite form the list has too (not the ledar- of ledarna).
std::vector<std::string> headForms(const std::string& b, const std::unordered_set<std::string>& words) {
    std::vector<std::string> out = {b, b + "s"};
    auto add = [&](const std::string& f) {
        if (words.count(f)) out.push_back(f);
    };
    if (endsWith(b, "er") || endsWith(b, "el") || endsWith(b, "or") || endsWith(b, "ar") || endsWith(b, "en")) {
        add(b + "n");
        add(b + "ns");
        return out;
    }
    if (isVowel(static_cast<unsigned char>(b.back()))) {
        if (b.back() == 'a') {
            const std::string stem = b.substr(0, b.size() - 1);
            for (const char* e : {"n", "ns"}) add(b + e);
            if (words.count(stem + "or") && words.count(stem + "orna"))
                for (const char* e : {"or", "orna", "ornas", "ors"}) add(stem + e);
            return out;
        }
        for (const char* e : {"n", "ns", "t", "ts"}) add(b + e);
        for (const char* pl : {"r", "ar", "er"})
            if (words.count(b + pl) && words.count(b + pl + "na"))
                for (const char* e : {"", "na", "nas", "s"}) add(b + pl + e);
        return out;
    }
    for (const char* e : {"en", "ens", "et", "ets"}) add(b + e);
    for (const char* pl : {"ar", "er", "or"})
        if (words.count(b + pl) && words.count(b + pl + "na"))
            for (const char* e : {"", "na", "nas", "s"}) add(b + pl + e);
    return out;
}

// Whether w = a + the rest splits soundly after a: a (or a without its
// linking s) is a noun of the list with a stressed syllable, no prefix, and
// the seam does not cut a word of the list short of an ending.
bool soundSeam(const std::string& w, size_t cut, size_t head, const std::unordered_set<std::string>& words) {
    const std::string a = w.substr(0, cut);
    const std::string bare = a.back() == 's' && !words.count(a) ? a.substr(0, a.size() - 1) : a;
    if (bare.size() < kShortest || !words.count(bare) || kPrefixes.count(bare)) return false;
    if (!std::any_of(bare.begin(), bare.end(), [](char c) { return isVowel(static_cast<unsigned char>(c)); }))
        return false;
    const std::string twice = bare + bare.back();
    const bool definite = isVowel(static_cast<unsigned char>(bare.back()))
                              ? words.count(bare + "n") + words.count(bare + "t") > 0
                              : words.count(bare + "en") + words.count(bare + "et") + words.count(bare + "n") +
                                        words.count(twice + "en") + words.count(twice + "et") >
                                    0;
    if (!definite) return false;
    for (size_t k = 1; k < head && cut + k < w.size(); ++k)
        if (words.count(w.substr(0, cut + k)) && kEndings.count(w.substr(cut + k))) return false;
    // An s that may be the linking s of the part before: lands+ting, not
    // land+sting.
    const std::string rest = w.substr(cut + 1);
    if (w[cut] == 's' && words.count(rest) && words.count(rest + "en") + words.count(rest + "et") > 0) return false;
    return true;
}

// The new heads, each with its forms; `nouns` are the keys lexicon 9 holds
// as nouns, `held` every key it holds.
std::map<std::string, std::vector<std::string>> heads(const std::unordered_set<std::string>& words,
                                                      const std::set<std::string>& nouns,
                                                      const std::set<std::string>& held) {
    // Every word of the list as a listed noun and an ending string.
    std::unordered_map<std::string, std::vector<std::pair<const std::string*, size_t>>> byTail;
    for (const std::string& w : words)
        for (size_t cut = kShortest; cut + kShortest <= w.size(); ++cut) byTail[w.substr(cut)].push_back({&w, cut});
    std::map<std::string, std::vector<std::string>> out;
    for (const std::string& b : words) {
        if (b.size() < kShortest || held.count(b) || isVowel(static_cast<unsigned char>(b[0])) ||
            !std::any_of(b.begin(), b.end(), [](char c) { return isVowel(static_cast<unsigned char>(c)); }) ||
            !headNoun(b, words))
            continue;
        // A head that listed parts make already (nätverk, bordslåda) would
        // hide its own seam.
        bool made = false;
        for (size_t cut = kShortest; !made && cut + kShortest <= b.size(); ++cut) {
            const std::string x = b.substr(0, cut);
            made = (held.count(x) || (x.back() == 's' && held.count(x.substr(0, cut - 1)))) && held.count(b.substr(cut));
        }
        if (made) continue;
        const std::vector<std::string> fs = headForms(b, words);
        // good: compounds of the list the splitter will find (a listed noun
        // before it, at a sound seam); bad: words a listed noun and the head
        // would split at an unsound one; chance: other words it ends that no
        // sound seam makes (the -tik of taktik, the -liga of vardagliga).
        int good = 0, found = 0, bad = 0, chance = 0;
        for (const std::string& f : fs) {
            auto it = byTail.find(f);
            if (it == byTail.end()) continue;
            for (const auto& [word, cut] : it->second) {
                const std::string& w = *word;
                // After a prefix the grammar takes no head of these.
                if (kPrefixes.count(w.substr(0, cut))) continue;
                const bool sound = soundSeam(w, cut, b.size(), words);
                const bool listed = nouns.count(w.substr(0, cut)) > 0;
                // A compound of the list inflects as a noun (guldsmeden); one
                // in the bare form alone may be no noun (bankrutt, guldkantat).
                if (sound && listed && f != b) ++good;
                if (sound && listed) ++found;
                if (!sound && listed) ++bad;
                if (!sound) ++chance;
                if (std::getenv("VCSWSPARTS_SHOW"))
                    std::fprintf(stderr, "%s\t%s\t%s\n", b.c_str(), w.c_str(),
                                 sound ? (listed ? "good" : "unlisted") : (listed ? "bad" : "chance"));
            }
        }
        // Three letters end words by chance (gal, lin, mal): they need two.
        if ((b.size() == kShortest ? good < 2 : good < 1 && chance > 0) || bad > 0 || chance > found) continue;
        std::vector<std::string> keep;
        for (const std::string& f : fs)
            if (!held.count(f) && f.size() <= kLongest) keep.push_back(f);
        out[b] = keep;
    }
    return out;
}

// The linking-s form of a listed noun (skåps of kylskåpsdörren), where the
// list has it as the noun's genitive: without it the splitter finds no
// sequence of parts in a compound of three and reads kylskåps whole.
void linkingForms(std::map<std::string, bool>& parts, const std::set<std::string>& hand,
                  const std::set<std::string>& handNouns, const std::unordered_set<std::string>& words) {
    std::set<std::string> keys(hand.begin(), hand.end());
    for (const auto& [p, last] : parts)
        for (const std::string& f : last ? forms(p, words) : std::vector<std::string>{p}) keys.insert(f);
    std::vector<std::string> stems(handNouns.begin(), handNouns.end());
    for (const auto& [p, last] : parts) stems.push_back(p);
    // A stem before a listed part that begins with s (bil+skola) would lose
    // it to the linking form (bils+kola).
    std::set<std::string> beforeS;
    for (const std::string& w : words)
        for (size_t cut = kShortest; cut + kShortest < w.size(); ++cut)
            if (w[cut] == 's' && keys.count(w.substr(cut))) beforeS.insert(w.substr(0, cut));
    for (const std::string& stem : stems) {
        const std::string x = stem + "s";
        if (stem.size() < kShortest || isVowel(static_cast<unsigned char>(stem.back())) || stem.back() == 's' ||
            beforeS.count(stem) || keys.count(x) || (!words.count(x) && !handNouns.count(stem)) ||
            !words.count(stem) || kPrefixes.count(stem) ||
            (!words.count(stem + "en") && !words.count(stem + "et") && !words.count(stem + "n")))
            continue;
        parts.emplace(x, false);
    }
}

// The heads, written after the generated parts with the category 'h'.
std::string writeHeads(std::FILE* out, const std::unordered_set<std::string>& words, const std::set<std::string>& nouns,
                       const std::set<std::string>& held) {
    const auto fewHeads = heads(words, nouns, held);
    std::set<std::string> headKeys;
    for (const auto& [b, fs] : fewHeads) headKeys.insert(fs.begin(), fs.end());
    std::fprintf(out, "# Heads of few compounds, taken only after a noun: %zu heads.\n", fewHeads.size());
    for (const std::string& f : headKeys) std::fprintf(out, "%s\th\n", PartsEscaped(f).c_str());
    return ", " + std::to_string(headKeys.size()) + " forms of " + std::to_string(fewHeads.size()) +
           " heads of few compounds";
}

}  // namespace swedish

}  // namespace

int main(int argc, char** argv) {
    // The noun ring is also the end of every noun in -ering (reglering).
    const PartsLanguage lang = {"vcswsparts", "SWS", 19, &internal, &isVowel, &lastNoun, &definite, &forms, {"s"}, {"ring"}, false, 0, &swedish::linkingForms, &swedish::writeHeads};
    return RunPartsFinder(lang, argc, argv);
}
