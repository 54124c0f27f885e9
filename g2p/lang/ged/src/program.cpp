/*
 * Builds the German procedure tables and the program top for the module's spec. Module B sets ten
 * entries over a default table, among them the word lexicon at 8, the phoneme copy at 41 and
 * compound splitting at 42. Module A keeps the default.
 */
#include "g2pged/ged.h"
#include "g2p/phonetic_scan.h"
#include "g2plang/lexicons.h"
#include "g2plang/procedures.h"

namespace {

constexpr std::array<G2pRuleProc, kG2pGedProcsB> moduleB() {
    auto t = G2pRuleSetTable<kG2pGedProcsB>();
    t[10] = &G2pRuleSetFalse<10>;
    t[11] = &G2pRuleSetTrue<11>;
    t[35] = &G2pRuleSetTrue<35>;
    t[5] = &G2pBracketProc;
    t[8] = &G2pGedWordLexProc;
    t[15] = &G2pGedLexProc<5>;
    t[27] = &G2pGedLexProc<1>;
    t[39] = &G2pGedLexProc<3>;
    t[41] = &G2pGedCopyPhonemesProc;
    t[42] = &G2pCompoundProc<&kG2pGedCompound>;
    return t;
}

}  // namespace

const std::array<G2pRuleProc, kG2pGedProcsB> kG2pGedModuleBProcs = moduleB();
const std::array<G2pRuleProc, kG2pGedProcsA> kG2pGedModuleAProcs = G2pRuleSetTable<kG2pGedProcsA>();

bool G2pGedRuleMain(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    // Neither the results of sets 20 and 37 nor the module flag are read, so the program always
    // reports true.
    for (uint16_t set : {20, 37}) G2pApplyRuleSet(ctx, set, *first, last);
    return true;
}

const G2pLanguageSpec kG2pGedSpec = {
    "VCGEDG10", kG2pGedModuleAProcs.data(), kG2pGedProcsA, kG2pGedModuleBProcs.data(), kG2pGedProcsB,
    kG2pGermanLexicons, &G2pGedRuleMain, &G2pGedScanPhonemes, true, nullptr,
    6, kG2pGedTrees, kG2pTrackInton, true,
};

namespace {
using Data = G2pModuleDataOf<&kG2pGedSpec, &gG2pGedLexData>;
}  // namespace

const G2pLanguage kG2pGedLanguage = {
    "de", "DEU", "GED", "German", "VCGEDG10", 4, 0, 1, "4.0", &Data::load, &Data::unload,
    kG2pGedConverterTable, nullptr, &kG2pElementSizesWideText, 1500, kG2pTrackInton,
};
