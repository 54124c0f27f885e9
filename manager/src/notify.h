#pragma once
// Notifications of a speaking instance: the event indices of the two
// notification tables, their delivery to the application's window or
// callback, and the tokens that stand for callbacks in the server's tables.
#include <cstdint>

#include "vctts.h"

namespace vcmgr {

// Indices into both notification tables.
enum TtsNotifyEvent : int32_t {
    kEventMessage = 0,       // 7002, a message marker
    kEventTextEnd = 1,       // 7000, from the server
    kEventSpeakEnd = 2,      // 7001
    kEventBookmark = 3,      // 7003
    kEventPhoneme = 4,       // 7005
    kEventWord = 5,          // 7004
    kEventPcmBuffer = 6,     // 7006
    kEventPaused = 8,        // 7007
    kEventStopped = 9,       // 7008
    kEventFile = 10,         // 7013
    kEventSilence = 12,      // 7009
    kEventFirstBuffer = 13,  // 7010
    kEventResumed = 14,      // 7011
    kEventJumpResumed = 15,  // 7012, from the server
};

// Delivers one event with the given tables. Events 0, 3, 4 and 5 pass only
// when the window table's marker mask has their bit (0x1, 0x8, 0x4, 0x2).
// The window message is sent (the window procedure runs before this
// returns) only to a live window of this process; the callback is called,
// with the instance first, only for a token this process handed out. Any
// other value in the tables, and an index outside them, delivers nothing.
void TtsNotifyDeliver(int32_t instance, const TtsNotifyTable& window, const TtsNotifyTable& callback, int32_t event,
                      uint32_t message, uintptr_t wParam, intptr_t lParam);

// Whether this thread is inside the application's handler of an event.
bool InsideNotification();
// Whether a call made now must not wait for the instance's playback thread:
// it comes from inside an event's handler (the playback thread may be the
// one running it, or wait for it), or the instance's playback waits for a
// window procedure to handle one of its events.
bool MustNotWaitFor(int32_t instance);

// The positive token the server keeps in place of a callback's address (0
// for none); the same callback always gets the same token.
int32_t callbackToken(TtsCallbackProc callback);
TtsCallbackProc callbackOfToken(int32_t token);

}  // namespace vcmgr
