#pragma once
// Registry set-up shared by the vctext tests: modules register themselves,
// as the kit's set-up does, and single values are written directly.
#include <gtest/gtest.h>

#include <string>

#include "platform/hresult.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace vctexttest {

inline void setString(plat::RegKey root, const std::string& key, const char* name, const std::string& value) {
    plat::RegKey k = 0;
    ASSERT_EQ(plat::regCreateKey(root, key, &k), plat::kRegOk);
    ASSERT_EQ(plat::regSetString(k, name, value), plat::kRegOk);
    plat::regCloseKey(k);
}

inline void registerModule(const std::string& path) {
    plat::ModuleHandle m = plat::moduleLoad(path);
    ASSERT_NE(m, nullptr) << plat::moduleError();
    auto reg = reinterpret_cast<plat::HRESULT (*)()>(plat::moduleSymbol(m, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr) << path;
    EXPECT_EQ(reg(), plat::kSOk) << path;
    plat::moduleFree(m);
}

}  // namespace vctexttest
