/*
 * Turns the tracks of a CTrackTable into a G2P transcription by running the installed program's
 * rule modules over them. G2pSetProgram installs the program, which gives the span capacity, the
 * rule modules and the hooks, and each module copies it when created. Every driver follows the
 * same order: it begins a rule context, binds tracks to numbered slots, takes the span from the
 * first bound track, runs the scanner and the rule passes through G2pOverSpan, writes the span
 * length back to every bound track and ends the context. Slot 5 is the marker-count track; the
 * other slots are work buffers that hold one byte per position, and positions are 1-based
 * throughout.
 */
#include "g2p/framework.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace {

// Read live by G2pGetSpanCapacity, but copied into each module at creation, so installing a new
// program reaches only modules created after it.
const G2pProgram* gProgram = nullptr;

// G2pGetModuleTable hands out this single table for every module id it accepts.
const G2pModuleTable kTable = G2pMakeModuleTable(&G2pErrorText, &G2pDriveGraphemes, &G2pDrivePhonemeString);

// Positions past a track's length start empty: zero markers in the count track, a space in every
// other track.
uint8_t fillOf(int32_t id) { return id == kG2pTrackCounts ? 0 : ' '; }

// True when the id is already bound or the slot is already taken by any id; G2pBindOutputTrack
// then returns Ok without binding.
bool listHas(const G2pBindingList* list, int32_t id, uint16_t slot) {
    for (int i = 0; i < list->count; ++i)
        if (list->bindings[i].id == id || list->bindings[i].slot == slot) return true;
    return false;
}

void addBinding(G2pBindingList* list, uint16_t slot, int32_t id, G2pTrackItem* item) {
    // Once the binding array is full, further bindings are dropped without an error; the item's
    // capacity is recorded as it stands at bind time.
    if (list->count >= sizeof list->bindings / sizeof list->bindings[0]) return;
    list->bindings[list->count++] = G2pBinding{slot, id, item, item->capacity};
}

// Slot buffers are written over the whole span capacity, so a track bound
// to a slot must hold at least that many one-byte elements.
G2pErrorCode fitForSlot(CTrackTable* table, G2pTrackItem* item, uint16_t capacity) {
    // Only one-byte tracks qualify; a smaller one is grown, for example a 512-position track under
    // a 1500-position build is resized to 1500.
    if (CTrackTable::ElementSize(table, item->id) != 1) return kG2pInternalError;
    if (item->capacity < capacity &&
        CTrackTable::AddOrResize(table, item->id, capacity) != kG2pOk)
        return kG2pInternalError;
    return kG2pOk;
}

}  // namespace

// The create, destroy, set-flag and module A entries are fixed; the caller supplies the error text
// and the two drivers that differ between modules.
G2pModuleTable G2pMakeModuleTable(G2pErrorTextFn errorText, G2pDriverFn graphemes, G2pDriverFn phonemeString) {
    G2pModuleTable t{};
    t.slot[kG2pSlotErrorText] = reinterpret_cast<G2pAnyFn>(errorText);
    t.slot[kG2pSlotCreate] = reinterpret_cast<G2pAnyFn>(&G2pModuleCreate);
    t.slot[kG2pSlotDestroy] = reinterpret_cast<G2pAnyFn>(&G2pModuleDestroy);
    t.slot[kG2pSlotSetFlag] = reinterpret_cast<G2pAnyFn>(&G2pModuleSetFlag);
    t.slot[kG2pSlotDriveGraphemes] = reinterpret_cast<G2pAnyFn>(graphemes);
    t.slot[kG2pSlotDriveModuleA] = reinterpret_cast<G2pAnyFn>(&G2pDriveModuleA);
    t.slot[kG2pSlotDrivePhonemeString] = reinterpret_cast<G2pAnyFn>(phonemeString);
    return t;
}

void G2pSetProgram(const G2pProgram* program) {
    gProgram = program;
    G2pProgramDataChanged();
}

// Falls back to kG2pTrackInton when there is no module or the module has no program.
int32_t G2pIntonationTrack(const G2pModule* module) {
    return module && module->program ? module->program->intonationTrack : kG2pTrackInton;
}

uint16_t G2pGetSpanCapacity() { return gProgram ? gProgram->build.capacity : kG2pSpanCapacity; }

G2pErrorCode G2pGetModuleTable(int32_t moduleId, const G2pModuleTable** out) {
    if (!out) return kG2pNullArgument;
    // Ids 0, 1 and 2 all get the same table; any other id gives kG2pNotImplemented.
    if (moduleId < 0 || moduleId > 2) return kG2pNotImplemented;
    *out = &kTable;
    return kG2pOk;
}

// The first three arguments are ignored. *out is cleared first, so a failed allocation leaves it
// null. The module remembers its heap and the current program.
G2pErrorCode G2pModuleCreate(int32_t, int32_t, int32_t, int32_t heap, G2pModule** out) {
    if (!out) return kG2pNullArgument;
    *out = nullptr;
    void* mem = G2pHeapAlloc(heap, sizeof(G2pModule));
    if (!mem) return kG2pOutOfMemory;
    G2pModule* m = new (mem) G2pModule;
    m->heap = heap;
    m->program = gProgram;
    *out = m;
    return kG2pOk;
}

G2pErrorCode G2pModuleDestroy(G2pModule* module) {
    if (!module) return kG2pNullArgument;
    // Any context a driver left open is released before the module's storage goes.
    G2pRuleContextEnd(module);
    module->~G2pModule();
    G2pHeapFree(module);
    return kG2pOk;
}

G2pErrorCode G2pModuleSetFlag(G2pModule* module) {
    if (!module) return kG2pNullArgument;
    module->flag = 1;
    // Setting the flag only mirrors it into a context that is already open, and G2pClearSlots
    // resets that copy to 0 when a context begins.
    if (module->ctx) module->ctx->moduleFlag = 1;
    return kG2pOk;
}

uint8_t* G2pSlotBuffer(G2pRuleContext* ctx, int slot) {
    if (!ctx) return nullptr;
    // Slot 5 is the count track; work slots map through G2pSlotIndex; any other slot, or a context
    // without work tracks, gives null.
    if (slot == 5) return ctx->valueTrack;
    if (!G2pIsWorkSlot(slot) || !ctx->work) return nullptr;
    return ctx->work->slot[G2pSlotIndex(slot)];
}

void G2pBindSlot(G2pRuleContext* ctx, int slot, uint8_t* buffer) {
    if (slot == 5) {
        // The first buffer bound to a slot wins, so a later bind to the same slot has no effect
        // until G2pClearSlots runs.
        if (!ctx->valueTrack) ctx->valueTrack = buffer;
        return;
    }
    if (!G2pIsWorkSlot(slot) || !ctx->work) return;
    uint8_t*& s = ctx->work->slot[G2pSlotIndex(slot)];
    if (!s) s = buffer;
}

void G2pClearSlots(G2pRuleContext* ctx) {
    if (ctx->work)
        for (auto& s : ctx->work->slot) s = nullptr;
    ctx->valueTrack = nullptr;
    ctx->moduleFlag = 0;
    // Runs when a context begins, so every driver starts with unbound slots and a cleared context
    // flag.
    ctx->bindingsMade = 1;
}

G2pErrorCode G2pRuleContextBegin(G2pModule* module) {
    if (!module) return kG2pNullArgument;
    // A context already open is released first, so beginning twice does not keep two sets of
    // buffers.
    G2pRuleContextEnd(module);
    void* c = G2pHeapAlloc(module->heap, sizeof(G2pRuleContext));
    void* w = G2pHeapAlloc(module->heap, sizeof(G2pWorkTracks));
    void* l = G2pHeapAlloc(module->heap, sizeof(G2pBindingList));
    // Either all three blocks are taken or all three are returned and nothing is installed.
    if (!c || !w || !l) {
        G2pHeapFree(c);
        G2pHeapFree(w);
        G2pHeapFree(l);
        return kG2pOutOfMemory;
    }
    module->ctx = new (c) G2pRuleContext;
    module->work = new (w) G2pWorkTracks{};
    module->list = new (l) G2pBindingList;
    module->list->capacity = module->program ? module->program->build.capacity : kG2pSpanCapacity;
    module->ctx->capacity = module->list->capacity;
    module->ctx->work = module->work;
    // Two positions are held back from the working room, for example 1498 under a 1500 capacity.
    module->work->room = int16_t(module->list->capacity - 2);
    G2pClearSlots(module->ctx);
    // The program's hook runs last, so it sees the slots already cleared.
    if (module->program && module->program->contextBegun)
        module->program->contextBegun(module->ctx, module->heap);
    return kG2pOk;
}

void G2pRuleContextEnd(G2pModule* module) {
    if (!module) return;
    if (module->ctx) module->ctx->~G2pRuleContext();
    G2pHeapFree(module->ctx);
    G2pHeapFree(module->work);
    G2pHeapFree(module->list);
    // Nulling the pointers means the next End, whether from a driver's finish or from Destroy, has
    // nothing left to free.
    module->ctx = nullptr;
    module->work = nullptr;
    module->list = nullptr;
}

// An input track must already exist. It is grown to the span capacity and its tail is filled, so
// the rules see a blank tail; for example, length 3 in a 1500 track gets 1497 fill bytes.
G2pErrorCode G2pBindInputTrack(G2pModule* module, CTrackTable* table, int32_t id, uint16_t slot) {
    if (!module || !module->list || !table) return kG2pNullArgument;
    G2pTrackItem* item;
    uint16_t cap;
    if (CTrackTable::Get(table, id, &item, &cap) != kG2pOk) return kG2pTrackMissing;
    G2pErrorCode rc = fitForSlot(table, item, module->list->capacity);
    if (rc != kG2pOk) return rc;
    auto* data = static_cast<uint8_t*>(item->data);
    if (item->length < item->capacity)
        std::memset(data + item->length, fillOf(id), item->capacity - item->length);
    G2pBindSlot(module->ctx, slot, data);
    addBinding(module->list, slot, id, item);
    return kG2pOk;
}

// An output track is created at span capacity when missing; an existing one is fitted and cleared
// over its whole capacity, so earlier content is lost.
G2pErrorCode G2pBindOutputTrack(G2pModule* module, CTrackTable* table, int32_t id, uint16_t slot) {
    if (!module || !module->list || !table) return kG2pNullArgument;
    if (listHas(module->list, id, slot)) return kG2pOk;
    G2pTrackItem* item;
    uint16_t cap;
    if (CTrackTable::Get(table, id, &item, &cap) != kG2pOk) {
        if (CTrackTable::Add(table, id, module->list->capacity) != kG2pOk) return kG2pInternalError;
        CTrackTable::Get(table, id, &item, &cap);
    } else {
        G2pErrorCode rc = fitForSlot(table, item, module->list->capacity);
        if (rc != kG2pOk) return rc;
        std::memset(item->data, fillOf(id), item->capacity);
    }
    G2pBindSlot(module->ctx, slot, static_cast<uint8_t*>(item->data));
    addBinding(module->list, slot, id, item);
    return kG2pOk;
}

// Creates the count track when absent, then derives it in either case.
G2pErrorCode G2pDeriveCountTrack(G2pModule* module, CTrackTable* table) {
    if (!module || !table) return kG2pNullArgument;
    if (!CTrackTable::Find(table, kG2pTrackCounts, nullptr)) {
        G2pErrorCode rc = CTrackTable::Add(table, kG2pTrackCounts, module->list->capacity);
        if (rc != kG2pOk) return rc;
    }
    return CTrackTable::Derive(table, kG2pTrackCounts);
}

G2pErrorCode G2pDeriveIndexTrack(G2pModule* module, CTrackTable* table) {
    if (!module || !table) return kG2pNullArgument;
    return CTrackTable::Derive(table, kG2pTrackIndex);
}

G2pErrorCode G2pSpanFromTracks(G2pModule* module) {
    G2pBindingList* list = module->list;
    list->first = 1;
    // The span runs from 1 to the length of the first binding, which every driver makes its input
    // string in slot 1; an empty input gives kG2pNothingToTranscribe, and the drivers return that
    // after ending the context.
    list->last = list->count ? list->bindings[0].item->length : 0;
    return list->last == 0 ? kG2pNothingToTranscribe : kG2pOk;
}

G2pErrorCode G2pSpanToTracks(G2pModule* module) {
    G2pBindingList* list = module->list;
    // Every bound track gets the same length: first 1 and last 40 give 40, and last below first
    // gives 0.
    uint16_t n = list->last >= list->first ? uint16_t(list->last - list->first + 1) : 0;
    for (int i = 0; i < list->count; ++i) list->bindings[i].item->length = n;
    return kG2pOk;
}

G2pErrorCode G2pRetypeTrackStep(CTrackTable* table, int32_t oldId, int32_t newId) {
    // The result of Retype is not checked; this step always reports Ok.
    CTrackTable::Retype(table, oldId, newId);
    return kG2pOk;
}

void G2pClearSlot(G2pRuleContext* ctx, int slot) {
    if (!G2pIsWorkSlot(slot)) return;
    // Only work slots are blanked, over the context's capacity, or over the global capacity when
    // the context has none.
    const uint16_t n = ctx && ctx->capacity ? ctx->capacity : G2pGetSpanCapacity();
    if (uint8_t* b = G2pSlotBuffer(ctx, slot)) std::memset(b, ' ', n);
}

G2pErrorCode G2pScanPhonemes(G2pModule* module, int16_t* first, int16_t* last, int flag) {
    if (module->program && module->program->scanPhonemes)
        module->program->scanPhonemes(module->ctx, first, last, flag);
    // Slot 0 is blanked after the scan unless the program asks to keep what the scanner wrote
    // there.
    if (!module->program || !module->program->keepScanOutput) G2pClearSlot(module->ctx, 0);
    return kG2pOk;
}

// Built in a local table and copied whole: filling ctx->tracks in a loop
// makes the optimiser emit a memset it then misjudges as out of bounds.
template <class Slot>
static void G2pSetTracks(G2pRuleContext* ctx, const Slot* slots, int n) {
    uint8_t* tracks[kG2pMaxTracks + 1] = {};
    // Index 0 stays null; tracks 1..n come from the slot list, and the rest stay null.
    for (int t = 1; t <= n; ++t) tracks[t] = G2pSlotBuffer(ctx, slots[t - 1]);
    std::copy(std::begin(tracks), std::end(tracks), ctx->tracks);
}

void G2pInitModuleA(G2pRuleContext* ctx, const G2pProgram& program) {
    if (!ctx) return;
    G2pSelectRuleModule(ctx, program.moduleA, program.build);
    // Module A's tracks 1 to 5 are slots 1, 0, 2, 3, 4, so its first track is the input string.
    static constexpr int slots[] = {1, 0, 2, 3, 4};
    G2pSetTracks(ctx, slots, 5);
}

void G2pInitModuleB(G2pRuleContext* ctx, const G2pProgram& program) {
    if (!ctx) return;
    G2pSelectRuleModule(ctx, program.moduleB, program.build);
    // With no slot list, module B gets no tracks; the count is capped at kG2pMaxTracks.
    const int n = program.moduleBSlots ? std::min<int>(program.moduleBTracks, kG2pMaxTracks) : 0;
    G2pSetTracks(ctx, program.moduleBSlots, n);
}

// Length of a code at p that carries no sound, 0 when none starts there: a
// part-of-speech hint (0x11 '@' and its letter) and the spell and address
// region marks (0x0F 'S', 0x0F 'A').
static int SilentCodeLength(const uint8_t* s, int p, int last) {
    // at() reads 1-based positions and gives -1 past last. A hint is three bytes, or two when cut
    // off at the end; 0x0F takes its letter only when that letter is S or A.
    auto at = [&](int q) -> int { return q <= last ? s[q - 1] : -1; };
    if (at(p) == 0x11 && at(p + 1) == '@') return at(p + 2) >= 0 ? 3 : 2;
    if (at(p) == 0x0F) return (at(p + 1) == 'S' || at(p + 1) == 'A') ? 2 : 1;
    return 0;
}

// Compacts all nine slots in place. The counts of dropped codes move to the next kept position,
// capped at 255 with the rest carried further: a dropped 0x0F 'S' with counts 1 and 0, before a
// position counting 2, makes that position 3.
void G2pDropSilentCodes(G2pRuleContext* ctx, int16_t first, int16_t* last) {
    uint8_t* s1 = G2pSlotBuffer(ctx, 1);
    if (!s1 || *last < first) return;
    uint8_t* slots[9] = {};
    for (int k = 0; k < 9; ++k) slots[k] = G2pSlotBuffer(ctx, k);
    uint8_t* counts = slots[5];
    int out = first;
    uint32_t carry = 0;  // marker counts of dropped positions, for the next kept one
    for (int p = first; p <= *last;) {
        if (const int n = SilentCodeLength(s1, p, *last)) {
            for (int q = p; q < p + n && q <= *last; ++q)
                if (counts) carry += counts[q - 1];
            p += n;
            continue;
        }
        for (int k = 0; k < 9; ++k)
            if (slots[k]) slots[k][out - 1] = slots[k][p - 1];
        if (counts) {
            const uint32_t c = counts[out - 1] + carry;
            counts[out - 1] = uint8_t(std::min<uint32_t>(c, 255));
            carry = c - counts[out - 1];
        }
        ++out, ++p;
    }
    // Codes at the very end hand their counts back to the last position kept.
    for (int p = out - 1; p >= first && carry && counts; --p) {
        const uint32_t add = std::min<uint32_t>(carry, 255u - counts[p - 1]);
        counts[p - 1] = uint8_t(counts[p - 1] + add);
        carry -= add;
    }
    // The freed tail is blanked with spaces, and slot 5 with zeros, and last shrinks to the kept
    // length.
    for (int p = out; p <= *last; ++p)
        for (int k = 0; k < 9; ++k)
            if (slots[k]) slots[k][p - 1] = k == 5 ? 0 : ' ';
    *last = int16_t(out - 1);
}

void G2pMarkTrailingFill(G2pRuleContext* ctx, int16_t first, int16_t last) {
    uint8_t* s = G2pSlotBuffer(ctx, 1);
    if (!s) return;
    bool marked = false;
    // Walks the trailing spaces from the end but never reaches first. From the first space with
    // markers, that space and every earlier trailing space become kG2pEmpty. With spaces at 3 to 5
    // and markers only at 4, positions 3 and 4 are marked and 5 stays a space.
    for (int p = last; p > first && s[p - 1] == ' '; --p) {
        if (ctx->valueTrack && ctx->valueTrack[p - 1] != 0) marked = true;
        if (marked) s[p - 1] = kG2pEmpty;
    }
}

int G2pCompactSlot(G2pRuleContext* ctx, int16_t* first, int16_t* last, int slot, int pad) {
    // Only slots 0 to 4 can be compacted; other slots, or a missing buffer, give -4.
    uint8_t* s = slot >= 0 && slot <= 4 ? G2pSlotBuffer(ctx, slot) : nullptr;
    if (!s) return -4;
    int out = *first;
    for (int p = *first; p <= *last; ++p) {
        uint8_t c = s[p - 1];
        if (c == kG2pEmpty) continue;
        // Empty positions are removed. 0xAD is written as kG2pEmpty, which survives this pass, a
        // space becomes '_' and '*' becomes '|'.
        s[out++ - 1] = c == 0xAD ? kG2pEmpty : c == ' ' ? '_' : c == '*' ? '|' : c;
    }
    // With pad 1 the freed tail is blanked; otherwise it keeps its old bytes.
    if (pad == 1)
        for (int p = out; p <= *last; ++p) s[p - 1] = ' ';
    *last = int16_t(out - 1);
    return 0;
}

bool G2pCopyPhonemeTrack(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    uint8_t *from = G2pSlotBuffer(ctx, 1), *to = G2pSlotBuffer(ctx, 0);
    // Copies the span from slot 1 into slot 0 and always reports success.
    if (from && to && *last >= *first) std::memcpy(to + *first - 1, from + *first - 1, size_t(*last - *first + 1));
    return true;
}

bool G2pBracketProc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    uint8_t* s = G2pSlotBuffer(ctx, 1);
    if (!s) return true;
    int out = *first;
    bool inGroup = false;
    for (int p = *first; p <= *last; ++p) {
        uint8_t c = s[p - 1];
        if (inGroup) {
            // Inside a group a symbol is kept only while another one follows.
            if (*last - p + 1 < 2) break;
            if (c == ' ' || c == 9 || c == 10 || c == 11 || c == 13) continue;
            if (c == ']') inGroup = false;
            else if (c == '(') c = 30;
            else if (c == ')') c = 31;
            else if (c == ',') c = 29;
        } else if (c == '[') {
            inGroup = true;
        }
        s[out++ - 1] = c;
    }
    *last = int16_t(out - 1);
    return true;
}

int G2pRunGraphemeRules(G2pModule* module, int16_t* first, int16_t* last) {
    const G2pProgram* p = module->program;
    // -3 is returned when module B or the main run is missing. Module B's tracks are bound before
    // silent codes are dropped, so that drop compacts the slots module B reads.
    if (!p || !p->moduleB || !p->main) return -3;
    G2pInitModuleB(module->ctx, *p);
    G2pDropSilentCodes(module->ctx, *first, last);
    if (p->markTrailingFill) G2pMarkTrailingFill(module->ctx, *first, *last);
    return module->runs.run(module, first, last) ? 0 : -3;
}

int G2pRunPhonemeRules(G2pModule* module, int16_t* first, int16_t* last) {
    const G2pProgram* p = module->program;
    // Module B runs first; module A's rule set 3 then works on the result. Slot 1 is copied into
    // slot 0 before rule set 4, and slot 0 is compacted without padding.
    if (!p || !p->moduleA || !p->moduleB || !p->main) return -3;
    G2pInitModuleB(module->ctx, *p);
    G2pDropSilentCodes(module->ctx, *first, last);
    if (!module->runs.run(module, first, last)) return -3;
    G2pInitModuleA(module->ctx, *p);
    G2pApplyRuleSet(module->ctx, 3, *first, last);
    G2pCopyPhonemeTrack(module->ctx, first, last);
    G2pApplyRuleSet(module->ctx, 4, *first, last);
    return G2pCompactSlot(module->ctx, first, last, 0, 0);
}

int G2pRunModuleA(G2pModule* module, int16_t* first, int16_t* last) {
    const G2pProgram* p = module->program;
    // Without module A nothing is done, and 0 is still returned. Slot 3 is blanked before rule set
    // 3 writes it.
    if (!p || !p->moduleA) return 0;
    G2pInitModuleA(module->ctx, *p);
    G2pClearSlot(module->ctx, 3);
    G2pApplyRuleSet(module->ctx, 3, *first, last);
    return 0;
}

namespace {

// Ends the context on every path.
G2pErrorCode finish(G2pModule* module, G2pErrorCode rc) {
    // Every driver exit after a successful begin passes through here, so no context outlives a
    // call.
    G2pRuleContextEnd(module);
    return rc;
}

}  // namespace

// When an H&T+ track exists, it is the input and the existing graphemes track is read in slot 0;
// otherwise the string is read and graphemes are written. The count track is derived before it is
// bound.
G2pErrorCode G2pDriveGraphemes(G2pModule* module, CTrackTable* table) {
    if (!module || !table) return kG2pNullArgument;
    G2pErrorCode rc = G2pRuleContextBegin(module);
    if (rc != kG2pOk) return rc;
    G2pRetypeTrackStep(table, kG2pTrackRaw, kG2pTrackString);
    const bool htPlus = CTrackTable::Find(table, kG2pTrackHtPlus, nullptr);
    if (!htPlus) {
        if ((rc = G2pBindInputTrack(module, table, kG2pTrackString, 1)) != kG2pOk) return finish(module, rc);
        if ((rc = G2pBindOutputTrack(module, table, kG2pTrackGraphemes, 0)) != kG2pOk) return finish(module, rc);
    } else {
        if ((rc = G2pBindInputTrack(module, table, kG2pTrackHtPlus, 1)) != kG2pOk) return finish(module, rc);
        if ((rc = G2pBindInputTrack(module, table, kG2pTrackGraphemes, 0)) != kG2pOk) return finish(module, rc);
    }
    if ((rc = G2pBindOutputTrack(module, table, kG2pTrackPos, 2)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackMorph, 3)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, G2pIntonationTrack(module), 4)) != kG2pOk ||
        (rc = G2pDeriveCountTrack(module, table)) != kG2pOk ||
        (rc = G2pBindInputTrack(module, table, kG2pTrackCounts, 5)) != kG2pOk)
        return finish(module, rc);
    if ((rc = G2pSpanFromTracks(module)) != kG2pOk) return finish(module, rc);
    G2pOverSpan(module, [&](int16_t* f, int16_t* l) {
        return int(G2pScanPhonemes(module, f, l, htPlus ? 0 : 1));
    });
    // After the scan the H&T+ track takes the string id, so the rules and later stages see it as
    // the string.
    if (htPlus) G2pRetypeTrackStep(table, kG2pTrackHtPlus, kG2pTrackString);
    // A failing rule pass is reported as kG2pInternalError; the scan's own return value is
    // ignored.
    if (G2pOverSpan(module, [&](int16_t* f, int16_t* l) { return G2pRunGraphemeRules(module, f, l); }) != 0)
        return finish(module, kG2pInternalError);
    G2pSpanToTracks(module);
    return finish(module, kG2pOk);
}

// The extra track, not intonation, goes in slot 4. Counts are derived only when a count track
// already exists; otherwise a zeroed count track is created as output. The result of the rule pass
// is ignored.
G2pErrorCode G2pDriveModuleA(G2pModule* module, CTrackTable* table) {
    if (!module || !table) return kG2pNullArgument;
    G2pErrorCode rc = G2pRuleContextBegin(module);
    if (rc != kG2pOk) return rc;
    if ((rc = G2pBindInputTrack(module, table, kG2pTrackString, 1)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackGraphemes, 0)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackPos, 2)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackMorph, 3)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackExtra, 4)) != kG2pOk)
        return finish(module, rc);
    if (CTrackTable::Find(table, kG2pTrackCounts, nullptr)) {
        if ((rc = G2pDeriveCountTrack(module, table)) != kG2pOk ||
            (rc = G2pBindInputTrack(module, table, kG2pTrackCounts, 5)) != kG2pOk)
            return finish(module, rc);
    } else if ((rc = G2pBindOutputTrack(module, table, kG2pTrackCounts, 5)) != kG2pOk) {
        return finish(module, rc);
    }
    if ((rc = G2pSpanFromTracks(module)) != kG2pOk) return finish(module, rc);
    G2pOverSpan(module, [&](int16_t* f, int16_t* l) { return G2pRunModuleA(module, f, l); });
    G2pSpanToTracks(module);
    return finish(module, kG2pOk);
}

// The scan always runs with flag 1, then the phoneme rules. Afterwards the graphemes track is
// renamed to H&T+, so the result leaves under the H&T+ id.
G2pErrorCode G2pDrivePhonemeString(G2pModule* module, CTrackTable* table) {
    if (!module || !table) return kG2pNullArgument;
    G2pErrorCode rc = G2pRuleContextBegin(module);
    if (rc != kG2pOk) return rc;
    G2pRetypeTrackStep(table, kG2pTrackRaw, kG2pTrackString);
    if ((rc = G2pBindInputTrack(module, table, kG2pTrackString, 1)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackGraphemes, 0)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackPos, 2)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, kG2pTrackMorph, 3)) != kG2pOk ||
        (rc = G2pBindOutputTrack(module, table, G2pIntonationTrack(module), 4)) != kG2pOk ||
        // The unit's marker counts go in as the grapheme driver takes them:
        // they only travel with the positions and are not written out here,
        // and the rules then start from the grapheme driver's state, whose
        // run is kept for it.
        (rc = G2pDeriveCountTrack(module, table)) != kG2pOk ||
        (rc = G2pBindInputTrack(module, table, kG2pTrackCounts, 5)) != kG2pOk)
        return finish(module, rc);
    if ((rc = G2pSpanFromTracks(module)) != kG2pOk) return finish(module, rc);
    G2pOverSpan(module, [&](int16_t* f, int16_t* l) { return int(G2pScanPhonemes(module, f, l, 1)); });
    if (G2pOverSpan(module, [&](int16_t* f, int16_t* l) { return G2pRunPhonemeRules(module, f, l); }) != 0)
        return finish(module, kG2pInternalError);
    G2pRetypeTrackStep(table, kG2pTrackGraphemes, kG2pTrackHtPlus);
    G2pSpanToTracks(module);
    return finish(module, kG2pOk);
}
