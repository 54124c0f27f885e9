// Round trips over the local socket transport: a small call (target: median
// under 50 microseconds) and a call that brings back one PCM chunk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "rpc/client.h"
#include "rpc/server.h"

namespace {

using namespace vcrpc;

using Small = Proc<0, int32_t, In<Int32>, Out<Int32>>;
using Chunk = Proc<1, int32_t, In<Int32>, Out<Fixed<int16_t, 4200>>, Out<Int32>>;

// The interface has a UUID-based id, version 1.0, the two procs above and no callbacks.
struct Bench {
    static constexpr InterfaceId id = interfaceId("5b0c7a52-3e21-4d8e-9a41-b3c1d2e3f405", 1, 0);
    using Procs = ProcList<Small, Chunk>;
    using Callbacks = ProcList<>;
};

// Makes a temporary runtime folder, registers both handlers, then listens on the local transport
// with an empty endpoint. The resulting binding string is written into binding.
struct Fixture {
    Fixture() {
        std::string dir = std::filesystem::temp_directory_path().string() + "/vcbench-XXXXXX";
        if (mkdtemp(dir.data())) setenv("VC_RUNTIME_DIR", (dir + "/run").c_str(), 1);
        // Writes v + 1 to the out parameter, so 41 comes back as 42.
        d.on<Small>([](CallContext&, int32_t v, int32_t* out) {
            *out = v + 1;
            return 0;
        });
        // Fills the first n samples with 0 to n-1 and echoes n. The caller's n must fit the
        // 4200-sample Fixed buffer.
        d.on<Chunk>([](CallContext&, int32_t n, int16_t* pcm, int32_t* count) {
            for (int32_t i = 0; i < n; ++i) pcm[i] = static_cast<int16_t>(i);
            *count = n;
            return n;
        });
        server.listen("ncalrpc", "", &binding);
    }
    // Declared before server, so it is constructed before server{d} uses it.
    Dispatcher<Bench> d;
    Server server{d};
    std::string binding;
};

// A function-local static, so both benchmarks share one server, started on first use.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_RpcSmallCall(benchmark::State& state) {
    Client<Bench> c(fixture().binding);
    int32_t out = 0;
    // An untimed first call that checks the server answers.
    if (!c.call<Small>(0, &out)) state.SkipWithError("no server");
    for (auto _ : state) {
        Result r = c.call<Small>(41, &out);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RpcSmallCall)->Repetitions(10)->ReportAggregatesOnly(true)->UseRealTime();

void BM_RpcPcmChunk(benchmark::State& state) {
    Client<Bench> c(fixture().binding);
    std::vector<int16_t> pcm(4200);
    int32_t count = 0;
    for (auto _ : state) {
        Result r = c.call<Chunk>(4000, pcm.data(), &count);
        benchmark::DoNotOptimize(r);
    }
    // 8400 bytes is 4200 two-byte samples, the size of the Fixed out parameter.
    state.SetBytesProcessed(state.iterations() * 8400);
}
BENCHMARK(BM_RpcPcmChunk)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace
