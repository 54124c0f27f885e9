// Italian.
#include "lexgen.h"

namespace vclexgen {

// Module B's codes: the affricates c G T D, L for gli, 0xA4 for gn, a
// long consonant written twice across the syllable mark.
const LexLanguage kLexITI = {"ITI",
     {"a", "e", "E", "i", "o", "O", "u"},
     {{"t&S", "c"}, {"d&Z", "G"}, {"t&s", "T"}, {"d&z", "D"}, {"l~", "L"}, {"n~", "\xA4"},
      {"a", "a"},   {"e", "e"},   {"E", "E"},   {"i", "i"},   {"o", "o"},   {"O", "O"},
      {"u", "u"},   {"j", "j"},   {"w", "w"},   {"p", "p"},   {"b", "b"},   {"t", "t"},
      {"d", "d"},   {"k", "k"},   {"g", "g"},   {"f", "f"},   {"v", "v"},   {"s", "s"},
      {"z", "z"},   {"m", "m"},   {"n", "n"},   {"l", "l"},   {"r", "r"},   {"S", "S"}},
     '-',
     '\''};

}  // namespace vclexgen
