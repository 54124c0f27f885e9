#pragma once
// Registers the American English voice font of the build (its folder holds
// ini/ and VCENU1F1/) into the test's registry, as its own registration does.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/hresult.h"
#include "platform/module.h"

namespace vftest {

inline bool enuVoiceDataBuilt() { return std::ifstream(std::string(VC_BIN_DIR) + "/ini/enu11.ini").good(); }

// 0 on success; the module's DllRegisterServer result otherwise.
inline int32_t registerEnuVoice() {
    plat::ModuleHandle m = plat::moduleLoad(VF_MODULE_PATH);
    if (!m) return -1;
    auto reg = reinterpret_cast<plat::HRESULT (*)()>(plat::moduleSymbol(m, "DllRegisterServer"));
    const int32_t rc = reg ? int32_t(reg()) : -1;
    plat::moduleFree(m);
    return rc;
}

}  // namespace vftest
