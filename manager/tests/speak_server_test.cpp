// Speaking and sound files with the real server program and the American
// English engine: what a new user tries first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "english_kit.h"
#include "mgr_test.h"
#include "vctts.h"

using namespace mgrtest;

namespace {

std::vector<uint8_t> readAll(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// A 16-bit mono WAV at 11025 Hz whose sizes agree with the file's length;
// the number of samples.
uint32_t checkWav(const std::string& path) {
    const std::vector<uint8_t> b = readAll(path);
    EXPECT_GE(b.size(), 44u) << path;
    if (b.size() < 44) return 0;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 24), 11025u);
    EXPECT_EQ(b[34], 16);
    EXPECT_EQ(le32(b, 40), b.size() - 44);
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    return static_cast<uint32_t>((b.size() - 44) / 2);
}

struct MgrSpeakServer : EnglishKit {};

TEST_F(MgrSpeakServer, ChannelOneSpeaksIntoTheFileOfTheWaveOutBackend) {
    const std::string path = env.path("hello.wav");
    setenv("VC_WAVEOUT", ("file:" + path).c_str(), 1);
    int32_t reserved = 0;
    ASSERT_EQ(TtsSpeakText(h, 1, "Hello world", 11, 0, &reserved), 0);
    EXPECT_GT(checkWav(path), 11025u / 4) << "a quarter of a second of speech at least";
}

TEST_F(MgrSpeakServer, TheSameTextGoesIntoAWavFileOfItsOwn) {
    const std::string path = env.path("hello2.wav");
    int32_t flag = 0;
    ASSERT_EQ(TtsGenPcmFile(h, "Hello world", 11, path.c_str(), 4, 0, 0, &flag), 0);
    EXPECT_GT(checkWav(path), 11025u / 4);
}

}  // namespace
