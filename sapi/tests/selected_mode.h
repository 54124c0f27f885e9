#pragma once
// A mode selected over the test manager, its window owned and pumped by the
// test's thread, speaking into a recording destination.
#include <gtest/gtest.h>

#include "fake_access.h"
#include "host.h"
#include "sapi/engine.h"
#include "sapi/mode.h"
#include "sapi/modeparts.h"
#include "sapi/speaking.h"

namespace sapitest {

class SelectedMode {
public:
    SelectedMode() {
        sapi::SetSpeakingPollInterval(1);
        audio->AddRef();
        audio->acceptEverything();
    }
    ~SelectedMode() {
        release();
        audio->Release();
        EXPECT_EQ(sapi::ModuleObjectCount(), 0);
        sapi::SetSpeakingPollInterval(100);
    }
    SelectedMode(const SelectedMode&) = delete;
    SelectedMode& operator=(const SelectedMode&) = delete;

    // The voice of the test manager's scene; the mode and its wide central.
    sapi::CMode* select(int32_t engine = 1, int32_t voice = 1) {
        plat::IClassFactory* factory = nullptr;
        EXPECT_EQ(sapi::ModuleGetClassObject(sapi::kEngineClassId, plat::IID_IClassFactory,
                                             reinterpret_cast<void**>(&factory)),
                  plat::S_OK);
        sapi::ITTSEnumW* modes = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, sapi::IID_ITTSEnumW, reinterpret_cast<void**>(&modes)), plat::S_OK);
        factory->Release();
        EXPECT_EQ(modes->Select(voiceGuid(engine, voice), &central, audio->unknown()), plat::S_OK);
        modes->Release();
        mode = central ? static_cast<sapi::CModeITTSCentralW*>(central)->mode() : nullptr;
        return mode;
    }
    // An interface of the mode, held until release().
    template <class T>
    T* get(const sapi::IID& iid) {
        void* out = nullptr;
        EXPECT_EQ(central->QueryInterface(iid, &out), plat::S_OK);
        held_.push_back(static_cast<sapi::IUnknown*>(out));
        return static_cast<T*>(out);
    }
    void release() {
        if (!central) return;
        pump.pumpUntil([&] { return audio->waitPlayed(0); }, 20000);
        for (sapi::IUnknown* i : held_) i->Release();
        held_.clear();
        central->Release();
        central = nullptr;
        mode = nullptr;
    }
    // Handles what is posted to the test's thread.
    void drain() { pump.pumpUntil([] { return false; }, 20); }

    Fake fake;
    sapihost::WindowPump pump{testModule("vcfakemgr")};
    sapihost::RecordingAudio* audio = new sapihost::RecordingAudio();
    sapi::ITTSCentralW* central = nullptr;
    sapi::CMode* mode = nullptr;

private:
    std::vector<sapi::IUnknown*> held_;
};

}  // namespace sapitest
