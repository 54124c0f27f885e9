#pragma once
// Everyday prose as users hear it: each sentence read through the kit
// (`vcsay -p`: preprocessor, server, engine and module) and by the
// phonemizer as a whole sentence, word against word; a native-judged list
// of the words the phonemizer reads wrong stands in for it there.
#include <string>
#include <vector>

#include "compare.h"
#include "judged.h"
#include "rules_only.h"

namespace vcg2peval {

struct KitVerdict {
    std::string word;      // as written, "" for a word the preprocessor added
    std::string ours;      // the kit's phones
    std::string theirs;    // the phonemizer's, in the sentence
    bool agrees = false;
    bool judged = false;   // counted by the native-judged list
};

struct KitTally {
    size_t words = 0, agree = 0, judgedRight = 0, judgedWrong = 0;
    std::vector<KitVerdict> differing;
    std::vector<std::string> failed;  // sentences the kit did not read
    double share() const { return words ? 100.0 * double(agree) / double(words) : 0.0; }
};

// A run of words of one side matched with a run of the other (either may
// be empty: a word the other side lacks).
struct Match {
    size_t a0, a1, b0, b1;  // [a0, a1) and [b0, b1)
};
// Aligns two sequences of readings by their phones: a run of up to three
// words of the second may stand for one of the first ("l'heure" read as two
// words, a number as several).
std::vector<Match> AlignReadings(const std::vector<Reading>& a, const std::vector<Reading>& b);

// Counts in one sentence: `kit` is the kit's transcription of it.
void JudgeSentence(const Language& lang, RulesOnly& rules, const Judged& judged, const std::string& utf8,
                   const std::string& kit, KitTally* tally);

// Runs `program -p -l CODE TEXT` and returns its output's first line;
// false when it fails.
bool RunKit(const std::string& program, const std::string& code, const std::string& utf8, std::string* out,
            std::string* err);

}  // namespace vcg2peval
