#pragma once
// Rule-program pieces the Belgian Dutch, German and French builds share:
// procedure-table wrappers, slot copies, the lexicon-word frame, and the
// loading of a module's data.
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "g2p/framework.h"
#include "g2p/language_data.h"

// Entry N that runs rule set N and reports TRUE, or FALSE, whatever applied.
template <uint16_t N>
bool G2pRuleSetTrue(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    G2pApplyRuleSet(ctx, N, *first, last);
    return true;
}
template <uint16_t N>
bool G2pRuleSetFalse(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    G2pApplyRuleSet(ctx, N, *first, last);
    return false;
}

namespace g2plang_detail {
template <size_t... K>
constexpr std::array<G2pRuleProc, sizeof...(K)> setProcs(std::index_sequence<K...>) {
    return {(K >= 3 ? &G2pRuleSetProc<uint16_t(K)> : nullptr)...};
}
}  // namespace g2plang_detail

// A procedure table of N entries in which every entry k >= 3 runs rule set k.
template <size_t N>
constexpr std::array<G2pRuleProc, N> G2pRuleSetTable() {
    return g2plang_detail::setProcs(std::make_index_sequence<N>());
}

// Copies the focus of work slot From over work slot To; TRUE.
template <int From, int To>
bool G2pCopySlotProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    uint8_t *from = G2pSlotBuffer(ctx, From), *to = G2pSlotBuffer(ctx, To);
    if (from && to && *first >= 1 && *last >= *first)
        for (int p = *first; p <= *last; ++p) to[p - 1] = from[p - 1];
    return true;
}

// Frames a lexicon word: the focus of work slots 1, 0, 2 and 3 moves two
// positions to the right, slot 1 gets 0x10 0x17 before and 0x17 0x10 after
// it, the others '~' there, and *last grows by 4. Work slot 4 stays. A frame
// that would reach the end of the room the interpreter left is not made:
// the overflow flag is set instead, which ends the rule set.
void G2pFrameLexWord(G2pRuleContext* ctx, int16_t* first, int16_t* last);
// The frame over the given work slots (slot 1 gets the marks); false with
// nothing changed when it would reach the end of the room.
bool G2pFrameLexWordIn(G2pRuleContext* ctx, int16_t* first, int16_t* last, const int* slots, int count);

// What a Belgian Dutch, German or French module loads at its first open:
// its rule modules and lexicons, which the lexicon procedures then read.
template <const G2pLanguageSpec* Spec, const G2pLanguageData** Lex>
struct G2pModuleDataOf {
    static inline G2pLanguageData* data = nullptr;
    static void load(const std::string& moduleDir) {
        data = new G2pLanguageData(*Spec);
        data->loadForModule(moduleDir);
        *Lex = data;
        G2pSetProgram(&data->program);
    }
    static void unload() {
        G2pSetProgram(nullptr);
        *Lex = nullptr;
        delete data;
        data = nullptr;
    }
};
