/*
 * Builds the Spanish rule program: the compile-time procedure tables for modules A and B, the
 * language spec that ties them to the lexicons and the main rule set, and the load and unload pair
 * that owns the language data. Loading creates the data, points the lexicon procedures at it and
 * then installs its program. Unloading removes the program and the lexicon pointer before deleting
 * the data, so no procedure is left reading freed memory.
 */
#include <array>
#include <utility>

#include "g2plang/annotated_phonemes.h"
#include "g2psws/sws.h"
#include "g2pspe/spe.h"

namespace {

// Every G2pSpeLexProc instance reads this pointer at call time, so lookups follow whatever data
// G2pSpeUseLexicons was last given.
const G2pLanguageData* gLexData = nullptr;  // the loaded data the lexicon procedures read

template <size_t... K>
constexpr std::array<G2pRuleProc, sizeof...(K)> setProcs(std::index_sequence<K...>) {
    // Entries 0..2 are null, and each entry k from 3 up runs rule set k; for example, entry 6 is
    // G2pRuleSetProc<6>.
    return {(K >= 3 ? &G2pRuleSetProc<uint16_t(K)> : nullptr)...};
}

constexpr std::array<G2pRuleProc, kG2pSpeProcsB> moduleB() {
    // Starts from the all-rule-set table and then overwrites the entries that have a procedure of
    // their own.
    auto t = setProcs(std::make_index_sequence<kG2pSpeProcsB>());
    t[10] = &G2pSpeLexProc<2>;
    t[22] = &G2pSpeLexProc<8>;
    t[20] = &G2pSpeLexProc<9>;
    t[17] = &G2pSpeLexProc<11>;
    t[21] = &G2pSpeLexProc<12>;
    t[23] = &G2pSpeBlankToFillProc;
    t[24] = &G2pSpeCopyFillProc;
    t[25] = &G2pSpeClearIntonationProc;
    t[37] = &G2pSpeClearPosProc;
    t[51] = &G2pSegmentPhonemeProc<&kG2pSpePhonSymbols>;
    t[52] = &G2pSpeTakeSpeL6Proc;
    t[75] = &G2pSpeClearMorphologyProc;
    return t;
}

}  // namespace

const std::array<G2pRuleProc, kG2pSpeProcsB> kG2pSpeModuleBProcs = moduleB();
const std::array<G2pRuleProc, kG2pSpeProcsA> kG2pSpeModuleAProcs = [] {
    auto t = setProcs(std::make_index_sequence<kG2pSpeProcsA>());
    // Module A's entry 7 is cleared, so only entries 3..6 run rule sets.
    t[7] = nullptr;
    return t;
}();

bool G2pSpeRuleMainProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    // Always runs rule set 1 from the first focus position and reports true.
    G2pApplyRuleSet(ctx, 1, *first, last);
    return true;
}

const G2pLanguageSpec kG2pSpeSpec = {
    "VCSPEG10", kG2pSpeModuleAProcs.data(), kG2pSpeProcsA, kG2pSpeModuleBProcs.data(), kG2pSpeProcsB,
    kG2pSpanishLexicons, &G2pSpeRuleMainProc, nullptr, false, &G2pSwsSetContextHeap,
    13, nullptr, kG2pTrackInton, false, 8, kG2pSpeModuleBSlots,
};

void G2pSpeUseLexicons(const G2pLanguageData* data) { gLexData = data; }

template <int K>
bool G2pSpeLexProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    // K is the lexicon number, and the lookup reads gLexData when it is called.
    return G2pLanguageLexProc<&gLexData, K>(ctx, first, last);
}
// These explicit instantiations cover the five lexicons the module B table refers to, because the
// template is defined only in this file.
template bool G2pSpeLexProc<2>(G2pRuleContext*, int16_t*, int16_t*);
template bool G2pSpeLexProc<8>(G2pRuleContext*, int16_t*, int16_t*);
template bool G2pSpeLexProc<9>(G2pRuleContext*, int16_t*, int16_t*);
template bool G2pSpeLexProc<11>(G2pRuleContext*, int16_t*, int16_t*);
template bool G2pSpeLexProc<12>(G2pRuleContext*, int16_t*, int16_t*);

namespace {

G2pSpeData* gData = nullptr;

void load(const std::string& moduleDir) {
    gData = new G2pSpeData;
    gData->loadForModule(moduleDir);
    G2pSpeUseLexicons(gData);
    G2pSetProgram(&gData->program);
}

void unload() {
    G2pSetProgram(nullptr);
    G2pSpeUseLexicons(nullptr);
    delete gData;
    gData = nullptr;
}

}  // namespace

const G2pLanguage kG2pSpeLanguage = {
    "es",   "ESP", "SPE", "Spanish", "VCSPEG10", 4, 0, 1, "4.0", &load, &unload, kG2pSpeL6ConverterTable,
    &kG2pSpeModuleTable, &kG2pElementSizesWideText, 1500, kG2pTrackInton, true, true,
};
