#pragma once
// Speaking a text on an output channel, shared by TtsSpeakText and
// TtsSpeakTextEx.
#include <cstdint>

#include "common/compose.h"
#include "player.h"

namespace vcmgr {

// TtsSpeakText without its report. With `restore`, an asynchronous speak
// hands the state to its speak thread, which puts it back once playback
// ends, whatever becomes of the player. `origin`: where the text's bytes
// came from in the caller's, when the caller converted it.
int32_t speakText(int32_t instance, int32_t channel, const void* text, int32_t length, int32_t type,
                  const PlayerRestore* restore, const CTextOrigin* origin = nullptr);

// Stops the instance's speech in this process and waits for its speak
// threads to end.
void EndSpeechOf(int32_t instance);
// Whether the instance's speech in this process is still under way (a
// thread that has played its speech and raises its end does not count).
bool SpeechRunning(int32_t instance);

// Puts back what TtsSpeakTextEx changed for a speech.
void applyRestore(int32_t instance, const PlayerRestore& state);

}  // namespace vcmgr
