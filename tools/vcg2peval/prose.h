#pragma once
// Everyday prose read by a language's module and by the phonemizer, word by
// word: the share of words whose readings agree.
#include <string>
#include <vector>

#include "compare.h"
#include "judged.h"
#include "rules_only.h"

namespace vcg2peval {

// The parts of text between any of the separators, empty ones left out.
std::vector<std::string> SplitOn(const std::string& text, const std::string& separators);

// The words of an H&T+ transcription, as the module and `vcsay -p` give it:
// '_' stands between words, '#' for a pause.
std::vector<std::string> HtpWords(const std::string& htp);

struct WordVerdict {
    std::string word;     // UTF-8, as written
    std::string ours;     // the module's phones, ' before the stressed vowel
    std::string theirs;   // the phonemizer's
    bool agrees = false;
    bool judged = false;  // counted by the native-judged list
};

struct ProseTally {
    size_t words = 0, agree = 0, refused = 0, judgedRight = 0, judgedWrong = 0;
    std::vector<WordVerdict> differing;
    double share() const { return words ? 100.0 * double(agree) / double(words) : 0.0; }
};

// Reads one sentence (UTF-8) with both and counts its words in. Each word is
// read in its sentence where both sides give as many words as the sentence
// has, else alone. A word agrees when the module's reading has the
// phonemizer's phones and main stress, in the sentence or alone; a reading
// alone does not stand in for one whose sentence adds a linking consonant
// at the word's end (liaison). A word of the judged list agrees only when
// read as listed there, whatever the phonemizer says.
void ReadSentence(const Language& lang, RulesOnly& rules, const Judged& judged, const std::string& utf8,
                  ProseTally* tally);

// The words of a sentence: runs between blanks with the punctuation around
// them taken off (an apostrophe or hyphen inside stays).
std::vector<std::string> ProseWords(const std::string& utf8);

// The sentence as the module is given it: question and exclamation marks
// as full stops, with no blank before them.
std::string ModuleText(const std::string& utf8);

}  // namespace vcg2peval
