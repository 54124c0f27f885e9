/*
 * Assembles the Swedish rule program: procedure tables for modules A and B, the language spec
 * naming them, lexicon procedures that read whatever data gLexData points at, and the load and
 * unload pair owning that data. load sets the data, then the lexicon pointer, then the program;
 * unload clears them in reverse before deleting.
 */
#include <array>
#include <utility>

#include "g2plang/annotated_phonemes.h"
#include "g2psws/sws.h"

namespace {

const G2pLanguageData* gLexData = nullptr;  // the loaded data the lexicon procedures read

// Indexed by lexicon number; only lexicons 3, 8 and 9 have tree parameters, the rest are null.
const G2pTreeParams* const kTrees[10] = {nullptr, nullptr, nullptr, &kG2pSwsTree3, nullptr, nullptr,
                                         nullptr, nullptr, &kG2pSwsTree8, &kG2pSwsTree9};

// Entry K runs rule set K for K of 3 or more; entries 0 to 2 stay null. Over 8 entries: null,
// null, null, then sets 3 to 7.
template <size_t... K>
constexpr std::array<G2pRuleProc, sizeof...(K)> setProcs(std::index_sequence<K...>) {
    return {(K >= 3 ? &G2pRuleSetProc<uint16_t(K)> : nullptr)...};
}

// The overrides replace rule-set entries, so entries 3, 4, 5, 27, 28, 33, 34, 38, 39 and 40 call
// lexicons, trimming, compounds or phonetic input instead of their rule sets.
constexpr std::array<G2pRuleProc, kG2pSwsProcsB> moduleB() {
    auto t = setProcs(std::make_index_sequence<kG2pSwsProcsB>());
    t[3] = &G2pSwsLexProc<1>;
    t[38] = &G2pSwsLexProc<2>;
    t[5] = &G2pSwsLexProc<3>;
    t[39] = &G2pSwsLexProc<4>;
    t[4] = &G2pSwsLexProc<5>;
    t[27] = &G2pSwsLexProc<6>;
    t[28] = &G2pSwsLexProc<7>;
    t[33] = &G2pSwsLex3TrimProc;
    t[40] = &G2pSwsCompoundProc;
    t[34] = &G2pSegmentPhonemeProc<&kG2pSwsPhonSymbols>;
    return t;
}

}  // namespace

const std::array<G2pRuleProc, kG2pSwsProcsB> kG2pSwsModuleBProcs = moduleB();
const std::array<G2pRuleProc, kG2pSwsProcsA> kG2pSwsModuleAProcs = [] {
    auto t = setProcs(std::make_index_sequence<kG2pSwsProcsA>());
    // Clearing entry 7 leaves module A with sets 3 to 6.
    t[7] = nullptr;
    return t;
}();

// The rule set's own result is ignored; the top always reports true.
bool G2pSwsRuleMainProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    G2pApplyRuleSet(ctx, 1, *first, last);
    return true;
}

const G2pLanguageSpec kG2pSwsSpec = {
    "VCSWSG10", kG2pSwsModuleAProcs.data(), kG2pSwsProcsA, kG2pSwsModuleBProcs.data(), kG2pSwsProcsB,
    kG2pSwedishLexicons, &G2pSwsRuleMainProc, nullptr, false, &G2pSwsSetContextHeap,
    10, kTrees,
};

void G2pSwsUseLexicons(const G2pLanguageData* data) { gLexData = data; }

template <int K>
bool G2pSwsLexProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    // Passing gLexData's address means each call reads the current pointer, so data installed
    // after startup is seen.
    return G2pLanguageLexProc<&gLexData, K>(ctx, first, last);
}
// Lexicons 3, 8 and 9 are instantiated here for the calls made from compound.cpp.
template bool G2pSwsLexProc<3>(G2pRuleContext*, int16_t*, int16_t*);
template bool G2pSwsLexProc<8>(G2pRuleContext*, int16_t*, int16_t*);
template bool G2pSwsLexProc<9>(G2pRuleContext*, int16_t*, int16_t*);

namespace {

G2pSwsData* gData = nullptr;

// The lexicon pointer and program are set only after the data has loaded.
void load(const std::string& moduleDir) {
    gData = new G2pSwsData;
    gData->loadForModule(moduleDir);
    G2pSwsUseLexicons(gData);
    G2pSetProgram(&gData->program);
}

void unload() {
    // Program and lexicon pointer are cleared before the data they point into is deleted.
    G2pSetProgram(nullptr);
    G2pSwsUseLexicons(nullptr);
    delete gData;
    gData = nullptr;
}

}  // namespace

const G2pLanguage kG2pSwsLanguage = {
    "sw",     "SWE",   "SWS",   "Swedish", "VCSWSG10", 4, 0, 1, "4.0", &load, &unload, kG2pPhonemeDriverConverterTable,
    &kG2pSwsModuleTable, &kG2pElementSizesWideText,
};
