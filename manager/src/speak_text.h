#pragma once
// The text of a speak or generation call as the server takes it: engine code
// as given, or UTF-16 converted by the server first.
#include <cstdint>
#include <string>

#include "common/compose.h"

namespace vcmgr {

inline constexpr int32_t kTextEngine0 = 0;
inline constexpr int32_t kTextEngine1 = 1;
inline constexpr int32_t kTextUtf16 = 2;

// The text in engine code and the type to send with it (1 after a
// conversion). Throws -14 for another type; a conversion the server refuses
// throws its code. `length` is in bytes; an odd last byte of UTF-16 is not a
// character.
struct EngineText {
    std::string bytes;
    int32_t type = 0;
    CTextOrigin origin;  // where each byte came from in the caller's text
};
EngineText engineText(int32_t instance, const void* text, int32_t length, int32_t type);

}  // namespace vcmgr
