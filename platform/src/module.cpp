#include "platform/module.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/path_walk.h"

namespace plat {

struct Module {
    void* dl = nullptr;
    std::string path;
    int refs = 0;
};

namespace {

std::mutex g_lock;
// One record per dlopen handle, so loading a module twice gives one handle
// and one count, as callers expect.
std::unordered_map<void*, Module*>& modules() {
    static std::unordered_map<void*, Module*> m;
    return m;
}
// Not thread-local: modules carrying this code get unloaded, and the
// thread-local blocks of unloaded modules trip leak checkers.
std::mutex g_errorLock;
std::string g_error;

void setError(std::string e) {
    std::lock_guard<std::mutex> g(g_errorLock);
    g_error = std::move(e);
}

}  // namespace

ModuleHandle moduleLoad(const std::string& path) {
    if (path.empty()) {  // would name the program itself
        setError("empty module path");
        return nullptr;
    }
    // The code runs with our rights: only what nobody but root and we can
    // change, named so that the working folder plays no part.
    if (std::string why = untrustedCode(path); !why.empty()) {
        setError(std::move(why));
        return nullptr;
    }
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        const char* e = dlerror();
        setError(e ? e : "cannot load " + path);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(g_lock);
    auto& m = modules()[dl];
    if (!m) {
        m = new Module;
        m->dl = dl;
        m->path = path;
    } else {
        dlclose(dl);  // keep one dlopen reference per record
    }
    ++m->refs;
    return m;
}

bool moduleFree(ModuleHandle h) {
    if (!h) return false;
    std::lock_guard<std::mutex> g(g_lock);
    // h may be stale: find it among live records before touching it.
    auto it = std::find_if(modules().begin(), modules().end(), [h](const auto& e) { return e.second == h; });
    if (it == modules().end()) return false;
    if (--h->refs > 0) return true;
    modules().erase(it);
    const bool ok = dlclose(h->dl) == 0;
    delete h;
    return ok;
}

void* moduleSymbol(ModuleHandle h, const char* name) {
    if (!h || !name) return nullptr;
    dlerror();
    void* p = dlsym(h->dl, name);
    if (!p) setError(std::string("no export ") + name + " in " + h->path);
    return p;
}

void* moduleOrdinal(ModuleHandle h, uint32_t ordinal) {
    if (!h) return nullptr;
    auto fn = reinterpret_cast<ModuleExportsFn>(dlsym(h->dl, kModuleExportsSymbol));
    if (!fn) {
        setError("module " + h->path + " has no ordinal table");
        return nullptr;
    }
    uint32_t n = 0;
    const ModuleExport* table = fn(&n);
    for (uint32_t i = 0; table && i < n; ++i)
        if (table[i].ordinal == ordinal) return table[i].address;
    setError("no ordinal " + std::to_string(ordinal) + " in " + h->path);
    return nullptr;
}

std::string modulePath(ModuleHandle h) { return h ? h->path : std::string(); }

std::string moduleError() {
    std::lock_guard<std::mutex> g(g_errorLock);
    return g_error;
}

bool modulePinContaining(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return false;
    void* h = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    if (!h) return false;
    dlclose(h);
    return true;
}

std::string modulePathOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    std::unique_ptr<char, decltype(&free)> real(realpath(info.dli_fname, nullptr), &free);
    return real ? std::string(real.get()) : std::string(info.dli_fname);
}

std::string selfModulePath() {
    return modulePathOf(reinterpret_cast<const void*>(&selfModulePath));
}

std::string selfModuleDir() {
    std::string p = selfModulePath();
    auto slash = p.rfind('/');
    return slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1);
}

}  // namespace plat
