/*
 * Helpers for server tests that write string values into the test registry and register a shared
 * module by running its exported DllRegisterServer. kBase ends in a separator so subkey names can
 * be appended to it.
 */
#pragma once
// Registry set-up shared by the server tests: values and self-registered
// modules in the test's own registry.
#include <gtest/gtest.h>

#include <string>

#include "platform/hresult.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace servertest {

inline const std::string kBase = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\";

inline void setString(plat::RegKey root, const std::string& path, const std::string& name, const std::string& data) {
    plat::RegKey k = 0;
    ASSERT_EQ(plat::regCreateKey(root, path, &k), plat::kRegOk);
    plat::regSetString(k, name.c_str(), data);
    plat::regCloseKey(k);
}

// Loads the module, runs its self-registration and frees it again; a failed load or a missing
// symbol stops this helper only.
inline void registerModule(const std::string& path) {
    plat::ModuleHandle m = plat::moduleLoad(path);
    ASSERT_NE(m, nullptr) << path << ": " << plat::moduleError();
    auto reg = reinterpret_cast<plat::HRESULT (*)()>(plat::moduleSymbol(m, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg(), plat::kSOk) << path;
    plat::moduleFree(m);
}

}  // namespace servertest
