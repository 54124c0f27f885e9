// The voice fonts of the build under the contract tests (VF_CONTRACT_CODE
// names the voice): the data comes from the build's voice, registered per
// test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "vc_test_env.h"
#include "vf_binding.h"
#include "voice_env.h"

namespace {

struct ContractVoice {
    const char* code;
    const char* ini;
    vftest::SpokenText text;  // two words in the engine's phoneme code
};

const ContractVoice kVoices[] = {
    {"ENU", "enu11.ini", {"#h$-'lo 'wJld#", 7, 8}},       // hello world
    {"ITI", "iti11.ini", {"#'tSa-o 'mon-do#", 7, 8}},     // ciao mondo
    {"SWS", "sws11.ini", {"#'hEj 'vzL-dEn#", 5, 6}},      // hej världen
    {"FRF", "frf11.ini", {"#b\x93-'Zur 'm\x93" "d#", 8, 9}},  // bonjour monde
    {"SPE", "spe11.ini", {"#'o-la 'mun-do#", 6, 7}},      // hola mundo
    {"DUB", "dub11.ini", {"#hA-'lo 'we-r$lt#", 7, 8}},    // hallo wereld
};

const ContractVoice& voice() {
    for (const ContractVoice& v : kVoices)
        if (std::strcmp(v.code, VF_CONTRACT_CODE) == 0) return v;
    std::abort();
}

}  // namespace

void vfContractSetUp(const vctest::TestEnv&) {
    if (!vftest::voiceDataBuilt(voice().ini)) GTEST_SKIP() << "the voices are not built";
    ASSERT_EQ(vftest::registerVoice(), 0);
}

vftest::SpokenText vfContractText() { return voice().text; }

bool vfContractStripsMarks() { return true; }
