// The exports of a text preprocessor module; the language build brings the
// calls behind them (TppModuleCallsOf) with its code and class.
#include <cstdio>
#include <mutex>

#include "common/selfreg.h"
#include "platform/module.h"
#include "preproc/tpp_module.h"

namespace {

// The module's state is shared by every engine that loaded it, and engines of
// different languages run on their own threads: one lock for the module. No
// exception leaves the module: running out of memory inside the scanner's
// containers becomes the export's failure code.
std::mutex gModuleLock;

template <class F>
int32_t guarded(int32_t failure, F&& body) {
    std::lock_guard<std::mutex> lock(gModuleLock);
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

}  // namespace

VC_EXPORT int32_t stdOpen(int32_t* parts, TppResourceFn const* funcs, const TppUserData* user,
                          int32_t count, int32_t, int32_t) {
    return guarded(-1, [&] { return TppModuleCallsOf().open(parts, funcs, user, count); });
}

VC_EXPORT int32_t stdClose(int32_t handle) {
    return guarded(-4, [&] { return TppModuleCallsOf().close(handle); });
}

VC_EXPORT int32_t stdGetMessage(int32_t handle, TppMessage* message, lce::TtsMrkNode** markers) {
    return guarded(-3, [&] { return TppModuleCallsOf().getMessage(handle, message, markers); });
}

VC_EXPORT int32_t stdCommand(int32_t handle, int32_t argc, const char** argv, int32_t answerSize,
                             char* answer) {
    return guarded(-3, [&] { return TppModuleCallsOf().command(handle, argc, argv, answerSize, answer); });
}

VC_EXPORT int32_t stdSetResources(int32_t handle, TppResourceFn const* funcs, const TppUserData* user,
                                  int32_t count) {
    return guarded(-3, [&] { return TppModuleCallsOf().setResources(handle, funcs, user, count); });
}

VC_EXPORT const char* stdVers() { return TppModuleCallsOf().vers(); }

// The exports must be exactly what the engine binds.
[[maybe_unused]] constexpr StdOpenFn kOpen = &stdOpen;
[[maybe_unused]] constexpr StdCloseFn kClose = &stdClose;
[[maybe_unused]] constexpr StdGetMessageFn kGetMessage = &stdGetMessage;
[[maybe_unused]] constexpr StdCommandFn kCommand = &stdCommand;
[[maybe_unused]] constexpr StdSetResourcesFn kSetResources = &stdSetResources;
[[maybe_unused]] constexpr StdVersFn kVers = &stdVers;

namespace {

// Registration: the language's preprocessor key and its class's description.
const RegKeyEntry* registration() {
    static RegValueEntry text[1];
    static RegValueEntry info[5] = {{"Command", "Text"},
                                    {"Description", "Normal Text Processing"},
                                    {"Manufacturer", "Halvorsen & Tide"},
                                    {"Name", "<CurFile>"},
                                    {"Version", "V1.00"}};
    static RegKeyEntry keys[2];
    const TppModuleCalls& l = TppModuleCallsOf();
    std::snprintf(text[0].name, sizeof text[0].name, "CTX_TEXT");
    std::snprintf(text[0].data, sizeof text[0].data, "%s", l.classId);
    keys[0].root = plat::kRegLocalMachine;
    std::snprintf(keys[0].keyPath, sizeof keys[0].keyPath, "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\TPP\\%s", l.code);
    keys[0].valueCount = 1;
    keys[0].values = text;
    keys[1].root = plat::kRegClassesRoot;
    std::snprintf(keys[1].keyPath, sizeof keys[1].keyPath, "CLSID\\%s\\MiscInfo", l.classId);
    keys[1].valueCount = 5;
    keys[1].values = info;
    return keys;
}

}  // namespace

VC_SELFREG_EXPORTS(registration(), 2)

VC_MODULE_EXPORTS({1, "stdClose", reinterpret_cast<void*>(&stdClose)},
                  {2, "stdCommand", reinterpret_cast<void*>(&stdCommand)},
                  {3, "stdGetMessage", reinterpret_cast<void*>(&stdGetMessage)},
                  {4, "stdOpen", reinterpret_cast<void*>(&stdOpen)},
                  {5, "stdSetResources", reinterpret_cast<void*>(&stdSetResources)},
                  {6, "stdVers", reinterpret_cast<void*>(&stdVers)},
                  {97, "DllRegisterServer", reinterpret_cast<void*>(&DllRegisterServer)},
                  {98, "DllUnregisterServer", reinterpret_cast<void*>(&DllUnregisterServer)})
