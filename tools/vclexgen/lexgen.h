#pragma once
// Building a language's pronunciation lexicon from a word list: the key as
// the module sees a word, the phonemizer's transcription in the module's
// own phoneme codes with syllables and stress, and the choice of the words
// that fit the lexicon member.
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "compare.h"
#include "g2p/lexicon.h"
#include "g2p/tree_lexicon.h"
#include "lexpack.h"
#include "vclanguages.h"

namespace vclexgen {

struct LexLanguage;
// A language's own way of writing phones as internal codes, where the
// default (Italian-like syllables) does not fit; "" refuses the entry. The
// word's spelling (its key, internal codes; "" when not known) tells a right
// entry from a wrong one where the phones alone cannot.
using EncodeFn = std::string (*)(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed,
                                 const std::string& spelling);
// The key the module sees for a word already in internal codes (the
// preprocessor's letter substitutions); "" when none.
using KeyFn = std::string (*)(const std::string& key);
// A tree entry's output from its codes, where the tree's readers need more
// than the codes; "" refuses the entry.
using TreeOutputFn = std::string (*)(const std::string& codes);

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
    // At most this many words phonemized and checked (0: as many as the
    // members take), where rules that are mostly right would make the
    // build long.
    size_t lookLimit = 0;
    TreeOutputFn treeOutput = nullptr;  // nullptr: the codes as they are
    // The phonemizer's phones taken as the measure's sameSound writings
    // before they are compared and written, where those name one sound the
    // rules already write (the Dutch I before r is the long e).
    bool sameSound = false;
    // A tree lexicon of the rule folder the module splits words with (0:
    // none), read with the rules when deciding which words need an entry;
    // never the lexicons the generator writes, which would hide the words
    // whose entries they hold.
    int splitTree = 0;
    // Words never given a generated entry, in UTF-8: function words
    // (articles, pronouns, prepositions, conjunctions) whose reading
    // depends on the sentence, which the rules or the hand entries read
    // there, while the phonemizer reads the word alone (Dutch een as the
    // numeral één); and classes of words the rules read right where the
    // phonemizer does not, a '*' at the start or the end standing for any
    // letters ("*lletje"). A whole word is taken through the key hook.
    std::vector<const char*> ruleWords = {};
    // Mends the phonemizer's reading of a word (its phones, the stressed
    // one's index; the spelling in internal codes) where it misreads a
    // whole class of words, before it is weighed against the rules and
    // written (nullptr: taken as it is).
    void (*mend)(vcg2peval::Phones& phones, int& stressed, const std::string& spelling) = nullptr;
    // Whether the rules' reading (got) stands where it differs from the
    // phonemizer's (ref) in a way the phonemizer is known to get wrong for
    // the language: no entry, which would copy its error (nullptr: none).
    // The word's key (internal codes) comes last.
    bool (*rulesRight)(const LexLanguage& lex, const vcg2peval::Phones& ref, int refStress,
                       const vcg2peval::Phones& got, int gotStress, const std::string& key) = nullptr;
    // The internal codes of a word of the list made of a hand entry's key and
    // an ending (a diminutive), from the hand entry's codes, which keep its
    // stress; "" where the ending is none the language derives so (nullptr:
    // no derived entries).
    std::string (*derive)(const std::string& stemCodes, const std::string& ending) = nullptr;
    // With a splitTree: a word its split reads otherwise than the rules
    // alone gets no entry, the module's split reading it (Dutch compounds,
    // stressed on their first part, where the phonemizer often stresses a
    // later one).
    bool splitWins = false;
};

// kLex<CODE> of every language with generated lexicons, in lang_<code>.cpp.
#define VC_LEX_LANGUAGE_DECL(code) extern const LexLanguage kLex##code;
VC_FOR_EACH_LEXGEN_LANGUAGE(VC_LEX_LANGUAGE_DECL)
#undef VC_LEX_LANGUAGE_DECL

const LexLanguage* FindLexLanguage(const std::string& code);

// The parameters of the language's lexicon member K (tables of
// g2p/lexicon.h); nullptr when it has none of that number.
const G2pLexParams* FindLexMember(const std::string& code, int member);
// The parameters of the language's tree lexicon K (g2p/tree_lexicon.h);
// nullptr when it has no tree of that number.
const G2pTreeParams* FindTreeMember(const std::string& code, int member);
// Whether a key's symbols all pass the tree's span check.
bool TreeKeySymbols(const G2pTreeParams& tree, const std::string& key);

// The language's rule words in internal codes: whether a key (as the
// module sees the word) is one of them or matches one of their patterns.
class RuleWords {
public:
    explicit RuleWords(const LexLanguage& lex);
    bool matches(const std::string& key) const;

private:
    struct Pattern {
        std::string letters;
        bool anyStart, anyEnd;
    };
    std::set<std::string> words_;
    std::vector<Pattern> patterns_;
};

// The words of the "```phonemizer-wrong" block of a data README (one a
// line: word, TAB, our reading, TAB, why), as lower-case keys in internal
// codes: the words a native speaker judged the phonemizer to read wrong,
// which a generated entry must never take from it.
std::vector<std::string> JudgedWords(const std::string& readme);

// The word list's keys (internal codes, as the language's key hook gives
// them), for the hooks that look for a word's parts: the generator sets
// them once the list is read.
void SetListWords(std::set<std::string> keys);
bool IsListWord(const std::string& key);

// A word list line in its encoding (UTF-8, or ISO-8859-1 when latin1) as
// internal codes; "" when a character has no internal code.
std::string KeyOf(const std::string& line, bool latin1);

// The phones of the phonemizer's IPA and the index among them of the
// stressed vowel's phone (-1 when none is marked). False when a phone lies
// outside the inventory. With the word's spelling (internal codes), a
// letter the phonemizer drops is mended as the measure does
// (vcg2peval::SpelledPhones).
bool IpaPhones(const vcg2peval::Language& lang, const LexLanguage& lex, const std::string& ipa,
               vcg2peval::Phones* phones, int* stressed, const std::string& spelling = "");
// The same for an H&T transcription of the rules.
bool HtpPhones(const vcg2peval::Language& lang, const LexLanguage& lex, const std::string& htp,
               vcg2peval::Phones* phones, int* stressed);

// The phones in internal codes, divided into syllables, the stress mark
// before the stressed syllable; "" when a phone has no code or the
// language refuses the entry. Uses the language's encode hook when it has
// one.
std::string InternalCodes(const LexLanguage& lex, const vcg2peval::Phones& phones, int stressed,
                          const std::string& spelling = "");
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

// Fills one lexicon member with entry lines after a header (the packer
// source up to the entries), checking with the member's own packer what
// fits. A template packs fast and is tried every 256 entries; a tree packs
// whole, so it is tried at counts growing by a quarter.
class MemberFill {
public:
    using PackFn = vclexpack::Result (*)(const std::string& source);
    // pointerWidth (a template member's): packing a large member is slow,
    // so its checks follow the room its output strings have left.
    MemberFill(PackFn pack, std::string header, bool tree, int pointerWidth = 0);
    // Whether the member takes this entry at all (a tree refuses an output
    // byte it reserves); checked alone, so that such an entry does not pass
    // for a full member. Templates are not checked.
    bool accepts(const std::string& line) const;
    // Takes an entry; false once the member is known to be full (stop
    // adding then).
    bool add(const std::string& line);
    // The largest count of the entries taken that fits; `full` gets the
    // packer's message for one more ("" when all fit).
    size_t finish(std::string* full);
    std::string source(size_t count) const;
    size_t taken() const { return entries_.size(); }

private:
    PackFn pack_;
    std::string header_;
    bool tree_;
    std::vector<std::string> entries_;
    size_t checked_ = 0;  // this many entries are known to fit
    std::string full_;    // the packer's message once it overflowed
    int pointerWidth_;
    size_t raw_ = 0;     // output bytes taken, before the pair coding
    size_t next_ = 0;    // the next check when raw_ reaches it
    bool justPast_ = false;  // the last check left less room than an entry or two
};

// \xHH for bytes the packer source cannot hold as they are.
std::string Escape(const std::string& s);

// The most frequent symbols after the first of the words (or, with
// `first`, the first symbols), at most `limit`, with `always` (symbols that
// must be in) taken before them; sorted.
std::string Alphabet(const std::vector<std::string>& words, const std::string& always, size_t limit,
                     bool first = false);

// How many vowels the phones hold.
size_t VowelCount(const LexLanguage& lex, const vcg2peval::Phones& phones);

// Whether a transcription reads as the reference: the same phones and the
// same stressed vowel (none needed when the reference marks none or has
// one syllable).
bool SameReading(const LexLanguage& lex, const vcg2peval::Phones& ref, int refStress, const vcg2peval::Phones& got,
                 int gotStress);

}  // namespace vclexgen
