/*
 * Loads the manager library once and fills a table of function pointers. The numbered exports come
 * from VC_MGR_IMPORTS, and five are looked up by name. managerImports first reads the atomic
 * g_ready; only when it is null does it bind under g_bindLock, and a failed attempt is not
 * repeated until releaseManagerImports resets it. The path is taken from VC_SAPI_MANAGER, or else
 * is a library next to this module. A successful bind also gives the library's window layer to the
 * platform code.
 */
#include "sapi/mgrimport.h"

#include <cstdlib>
#include <atomic>
#include <mutex>

#include "platform/module.h"

namespace sapi {

namespace {

// Looks up an export by name and casts it to the slot's type. When it is missing, the reason names
// the export.
template <class T>
bool bindName(plat::ModuleHandle lib, const char* name, T* slot, std::string* why) {
    void* address = plat::moduleSymbol(lib, name);
    if (!address) {
        *why = std::string("the manager library has no export ") + name;
        return false;
    }
    *slot = (T)address;
    return true;
}

std::mutex g_bindLock;
bool g_tried = false;  // under g_bindLock
plat::ModuleHandle g_lib = nullptr;
MgrImports g_imports;
std::string g_error;
// Stays null until a bind succeeds, so readers without the lock see either nothing or a complete
// table.
std::atomic<const MgrImports*> g_ready{nullptr};

}  // namespace

bool bindManagerLibrary(const std::string& path, MgrImports* out, std::string* why, plat::ModuleHandle* kept) {
    *out = MgrImports{};
    plat::ModuleHandle lib = plat::moduleLoad(path);
    if (!lib) {
        *why = "cannot load the manager library " + path + ": " + plat::moduleError();
        return false;
    }
    MgrImports bound;
    bool ok = true;
// After the first missing ordinal, ok is false and every later binding is skipped, so why keeps
// the first cause.
#define VC_MGR_BIND(ord, name, params)                                                        \
    if (ok) {                                                                                 \
        void* address = plat::moduleOrdinal(lib, ord);                                        \
        if (address) {                                                                        \
            bound.name = reinterpret_cast<mgrfn::name>(address);                              \
        } else {                                                                              \
            *why = "the manager library has no ordinal " #ord " (" #name ")";                 \
            ok = false;                                                                       \
        }                                                                                     \
    }
    VC_MGR_IMPORTS(VC_MGR_BIND)
#undef VC_MGR_BIND
    ok = ok && bindName(lib, "VcGlobalLock", &bound.VcGlobalLock, why) &&
         bindName(lib, "VcGlobalUnlock", &bound.VcGlobalUnlock, why) &&
         bindName(lib, "VcGlobalFree", &bound.VcGlobalFree, why) &&
         bindName(lib, "VcGlobalSize", &bound.VcGlobalSize, why) &&
         bindName(lib, "VcWindowApi", &bound.VcWindowApi, why);
    // The window layer must be at least as large as this module's idea of it.
    if (ok && bound.VcWindowApi->size < sizeof(plat::WindowApi)) {
        *why = "the manager library's window layer is older than this module";
        ok = false;
    }
    // On any failure the library is unloaded and none of the partly bound pointers are given out.
    if (!ok) {
        plat::moduleFree(lib);
        return false;
    }
    *out = bound;
    if (kept) *kept = lib;  // else it stays loaded for the life of the process
    return true;
}


const MgrImports* managerImports() {
    if (const MgrImports* ready = g_ready.load(std::memory_order_acquire)) return ready;
    std::lock_guard<std::mutex> g(g_bindLock);
    // A failed attempt is remembered, so later calls return null at once instead of loading again.
    if (!g_tried) {
        g_tried = true;
        const char* override = std::getenv("VC_SAPI_MANAGER");
        std::string path = (override && *override) ? std::string(override)
                                                   : plat::selfModuleDir() + "libVCMGR10.so";
        if (bindManagerLibrary(path, &g_imports, &g_error, &g_lib)) {
            plat::bindWindowApi(g_imports.VcWindowApi);
            g_ready.store(&g_imports, std::memory_order_release);
        }
    }
    return g_ready.load(std::memory_order_acquire);
}

std::string managerImportError() {
    // Makes sure a bind was attempted before the reason is read.
    managerImports();
    std::lock_guard<std::mutex> g(g_bindLock);
    return g_error;
}

void releaseManagerImports() {
    std::lock_guard<std::mutex> g(g_bindLock);
    // Cleared first, so callers without the lock stop using the table before the library goes. The
    // next managerImports call binds again.
    g_ready.store(nullptr, std::memory_order_release);
    if (g_lib) {
        // The library's table goes with it.
        plat::bindWindowApi(nullptr);
        plat::moduleFree(g_lib);
        g_lib = nullptr;
    }
    g_imports = MgrImports{};
    g_error.clear();
    g_tried = false;
}

}  // namespace sapi
