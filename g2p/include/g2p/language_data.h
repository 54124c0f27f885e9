#pragma once
// Loading a language's rule program data from its module's data folder: rule
// modules A and B ("modulea.vcrm", "moduleb.vcrm") and the template lexicons
// ("lexKK.vclx") the language has.
#include <cstdint>
#include <string>

#include "g2p/framework.h"
#include "g2p/lexicon.h"
#include "g2p/rule_module_file.h"
#include "g2p/tree_lexicon.h"

inline constexpr const char* kG2pModuleAFile = "modulea.vcrm";
inline constexpr const char* kG2pModuleBFile = "moduleb.vcrm";
std::string G2pLexiconFileName(int k);  // "lex01.vclx" .. "lex15.vclx"
std::string G2pTreeLexiconFileName(int k);  // "lex03.vctl" ...

// What one language's program is made of.
struct G2pLanguageSpec {
    const char* moduleName;  // its build parameters, "VCITIG10"
    const G2pRuleProc* procsA;
    uint16_t procCountA;
    const G2pRuleProc* procsB;
    uint16_t procCountB;
    // Template lexicons indexed by K (1..15); a zero maxKeyLength: the
    // language has no such lexicon file. Null: none at all.
    const G2pLexParams* lexicons;
    G2pRuleProc main;
    void (*scanPhonemes)(G2pRuleContext*, int16_t*, int16_t*, int);
    bool markTrailingFill;
    G2pErrorCode (*contextBegun)(G2pRuleContext*, int32_t);
    uint8_t lexiconCount = 16;  // entries of lexicons and trees
    // Tree lexicons indexed by K; null entries: none.
    const G2pTreeParams* const* trees = nullptr;
    int32_t intonationTrack = kG2pTrackInton;
    bool keepScanOutput = false;
    // Module B's rule tracks: their count and work slots.
    uint8_t moduleBTracks = 4;
    const uint8_t* moduleBSlots = kG2pModuleBSlots;
};

// Parts that are missing stay empty: a missing module makes its runs fail
// (the unit keeps its text), a missing lexicon never hits.
struct G2pLanguageData {
    explicit G2pLanguageData(const G2pLanguageSpec& spec) : spec(&spec) {}
    G2pLanguageData(const G2pLanguageData&) = delete;
    G2pLanguageData& operator=(const G2pLanguageData&) = delete;

    const G2pLanguageSpec* spec;
    G2pRuleModuleFile moduleA, moduleB;
    bool haveA = false, haveB = false;
    G2pLexiconFile lexicons[16];  // index K
    bool haveLexicon[16] = {};
    G2pTreeLexicon trees[16];  // index K
    bool haveTree[16] = {};
    G2pProgram program;
    std::string report;  // one line per file that is missing or was refused

    // Loads every file of the folder that is there; true when both rule
    // modules loaded.
    bool load(const std::string& dir);
    bool loadModule(bool a, const uint8_t* data, size_t size);
    bool loadLexicon(int k, const uint8_t* data, size_t size);
    bool loadTree(int k, const uint8_t* data, size_t size);
    // Points the program at what is loaded.
    void finish();
    // Loads from the folder named after the module in moduleDir; a rule
    // module missing or refused, or a lexicon refused, is named on standard
    // output (a missing lexicon only finds nothing, and is not reported).
    void loadForModule(const std::string& moduleDir);
};

// Lexicon procedure K of a language whose loaded data *Data points at: its
// tree lexicon or template member K, keeping the hit in lexicon flag K; a
// lexicon that is not loaded misses.
template <const G2pLanguageData* const* Data, int K>
bool G2pLanguageLexProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    static_assert(K >= 1 && K <= 15);
    const G2pLanguageData* d = *Data;
    if (d && d->haveTree[K]) return G2pLexProc(ctx, K, d->trees[K], &G2pTreeLookup, first, last);
    if (d && d->haveLexicon[K])
        return G2pLexProc(ctx, K, d->lexicons[K].tables(), &G2pLexLookupWith, first, last);
    if (K <= kG2pLexiconFlags) ctx->lexiconHit[K] = false;
    return false;
}
