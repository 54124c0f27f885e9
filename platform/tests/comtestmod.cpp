// An in-process server for the COM tests: one class, counted objects and
// server locks, unloadable once both are 0. Built a second time without its
// entry points.
#include "platform/module.h"

#ifdef COMTESTMOD_NO_ENTRY
VC_EXPORT int sharedName() { return 0; }
#else
#include <cstring>
#include <new>

#include "comtestmod.h"

using namespace plat;

namespace {

int32_t g_objects = 0;
int32_t g_locks = 0;

class Adder final : public ITestAdder {
public:
    Adder() { ++g_objects; }
    ~Adder() { --g_objects; }
    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_INVALIDARG;
        if (iid == IID_IUnknown || iid == IID_ITestAdder) {
            *out = static_cast<ITestAdder*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    int32_t Add(int32_t a, int32_t b) override { return a + b; }
    int32_t Live() override { return g_objects; }
    HRESULT Copy(const char* text, char** out) override {
        size_t n = strlen(text) + 1;
        *out = static_cast<char*>(CoTaskMemAlloc(n));
        if (!*out) return E_OUTOFMEMORY;
        memcpy(*out, text, n);
        return S_OK;
    }
    void Free(void* block) override { CoTaskMemFree(block); }

private:
    uint32_t refs_ = 0;
};

class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_INVALIDARG;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* a = new (std::nothrow) Adder;
        if (!a) return E_OUTOFMEMORY;
        a->AddRef();
        HRESULT hr = a->QueryInterface(iid, out);
        a->Release();
        return hr;
    }
    HRESULT LockServer(int32_t lock) override {
        if (lock)
            ++g_locks;
        else if (g_locks > 0)
            --g_locks;
        else
            return E_FAIL;
        return S_OK;
    }

private:
    uint32_t refs_ = 0;
};

}  // namespace

VC_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!(clsid == kTestAdderClass)) return E_FAIL;
    auto* f = new (std::nothrow) Factory;
    if (!f) return E_OUTOFMEMORY;
    f->AddRef();
    HRESULT hr = f->QueryInterface(iid, out);
    f->Release();
    return hr;
}

VC_EXPORT HRESULT DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }
#endif
