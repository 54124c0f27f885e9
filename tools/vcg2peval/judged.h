#pragma once
// The block "```phonemizer-wrong" of a language's data README: the words a
// native speaker judged the phonemizer to read wrong, one a line (word, TAB,
// our reading in H&T+, TAB, why). The generator never copies the phonemizer
// for them, and the measure counts them right only when read as listed.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compare.h"

namespace vcg2peval {

struct JudgedLine {
    std::string word;     // UTF-8, as written
    std::string reading;  // H&T+
    std::string why;
};

struct JudgedBlock {
    std::vector<JudgedLine> lines;  // in the order written
    std::vector<std::string> bad;   // lines inside the block without three fields, or with an empty word or reading
};

// Every such block of the text; comment ('#') and empty lines skipped, CR
// before a line end dropped. A block left open runs to the end.
JudgedBlock ParseJudgedBlock(const std::string& readmeText);

// The block as the measures use it: the lower-case UTF-8 word and the
// readings judged right for it; lines without three fields in `bad`.
struct Judged {
    std::map<std::string, std::vector<std::string>> readings;
    std::vector<std::string> bad;
};
Judged ReadJudged(const std::string& readmeText);

// Whether `ours` is a reading judged right for `word`; nothing when the
// list does not hold the word.
std::optional<bool> JudgedVerdict(const Language& lang, const Judged& judged, const std::string& word,
                                  const Reading& ours);

}  // namespace vcg2peval
