// vcgedparts: the compound parts the German splitter knows, from the German
// word list. A noun of the list that is two words of the list end to end is
// a compound; its first part is a noun, a noun's or a verb's stem (Schul-,
// Sprech-) or a noun with the linking s (Geburts-), its second part a noun.
// Parts that begin or end many compounds go into the table (a last part with
// its other forms), written as the rule program sees words (lower case,
// umlauts in internal codes, the sharp s as "ss" or "hss"), sorted, as C++
// initialisers: {"key", kinds}, kinds 1 for a first part, 2 for a second,
// 4 for a second only after a linking -en, -es, -s or an -er, 8 for a part
// the tree lexicon reads (a hand entry).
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

#include "g2pged/word_key.h"

namespace {

// A line of the UTF-8 word list in internal codes; "" when a character is
// not a German letter.
std::string internal(const std::string& line) {
    static const std::map<unsigned char, unsigned char> kSecond = {
        {0x84, 0x8E}, {0x96, 0x99}, {0x9C, 0x9A}, {0xA4, 0x84}, {0xB6, 0x94},
        {0xBC, 0x81}, {0x9F, 0xE1}, {0xA9, 0x82}, {0x89, 0x90}};
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            out += char(c);
            continue;
        }
        if (c != 0xC3 || i + 1 >= line.size()) return "";
        const auto hit = kSecond.find(static_cast<unsigned char>(line[++i]));
        if (hit == kSecond.end()) return "";
        out += char(hit->second);
    }
    return out;
}

// A C++ string literal of the key (every byte outside ASCII letters as an
// octal escape).
std::string literal(const std::string& key) {
    std::string out = "\"";
    for (unsigned char c : key) {
        if (c >= 'a' && c <= 'z') {
            out += char(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\%03o", c);
            out += b;
        }
    }
    return out + "\"";
}

// The forms of a noun that end compounds: its plural and case endings, the
// umlaut plural (Blatt, Blätter; Haus, Häuser) and the feminine of a noun on
// -er (Spieler, Spielerin).
std::vector<std::string> forms(const std::string& b) {
    std::vector<std::string> out = {b};
    for (const char* e : {"s", "es", "e", "en", "n", "er", "ern"}) out.push_back(b + e);
    if (b.size() > 4 && b.compare(b.size() - 2, 2, "er") == 0)
        for (const char* e : {"in", "innen"}) out.push_back(b + e);
    const size_t v = b.find_last_of("aou");
    if (v != std::string::npos && b.find_first_of("aeiou\x81\x84\x94", v + 1) == std::string::npos) {
        std::string u = b;
        if (b[v] == 'u' && v > 0 && b[v - 1] == 'a')
            u[v - 1] = char(0x84);
        else
            u[v] = char(b[v] == 'a' ? 0x84 : b[v] == 'o' ? 0x94 : 0x81);
        for (const char* e : {"e", "en", "er", "ern"}) out.push_back(u + e);
    }
    return out;
}

// The words of a hand list, one a line up to the separator ('#' comments;
// \xNN escapes for the umlauts' internal codes).
std::vector<std::string> keys(const char* path, char separator) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::string text = line.substr(0, line.find(separator));
        std::string key;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
                key += char(std::strtol(text.substr(i + 2, 2).c_str(), nullptr, 16));
                i += 3;
            } else {
                key += text[i];
            }
        }
        out.push_back(key);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: vcgedparts WORDLIST MIN_FIRST MIN_SECOND MIN_WORD NOUNS HAND_ENTRIES OUTPUT\n"
                             "  a missing WORDLIST gives an empty table; MIN_WORD is the least count\n"
                             "  for a part that is a noun of its own; NOUNS lists everyday nouns the\n"
                             "  word list lacks; the keys of HAND_ENTRIES (the tree lexicon's hand\n"
                             "  entries) are no parts of the table\n");
        return 2;
    }
    const int minFirst = std::atoi(argv[2]), minSecond = std::atoi(argv[3]), minWord = std::atoi(argv[4]);
    const char* outPath = argv[7];
    constexpr size_t kShortest = 3;  // letters of a part
    std::unordered_set<std::string> words, nouns;
    std::unordered_set<std::string> written;  // nouns the list writes as nouns
    std::ifstream in(argv[1]);
    for (std::string line; std::getline(in, line);) {
        const std::string text = internal(line);
        const std::string key = text.empty() ? "" : G2pGedWordKey(text);
        if (key.empty()) continue;
        words.insert(key);
        const unsigned char c = static_cast<unsigned char>(text[0]);
        if ((c >= 'A' && c <= 'Z') || c == 0x8E || c == 0x99 || c == 0x9A) nouns.insert(key);
    }
    for (const std::string& key : keys(argv[5], ' ')) {
        words.insert(key);
        nouns.insert(key);
    }
    // A noun the list writes in lower case, because a verb or another word
    // is written alike (essen, Wetter, Aufgaben), shows in its other forms
    // (Essens, Wetters, Aufgabe).
    std::vector<std::string> alike;
    for (const std::string& w : words)
        if (!nouns.count(w) && (nouns.count(w + "s") || nouns.count(w + "es") ||
                                (w.back() == 'n' && nouns.count(w.substr(0, w.size() - 1)))))
            alike.push_back(w);
    written = nouns;
    nouns.insert(alike.begin(), alike.end());
    // The unstressed prefix ent- (Entwicklung) is no part, though Ente is a
    // noun; a noun's stem before -en (Schul-, Sprach-) or a verb's
    // (Sprech-) is.
    // A verb whose stem ends in d or t keeps an e before its endings
    // (badest, wartest) and in its compounds (Bade-, Warte-, Lade-): a word
    // in its own right, like a noun.
    auto eStem = [&](const std::string& a) {
        return a.size() > kShortest && a.back() == 'e' && words.count(a + "n") && words.count(a + "st");
    };
    // A stem with the linking e (Lese-, Lade-, Hunde-), as lesen and
    // Hunden show it: a first part of its own, like a noun.
    auto linkingE = [&](const std::string& a) {
        return a.size() > kShortest && a.back() == 'e' && words.count(a.substr(0, a.size() - 1) + "en");
    };
    auto firstPart = [&](const std::string& a) {
        if (a == "ent") return false;
        // Nor are nouns that look like ver- or zer- and a letter or two
        // (Verb, Vers: ver+brauchen, ver+sorgen).
        if (a.size() <= 5 && (a.rfind("ver", 0) == 0 || a.rfind("zer", 0) == 0)) return false;
        if (nouns.count(a) || words.count(a + "en") || eStem(a)) return true;
        if (linkingE(a)) return true;
        return a.back() == 's' && a.size() > kShortest && nouns.count(a.substr(0, a.size() - 1)) > 0;
    };
    std::unordered_map<std::string, int> first, second;
    for (const std::string& w : nouns)
        for (size_t i = kShortest; i + kShortest <= w.size(); ++i) {
            const std::string a = w.substr(0, i), b = w.substr(i);
            if (nouns.count(b) && firstPart(a)) {
                ++first[a];
                ++second[b];
            }
        }
    // A part of three letters ends many words by chance (Lehr-er, -gen), so
    // it needs twice the compounds; -ion is a borrowed ending, never a part,
    // -elle mostly a noun's own ending (Quelle, Tabelle; not erst+ellen),
    // and verb endings are no nouns Ende and Test (suchende, spieltest).
    auto enough = [&](const std::string& part, int n, int least) {
        return n >= (part.size() == kShortest ? 2 * least : least);
    };
    // A part that is a noun of its own, of four letters or more, is a word
    // and not a string that ends words by chance (Saft, Bote, Säulen), so
    // fewer compounds will do for it; not one that opens with an unstressed
    // prefix (Verb: ver+brauchen; Erhalt: unt+erhalten), nor its other forms.
    auto aWord = [&](const std::string& part, int n) {
        static const char* const kPrefixes[] = {"ver", "zer", "ent", "emp"};
        for (const char* p : kPrefixes)
            if (part.rfind(p, 0) == 0) return false;
        return n >= minWord && part.size() > kShortest && (written.count(part) || eStem(part));
    };
    std::map<std::string, int> parts;
    for (const auto& [a, n] : first)
        if (enough(a, n, minFirst) || aWord(a, n) || (linkingE(a) && n >= minWord)) parts[a] |= 1;
    // A last part ends compounds in all its forms (Blatt, Blätter; Spieler,
    // Spielerin), though the list has fewer compounds on each of them, so
    // every form of it that the list has is a last part too.
    // A noun on end- (Ende) ends a compound only after a linking -en, -es,
    // -s or an -er (Wochen+ende, Jahres+ende, Sommer+ende), where no verb
    // stem stands before a participle's -end (laufende, suchende).
    for (const auto& [b, n] : second) {
        const bool verbEnding = b.rfind("end", 0) == 0;
        const bool many = enough(b, n, minSecond);
        if ((!many && !aWord(b, n)) || b == "ion" || b == "elle" || b == "ellen" ||
            (verbEnding && !written.count(b)) || b.rfind("test", 0) == 0)
            continue;
        const int kinds = verbEnding ? 2 | 4 : 2;
        for (const std::string& f : forms(b))
            if (f == b || (many && words.count(f))) parts[f] |= kinds;
    }
    // A last part the list has only in the plural (Stellen: no Stelle) ends
    // compounds in the singular too (Baustelle, Tankstelle).
    std::vector<std::string> singulars;
    for (const auto& [b, kinds] : parts) {
        if (!(kinds & 2) || b.size() <= kShortest + 2 || b.compare(b.size() - 2, 2, "en") != 0) continue;
        const std::string one = b.substr(0, b.size() - 1);
        if (parts.count(one) || nouns.count(one)) continue;
        int n = 0;
        for (const std::string& w : nouns)
            if (w.size() >= one.size() + kShortest && w.compare(w.size() - one.size(), one.size(), one) == 0 &&
                firstPart(w.substr(0, w.size() - one.size())))
                ++n;
        if (enough(one, n, minSecond)) singulars.push_back(one);
    }
    for (const std::string& one : singulars) parts[one] |= 2;
    // A hand entry is read as the tree lexicon has it, also as a part
    // (Paket+bote, Daten+volumen), not by the letter rules.
    for (const std::string& key : keys(argv[6], '\t')) {
        const auto hit = parts.find(key);
        if (hit != parts.end()) hit->second |= 8;
    }
    std::FILE* out = std::fopen(outPath, "w");
    if (!out) {
        std::fprintf(stderr, "vcgedparts: cannot write %s\n", outPath);
        return 1;
    }
    std::fprintf(out, "// Generated by vcgedparts from %s: %zu parts.\n", argv[1], parts.size());
    for (const auto& [key, kinds] : parts) std::fprintf(out, "{%s, %d},\n", literal(key).c_str(), kinds);
    std::fclose(out);
    std::printf("GED compound parts: %zu (of %zu nouns)\n", parts.size(), nouns.size());
    return 0;
}
