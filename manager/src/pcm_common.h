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

// The fills of a generation behind the server's gate, which the caller has
// asked once for the whole generation. Failures are thrown as codes.
// The first buffer: 0.
int32_t firstFill(int32_t h, const void* text, int32_t length, int32_t format, int32_t type, int32_t capacity,
                  void* pcm, int32_t* bytes, int32_t* lastChunk);
// A following buffer: 0, or -100 at the end of the speech (a stop request
// ends it too). With gateOnFailure, a fill that gets nothing asks the gate,
// whose refusal is the code given.
int32_t nextFill(int32_t h, int32_t capacity, void* pcm, int32_t format, int32_t* bytes, int32_t* flag,
                 bool gateOnFailure = false);
// Whether a next fill refused with r because the speech was stopped: the
// reply carries no status, so it is asked for only then.
bool stoppedAfterRefusal(int32_t h, int32_t r);

}  // namespace vcmgr
