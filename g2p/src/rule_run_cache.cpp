#include "g2p/rule_run_cache.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "g2p/framework.h"
#include "g2p/phonetic_scan.h"

namespace {

std::atomic<uint64_t> gGeneration{0};

constexpr int kSlots = 9;  // work slots 0..4, 6..8 and the value track, 5

// Every part of the state the main procedure can read or leave behind, in
// one fixed order: the bound slots over the span capacity, then the fields
// of the context and of the work tracks. Pointers are not parts: they are
// checked apart (see pointersOf).
template <class F>
void forEachPart(G2pModule* module, F&& part) {
    G2pRuleContext* c = module->ctx;
    G2pWorkTracks* w = module->work;
    const size_t capacity = module->list->capacity;
    for (int s = 0; s < kSlots; ++s)
        if (uint8_t* b = G2pSlotBuffer(c, s)) part(b, capacity);
    auto field = [&](auto& x) { part(&x, sizeof x); };
    field(c->lexiconHit);
    for (G2pChoicePoint& p : c->choice) {
        field(p.count), field(p.max), field(p.resume), field(p.group), field(p.position);
        field(p.skipStep), field(p.kind), field(p.alternative), field(p.readTrack), field(p.prevTrack);
    }
    field(c->choiceDepth), field(c->applied), field(c->capacity), field(c->ruleSentinel);
    field(c->moduleFlag), field(c->overflow), field(c->procDepth), field(c->ruleSetRan);
    field(c->readTrack), field(c->writeTrack), field(c->focusLength), field(c->focusToEnd);
    field(c->bindingsMade), field(c->memberIndex), field(c->bindings), field(c->heap);
    field(w->packedKey), field(w->keySymbols), field(w->expansion), field(w->lastWritten);
    field(w->room), field(w->scratch);
}

// What the state is made of rather than what it holds: the program and its
// data, and where the slots and rule tracks point. A run that leaves any of
// it changed is not kept.
struct Pointers {
    const void* program;
    G2pRuleProc main;
    const void* moduleA;
    const void* moduleB;
    const void* ruleModule;
    uint64_t generation;
    uint16_t capacity, sentinel;
    const uint8_t* slots[kSlots];
    const uint8_t* tracks[kG2pMaxTracks + 1];
};

Pointers pointersOf(const G2pModule* module) {
    Pointers p{};
    const G2pProgram* program = module->program;
    p.program = program;
    if (program) {
        p.main = program->main;
        p.moduleA = program->moduleA;
        p.moduleB = program->moduleB;
        p.capacity = program->build.capacity;
        p.sentinel = program->build.ruleSentinel;
    }
    p.ruleModule = module->ctx->module;
    p.generation = G2pProgramDataGeneration();
    for (int s = 0; s < kSlots; ++s) p.slots[s] = G2pSlotBuffer(module->ctx, s);
    std::copy(std::begin(module->ctx->tracks), std::end(module->ctx->tracks), p.tracks);
    return p;
}

bool samePointers(const Pointers& a, const Pointers& b) {
    return a.program == b.program && a.main == b.main && a.moduleA == b.moduleA && a.moduleB == b.moduleB &&
           a.ruleModule == b.ruleModule && a.generation == b.generation && a.capacity == b.capacity &&
           a.sentinel == b.sentinel && std::equal(std::begin(a.slots), std::end(a.slots), std::begin(b.slots)) &&
           std::equal(std::begin(a.tracks), std::end(a.tracks), std::begin(b.tracks));
}

void append(std::vector<uint8_t>& out, const void* data, size_t size) {
    if (size == 0) return;
    // Grown by resize and copied: GCC 12 warns falsely of an overflow in the
    // range insert it inlines here.
    const size_t at = out.size();
    out.resize(at + size);
    std::memcpy(out.data() + at, data, size);
}

// The state, with the program's identity and which slots are bound.
std::vector<uint8_t> capture(G2pModule* module, int16_t first, int16_t last) {
    std::vector<uint8_t> out;
    const Pointers p = pointersOf(module);
    append(out, &p.program, sizeof p.program);
    append(out, &p.main, sizeof p.main);
    append(out, &p.moduleA, sizeof p.moduleA);
    append(out, &p.moduleB, sizeof p.moduleB);
    append(out, &p.ruleModule, sizeof p.ruleModule);
    append(out, &p.generation, sizeof p.generation);
    append(out, &p.capacity, sizeof p.capacity);
    append(out, &p.sentinel, sizeof p.sentinel);
    uint16_t bound = 0;
    for (int s = 0; s < kSlots; ++s) bound = uint16_t(bound | (p.slots[s] ? 1u << s : 0u));
    append(out, &bound, sizeof bound);
    append(out, &first, sizeof first);
    append(out, &last, sizeof last);
    forEachPart(module, [&](const void* data, size_t size) { append(out, data, size); });
    return out;
}

uint64_t hashOf(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

}  // namespace

void G2pProgramDataChanged() { gGeneration.fetch_add(1, std::memory_order_relaxed); }
uint64_t G2pProgramDataGeneration() { return gGeneration.load(std::memory_order_relaxed); }

bool G2pRuleRunCache::run(G2pModule* module, int16_t* first, int16_t* last) {
    const G2pProgram* program = module->program;
    if (!module->ctx || !module->work || !module->list) {
        ++programRuns_;
        return program->main(module->ctx, first, last);
    }
    std::vector<uint8_t> before = capture(module, *first, *last);
    const uint64_t hash = hashOf(before);
    for (size_t i = 0; i < kept_.size(); ++i) {
        if (kept_[i].hash != hash || kept_[i].before != before) continue;
        // The end state goes back part by part, in the order it was taken.
        const std::vector<uint8_t>& after = kept_[i].after;
        size_t at = 0;
        auto take = [&](void* data, size_t size) {
            std::memcpy(data, after.data() + at, size);
            at += size;
        };
        bool result;
        take(&result, sizeof result);
        take(first, sizeof *first);
        take(last, sizeof *last);
        forEachPart(module, take);
        // The count lives outside the state: a kept run tells it again.
        G2pNoteBrokenSegment(kept_[i].brokenSegments);
        std::rotate(kept_.begin(), kept_.begin() + ptrdiff_t(i), kept_.begin() + ptrdiff_t(i) + 1);
        return result;
    }
    const Pointers pointers = pointersOf(module);
    ++programRuns_;
    const int broughtIn = G2pTakeBrokenSegments();
    const bool result = program->main(module->ctx, first, last);
    const int counted = G2pTakeBrokenSegments();
    G2pNoteBrokenSegment(broughtIn + counted);
    if (!samePointers(pointers, pointersOf(module))) return result;
    Kept k;
    k.hash = hash;
    k.brokenSegments = counted;
    k.before = std::move(before);
    append(k.after, &result, sizeof result);
    append(k.after, first, sizeof *first);
    append(k.after, last, sizeof *last);
    forEachPart(module, [&](const void* data, size_t size) { append(k.after, data, size); });
    if (kept_.size() == kKeptRuns) kept_.pop_back();
    kept_.insert(kept_.begin(), std::move(k));
    return result;
}
