#pragma once
// The Belgian Dutch grapheme-to-phoneme build: its converters, rule
// procedures and rule program.
#include <array>
#include <cstdint>

#include "g2p/instance.h"
#include "g2p/language_data.h"
#include "g2plang/compound.h"

// Converters of the instance (0 done, 1 failed). Pm(H&T) text is framed by
// 0x11 '/' and read by the grapheme driver; Pm(H&T+) text goes through it
// as it is (only its 0x11 "/+" segments are read as phonetic notation); the
// Pm(H&T+) output comes from the phoneme-string driver.
int32_t G2pDubConvertTranscription(CG2pInstance* instance);
int32_t G2pDubConvertExtendedTranscription(CG2pInstance* instance);
int32_t G2pDubConvertToExtended(CG2pInstance* instance);
extern const G2pConverterRow* const kG2pDubConverterTable;

// Rule procedures (entries 53 and 24 of module B).
bool G2pDubAccentProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);
bool G2pDubClearSlot2Proc(G2pRuleContext* ctx, int16_t* first, int16_t* last);
// The frame of a lexicon word found by compound decomposition.
void G2pDubFrameLexWord(G2pRuleContext* ctx, int16_t* first, int16_t* last);
// Entry 33: the word check over lexicon 2 (as the German entry 8 does it),
// then over lexicons 6, 8, 5 and 1, which take the words lexicon 2 has
// no room for; framing its hit.
bool G2pDubWordLexProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);
// Compound decomposition (entry 23): parts from lexicon 9, slots 1, 0, 2, 3.
extern const G2pCompoundLanguage kG2pDubCompound;

inline constexpr uint16_t kG2pDubProcsA = 7;
inline constexpr uint16_t kG2pDubProcsB = 65;
extern const std::array<G2pRuleProc, kG2pDubProcsA> kG2pDubModuleAProcs;
extern const std::array<G2pRuleProc, kG2pDubProcsB> kG2pDubModuleBProcs;
// The program top: entry 62, then rule sets 28, 58, 59, 61 and 38.
bool G2pDubRuleMain(G2pRuleContext* ctx, int16_t* first, int16_t* last);

extern const G2pLanguageSpec kG2pDubSpec;
// What VCDUBG10 brings to the shared frame; its data loads from the folder
// "VCDUBG10" beside the module at the first open.
extern const G2pLanguage kG2pDubLanguage;
