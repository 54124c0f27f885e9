#pragma once
// The module's COM face: the class factory, the engine enumerator through
// which an application lists and selects the modes, and the module's
// lifetime.
#include <cstdint>

#include "sapi/speech.h"

namespace sapi {

// The first call after load (or after an unload was allowed) makes the
// process's manager object; every class id gets the same factory.
HRESULT ModuleGetClassObject(const plat::CLSID& clsid, const IID& iid, void** out);
// S_OK when no enumerator or mode is alive and no lock is held; the manager
// object and library are then given back, to be made again by the next
// ModuleGetClassObject.
HRESULT ModuleCanUnloadNow();
// Live enumerators and modes handed out.
int32_t ModuleObjectCount();

}  // namespace sapi
