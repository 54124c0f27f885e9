#include <array>
#include <utility>

#include "g2plang/annotated_phonemes.h"
#include "g2psws/sws.h"

namespace {

// The lexicon procedures of entries 3, 38, 5, 39, 4, 27 and 28 (lexicons
// 1..7): no Swedish lexicon is loaded yet, so each misses.
template <int K>
bool lexMiss(G2pRuleContext* ctx, int16_t*, int16_t*) {
    ctx->lexiconHit[K] = 0;
    return false;
}

template <size_t... K>
constexpr std::array<G2pRuleProc, sizeof...(K)> setProcs(std::index_sequence<K...>) {
    return {(K >= 3 ? &G2pRuleSetProc<uint16_t(K)> : nullptr)...};
}

constexpr std::array<G2pRuleProc, kG2pSwsProcsB> moduleB() {
    auto t = setProcs(std::make_index_sequence<kG2pSwsProcsB>());
    t[3] = &lexMiss<1>;
    t[38] = &lexMiss<2>;
    t[5] = &lexMiss<3>;
    t[39] = &lexMiss<4>;
    t[4] = &lexMiss<5>;
    t[27] = &lexMiss<6>;
    t[28] = &lexMiss<7>;
    t[33] = nullptr;  // the lexicon-3 trim and
    t[40] = nullptr;  // compound decomposition come with the compound splitter
    t[34] = &G2pAnnotatedPhonemeProc<&kG2pSwsPhonSymbols>;
    return t;
}

}  // namespace

const std::array<G2pRuleProc, kG2pSwsProcsB> kG2pSwsModuleBProcs = moduleB();
const std::array<G2pRuleProc, kG2pSwsProcsA> kG2pSwsModuleAProcs = [] {
    auto t = setProcs(std::make_index_sequence<kG2pSwsProcsA>());
    t[7] = nullptr;
    return t;
}();

bool G2pSwsRuleMainProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    G2pApplyRuleSet(ctx, 1, *first, last);
    return true;
}

const G2pLanguageSpec kG2pSwsSpec = {
    "VCSWSG10", kG2pSwsModuleAProcs.data(), kG2pSwsProcsA, kG2pSwsModuleBProcs.data(), kG2pSwsProcsB,
    nullptr,    &G2pSwsRuleMainProc,        nullptr,       false,                      &G2pSwsSetContextHeap,
};

namespace {

G2pSwsData* gData = nullptr;

void load(const std::string& moduleDir) {
    gData = new G2pSwsData;
    gData->loadForModule(moduleDir);
    G2pSetProgram(&gData->program);
}

void unload() {
    G2pSetProgram(nullptr);
    delete gData;
    gData = nullptr;
}

}  // namespace

const G2pLanguage kG2pSwsLanguage = {
    "sw",     "SWE",   "SWS",   "Swedish", "VCSWSG10", 4, 0, 1, "4.0", &load, &unload, kG2pPhonemeDriverConverterTable,
    &kG2pSwsModuleTable, &kG2pElementSizesWideText,
};
