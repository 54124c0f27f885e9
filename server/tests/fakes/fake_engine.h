#pragma once
// A language control engine that records every call and answers from a
// script the test writes: units, their PCM and markers, forced results and
// refused rates; it keeps the last pass info and speech settings it got, and
// the most callers it ever had inside one stage of the synthesis loop.
// Tests load it (svrfakeengine.so) like a real engine and reach its controls
// by name through FakeEngineControl.
#include <cstdint>
#include <cstdio>
#include <string>

#include "lce/engine.h"
#include "platform/module.h"

namespace fakeengine {

// How the engine writes one argument in its call log.
inline std::string arg(int32_t v) { return std::to_string(v); }
template <class T>
std::string arg(T* p) {
    if (!p) return "null";
    char buf[32];
    snprintf(buf, sizeof buf, "%p", static_cast<const void*>(p));
    return buf;
}

// "ordinal(arg,arg,...)\n": one line of the call log.
template <class... A>
std::string line(int32_t ordinal, A... args) {
    std::string out = std::to_string(ordinal) + "(";
    bool first = true;
    ((out += (first ? "" : ","), out += arg(args), first = false), ...);
    return out + ")\n";
}

// A result value meaning "answer normally".
inline constexpr int32_t kNormal = 0x7FFFFFFF;

// Controls exported by the fake engine.
struct Control {
    void (*reset)() = nullptr;
    const char* (*log)() = nullptr;
    void (*clearLog)() = nullptr;
    void (*setResult)(int32_t ordinal, int32_t result) = nullptr;
    void (*addUnit)(const char* text, int32_t consumed, const int16_t* pcm, int32_t samples,
                    const lce::TtsMrkRecord* records, int32_t count) = nullptr;
    int32_t (*liveInstances)() = nullptr;
    void (*refuseRate)(int32_t khz) = nullptr;
    const TtsPassInfo* (*lastPassInfo)() = nullptr;
    // A unit answered with `answer` (8, 9, 10 or a code) instead of 0.
    void (*addAnswer)(int32_t answer, int32_t consumed, const lce::TtsMrkRecord* records, int32_t count) = nullptr;
    // One-shot results, used before the forced result of the ordinal.
    void (*queueResult)(int32_t ordinal, int32_t result) = nullptr;
    // The blocks GetTtsUnit was offered while units were scripted, in order.
    const char* (*text)(int32_t index) = nullptr;
    // The most callers ever inside one stage (1 text, 2 linguistic and
    // prosody, 4 synthesis) at once; reset clears it.
    int32_t (*stageHolders)(int32_t stage) = nullptr;
    // The samples asked of the index-th GetPcmData call since reset; -1.
    int32_t (*pcmRequest)(int32_t index) = nullptr;
    // Closes (1) or opens (0) the gate GetPcmData calls wait at; awaitHeld
    // returns once a call waits there. Optional: older copies lack them.
    void (*holdPcm)(int32_t on) = nullptr;
    void (*awaitHeld)() = nullptr;

    // Binds the controls of a loaded fake engine; false when one is missing.
    bool bind(plat::ModuleHandle m) {
        reset = reinterpret_cast<decltype(reset)>(plat::moduleSymbol(m, "FakeEngineReset"));
        log = reinterpret_cast<decltype(log)>(plat::moduleSymbol(m, "FakeEngineLog"));
        clearLog = reinterpret_cast<decltype(clearLog)>(plat::moduleSymbol(m, "FakeEngineClearLog"));
        setResult = reinterpret_cast<decltype(setResult)>(plat::moduleSymbol(m, "FakeEngineSetResult"));
        addUnit = reinterpret_cast<decltype(addUnit)>(plat::moduleSymbol(m, "FakeEngineAddUnit"));
        liveInstances = reinterpret_cast<decltype(liveInstances)>(plat::moduleSymbol(m, "FakeEngineLiveInstances"));
        refuseRate = reinterpret_cast<decltype(refuseRate)>(plat::moduleSymbol(m, "FakeEngineRefuseRate"));
        lastPassInfo = reinterpret_cast<decltype(lastPassInfo)>(plat::moduleSymbol(m, "FakeEngineLastPassInfo"));
        addAnswer = reinterpret_cast<decltype(addAnswer)>(plat::moduleSymbol(m, "FakeEngineAddAnswer"));
        queueResult = reinterpret_cast<decltype(queueResult)>(plat::moduleSymbol(m, "FakeEngineQueueResult"));
        text = reinterpret_cast<decltype(text)>(plat::moduleSymbol(m, "FakeEngineText"));
        stageHolders = reinterpret_cast<decltype(stageHolders)>(plat::moduleSymbol(m, "FakeEngineStageHolders"));
        pcmRequest = reinterpret_cast<decltype(pcmRequest)>(plat::moduleSymbol(m, "FakeEnginePcmRequest"));
        holdPcm = reinterpret_cast<decltype(holdPcm)>(plat::moduleSymbol(m, "FakeEngineHoldPcm"));
        awaitHeld = reinterpret_cast<decltype(awaitHeld)>(plat::moduleSymbol(m, "FakeEngineAwaitHeld"));
        return pcmRequest && stageHolders && refuseRate && lastPassInfo && addAnswer && queueResult && text && reset && log && clearLog &&
               setResult && addUnit && liveInstances;
    }
};

}  // namespace fakeengine
