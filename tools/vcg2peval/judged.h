#pragma once
// The block "```phonemizer-wrong" of a language's data README: the words a
// native speaker judged the phonemizer to read wrong, one a line (word, TAB,
// our reading in H&T+, TAB, why). The generator never copies the phonemizer
// for them, and the measure counts them right only when read as listed.
#include <string>
#include <vector>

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

}  // namespace vcg2peval
