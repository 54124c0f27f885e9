#pragma once
// A small component-object layer: class and interface ids, the base
// interfaces, task memory that crosses modules, and making an object from a
// class id through the in-process server that the registry names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hresult.h"

namespace plat {

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;

constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Interfaces are called through their table of virtual operations, in the
// order declared; a virtual destructor would take a slot, so none has one.
// Objects delete themselves in Release.
class IUnknown {
public:
    virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
    virtual HRESULT LockServer(int32_t lock) = 0;

protected:
    ~IClassFactory() = default;
};

// Text form of a GUID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38
// characters. Reading takes hex digits in either case and nothing else (no
// blanks, no missing braces); writing gives upper case.
inline constexpr int32_t kGuidStringLength = 38;
HRESULT CLSIDFromString(const char16_t* text, CLSID* out);
// Writes the text with its terminator; the characters written (39), or 0
// when `capacity` (in characters) cannot hold them.
int32_t StringFromGUID2(const GUID& guid, char16_t* out, int32_t capacity);
// The same on narrow text.
bool guidFromString(std::string_view text, GUID* out);
std::string guidToString(const GUID& guid);

// Task memory: the C allocator, so a block that one module allocates
// another may free. A block of 0 bytes is still a distinct block.
void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* block);

// Entry points of an in-process server module.
using DllGetClassObjectFn = HRESULT (*)(const CLSID& clsid, const IID& iid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();
inline constexpr const char* kDllGetClassObject = "DllGetClassObject";
inline constexpr const char* kDllCanUnloadNow = "DllCanUnloadNow";

// The class's factory from the module named by the default value of
// HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 (an absolute path). The module
// stays loaded until a sweep finds it unused. REGDB_E_CLASSNOTREG when the
// registry has no such entry, CO_E_DLLNOTFOUND when the module does not load,
// CO_E_ERRORINDLL when it has no DllGetClassObject; comError() says more.
HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** out);
// Makes one object of the class through its factory.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** out);
// Unloads every module loaded here whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
// Why the last creation in this process failed (empty after a success).
std::string comError();

// Writes (or rewrites) the class's in-process server entry with the module's
// path; removes it again (the class's key goes too once it is empty).
HRESULT comRegisterInprocServer(const CLSID& clsid, const std::string& modulePath);
HRESULT comUnregisterInprocServer(const CLSID& clsid);

}  // namespace plat
