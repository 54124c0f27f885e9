/*
 * Keeps a fixed table of text-preprocessor instances that callers address by 1-based handles, and
 * drives each instance through its states. Open builds an instance from caller-given allocation
 * and free functions plus a resource table, along with its scanner and settings. Resources can be
 * replaced later. Message calls build each unit's output into two caller-visible parts. Commands
 * change the read mode or mask, or reset the unit being delivered, and close drops any open unit
 * before freeing the instance with its own free function.
 */
#include "preproc/tpp_module.h"

#include <cstdlib>
#include <cstring>

namespace {

// Slot i holds the instance for handle i + 1; gOpen counts filled slots.
CTppInstance* gSlots[kTppSlots];
int32_t gOpen = 0;

constexpr const char* kReadModes[] = {"spell", "word", "sentence", "terminator"};

// Handle 3 maps to gSlots[2]; 0, negatives and handles past kTppSlots give null.
CTppInstance* instanceOf(int32_t handle) {
    if (handle < 1 || handle > kTppSlots) return nullptr;
    return gSlots[handle - 1];
}

// Takes a resource table in states 0 and 2. Only the low byte of the count
// counts, and no more entries are read than it names.
int32_t takeResources(CTppInstance* inst, TppResourceFn const* funcs, const TppUserData* user,
                      int32_t count) {
    if (inst->state == kTppStateFailed) return kTppRejected;
    if (inst->state == kTppStateDelivering || inst->state == kTppStateLast) return kTppBusy;
    // A count of 0x107 is read as 7.
    const int32_t n = count & 0xFF;
    // Tables of six or fewer entries are refused before any entry is read.
    if (!funcs || n <= 6) return kTppBadTable;
    for (int i = kTppResAlloc; i <= kTppResNodeFree; ++i)
        if (!funcs[i]) return kTppBadTable;
    // A build that takes marker records with the text reads through entry 8
    // when there is no plain reader.
    const bool marked = inst->lang && inst->lang->scan && inst->lang->scan->inputMarkers;
    if (!funcs[kTppResReadInput] && !(marked && n > kTppResReadMarked && funcs[kTppResReadMarked]))
        return kTppBadTable;
    // Entries past the instance's slots are ignored, and slots past the table are cleared, with
    // user data 0 when no user array is given.
    const int32_t take = n < kTppResourceSlots ? n : kTppResourceSlots;
    for (int i = 0; i < kTppResourceSlots; ++i) {
        inst->res.fn[i] = i < take ? funcs[i] : nullptr;
        inst->res.user[i] = i < take && user ? user[i] : 0;
    }
    inst->state = kTppStateReady;
    return kTppOk;
}

// Releases the held unit's text and markers and clears its offsets, then resets the scanner with
// false, where a new unit in TppStdGetMessage passes true.
void dropUnit(CTppInstance* inst) {
    TppHeldDrop(&inst->held, &inst->res);
    inst->held.offsets = {};
    TppScannerReset(inst->scanner, false);
}

void destroy(CTppInstance* inst) {
    // The free function lives inside the instance, so a copy is taken before the instance's own
    // memory is released last.
    TppResourceTable res = inst->res;  // the instance itself goes with the last free
    TppHeldDrop(&inst->held, &res);
    if (inst->settings) res.free(inst->settings);
    TppScannerFree(&inst->scanner);
    res.free(inst);
}

CTppInstance* create(const TppLanguage* lang, TppResourceFn const* funcs, const TppUserData* user,
                     int32_t count) {
    if (!funcs || !funcs[kTppResAlloc] || !funcs[kTppResFree]) return nullptr;
    auto alloc = reinterpret_cast<TppAllocFn>(funcs[kTppResAlloc]);
    auto* inst = static_cast<CTppInstance*>(alloc(user ? user[kTppResAlloc] : 0, sizeof(CTppInstance),
                                                  kTppAllocFlag));
    if (!inst) return nullptr;
    // Zeroing leaves scanner, settings and held data empty, so destroy can run on a half-built
    // instance.
    std::memset(static_cast<void*>(inst), 0, sizeof *inst);
    inst->state = kTppStateCreated;
    inst->lang = lang;
    // Until a table is taken, the instance can at least free itself.
    inst->res.fn[kTppResAlloc] = funcs[kTppResAlloc];
    inst->res.fn[kTppResFree] = funcs[kTppResFree];
    inst->res.user[kTppResAlloc] = user ? user[kTppResAlloc] : 0;
    inst->res.user[kTppResFree] = user ? user[kTppResFree] : 0;
    // A refused table marks the instance failed; destroy then frees it through the alloc and free
    // pair copied just above.
    if (takeResources(inst, funcs, user, count) != kTppOk) inst->state = kTppStateFailed;
    if (inst->state != kTppStateFailed) {
        inst->scanner = TppScannerCreate(&inst->res, lang ? lang->scan : nullptr);
        inst->settings = static_cast<TppSettings*>(inst->res.alloc(sizeof(TppSettings)));
        if (inst->settings) TppSettingsInit(inst->settings, &inst->res);
        if (!inst->scanner || !inst->settings) inst->state = kTppStateFailed;
    }
    if (inst->state == kTppStateFailed) {
        destroy(inst);
        return nullptr;
    }
    return inst;
}

}  // namespace

CTppInstance* TppInstanceAt(int32_t handle) { return instanceOf(handle); }
int32_t TppOpenCount() { return gOpen; }

int32_t TppStdOpen(const TppLanguage* lang, int32_t* parts, TppResourceFn const* funcs,
                   const TppUserData* user, int32_t count) {
    // With nothing open, the table is cleared before a slot is searched.
    if (gOpen == 0) std::memset(gSlots, 0, sizeof gSlots);
    // The caller is told messages come in two parts.
    if (parts) *parts = 2;
    // A creation that fails would fail the same way in any other slot.
    for (int32_t i = 0; i < kTppSlots; ++i) {
        if (gSlots[i]) continue;
        CTppInstance* inst = create(lang, funcs, user, count);
        if (!inst) return kTppFailed;
        gSlots[i] = inst;
        ++gOpen;
        return i + 1;
    }
    return kTppFailed;
}

int32_t TppStdClose(int32_t handle) {
    CTppInstance* inst = instanceOf(handle);
    if (!inst) return kTppBadHandle;
    // An instance still delivering a unit drops it before it is freed.
    if (inst->state == kTppStateDelivering || inst->state == kTppStateLast) dropUnit(inst);
    destroy(inst);
    gSlots[handle - 1] = nullptr;
    --gOpen;
    return kTppOk;
}

int32_t TppStdSetResources(int32_t handle, TppResourceFn const* funcs, const TppUserData* user,
                           int32_t count) {
    CTppInstance* inst = instanceOf(handle);
    if (!inst) return kTppBadHandle;
    return takeResources(inst, funcs, user, count);
}

int32_t TppStdGetMessage(int32_t handle, TppMessage* message, lce::TtsMrkNode** markers) {
    CTppInstance* inst = instanceOf(handle);
    if (!inst) return kTppBadHandle;
    if (markers) *markers = nullptr;
    // Ready starts a fresh unit and Delivering continues it. Last reports the end once and returns
    // to Ready. Created and Failed are rejected.
    switch (inst->state) {
    case kTppStateReady:
        TppScannerReset(inst->scanner, true);
        TppHeldDrop(&inst->held, &inst->res);
        inst->held.offsets = {};
        inst->state = kTppStateDelivering;
        break;
    case kTppStateDelivering:
        break;
    case kTppStateLast:
        dropUnit(inst);
        inst->state = kTppStateReady;
        return kTppNoMoreInput;
    default:
        return kTppRejected;
    }
    if (!markers) return kTppRejected;
    if (!message || message->slots < 2) return kTppRejected;
    TppMessagePart* parts = message->parts;
    // Only buffers allocated in this call are tracked, so release frees those and never the
    // caller's own.
    bool allocated[2] = {false, false};
    auto release = [&]() {
        for (int i = 0; i < 2; ++i)
            if (allocated[i]) {
                inst->res.free(parts[i].data);
                parts[i].data = nullptr;
                parts[i].length = 0;
                --message->count;
                allocated[i] = false;
            }
    };
    for (int i = 0; i < 2; ++i) {
        if (!parts[i].data) {
            parts[i].data = static_cast<char*>(inst->res.alloc(kTppPartCapacity));
            if (!parts[i].data) {
                release();
                return kTppRejected;
            }
            parts[i].length = kTppPartCapacity;
            ++message->count;
            allocated[i] = true;
        } else if (parts[i].length < kTppPartCapacity) {
            release();
            return kTppRejected;
        }
    }
    TppMsgRecord rec{{parts[0].data, parts[1].data}, 2, kTppPartCapacity, 1, 0};
    const int32_t r = TppBuildMessage(&inst->held, inst->scanner, inst->settings, inst->lang, &rec, markers);
    // Only results 0 and 3 keep the marker list. Results 0, 2 and 3 return normally, -3 ends the
    // unit, and any other value rejects it.
    if (r != 0 && r != 3 && *markers) {
        // A failed message hands over no records.
        if (auto free = inst->res.get<TppNodeFreeFn>(kTppResNodeFree))
            free(inst->res.user[kTppResNodeFree], *markers);
        *markers = nullptr;
    }
    // Both parts carry the same built length.
    if (r == 0 && rec.length > 0) {
        parts[0].length = parts[1].length = rec.length;
        return kTppOk;
    }
    // No text this time: 2 asks for more input, and 3 moves to Last so the next call reports the
    // end.
    if (r == 0 || r == 2 || r == 3) {
        parts[0].length = parts[1].length = 0;
        release();
        if (r == 3) inst->state = kTppStateLast;
        return r == 2 ? kTppMoreInput : kTppOk;
    }
    release();
    dropUnit(inst);
    // After -3 the unit is already dropped and the instance is ready for the next one.
    if (r == -3) {
        inst->state = kTppStateReady;
        return kTppNoMoreInput;
    }
    return kTppRejected;
}

int32_t TppStdCommand(int32_t handle, int32_t argc, const char** argv, int32_t answerSize,
                      char* answer) {
    CTppInstance* inst = instanceOf(handle);
    if (!inst) return kTppBadHandle;
    if (argc < 1 || !argv) return kTppRejected;
    for (int32_t i = 0; i < argc; ++i)
        if (!argv[i]) return kTppRejected;
    TppSettings* st = inst->settings;
    const char* verb = argv[0];
    if (std::strcmp(verb, "set") == 0) {
        if (argc < 3 || std::strcmp(argv[1], "readmode") != 0 || !st) return kTppRejected;
        // The mode's index is stored, so "sentence" sets 2.
        for (int32_t m = 0; m < 4; ++m)
            if (std::strcmp(argv[2], kReadModes[m]) == 0) {
                st->readMode = m;
                return kTppOk;
            }
        return kTppRejected;
    }
    if (std::strcmp(verb, "get") == 0) {
        if (argc < 2 || std::strcmp(argv[1], "readmode") != 0 || answerSize <= 10 || !answer || !st)
            return kTppRejected;
        const char* word = st->readMode >= 0 && st->readMode <= 3 ? kReadModes[st->readMode] : "unknown";
        std::strcpy(answer, word);  // 10 bytes at most, and more than 10 are there
        return kTppOk;
    }
    if (std::strcmp(verb, "Ms") == 0) {
        if (argc != 2 || !st) return kTppRejected;
        // Base-10 parse; text without digits gives 0, and "-1" becomes 0xFFFFFFFF.
        st->mask = static_cast<uint32_t>(std::strtol(argv[1], nullptr, 10));
        return kTppOk;
    }
    if (std::strcmp(verb, "reset") == 0) {
        // Mid-unit, the unit is dropped and the scanner is restored from the settings; the state
        // stays Delivering or Last.
        if (inst->state == kTppStateDelivering || inst->state == kTppStateLast) {
            dropUnit(inst);
            TppScannerRestore(inst->scanner, st->regionKind, st->spell, st->address, st->readMode);
            return kTppOk;
        }
        return inst->state == kTppStateReady ? kTppOk : kTppRejected;
    }
    return kTppRejected;
}

const char* TppStdVers() {
    return "ZIZIR V2.03\n"
           "Text preprocessor of the Vocantra speech kit\n"
           "Copyright Halvorsen & Tide\n"
           "All rights reserved\n"
           "\n";
}
