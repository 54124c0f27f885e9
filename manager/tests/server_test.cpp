// The library with the real server program: started from the registry,
// shared by two processes that connect together.
#include <gtest/gtest.h>

#include "mgr_test.h"
#include "vctts.h"

using namespace mgrtest;

namespace {

struct MgrLifecycleServer : ::testing::Test {
    vctest::TestEnv env;
    void SetUp() override {
        for (const char* module : {"VCENUC10", "VCENUG10", "VCENUT10", "VCDCT10", "VCENU1F1"}) registerModule(module);
        setServerCommand(std::string(VC_BIN_DIR) + "/VCSVR10");
    }
    void TearDown() override { endStartedServer(); }
};

TEST_F(MgrLifecycleServer, TwoClientsTogetherShareOneStartedServer) {
    ClientProcess a(1), b(1);
    const std::string la = a.line(), lb = b.line();
    EXPECT_TRUE((la == "ok 6000" && lb == "ok 6001") || (la == "ok 6001" && lb == "ok 6000")) << la << " / " << lb;
    const pid_t server = plat::findProcess("VCSVR10");
    EXPECT_GT(server, 0);
    // This process joins the same server and reads what it serves.
    int32_t h = 0;
    TtsSysInfo info{};
    ASSERT_EQ(TtsInitialize(&h, 0, &info), 0);
    EXPECT_EQ(h, 6002);
    EXPECT_EQ(plat::findProcess("VCSVR10"), server);
    ASSERT_GE(info.engineCount, 1);
    EXPECT_STREQ(info.engines[0].language, "American English");
    TtsVoiceInfo voices{};
    EXPECT_EQ(TtsGetVoiceInfoEx(1, &voices), 0);
    EXPECT_STREQ(voices.language, "American English");
    EXPECT_EQ(TtsSelectEngine(h, 1, 0), 0);
    TtsEngineInfo engine{};
    EXPECT_EQ(TtsGetCurrentEngineInfo(h, &engine), 0);
    EXPECT_EQ(engine.engineIndex, 1);
    EXPECT_EQ(TtsUninitialize(h), 0);
    EXPECT_EQ(a.finish(), "closed 0");
    EXPECT_EQ(b.finish(), "closed 0");
}

}  // namespace
