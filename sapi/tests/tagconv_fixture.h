#pragma once
// The manager singleton over the recording fake, a private heap and the
// helpers the converter tests share.
#include <gtest/gtest.h>

#include <string>

#include "fake_access.h"
#include "platform/heap.h"
#include "sapi/mgrobject.h"
#include "sapi/modedefaults.h"
#include "sapi/tag_convert.h"

namespace sapitest {

// Standard scene: engine 1 American English (Anna f, Bert m, Cleo f, Kid
// child, Baby baby), engine 2 German (Greta f, Hans m), engine 3 American
// English (Dora f, Neo neutral); the current voice is engine 1's Anna.
class TagFixture : public ::testing::Test {
protected:
    void SetUp() override {
        sapi::DestroyMgrSingleton();
        sapi::CreateMgrSingleton();
        setCurrentFn = reinterpret_cast<fakemgr::SetCurrentFn>(fake.symbol("FakeMgrSetCurrent"));
        ASSERT_NE(setCurrentFn, nullptr);
        instance = sapi::MgrSingletonInstance();
    }
    void TearDown() override { sapi::DestroyMgrSingleton(); }

    void setCurrent(int32_t engine, int32_t voice) { setCurrentFn(engine, voice); }

    static sapi::TagVoiceState voiceState(const char* language = "", const char* voice = "", int32_t gender = 0) {
        sapi::TagVoiceState state;
        sapi::ClearTagVoiceState(state);
        snprintf(state.language, sizeof state.language, "%s", language);
        snprintf(state.voice, sizeof state.voice, "%s", voice);
        state.gender = gender;
        return state;
    }
    static sapi::ModeVoiceDefaults defaults(const char* language, int32_t voiceId) {
        sapi::ModeVoiceDefaults d{};
        snprintf(d.language, sizeof d.language, "%s", language);
        d.voiceId = voiceId;
        return d;
    }

    Fake fake;
    plat::PrivateHeap heap;
    fakemgr::SetCurrentFn setCurrentFn = nullptr;
    int32_t instance = 0;
};

// Escapes readable in failure messages: ESC shows as "<E>".
inline std::string shown(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\x1b' ? std::string("<E>") : std::string(1, c);
    return out;
}

}  // namespace sapitest
