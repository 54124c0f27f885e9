/*
 * Creates objects of classes whose module path is registered under the class's key.
 * CoCreateInstance gets the class factory through CoGetClassObject; serverFor reads the path,
 * loads each module once and keeps it, with its exported entry points, in a process-wide table.
 * One recursive mutex guards that table across lookup and creation, and CoFreeUnusedLibraries
 * drops entries whose module answers that it can unload now. Failures leave a text that comError()
 * returns. GUIDs convert to and from a braced, uppercase hexadecimal form.
 */
#include "platform/com.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/module.h"
#include "platform/registry.h"

namespace plat {

namespace {

std::mutex g_errorLock;
// Shared by all threads: comError() returns whatever the most recent call in any thread set, and a
// success in CoGetClassObject clears it.
std::string g_error;

void setError(std::string text) {
    std::lock_guard<std::mutex> g(g_errorLock);
    g_error = std::move(text);
}

// Modules loaded for their classes: one module reference each.
struct Server {
    std::string path;
    ModuleHandle module;
    DllGetClassObjectFn getClassObject;
    DllCanUnloadNowFn canUnloadNow;  // null: stays loaded
};

// Recursive: a module's factory may itself create objects of other classes.
std::recursive_mutex g_serversLock;
// Server pointers into this vector are invalidated by push_back or erase, which is why callers
// copy what they need before calling out.
std::vector<Server>& servers() {
    static std::vector<Server> s;
    return s;
}

std::string classKey(const CLSID& clsid) { return "CLSID\\" + guidToString(clsid); }

// Finds or loads the class's server; the caller holds g_serversLock.
HRESULT serverFor(const CLSID& clsid, Server** out) {
    const std::string key = classKey(clsid) + "\\InprocServer32";
    RegKey k = 0;
    if (regOpenKey(kRegClassesRoot, key, &k) != kRegOk) {
        setError("class " + guidToString(clsid) + " is not registered");
        return REGDB_E_CLASSNOTREG;
    }
    std::string path;
    int32_t r = regGetString(k, "", &path);
    regCloseKey(k);
    if (r != kRegOk || path.empty()) {
        setError("class " + guidToString(clsid) + " names no module");
        return REGDB_E_CLASSNOTREG;
    }
    // A bare name would be searched for along the library path.
    if (path[0] != '/') {
        setError(path + ": the module path of class " + guidToString(clsid) + " is not absolute");
        return CO_E_DLLNOTFOUND;
    }
    // Entries are matched by path, so classes that share a module share one entry and one load.
    for (Server& s : servers()) {
        if (s.path == path) {
            *out = &s;
            return S_OK;
        }
    }
    ModuleHandle m = moduleLoad(path);
    if (!m) {
        setError(path + ": cannot load: " + moduleError());
        return CO_E_DLLNOTFOUND;
    }
    auto get = reinterpret_cast<DllGetClassObjectFn>(moduleSymbol(m, kDllGetClassObject));
    if (!get) {
        // The module is freed so that a rejected load keeps no reference.
        moduleFree(m);
        setError(path + ": has no " + kDllGetClassObject);
        return CO_E_ERRORINDLL;
    }
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(moduleSymbol(m, kDllCanUnloadNow));
    servers().push_back({path, m, get, canUnload});
    *out = &servers().back();
    return S_OK;
}

}  // namespace

HRESULT CLSIDFromString(const char16_t* text, CLSID* out) {
    if (!text || !out) return E_INVALIDARG;
    size_t n = 0;
    while (n <= size_t(kGuidStringLength) && text[n]) ++n;
    return detail::parseGuid(text, n, out) ? S_OK : CO_E_CLASSSTRING;
}

int32_t StringFromGUID2(const GUID& guid, char16_t* out, int32_t capacity) {
    const std::string s = guidToString(guid);
    // Returns the length including the NUL, or 0 when the text plus its terminator does not fit.
    if (!out || capacity < int32_t(s.size()) + 1) return 0;
    for (size_t i = 0; i < s.size(); ++i) out[i] = char16_t(s[i]);
    out[s.size()] = 0;
    return int32_t(s.size()) + 1;
}

bool guidFromString(std::string_view text, GUID* out) { return out && detail::parseGuid(text.data(), text.size(), out); }

std::string guidToString(const GUID& g) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "{";
    auto put = [&](uint32_t v, int nibbles) {
        // Emits the high nibble first, so put(0x1234, 8) writes "00001234".
        for (int i = nibbles - 1; i >= 0; --i) s += digits[(v >> (4 * i)) & 15];
    };
    put(g.Data1, 8);
    s += '-';
    put(g.Data2, 4);
    s += '-';
    put(g.Data3, 4);
    s += '-';
    put(g.Data4[0], 2);
    put(g.Data4[1], 2);
    s += '-';
    for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
    s += '}';
    return s;
}

// A zero-byte request is passed to malloc as 1.
void* CoTaskMemAlloc(size_t bytes) { return malloc(bytes ? bytes : 1); }

void CoTaskMemFree(void* block) { free(block); }

HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    std::lock_guard<std::recursive_mutex> g(g_serversLock);
    Server* s = nullptr;
    if (HRESULT hr = serverFor(clsid, &s); FAILED(hr)) return hr;
    // Copied: a factory that loads further classes may move the table.
    const std::string path = s->path;
    HRESULT hr = s->getClassObject(clsid, iid, out);
    if (FAILED(hr)) {
        *out = nullptr;
        setError(path + ": no class object for " + guidToString(clsid));
    } else {
        setError({});
    }
    return hr;
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    // Held throughout, so that a sweep cannot unload the module between the
    // factory's release and the new object's first reference.
    std::lock_guard<std::recursive_mutex> g(g_serversLock);
    IClassFactory* factory = nullptr;
    // The recursive mutex lets CoGetClassObject take the lock again on this thread.
    HRESULT hr = CoGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    if (!factory) {
        setError("class " + guidToString(clsid) + " gave no factory");
        return E_UNEXPECTED;
    }
    hr = factory->CreateInstance(outer, iid, out);
    factory->Release();
    if (FAILED(hr)) *out = nullptr;
    return hr;
}

void CoFreeUnusedLibraries() {
    std::lock_guard<std::recursive_mutex> g(g_serversLock);
    auto& list = servers();
    // i advances only when nothing was erased, since erase moves later entries down.
    for (size_t i = 0; i < list.size();) {
        if (list[i].canUnloadNow && list[i].canUnloadNow() == S_OK) {
            moduleFree(list[i].module);
            list.erase(list.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
}

std::string comError() {
    std::lock_guard<std::mutex> g(g_errorLock);
    return g_error;
}

HRESULT comRegisterInprocServer(const CLSID& clsid, const std::string& modulePath) {
    // Only absolute paths are accepted, the same rule serverFor applies when loading.
    if (modulePath.empty() || modulePath[0] != '/') return E_INVALIDARG;
    RegKey k = 0;
    if (regCreateKey(kRegClassesRoot, classKey(clsid) + "\\InprocServer32", &k) != kRegOk) return E_FAIL;
    int32_t r = regSetString(k, "", modulePath);
    regCloseKey(k);
    return r == kRegOk ? S_OK : E_FAIL;
}

HRESULT comUnregisterInprocServer(const CLSID& clsid) {
    const std::string key = classKey(clsid);
    int32_t r = regDeleteKey(kRegClassesRoot, key + "\\InprocServer32");
    if (r != kRegOk && r != kRegNotFound) return E_FAIL;
    // The class's key goes when nothing else is left in it.
    RegKey k = 0;
    if (regOpenKey(kRegClassesRoot, key, &k) == kRegOk) {
        uint32_t subKeys = 0, values = 0;
        bool empty = regQueryInfoKey(k, &subKeys, &values) == kRegOk && subKeys == 0 && values == 0;
        regCloseKey(k);
        if (empty) regDeleteKey(kRegClassesRoot, key);
    }
    // S_FALSE means no server key was there to delete; any other failure has already returned
    // E_FAIL.
    return r == kRegOk ? S_OK : S_FALSE;
}

}  // namespace plat
