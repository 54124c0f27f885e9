#pragma once
// The Italian rule program: the procedure tables of its two rule modules,
// the rule-set wrappers, the lexicon procedures and the special procedures,
// and the loading of its modules and lexicons from the module's data folder.
#include <cstdint>
#include <string>

#include "g2p/language_data.h"

inline constexpr uint16_t kG2pItalianProcsA = 8;
inline constexpr uint16_t kG2pItalianProcsB = 65;

// Entry k is called by the action 0xFE k.
extern const G2pRuleProc kG2pItalianModuleAProcs[kG2pItalianProcsA];
extern const G2pRuleProc kG2pItalianModuleBProcs[kG2pItalianProcsB];

inline constexpr const char* kG2pItalianModuleAFile = kG2pModuleAFile;
inline constexpr const char* kG2pItalianModuleBFile = kG2pModuleBFile;
inline std::string G2pItalianLexiconFile(int k) { return G2pLexiconFileName(k); }

extern const G2pLanguageSpec kG2pItalianSpec;

// The Italian program's data: both rule modules and lexicons 1..15.
struct G2pItalianData : G2pLanguageData {
    G2pItalianData() : G2pLanguageData(kG2pItalianSpec) {}
};

// The data the lexicon procedures read; null: every lookup misses.
void G2pItalianUse(const G2pItalianData* data);
const G2pItalianData* G2pItalianInUse();

// Entry points of the program.
bool G2pRuleMain(G2pRuleContext* ctx, int16_t* first, int16_t* last);
bool G2pRuleMainProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);

// Rule-set wrappers: G2pApplyRuleSet of set N of the current module; sets
// 33, 55, 62 and 63 always report TRUE, sets 56 and 58 always FALSE.
#define G2P_DECLARE_SET(N) bool G2pRuleSet##N(G2pRuleContext* ctx, int16_t* first, int16_t* last);
G2P_DECLARE_SET(3) G2P_DECLARE_SET(4) G2P_DECLARE_SET(5) G2P_DECLARE_SET(6)
G2P_DECLARE_SET(10) G2P_DECLARE_SET(11) G2P_DECLARE_SET(12) G2P_DECLARE_SET(13)
G2P_DECLARE_SET(14) G2P_DECLARE_SET(15) G2P_DECLARE_SET(16) G2P_DECLARE_SET(17)
G2P_DECLARE_SET(18) G2P_DECLARE_SET(22) G2P_DECLARE_SET(23) G2P_DECLARE_SET(24)
G2P_DECLARE_SET(25) G2P_DECLARE_SET(26) G2P_DECLARE_SET(27) G2P_DECLARE_SET(28)
G2P_DECLARE_SET(29) G2P_DECLARE_SET(32) G2P_DECLARE_SET(33) G2P_DECLARE_SET(34)
G2P_DECLARE_SET(35) G2P_DECLARE_SET(39) G2P_DECLARE_SET(40) G2P_DECLARE_SET(41)
G2P_DECLARE_SET(42) G2P_DECLARE_SET(43) G2P_DECLARE_SET(44) G2P_DECLARE_SET(45)
G2P_DECLARE_SET(52) G2P_DECLARE_SET(53) G2P_DECLARE_SET(55) G2P_DECLARE_SET(56)
G2P_DECLARE_SET(57) G2P_DECLARE_SET(58) G2P_DECLARE_SET(59) G2P_DECLARE_SET(60)
G2P_DECLARE_SET(61) G2P_DECLARE_SET(62) G2P_DECLARE_SET(63) G2P_DECLARE_SET(64)
#undef G2P_DECLARE_SET

// Lexicon procedures: lookup K over the span; the hit goes to lexicon flag K.
#define G2P_DECLARE_LEX(K) bool G2pLex##K##Proc(G2pRuleContext* ctx, int16_t* first, int16_t* last);
G2P_DECLARE_LEX(1) G2P_DECLARE_LEX(2) G2P_DECLARE_LEX(3) G2P_DECLARE_LEX(4) G2P_DECLARE_LEX(5)
G2P_DECLARE_LEX(6) G2P_DECLARE_LEX(7) G2P_DECLARE_LEX(8) G2P_DECLARE_LEX(9) G2P_DECLARE_LEX(10)
G2P_DECLARE_LEX(11) G2P_DECLARE_LEX(12) G2P_DECLARE_LEX(13) G2P_DECLARE_LEX(14) G2P_DECLARE_LEX(15)
#undef G2P_DECLARE_LEX

bool G2pIterateProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);
bool G2pSwapTracksProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);
bool G2pAccentProc(G2pRuleContext* ctx, int16_t* first, int16_t* last);

// Both counted (first byte = count): index from 1 of the first place where
// the pattern occurs in the list, else 0.
int G2pFindSequence(const uint8_t* list, const uint8_t* pattern);
