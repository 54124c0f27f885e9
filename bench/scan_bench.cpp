// The text scanner on long runs of one kind of character: the time to scan
// n characters should grow linearly with n.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_texts.h"
#include "preproc/tpp_scan.h"

namespace {

// The engine's side of the resources: its allocator refuses more than 32000
// bytes, as the engine's does.
constexpr uint32_t kEngineAllocCap = 32000;

struct Host {
    std::string input;
    size_t at = 0;

    static Host* self(TppUserData u) { return reinterpret_cast<Host*>(u); }
    static int32_t read(TppUserData u, char* buffer, uint32_t* count) {
        Host* h = self(u);
        const size_t n = std::min<size_t>(*count, h->input.size() - h->at);
        std::memcpy(buffer, h->input.data() + h->at, n);
        h->at += n;
        *count = static_cast<uint32_t>(n);
        return n == 0 ? kTppReadEnd : kTppReadData;
    }
    static void* alloc(TppUserData, uint32_t size, int32_t) {
        return size > kEngineAllocCap ? nullptr : std::malloc(size ? size : 1);
    }
    static void* realloc(TppUserData, void* p, uint32_t size) {
        return size > kEngineAllocCap ? nullptr : std::realloc(p, size);
    }
    static void free(TppUserData, void* p) { std::free(p); }
};

// Scans the whole text into units; the characters delivered, for a check.
size_t scanAll(const std::string& input) {
    Host host;
    host.input = input;
    TppResourceTable res;
    const TppUserData id = reinterpret_cast<TppUserData>(&host);
    res.set(kTppResReadInput, &Host::read, id);
    res.set(kTppResAlloc, &Host::alloc, id);
    res.set(kTppResRealloc, &Host::realloc, id);
    res.set(kTppResFree, &Host::free, id);
    TppScanner* s = TppScannerCreate(&res);
    TppScannerReset(s, true);
    size_t delivered = 0;
    for (;;) {
        TppText* text = TppTextCreate(&res);
        TppTokenList list;
        const int32_t r = TppScan(s, text, &list);
        delivered += TppTextRemaining(text);
        TppTokenListFree(&list, &res);
        TppTextFree(&text);
        if (r <= 0) break;
    }
    TppScannerFree(&s);
    return delivered;
}

void run(benchmark::State& state, const std::string& input) {
    size_t delivered = 0;
    for (auto _ : state) {
        delivered = scanAll(input);
        benchmark::DoNotOptimize(delivered);
    }
    state.counters["delivered"] = static_cast<double>(delivered);
    state.SetComplexityN(state.range(0));
}

void SentenceMarks(benchmark::State& state) {
    run(state, "Hallo " + std::string(static_cast<size_t>(state.range(0)), '.') + " Welt.");
}

void Blanks(benchmark::State& state) {
    run(state, std::string(static_cast<size_t>(state.range(0)), ' ') + "Hallo Welt.");
}

// Random bytes and prose of the same size: a text's kind must not change how
// the time grows with its size.
void RandomBytes(benchmark::State& state) { run(state, benchtext::randomBytes(static_cast<size_t>(state.range(0)))); }
void Prose(benchmark::State& state) { run(state, benchtext::prose(static_cast<size_t>(state.range(0)))); }

}  // namespace

BENCHMARK(RandomBytes)->Arg(1 << 19)->Arg(1 << 21)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(Prose)->Arg(1 << 19)->Arg(1 << 21)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(SentenceMarks)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(Blanks)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
