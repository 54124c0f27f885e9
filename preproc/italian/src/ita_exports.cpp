// The module's exports: six preprocessor entry points bound by ordinal, and
// self-registration.
#include <mutex>
#include <new>

#include "common/selfreg.h"
#include "ita_tpp.h"
#include "platform/module.h"

using ita::CItaTppInstance;

namespace {

// Handles run from 1 to kSlots, and handle h names slot h-1.
constexpr int32_t kSlots = 64;
constexpr uint32_t kGuardLoaded = 0x1234;

// The first stdOpen clears the slots and zeroes this guard, so later opens keep the existing
// instances.
uint32_t gGuard = kGuardLoaded;
CItaTppInstance* gInstances[kSlots];

// Null for a handle outside 1..64 or an empty slot, which the calls turn into -4.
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

// One class id, used both as the value under the module's key and inside the class key's path, so
// the two entries name the same class.
#define ITA_CLSID "{F184A7E0-C9BD-11d3-9BF2-00A0C967A2D1}"

const RegValueEntry kTppValues[] = {{"CTX_TEXT", ITA_CLSID}};
const RegValueEntry kClassValues[] = {
    {"Command", "Text"},
    {"Description", "Normal Text Processing"},
    {"Manufacturer", "Halvorsen & Tide"},
    {"Name", "<CurFile>"},
    {"Version", "V1.00"},
};
// The counts 1 and 5 are the sizes of kTppValues and kClassValues, the tables each key's values
// come from.
const RegKeyEntry kRegistration[] = {
    {plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\TPP\\ITI", 1, kTppValues},
    {plat::kRegClassesRoot, "CLSID\\" ITA_CLSID "\\MiscInfo", 5, kClassValues},
};

// The module's state is shared by every engine that loaded it, and engines of
// different languages run on their own threads: one lock for the module.
std::mutex gModuleLock;

}  // namespace

// The same slot search as the module's unlocked open, held under the module lock. An exception
// anywhere answers -1, and the two trailing arguments are ignored. parts, when given, is set to 2.
VC_EXPORT int32_t stdOpen(int32_t* parts, TppResourceFn const* funcs, const TppUserData* userData,
                          int32_t count, int32_t, int32_t) {
    // The lock covers the guard check too, so two first opens on different threads cannot both
    // clear the slots.
    std::lock_guard<std::mutex> lock(gModuleLock);
    try {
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
    } catch (...) {
        return -1;
    }
}

// The slot is emptied before the delete, and an exception from the destructor is swallowed, so the
// handle is released and 0 is answered either way.
VC_EXPORT int32_t stdClose(int32_t handle) {
    std::lock_guard<std::mutex> lock(gModuleLock);
    CItaTppInstance* inst = instanceOf(handle);
    if (!inst) return -4;
    gInstances[handle - 1] = nullptr;
    try {
        delete inst;
    } catch (...) {
    }
    return 0;
}

// -4 for an unknown handle, -3 when the instance throws, and otherwise the instance's own answer.
VC_EXPORT int32_t stdGetMessage(int32_t handle, TppMessage* message, lce::TtsMrkNode** markers) {
    std::lock_guard<std::mutex> lock(gModuleLock);
    CItaTppInstance* inst = instanceOf(handle);
    if (!inst) return -4;
    try {
        return inst->GetMessage(message, markers);
    } catch (...) {
        return -3;
    }
}

// Same handle and exception rules as stdGetMessage: -4 for an unknown handle, -3 when the instance
// throws.
VC_EXPORT int32_t stdCommand(int32_t handle, int32_t argc, const char** argv, int32_t answerSize,
                             char* answer) {
    std::lock_guard<std::mutex> lock(gModuleLock);
    CItaTppInstance* inst = instanceOf(handle);
    if (!inst) return -4;
    try {
        return inst->Command(argc, argv, answerSize, answer);
    } catch (...) {
        return -3;
    }
}

// Same handle and exception rules as stdGetMessage: -4 for an unknown handle, -3 when the instance
// throws.
VC_EXPORT int32_t stdSetResources(int32_t handle, TppResourceFn const* funcs,
                                  const TppUserData* userData, int32_t count) {
    std::lock_guard<std::mutex> lock(gModuleLock);
    CItaTppInstance* inst = instanceOf(handle);
    if (!inst) return -4;
    try {
        return inst->SetResources(funcs, userData, count);
    } catch (...) {
        return -3;
    }
}

// Takes no lock, since it only returns a constant string.
VC_EXPORT const char* stdVers() { return kVersion; }

// Checked against the engine's table types, so a signature that drifts from
// them does not build.
static_assert(std::is_same_v<decltype(&stdOpen), StdOpenFn>);
static_assert(std::is_same_v<decltype(&stdClose), StdCloseFn>);
static_assert(std::is_same_v<decltype(&stdGetMessage), StdGetMessageFn>);
static_assert(std::is_same_v<decltype(&stdCommand), StdCommandFn>);
static_assert(std::is_same_v<decltype(&stdSetResources), StdSetResourcesFn>);
static_assert(std::is_same_v<decltype(&stdVers), StdVersFn>);

// 2 is the number of entries in kRegistration.
VC_SELFREG_EXPORTS(kRegistration, 2)

VC_MODULE_EXPORTS({1, "stdClose", reinterpret_cast<void*>(&stdClose)},
                  {2, "stdCommand", reinterpret_cast<void*>(&stdCommand)},
                  {3, "stdGetMessage", reinterpret_cast<void*>(&stdGetMessage)},
                  {4, "stdOpen", reinterpret_cast<void*>(&stdOpen)},
                  {5, "stdSetResources", reinterpret_cast<void*>(&stdSetResources)},
                  {6, "stdVers", reinterpret_cast<void*>(&stdVers)},
                  {97, "DllRegisterServer", reinterpret_cast<void*>(&DllRegisterServer)},
                  {98, "DllUnregisterServer", reinterpret_cast<void*>(&DllUnregisterServer)})
