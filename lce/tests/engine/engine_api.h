/*
 * Loads an engine module by path and binds each export in engine_api_list.h by its ordinal into a
 * pointer typed after its TtsCT declaration. Register and Unregister are bound at ordinals 200 and
 * 201. The destructor calls UnInit when it is bound and then frees the module, so each EngineApi
 * owns one load and cannot be copied.
 */
#pragma once
// An engine module as the host sees it: loaded by path, every export bound
// through the module's ordinal table.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "lce/engine.h"
#include "platform/hresult.h"
#include "platform/module.h"

namespace lcetest {

struct EngineApi {
    plat::ModuleHandle mod = nullptr;
#define LCE_API(ord, name) decltype(&TtsCT##name) name = nullptr;
#include "engine_api_list.h"
#undef LCE_API
    plat::HRESULT (*Register)() = nullptr;
    plat::HRESULT (*Unregister)() = nullptr;

    explicit EngineApi(const std::string& path) {
        mod = plat::moduleLoad(path);
        if (!mod) throw std::runtime_error(plat::moduleError());
#define LCE_API(ord, fn) fn = reinterpret_cast<decltype(fn)>(plat::moduleOrdinal(mod, ord));
#include "engine_api_list.h"
#undef LCE_API
        Register = reinterpret_cast<decltype(Register)>(plat::moduleOrdinal(mod, 200));
        Unregister = reinterpret_cast<decltype(Unregister)>(plat::moduleOrdinal(mod, 201));
    }
    ~EngineApi() {
        if (UnInit) UnInit();
        plat::moduleFree(mod);
    }
    EngineApi(const EngineApi&) = delete;
    EngineApi& operator=(const EngineApi&) = delete;
};

// Builds the module path for a language code, e.g. "GED" gives VC_BIN_DIR/VCGEDC10.so.
inline std::string engineModule(const std::string& code) {
    return std::string(VC_BIN_DIR) + "/VC" + code + "C10.so";
}

}  // namespace lcetest
