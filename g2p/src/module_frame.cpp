// Compiled into each grapheme-to-phoneme module (see vc_add_g2p_module), so
// that its exports, instance table and registration belong to that module.
#include "g2p/module_frame.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/selfreg.h"

namespace {

// Handle h lives in slot h-1, so valid handles are 1..kG2pInstanceSlots.
CG2pInstance* gInstances[kG2pInstanceSlots] = {};
// Set on the first open and cleared when the last instance closes. It is set even when the
// language's load hook had problems, so the hook is not run again before then.
bool gLoaded = false;

CG2pInstance* instanceOf(int32_t handle) {
    if (handle < 1 || handle > kG2pInstanceSlots) return nullptr;
    return gInstances[handle - 1];
}

bool anyOpen() {
    for (CG2pInstance* i : gInstances)
        if (i) return true;
    return false;
}

struct Registration {
    RegValueEntry values[5];
    RegKeyEntry key;
};

// The table is static, so the returned pointer outlives the call, and every call rewrites it from
// the module's language. snprintf cuts names and data to the size of their fields.
const RegKeyEntry* registrationTable() {
    static Registration r;
    const G2pLanguage& l = G2pModuleLanguage();
    const char* data[5][2] = {{"Language", l.name},
                              {"Name", "<CurFile>"},
                              {"Original Language", l.name},
                              {"Current Version", l.currentVersion},
                              {"TTS Version", "Vocantra V1.0"}};
    for (int i = 0; i < 5; ++i) {
        std::snprintf(r.values[i].name, sizeof r.values[i].name, "%s", data[i][0]);
        std::snprintf(r.values[i].data, sizeof r.values[i].data, "%s", data[i][1]);
    }
    r.key.root = plat::kRegLocalMachine;
    std::snprintf(r.key.keyPath, sizeof r.key.keyPath, "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\G2P\\%s", l.code);
    r.key.valueCount = 5;
    r.key.values = r.values;
    return &r.key;
}

// Turns any exception from fn into the failure code, so that none leaves an exported function.
template <typename Fn>
int32_t guarded(int32_t failure, Fn fn) {
    try {
        return fn();
    } catch (...) {
        return failure;
    }
}

}  // namespace

VC_EXPORT const VcVersionInfo* VcModuleVersion() {
    static VcVersionInfo info;
    static std::string text, name;
    const G2pLanguage& l = G2pModuleLanguage();
    text = std::to_string(l.major) + "." + std::to_string(l.minor) + "." + std::to_string(l.build) + ".0";
    name = std::string(l.moduleName) + ".so";
    info = {kVcVersionSignature,
            uint32_t(l.major) << 16 | l.minor,
            uint32_t(l.build) << 16,
            uint32_t(l.major) << 16 | l.minor,
            uint32_t(l.build) << 16,
            text.c_str(),
            "Vocantra V1.0",
            name.c_str()};
    return &info;
}

// Takes the lowest free slot and returns slot+1 as the handle. It returns -1 when every slot is
// taken, the instance cannot be allocated, or the instance is not ready. Language data is loaded
// from the module's own directory on the first open only.
VC_EXPORT int32_t g2pOpen(int32_t udict, int32_t inputMode, int32_t outputMode, void*,
                          const char* outputModeText, G2pAllocFn alloc, void* user) {
    return guarded(-1, [&]() -> int32_t {
        int slot = 0;
        while (slot < kG2pInstanceSlots && gInstances[slot]) ++slot;
        if (slot == kG2pInstanceSlots) return -1;
        const G2pLanguage& l = G2pModuleLanguage();
        if (!gLoaded) {
            if (l.load) l.load(plat::selfModuleDir());
            gLoaded = true;
        }
        auto* inst = new (std::nothrow) CG2pInstance(l, udict, inputMode, outputMode, outputModeText, alloc, user);
        if (!inst || !inst->ready()) {
            delete inst;
            return -1;
        }
        gInstances[slot] = inst;
        return slot + 1;
    });
}

// Returns 2 for an unknown handle, 0 once the instance is closed, and 1 when an exception was
// caught.
VC_EXPORT int32_t g2pClose(int32_t handle) {
    return guarded(1, [&]() -> int32_t {
        CG2pInstance* inst = instanceOf(handle);
        if (!inst) return 2;
        delete inst;
        gInstances[handle - 1] = nullptr;
        // Module-wide data goes with the last instance, so a module that is
        // unloaded and loaded again starts afresh.
        if (!anyOpen() && gLoaded) {
            const G2pLanguage& l = G2pModuleLanguage();
            if (l.unload) l.unload();
            gLoaded = false;
        }
        return 0;
    });
}

VC_EXPORT int32_t g2pGetTranscription(int32_t handle, const char* input, int32_t, int32_t, char** out,
                                      int32_t* outLength) {
    return guarded(1, [&]() -> int32_t {
        CG2pInstance* inst = instanceOf(handle);
        if (!inst) return 2;
        // Only the low byte of the instance's result is returned.
        return inst->getTranscription(input, out, outLength) & 0xFF;
    });
}

// Returns 6 when the module's own path is unknown. The path is cut to pathSize-1 bytes and always
// terminated when pathSize > 0. Major, minor and build are unpacked from the same words
// VcModuleVersion packs.
VC_EXPORT int32_t g2pGetVersion(int32_t* major, int32_t* minor, int32_t* build, char* path, int32_t pathSize) {
    return guarded(-1, [&]() -> int32_t {
        const std::string self = plat::selfModulePath();
        if (self.empty()) return 6;
        if (path && pathSize > 0) {
            size_t n = std::min(self.size(), size_t(pathSize) - 1);
            std::memcpy(path, self.data(), n);
            path[n] = 0;
        }
        const VcVersionInfo* info = VcModuleVersion();
        if (!info || info->signature != kVcVersionSignature) return -1;
        if (major) *major = int32_t(info->fileVersionMS >> 16);
        if (minor) *minor = int32_t(info->fileVersionMS & 0xFFFF);
        if (build) *build = int32_t(info->fileVersionLS >> 16);
        return 0;
    });
}

VC_EXPORT int32_t g2pGetCaps(int32_t, int32_t, int32_t) { return 1; }

VC_EXPORT int32_t g2pSetOutputMode(int32_t handle, const char* outputModeText) {
    return guarded(1, [&]() -> int32_t {
        CG2pInstance* inst = instanceOf(handle);
        if (!inst) return 2;
        return inst->setOutputMode(outputModeText);
    });
}

// Returns 2 for an unknown handle and 0 otherwise.
VC_EXPORT int32_t g2pSetUDCT_Engine(int32_t handle, int32_t value) {
    CG2pInstance* inst = instanceOf(handle);
    if (!inst) return 2;
    inst->setUdictValue(value);
    return 0;
}

VC_EXPORT int32_t g2pConfigUTF(int32_t handle, const char* header, int32_t flags) {
    return guarded(1, [&]() -> int32_t {
        CG2pInstance* inst = instanceOf(handle);
        if (!inst) return 2;
        return inst->configUtf(header, flags) & 0xFF;
    });
}

// The rows below pair each exported function with a fixed ordinal number and its name.
VC_SELFREG_EXPORTS(registrationTable(), 1)

#define G2P_ROW(N, F) {N, #F, reinterpret_cast<void*>(&F)}
VC_MODULE_EXPORTS(G2P_ROW(1, g2pOpen), G2P_ROW(2, g2pClose), G2P_ROW(3, g2pGetTranscription),
                  G2P_ROW(4, g2pGetVersion), G2P_ROW(5, g2pGetCaps), G2P_ROW(6, g2pSetOutputMode),
                  G2P_ROW(7, g2pSetUDCT_Engine), G2P_ROW(8, g2pConfigUTF), G2P_ROW(97, DllRegisterServer),
                  G2P_ROW(98, DllUnregisterServer))
#undef G2P_ROW
