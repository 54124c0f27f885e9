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

// Text form of a GUID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38
// characters. Reading takes hex digits in either case and nothing else (no
// blanks, no missing braces); writing gives upper case.
inline constexpr int32_t kGuidStringLength = 38;

namespace detail {

constexpr int hexDigit(char32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

template <class Ch>
constexpr bool parseGuid(const Ch* s, size_t length, GUID* out) {
    if (length != size_t(kGuidStringLength) || s[0] != Ch('{') || s[37] != Ch('}')) return false;
    uint8_t b[16] = {};
    size_t pos = 1;
    int n = 0;
    for (int group : {4, 2, 2, 2, 6}) {
        if (n) {
            if (s[pos] != Ch('-')) return false;
            ++pos;
        }
        for (int i = 0; i < group; ++i, pos += 2) {
            int hi = hexDigit(char32_t(s[pos])), lo = hexDigit(char32_t(s[pos + 1]));
            if (hi < 0 || lo < 0) return false;
            b[n++] = uint8_t(hi * 16 + lo);
        }
    }
    *out = GUID{uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3], uint16_t(b[4] << 8 | b[5]),
                uint16_t(b[6] << 8 | b[7]), {b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]}};
    return true;
}

}  // namespace detail

// A GUID written as its brace form; text that is not one does not compile.
consteval GUID makeGuid(const char (&text)[kGuidStringLength + 1]) {
    GUID g{};
    if (!detail::parseGuid(text, size_t(kGuidStringLength), &g)) throw "not a GUID in brace form";
    return g;
}

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_IUnknown = makeGuid("{00000000-0000-0000-C000-000000000046}");
inline constexpr IID IID_IClassFactory = makeGuid("{00000001-0000-0000-C000-000000000046}");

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
