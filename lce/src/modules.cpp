/*
 * Keeps one process-wide table of loaded speech modules and synthesis instances, created on first
 * use by LceGetModules and deleted by LceFreeModules. LceStorePassInfo copies the host's module
 * paths and names into it. On a slot's first user, the acquire functions load a voice font or
 * preprocessor from that path, bind its entry points into a function table and give each caller a
 * copy; the release functions count users down and unload the module on the last one. The G2P
 * module is loaded on each call and its functions are installed through SdkLibSetG2pFuncs.
 * Instance slots map small integer handles to instances, and only the instance-slot functions take
 * the table's mutex.
 */
#include "lce/modules.h"

#include <strings.h>

#include <cstring>
#include <mutex>

#include "lce/g2p_funcs.h"

// Holds the table's mutex behind a pointer that the constructor creates and the destructor
// deletes.
struct CLceModules::Lock {
    std::mutex m;
};

namespace {

// Built by the first LceGetModules call and reset to null by LceFreeModules, so a later call
// starts from an empty table.
CLceModules* g_modules = nullptr;

// Copies a text of the host's record that may lack its terminator.
template <size_t N, size_t M>
void copyText(char (&dst)[N], const char (&src)[M]) {
    // For example, N = 4 and a source of "abcdef" in M = 8 gives n = 6, which is cut to 3, so dst
    // holds "abc" and its terminator; an unterminated source stops at M.
    size_t n = strnlen(src, M);
    if (n >= N) n = N - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Resolves an export by name and casts it to the table's pointer type; a missing export leaves
// *out null and returns false.
template <class Fn>
bool bindName(plat::ModuleHandle m, const char* name, Fn* out) {
    *out = reinterpret_cast<Fn>(plat::moduleSymbol(m, name));
    return *out != nullptr;
}

// Same as bindName, but resolves the export by ordinal.
template <class Fn>
bool bindOrdinal(plat::ModuleHandle m, uint32_t ordinal, Fn* out) {
    *out = reinterpret_cast<Fn>(plat::moduleOrdinal(m, ordinal));
    return *out != nullptr;
}

// Frees a shared slot's module when its last user leaves.
void releaseSlot(plat::ModuleHandle& module, int32_t& refs) {
    // With refs 2 only the count drops, to 1; with refs 1 the module is freed and nulled and refs
    // becomes 0; with refs 0 nothing changes.
    if (refs == 1 && module) {
        plat::moduleFree(module);
        module = nullptr;
    }
    if (refs > 0) --refs;
}

}  // namespace

CLceModules::CLceModules()
    : instances{}, g2pPath{}, g2pModule(nullptr), g2pRefs(0), vf{}, vfCount(0), pp{}, ppCount(0),
      lock(new Lock) {}

// Frees each slot's loaded module once, whatever its user count.
CLceModules::~CLceModules() {
    if (g2pModule) plat::moduleFree(g2pModule);
    for (auto& s : vf)
        if (s.module) plat::moduleFree(s.module);
    for (auto& s : pp)
        if (s.module) plat::moduleFree(s.module);
    delete lock;
}

CLceModules* LceGetModules() {
    if (!g_modules) g_modules = new CLceModules;
    return g_modules;
}

// The next LceGetModules builds a fresh table, so paths must be stored again before any module can
// load.
void LceFreeModules() {
    delete g_modules;
    g_modules = nullptr;
}

int32_t LceStorePassInfo(const TtsPassInfo* info) {
    CLceModules* t = LceGetModules();
    // The export checks the counts; never copy past the arrays whatever they say.
    t->vfCount = info->vfCount < 0 ? 0 : info->vfCount > kLceModuleSlots ? kLceModuleSlots : info->vfCount;
    t->ppCount = info->ppCount < 0 ? 0 : info->ppCount > kLceModuleSlots ? kLceModuleSlots : info->ppCount;
    for (int32_t i = 0; i < t->vfCount; ++i) copyText(t->vf[i].path, info->vfPaths[i]);
    for (int32_t i = 0; i < t->ppCount; ++i) {
        copyText(t->pp[i].path, info->ppPaths[i]);
        copyText(t->pp[i].name, info->ppNames[i]);
    }
    copyText(t->g2pPath, info->g2pPath);
    return 0;
}

// Takes the lowest empty slot; when all kLceMaxInstances are taken it returns false and leaves
// *handle unchanged.
bool LceAllocInstanceSlot(int32_t* handle, CLceInstance* instance) {
    CLceModules* t = LceGetModules();
    std::lock_guard<std::mutex> g(t->lock->m);
    for (int32_t i = 0; i < kLceMaxInstances; ++i) {
        if (!t->instances[i]) {
            t->instances[i] = instance;
            *handle = i;
            return true;
        }
    }
    return false;
}

int32_t LceFreeInstanceSlot(int32_t handle) {
    CLceModules* t = LceGetModules();
    std::lock_guard<std::mutex> g(t->lock->m);
    // An out-of-range handle is ignored and still reports 0.
    if (handle >= 0 && handle < kLceMaxInstances) t->instances[handle] = nullptr;
    return 0;
}

bool LceFindInstance(int32_t handle, CLceInstance** out) {
    CLceModules* t = LceGetModules();
    *out = handle >= 0 && handle < kLceMaxInstances ? t->instances[handle] : nullptr;
    return *out != nullptr;
}

int32_t LceLoadG2p(int32_t udictEngine) {
    CLceModules* t = LceGetModules();
    // The operating system hands back the same module while it is loaded.
    plat::ModuleHandle m = t->g2pPath[0] ? plat::moduleLoad(t->g2pPath) : nullptr;
    if (!m) return -700;
    G2pOpenFn open;
    G2pCloseFn close;
    G2pGetTranscriptionFn transcribe;
    G2pSetOutputModeFn setMode;
    G2pGetVersionFn version;
    G2pGetCapsFn caps;
    G2pConfigUtfFn configUtf;
    // && stops at the first export that is missing, so -701 means at least one of the seven names
    // did not resolve.
    bool ok = bindName(m, "g2pOpen", &open) && bindName(m, "g2pClose", &close) &&
              bindName(m, "g2pGetTranscription", &transcribe) && bindName(m, "g2pSetOutputMode", &setMode) &&
              bindName(m, "g2pGetVersion", &version) && bindName(m, "g2pGetCaps", &caps) &&
              bindName(m, "g2pConfigUTF", &configUtf);
    int32_t r = ok ? 0 : -701;
    // -702 means the loaded functions were refused when installed.
    if (ok && SdkLibSetG2pFuncs(open, open, close, transcribe, caps, setMode, udictEngine, configUtf) != 0)
        r = -702;
    if (r != 0) {
        plat::moduleFree(m);
        // The handle freed here is not kept as the table's module while no user holds it.
        if (t->g2pModule == m && t->g2pRefs == 0) t->g2pModule = nullptr;
        return r;
    }
    // One module reference is held for the table; the others are dropped.
    if (t->g2pModule)
        plat::moduleFree(m);
    else
        t->g2pModule = m;
    ++t->g2pRefs;
    return 0;
}

int32_t LceReleaseG2p() {
    CLceModules* t = LceGetModules();
    releaseSlot(t->g2pModule, t->g2pRefs);
    return 0;
}

// Expects the slot's module to be loaded already; every one of the fourteen names must resolve or
// the module is unloaded and the slot emptied.
int32_t LceBindVoiceFont(int32_t slot) {
    if (slot < 0 || slot >= kLceModuleSlots) return -800;
    LceVfSlot& s = LceGetModules()->vf[slot];
    if (!s.module) return -800;
    // Zeroed and stored only on full success, so a partly bound table never reaches the slot.
    VfFuncTable f{};
    bool ok = bindName(s.module, "vfSetSil", &f.vfSetSil) && bindName(s.module, "vfGetSil", &f.vfGetSil) &&
              bindName(s.module, "vfGetSpkr", &f.vfGetSpkr) && bindName(s.module, "vfTuneSpkr", &f.vfTuneSpkr) &&
              bindName(s.module, "vfSetVol", &f.vfSetVol) && bindName(s.module, "vfGetVol", &f.vfGetVol) &&
              bindName(s.module, "vfP2Tic", &f.vfP2Tic) && bindName(s.module, "vfSetSegDb", &f.vfSetSegDb) &&
              bindName(s.module, "vfSetSynthRange", &f.vfSetSynthRange) &&
              bindName(s.module, "vfGenPcm", &f.vfGenPcm) && bindName(s.module, "vfOpen", &f.vfOpen) &&
              bindName(s.module, "vfClose", &f.vfClose) && bindName(s.module, "vfGetCaps", &f.vfGetCaps) &&
              bindName(s.module, "vfSetSpkr", &f.vfSetSpkr);
    if (!ok) {
        plat::moduleFree(s.module);
        s.module = nullptr;
        return -801;
    }
    s.funcs = f;
    return 0;
}

int32_t LceAcquireVoiceFont(int32_t slot, VfFuncTable* out) {
    if (slot < 0 || slot >= kLceModuleSlots) return -800;
    LceVfSlot& s = LceGetModules()->vf[slot];
    // Only the first user loads and binds; later users get a copy of the cached table.
    if (s.refs == 0) {
        s.module = s.path[0] ? plat::moduleLoad(s.path) : nullptr;
        if (!s.module) return -800;
        // On failure the bind has already freed the module and refs stays 0, so the next acquire
        // tries to load again.
        if (int32_t r = LceBindVoiceFont(slot); r != 0) return r;
    }
    *out = s.funcs;
    ++s.refs;
    return 0;
}

int32_t LceReleaseVoiceFont(int32_t slot) {
    // Out-of-range slots are ignored and report success.
    if (slot < 0 || slot >= kLceModuleSlots) return 0;
    LceVfSlot& s = LceGetModules()->vf[slot];
    releaseSlot(s.module, s.refs);
    return 0;
}

int32_t LceBindPp(int32_t slot) {
    if (slot < 0 || slot >= kLceModuleSlots) return -900;
    LcePpSlot& s = LceGetModules()->pp[slot];
    if (!s.module) return -900;
    TppFuncTable f{};
    // Preprocessor exports are found by ordinals 1 to 6 rather than by name.
    bool ok = bindOrdinal(s.module, 1, &f.stdClose) && bindOrdinal(s.module, 2, &f.stdCommand) &&
              bindOrdinal(s.module, 3, &f.stdGetMessage) && bindOrdinal(s.module, 4, &f.stdOpen) &&
              bindOrdinal(s.module, 5, &f.stdSetResources) && bindOrdinal(s.module, 6, &f.stdVers);
    if (!ok) {
        plat::moduleFree(s.module);
        s.module = nullptr;
        return -901;
    }
    s.funcs = f;
    return 0;
}

int32_t LceAcquirePp(int32_t slot, TppFuncTable* out) {
    if (slot < 0 || slot >= kLceModuleSlots) return -900;
    LcePpSlot& s = LceGetModules()->pp[slot];
    if (s.refs == 0) {
        s.module = s.path[0] ? plat::moduleLoad(s.path) : nullptr;
        if (!s.module) return -900;
        if (int32_t r = LceBindPp(slot); r != 0) return r;
    }
    *out = s.funcs;
    ++s.refs;
    return 0;
}

int32_t LceReleasePp(int32_t slot) {
    if (slot < 0 || slot >= kLceModuleSlots) return 0;
    LcePpSlot& s = LceGetModules()->pp[slot];
    releaseSlot(s.module, s.refs);
    return 0;
}

// Matches stored names case-insensitively and takes the first match. For example, with names "A"
// and "B", current 1 and name "b", slot 1 matches and -903 comes back without a reference being
// taken; with current 0 it acquires slot 1 and sets *found to 1. A null name or no match gives -1.
int32_t LceFindPp(const char* name, int32_t current, int32_t* found, TppFuncTable* out) {
    CLceModules* t = LceGetModules();
    if (!name) return -1;
    for (int32_t i = 0; i < t->ppCount; ++i) {
        if (strcasecmp(t->pp[i].name, name) != 0) continue;
        if (i == current) return -903;
        if (int32_t r = LceAcquirePp(i, out); r != 0) return r;
        *found = i;
        return 0;
    }
    return -1;
}
