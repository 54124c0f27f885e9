// The speech codec: encoding and decoding one second of 11025 Hz sound, and
// reading a 100 ms unit from a coded file with its ten frames of lead-in.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "voicefont/wl147.h"
#include "voicebuild/wl147_encode.h"

namespace {

// One second of test sound is n samples at 11025 Hz: Gaussian noise with a spread of 200, plus
// twelve harmonics of 140 Hz, harmonic h at amplitude 2500/h. The fixed seed gives every run the
// same signal, and the clamp keeps each sum within int16.
std::vector<int16_t> voiceLike(size_t n) {
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0, 200);
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / 11025.0;
        double v = noise(rng);
        for (int h = 1; h <= 12; ++h) v += 2500.0 / h * std::sin(2 * 3.14159265 * 140 * h * t);
        s[i] = int16_t(std::clamp(v, -32768.0, 32767.0));
    }
    return s;
}

void EncodeOneSecond(benchmark::State& state) {
    const std::vector<int16_t> s = voiceLike(11025);
    for (auto _ : state) benchmark::DoNotOptimize(vcvoice::Wl147Encode(s));
}
BENCHMARK(EncodeOneSecond)->Unit(benchmark::kMillisecond);

void DecodeOneSecond(benchmark::State& state) {
    // The coded second is made once, outside the timed loop, so only decoding is measured.
    const std::vector<uint8_t> coded = vcvoice::Wl147Encode(voiceLike(11025));
    int16_t pcm[kWl147FrameSamples];
    for (auto _ : state) {
        Wl147OpenInfo info;
        Wl147Open(kWl147VoiceFormat, 0, &info);
        // Only whole frames are decoded; a trailing partial frame fails the bound and is left out.
        for (size_t f = 0; f + kWl147FrameBytes <= coded.size(); f += kWl147FrameBytes) {
            // The input and output sizes are set afresh for every frame, the output size in bytes
            // of the frame buffer.
            uint32_t in = kWl147FrameBytes, out = sizeof pcm;
            Wl147DecodeFrame(info.decoder, 0, coded.data() + f, &in, pcm, &out);
        }
        Wl147Close(info.decoder);
        benchmark::DoNotOptimize(pcm);
    }
}
BENCHMARK(DecodeOneSecond)->Unit(benchmark::kMillisecond);

void ReadUnitOf100ms(benchmark::State& state) {
    // Five seconds are coded and written to a temporary file, which the timed loop reads again and
    // again.
    const std::vector<uint8_t> coded = vcvoice::Wl147Encode(voiceLike(11025 * 5));
    FILE* f = std::tmpfile();
    std::fwrite(coded.data(), 1, coded.size(), f);
    std::vector<int16_t> out(1103);
    for (auto _ : state) {
        // n is set back to the room in the buffer each time, since the call takes it by pointer;
        // 1103 samples is 100 ms at 11025 Hz, rounded up.
        uint32_t n = uint32_t(out.size());
        Wl147DecodeSegment(f, 11025 * 2 + 77, &n, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    std::fclose(f);
}
BENCHMARK(ReadUnitOf100ms)->Unit(benchmark::kMicrosecond);

}  // namespace
