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

// Reference counting and the two interfaces each object answers to.
template <class Derived, class Interface, const IID& kIid>
class Object : public Interface {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_INVALIDARG;
        if (iid == IID_IUnknown || iid == kIid) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        uint32_t n = --refs_;
        if (n == 0) delete static_cast<Derived*>(this);
        return n;
    }

private:
    uint32_t refs_ = 0;
};

// Hands a new object out through the interface asked for; it goes again
// when that is not one of its own.
template <class T>
HRESULT handOut(const IID& iid, void** out) {
    auto* object = new (std::nothrow) T;
    if (!object) return E_OUTOFMEMORY;
    object->AddRef();
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

class Adder final : public Object<Adder, ITestAdder, IID_ITestAdder> {
public:
    Adder() { ++g_objects; }
    ~Adder() { --g_objects; }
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
};

class Factory final : public Object<Factory, IClassFactory, IID_IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return handOut<Adder>(iid, out);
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
};

}  // namespace

VC_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (clsid != kTestAdderClass) return E_FAIL;
    return handOut<Factory>(iid, out);
}

VC_EXPORT HRESULT DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }
#endif
