// The speech codec's decoder: interface results, frame fields, lag rules,
// tables and the segment reads with their lead-in.
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vc_test_env.h"
#include "voicefont/wl147.h"
#include "voicebuild/wl147_encode.h"

namespace {

// Owns one opened decoder for a test: the constructor's Open result is kept in rc rather than
// asserted, so a test can check it, and the destructor closes only when that result was 0.
struct Decoder {
    Wl147OpenInfo info;
    int32_t rc;
    explicit Decoder(uint32_t format = kWl147VoiceFormat) : rc(Wl147Open(format, 0, &info)) {}
    ~Decoder() {
        // Closing only after a successful open keeps a failed open's info.decoder away from
        // Wl147Close.
        if (rc == 0) Wl147Close(info.decoder);
    }
};

TEST(Wl147Codec, InfoAndErrorTexts) {
    Wl147CodecInfo ci;
    ASSERT_EQ(Wl147GetInfo(&ci), 0);
    EXPECT_EQ(ci.formats, 0x62102u);
    EXPECT_EQ(ci.options, 0u);
    EXPECT_EQ(ci.version, 0x50001u);
    EXPECT_STREQ(ci.shortName, "WL147");
    EXPECT_STREQ(ci.longName, "Wavelore(TM)147 Codec (7-14.7-16 kbps, 8-11-12 kHz)");
    // A null info pointer gives code 3, which the table below maps to the invalid-pointer text.
    EXPECT_EQ(Wl147GetInfo(nullptr), 3);
    // The texts are pinned exactly as the decoder returns them, leading space included; index k is
    // the text for code k.
    const char* texts[] = {" Function terminated succesfully.", " Something went wrong.",
                           " Invalid handle passed to function.", " Invalid pointer passed to function.",
                           " Bad argument passed to function.", " Memory allocation error.",
                           " Functionality not supported.", " Functionality not yet implemented.", " Busy.",
                           " Format not supported.", " Option not supported.", " Need more data to proceed."};
    // Codes 0 to 11 index the table; 12 and negative codes both fall to the common unknown text.
    for (int code = 0; code < 12; ++code) EXPECT_STREQ(Wl147ErrorText(code), texts[code]) << code;
    EXPECT_STREQ(Wl147ErrorText(12), "Unknown error");
    EXPECT_STREQ(Wl147ErrorText(-1), "Unknown error");
}

// Open answers 0 for a format it takes, 9 for one it refuses, 10 for nonzero options and 3 for a
// null info pointer, matching the error-text indices.
TEST(Wl147Codec, OpenChecksFormatAndOptions) {
    struct Case {
        uint32_t format, options;
        int32_t rc;
    };
    const Case cases[] = {
        {0x22102, 0, 0}, {0x42102, 0, 0}, {0x10000, 0, 9}, {0x32102, 0, 9},
        {0, 0, 9},       {0x02102, 0, 9}, {0x62102, 0, 9}, {0x22102, 1, 10},
    };
    for (const Case& c : cases) {
        Wl147OpenInfo info;
        const int32_t rc = Wl147Open(c.format, c.options, &info);
        EXPECT_EQ(rc, c.rc) << std::hex << c.format;
        // Only a decoder that opened is closed, and its close must report 0.
        if (rc == 0) {
            EXPECT_EQ(Wl147Close(info.decoder), 0);
        }
    }
    EXPECT_EQ(Wl147Open(kWl147VoiceFormat, 0, nullptr), 3);

    Decoder d;
    ASSERT_EQ(d.rc, 0);
    EXPECT_NE(d.info.decoder, nullptr);
    EXPECT_EQ(d.info.reserved, 0);
    EXPECT_EQ(d.info.bitRate, 14700);
    EXPECT_EQ(d.info.bitRateMax, 14700);
    // Frame sizes are in bytes: 480 output bytes are 240 16-bit samples, and each coded frame is
    // 40 bytes.
    EXPECT_EQ(d.info.delayBytes, 296);
    EXPECT_EQ(d.info.outFrameBytes, 480);
    EXPECT_EQ(d.info.inFrameBytes, 40);
    EXPECT_EQ(d.info.inFrameBytesF, 40.0f);
    // The 0x42102 format opens at 16000 bit/s but keeps the same delay.
    Decoder fast(0x42102);
    EXPECT_EQ(fast.info.bitRate, 16000);
    EXPECT_EQ(fast.info.delayBytes, 296);

    // Without the 16-bit bit the output is 8-bit: the 16-bit sample shifted
    // right by 8, plus 128.
    Decoder narrow(0x20102), wide;
    // The narrow decoder writes one byte per sample, so its frame is 240 bytes.
    ASSERT_EQ(narrow.rc, 0);
    EXPECT_EQ(narrow.info.outFrameBytes, 240);
    // A fixed seed keeps the random frames the same on every run.
    std::mt19937 rng(8);
    for (int k = 0; k < 5; ++k) {
        uint8_t frame[40], out8[240];
        int16_t out16[240];
        for (uint8_t& b : frame) b = uint8_t(rng());
        uint32_t in = 40, bytes8 = 240, bytes16 = 480;
        ASSERT_EQ(Wl147DecodeFrame(narrow.info.decoder, 0, frame, &in, out8, &bytes8), 0);
        // Both decoders start fresh and get the same frames in the same order, so their states
        // stay in step and each narrow sample can be compared with its wide twin.
        ASSERT_EQ(Wl147DecodeFrame(wide.info.decoder, 0, frame, &in, out16, &bytes16), 0);
        EXPECT_EQ(bytes8, 240u);
        // Worked case: a wide sample of -256 shifts to -1, and adding 128 gives the narrow byte
        // 127.
        for (int n = 0; n < 240; ++n) ASSERT_EQ(out8[n], uint8_t((out16[n] >> 8) + 128)) << n;
    }
}

TEST(Wl147Codec, DecodeFrameResults) {
    Decoder d, fast(0x42102);
    ASSERT_EQ(d.rc, 0);
    // One spare byte and one spare sample let the case that offers 41 input bytes and 482 output
    // bytes run without overrunning the buffers.
    uint8_t frame[41] = {};
    int16_t pcm[241];
    struct Case {
        Wl147Decoder* decoder;
        uint32_t options, in, out;
        bool nullFrame;
        int32_t rc;
    };
    // A pointer that never came from Open, used to check that the handle is validated.
    Wl147Decoder* stray = reinterpret_cast<Wl147Decoder*>(&frame[0]);
    // Too little input gives 11, too small an output 4, options 10, a null frame 3, stray or null
    // handles 2, the 0x42102 decoder 6; larger buffers than needed succeed.
    const Case cases[] = {
        {d.info.decoder, 0, 39, 480, false, 11},   {d.info.decoder, 0, 40, 479, false, 4},
        {d.info.decoder, 1, 40, 480, false, 10},   {d.info.decoder, 0, 40, 480, true, 3},
        {stray, 0, 40, 480, false, 2},             {nullptr, 0, 40, 480, false, 2},
        {fast.info.decoder, 0, 40, 480, false, 6}, {d.info.decoder, 0, 41, 482, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t in = c.in, out = c.out;
        EXPECT_EQ(Wl147DecodeFrame(c.decoder, c.options, c.nullFrame ? nullptr : frame, &in, pcm, &out), c.rc)
            << "in " << c.in << " out " << c.out;
        // On success in and out are rewritten to exactly one frame's bytes consumed and written,
        // however much larger the offered sizes were.
        if (c.rc == 0) {
            EXPECT_EQ(in, 40u);
            EXPECT_EQ(out, 480u);
        }
    }
    EXPECT_EQ(Wl147Close(stray), 2);
    Wl147OpenInfo info;
    ASSERT_EQ(Wl147Open(kWl147VoiceFormat, 0, &info), 0);
    EXPECT_EQ(Wl147Close(info.decoder), 0);
    // A second close of the same handle is refused with 2, so a closed handle counts as invalid.
    EXPECT_EQ(Wl147Close(info.decoder), 2);
}

// Fields written bit by bit as the layout says: bit 0 unused, each byte from
// its least significant bit, each field from its least significant bit.
struct BitPacker {
    uint8_t bytes[40] = {};
    // Starts at 1 because bit 0 carries nothing. Worked: pos 9 sets bit 1 of byte 1.
    unsigned pos = 1;
    void put(unsigned v, int bits) {
        for (int j = 0; j < bits; ++j, ++pos)
            if ((v >> j) & 1u) bytes[pos / 8] = uint8_t(bytes[pos / 8] | (1u << (pos % 8)));
    }
};

TEST(Wl147Codec, FieldsUnpackAsPackedFieldByField) {
    std::mt19937 rng(51);
    for (int round = 0; round < 20; ++round) {
        Wl147Frame want;
        BitPacker p;
        for (int s = 0; s < 8; ++s) {
            // Each stage value is drawn within its own width from kWl147StageBits, so it fits its
            // field exactly.
            want.lsf[s] = uint8_t(rng() % (1u << kWl147StageBits[s]));
            p.put(want.lsf[s], kWl147StageBits[s]);
        }
        for (int k = 0; k < 5; ++k) {
            want.lagCode[k] = uint8_t(rng() % 256);
            want.lagDelta[k] = uint8_t(rng() % 4);
            p.put(want.lagCode[k], 8);
            p.put(want.lagDelta[k], 2);
        }
        for (int i = 0; i < 10; ++i) {
            want.gain[i] = uint16_t(rng() % 2048);
            want.sign[i] = uint8_t(rng() % 8);
            want.position[i] = uint16_t(rng() % 512);
            p.put(want.gain[i], 11);
            p.put(want.sign[i], 3);
            p.put(want.position[i], 9);
        }
        // 320 bits minus the unused bit 0, the 5 lag pairs of 10 bits and the 10 groups of 23 bits
        // leaves 38 bits for the eight stages, ending at bit 319.
        ASSERT_EQ(p.pos, 319u);  // one bit left over
        Wl147Frame got;
        Wl147Unpack(p.bytes, &got);
        EXPECT_EQ(0, std::memcmp(got.lsf, want.lsf, sizeof got.lsf));
        EXPECT_EQ(0, std::memcmp(got.lagCode, want.lagCode, sizeof got.lagCode));
        EXPECT_EQ(0, std::memcmp(got.lagDelta, want.lagDelta, sizeof got.lagDelta));
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(got.gain[i], want.gain[i]);
            EXPECT_EQ(got.sign[i], want.sign[i]);
            EXPECT_EQ(got.position[i], want.position[i]);
        }
        uint8_t packed[40];
        // Pack must give byte for byte what the hand packer built, so Pack and Unpack invert each
        // other on in-range fields.
        Wl147Pack(want, packed);
        EXPECT_EQ(0, std::memcmp(packed, p.bytes, 40));
    }
    // Bit 0 and the last bit carry nothing.
    uint8_t bytes[40] = {};
    // Bit 0 and bit 319 are set on their own; neither field next to them may pick them up.
    bytes[0] = 0x01;
    bytes[39] = 0x80;
    Wl147Frame f;
    Wl147Unpack(bytes, &f);
    EXPECT_EQ(f.lsf[0], 0);
    EXPECT_EQ(f.position[9], 0);
}

// Only the third code and delta pair is set, and it decides lags 4 and 5: the even lag is code
// plus 24, held at 200 from code 176 on; the odd lag lies near it by delta.
TEST(Wl147Codec, LagRules) {
    struct Case {
        uint8_t code;
        int even;
        int odd[4];  // deltas 0..3
    };
    const Case cases[] = {
        {0, 24, {24, 25, 26, 27}},      {1, 25, {24, 25, 26, 27}},      {2, 26, {24, 25, 26, 27}},
        {100, 124, {122, 123, 124, 125}}, {175, 199, {197, 198, 199, 200}}, {176, 200, {200, 200, 199, 198}},
        {177, 200, {200, 200, 199, 198}}, {255, 200, {200, 200, 199, 198}},
    };
    for (const Case& c : cases)
        for (int d = 0; d < 4; ++d) {
            Wl147Frame f;
            f.lagCode[2] = c.code;
            f.lagDelta[2] = uint8_t(d);
            int lags[10];
            Wl147Lags(f, lags);
            EXPECT_EQ(lags[4], c.even) << int(c.code);
            EXPECT_EQ(lags[5], c.odd[d]) << int(c.code) << " delta " << d;
        }
}

TEST(Wl147Codec, GainWordSelectsAdaptiveGainAndAmplitude) {
    struct Case {
        uint16_t word;
        float gain;
        float amplitude;
    };
    // Each word is written as a low part below 64 plus 64 times the rest: low 63 and 0 give the
    // two extreme gains, low 32 and 31 the two nearest zero.
    const Case cases[] = {{2047, 245.43f, 13500}, {0, -245.43f, 2}, {32 + 64 * 5, 0.1622f, 19},
                          {31, -0.1622f, 2},      {48 + 64 * 22, 0.9989f, 1000}};
    float history[kWl147History];
    // With a history of ones the adaptive part adds just the gain to every sample, so each pulse
    // sample is the gain plus or minus the amplitude.
    for (float& h : history) h = 1.0f;
    for (const Case& c : cases) {
        float out[24];
        // Position word 0: pulses at 0, 1 and 2; sign word 5: + - +.
        Wl147Excitation(history, 24, c.word, 5, 0, out);
        EXPECT_FLOAT_EQ(out[0], c.gain + c.amplitude) << c.word;
        EXPECT_FLOAT_EQ(out[1], c.gain - c.amplitude) << c.word;
        EXPECT_FLOAT_EQ(out[2], c.gain + c.amplitude) << c.word;
        // Sample 23 carries no pulse, so only the gain remains there.
        EXPECT_FLOAT_EQ(out[23], c.gain) << c.word;
    }
    // The 64-entry gain table is odd-symmetric: entry i is the negative of entry 63 - i.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(kWl147AdaptiveGains[i], -kWl147AdaptiveGains[63 - i]);
}

TEST(Wl147Codec, PulsePositionsAndAdaptiveRepeat) {
    struct Case {
        uint16_t word;
        int pos[3];
    };
    // Each 9-bit word gives three pulse positions within the 24 samples; the cases pin the mapping
    // at both ends and in between.
    const Case cases[] = {{0, {0, 1, 2}}, {7, {21, 22, 23}}, {7 + 8 * 7 + 64 * 7, {21, 19, 17}}, {1 + 8 * 3, {3, 13, 14}}};
    for (const Case& c : cases) {
        int p[3];
        Wl147PulsePositions(c.word, p);
        EXPECT_EQ(p[0], c.pos[0]) << c.word;
        EXPECT_EQ(p[1], c.pos[1]) << c.word;
        EXPECT_EQ(p[2], c.pos[2]) << c.word;
    }
    // The adaptive part starts lag samples back.
    float history[kWl147History];
    // A ramp history makes each output sample reveal which history index it was copied from.
    for (int i = 0; i < kWl147History; ++i) history[i] = float(i);
    float out[24];
    Wl147Excitation(history, 30, 63, 0, 7, out);  // pulses at 21..23
    // Output sample n is 245.43 times history[170 + n], thirty samples (the lag) before the
    // history's end, with 245.43 the gain of word 63.
    for (int n = 0; n < 21; ++n) EXPECT_FLOAT_EQ(out[n], 245.43f * float(170 + n)) << n;
}

// A(z) from line spectral frequencies: P(z) = A(z) + z^-17 A(1/z) vanishes
// at the odd-numbered ones and Q(z) = A(z) - z^-17 A(1/z) at the others.
TEST(Wl147Codec, LineSpectralFrequenciesToPredictor) {
    float flat[16], a[16];
    // Equally spaced frequencies at i times pi over 17 give a flat predictor, every coefficient
    // zero.
    for (int i = 0; i < 16; ++i) flat[i] = float(i + 1) * 3.14159265f / 17.0f;
    Wl147LsfToLpc(flat, a);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(a[k], 0.0f, 1e-4f) << k;

    const float lsf[16] = {0.12f, 0.25f, 0.41f, 0.55f, 0.73f, 0.95f, 1.12f, 1.38f,
                           1.52f, 1.77f, 1.93f, 2.18f, 2.36f, 2.57f, 2.77f, 2.96f};
    Wl147LsfToLpc(lsf, a);
    // Evaluates the magnitude of A(e^jw) plus sign times e^-17jw times A(e^-jw), so P for sign +1
    // and Q for -1.
    auto at = [&](double w, int sign) {
        std::complex<double> az = 1.0, ainv = 1.0;
        for (int k = 1; k <= 16; ++k) {
            az += double(a[k - 1]) * std::polar(1.0, -w * k);
            ainv += double(a[k - 1]) * std::polar(1.0, w * k);
        }
        return std::abs(az + double(sign) * std::polar(1.0, -17.0 * w) * ainv);
    };
    // Even indices are the first, third and following frequencies, the zeros of P; the 2e-3
    // tolerance allows for float coefficients.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(at(lsf[i], i % 2 == 0 ? 1 : -1), 0.0, 2e-3) << i;
}

// The trainer: every stage of the codebook, the same each run.
TEST(Wl147Codec, CodebookTrainingIsRepeatable) {
    std::mt19937 rng(5);
    std::normal_distribution<float> jitter(0, 0.03f);
    std::vector<vcvoice::LsfVector> vectors(600);
    for (auto& v : vectors)
        for (size_t k = 0; k < 16; ++k) v[k] = float(k + 1) * 3.14159f / 17.0f + jitter(rng);
    // Two trainings on the same vectors must agree exactly, so the trainer carries no state or
    // randomness between runs.
    const auto a = vcvoice::Wl147TrainCodebook(vectors), b = vcvoice::Wl147TrainCodebook(vectors);
    ASSERT_EQ(a.size(), size_t(kWl147CodebookVectors));
    EXPECT_EQ(a, b);
    const std::string source = vcvoice::Wl147CodebookSource(a, vectors.size());
    size_t rows = 0;
    // Rows are counted as occurrences of a four-space indent followed by a brace, so each codebook
    // row must be printed on its own line in that form.
    for (size_t at = source.find("    {"); at != std::string::npos; at = source.find("    {", at + 1)) ++rows;
    EXPECT_EQ(rows, size_t(kWl147CodebookVectors));
    EXPECT_NE(source.find("kWl147Codebook[kWl147CodebookVectors][kWl147Order]"), std::string::npos);
}

// ---- Segment reads ----

std::vector<int16_t> testSignal(size_t n) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 300);
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / 11025.0;
        // Peaks stay within about 4500 plus noise of standard deviation 300, far inside the 16-bit
        // range the cast needs.
        const double v = 3000 * std::sin(2 * 3.14159265 * 180 * t) + 1500 * std::sin(2 * 3.14159265 * 720 * t) +
                         noise(rng);
        s[i] = int16_t(v);
    }
    return s;
}

class Wl147Segment : public ::testing::Test {
protected:
    // The sample count is chosen so that length plus kWl147Delay fills exactly 30 frames of 240
    // samples, checked as 30 times 40 bytes below.
    void SetUp() override { coded = vcvoice::Wl147Encode(testSignal(30 * 240 - kWl147Delay)); }

    // Writes `bytes` and decodes n samples from s.
    int32_t decode(const std::vector<uint8_t>& bytes, uint32_t s, uint32_t* n, std::vector<int16_t>* out) {
        // Every call rewrites the same file, so a damaged copy never outlives its own decode.
        const std::string path = env.path("c.cod");
        vctest::writeFile(path, std::string(bytes.begin(), bytes.end()));
        FILE* f = std::fopen(path.c_str(), "rb");
        // 99 lies outside the decoder's codes and marks a file that failed to open.
        if (!f) return 99;
        // The output is zeroed to the requested size; n comes back as the count delivered.
        out->assign(*n, 0);
        const int32_t rc = Wl147DecodeSegment(f, s, n, out->data());
        std::fclose(f);
        return rc;
    }

    vctest::TestEnv env;
    std::vector<uint8_t> coded;
};

// The lead-in starts ten frames before the first wanted one: a damaged
// frame just before it changes nothing, one inside it changes the output.
TEST_F(Wl147Segment, LeadInStartsTenFramesBefore) {
    ASSERT_EQ(coded.size(), 30u * 40u);
    struct Case {
        uint32_t s;
        int firstFrame;
    };
    // The first frame read is ten before the frame holding s, held at 0. Worked: s = 25 * 240 + 10
    // lies in frame 25, so frame 15.
    const Case cases[] = {{25 * 240 + 10, 15}, {11 * 240, 1}, {10 * 240 + 239, 0}, {3 * 240, 0}};
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        std::vector<int16_t> clean, out;
        uint32_t n = 200;
        ASSERT_EQ(decode(coded, c.s, &n, &clean), 0);
        ASSERT_EQ(n, 200u);
        // The frame just before the lead-in must not change the output, the lead-in's first frame
        // must; frame -1 is skipped when the lead-in starts at 0.
        for (int frame : {c.firstFrame - 1, c.firstFrame}) {
            if (frame < 0) continue;
            std::vector<uint8_t> damaged = coded;
            for (int b = 0; b < 40; ++b) damaged[size_t(frame) * 40 + size_t(b)] = uint8_t(rng());
            n = 200;
            ASSERT_EQ(decode(damaged, c.s, &n, &out), 0);
            if (frame < c.firstFrame) {
                EXPECT_EQ(out, clean) << "s " << c.s << ": frame " << frame << " was read";
            } else {
                EXPECT_NE(out, clean) << "s " << c.s << ": frame " << frame << " was not read";
            }
        }
    }
}

TEST_F(Wl147Segment, CountIsCutAtTheEndOfTheFile) {
    // Ten frames are 2400 samples, of which 2400 minus kWl147Delay, that is 2252, can be
    // delivered.
    const std::vector<uint8_t> ten(coded.begin(), coded.begin() + 400);
    struct Case {
        uint32_t s, n;
        int32_t rc;
        uint32_t delivered;
    };
    // Requests are cut at 2252; starts from 2252 to 2399 deliver nothing with code 0, while a
    // start at 2400 fails with -1 and leaves n as passed.
    const Case cases[] = {
        {2000, 1000, 0, 252}, {0, 5000, 0, 2252}, {2251, 10, 0, 1}, {2252, 10, 0, 0},
        {2399, 10, 0, 0},     {2400, 10, -1, 10}, {100, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> out;
        uint32_t n = c.n;
        EXPECT_EQ(decode(ten, c.s, &n, &out), c.rc) << "s " << c.s;
        EXPECT_EQ(n, c.delivered) << "s " << c.s;
    }
}

// Every delivered sample is decoded speech: a request in the last samples of
// a frame matches the same span of a decode from the start.
TEST_F(Wl147Segment, LastSamplesOfAFrameAreDecoded) {
    std::vector<int16_t> whole, part;
    // A decode of all delivered samples from the start is the reference every later segment is
    // compared with.
    uint32_t n = 30 * 240 - kWl147Delay;
    ASSERT_EQ(decode(coded, 0, &n, &whole), 0);
    ASSERT_EQ(n, 30u * 240 - kWl147Delay);
    // Each start lies in the last samples of a frame: 230, 5 * 240 + 235 and 9 * 240 + 239.
    for (uint32_t s : {230u, 5u * 240 + 235, 9u * 240 + 239}) {
        n = 300;
        ASSERT_EQ(decode(coded, s, &n, &part), 0);
        ASSERT_EQ(n, 300u);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + s)) << "s " << s;
    }
}

TEST_F(Wl147Segment, IncompleteLastFrame) {
    struct Case {
        size_t extra;
        uint32_t s, n;
        int32_t rc;
        bool message;
    };
    // Ten whole frames plus a partial one: requests that go past the whole frames give -2, with
    // the printed message for 20 and 39 extra bytes but not for 1; a request within them succeeds.
    const Case cases[] = {
        {20, 2000, 1000, -2, true}, {1, 2000, 1000, -2, false}, {20, 1000, 100, 0, false}, {39, 2252, 1, -2, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(coded.begin(), coded.begin() + 400);
        bytes.insert(bytes.end(), coded.begin() + 400, coded.begin() + 400 + long(c.extra));
        std::vector<int16_t> out;
        uint32_t n = c.n;
        // The decoder's message is printed to standard output, so it is captured and searched.
        testing::internal::CaptureStdout();
        EXPECT_EQ(decode(bytes, c.s, &n, &out), c.rc) << c.extra;
        const std::string text = testing::internal::GetCapturedStdout();
        EXPECT_EQ(text.find("Incomplete stream") != std::string::npos, c.message) << c.extra << ": " << text;
    }
}

// Coded files are outside input: any bytes decode without a crash and give
// samples within 16 bits.
TEST_F(Wl147Segment, RandomBytesDecodeSafely) {
    std::mt19937 rng(147);
    std::vector<uint8_t> junk(40 * 40);
    for (uint8_t& b : junk) b = uint8_t(rng());
    // Forty bytes forced to 0xFF put the largest field values in random places.
    for (int i = 0; i < 40; ++i) junk[size_t(rng() % junk.size())] = 0xFF;
    std::vector<int16_t> out;
    uint32_t n = 40 * 240;
    EXPECT_EQ(decode(junk, 0, &n, &out), 0);
    // All forty frames decode, so every sample but the first kWl147Delay is delivered.
    EXPECT_EQ(n, 40u * 240 - kWl147Delay);
}

}  // namespace
