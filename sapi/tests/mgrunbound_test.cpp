#include <gtest/gtest.h>

#include <cstdlib>

#include "sapi/mgrobject.h"
#include "sapi/modetable.h"
#include "vc_test_env.h"

using namespace sapi;

// Without a manager library the module still comes up: every call reports
// the failure and no mode is offered.
TEST(MgrUnbound, EveryCallFailsCleanly) {
    vctest::TestEnv env;
    setenv("VC_SAPI_MANAGER", env.path("libVCMGR10.so").c_str(), 1);
    EXPECT_EQ(managerImports(), nullptr);
    EXPECT_NE(managerImportError().find("cannot load"), std::string::npos);

    CreateMgrSingleton();
    ttsMgrObject* mgr = GetMgrSingleton();
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(MgrSingletonInstance(), 0);
    EXPECT_EQ(modeTable().count, 0);
    TtsVoiceInfo voices;
    EXPECT_EQ(mgr->GetVoiceInfoEx(1, &voices), kMgrNotBound);
    EXPECT_EQ(mgr->SelectEngine(6001, 1, 0), kMgrNotBound);
    EXPECT_EQ(mgr->SelectVoice(6001, 1), 0);  // answers 0 whatever happens

    TTSMODEINFOA criteria{}, found{};
    EXPECT_EQ(FindModeA(&criteria, nullptr, &found), kNoModeFound);
    DestroyMgrSingleton();
}
