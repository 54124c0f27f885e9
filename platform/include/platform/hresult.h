#pragma once
#include <cstdint>

namespace plat {

// COM-style result: 0 success, top bit set for failure.
using HRESULT = int32_t;
inline constexpr HRESULT kSOk = 0;
inline constexpr HRESULT kSelfRegEClass = static_cast<HRESULT>(0x80040201u);

}  // namespace plat
