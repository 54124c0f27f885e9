// vctext on 2 MB of text through the German engine (its preprocessor, the
// engine and the silent stand-ins): the time to the first unit, and the
// whole run on random bytes against prose.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench_texts.h"
#include "platform/hresult.h"
#include "platform/module.h"
#include "vctext.h"

namespace {

constexpr size_t kSize = 2u << 20;

// A registry of its own with the German modules and the stand-ins.
struct Kit {
    std::string dir;
    Kit() {
        char folder[] = "/tmp/vctext-bench-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        dir = folder;
        setenv("VC_REGISTRY", (dir + "/registry.reg").c_str(), 1);
        for (const char* m : {"/VCGEDC10.so", "/VCGEDT10.so", "/standin/vcstandin.so"}) {
            plat::ModuleHandle h = plat::moduleLoad(std::string(VC_BIN_DIR) + m);
            auto reg = h ? reinterpret_cast<plat::HRESULT (*)()>(plat::moduleSymbol(h, "DllRegisterServer")) : nullptr;
            if (!reg || reg() != plat::kSOk) std::abort();
            plat::moduleFree(h);
        }
    }
    ~Kit() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

const Kit& kit() {
    static const Kit k;
    return k;
}

vctext::Options options(bool utf8) {
    vctext::Options o;
    o.language = "GED";
    o.standin = std::string(VC_BIN_DIR) + "/standin/vcstandin.so";
    o.utf8 = utf8;
    return o;
}

// The time from the start of the run to its first unit.
void TimeToFirstUnit(benchmark::State& state) {
    kit();
    const std::string text = benchtext::prose(kSize);
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        Clock::time_point first{};
        const vctext::Output out{[&](const std::string&) {
                                     if (first == Clock::time_point{}) first = Clock::now();
                                 },
                                 [](const std::string&) {}};
        vctext::Run(options(true), text, out);
        state.SetIterationTime(std::chrono::duration<double>(first - start).count());
    }
}

void Whole(benchmark::State& state, const std::string& text, bool utf8) {
    kit();
    size_t units = 0;
    for (auto _ : state) {
        units = 0;
        const vctext::Output out{[&](const std::string&) { ++units; }, [](const std::string&) {}};
        if (vctext::Run(options(utf8), text, out) != 0) state.SkipWithError("vctext failed");
    }
    state.counters["units"] = static_cast<double>(units);
}

void Prose(benchmark::State& state) { Whole(state, benchtext::prose(kSize), true); }
void RandomBytes(benchmark::State& state) { Whole(state, benchtext::randomBytes(kSize), false); }

}  // namespace

BENCHMARK(TimeToFirstUnit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Prose)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RandomBytes)->Unit(benchmark::kMillisecond)->Iterations(3);
