// The judged-words block both the generator and the measure read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "judged.h"

namespace {

// Collects each parsed line's word in order, so a whole sequence can be compared at once.
std::vector<std::string> Words(const vcg2peval::JudgedBlock& b) {
    std::vector<std::string> out;
    for (const auto& l : b.lines) out.push_back(l.word);
    return out;
}

TEST(JudgedBlock, ReadsTheLinesOfEveryBlockInOrderAndSetsMalformedOnesApart) {
    // Holds a plain fenced block, a line outside any block, a phonemizer-wrong block with CRLF
    // endings, a comment and a blank line, text between blocks, and a second block left open to
    // the end.
    const std::string readme =
        "```\nnot\tthis\tan earlier block of another kind\n```\n"
        "outside\t'aUt\tnot in a block\n"
        "```phonemizer-wrong\r\n"
        "# word, reading, why\n"
        "\n"
        "Bonen\t'bo.n$n\tkept as written\r\n"
        "bonen\t'bo.n$\ta second reading\n"
        "two\tfields\n"
        "\t'x\tno word\n"
        "x\t\tno reading\n"
        "a\tb\tc\td\n"
        "```\n"
        "between\t'x\tthe blocks\n"
        "```phonemizer-wrong\n"
        "late\tle:t\tan open block runs to the end";
    const vcg2peval::JudgedBlock b = vcg2peval::ParseJudgedBlock(readme);
    // Case is kept ("Bonen" and "bonen" both stay), and lines outside the tagged blocks are
    // ignored.
    EXPECT_EQ(Words(b), (std::vector<std::string>{"Bonen", "bonen", "late"}));
    ASSERT_EQ(b.lines.size(), 3u);
    EXPECT_EQ(b.lines[0].reading, "'bo.n$n");
    EXPECT_EQ(b.lines[0].why, "kept as written");
    EXPECT_EQ(b.lines[1].reading, "'bo.n$");
    // Two or four fields, an empty word or an empty reading each put the raw line into bad;
    // comment and blank lines go to neither list.
    EXPECT_EQ(b.bad, (std::vector<std::string>{"two\tfields", "\t'x\tno word", "x\t\tno reading", "a\tb\tc\td"}));

    EXPECT_TRUE(vcg2peval::ParseJudgedBlock("").lines.empty());
    // A fence tagged "phonemizer-wrongs" opens no block, so neither line yields a word.
    EXPECT_TRUE(vcg2peval::ParseJudgedBlock("word\tw\twhy\n```phonemizer-wrongs\nword\tw\twhy\n").lines.empty());
}

}  // namespace
