#pragma once
// Building a language's pronunciation lexicon from a word list: the key as
// the module sees a word, the phonemizer's transcription in the module's
// own phoneme codes with syllables and stress, and the choice of the words
// that fit the lexicon member.
#include <cstddef>
#include <string>
#include <vector>

#include "compare.h"
#include "g2p/lexicon.h"

namespace vclexgen {

struct LexLanguage;
// A language's own way of writing phones as internal codes, where the
// default (Italian-like syllables) does not fit.
using EncodeFn = std::string (*)(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed);
// The key the module sees for a word already in internal codes (the
// preprocessor's letter substitutions); "" when none.
using KeyFn = std::string (*)(const std::string& key);

// What the generator knows of a language beyond the comparison tables. Each
// language's entry lives in its own lang_<code>.cpp.
struct LexLanguage {
    const char* code;    // "ITI"; nullptr while the language has no entry
    // H&T phones that are vowels (syllable nuclei).
    std::vector<std::string> vowels;
    // H&T phone -> the rule program's internal code (one or more bytes).
    std::vector<std::pair<std::string, std::string>> codes;
    char syllable;       // syllable mark in the internal codes
    char stress;         // stress mark, before the stressed syllable
    EncodeFn encode = nullptr;  // nullptr: DefaultInternalCodes
    KeyFn key = nullptr;        // nullptr: the key as it is
};

extern const LexLanguage kLexITI, kLexSWS, kLexFRF, kLexGED, kLexSPE, kLexDUB;

const LexLanguage* FindLexLanguage(const std::string& code);

// The parameters of the language's lexicon member K (tables of
// g2p/lexicon.h); nullptr when it has none of that number.
const G2pLexParams* FindLexMember(const std::string& code, int member);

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
// before the stressed syllable; "" when a phone has no code. Uses the
// language's encode hook when it has one.
std::string InternalCodes(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed);
// Where the syllable of vowel k starts, the vowel before it being at
// `previous` (previous < result <= k).
using SyllableStartFn = int (*)(const vcg2peval::Phones& phones, int previous, int k);
// The phones' codes with the syllable mark where `start` puts each syllable
// after the first and the stress mark before the stressed one; "" when a
// phone has no code.
std::string SyllableCodes(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed,
                          SyllableStartFn start);
// The default: one consonant opens the next syllable; of more, s or an
// obstruent before l or r goes with it, else the cluster splits after its
// first consonant.
std::string DefaultInternalCodes(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed);
// The phones' codes alone (no marks); false when a phone has none.
bool PhoneCodes(const LexLanguage& lex, const vcg2peval::Phones& phones, std::vector<std::string>* codes);
bool IsVowel(const LexLanguage& lex, const std::string& phone);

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
