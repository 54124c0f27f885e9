// Compound decomposition of an adversarial word: n short parts, every short
// prefix a lexicon part, and the whole sequence refused by the grammar. The
// time and the lexicon lookups should grow polynomially with n.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "g2plang/compound.h"
#include "g2psws/sws.h"
#include "treepack.h"

namespace {

int64_t gLookups = 0;
bool lex8(G2pRuleContext* c, int16_t* f, int16_t* l) {
    ++gLookups;
    return G2pSwsLexProc<8>(c, f, l);
}
bool lex9(G2pRuleContext* c, int16_t* f, int16_t* l) {
    ++gLookups;
    return G2pSwsLexProc<9>(c, f, l);
}
const G2pCompoundLanguage kCounted = {{&lex8, &lex9}, 2, {1, 0, 2, 3, 4}, 5, &kG2pSwsGrammar};

void BM_AdversarialCompound(benchmark::State& state) {
    G2pSwsData data;
    const auto l8 = vctreepack::pack("member SWS 8\na\tN\tA\naa\tN\tAA\naaa\tN\tAAA\nb\tl\tB\n").bytes;
    const auto l9 = vctreepack::pack("member SWS 9\nqq\tI\nww\tI\n").bytes;
    data.loadTree(8, l8.data(), l8.size());
    data.loadTree(9, l9.data(), l9.size());
    G2pSwsUseLexicons(&data);

    const int n = int(state.range(0));
    const std::string word = std::string(size_t(n), 'a') + "b";
    std::vector<std::vector<uint8_t>> buf(5, std::vector<uint8_t>(1500, ' '));
    G2pWorkTracks w{};
    G2pRuleContext ctx{};
    for (int s = 0; s < 5; ++s) w.slot[G2pSlotIndex(s)] = buf[size_t(s)].data();
    ctx.work = &w;
    ctx.capacity = 1500;
    std::copy(word.begin(), word.end(), buf[1].begin());
    buf[1][word.size()] = kG2pBoundary;
    gLookups = 0;
    for (auto _ : state) {
        int16_t f = 1, l = int16_t(word.size());
        benchmark::DoNotOptimize(G2pCompoundProc<&kCounted>(&ctx, &f, &l));
    }
    state.counters["lookups"] = benchmark::Counter(double(gLookups), benchmark::Counter::kAvgIterations);
    G2pSwsUseLexicons(nullptr);
}
BENCHMARK(BM_AdversarialCompound)->Arg(10)->Arg(40)->Arg(160)->Arg(640);

}  // namespace
