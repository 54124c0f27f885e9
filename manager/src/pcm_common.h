#pragma once
// What the buffer and file generations share: pumping the caller's window
// messages between buffers, and telling whether an event has a receiver.
#include <cstdint>

#include "vctts.h"

namespace vcmgr {

// Handles one window message of the calling thread, if one is waiting.
void pumpOneMessage();

// Whether a table's entry would reach anybody in this process.
bool hasReceiver(const TtsNotifyTable& table, int32_t index, bool callback);

}  // namespace vcmgr
