#pragma once
// What the buffer and file generations share: pumping the caller's window
// messages between buffers, and delivering an event to the application.
#include <cstdint>

#include "vctts.h"

namespace vcmgr {

// Handles one window message of the calling thread, if one is waiting.
void pumpOneMessage();

// Delivers one event through the instance's window and callback tables.
void deliverEvent(int32_t instance, const TtsNotifyTable& windows, const TtsNotifyTable& callbacks, int32_t index,
                  uint32_t message, uintptr_t wParam, intptr_t lParam);

// Whether a table's entry would reach anybody.
bool hasReceiver(const TtsNotifyTable& table, int32_t index, bool callback);

}  // namespace vcmgr
