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
#include <string>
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

}  // namespace

int main(int argc, char** argv) {
    // The noun ring is also the end of every noun in -ering (reglering).
    const PartsLanguage swedish = {"vcswsparts", "SWS", 19, &internal, &isVowel, &lastNoun, &definite, &forms, {"s"}, {"ring"}};
    return RunPartsFinder(swedish, argc, argv);
}
