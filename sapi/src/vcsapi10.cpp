// The in-process server's entry points. Loading the module does nothing
// else: the manager library, which may start the server, is bound by the
// first request for a class object.
#include "platform/module.h"
#include "sapi/engine.h"

VC_EXPORT plat::HRESULT DllGetClassObject(const plat::CLSID& clsid, const plat::IID& iid, void** out) {
    return sapi::ModuleGetClassObject(clsid, iid, out);
}

VC_EXPORT plat::HRESULT DllCanUnloadNow() { return sapi::ModuleCanUnloadNow(); }
