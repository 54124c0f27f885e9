#pragma once
// Building a language's pronunciation lexicon from a word list: the key as
// the module sees a word, the phonemizer's transcription in the module's
// own phoneme codes with syllables and stress, and the choice of the words
// that fit the lexicon member.
#include <cstddef>
#include <string>
#include <vector>

#include "compare.h"

namespace vclexgen {

// What the generator knows of a language beyond the comparison tables.
struct LexLanguage {
    const char* code;    // "ITI"
    // H&T phones that are vowels (syllable nuclei).
    std::vector<std::string> vowels;
    // H&T phone -> the rule program's internal code (one or more bytes).
    std::vector<std::pair<std::string, std::string>> codes;
    char syllable;       // syllable mark in the internal codes
    char stress;         // stress mark, before the stressed syllable
};

const LexLanguage* FindLexLanguage(const std::string& code);

// A word list line in its encoding (UTF-8, or ISO-8859-1 when latin1) as
// internal codes; "" when a character has no internal code.
std::string KeyOf(const std::string& line, bool latin1);

// The phones of the phonemizer's IPA and the index among them of the
// stressed vowel's phone (-1 when none is marked). False when a phone lies
// outside the inventory.
bool IpaPhones(const vcg2peval::Language& lang, const LexLanguage& lex, const std::string& ipa,
               vcg2peval::Phones* phones, int* stressed);
// The same for an H&T transcription of the rules.
bool HtpPhones(const vcg2peval::Language& lang, const LexLanguage& lex, const std::string& htp,
               vcg2peval::Phones* phones, int* stressed);

// The phones in internal codes, divided into syllables, the stress mark
// before the stressed syllable; "" when a phone has no code.
std::string InternalCodes(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed);

// \xHH for bytes the packer source cannot hold as they are.
std::string Escape(const std::string& s);

// The most frequent symbols after the first of the words (or, with
// `first`, the first symbols), at most `limit`, with `always` (symbols that
// must be in) taken before them; sorted.
std::string Alphabet(const std::vector<std::string>& words, const std::string& always, size_t limit,
                     bool first = false);

// How many vowels the phones hold.
size_t VowelCount(const LexLanguage& lex, const vcg2peval::Phones& phones);

}  // namespace vclexgen
