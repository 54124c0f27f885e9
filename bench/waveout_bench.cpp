// Wave-out latency: from a write to the first advance of the play position,
// and from a reset with seconds of audio queued to silence. Runs on the
// paced null device and on ALSA (VC_AUDIO_DEVICE, default "default"), which
// is skipped where no ALSA device opens.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/waveout.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kRate = 11025;

void ignore(plat::WaveOut*, uint32_t, uintptr_t, plat::WaveHeader*) {}

// Opens device 0 of a back end, or says why not.
plat::WaveOut* openOn(benchmark::State& state, const char* backend) {
    setenv("VC_WAVEOUT", backend, 1);
    plat::WaveOut* wo = nullptr;
    if (plat::waveOutDeviceCount() == 0 ||
        plat::waveOutOpen(&wo, 0, plat::waveFormat(plat::kWaveTagPcm, kRate, 2), &ignore, 0) !=
            plat::kWaveOk) {
        state.SkipWithError("no such wave-out device here");
        return nullptr;
    }
    return wo;
}

uint64_t position(plat::WaveOut* wo) {
    uint64_t p = 0;
    plat::waveOutGetPosition(wo, &p);
    return p;
}

void waitForAdvance(plat::WaveOut* wo, uint64_t from) {
    while (position(wo) <= from) std::this_thread::yield();
}

void BM_WriteToFirstAdvance(benchmark::State& state, const char* backend) {
    plat::WaveOut* wo = openOn(state, backend);
    if (!wo) return;
    std::vector<uint8_t> pcm(kRate / 10 * 2);  // 100 ms of silence
    plat::WaveHeader h;
    for (auto _ : state) {
        plat::waveOutReset(wo);
        uint64_t from = position(wo);
        h.data = pcm.data();
        h.length = static_cast<uint32_t>(pcm.size());
        plat::waveOutPrepareHeader(wo, &h);
        auto t0 = Clock::now();
        plat::waveOutWrite(wo, &h);
        waitForAdvance(wo, from);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    plat::waveOutClose(wo);
}

void BM_ResetToSilence(benchmark::State& state, const char* backend) {
    plat::WaveOut* wo = openOn(state, backend);
    if (!wo) return;
    std::vector<uint8_t> pcm(kRate * 2);  // 1 s each
    plat::WaveHeader h[3];
    for (auto _ : state) {
        uint64_t from = position(wo);
        for (auto& x : h) {
            x.data = pcm.data();
            x.length = static_cast<uint32_t>(pcm.size());
            plat::waveOutPrepareHeader(wo, &x);
            plat::waveOutWrite(wo, &x);
        }
        waitForAdvance(wo, from);  // playing
        auto t0 = Clock::now();
        plat::waveOutReset(wo);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    plat::waveOutClose(wo);
}

BENCHMARK_CAPTURE(BM_WriteToFirstAdvance, null, "null")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteToFirstAdvance, alsa, "alsa")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ResetToSilence, null, "null")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ResetToSilence, alsa, "alsa")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
