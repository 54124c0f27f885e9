// The notation symbols of the Swedish and Spanish phonetic input and the
// internal codes they become (sorted by the symbols' bytes).
#include "g2plang/annotated_phonemes.h"

namespace {

// Swedish: no output carries shares.
const G2pPhonSymbol kSwsRows[] = {
    {"\"", "\""}, {"#", "#"}, {"'", "'"}, {"'2", "`"}, {"*!", "!"}, {"*,", ","}, {"*.", "."},
    {"*:", ":"}, {"*;", ";"}, {"*?", "?"}, {".", "-"}, {"A:", "a"}, {"A:2", "a2"}, {"C", "C"},
    {"E", "Z"}, {"E2", "Z2"}, {"E:", "z"}, {"E:2", "z2"}, {"I", "I"}, {"I2", "I2"}, {"O", "O"},
    {"O2", "O2"}, {"U", "U"}, {"U2", "U2"}, {"V", "v"}, {"Y", "Y"}, {"Y2", "Y2"}, {"_", "_"},
    {"a", "A"}, {"a&U", "AU"}, {"a&U2", "AU2"}, {"a2", "A2"}, {"b", "b"}, {"d", "d"}, {"d+", "D"},
    {"e", "E"}, {"e&U", "EU"}, {"e&U2", "EU2"}, {"e+", "X"}, {"e+2", "X2"}, {"e+:", "x"},
    {"e+:2", "x2"}, {"e2", "E2"}, {"e:", "e"}, {"e:2", "e2"}, {"f", "f"}, {"g", "g"}, {"h", "h"},
    {"h6~", "H"}, {"i:", "i"}, {"i:2", "i2"}, {"j", "j"}, {"k", "k"}, {"l", "l"}, {"l+", "L"},
    {"m", "m"}, {"n", "n"}, {"n+", "G"}, {"nK", "N"}, {"o0", "Q"}, {"o02", "Q2"}, {"o:", "o"},
    {"o:2", "o2"}, {"p", "p"}, {"r", "r"}, {"s", "s"}, {"s+", "S"}, {"t", "t"}, {"t+", "T"},
    {"u0:", "q"}, {"u0:2", "q2"}, {"u:", "u"}, {"u:2", "u2"}, {"y:", "y"}, {"y:2", "y2"},
};

// Spanish; the two entries of '*' and a byte above 0x7F cannot be reached.
const G2pPhonSymbol kSpeRows[] = {
    {"\"", "\""}, {"#", "#"}, {"'", "'"}, {"*!", "!"}, {"*,", ","}, {"*.", "."}, {"*:", ":"},
    {"*;", ";"}, {"*\xA1", "\xA1"}, {"*\xBF", "\xBF"}, {".", "-"}, {"B", "B"}, {"D", "D"},
    {"G", "G"}, {"J", "Yj|59:41"}, {"T", "z"}, {"_", "_"}, {"a", "a"}, {"b", "b"}, {"d", "d"},
    {"d&Z", "dYj|37:26:37"}, {"e", "e"}, {"f", "f"}, {"g", "g"}, {"i", "i"}, {"j", "j"}, {"k", "k"},
    {"l", "l"}, {"m", "m"}, {"n", "n"}, {"n~", "\xA4" "j|68:32"}, {"o", "o"}, {"p", "p"}, {"r", "R"},
    {"r6", "r"}, {"s", "s"}, {"t", "t"}, {"t&S", "tZ|64:36"}, {"u", "u"}, {"w", "w"}, {"x", "x"},
};

}  // namespace

const G2pPhonSymbolTable kG2pSwsPhonSymbols = {uint16_t(sizeof kSwsRows / sizeof kSwsRows[0]), kSwsRows};
const G2pPhonSymbolTable kG2pSpePhonSymbols = {uint16_t(sizeof kSpeRows / sizeof kSpeRows[0]), kSpeRows};
