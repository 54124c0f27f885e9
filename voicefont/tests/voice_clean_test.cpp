// What a listener hears on the voices as the build makes them: everyday
// sentences (commas, yes/no questions, endings in each phone class) that the
// builder transcribes from the real source, spoken by the built voice: no
// loud burst, no click, no full-scale sample at the top volume. The built
// databases hold no clipped stretch and no click, and the build report says
// what it repaired (skipped when the voices are not built).
#include <algorithm>
#include <cmath>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "built_sentences.h"
#include "enu_voice.h"
#include "synthesis_fixture.h"
#include "vc_test_env.h"
#include "voicebuild/voice_builder.h"

namespace {

constexpr uint32_t kRate = 11025;
constexpr size_t kWindow = kRate / 50;      // 20 ms

// 20 ms windows louder than -8 dBFS RMS.
size_t loudWindows(const std::vector<int16_t>& s) {
    size_t n = 0;
    for (size_t at = 0; at + kWindow <= s.size(); at += kWindow / 2) {
        double e = 0;
        for (size_t i = at; i < at + kWindow; ++i) e += double(s[i]) * s[i];
        n += 10.0 * std::log10(e / double(kWindow) / (32768.0 * 32768.0) + 1e-12) > -8.0;
    }
    return n;
}

// Single samples far off the line through their neighbours, where the
// signal's own steps are small.
size_t impulses(const std::vector<int16_t>& s) {
    size_t n = 0;
    for (size_t i = 4; i + 4 < s.size(); ++i) {
        const double off = std::fabs(s[i] - 0.5 * (double(s[i - 1]) + s[i + 1]));
        if (off < 4000) continue;
        double steps = 0;
        for (size_t k = i - 4; k < i - 1; ++k) steps += std::abs(s[k + 1] - s[k]);
        for (size_t k = i + 1; k < i + 4; ++k) steps += std::abs(s[k + 1] - s[k]);
        n += off > 10.0 * steps / 6.0;
    }
    return n;
}

using CleanSpeech = vftest::BuiltVoiceTest;

TEST_P(CleanSpeech, EverydaySentencesSoundClean) {
    vctest::TestEnv env;
    std::vector<vftest::Recording> sentences;
    ASSERT_NO_FATAL_FAILURE(vftest::BuildSentences(GetParam(), env.path("fresh"), &sentences));
    ASSERT_EQ(sentences.size(), 7u);

    vftest::Session session(VfSessionCreate(record->context, voice().build));
    ASSERT_TRUE(session);
    size_t questions = 0;
    for (const vftest::Recording& r : sentences) {
        SCOPED_TRACE(r.text + " " + r.synthesis);
        ASSERT_EQ(VfSessionSetVolume(session.get(), 8), 1);
        ASSERT_EQ(VfSessionSetInput(session.get(), r.synthesis), 1);
        const vftest::UnitPcm pcm = vftest::generate(session.get(), nullptr);
        ASSERT_TRUE(pcm.ended);
        ASSERT_GT(pcm.samples.size(), kRate / 2);
        EXPECT_EQ(loudWindows(pcm.samples), 0u);
        EXPECT_EQ(impulses(pcm.samples), 0u);
        questions += r.synthesis.rfind("\\TQ\\", 0) == 0;
        // The top volume amplifies without reaching full scale.
        ASSERT_EQ(VfSessionSetVolume(session.get(), 9), 1);
        ASSERT_EQ(VfSessionSetInput(session.get(), r.synthesis), 1);
        const vftest::UnitPcm loud = vftest::generate(session.get(), nullptr);
        ASSERT_TRUE(loud.ended);
        EXPECT_EQ(std::count_if(loud.samples.begin(), loud.samples.end(), [](int16_t v) { return std::abs(v) >= 32767; }),
                  0);
    }
    EXPECT_GE(questions, 1u);
}

TEST_P(CleanSpeech, DatabasesHoldNoClippedStretchOrClick) {
    size_t seen = 0;
    for (const vftest::Recording& r : vftest::recordings(vftest::kBin, voice())) {
        const std::vector<int16_t> s = vftest::recordingSamples(record->context, r);
        ASSERT_FALSE(s.empty()) << r.text;
        EXPECT_EQ(voicebuild::ClippedWindows(s, kRate, voicebuild::kLevelledFullScale), 0u) << r.text;
        EXPECT_EQ(impulses(s), 0u) << r.text;
        ++seen;
    }
    EXPECT_GT(seen, 20u);
    // The build report says what was refused, repaired and stood in for.
    std::ifstream in(vftest::kBin + "/" + voice().folder + "/report.txt");
    std::stringstream report;
    report << in.rdbuf();
    for (const char* line : {"recordings refused as clipped", "recordings whose clipped peaks were rebuilt",
                             "recordings whose clipped stretches were brought down", "clicks replaced:",
                             "spoken from stand-ins, with how often"})
        EXPECT_NE(report.str().find(line), std::string::npos) << line;
}

// The stand-ins a listener heard ("spel" with a j tail, "loi" as "lyoi"):
// the voices record those pairs now.
TEST(VoiceStandIns, HeardStandInsAreRecorded) {
    struct Case {
        vftest::BuiltVoice voice;
        const char* pair;
    };
    for (const Case& c : {Case{vftest::kDubVoice, "[l #]"}, Case{vftest::kDubVoice, "[l f]"},
                          Case{vftest::kDubVoice, "[l r]"}, Case{vftest::kFrfVoice, "[l w]"}}) {
        if (!vftest::enuVoiceBuilt(c.voice)) GTEST_SKIP() << "the voices are not built";
        std::ifstream in(vftest::kBin + "/" + c.voice.folder + "/report.txt");
        std::string line;
        size_t lines = 0;
        while (std::getline(in, line))
            if (line.rfind("pairs no recording holds:", 0) == 0 || line.rfind("pairs it writes that", 0) == 0) {
                EXPECT_EQ(line.find(c.pair), std::string::npos) << c.voice.folder << ": " << line;
                ++lines;
            }
        EXPECT_EQ(lines, 2u) << c.voice.folder;
    }
}

INSTANTIATE_TEST_SUITE_P(Voices, CleanSpeech,
                         ::testing::Values(vftest::VoiceCase{"Enu", vftest::kEnuVoice, "clean_enu.txt"},
                                           vftest::VoiceCase{"Iti", vftest::kItiVoice, "clean_iti.txt"},
                                           vftest::VoiceCase{"Sws", vftest::kSwsVoice, "clean_sws.txt"},
                                           vftest::VoiceCase{"Frf", vftest::kFrfVoice, "clean_frf.txt"},
                                           vftest::VoiceCase{"Spe", vftest::kSpeVoice, "clean_spe.txt"},
                                           vftest::VoiceCase{"Dub", vftest::kDubVoice, "clean_dub.txt"}),
                         [](const ::testing::TestParamInfo<vftest::VoiceCase>& i) { return std::string(i.param.name); });

}  // namespace
