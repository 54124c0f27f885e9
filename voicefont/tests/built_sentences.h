#pragma once
// A voice case's sentence file built by the voice builder into a folder of
// its own (no carriers), and the recordings that build lists.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "enu_voice.h"
#include "voicebuild/voice_builder.h"

namespace vftest {

inline void BuildSentences(const VoiceCase& c, const std::string& dir, std::vector<Recording>* out) {
    voicebuild::BuildOptions options;
    options.corpus = std::string(VC_SOURCE_DIR) + "/voicefont/tests/data/" + c.sentences;
    options.carriers = false;
    options.minCoverage = 0;
    voicebuild::BuildReport report;
    std::string error;
    ASSERT_TRUE(voicebuild::BuildVoiceData(std::string(VC_SOURCE_DIR) + "/voicefont/data/" + c.voice.source, dir,
                                           options, &report, &error))
        << error;
    *out = recordings(dir, c.voice);
}

}  // namespace vftest
