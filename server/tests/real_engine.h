#pragma once
// What the real language control engines get in the server tests: the
// recording grapheme-to-phoneme module, the test voice font and the
// scripted text preprocessor.
#include <cstring>
#include <string>

#include "lce/engine.h"
#include "testdict_fixture.h"

namespace servertest {

inline TtsPassInfo TestPassInfo() {
    TtsPassInfo pass{};
    auto put = [](char* field, size_t n, const std::string& text) { strncpy(field, text.c_str(), n - 1); };
    put(pass.g2pPath, sizeof pass.g2pPath, lcetest::testModule("lcerecg2p"));
    put(pass.vfPaths[0], sizeof pass.vfPaths[0], lcetest::testModule("lcetestvf"));
    put(pass.ppNames[0], sizeof pass.ppNames[0], "script");
    put(pass.ppPaths[0], sizeof pass.ppPaths[0], lcetest::testModule("lcescripttpp"));
    pass.vfCount = 1;
    pass.ppCount = 1;
    return pass;
}

}  // namespace servertest
