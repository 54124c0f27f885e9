// The voice font's synthesis session on the American English voice: a whole
// corpus sentence, and the time to its first block of samples. The voice is
// read from VC_VOICE_DIR, else from the build's bin folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "voicefont/segment_db.h"
#include "voicefont/vf_session.h"

namespace {

struct Voice {
    DbMRecord* record = nullptr;
    CVfSession* session = nullptr;
    std::string sentence;
    Voice() {
        const char* env = std::getenv("VC_VOICE_DIR");
        const std::string dir = env && *env ? env : VC_BIN_DIR;
        record = DbMOpen((dir + "/ini").c_str(), 1, dir.c_str(), "enu11.ini", "elv_v_11.tab");
        if (record) session = VfSessionCreate(record->context);
        // The second recording: a sentence of 3.5 s.
        std::ifstream in(dir + "/VCENU1F1/utterances.txt", std::ios::binary);
        std::string line;
        for (int k = 0; k < 2 && std::getline(in, line); ++k) sentence = line.substr(line.rfind('\t') + 1);
    }
};

Voice& voice() {
    static Voice v;
    return v;
}

void BM_SessionSentence(benchmark::State& state) {
    Voice& v = voice();
    if (!v.session || v.sentence.empty()) {
        state.SkipWithError("the American English voice is not built");
        return;
    }
    VfSessionSetSilence(v.session, 0);
    std::vector<int16_t> block(4096);
    int64_t samples = 0;
    for (auto _ : state) {
        VfSessionSetInput(v.session, v.sentence);
        int32_t written = 0;
        while (VfSessionGenerate(v.session, block.data(), 8192, &written, nullptr) != -1 && written > 0)
            samples += written / 2;
        samples += written / 2;
    }
    // Seconds of speech made per second.
    state.counters["speech_s"] = benchmark::Counter(double(samples) / 11025.0, benchmark::Counter::kIsRate);
}
// The session's worker counts in the CPU time.
BENCHMARK(BM_SessionSentence)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_SessionFirstBlock(benchmark::State& state) {
    Voice& v = voice();
    if (!v.session || v.sentence.empty()) {
        state.SkipWithError("the American English voice is not built");
        return;
    }
    std::vector<int16_t> block(2048);
    for (auto _ : state) {
        VfSessionSetInput(v.session, v.sentence);
        int32_t written = 0;
        VfSessionGenerate(v.session, block.data(), 4096, &written, nullptr);
        benchmark::DoNotOptimize(written);
    }
}
// The session's worker counts in the CPU time.
BENCHMARK(BM_SessionFirstBlock)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
