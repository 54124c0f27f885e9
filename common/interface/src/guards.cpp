// Checks of the counts a client sends, applied before a procedure runs.
#include <algorithm>
#include <cstring>

#include "svrif/server_table.h"

namespace svrif::guard {

namespace {
template <class Ch>
int32_t clamp(int32_t length, const Ch* text) {
    // Stops at the first terminator or after length characters, whichever comes first; length 10
    // over "abc" gives 3.
    int32_t n = 0;
    while (n < length && text[n]) ++n;
    return std::min(length, n);
}
}  // namespace

int32_t clampToText(int32_t length, const char* text) { return clamp(length, text); }
int32_t clampToText(int32_t length, const char16_t* text) { return clamp(length, text); }

std::span<char> conversionRoom(std::span<char> result, const char16_t* utf16) {
    size_t chars = 0;
    while (utf16[chars]) ++chars;
    // Two bytes per UTF-16 character plus a terminator: 5 characters give 11, unless the span is
    // smaller.
    const size_t room = std::min(result.size(), 2 * chars + 1);
    // The part past the room is zeroed, so nothing beyond it goes back uncleared.
    std::fill(result.begin() + static_cast<ptrdiff_t>(room), result.end(), '\0');
    return result.first(room);
}

// std::clamp needs room at least 0; -4 gives 0, and 3000 with room 2048 gives 2048.
int32_t clampToRoom(int32_t length, int32_t room) { return std::clamp(length, int32_t{0}, room); }

bool tooManySamples(int32_t wanted) { return wanted > kTtsPcmChunkElements; }

bool olderCodeTooLong(int32_t length) { return length < 0 || length > static_cast<int32_t>(kOlderCodeMax); }

}  // namespace svrif::guard
