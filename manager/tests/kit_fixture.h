#pragma once
// The set-up of the tests that run the real server program with the
// American English engine and voice: the modules go into the test's own
// registry, the server starts from the build, and whatever the test left
// (its instance, the device it chose, the server) is gone afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "mgr_test.h"
#include "vctts.h"

namespace mgrtest {

template <class Base = ::testing::Test>
struct RealEnglishKit : Base {
    vctest::TestEnv env;  // registry and runtime folder of this test alone
    int32_t h = 0;        // an instance the test opened, closed at the end

    void SetUp() override {
        if (!std::ifstream(std::string(VC_BIN_DIR) + "/ini/enu11.ini").good())
            GTEST_SKIP() << "the American English voice data was not built";
        for (const char* module : {"VCENUC10", "VCENUG10", "VCENUT10", "VCDCT10", "VCENU1F1"}) registerModule(module);
        setServerCommand(std::string(VC_BIN_DIR) + "/VCSVR10");
    }
    void TearDown() override {
        if (h) TtsUninitialize(h);
        unsetenv("VC_WAVEOUT");
        endStartedServer();
    }
};

// An English instance that speaks asynchronously and hands every event to
// the callback (which may then see the instance before this returns).
inline void openAsyncEnglish(int32_t* h, TtsCallbackProc callback) {
    TtsSysInfo info{};
    ASSERT_EQ(TtsInitialize(h, 0, &info), 0);
    ASSERT_EQ(TtsSelectEngine(*h, 1, 0), 0);
    ASSERT_EQ(TtsSetSystemMode(*h, TTS_MODE_ASYNCHRONOUS), 0);
    ASSERT_EQ(TtsSetCallback(*h, 0x1FFF, callback), 0);
}

}  // namespace mgrtest
