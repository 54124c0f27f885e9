#pragma once
// Self-registration: each module compiles in a table of registry keys with
// string values, written by DllRegisterServer and removed by
// DllUnregisterServer. Data may begin with a placeholder (any letter case):
// "<WinDir>" (the system folder, then the rest of the data), "<CurFile>" (the
// module's own path) or "<CurDir>" (the module's folder, ending with '/').
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hresult.h"
#include "platform/module.h"
#include "platform/registry.h"

struct RegValueEntry {
    char name[512];
    char data[512];
};

struct RegKeyEntry {
    plat::RegKey root;
    char keyPath[512];
    uint16_t valueCount;
    const RegValueEntry* values;
};

// The writer and remover; modulePath is the registering module's own file.
bool RegisterKeys(const RegKeyEntry* table, size_t count, const std::string& modulePath);
bool UnregisterKeys(const RegKeyEntry* table, size_t count);
void DeleteEmptyParentKeys(plat::RegKey root, const char* path);

// The folder "<WinDir>" stands for: VC_WINDIR, else the registry file's folder.
std::string WindowsDirectory();

// The language control engine's four keys for one language.
struct LceRegistration {
    RegValueEntry values[4];
    RegKeyEntry keys[4];
};
void BuildLceRegistration(const char* code, const char* name, LceRegistration* out);

// Defines a module's DllRegisterServer and DllUnregisterServer over a table
// (an array, or a function returning a pointer and setting a count).
#define VC_SELFREG_EXPORTS(TABLE, COUNT)                                                     \
    VC_EXPORT plat::HRESULT DllRegisterServer() {                                           \
        return RegisterKeys((TABLE), (COUNT), plat::selfModulePath()) ? plat::kSOk          \
                                                                      : plat::kSelfRegEClass; \
    }                                                                                        \
    VC_EXPORT plat::HRESULT DllUnregisterServer() {                                         \
        UnregisterKeys((TABLE), (COUNT));                                                    \
        return plat::kSOk;                                                                   \
    }
