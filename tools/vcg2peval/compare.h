#pragma once
// Phone lists of the rules' transcriptions and of the phonemizer's, both in
// a language's H&T inventory, and how far they agree.
#include <cstddef>
#include <utility>
#include <string>
#include <vector>

namespace lce {
struct HtpIpaTable;
}

namespace vcg2peval {

using Phones = std::vector<std::string>;

struct Rewrite {
    const char* from;  // UTF-8 IPA as the phonemizer writes it
    const char* to;    // the inventory's IPA
};

struct Language {
    const char* code;   // "ITI"
    const char* voice;  // the phonemizer's voice, "it"
    std::vector<Rewrite> rewrites;
    bool longConsonants;  // "t:" is the phoneme twice
    // Writings of one sound that the prose measure takes as the same: each
    // run of phones `from` stands for `to` on both sides.
    std::vector<std::pair<Phones, Phones>> sameSound;
    // An unstressed i or u after a consonant and before a vowel is the
    // glide j or w on both sides: the phonemizer writes it as a syllable of
    // its own (Italian colazione, buono), speakers say either.
    bool glides = false;
};

const Language* FindLanguage(const std::string& code);

// UTF-8 (or ISO-8859-1) text in the engine's internal code page, or "" when
// it has a character outside Latin-1.
std::string InternalText(const std::string& text);

// Words taken: letters only (internal codes), 2..30 of them, no capital.
bool UsableWord(const std::string& word);
// One word in 97, by a hash of its letters: the words the rules were not
// written from.
bool HeldOut(const std::string& word);
// n words spread evenly over the list (all of them when it is shorter).
std::vector<std::string> Spread(const std::vector<std::string>& words, size_t n);

// Phones of an H&T text: marks of syllables, stress, pauses and words
// dropped; a symbol the inventory lacks is the phone "?".
Phones PhonesOfHtp(const Language& lang, const std::string& htp);
// Phones of the phonemizer's UTF-8 IPA, rewritten and converted with the
// engine's IPA conversion.
Phones PhonesOfIpa(const Language& lang, const std::string& ipa);
std::string Join(const Phones& phones);

// A word's phones with the place of its main stress: the ordinal of the
// stressed vowel among the word's vowels, -1 when the reading marks none.
struct Reading {
    Phones phones;
    int stressed = -1;
};
Reading ReadingOfHtp(const Language& lang, const std::string& htp);
Reading ReadingOfIpa(const Language& lang, const std::string& ipa);
// Same phones (after the language's sameSound writings), and the same
// stress where both mark one on a word of two or more vowels.
bool SameReading(const Language& lang, const Reading& a, const Reading& b);
// The phones with the language's sameSound runs written as their `to`.
Phones SameSoundPhones(const Language& lang, const Phones& phones);
// The phonemizer's phones of the word spelt `spelling` (internal codes)
// with the language's own sound where the spelling has a pair of letters
// whose first the phonemizer drops, leaving the second's plain sound:
// Swedish r before t is the retroflex t ("kort"), which it reads as t.
Phones SpelledPhones(const Language& lang, const std::string& spelling, const Phones& phones);
Reading SpelledReading(const Language& lang, const std::string& spelling, Reading reading);
bool VowelPhone(const Language& lang, const std::string& phone);
// The index of the stressed vowel among the phones, -1 where none is marked.
int StressedPhone(const Language& lang, const Reading& r);
// The phones with ' before the stressed vowel.
std::string Show(const Language& lang, const Reading& r);

struct Tally {
    size_t words = 0, phones = 0, alike = 0, refused = 0, distance = 0;
    // The edit distance of the word, counted in.
    int add(const Phones& ref, const Phones& got);
    double agreement() const;
    double wordsAlike() const;
};

}  // namespace vcg2peval
