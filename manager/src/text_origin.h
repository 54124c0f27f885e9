#pragma once
// Marker positions in the caller's own text: the server's markers count
// bytes of the engine text, which the conversion of UTF-16 text made
// shorter where it composed an accented letter or dropped a byte-order mark.
#include <cstdint>

#include "common/compose.h"

namespace vcmgr {

// The origin of the engine text an instance was given last (append: of
// text added to it).
void NoteTextOrigin(int32_t instance, const CTextOrigin& origin, bool append);
// A marker's text position and length in the instance's latest text.
void MapTextPosition(int32_t instance, int32_t* position, int32_t* length);
void DropTextOrigin(int32_t instance);

}  // namespace vcmgr
