#pragma once
// The class the COM test module serves.
#include "platform/com.h"

inline constexpr plat::CLSID kTestAdderClass = plat::makeGuid("{0DDDB0D5-004D-4EFA-A31A-2EF8C7881566}");
inline constexpr plat::IID IID_ITestAdder = plat::makeGuid("{B574CF81-DFCE-461E-A334-D7B1BA3AE7C9}");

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
