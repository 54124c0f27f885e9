#pragma once
// Marker records as applications see them, and the position list of a code
// conversion.
#include <cstdint>

#include "svrif/interface.h"
#include "vctts.h"

namespace vcmgr {

// Converts `count` wire records into client records, in order.
void TtsMapMarkers(const TtsServMrkRecord* const* wire, TtsMrkRecordEx* out, int32_t count);

// Fills the caller's position list from a map: the map's count is held
// within 0..50, and the caller's chain is followed only while its links last.
void TtsFillSegList(TtsSegList* list, const TtsSegMap& map);

// Forgets the records kept back for an instance that has closed.
void dropPendingMarkers(int32_t instance);

}  // namespace vcmgr
