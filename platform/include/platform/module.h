#pragma once
// Loading plug-in modules and binding their exports by name or by ordinal.
#include <cstdint>
#include <string>

// Marks a function as part of a module's interface.
#define VC_EXPORT extern "C" __attribute__((visibility("default")))

namespace plat {

// One row of a module's ordinal table.
struct ModuleExport {
    uint32_t ordinal;
    const char* name;
    void* address;
};

// Every module exports this function; binding by ordinal reads its table.
using ModuleExportsFn = const ModuleExport* (*)(uint32_t* count);
inline constexpr const char* kModuleExportsSymbol = "VcModuleExports";

struct Module;  // opaque
using ModuleHandle = Module*;

// Loads (or adds a reference to) a module; nullptr on failure, with
// moduleError() telling why.
ModuleHandle moduleLoad(const std::string& path);
// Drops one reference; the module is unloaded with its last one.
bool moduleFree(ModuleHandle h);
void* moduleSymbol(ModuleHandle h, const char* name);
void* moduleOrdinal(ModuleHandle h, uint32_t ordinal);
std::string modulePath(ModuleHandle h);
std::string moduleError();

// Keeps the loaded module that contains the given address mapped until the
// process ends (for libraries that cannot be shut down cleanly).
bool modulePinContaining(const void* address);

// Full path of the module (or program) that contains the given address.
std::string modulePathOf(const void* address);
// Path and folder (ending in '/') of the module that calls it: the function
// is compiled into each module, so it names the module it lives in.
std::string selfModulePath();
std::string selfModuleDir();

}  // namespace plat

// Defines the module's ordinal table:
//   VC_MODULE_EXPORTS({1, "stdOpen", (void*)&stdOpen}, ...)
#define VC_MODULE_EXPORTS(...)                                              \
    VC_EXPORT const ::plat::ModuleExport* VcModuleExports(uint32_t* count) { \
        static const ::plat::ModuleExport table[] = {__VA_ARGS__};          \
        if (count) *count = sizeof(table) / sizeof(table[0]);               \
        return table;                                                       \
    }
