#pragma once
// The French grapheme-to-phoneme build: its rule program top and
// procedures. It works with 1024 positions where the others have 1500.
#include <array>
#include <cstdint>

#include "g2p/instance.h"
#include "g2p/language_data.h"

inline constexpr uint16_t kG2pFrfCapacity = 1024;

// The program top: entry 67 (work slot 1 over work slot 0), then rule sets
// 49, 6, 65, 55 and 17; FALSE as soon as the module flag is set.
bool G2pFrfRuleMain(G2pRuleContext* ctx, int16_t* first, int16_t* last);
// Entry 51: rule sets 58 to 62 chosen by the hits of lexicons 7, 8 and 9;
// always FALSE.
bool G2pFrfLexSequenceProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);

inline constexpr uint16_t kG2pFrfProcsA = 7;
inline constexpr uint16_t kG2pFrfProcsB = 73;
extern const std::array<G2pRuleProc, kG2pFrfProcsA> kG2pFrfModuleAProcs;
extern const std::array<G2pRuleProc, kG2pFrfProcsB> kG2pFrfModuleBProcs;

extern const G2pLanguageSpec kG2pFrfSpec;
extern const G2pLanguage kG2pFrfLanguage;
