#include "preproc/tpp_fold.h"

#include <cstddef>
#include <cstring>

namespace {

struct Fold {
    uint8_t byte;
    const char* letters;
};

// What a reader without the letter says in most languages.
constexpr Fold kCommon[] = {
    {0x83, "f"},  {0x8A, "S"},  {0x8C, "Oe"}, {0x8E, "Z"},  {0x9A, "s"},  {0x9C, "oe"}, {0x9E, "z"},
    {0x9F, "Y"},  {0xC0, "A"},  {0xC1, "A"},  {0xC2, "A"},  {0xC3, "A"},  {0xC4, "A"},  {0xC5, "A"},
    {0xC6, "Ae"}, {0xC7, "S"},  {0xC8, "E"},  {0xC9, "E"},  {0xCA, "E"},  {0xCB, "E"},  {0xCC, "I"},
    {0xCD, "I"},  {0xCE, "I"},  {0xCF, "I"},  {0xD0, "D"},  {0xD1, "N"},  {0xD2, "O"},  {0xD3, "O"},
    {0xD4, "O"},  {0xD5, "O"},  {0xD6, "O"},  {0xD8, "O"},  {0xD9, "U"},  {0xDA, "U"},  {0xDB, "U"},
    {0xDC, "U"},  {0xDD, "Y"},  {0xDE, "Th"}, {0xDF, "ss"}, {0xE0, "a"},  {0xE1, "a"},  {0xE2, "a"},
    {0xE3, "a"},  {0xE4, "a"},  {0xE5, "a"},  {0xE6, "ae"}, {0xE7, "s"},  {0xE8, "e"},  {0xE9, "e"},
    {0xEA, "e"},  {0xEB, "e"},  {0xEC, "i"},  {0xED, "i"},  {0xEE, "i"},  {0xEF, "i"},  {0xF0, "d"},
    {0xF1, "n"},  {0xF2, "o"},  {0xF3, "o"},  {0xF4, "o"},  {0xF5, "o"},  {0xF6, "o"},  {0xF8, "o"},
    {0xF9, "u"},  {0xFA, "u"},  {0xFB, "u"},  {0xFC, "u"},  {0xFD, "y"},  {0xFE, "th"}, {0xFF, "y"},
};

// Swedish: n and j for the Spanish n, its own front vowels for the Nordic
// and French ones, t for the thorn and s for the sharp s.
constexpr Fold kSws[] = {
    {0xD1, "Nj"},   {0xF1, "nj"},   {0xD8, "\xD6"}, {0xF8, "\xF6"}, {0xC6, "\xC4"}, {0xE6, "\xE4"},
    {0x8C, "\xD6"}, {0x9C, "\xF6"}, {0xDE, "T"},    {0xFE, "t"},    {0xDF, "s"},
};

// Dutch writes eu for the rounded front vowel.
constexpr Fold kDub[] = {
    {0xD1, "Nj"}, {0xF1, "nj"}, {0xD8, "Eu"}, {0xF8, "eu"},
    {0x8C, "Eu"}, {0x9C, "eu"}, {0xC4, "E"},  {0xE4, "e"},
};

// German says sch for the Slavic z-caron.
constexpr Fold kGed[] = {
    {0xD1, "Nj"}, {0xF1, "nj"}, {0xD8, "\xD6"}, {0xF8, "\xF6"}, {0xC6, "\xC4"}, {0xE6, "\xE4"},
    {0x8E, "Sch"}, {0x9E, "sch"},
};

// French has a letter for the z-caron sound, j.
constexpr Fold kFrf[] = {
    {0xD8, "Eu"}, {0xF8, "eu"}, {0x8E, "J"}, {0x9E, "j"},
};

// Italian writes the palatal n as gn, and its modules read the small
// umlauts but not the capitals.
constexpr Fold kIti[] = {
    {0xD1, "Gn"}, {0xF1, "gn"}, {0xC4, "\xE4"}, {0xD6, "\xF6"}, {0xDC, "\xFC"},
};

// English keeps the c of its spellings (facade).
constexpr Fold kEnu[] = {
    {0xC7, "C"}, {0xE7, "c"},
};

struct Language {
    const char* code;
    const char* reads;  // its letters above 0x7F, which stay
    const Fold* own;
    size_t count;
};

template <size_t N>
constexpr Language lang(const char* code, const char* reads, const Fold (&own)[N]) {
    return {code, reads, own, N};
}

const Language kLanguages[] = {
    lang("SWS", "\xC4\xC5\xC9\xD6\xDC\xE4\xE5\xE9\xF6\xFC", kSws),
    lang("DUB",
         "\x8A\x9A\x9F\xC0\xC1\xC2\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD2\xD3\xD4\xD5\xD6\xD9\xDA\xDB\xDC\xDD"
         "\xE0\xE1\xE2\xE8\xE9\xEA\xEB\xED\xEE\xEF\xF3\xF4\xF5\xF6\xFA\xFB\xFC\xFD",
         kDub),
    lang("GED", "\x8A\x8C\x9A\x9C\xC4\xC9\xD6\xD8\xDC\xDF\xE4\xE9\xF6\xF8\xFC", kGed),
    lang("FRF",
         "\x8A\x8C\x9A\x9C\x9F\xC0\xC1\xC2\xC3\xC4\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD0\xD1\xD2\xD3\xD4"
         "\xD5\xD6\xD9\xDA\xDB\xDC\xDD\xE0\xE1\xE2\xE3\xE4\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF0\xF1\xF2"
         "\xF3\xF4\xF5\xF6\xF9\xFA\xFB\xFC\xFD\xFF",
         kFrf),
    {"SPE",
         "\x8A\x8C\x9A\x9C\x9F\xC1\xC3\xC9\xCD\xD0\xD1\xD3\xD5\xDA\xDC\xDD\xE1\xE3\xE9\xED\xF0\xF1\xF3\xF5"
         "\xFA\xFC\xFD",
         nullptr, 0},
    lang("ITI",
         "\x8C\x9A\x9C\xC0\xC1\xC2\xC3\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD2\xD3\xD4\xD5\xD9\xDA\xDB\xDD"
         "\xDF\xE0\xE1\xE2\xE3\xE4\xE5\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF0\xF2\xF3\xF4\xF5\xF6\xF9\xFA"
         "\xFC\xFD",
         kIti),
    lang("ENU", "", kEnu),
};

}  // namespace

const char* TppFoldLetter(const char* code, uint8_t byte) {
    if (!code) return nullptr;
    for (const Language& l : kLanguages) {
        if (std::strcmp(code, l.code) != 0) continue;
        if (std::strchr(l.reads, static_cast<char>(byte)) && byte) return nullptr;
        for (size_t i = 0; i < l.count; ++i)
            if (l.own[i].byte == byte) return l.own[i].letters;
        for (const Fold& f : kCommon)
            if (f.byte == byte) return f.letters;
        return nullptr;
    }
    return nullptr;
}
