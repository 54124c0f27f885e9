// The Swedish voice font under the contract tests: its data comes from the
// build's voice, registered per test.
#include <gtest/gtest.h>

#include "vc_test_env.h"
#include "vf_binding.h"
#include "voice_env.h"

void vfContractSetUp(const vctest::TestEnv&) {
    if (!vftest::voiceDataBuilt("sws11.ini")) GTEST_SKIP() << "the voices are not built";
    ASSERT_EQ(vftest::registerVoice(), 0);
}

// "hej världen" in the engine's Swedish phoneme code.
vftest::SpokenText vfContractText() { return {"#'hEj 'vzL-dEn#", 5, 6}; }

bool vfContractStripsMarks() { return true; }
