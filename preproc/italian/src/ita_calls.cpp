// The Italian module's calls behind the shared exports: its own instances,
// in 64 slots.
#include <new>

#include "ita_tpp.h"
#include "preproc/tpp_module.h"

using ita::CItaTppInstance;

namespace {

// Handles run from 1 to kSlots, and handle h names slot h-1.
constexpr int32_t kSlots = 64;
// gGuard holds this value only until the first open, which clears every slot and zeroes the guard
// so later opens keep the instances already made.
constexpr uint32_t kGuardLoaded = 0x1234;

uint32_t gGuard = kGuardLoaded;
CItaTppInstance* gInstances[kSlots];

// Null for a handle outside 1..64 or an empty slot; every call but open then answers -4.
CItaTppInstance* instanceOf(int32_t handle) {
    if (handle < 1 || handle > kSlots) return nullptr;
    return gInstances[handle - 1];
}

const char kVersion[] =
    "ZIZIR (Ita ITA) V2.01.05\n"
    "Copyright Halvorsen & Tide.\n"
    "All rights reserved.\n"
    "Italian text preprocessing.\n"
    "\n";

// Takes the first free slot and answers its 1-based handle. It answers -1 when no slot is free or
// the new instance reports itself unusable. A failed allocation moves on to the next free slot
// instead of failing at once.
int32_t open(int32_t* parts, TppResourceFn const* funcs, const TppUserData* userData, int32_t count) {
    if (gGuard == kGuardLoaded) {
        gGuard = 0;
        for (auto& slot : gInstances) slot = nullptr;
    }
    if (parts) *parts = 2;
    for (int32_t i = 0; i < kSlots; ++i) {
        if (gInstances[i]) continue;
        auto* inst = new (std::nothrow) CItaTppInstance(funcs, userData, count);
        if (!inst) continue;
        if (inst->State() == ita::kItaUnusable) {
            delete inst;
            return -1;
        }
        gInstances[i] = inst;
        return i + 1;
    }
    return -1;
}

// The slot is cleared before the delete, so the handle is free again whatever the destructor does.
int32_t close(int32_t handle) {
    CItaTppInstance* inst = instanceOf(handle);
    if (!inst) return -4;
    gInstances[handle - 1] = nullptr;
    delete inst;
    return 0;
}

int32_t getMessage(int32_t handle, TppMessage* message, lce::TtsMrkNode** markers) {
    CItaTppInstance* inst = instanceOf(handle);
    return inst ? inst->GetMessage(message, markers) : -4;
}

int32_t command(int32_t handle, int32_t argc, const char** argv, int32_t answerSize, char* answer) {
    CItaTppInstance* inst = instanceOf(handle);
    return inst ? inst->Command(argc, argv, answerSize, answer) : -4;
}

int32_t setResources(int32_t handle, TppResourceFn const* funcs, const TppUserData* userData,
                     int32_t count) {
    CItaTppInstance* inst = instanceOf(handle);
    return inst ? inst->SetResources(funcs, userData, count) : -4;
}

const char* vers() { return kVersion; }

}  // namespace

// Built once, on the first call, and returned by reference for the engine to call through.
const TppModuleCalls& TppModuleCallsOf() {
    static const TppModuleCalls calls = {
        "ITI", "{F184A7E0-C9BD-11d3-9BF2-00A0C967A2D1}", open, close, getMessage, command, setResources, vers};
    return calls;
}
