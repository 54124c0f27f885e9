// Random rule modules over random tracks: the interpreter must neither
// crash nor touch memory it does not own (run under the sanitizers).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "g2p/rule_module_file.h"
#include "g2p/rules.h"

namespace {

// The capacity is kept small so that spans near the end are reached often, and every buffer in
// runOver is exactly this long.
constexpr uint16_t kCapacity = 160;

// Reapplies set 1 or 2, chosen by the parity of last, and returns false once procDepth exceeds 3,
// so nesting stays bounded.
bool procNested(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    if (ctx->procDepth > 3) return false;
    return G2pApplyRuleSet(ctx, uint16_t(1 + (*last & 1)), *first, last);
}
// Appends up to three g positions after last on each of the module's tracks, stopping at capacity
// - 1. When room is zero or negative nothing is written and last is unchanged.
bool procGrow(G2pRuleContext* ctx, int16_t*, int16_t* last) {
    int room = ctx->capacity - 1 - *last;
    int n = std::min(room, 3);
    for (int i = 1; i <= n; ++i)
        for (int t = 1; t <= ctx->module->trackCount; ++t) ctx->tracks[t][*last + i - 1] = 'g';
    *last = int16_t(*last + std::max(n, 0));
    return true;
}
// Drops the last position of a nonempty span.
bool procShrink(G2pRuleContext*, int16_t* first, int16_t* last) {
    if (*last >= *first) --*last;
    return true;
}
bool procFalse(G2pRuleContext*, int16_t*, int16_t*) { return false; }
// Entries 0 to 2 are null, and entries 3 to 6 are the procedures above.
const G2pRuleProc kProcs[] = {nullptr, nullptr, nullptr, procNested, procGrow, procShrink, procFalse};

// Bytes that mean something to the interpreter come up often.
uint8_t codeByte(std::mt19937& rng) {
    // A third of the bytes fall in 0xE9 to 0xFF, a third come from the pool, and the rest are
    // uniform.
    static const uint8_t pool[] = {'a', 'b', 'c', '~', 14, 0, 1, 2, 3, 4, 5, 6, 200, 220};
    switch (rng() % 3) {
    case 0: return uint8_t(0xE9 + rng() % 23);
    case 1: return pool[rng() % sizeof pool];
    default: return uint8_t(rng());
    }
}

uint8_t trackByte(std::mt19937& rng) {
    static const uint8_t pool[] = {'a', 'b', 'c', 'd', '~', ' ', 14, 5, 200, 255};
    return pool[rng() % sizeof pool];
}

// m points into these vectors, so it is valid only for as long as this object lives.
struct RandomModule {
    std::vector<uint16_t> setFirst, setLast;
    std::vector<uint8_t> classes, ordered, orderedIndex, map, vars, perRule, code;
    std::vector<uint32_t> ruleCode;
    G2pRuleModule m;

    explicit RandomModule(std::mt19937& rng) {
        m.trackCount = uint16_t(1 + rng() % 5);
        m.ruleCount = uint16_t(1 + rng() % 12);
        m.variableCount = uint16_t(rng() % 40);
        m.setCount = uint16_t(1 + rng() % 4);
        for (int i = 0; i < m.setCount; ++i) {
            // setFirst is never above setLast, and either of them may equal ruleCount.
            int a = int(rng() % (m.ruleCount + 1)), b = int(rng() % (m.ruleCount + 1));
            setFirst.push_back(uint16_t(std::min(a, b)));
            setLast.push_back(uint16_t(std::max(a, b)));
        }
        m.classCount = uint16_t(rng() % 3);
        m.orderedCount = uint16_t(rng() % 3);
        m.mapRows = uint16_t(rng() % 3);
        m.mapWidth = int32_t(1 + rng() % 6);
        // Class and ordered-class rows hold 0 or 1 in each column, and ordered indices run from 0
        // to 7.
        for (int i = 0; i < m.classCount * kG2pClassColumns; ++i) classes.push_back(uint8_t(rng() % 2));
        for (int i = 0; i < m.orderedCount * kG2pClassColumns; ++i) {
            ordered.push_back(uint8_t(rng() % 2));
            orderedIndex.push_back(uint8_t(rng() % 8));
        }
        for (int i = 0; i < m.mapRows * m.mapWidth; ++i) map.push_back(uint8_t('a' + rng() % 4));
        for (int i = 0; i < m.variableCount; ++i) {
            // Each variable takes two bytes: the first is in 3..6 and the second in 0..3.
            vars.push_back(uint8_t(3 + rng() % 4));
            vars.push_back(uint8_t(rng() % 4));
        }
        // Mostly rule-shaped code (type, key, four parts ended by 0xFF) so
        // that rules get far enough to act; some offsets land anywhere.
        static const uint8_t types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                        99, 100, 105, 0, 250};
        // ruleCode records the offset just after each rule's type byte. The optional track byte
        // and the four parts follow it.
        for (int r = 0; r < m.ruleCount; ++r) {
            code.push_back(types[rng() % sizeof types]);
            ruleCode.push_back(uint32_t(code.size()));
            if (rng() % 2) code.push_back(trackByte(rng));
            for (int part = 0; part < 4; ++part) {
                for (int n = int(rng() % 5); n > 0; --n) code.push_back(codeByte(rng));
                code.push_back(0xFF);
            }
        }
        // About one rule in ten gets an offset anywhere in 1..code.size(), which includes the very
        // end of the code.
        for (auto& off : ruleCode)
            if (rng() % 10 == 0) off = uint32_t(1 + rng() % code.size());
        // Seven per-rule fields are laid out one field after another: five small numbers in 0..3,
        // then two key fields, each either 14 or a track byte.
        for (int field = 0; field < 7; ++field)
            for (int r = 0; r < m.ruleCount; ++r)
                perRule.push_back(field < 5 ? uint8_t(rng() % 4) : (rng() % 2 ? 14 : trackByte(rng)));
        m.setFirst = setFirst.data();
        m.setLast = setLast.data();
        m.classes = classes.data();
        m.orderedClasses = ordered.data();
        m.orderedIndex = orderedIndex.data();
        m.mapTable = map.data();
        m.variables = vars.data();
        m.ruleCode = ruleCode.data();
        // These pointers are views into perRule at strides of ruleCount, matching that layout.
        const uint8_t* pr = perRule.data();
        m.leftLength = pr;
        m.rightLength = pr + m.ruleCount;
        m.outLength = pr + 2 * m.ruleCount;
        m.skipIfApplied = pr + 3 * m.ruleCount;
        m.groupSize = pr + 4 * m.ruleCount;
        m.key1 = pr + 5 * m.ruleCount;
        m.key2 = pr + 6 * m.ruleCount;
        m.codeSize = uint32_t(code.size());
        m.code = code.data();
        m.procs = kProcs;
        // procCount is the length of kProcs, which is 7.
        m.procCount = uint16_t(sizeof kProcs / sizeof kProcs[0]);
    }
};

// The module in the file form, so that damaged files can be made from it.
std::vector<uint8_t> serialize(const G2pRuleModule& m) {
    // Writes the magic letters and two header bytes, then the counts in little-endian order, the
    // set ranges, the tables, the rule offsets, the seven per-rule fields and the code. The
    // per-rule fields are written as one block from leftLength, which relies on their being
    // contiguous as RandomModule lays them out.
    std::vector<uint8_t> b = {'V', 'C', 'R', 'M', 1, 0};
    auto u16 = [&](unsigned v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
    auto raw = [&](const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); };
    u16(m.trackCount); u16(m.ruleCount); u16(m.variableCount); u16(m.setCount);
    u16(m.classCount); u16(m.orderedCount); u16(m.mapRows); u32(uint32_t(m.mapWidth)); u32(m.codeSize);
    for (int i = 0; i < m.setCount; ++i) u16(m.setFirst[i]);
    for (int i = 0; i < m.setCount; ++i) u16(m.setLast[i]);
    raw(m.classes, size_t(m.classCount) * kG2pClassColumns);
    raw(m.orderedClasses, size_t(m.orderedCount) * kG2pClassColumns);
    raw(m.orderedIndex, size_t(m.orderedCount) * kG2pClassColumns);
    raw(m.mapTable, size_t(m.mapRows) * size_t(m.mapWidth));
    raw(m.variables, size_t(m.variableCount) * 2);
    for (int i = 0; i < m.ruleCount; ++i) u32(m.ruleCode[i]);
    raw(m.leftLength, size_t(m.ruleCount) * 7);
    raw(m.code, m.codeSize);
    return b;
}

// Returns how many sets applied a rule, so the tests can see the fuzz reach actions.
int runOver(const G2pRuleModule& m, std::mt19937& rng) {
    int applied = 0;
    // Exact-size buffers, so that any access beyond the capacity is caught.
    std::vector<std::vector<uint8_t>> tracks(kG2pMaxTracks + 1);
    std::vector<uint8_t> value(kCapacity);
    G2pRuleContext ctx;
    G2pBuildParams build{"fuzz", kCapacity, 100};
    G2pSelectRuleModule(&ctx, &m, build);
    // The span length is drawn from 0..49, while the tracks are filled with random track bytes
    // across the whole capacity.
    int len = int(rng() % 50);
    for (int t = 1; t <= kG2pMaxTracks; ++t) {
        tracks[size_t(t)].resize(kCapacity);
        for (auto& b : tracks[size_t(t)]) b = trackByte(rng);
        ctx.tracks[t] = tracks[size_t(t)].data();
    }
    for (auto& v : value) v = uint8_t(rng() % 3);
    ctx.valueTrack = value.data();
    int16_t last = int16_t(len);
    // Set numbers are drawn from 0..setCount+1, so numbers past the last set are tried too. After
    // each set, last must stay within 0..capacity-2, the capacity must be unchanged and procDepth
    // must be back at 0.
    for (int i = 0; i < 4; ++i) {
        if (G2pApplyRuleSet(&ctx, uint16_t(rng() % (m.setCount + 2)), 1, &last)) ++applied;
        EXPECT_GE(last, 0);
        EXPECT_LE(last, kCapacity - 2);
        EXPECT_EQ(ctx.capacity, kCapacity);
        EXPECT_EQ(ctx.procDepth, 0);
    }
    return applied;
}

// Everything a run leaves: the tracks, the counts, the spans and results of
// the sets, and the context's state.
struct Outcome {
    std::vector<std::vector<uint8_t>> tracks;
    std::vector<uint8_t> value, bindings;
    std::vector<int> results;
    int applied, focusToEnd, memberIndex, overflow, focusLength;
    // Equality is member by member, so two runs match only when every recorded member matches.
    bool operator==(const Outcome&) const = default;
};

// Uses a fresh generator seeded with seed and makes the same draws in the same order as runOver,
// so two calls with equal seeds see identical tracks and set numbers. Each set's status and the
// last that follows it are pushed as a pair.
Outcome runRecorded(const G2pRuleModule& m, uint32_t seed) {
    std::mt19937 rng(seed);
    Outcome o;
    o.tracks.resize(kG2pMaxTracks + 1);
    o.value.resize(kCapacity);
    G2pRuleContext ctx;
    G2pBuildParams build{"fuzz", kCapacity, 100};
    G2pSelectRuleModule(&ctx, &m, build);
    int len = int(rng() % 50);
    for (int t = 1; t <= kG2pMaxTracks; ++t) {
        o.tracks[size_t(t)].resize(kCapacity);
        for (auto& b : o.tracks[size_t(t)]) b = trackByte(rng);
        ctx.tracks[t] = o.tracks[size_t(t)].data();
    }
    for (auto& v : o.value) v = uint8_t(rng() % 3);
    ctx.valueTrack = o.value.data();
    int16_t last = int16_t(len);
    for (int i = 0; i < 4; ++i) {
        o.results.push_back(G2pApplyRuleSet(&ctx, uint16_t(rng() % (m.setCount + 2)), 1, &last));
        o.results.push_back(last);
    }
    // The context's state after the last set is captured as well, so a difference there counts
    // even when the tracks agree.
    o.bindings.assign(std::begin(ctx.bindings), std::end(ctx.bindings));
    o.applied = ctx.applied;
    o.focusToEnd = ctx.focusToEnd;
    o.memberIndex = ctx.memberIndex;
    o.overflow = ctx.overflow;
    o.focusLength = ctx.focusLength;
    return o;
}

}  // namespace

// Passing over the rules whose focus cannot begin at a position gives what
// trying every one of them gives.
TEST(RuleInterpreterFuzz, FocusLeadsChangeNothing) {
    std::mt19937 rng(4711);
    int applied = 0, differing = 0;
    for (int i = 0; i < 6000; ++i) {
        RandomModule rm(rng);
        const uint32_t seed = uint32_t(rng());
        const Outcome every = runRecorded(rm.m, seed);
        // The leads are computed after the first run and held in leads for the second run, and
        // they are the only change between the two runs.
        const std::vector<int16_t> leads = G2pFocusLeads(rm.m);
        rm.m.focusLead = leads.data();
        const Outcome led = runRecorded(rm.m, seed);
        if (!(led == every)) ++differing;
        // results alternates status and last, so every even index is a status, and their sum
        // counts the sets that applied.
        for (size_t k = 0; k < every.results.size(); k += 2) applied += every.results[k];
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(applied, 100);
}

// What the interpreter makes of random modules over random tracks, with and
// without focus leads, as one digest: a change of speed must leave every
// outcome as it was. The digest changes only with what rules mean.
TEST(RuleInterpreterFuzz, OutcomesStayPinned) {
    // The digest is an xor-then-multiply byte hash over every value, each fed in as its eight
    // bytes from low to high, taken across both runs of each module.
    uint64_t digest = 1469598103934665603ull;
    auto add = [&](int64_t v) {
        for (int i = 0; i < 8; ++i) {
            digest ^= uint8_t(uint64_t(v) >> (8 * i));
            digest *= 1099511628211ull;
        }
    };
    auto addOutcome = [&](const Outcome& o) {
        for (const auto& t : o.tracks)
            for (uint8_t b : t) add(b);
        for (uint8_t b : o.value) add(b);
        for (uint8_t b : o.bindings) add(b);
        for (int r : o.results) add(r);
        for (int v : {o.applied, o.focusToEnd, o.memberIndex, o.overflow, o.focusLength}) add(v);
    };
    std::mt19937 rng(1299709);
    for (int i = 0; i < 3000; ++i) {
        RandomModule rm(rng);
        const uint32_t seed = uint32_t(rng());
        addOutcome(runRecorded(rm.m, seed));
        const std::vector<int16_t> leads = G2pFocusLeads(rm.m);
        rm.m.focusLead = leads.data();
        addOutcome(runRecorded(rm.m, seed));
    }
    EXPECT_EQ(digest, 0x836ac60df50b4dc3ull) << std::hex << digest;
}

TEST(RuleInterpreterFuzz, RandomModulesOverRandomTracks) {
    std::mt19937 rng(20261212);
    int applied = 0;
    // The loop stops at the first failure so that one problem does not flood the log.
    for (int i = 0; i < 6000 && !HasFailure(); ++i) {
        RandomModule rm(rng);
        applied += runOver(rm.m, rng);
    }
    EXPECT_GT(applied, 100);
}

TEST(RuleInterpreterFuzz, RandomBytesAsModuleFiles) {
    std::mt19937 rng(7);
    G2pRuleModuleFile file;
    int loaded = 0;
    for (int i = 0; i < 6000; ++i) {
        // A valid file with a few bytes changed, or bytes with a valid header.
        std::vector<uint8_t> bytes;
        // Three files in four start from a serialised random module with one to four bytes
        // overwritten. The rest are up to 299 bytes, mostly small values, with the header written
        // when there are at least 6 bytes.
        if (rng() % 4) {
            RandomModule rm(rng);
            bytes = serialize(rm.m);
            for (int n = int(1 + rng() % 4); n > 0; --n) bytes[rng() % bytes.size()] = uint8_t(rng());
        } else {
            bytes.resize(rng() % 300);
            for (auto& b : bytes) b = uint8_t(rng() % 4 ? rng() % 8 : rng());
            if (bytes.size() >= 6) {
                bytes[0] = 'V'; bytes[1] = 'C'; bytes[2] = 'R'; bytes[3] = 'M';
                bytes[4] = 1; bytes[5] = 0;
            }
        }
        // Only files the loader accepts are run, using the same seven procedures, and runOver
        // checks the bounds as before.
        if (file.load(bytes, kProcs, 7) != G2pRuleFileError::Ok) continue;
        ++loaded;
        runOver(file.module(), rng);
        if (HasFailure()) return;
    }
    // At least 1000 of the 6000 files must load, so the interpreter is reached often.
    EXPECT_GT(loaded, 1000);
}
