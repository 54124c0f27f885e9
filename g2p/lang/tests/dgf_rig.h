#pragma once
// Rigs for the Belgian Dutch, German and French routines: a rule module
// assembled from source over owned work slots, scripted rule sets, and an
// instance whose drivers only record what they are given.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "g2p/instance.h"
#include "g2p/rule_module_file.h"
#include "italian_rig.h"
#include "rasm.h"

// A module B assembled from source over the slots of a SlotRig.
struct ProgramRig : SlotRig {
    G2pRuleModuleFile file;
    G2pProgram program;
    ProgramRig(const std::string& source, const G2pRuleProc* procs, uint16_t count, const char* build) {
        vcrasm::Result r = vcrasm::assemble(source);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(file.load(r.bytes, procs, count), G2pRuleFileError::Ok);
        program.moduleB = &file.module();
        program.build = *G2pFindBuildParams(build);
        G2pInitModuleB(&ctx, program);
    }
};

// Every listed set N calls procedure 100 + N at an 'x'; the procedure logs
// N, sets the lexicon flags of its script and reports its applied flag.
struct ScriptStep {
    std::vector<int> flags;
    bool applied = false;
};
inline std::vector<int> gSetLog;
inline std::map<int, ScriptStep> gSetScript;

template <int N>
bool scriptedSet(G2pRuleContext* ctx, int16_t*, int16_t*) {
    gSetLog.push_back(N);
    const ScriptStep s = gSetScript[N];
    for (int f : s.flags) ctx->lexiconHit[f] = 1;
    return s.applied;
}

inline std::string setsCallingScript(std::initializer_list<int> sets) {
    std::string s = "tracks 4\n";
    for (int n : sets)
        s += "set " + std::to_string(n) + "\n  rule 7 focus x do call " + std::to_string(100 + n) + "\n  nop\nend\n";
    return s;
}

// Drivers that record the instance's tracks 8 and 7 as they find them.
struct DriverSeen {
    int calls = 0;
    std::string string, graphemes;  // up to the used lengths
    G2pErrorCode result = kG2pOk;
};
inline DriverSeen gGraphemeDriver, gPhonemeDriver;

inline std::string usedText(CTrackTable* table, int32_t id) {
    G2pTrackItem* item;
    uint16_t cap;
    if (CTrackTable::Get(table, id, &item, &cap) != kG2pOk) return "<none>";
    return std::string(static_cast<const char*>(item->data), item->length);
}

inline G2pErrorCode recordGraphemes(G2pModule*, CTrackTable* t) {
    ++gGraphemeDriver.calls;
    gGraphemeDriver.string = usedText(t, kG2pTrackString);
    gGraphemeDriver.graphemes = usedText(t, kG2pTrackGraphemes);
    return gGraphemeDriver.result;
}
inline G2pErrorCode recordPhonemes(G2pModule*, CTrackTable* t) {
    ++gPhonemeDriver.calls;
    gPhonemeDriver.string = usedText(t, kG2pTrackString);
    gPhonemeDriver.graphemes = usedText(t, kG2pTrackGraphemes);
    // A driver leaves its output, here the text itself, as track 14.
    G2pTrackItem *from, *to;
    uint16_t cap;
    if (gPhonemeDriver.result == kG2pOk && CTrackTable::Get(t, kG2pTrackString, &from, &cap) == kG2pOk &&
        CTrackTable::Get(t, kG2pTrackGraphemes, &to, &cap) == kG2pOk) {
        std::copy_n(static_cast<const uint8_t*>(from->data), from->length, static_cast<uint8_t*>(to->data));
        CTrackTable::Retype(t, kG2pTrackGraphemes, kG2pTrackHtPlus);
    }
    return gPhonemeDriver.result;
}

inline const G2pModuleTable kRecordingTable = G2pMakeModuleTable(nullptr, &recordGraphemes, &recordPhonemes);
inline const G2pModuleTable kEmptyTable = G2pMakeModuleTable(nullptr, nullptr, nullptr);

inline void* rigAlloc(uint32_t size, void* user) {
    auto* blocks = static_cast<std::vector<std::string>*>(user);
    blocks->emplace_back(size, '\0');
    return blocks->back().data();
}

inline constexpr const char* kFullList =
    "T=\"Pm(TTS);G(TTS);Pos(TTS);Morph(TTS);M;D(number)[=0];O(number)[=0];PV(number)[=0]\"";

// An instance of a language's converters over the recording drivers.
struct ConverterRig {
    G2pLanguage language;
    std::vector<std::string> blocks;
    CG2pInstance* instance = nullptr;
    ConverterRig(const G2pLanguage& base, const char* output, const G2pModuleTable* table = &kRecordingTable)
        : language(base) {
        language.load = nullptr;
        language.unload = nullptr;
        language.moduleTable = table;
        gGraphemeDriver = gPhonemeDriver = DriverSeen{};
        // Opened as the engines open it, then given the output wanted.
        instance = new CG2pInstance(language, 0, 3, 3, kFullList, &rigAlloc, &blocks);
        EXPECT_TRUE(instance->ready());
        EXPECT_EQ(instance->setOutputMode(output), 0);
    }
    ~ConverterRig() { delete instance; }
    // The unit's text in one track: the converter's result.
    int32_t run(const char* track, const std::string& text) {
        // Text tracks take their value between 0x05 marks.
        const std::string q = std::string(track) == "Pm(TTS)" ? "\x05" : "";
        const std::string unit = std::string("([T=\"") + track + "\"](" + q + text + q + "))";
        char* out = nullptr;
        int32_t n = 0;
        return instance->getTranscription(unit.c_str(), &out, &n);
    }
    std::string track(CG2pInstance::Track t, int n) const {
        return std::string(reinterpret_cast<const char*>(instance->track(t)), size_t(n));
    }
};
