/*
 * Assembles the Belgian Dutch rule program: module B's table starts from the generic rule-set
 * table, with chosen entries replaced by fixed-result sets, lexicon lookups and this build's own
 * procedures, while module A stays generic. The main procedure and both tables go into the
 * language spec, whose data loader the language record carries.
 */
#include "g2pdub/dub.h"
#include "g2p/phonetic_scan.h"
#include "g2plang/lexicons.h"
#include "g2plang/procedures.h"

namespace {

constexpr std::array<G2pRuleProc, kG2pDubProcsB> moduleB() {
    // Entries not set below keep what the generic table holds; every index used must stay below
    // kG2pDubProcsB, 65.
    auto t = G2pRuleSetTable<kG2pDubProcsB>();
    t[9] = &G2pRuleSetFalse<9>;
    t[11] = &G2pRuleSetFalse<11>;
    t[56] = &G2pRuleSetTrue<56>;
    t[60] = &G2pRuleSetTrue<60>;
    t[61] = &G2pRuleSetTrue<61>;
    t[19] = &G2pDubLexProc<6>;
    t[20] = &G2pDubLexProc<4>;
    t[21] = &G2pDubLexProc<7>;
    t[31] = &G2pDubLexProc<1>;
    t[32] = &G2pDubLexProc<5>;
    t[35] = &G2pDubLexProc<3>;
    t[63] = &G2pDubLexProc<8>;
    t[22] = &G2pBracketProc;
    t[23] = &G2pCompoundProc<&kG2pDubCompound>;
    t[33] = &G2pDubWordLexProc;
    t[24] = &G2pDubClearSlot2Proc;
    t[53] = &G2pDubAccentProc;
    t[54] = &G2pCopySlotProc<3, 1>;
    t[62] = &G2pCopySlotProc<1, 0>;
    return t;
}

}  // namespace

const std::array<G2pRuleProc, kG2pDubProcsB> kG2pDubModuleBProcs = moduleB();
const std::array<G2pRuleProc, kG2pDubProcsA> kG2pDubModuleAProcs = G2pRuleSetTable<kG2pDubProcsA>();

bool G2pDubRuleMain(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    // The same copy as entry 62, done first; each rule set then starts at *first as it stands
    // after it.
    G2pCopySlotProc<1, 0>(ctx, first, last);
    for (uint16_t set : {28, 58, 59, 61, 38}) G2pApplyRuleSet(ctx, set, *first, last);
    return true;
}

const G2pLanguageSpec kG2pDubSpec = {
    "VCDUBG10", kG2pDubModuleAProcs.data(), kG2pDubProcsA, kG2pDubModuleBProcs.data(), kG2pDubProcsB,
    kG2pDutchLexicons, &G2pDubRuleMain, &G2pDubScanPhonemes, true, nullptr,
    10, nullptr, 17, true,
};

namespace {
using Data = G2pModuleDataOf<&kG2pDubSpec, &gG2pDubLexData>;
}  // namespace

// Shifted element sizes: in this build track 18 is two bytes and index entries live on 19.
const G2pLanguage kG2pDubLanguage = {
    "nl", "B", "DUB", "Belgian Dutch", "VCDUBG10", 4, 0, 1, "4.0", &Data::load, &Data::unload,
    kG2pDubConverterTable, nullptr, &kG2pElementSizesShifted, 1500, 17, true,
};
