#pragma once
// The class the COM test module serves.
#include "platform/com.h"

inline constexpr plat::CLSID kTestAdderClass{0x0DDDB0D5, 0x004D, 0x4EFA, {0xA3, 0x1A, 0x2E, 0xF8, 0xC7, 0x88, 0x15, 0x66}};
inline constexpr plat::IID IID_ITestAdder{0xB574CF81, 0xDFCE, 0x461E, {0xA3, 0x34, 0xD7, 0xB1, 0xBA, 0x3A, 0xE7, 0xC9}};

class ITestAdder : public plat::IUnknown {
public:
    virtual int32_t Add(int32_t a, int32_t b) = 0;
    // Objects of the class alive in the module, this one included.
    virtual int32_t Live() = 0;
    // Task memory both ways: a copy the caller frees, a block the module frees.
    virtual plat::HRESULT Copy(const char* text, char** out) = 0;
    virtual void Free(void* block) = 0;

protected:
    ~ITestAdder() = default;
};
