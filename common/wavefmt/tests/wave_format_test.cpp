/*
 * Checks the sample converters and CWaveFile. The 8-bit and G.711 encoders are compared with
 * hand-picked codes and with separate reference encoders over every 16-bit sample. Written files
 * are read back to check header fields, byte order per kind, multi-pass writes, refused opens, and
 * that a file replaces an existing one only when complete.
 */
#include "wavefmt/wave_format.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "vc_test_env.h"

namespace {

// G.711 by the segment-end search, written apart from the encoder; negative
// magnitudes are the plain negation.
int searchSegment(int value, const int* ends) {
    // Returns the first segment whose end is at least value, or 8 when value lies above all of
    // them.
    for (int i = 0; i < 8; ++i)
        if (value <= ends[i]) return i;
    return 8;
}

// Expects a sample already shifted right by 3. For example, 0 lands in segment 0 and 0 ^ 0xD5
// gives 0xD5, while -1 has magnitude 1 and the mask 0x55 gives 0x55.
uint8_t refALaw(int16_t shifted) {
    static const int kEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    const int mask = shifted >= 0 ? 0xD5 : 0x55;
    const int m = shifted >= 0 ? shifted : -shifted;
    const int seg = searchSegment(m, kEnds);
    if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    int aval = seg << 4;
    aval |= seg < 2 ? (m >> 1) & 0xF : (m >> seg) & 0xF;
    return static_cast<uint8_t>(aval ^ mask);
}

// Expects a sample already shifted right by 2, clips it to 8159 and adds the bias 33. For example,
// 32767 >> 2 = 8191 clips to 8159, and adding 33 gives 8192, which is past every end, so the
// result is 0x7F ^ 0xFF = 0x80.
uint8_t refMuLaw(int16_t shifted) {
    static const int kEnds[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
    const int mask = shifted >= 0 ? 0xFF : 0x7F;
    int m = shifted >= 0 ? shifted : -shifted;
    if (m > 8159) m = 8159;
    m += 33;
    const int seg = searchSegment(m, kEnds);
    if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    return static_cast<uint8_t>(((seg << 4) | ((m >> (seg + 1)) & 0xF)) ^ mask);
}

uint32_t le32(const std::string& s, size_t at) {
    // The top byte is widened before the 24-bit shift so that a byte of 0x80 or more does not
    // reach int's sign bit.
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}
uint32_t le16(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8;
}

TEST(WaveFormat, EightBitSamples) {
    // Since s / 256 truncates toward zero, -255 gives 127 and -256 gives 126, and -32768 would
    // give -1, which is clamped to 0.
    const struct { int16_t in; uint8_t out; } cases[] = {
        {0, 127}, {32767, 254}, {-32767, 0}, {-32768, 0}, {255, 127}, {256, 128}, {-255, 127}, {-256, 126},
    };
    for (const auto& c : cases) EXPECT_EQ(Pcm8Sample(c.in), c.out) << c.in;
}

TEST(WaveFormat, EdgeCodes) {
    const struct { int16_t sample; uint8_t alaw, mulaw; } cases[] = {
        {0, 0xD5, 0xFF}, {-8, 0x55, 0x7E}, {-16, 0x54, 0x7D}, {32767, 0xAA, 0x80}, {-32768, 0x2A, 0x00},
    };
    for (const auto& c : cases) {
        int16_t a = c.sample, m = c.sample;
        // The samples are shifted the way Write shifts them: by 3 for A-law and by 2 for mu-law.
        // For example, 32767 becomes 4095 for A-law, which lands in segment 7 with value 15, and
        // 0xFF ^ 0x55 gives 0xAA.
        ShiftSamples(&a, 1, 3);
        ShiftSamples(&m, 1, 2);
        uint8_t code = 0;
        ALawEncode(0, &a, &code, 1);
        EXPECT_EQ(code, c.alaw) << c.sample;
        MuLawEncode(0, &m, &code, 1);
        EXPECT_EQ(code, c.mulaw) << c.sample;
    }
}

TEST(WaveFormat, EverySampleMatchesTheIndependentEncoders) {
    std::vector<int16_t> a, m;
    for (int s = -32768; s <= 32767; ++s) {
        a.push_back(static_cast<int16_t>(s));
        m.push_back(static_cast<int16_t>(s));
    }
    ShiftSamples(a.data(), a.size(), 3);
    ShiftSamples(m.data(), m.size(), 2);
    std::vector<uint8_t> ac(a.size()), mc(m.size());
    ALawEncode(0, a.data(), ac.data(), a.size());
    MuLawEncode(0, m.data(), mc.data(), m.size());
    int bad = 0;
    // Reports at most five mismatches, each as the original sample i - 32768.
    for (size_t i = 0; i < a.size() && bad < 5; ++i) {
        if (ac[i] != refALaw(a[i]) || mc[i] != refMuLaw(m[i])) {
            ++bad;
            ADD_FAILURE() << "sample " << static_cast<int>(i) - 32768;
        }
    }
}

TEST(WaveFormat, ByteSwapFlagSwapsCodesInPairs) {
    const int16_t s[3] = {0, -1, 0};
    uint8_t codes[3];
    ALawEncode(1, s, codes, 3);
    // Unswapped, the codes would be D5 55 D5; only the first pair is swapped.
    EXPECT_EQ(codes[0], 0x55);
    EXPECT_EQ(codes[1], 0xD5);
    EXPECT_EQ(codes[2], 0xD5);  // the odd last code stays
}

class WaveFileTest : public ::testing::Test {
protected:
    vctest::TestEnv env;
    // Code 11 is the 11025-per-second rate; the inner scope destroys the file, which completes the
    // header and moves the file into place before it is read.
    std::string write(int32_t kind, int32_t swap, std::vector<int16_t> samples, int32_t code = 11) {
        const std::string path = env.path("out.snd");
        {
            CWaveFile f;
            EXPECT_EQ(f.Open(path.c_str(), kind, code, swap), 0);
            EXPECT_EQ(f.Write(samples.data(), samples.size()), 0);
        }
        return vctest::readFile(path);
    }
};

TEST_F(WaveFileTest, SixteenBitWavOfOneThousandSamples) {
    std::vector<int16_t> samples(1000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 61 - 30000);
    const std::string f = write(kWaveWav16, 0, samples);
    // The file is 44 header bytes plus 1000 samples times 2; the RIFF size is the file size minus
    // 8, and the byte rate is 11025 times 2.
    ASSERT_EQ(f.size(), 2044u);
    EXPECT_EQ(f.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(f, 4), 2036u);
    EXPECT_EQ(f.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(f, 16), 16u);
    EXPECT_EQ(le16(f, 20), 1u);
    EXPECT_EQ(le16(f, 22), 1u);
    EXPECT_EQ(le32(f, 24), 11025u);
    EXPECT_EQ(le32(f, 28), 22050u);
    EXPECT_EQ(le16(f, 32), 2u);
    EXPECT_EQ(le16(f, 34), 16u);
    EXPECT_EQ(f.substr(36, 4), "data");
    EXPECT_EQ(le32(f, 40), 2000u);
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(static_cast<int16_t>(le16(f, 44 + 2 * i)), static_cast<int16_t>(i * 61 - 30000)) << i;
}

TEST_F(WaveFileTest, KindsAndSwap) {
    const std::vector<int16_t> s = {0x1234, -32768, 32767};
    // Kind 4 swapped: data high byte first, header still little-endian.
    std::string f = write(kWaveWav16, 1, s);
    ASSERT_EQ(f.size(), 50u);
    EXPECT_EQ(le32(f, 40), 6u);
    EXPECT_EQ(f.substr(44), std::string("\x12\x34\x80\x00\x7f\xff", 6));
    f = write(kWaveRaw16, 0, s);
    EXPECT_EQ(f, std::string("\x34\x12\x00\x80\xff\x7f", 6));
    f = write(kWaveRawMuLaw, 0, s);
    EXPECT_EQ(f.size(), 3u);
    // These are the mu-law codes for -32768 and 32767; the first byte is not checked.
    EXPECT_EQ(static_cast<uint8_t>(f[1]), 0x00);
    EXPECT_EQ(static_cast<uint8_t>(f[2]), 0x80);
    f = write(kWaveRawALaw, 0, s);
    EXPECT_EQ(f.substr(1), "\x2a\xaa");
    f = write(kWaveWav8, 0, s);
    ASSERT_EQ(f.size(), 47u);
    EXPECT_EQ(le32(f, 4), 39u);
    EXPECT_EQ(le32(f, 28), 11025u);
    EXPECT_EQ(le16(f, 32), 1u);
    EXPECT_EQ(le16(f, 34), 8u);
    // Since 0x1234 / 256 = 18, the first sample gives 127 + 18 = 0x91; -32768 gives 0 and 32767
    // gives 254.
    EXPECT_EQ(f.substr(44), std::string("\x91\x00\xfe", 3));
    // Kind 7 gets no header and no data, yet the empty file is still put in place.
    f = write(7, 0, s);  // an unknown kind writes nothing
    EXPECT_TRUE(f.empty());
}

TEST_F(WaveFileTest, LongOneByteWritesGoInSeveralPasses) {
    // The 25000 samples exceed the 10200-byte conversion buffer, so they go out in three passes;
    // 512 / 256 = 2 gives 0x81.
    std::vector<int16_t> s(25000, 512);
    const std::string f = write(kWaveWav8, 0, s);
    ASSERT_EQ(f.size(), 44u + 25000u);
    EXPECT_EQ(le32(f, 40), 25000u);
    EXPECT_EQ(f.find_first_not_of('\x81', 44), std::string::npos);
}

TEST_F(WaveFileTest, RefusedOpens) {
    const std::string path = env.path("keep.wav");
    vctest::writeFile(path, "old");
    CWaveFile f;
    // Code 9 has no rate, so the call fails before the path is touched.
    EXPECT_EQ(f.Open(path.c_str(), kWaveWav16, 9, 0), -15);
    EXPECT_EQ(vctest::readFile(path), "old");  // neither emptied
    struct stat st;
    CWaveFile g;
    EXPECT_EQ(g.Open(env.path("new.wav").c_str(), kWaveWav16, 9, 0), -15);
    EXPECT_NE(stat(env.path("new.wav").c_str(), &st), 0);  // nor created
    CWaveFile h;
    EXPECT_EQ(h.Open(env.path("no/such/dir.wav").c_str(), kWaveWav16, 11, 0), -2);
}

// The file is written beside its path: what was there stays until the new
// one is whole, and a path that is no regular file is refused untouched.
TEST_F(WaveFileTest, AFileIsReplacedOnlyWhenComplete) {
    const std::string path = env.path("keep.wav"), fifo = env.path("fifo.wav");
    vctest::writeFile(path, "old");
    std::vector<int16_t> s(100, 7);
    {
        CWaveFile f;
        ASSERT_EQ(f.Open(path.c_str(), kWaveWav16, 11, 0), 0);
        EXPECT_EQ(f.Write(s.data(), s.size()), 0);
        // While writing is in progress, the old content remains at the path.
        EXPECT_EQ(vctest::readFile(path), "old");
    }
    // The file appears at the path only on destruction: 44 bytes plus 100 samples times 2.
    EXPECT_EQ(vctest::readFile(path).size(), 244u);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CWaveFile g;
    EXPECT_EQ(g.Open(fifo.c_str(), kWaveWav16, 11, 0), -2);
    CWaveFile h;
    EXPECT_EQ(h.Open(env.path("").c_str(), kWaveWav16, 11, 0), -2);
    struct stat st {};
    EXPECT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
