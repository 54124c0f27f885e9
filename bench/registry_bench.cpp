// Reading a registry file grows linearly with the file: long wrapped hex
// values, many values in one key, many keys at the deepest level.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry.h"

namespace {

const std::string kHead = "Windows Registry Editor Version 5.00\n\n";

// Owns a private temporary folder for the benchmark's registry file and points VC_REGISTRY at that
// file, overwriting any earlier value. The destructor deletes the whole folder, error code
// ignored.
class RegistryFile {
public:
    RegistryFile() {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/vcbench-XXXXXX";
        if (mkdtemp(tmpl.data())) dir_ = tmpl;
        file_ = dir_ + "/registry.reg";
        setenv("VC_REGISTRY", file_.c_str(), 1);
    }
    ~RegistryFile() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Replaces the file, so the next read parses it again.
    void write(const std::string& text) {
        // The text goes to a sibling file first. The stream is a temporary, so it is closed and
        // flushed at the end of its statement, before the rename puts the complete file in place
        // in one step.
        const std::string tmp = dir_ + "/next";
        std::ofstream(tmp, std::ios::binary) << text;
        std::rename(tmp.c_str(), file_.c_str());
    }

private:
    std::string dir_, file_;
};

// Only the open, the value count query and the close are timed. Rewriting the file is kept outside
// the timing. A refused open ends the loop with an error.
void readKey(benchmark::State& state, const std::string& text, const std::string& key) {
    RegistryFile file;
    for (auto _ : state) {
        state.PauseTiming();
        file.write(text);
        state.ResumeTiming();
        plat::RegKey k = 0;
        if (plat::regOpenKey(plat::kRegLocalMachine, key, &k) != plat::kRegOk) {
            state.SkipWithError("the file was refused");
            break;
        }
        uint32_t values = 0;
        plat::regQueryInfoKey(k, nullptr, &values);
        benchmark::DoNotOptimize(values);
        plat::regCloseKey(k);
    }
    state.SetComplexityN(state.range(0));
    // Bytes processed are the iterations times the whole file's size, because each iteration reads
    // the whole file.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_WrappedHexValue(benchmark::State& state) {
    std::string text = kHead + "[HKEY_LOCAL_MACHINE\\Big]\n\"big\"=hex:";
    // Writes range(0) bytes of 5a, with no comma after the last. After every 25th byte, where i %
    // 25 == 24, a backslash continues the value on a new indented line. For example, 3 bytes give
    // 5a,5a,5a.
    for (int64_t i = 0; i < state.range(0); ++i) {
        text += "5a";
        if (i + 1 < state.range(0)) text += (i % 25 == 24) ? ",\\\n  " : ",";
    }
    readKey(state, text + "\n", "Big");
}

void BM_ValuesInOneKey(benchmark::State& state) {
    std::string text = kHead + "[HKEY_LOCAL_MACHINE\\Many]\n";
    for (int64_t i = 0; i < state.range(0); ++i) text += "\"value" + std::to_string(i) + "\"=dword:00000001\n";
    readKey(state, text, "Many");
}

void BM_KeysAtTheDeepestLevel(benchmark::State& state) {
    std::string deep;
    // The loop runs for levels 1 to 511, so each key path gets 511 nested "level" components below
    // its Top key.
    for (int level = 1; level < 512; ++level) deep += "\\level";
    std::string text = kHead;
    for (int64_t i = 0; i < state.range(0); ++i)
        text += "[HKEY_LOCAL_MACHINE\\Top" + std::to_string(i) + deep + "]\n";
    // Only Top0 is opened. The other keys only make the file longer.
    readKey(state, text, "Top0");
}

// Multiplier 4 gives 65536, 262144, 1048576 and 4194304 bytes.
BENCHMARK(BM_WrappedHexValue)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValuesInOneKey)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeysAtTheDeepestLevel)->RangeMultiplier(4)->Range(16, 1024)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace
