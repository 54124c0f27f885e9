#pragma once
// The configuration registry: a tree of keys holding named values, kept in one
// text file in the registry-export format. Key and value names compare without
// regard to case; sub-keys enumerate in name order and values in the order they
// were first written. Every write is an atomic read-change-replace of the file
// under an exclusive lock, so concurrent writers lose nothing.
#include <cstdint>
#include <string>

namespace plat {

// A key handle. The four roots are fixed handles; opened keys get small
// numbers from a process-wide table, so a handle fits a 32-bit field.
using RegKey = uint32_t;
inline constexpr RegKey kRegClassesRoot = 0xF0000001u;
inline constexpr RegKey kRegCurrentUser = 0xF0000002u;
inline constexpr RegKey kRegLocalMachine = 0xF0000003u;
inline constexpr RegKey kRegUsers = 0xF0000004u;

// Results, with the numbers callers of such an interface expect.
enum RegResult : int32_t {
    kRegOk = 0,
    kRegNotFound = 2,
    kRegAccessDenied = 5,
    kRegInvalidHandle = 6,
    kRegInvalidParameter = 87,
    kRegMoreData = 234,
    kRegNoMoreItems = 259,
    kRegBadFile = 1009,     // the registry file cannot be read or parsed
    kRegWriteFailed = 1013, // the registry file cannot be replaced
    kRegKeyDeleted = 1018,
};

// Value types.
enum RegType : uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegMultiSz = 7,
};

// Creates the key (and any missing parents) or opens it when it exists.
int32_t regCreateKey(RegKey parent, const std::string& subKey, RegKey* out, bool* created = nullptr);
// Opens an existing key; an empty sub-key opens the parent again.
int32_t regOpenKey(RegKey parent, const std::string& subKey, RegKey* out);
int32_t regCloseKey(RegKey key);

// Reads a value. `size` is the buffer size in bytes on entry and the value's
// size on return (strings include their terminating zero). A null `data`
// only asks for the size; a buffer too small gives kRegMoreData.
int32_t regQueryValue(RegKey key, const char* name, uint32_t* type, void* data, uint32_t* size);
int32_t regSetValue(RegKey key, const char* name, uint32_t type, const void* data, uint32_t size);
int32_t regDeleteValue(RegKey key, const char* name);

// Enumerates values by index. `nameLen` is the name buffer's size in
// characters (room for the terminating zero included) on entry and the name's
// length without it on return; `dataLen` as `size` above. A name or data too
// long for its buffer gives kRegMoreData; past the last value kRegNoMoreItems.
int32_t regEnumValue(RegKey key, uint32_t index, char* name, uint32_t* nameLen, uint32_t* type,
                     void* data, uint32_t* dataLen);
int32_t regEnumKey(RegKey key, uint32_t index, char* name, uint32_t* nameLen);
int32_t regQueryInfoKey(RegKey key, uint32_t* subKeys, uint32_t* values);

// Deletes a key that has no sub-keys (kRegAccessDenied when it has some).
int32_t regDeleteKey(RegKey parent, const std::string& subKey);

// Convenience forms.
int32_t regSetString(RegKey key, const char* name, const std::string& value);
int32_t regSetDword(RegKey key, const char* name, uint32_t value);
int32_t regGetString(RegKey key, const char* name, std::string* value);
int32_t regGetDword(RegKey key, const char* name, uint32_t* value);

// The registry file in use: VC_REGISTRY, else "registry.reg" beside the
// module that carries this code.
std::string registryFile();
// The same file named so that two processes can compare it: absolute, its
// links resolved where it exists (a relative VC_REGISTRY counts from the
// current folder).
std::string registryFileAbsolute();

}  // namespace plat
