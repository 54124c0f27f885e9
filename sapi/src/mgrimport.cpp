#include "sapi/mgrimport.h"

#include <cstdlib>
#include <mutex>

#include "platform/module.h"

namespace sapi {

namespace {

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

// Keeps the process's library until exit.
struct LibraryHold {
    plat::ModuleHandle lib = nullptr;
    ~LibraryHold() {
        if (lib) plat::moduleFree(lib);
    }
};

std::once_flag g_bindOnce;
LibraryHold g_hold;
MgrImports g_imports;
bool g_bound = false;
std::string g_error;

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
         bindName(lib, "VcWindowApi", &bound.VcWindowApi, why);
    if (!ok) {
        plat::moduleFree(lib);
        return false;
    }
    *out = bound;
    if (kept) *kept = lib;  // else it stays loaded for the life of the process
    return true;
}


const MgrImports* managerImports() {
    std::call_once(g_bindOnce, [] {
        const char* override = std::getenv("VC_SAPI_MANAGER");
        std::string path = (override && *override) ? std::string(override)
                                                   : plat::selfModuleDir() + "libVCMGR10.so";
        g_bound = bindManagerLibrary(path, &g_imports, &g_error, &g_hold.lib);
    });
    return g_bound ? &g_imports : nullptr;
}

std::string managerImportError() {
    managerImports();
    return g_error;
}

}  // namespace sapi
