// The American English voice font under the contract tests: its data comes
// from the build's voice, registered per test.
#include <gtest/gtest.h>

#include "voice_env.h"
#include "vc_test_env.h"
#include "vf_binding.h"

void vfContractSetUp(const vctest::TestEnv&) {
    if (!vftest::voiceDataBuilt("enu11.ini")) GTEST_SKIP() << "the voices are not built";
    ASSERT_EQ(vftest::registerVoice(), 0);
}

// "hello world" in the engine's American English phoneme code.
vftest::SpokenText vfContractText() { return {"#h$-'lo 'wJld#", 7, 8}; }

bool vfContractStripsMarks() { return true; }
