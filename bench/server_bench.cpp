// The speech server as a process of its own, with the American English
// engine, its preprocessor and grapheme-to-phoneme module and the test voice
// font: the first PCM after a generation request, with the instance and
// engine ready (warm) and from the start of the server process (cold), a
// chunk of a generation under way, making and deleting 100 instances, the
// phonetic string of a text, and the server's resident memory with 1 and
// with 64 instances.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "child.h"
#include "english.h"
#include "platform/shm.h"
#include "platform/sync.h"
#include "server/rpc_local_server.h"
#include "svrif/interface.h"

using namespace svrif;

namespace {

const char kText[] = "Hello world, this is the speech server speaking.";

std::string publishedBinding() {
    plat::NamedEvent event(kServerEventName);
    if (!event.valid() || !event.wait(60000)) return "";
    plat::SharedMemory point(kBindingPointName, 0, plat::SharedMemory::Open::ExistingOnly);
    if (!point.valid()) return "";
    const char* text = static_cast<const char*>(point.data());
    return std::string(text, strnlen(text, point.size()));
}

// The registry and runtime folder of the whole run, with English registered.
lcetest::TestDict& world() {
    static lcetest::TestDict* dict = [] {
        auto* d = new lcetest::TestDict;
        svrtest::registerEnglish();
        return d;
    }();
    return *dict;
}

// Out of line: inlined into the destructors below, the call makes GCC 12
// warn falsely about the copy of the handle into the request.
[[gnu::noinline]] void uninitialize(TtsClient& client, vcrpc::ContextHandle* handle) {
    client.call<TtsServUninitialize>(handle);
}

// A client with an instance on English.
struct Speaker {
    std::unique_ptr<TtsClient> client;
    vcrpc::ContextHandle handle;
    int32_t id = 0;
    bool ok = false;

    explicit Speaker(const std::string& binding) : client(std::make_unique<TtsClient>(binding)) {
        client->onCallback<TtsCliNotify>([](vcrpc::CallContext&, int32_t, const TtsNotifyTable&,
                                            const TtsNotifyTable&, int32_t, int32_t, int32_t, int32_t) {});
        TtsSysInfo info{};
        ok = client->call<TtsServInitialize>(&handle, &id, 0, &info).value == 0 &&
             client->call<TtsServSelectEngine>(id, 1, 0).value == 0;
    }
    ~Speaker() {
        if (!handle.null()) uninitialize(*client, &handle);
    }
    // The first chunk of a generation: its byte count, or -1.
    int32_t firstChunk(TtsPcmChunk* chunk) {
        int32_t n = 0, last = 0;
        const int32_t r = client->call<TtsServGenPcmBuf>(id, kText, int32_t(sizeof kText - 1), 0, 0, 1000, chunk,
                                                          &n, &last)
                              .value;
        return r == 0 ? n : -1;
    }
    void stop() { client->call<TtsServStopSpeech>(id, 0); }
};

double residentMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// A server process of its own with an English instance ready.
struct Warm {
    svrtest::Child server;
    Speaker speaker;
    Warm()
        : server((world(), std::vector<std::string>{svrtest::serverPath(), "--foreground"})),
          speaker(publishedBinding()) {}
    // False, with the benchmark skipped, when the instance is not ready.
    bool ready(benchmark::State& state) {
        if (!speaker.ok) state.SkipWithError("no English instance");
        return speaker.ok;
    }
};

// The CPU time the process's threads have run, in nanoseconds.
double cpuNs(pid_t pid) {
    double ns = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream in(t.path() / "schedstat");
        double run = 0;
        if (in >> run) ns += run;
    }
    return ns;
}

void BM_FirstPcmWarm(benchmark::State& state) {
    Warm warm;
    if (!warm.ready(state)) return;
    Speaker& speaker = warm.speaker;
    auto chunk = std::make_unique<TtsPcmChunk>();
    for (auto _ : state) {
        if (speaker.firstChunk(chunk.get()) <= 0) {
            state.SkipWithError("no PCM");
            break;
        }
        state.PauseTiming();
        speaker.stop();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPcmWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// One 4,000-byte chunk of a generation under way (TtsServGenNextPcmBuf): the
// server's whole path of a chunk, from the call through the synthesis stage
// and the conversion to the reply. A generation that ends is started again
// outside the timing (but inside the server's CPU time).
void BM_NextChunk(benchmark::State& state) {
    Warm warm;
    if (!warm.ready(state)) return;
    Speaker& speaker = warm.speaker;
    std::string text;
    for (int i = 0; i < 40; ++i) text += std::string(kText) + " ";
    auto chunk = std::make_unique<TtsPcmChunk>();
    int32_t n = 0, last = 0;
    auto start = [&] {
        return speaker.client
                   ->call<TtsServGenPcmBuf>(speaker.id, text.c_str(), int32_t(text.size()), 0, 0, 4000, chunk.get(),
                                            &n, &last)
                   .value == 0;
    };
    if (!start()) {
        state.SkipWithError("no PCM");
        return;
    }
    int64_t bytes = 0;
    const double cpuBefore = cpuNs(warm.server.pid());
    for (auto _ : state) {
        if (speaker.client->call<TtsServGenNextPcmBuf>(speaker.id, 4000, chunk.get(), 0, &n, &last).value == 0) {
            bytes += n;
            continue;
        }
        state.PauseTiming();
        speaker.stop();
        const bool started = start();
        state.ResumeTiming();
        if (!started) {
            state.SkipWithError("no PCM");
            break;
        }
    }
    const double chunks = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["bytes_per_chunk"] = double(bytes) / chunks;
    // The server's own CPU time per chunk (restarts included), which the
    // wake-ups of the two sides do not blur as they do the real time.
    state.counters["server_cpu_us"] = (cpuNs(warm.server.pid()) - cpuBefore) / 1000.0 / chunks;
}
BENCHMARK(BM_NextChunk)->Unit(benchmark::kMicrosecond)->UseRealTime();

// From starting the server process to the first chunk: the client binds,
// initialises and selects English, then asks for speech. The counters split
// the time: until the server publishes its binding, until the instance has
// its engine, until the first chunk.
void BM_FirstPcmCold(benchmark::State& state) {
    lcetest::TestDict& dict = world();
    int round = 0;
    double published = 0, selected = 0, spoken = 0;
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    for (auto _ : state) {
        // Each server gets a runtime folder of its own, so that none meets
        // the published names of the one before.
        state.PauseTiming();
        const std::string runtime = dict.env.path("cold" + std::to_string(round++));
        std::filesystem::create_directories(runtime);
        setenv("VC_RUNTIME_DIR", runtime.c_str(), 1);
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        svrtest::Child server({svrtest::serverPath(), "--foreground"});
        {
            const std::string binding = publishedBinding();
            const Clock::time_point bound = Clock::now();
            Speaker speaker(binding);
            const Clock::time_point ready = Clock::now();
            auto chunk = std::make_unique<TtsPcmChunk>();
            if (!speaker.ok || speaker.firstChunk(chunk.get()) <= 0) {
                state.SkipWithError("no PCM");
                break;
            }
            const Clock::time_point first = Clock::now();
            state.PauseTiming();
            published += ms(bound - start);
            selected += ms(ready - bound);
            spoken += ms(first - ready);
            speaker.stop();
        }
        state.ResumeTiming();
    }
    setenv("VC_RUNTIME_DIR", dict.env.runtime().c_str(), 1);
    const double n = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["published_ms"] = published / n;
    state.counters["engine_ready_ms"] = selected / n;
    state.counters["first_chunk_ms"] = spoken / n;
}
BENCHMARK(BM_FirstPcmCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Making and deleting 100 instances, each with its engine selected, while
// another instance keeps the server up: what a one-shot client pays
// before and after its speech.
void BM_HundredInstances(benchmark::State& state) {
    Warm warm;
    if (!warm.ready(state)) return;
    TtsClient& client = *warm.speaker.client;
    const double cpuBefore = cpuNs(warm.server.pid());
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            vcrpc::ContextHandle handle;
            int32_t id = 0;
            TtsSysInfo info{};
            if (client.call<TtsServInitialize>(&handle, &id, 0, &info).value != 0 ||
                client.call<TtsServSelectEngine>(id, 1, 0).value != 0) {
                state.SkipWithError("no instance");
                return;
            }
            uninitialize(client, &handle);
        }
    }
    const double rounds = double(std::max<int64_t>(state.iterations(), 1));
    // The server's own CPU time for the 100, which the load of a shared
    // machine blurs far less than the real time.
    state.counters["server_cpu_ms"] = (cpuNs(warm.server.pid()) - cpuBefore) / 1e6 / rounds;
}
BENCHMARK(BM_HundredInstances)->Unit(benchmark::kMillisecond)->UseRealTime();

// The phonetic string of a text of 40 sentences (TtsServGenPhonString with
// the room a one-shot client gives): the work per unit, without synthesis.
void BM_PhonString(benchmark::State& state) {
    Warm warm;
    if (!warm.ready(state)) return;
    Speaker& speaker = warm.speaker;
    std::string text;
    for (int i = 0; i < 40; ++i) text += std::string(kText) + " ";
    std::vector<char> out(kResultMax);
    const double cpuBefore = cpuNs(warm.server.pid());
    for (auto _ : state) {
        int32_t length = int32_t(out.size());
        if (speaker.client
                ->call<TtsServGenPhonString>(speaker.id, text.c_str(), int32_t(text.size()), 0, out.data(), 2, &length)
                .value != 0) {
            state.SkipWithError("no phonetic string");
            break;
        }
    }
    state.counters["server_cpu_ms"] =
        (cpuNs(warm.server.pid()) - cpuBefore) / 1e6 / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_PhonString)->Unit(benchmark::kMillisecond)->UseRealTime();

// The server's resident memory once every instance has spoken once.
void BM_ServerResident(benchmark::State& state) {
    world();
    svrtest::Child server({svrtest::serverPath(), "--foreground"});
    const std::string binding = publishedBinding();
    std::vector<std::unique_ptr<Speaker>> speakers;
    auto chunk = std::make_unique<TtsPcmChunk>();
    for (int64_t i = 0; i < state.range(0); ++i) {
        speakers.push_back(std::make_unique<Speaker>(binding));
        if (!speakers.back()->ok || speakers.back()->firstChunk(chunk.get()) <= 0) {
            state.SkipWithError("an instance did not speak");
            return;
        }
        speakers.back()->stop();
    }
    for (auto _ : state) benchmark::DoNotOptimize(residentMiB(server.pid()));
    state.counters["server_rss_MiB"] = residentMiB(server.pid());
}
BENCHMARK(BM_ServerResident)->Arg(1)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
