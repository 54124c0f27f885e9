#pragma once
// The German grapheme-to-phoneme build: its converters, rule procedures and
// rule program.
#include <array>
#include <cstdint>
#include <string_view>

#include "g2p/instance.h"
#include "g2p/language_data.h"
#include "g2plang/compound.h"

// Converters of the instance (0 done, 1 failed): German text to the full
// output through the grapheme driver, and to Pm(H&T+) through the
// phoneme-string driver. Both write the sharp s (225) as "ss", after a
// single vowel letter as "hss" (the vowel is long); a text that
// would then pass the track fails with 1 and every track stays as it was.
int32_t G2pGedConvertGraphemes(CG2pInstance* instance);
int32_t G2pGedConvertToExtended(CG2pInstance* instance);
extern const G2pConverterRow* const kG2pGedConverterTable;

// Rule procedures (entries 8 and 41 of module B). The word-lexicon check
// looks the focus up in lexicon 2, then without leading and trailing signs,
// without final dots and in lower case; a hit is framed, and what was cut
// from the end follows the frame again.
bool G2pGedWordLexProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);
bool G2pGedCopyPhonemesProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);
void G2pGedFrameLexWord(G2pRuleContext* ctx, int16_t* first, int16_t* last);
// Compound decomposition (entry 42): parts from lexicon 4 or the word
// list's compounds, read by the rules as words of their own, then parts of
// four letters or more from the tree lexicon 5; slots 1, 0, 2, 3.
extern const G2pCompoundLanguage kG2pGedCompound;
// Whether the word list's compounds have the key (lower case, umlauts in
// internal codes, the sharp s as "ss"/"hss") as a part of that kind: 1 a
// first (or middle) part, 2 a last part.
bool G2pGedPartKnown(std::string_view key, int kind);
// A compound part for the decomposition: lexicon 4's, or else a part of the
// word list's compounds that fits its place in the word (never the whole
// word); the text stays, work slot 2 gets the noun category.
bool G2pGedPartProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);

inline constexpr uint16_t kG2pGedProcsA = 7;
inline constexpr uint16_t kG2pGedProcsB = 47;
extern const std::array<G2pRuleProc, kG2pGedProcsA> kG2pGedModuleAProcs;
extern const std::array<G2pRuleProc, kG2pGedProcsB> kG2pGedModuleBProcs;
// The program top: rule sets 20 and 37.
bool G2pGedRuleMain(G2pRuleContext* ctx, int16_t* first, int16_t* last);

extern const G2pLanguageSpec kG2pGedSpec;
extern const G2pLanguage kG2pGedLanguage;
