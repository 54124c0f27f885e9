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
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr size_t kShortest = 3;  // letters of a part
constexpr size_t kLongest = 19;  // the lexicon's longest key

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

// The key of a hand-list line: its text up to the first tab or space, with
// \xNN escapes.
std::string key(const std::string& line) {
    const std::string text = line.substr(0, line.find_first_of("\t "));
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out += char(std::strtol(text.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// How the tree lexicon's source writes a key.
std::string escaped(const std::string& k) {
    std::string out;
    for (unsigned char c : k) {
        if (c < 0x80) {
            out += char(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        }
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: vcswsparts WORDLIST MIN HAND_PARTS NOUNS OUTPUT\n"
                     "  HAND_PARTS: the hand-written source of lexicon 9 (its lines come first);\n"
                     "  NOUNS: everyday nouns and stems, one a line, parts whatever their count;\n"
                     "  a missing WORDLIST adds the nouns alone\n");
        return 2;
    }
    const int least = std::atoi(argv[2]);
    std::unordered_set<std::string> words;
    {
        std::ifstream in(argv[1]);
        for (std::string line; std::getline(in, line);) {
            const std::string w = internal(line);
            if (!w.empty()) words.insert(w);
        }
    }
    std::vector<std::string> hand;
    std::set<std::string> taken;
    {
        std::ifstream in(argv[3]);
        if (!in) {
            std::fprintf(stderr, "vcswsparts: cannot read %s\n", argv[3]);
            return 1;
        }
        for (std::string line; std::getline(in, line);) {
            hand.push_back(line);
            if (!line.empty() && line[0] != '#' && line.rfind("member", 0) != 0) taken.insert(key(line));
        }
    }
    std::vector<std::string> everyday;
    {
        std::ifstream in(argv[4]);
        if (!in) {
            std::fprintf(stderr, "vcswsparts: cannot read %s\n", argv[4]);
            return 1;
        }
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') everyday.push_back(key(line));
    }
    auto syllabic = [](const std::string& p) {
        return p.size() >= kShortest && std::any_of(p.begin(), p.end(), [](char c) { return isVowel(c); });
    };
    // A first part: a word or a word and the linking s (arbets+dag). Stems
    // of words in -a (skol-, host-) are written by hand: the lexicon's parts
    // may also end a word, and a stem there makes false seams (vin+tras).
    auto firstPart = [&](const std::string& a) {
        if (!syllabic(a)) return false;
        if (words.count(a)) return true;
        return a.back() == 's' && a.size() > kShortest && words.count(a.substr(0, a.size() - 1)) > 0;
    };
    // A last part is a noun: the list has its definite form (bilen, huset,
    // skolan, äpplet), and it is no verb form (lade, tar); only words ending
    // in one count as compounds (not skri+vit). Parts of three letters begin
    // and end too many words by chance (hal+sen, ras+ten): the hand-written
    // parts hold the short ones.
    auto noun = [&](const std::string& b) {
        for (const char* e : {"ade", "ande", "ende", "are", "ar", "er", "or", "de", "te"})
            if (b.size() >= std::string(e).size() && b.compare(b.size() - std::string(e).size(), std::string::npos, e) == 0)
                return false;
        if (isVowel(static_cast<unsigned char>(b.back()))) return words.count(b + "n") + words.count(b + "t") > 0;
        return words.count(b + "en") + words.count(b + "et") > 0;
    };
    std::unordered_map<std::string, int> first, second;
    for (const std::string& w : words)
        for (size_t i = kShortest; i + kShortest <= w.size(); ++i) {
            const std::string a = w.substr(0, i), b = w.substr(i);
            if (words.count(b) && syllabic(b) && noun(b) && firstPart(a)) {
                ++first[a];
                ++second[b];
            }
        }
    // Three letters end and begin many words by chance (-ten, -ner, kon-),
    // so such a part needs twice the compounds.
    auto enough = [&](const std::string& p, int n) {
        return n >= (p.size() == kShortest ? 2 * least : least);
    };
    std::map<std::string, bool> parts;  // key: whether it is a last part
    // A part that begins with a vowel makes a false seam wherever a word has
    // a consonant before such a string (sönd+agen, värd+innan, spänn+ande):
    // the hand-written parts hold those that are parts. A first part is a
    // noun too, or a noun and the linking s: verb particles and adverbs
    // (igen, genom) are no nouns.
    // A short part that ends in a vowel takes the next consonant from the
    // stem it stands in (skri+vit of skrivit).
    auto opensWithVowel = [](const std::string& p) {
        return isVowel(static_cast<unsigned char>(p[0])) ||
               (p.size() <= kShortest + 1 && isVowel(static_cast<unsigned char>(p.back())));
    };
    auto definite = [&](const std::string& a) {
        if (isVowel(static_cast<unsigned char>(a.back()))) return words.count(a + "n") + words.count(a + "t") > 0;
        return words.count(a + "en") + words.count(a + "et") > 0;
    };
    for (const auto& [a, n] : first) {
        if (a.size() <= kShortest || !enough(a, n) || opensWithVowel(a)) continue;
        const std::string bare = a.back() == 's' && !words.count(a) ? a.substr(0, a.size() - 1) : a;
        if (definite(bare)) parts[a];
    }
    // The noun ring is also the end of every noun in -ering (reglering).
    for (const auto& [b, n] : second)
        if (b.size() > kShortest && enough(b, n) && noun(b) && !opensWithVowel(b) && b != "ring") parts[b] = true;
    for (const std::string& e : everyday) parts[e] = true;
    std::set<std::string> added;
    for (const auto& [p, last] : parts) {
        const std::vector<std::string> all = last ? forms(p, words) : std::vector<std::string>{p};
        for (const std::string& f : all)
            if (f.size() <= kLongest && !taken.count(f)) added.insert(f);
    }
    std::FILE* out = std::fopen(argv[5], "w");
    if (!out) {
        std::fprintf(stderr, "vcswsparts: cannot write %s\n", argv[5]);
        return 1;
    }
    for (const std::string& line : hand) std::fprintf(out, "%s\n", line.c_str());
    std::fprintf(out, "# Generated by vcswsparts from %s: %zu parts.\n", argv[1], added.size());
    for (const std::string& f : added) std::fprintf(out, "%s\tN\n", escaped(f).c_str());
    std::fclose(out);
    std::printf("SWS compound parts: %zu hand-written, %zu generated\n", taken.size(), added.size());
    return 0;
}
