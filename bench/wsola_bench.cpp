// Time scaling and join search costs per second of 11025 Hz speech.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "voicefont/sig_helpers.h"
#include "voicefont/wsola.h"

namespace {

// Feeds the scaler a fixed list of items and only counts what it pushes; Pop returns 2 once the
// list is spent.
struct Rings : SampleRingIo {
    std::vector<SampleItem> in;
    size_t next = 0, written = 0;
    int Pop(SampleItem* item) override {
        if (next >= in.size()) return 2;
        *item = in[next++];
        return 1;
    }
    int Push(const SampleItem&) override {
        ++written;
        return 1;
    }
};

void BM_WsolaOneSecond(benchmark::State& state) {
    Rings io;
    for (int i = 0; i < 11025; ++i)
        io.in.push_back(SampleItem{float(8000 * std::sin(0.114 * i) * std::sin(0.003 * i)), 0, 0,
                                   int16_t(state.range(0))});
    WSOLA* w = WsolaNew(11.025f);
    for (auto _ : state) {
        // Each iteration resets the scaler and rewinds the input, then runs until endCount turns
        // nonzero.
        WsolaReset(w);
        io.next = 0;
        while (w->endCount == 0) TimeScaleInputBuffer(w, &io, true);
        benchmark::DoNotOptimize(io.written);
    }
    WsolaFree(w);
}
BENCHMARK(BM_WsolaOneSecond)->Arg(64)->Arg(128)->Arg(179)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_JoinSearch(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<float> tail, head, win;
    for (int i = 0; i < n; ++i) {
        tail.push_back(float(std::sin(0.11 * i)));
        head.push_back(float(std::sin(0.11 * i + 1.0)));
    }
    // The window length is odd: 151 above 400 samples, otherwise 2·int(0.4·(n−1))+1, which gives
    // 105 for 133 and 319 for 400.
    WindowCosSquared(&win, uint32_t(n > 400 ? 151 : 2 * int(0.4 * (n - 1)) + 1));
    JoinSearchScratch scratch;  // kept from join to join, as the sample ring keeps it
    for (auto _ : state) {
        int32_t a = 0, b = 0;
        FindBestJoinOffset(tail, head, win, &a, &b, nullptr, &scratch);
        benchmark::DoNotOptimize(a + b);
    }
}
BENCHMARK(BM_JoinSearch)->Arg(133)->Arg(400)->Unit(benchmark::kMicrosecond);

}  // namespace
