/*
 * Builds the French procedure tables and the program top and ties them into the module's spec.
 * Module B is filled entry by entry over a default table, and module A stays the default.
 * G2pFrfRuleMain copies work slot 1 over slot 0, then applies its rule sets in order. Entry 51
 * reaches G2pFrfLexSequenceProc from the rules.
 */
#include "g2pfrf/frf.h"
#include "g2p/phonetic_scan.h"
#include "g2plang/lexicons.h"
#include "g2plang/procedures.h"

namespace {

// Entry and lexicon numbers differ: entries 25 to 33 read lexicons 2, 6, 10, 3, 4, 5, 8, 9 and 7
// in that order, so check this mapping when changing a lexicon.
constexpr std::array<G2pRuleProc, kG2pFrfProcsB> moduleB() {
    auto t = G2pRuleSetTable<kG2pFrfProcsB>();
    t[5] = &G2pRuleSetTrue<5>;
    t[18] = &G2pRuleSetTrue<18>;
    t[34] = &G2pRuleSetTrue<34>;
    t[37] = &G2pRuleSetTrue<37>;
    t[38] = &G2pRuleSetTrue<38>;
    t[42] = &G2pRuleSetTrue<42>;
    t[54] = &G2pRuleSetTrue<54>;
    t[55] = &G2pRuleSetTrue<55>;
    t[61] = &G2pRuleSetTrue<61>;
    t[62] = &G2pRuleSetTrue<62>;
    t[64] = &G2pRuleSetTrue<64>;
    t[21] = &G2pRuleSetFalse<21>;
    t[35] = &G2pRuleSetFalse<35>;
    t[36] = &G2pRuleSetFalse<36>;
    t[40] = &G2pRuleSetFalse<40>;
    t[50] = &G2pRuleSetFalse<50>;
    t[52] = &G2pRuleSetFalse<52>;
    t[25] = &G2pFrfLexProc<2>;
    t[26] = &G2pFrfLexProc<6>;
    t[27] = &G2pFrfLexProc<10>;
    t[28] = &G2pFrfLexProc<3>;
    t[29] = &G2pFrfLexProc<4>;
    t[30] = &G2pFrfLexProc<5>;
    t[31] = &G2pFrfLexProc<8>;
    t[32] = &G2pFrfLexProc<9>;
    t[33] = &G2pFrfLexProc<7>;
    t[63] = &G2pFrfLexProc<1>;
    t[66] = &G2pFrfLexProc<11>;
    t[51] = &G2pFrfLexSequenceProc;
    t[67] = &G2pCopySlotProc<1, 0>;
    return t;
}

}  // namespace

const std::array<G2pRuleProc, kG2pFrfProcsB> kG2pFrfModuleBProcs = moduleB();
const std::array<G2pRuleProc, kG2pFrfProcsA> kG2pFrfModuleAProcs = G2pRuleSetTable<kG2pFrfProcsA>();

bool G2pFrfRuleMain(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    G2pCopySlotProc<1, 0>(ctx, first, last);
    // The flag is checked after the copy and after each set, so no later set runs once it reads 1.
    if (ctx->moduleFlag == 1) return false;
    for (uint16_t set : {49, 6, 65, 55, 17}) {
        G2pApplyRuleSet(ctx, set, *first, last);
        if (ctx->moduleFlag == 1) return false;
    }
    return true;
}

bool G2pFrfLexSequenceProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    uint8_t* hit = ctx->lexiconHit;
    // These hits are cleared before set 58, so the tests below see only this pass's hits.
    hit[7] = hit[8] = hit[9] = 0;
    auto apply = [&](uint16_t set) { return G2pApplyRuleSet(ctx, set, *first, last); };
    apply(58);
    bool both = false;
    if (hit[7]) {
        // With no hit in 8 or 9, short-circuiting skips set 57 here. The else path applies 59, and
        // 60 only if 59 succeeds, then tries 57 with the hits as they stand then.
        if ((hit[8] || hit[9]) && apply(57)) {
            both = true;
        } else {
            if (apply(59)) apply(60);
            both = (hit[8] || hit[9]) && hit[7] && apply(57);
        }
    }
    if (both) {
        apply(56);
        apply(61);
    } else {
        apply(62);
    }
    return false;
}

const G2pLanguageSpec kG2pFrfSpec = {
    "VCFRFG10", kG2pFrfModuleAProcs.data(), kG2pFrfProcsA, kG2pFrfModuleBProcs.data(), kG2pFrfProcsB,
    kG2pFrenchLexicons, &G2pFrfRuleMain, &G2pFrfScanPhonemes, true, nullptr,
    12, nullptr, 17, true,
};

namespace {
using Data = G2pModuleDataOf<&kG2pFrfSpec, &gG2pFrfLexData>;
}  // namespace

// The common converters; the intonation track is 17 in this build, and the
// text's letters come in Windows-1252.
const G2pLanguage kG2pFrfLanguage = {
    "fr", "FRA", "FRF", "French", "VCFRFG10", 4, 0, 1, "4.0", &Data::load, &Data::unload,
    nullptr, nullptr, &kG2pElementSizesShifted, kG2pFrfCapacity, 17, true,
};
