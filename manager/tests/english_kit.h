#pragma once
// The fixture of the tests that speak through the library's exports with
// the real server program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "mgr_test.h"
#include "vctts.h"

namespace mgrtest {

// A client of the real server program (started through the registry) with
// the American English engine selected.
struct EnglishKit : ::testing::Test {
    vctest::TestEnv env;
    int32_t h = 0;
    void SetUp() override {
        for (const char* module : {"VCENUC10", "VCENUG10", "VCENUT10", "VCDCT10", "VCENU1F1"}) registerModule(module);
        setServerCommand(std::string(VC_BIN_DIR) + "/VCSVR10");
        TtsSysInfo info{};
        ASSERT_EQ(TtsInitialize(&h, 0, &info), 0);
        ASSERT_EQ(TtsSelectEngine(h, 1, 0), 0);
    }
    void TearDown() override {
        if (h) TtsUninitialize(h);
        unsetenv("VC_WAVEOUT");
        endStartedServer();
    }
};

}  // namespace mgrtest
