#pragma once
// Registers a voice font of the build (VF_MODULE_PATH; its folder holds ini/
// and the voice's data folder) into the test's registry, as its own
// registration does.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/hresult.h"
#include "platform/module.h"

namespace vftest {

inline bool voiceDataBuilt(const char* ini) { return std::ifstream(std::string(VC_BIN_DIR) + "/ini/" + ini).good(); }

// 0 on success; the module's DllRegisterServer result otherwise.
inline int32_t registerVoice() {
    plat::ModuleHandle m = plat::moduleLoad(VF_MODULE_PATH);
    if (!m) return -1;
    auto reg = reinterpret_cast<plat::HRESULT (*)()>(plat::moduleSymbol(m, "DllRegisterServer"));
    const int32_t rc = reg ? int32_t(reg()) : -1;
    plat::moduleFree(m);
    return rc;
}

}  // namespace vftest
