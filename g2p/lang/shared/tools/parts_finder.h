#pragma once
// The parts of compounds a splitter's lexicon holds, found in a language's
// word list: the hand-written parts first (with their word categories), then
// the everyday nouns of a hand list and the words of the list that begin or
// end at least MIN compounds of it, as nouns (N). A word of the list that is
// two words of the list end to end (or a word, a linking element and a
// word) is a compound. Each language gives its letters, its test of a noun
// and the forms with which a noun ends compounds.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

using PartsWords = std::unordered_set<std::string>;

struct PartsLanguage {
    const char* tool;  // the program's name, in its messages and the output's comment
    const char* code;  // the language's code, in the summary
    size_t longest;    // the lexicon's longest key
    // A line of the word list in the module's codes; "" when it is no
    // lower-case word of the language.
    std::string (*internal)(const std::string& line);
    bool (*isVowel)(unsigned char c);
    // Whether a word of the list ending compounds is a noun (no verb form).
    bool (*lastNoun)(const std::string& b, const PartsWords& words);
    // Whether a first part, its linking element taken off, is a noun.
    bool (*firstNoun)(const std::string& a, const PartsWords& words);
    // The forms of a last part that end compounds, the part first.
    std::vector<std::string> (*forms)(const std::string& b, const PartsWords& words);
    // Linking elements between a first part and the next (arbets+dag).
    std::vector<std::string> links;
    // Words that end compounds but also end words that are none.
    std::vector<std::string> notLast;
    // A part that is itself two parts end to end is left out, so that the
    // splitter, which takes the longest part first, finds its seam too
    // (hand+doek, not handdoek, in handdoekrek and handdoek).
    bool splitParts = false;
    // Parts of at least this many letters may open with a vowel
    // (installatie, apparaat); shorter ones make false seams (0: none may).
    size_t vowelOpening = 0;
    // Further parts a language finds before the everyday nouns join (key:
    // whether it is a last part), given the hand-written keys and nouns.
    void (*moreParts)(std::map<std::string, bool>& parts, const std::set<std::string>& taken,
                      const std::set<std::string>& handNouns, const PartsWords& words) = nullptr;
    // Lines a language writes after the generated parts, given the nouns the
    // lexicon holds and every key it holds; returns the summary's tail.
    std::string (*moreLines)(std::FILE* out, const PartsWords& words, const std::set<std::string>& nouns,
                             const std::set<std::string>& held) = nullptr;
};

// How the tree lexicon's source writes a key (\xNN above ASCII).
std::string PartsEscaped(const std::string& key);

// argv: WORDLIST MIN HAND_PARTS NOUNS OUTPUT; the exit status.
int RunPartsFinder(const PartsLanguage& lang, int argc, char** argv);
