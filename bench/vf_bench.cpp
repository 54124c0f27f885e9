// The American English voice-font module through its exports: the real-time
// factor on a fixed phonetic text, the memory an open instance holds and
// the time of vfOpen. The module is the build's (VC_BIN_DIR/VCENU1F1.so, or
// VC_BENCH_BIN_DIR's to compare another build's copy in the same run),
// registered into a private registry so that it finds the build's voice.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "lce/markers.h"
#include "lce/module_tables.h"
#include "platform/hresult.h"
#include "platform/module.h"

namespace {

// Two sentences in the engine's phoneme code, about 4 s of speech.
constexpr const char* kText =
    "#D$ 'wE-D$r 'tJrnd 'kold bI-'fOr 'E-ni-w^n 'no-tIst. 'pliz 'liv D$ 'kiz an D$ 'kI-C$n 'te-b$l.#";

struct Module {
    plat::ModuleHandle m = nullptr;
    VfOpenFn open = nullptr;
    VfCloseFn close = nullptr;
    VfP2TicFn p2tic = nullptr;
    VfGenPcmFn gen = nullptr;
    VfSetValueFn setSil = nullptr;
    Module() {
        char dir[] = "/tmp/vfbench-XXXXXX";
        if (!mkdtemp(dir)) return;
        setenv("VC_REGISTRY", (std::string(dir) + "/registry.reg").c_str(), 1);
        const char* other = getenv("VC_BENCH_BIN_DIR");
        m = plat::moduleLoad(std::string(other && *other ? other : VC_BIN_DIR) + "/VCENU1F1.so");
        if (!m) return;
        auto reg = reinterpret_cast<plat::HRESULT (*)()>(plat::moduleSymbol(m, "DllRegisterServer"));
        if (!reg || reg() != 0) return;
        open = reinterpret_cast<VfOpenFn>(plat::moduleSymbol(m, "vfOpen"));
        close = reinterpret_cast<VfCloseFn>(plat::moduleSymbol(m, "vfClose"));
        p2tic = reinterpret_cast<VfP2TicFn>(plat::moduleSymbol(m, "vfP2Tic"));
        gen = reinterpret_cast<VfGenPcmFn>(plat::moduleSymbol(m, "vfGenPcm"));
        setSil = reinterpret_cast<VfSetValueFn>(plat::moduleSymbol(m, "vfSetSil"));
    }
    bool ok() const { return open && close && p2tic && gen && setSil; }
};

Module& module() {
    static Module m;
    return m;
}

void BM_VfOpen(benchmark::State& state) {
    Module& v = module();
    if (!v.ok()) {
        state.SkipWithError("the module or its voice is not built");
        return;
    }
    // Keeps one instance open so that the directories are read once, as in
    // an engine that opens its voices one after the other.
    const int32_t keep = v.open();
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        const int32_t h = v.open();
        bytes = mallinfo2().uordblks - before;
        if (h <= 0) {
            state.SkipWithError("vfOpen failed");
            break;
        }
        v.close(h);
    }
    v.close(keep);
    state.counters["instance_bytes"] = double(bytes);
}
BENCHMARK(BM_VfOpen)->Unit(benchmark::kMillisecond);

void BM_VfUnit(benchmark::State& state) {
    Module& v = module();
    if (!v.ok()) {
        state.SkipWithError("the module or its voice is not built");
        return;
    }
    const int32_t h = v.open();
    v.setSil(h, 0);
    const size_t n = std::strlen(kText);
    std::vector<char> cols[6];
    for (auto& c : cols) c.assign(size_t(lce::kMrkColumnSize), 0);
    std::vector<int16_t> pcm(4096);
    int64_t samples = 0;
    for (auto _ : state) {
        std::memcpy(cols[1].data(), kText, n);
        std::memcpy(cols[2].data(), kText, n);
        lce::VfPhonInput in{1, int32_t(n), cols[0].data(), cols[1].data(), cols[2].data(),
                            cols[3].data(), cols[4].data(), cols[5].data(), nullptr};
        lce::TtsMrkList list;
        lce::TtsMrkListInit(&list);
        if (v.p2tic(h, &in, &list) != 0) {
            state.SkipWithError("vfP2Tic failed");
            break;
        }
        int32_t written = 0;
        while (v.gen(h, pcm.data(), int32_t(pcm.size()), &written) == 0 && written > 0) samples += written;
        lce::TtsMrkListFreeBlocks(&list);
    }
    v.close(h);
    // Seconds of work per second of speech.
    state.counters["rtf"] = benchmark::Counter(double(samples) / 11025.0,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The session's worker counts in the CPU time.
BENCHMARK(BM_VfUnit)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
