#include "parts_finder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>

namespace {

constexpr size_t kShortest = 3;  // letters of a part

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

bool endsWith(const std::string& s, const std::string& e) {
    return s.size() >= e.size() && s.compare(s.size() - e.size(), std::string::npos, e) == 0;
}

}  // namespace

std::string PartsEscaped(const std::string& k) {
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

int RunPartsFinder(const PartsLanguage& lang, int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: %s WORDLIST MIN HAND_PARTS NOUNS OUTPUT\n"
                     "  HAND_PARTS: the hand-written source of lexicon 9 (its lines come first);\n"
                     "  NOUNS: everyday nouns and stems, one a line, parts whatever their count;\n"
                     "  a missing WORDLIST adds the nouns alone\n",
                     lang.tool);
        return 2;
    }
    const int least = std::atoi(argv[2]);
    PartsWords words;
    {
        std::ifstream in(argv[1]);
        for (std::string line; std::getline(in, line);) {
            const std::string w = lang.internal(line);
            if (!w.empty()) words.insert(w);
        }
    }
    std::vector<std::string> hand;
    std::set<std::string> taken;
    {
        std::ifstream in(argv[3]);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read %s\n", lang.tool, argv[3]);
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
            std::fprintf(stderr, "%s: cannot read %s\n", lang.tool, argv[4]);
            return 1;
        }
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') everyday.push_back(key(line));
    }
    auto vowel = [&](char c) { return lang.isVowel(static_cast<unsigned char>(c)); };
    auto syllabic = [&](const std::string& p) {
        return p.size() >= kShortest && std::any_of(p.begin(), p.end(), vowel);
    };
    // The word a first part is, without its linking element; "" when none.
    auto bareFirst = [&](const std::string& a) -> std::string {
        if (words.count(a)) return a;
        for (const std::string& l : lang.links)
            if (endsWith(a, l) && a.size() - l.size() >= kShortest && words.count(a.substr(0, a.size() - l.size())))
                return a.substr(0, a.size() - l.size());
        return "";
    };
    // A first part: a word or a word and a linking element (arbets+dag).
    // Stems (Swedish skol-, host-) are written by hand: the lexicon's parts
    // may also end a word, and a stem there makes false seams (vin+tras).
    auto firstPart = [&](const std::string& a) { return syllabic(a) && !bareFirst(a).empty(); };
    // Only words ending in a noun count as compounds (not skri+vit). Parts
    // of three letters begin and end too many words by chance (hal+sen,
    // ras+ten): the hand-written parts hold the short ones.
    std::unordered_map<std::string, int> first, second;
    for (const std::string& w : words)
        for (size_t i = kShortest; i + kShortest <= w.size(); ++i) {
            const std::string a = w.substr(0, i), b = w.substr(i);
            if (words.count(b) && syllabic(b) && lang.lastNoun(b, words) && firstPart(a)) {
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
    // noun too, or a noun and a linking element: verb particles and adverbs
    // (igen, genom) are no nouns.
    // A short part that ends in a vowel takes the next consonant from the
    // stem it stands in (skri+vit of skrivit).
    auto opensWithVowel = [&](const std::string& p) {
        const bool longEnough = lang.vowelOpening > 0 && p.size() >= lang.vowelOpening;
        return (vowel(p[0]) && !longEnough) || (p.size() <= kShortest + 1 && vowel(p.back()));
    };
    for (const auto& [a, n] : first) {
        if (a.size() <= kShortest || !enough(a, n) || opensWithVowel(a)) continue;
        if (lang.firstNoun(bareFirst(a), words)) parts[a];
    }
    for (const auto& [b, n] : second)
        if (b.size() > kShortest && enough(b, n) && lang.lastNoun(b, words) && !opensWithVowel(b) &&
            std::find(lang.notLast.begin(), lang.notLast.end(), b) == lang.notLast.end())
            parts[b] = true;
    std::set<std::string> handNouns;
    for (const std::string& line : hand)
        if (line.find("\tN") != std::string::npos) handNouns.insert(key(line));
    if (lang.moreParts) lang.moreParts(parts, taken, handNouns, words);
    for (const std::string& e : everyday) parts[e] = true;
    std::set<std::string> added;
    for (const auto& [p, last] : parts) {
        const std::vector<std::string> all = last ? lang.forms(p, words) : std::vector<std::string>{p};
        for (const std::string& f : all)
            if (f.size() <= lang.longest && !taken.count(f)) added.insert(f);
    }
    if (lang.splitParts) {
        auto part = [&](const std::string& p) { return added.count(p) + taken.count(p) > 0; };
        std::set<std::string> whole;
        for (const std::string& f : added)
            for (size_t i = kShortest; i + kShortest <= f.size(); ++i)
                if (part(f.substr(0, i)) && part(f.substr(i))) {
                    whole.insert(f);
                    break;
                }
        for (const std::string& f : whole) added.erase(f);
    }
    std::set<std::string> nouns(handNouns), held(taken);
    for (const auto& [p, last] : parts) nouns.insert(p);
    held.insert(added.begin(), added.end());
    std::FILE* out = std::fopen(argv[5], "w");
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", lang.tool, argv[5]);
        return 1;
    }
    for (const std::string& line : hand) std::fprintf(out, "%s\n", line.c_str());
    std::fprintf(out, "# Generated by %s from %s: %zu parts.\n", lang.tool, argv[1], added.size());
    for (const std::string& f : added) std::fprintf(out, "%s\tN\n", PartsEscaped(f).c_str());
    const std::string more = lang.moreLines ? lang.moreLines(out, words, nouns, held) : "";
    std::fclose(out);
    std::printf("%s compound parts: %zu hand-written, %zu generated%s\n", lang.code, taken.size(), added.size(),
                more.c_str());
    return 0;
}
