#pragma once
// Internals of the American English transcription, shared by its sources
// and its tests.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace g2penu::detail {

// ----------------------------------------------------------- phonemizer

// One phoneme as the phonemizer writes it in IPA (UTF-8, stress removed).
struct Phone {
    std::string ipa;
    int8_t stress = 0;     // 0 none, 1 primary, 2 secondary
    bool wordStart = false;  // first phoneme of a spoken word
};
using PhoneWord = std::vector<Phone>;

// The phonemizer's reading of UTF-8 text, word by word; nothing when it
// cannot be loaded. Serialised process-wide: the phonemizer is one global
// state machine.
// Readings are kept (bounded), so a text read before costs no new reading;
// a kept reading is shared, not copied.
std::shared_ptr<const std::vector<PhoneWord>> Phonemize(const std::string& utf8);
// How many texts the phonemizer itself has read in this process.
uint64_t PhonemizerReads();

// Windows-1252 to UTF-8.
std::string Cp1252ToUtf8(std::string_view text);

// ------------------------------------------------------------- symbols

// An inventory symbol by its index in the American English inventory.
using Sym = int16_t;

struct Syllable {
    int8_t stress = 0;
    std::vector<Sym> syms;
};
struct SpokenWord {
    std::vector<Syllable> syllables;
    char punct = 0;  // H&T punctuation after the word ('.', ',', '?', ...), 0 none
};

// Phonemes of one spoken word to inventory symbols, syllabified.
SpokenWord FromPhones(const PhoneWord& phones);

enum class Notation { Htp, Ht };
// A transcription in H&T+ or H&T to spoken words; unknown characters are
// skipped. Empty when nothing in it is a phoneme. In H&T+, `unreadable`
// (when given) tells whether anything was skipped: a character that is no
// symbol or mark of the notation, or an annotation ("[...]") out of form.
std::vector<SpokenWord> ParseNotation(std::string_view text, Notation notation, bool* unreadable = nullptr);

// Renderings of one spoken word (no boundary marks, no word separator; the
// punctuation is included).
std::string RenderHtp(const SpokenWord& w);
std::string RenderHt(const SpokenWord& w);
std::string RenderTts(const SpokenWord& w);

bool IsVowel(Sym s);
const char* HtpText(Sym s);
// Index of an inventory phone by its H&T+ text, -1 if none.
Sym FindPhone(std::string_view htp);

// ---------------------------------------------------------------- readings

// What a word of the unit is read as, where American English readers say
// something other than what the phonemizer would make of it ("$5" five
// dollars, "1999" nineteen ninety-nine, "3:05" three oh five, "Jan." January).
// The characters begin..end of the word as written give way to `text`; the
// quotes, brackets and punctuation around them stay.
struct Reading {
    size_t begin = 0, end = 0;
    std::string text;
};
// One entry per word of the unit (as written, Windows-1252), nothing where
// the word is read as written.
std::vector<std::optional<Reading>> ReadingsOf(const std::vector<std::string_view>& words);

// Number words: 1250 "one thousand two hundred fifty"; a year 1999
// "nineteen ninety-nine"; the ordinal of number words ("twenty-one" ->
// "twenty-first").
std::string Cardinal(uint64_t n);
std::string Year(uint32_t y);
std::string Ordinal(std::string words);

// --------------------------------------------------------------- alignment

// Distributes the phonemizer's words for a run of tokens read in context
// over the tokens, using each token read alone as the reference. Returns one
// list of words per token.
std::vector<std::vector<PhoneWord>> AlignWords(const std::vector<const std::vector<PhoneWord>*>& alone,
                                               const std::vector<PhoneWord>& inContext);

}  // namespace g2penu::detail
