// The speech codec on real speech: three sentences of the American English
// voice as the build renders them, encoded by the voice writer's encoder and
// decoded (skipped when the voices are not built).
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vc_test_env.h"
#include "voicefont/file_bytes.h"
#include "voicefont/wl147.h"
#include "voicebuild/wl147_encode.h"

namespace {

const std::string kSpeech = std::string(VC_BIN_DIR) + "/VCENU1F1/stm.pcm";
constexpr size_t kFrame20ms = 220;

// Utterance k (from 0) of a plain speech file; empty when there is none.
std::vector<int16_t> utterance(const std::vector<uint8_t>& b, uint32_t k) {
    auto u32 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); };
    if (b.size() < 12) return {};
    const uint32_t entries = u32(0), total = u32(4);
    const size_t area = 12 + 4 * size_t(entries);
    if (k >= entries || area > b.size()) return {};
    const uint32_t from = u32(12 + 4 * k), to = k + 1 < entries ? u32(12 + 4 * (k + 1)) : total;
    std::vector<int16_t> s;
    for (uint32_t i = from; i < to && area + 2 * size_t(i) + 1 < b.size(); ++i)
        s.push_back(int16_t(uint16_t(b[area + 2 * i] | b[area + 2 * i + 1] << 8)));
    return s;
}

// Frame by frame through a decoder of our own, dropping the codec delay.
std::vector<int16_t> decodeAll(const std::vector<uint8_t>& coded, size_t samples, bool post) {
    Wl147OpenInfo info;
    EXPECT_EQ(Wl147Open(kWl147VoiceFormat, 0, &info), 0);
    Wl147SetPostProcessing(info.decoder, post);
    std::vector<int16_t> out;
    for (size_t f = 0; f + kWl147FrameBytes <= coded.size(); f += kWl147FrameBytes) {
        int16_t pcm[kWl147FrameSamples];
        uint32_t in = kWl147FrameBytes, outBytes = sizeof pcm;
        EXPECT_EQ(Wl147DecodeFrame(info.decoder, 0, coded.data() + f, &in, pcm, &outBytes), 0);
        out.insert(out.end(), pcm, pcm + kWl147FrameSamples);
    }
    Wl147Close(info.decoder);
    out.erase(out.begin(), out.begin() + kWl147Delay);
    out.resize(samples);
    return out;
}

double energy(const int16_t* s, size_t n) {
    double e = 0;
    for (size_t i = 0; i < n; ++i) e += double(s[i]) * s[i];
    return e;
}

// Mean SNR of the 20 ms frames that are not silent, each within -10..35 dB.
double segmentalSnr(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    double sum = 0;
    int frames = 0;
    for (size_t f = 0; f + kFrame20ms <= a.size(); f += kFrame20ms) {
        const double e = energy(a.data() + f, kFrame20ms);
        if (e / kFrame20ms < 100.0 * 100.0) continue;
        double noise = 0;
        for (size_t i = f; i < f + kFrame20ms; ++i) noise += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
        sum += std::clamp(10 * std::log10(e / std::max(noise, 1e-9)), -10.0, 35.0);
        ++frames;
    }
    return frames ? sum / frames : 0;
}

bool voiced(const int16_t* s) {
    const double e = energy(s, kFrame20ms);
    if (e / kFrame20ms < 300.0 * 300.0) return false;
    double best = 0;
    for (size_t lag = 28; lag <= 160; ++lag) {
        double c = 0, e2 = 0;
        for (size_t i = lag; i < kFrame20ms; ++i) c += double(s[i]) * s[i - lag], e2 += double(s[i - lag]) * s[i - lag];
        if (e2 > 0) best = std::max(best, c / std::sqrt(e * e2));
    }
    return best > 0.6;
}

std::vector<double> logSpectrum(const int16_t* s) {
    constexpr size_t kBins = 128;
    std::vector<double> out(kBins);
    const double pi = 3.14159265358979323846;
    for (size_t k = 0; k < kBins; ++k) {
        std::complex<double> acc = 0;
        for (size_t i = 0; i < kFrame20ms; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * pi * (i + 0.5) / kFrame20ms);
            acc += w * s[i] * std::polar(1.0, -2 * pi * double(k) * double(i) / 256.0);
        }
        out[k] = 10 * std::log10(std::norm(acc) + 1.0);
    }
    // Levels more than 60 dB below the frame's peak count as that floor.
    const double floor = *std::max_element(out.begin(), out.end()) - 60.0;
    for (double& v : out) v = std::max(v, floor);
    return out;
}

// Mean log-spectral distance over the voiced 20 ms frames.
double logSpectralDistance(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int* count) {
    double sum = 0;
    *count = 0;
    for (size_t f = 0; f + kFrame20ms <= a.size(); f += kFrame20ms) {
        if (!voiced(a.data() + f)) continue;
        const auto x = logSpectrum(a.data() + f), y = logSpectrum(b.data() + f);
        double d = 0;
        for (size_t k = 0; k < x.size(); ++k) d += (x[k] - y[k]) * (x[k] - y[k]);
        sum += std::sqrt(d / double(x.size()));
        ++*count;
    }
    return *count ? sum / *count : 0;
}

// Speech frames brought to -20 dBFS RMS, the level the limits below were set
// at: a voice may be levelled louder, and the voiced-frame and floor
// thresholds are absolute.
std::vector<int16_t> atKitLevel(std::vector<int16_t> s) {
    double e = 0;
    size_t n = 0;
    for (size_t f = 0; f + kFrame20ms <= s.size(); f += kFrame20ms) {
        const double fe = energy(s.data() + f, kFrame20ms);
        if (fe / kFrame20ms < 100.0 * 100.0) continue;
        e += fe;
        n += kFrame20ms;
    }
    if (!n) return s;
    const double gain = 32768.0 * std::pow(10.0, -20.0 / 20.0) / std::sqrt(e / double(n));
    for (int16_t& v : s) v = int16_t(std::clamp(std::lround(v * gain), -32768L, 32767L));
    return s;
}

// The three sentences and their coded forms, encoded once for all tests.
struct Corpus {
    bool built = false;
    std::vector<std::vector<int16_t>> speech;
    std::vector<std::vector<uint8_t>> coded;
};

const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus x;
        std::vector<uint8_t> bytes;
        if (!voicefont::ReadFileBytes(kSpeech, &bytes)) return x;
        x.built = true;
        for (uint32_t k : {0u, 1u, 2u}) {
            x.speech.push_back(atKitLevel(utterance(bytes, k)));
            x.coded.push_back(vcvoice::Wl147Encode(x.speech.back()));
        }
        return x;
    }();
    return c;
}

class Wl147RoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        if (!corpus().built) GTEST_SKIP() << "the voices are not built";
        for (const auto& s : speech) ASSERT_GT(s.size(), 11025u);
    }
    const std::vector<std::vector<int16_t>>& speech = corpus().speech;
    const std::vector<std::vector<uint8_t>>& coded = corpus().coded;
};

TEST_F(Wl147RoundTrip, SegmentalSnrWithoutPostProcessing) {
    for (size_t k = 0; k < speech.size(); ++k) {
        EXPECT_EQ(coded[k].size() % kWl147FrameBytes, 0u);
        EXPECT_EQ(coded[k].size() / kWl147FrameBytes,
                  (speech[k].size() + kWl147Delay + kWl147FrameSamples - 1) / kWl147FrameSamples);
        const double snr = segmentalSnr(speech[k], decodeAll(coded[k], speech[k].size(), false));
        std::printf("sentence %zu: segmental SNR %.2f dB\n", k + 1, snr);
        EXPECT_GE(snr, 6.0) << "sentence " << k + 1;
    }
}

TEST_F(Wl147RoundTrip, LogSpectralDistanceOfVoicedFrames) {
    for (size_t k = 0; k < speech.size(); ++k) {
        int frames = 0;
        const double lsd = logSpectralDistance(speech[k], decodeAll(coded[k], speech[k].size(), true), &frames);
        std::printf("sentence %zu: %d voiced frames, log-spectral distance %.2f dB\n", k + 1, frames, lsd);
        EXPECT_GT(frames, 10);
        // The levelled voices bend their peaks softly below full scale, which
        // the codec follows a little less closely (3.4 to 4.0 dB); the third
        // sentence's 20 voiced frames move by 0.2 dB with a 1 dB change of
        // the voice's level.
        EXPECT_LE(lsd, 4.3) << "sentence " << k + 1;
    }
}

// A segment decoded with its ten frames of lead-in matches the same span of
// a decode of the whole file.
TEST_F(Wl147RoundTrip, SegmentFromTheMiddleMatchesWholeDecode) {
    vctest::TestEnv env;
    for (size_t k = 0; k < speech.size(); ++k) {
        const std::string path = env.path("s" + std::to_string(k) + ".cod");
        vctest::writeFile(path, std::string(coded[k].begin(), coded[k].end()));
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(f);
        std::vector<int16_t> whole(speech[k].size());
        uint32_t n = uint32_t(whole.size());
        ASSERT_EQ(Wl147DecodeSegment(f, 0, &n, whole.data()), 0);
        ASSERT_EQ(n, whole.size());
        const uint32_t s = uint32_t(speech[k].size() / 2 + 37), len = 3000;
        std::vector<int16_t> part(len);
        n = len;
        ASSERT_EQ(Wl147DecodeSegment(f, s, &n, part.data()), 0);
        ASSERT_EQ(n, len);
        std::fclose(f);
        double diff = 0;
        for (uint32_t i = 0; i < len; ++i) diff += (double(part[i]) - whole[s + i]) * (double(part[i]) - whole[s + i]);
        const double rms = std::sqrt(energy(whole.data() + s, len) / len), rmsDiff = std::sqrt(diff / len);
        std::printf("sentence %zu: segment RMS %.1f, difference RMS %.3f\n", k + 1, rms, rmsDiff);
        EXPECT_GT(rms, 100.0);
        EXPECT_LT(rmsDiff, 0.01 * rms) << "sentence " << k + 1;
    }
}

}  // namespace
