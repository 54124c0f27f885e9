#pragma once
// How a mode speaks: the window messages its speaking thread and its audio
// destination send, the window procedure that does the work on the
// application's thread, and the bookmark identifiers in the audio stream.
#include <cstdint>

#include "platform/window.h"
#include "sapi/speech.h"

namespace sapi {

class CMode;

inline constexpr uint32_t WM_NSATTRIBCHANGED = 1130;
inline constexpr uint32_t WM_NSAUDIOSTART = 1131;
inline constexpr uint32_t WM_AUDIOBOOKMARK = 1234;
inline constexpr uint32_t WM_END_OF_PCMBUFUNIT = 1235;
inline constexpr uint32_t WM_NSTEXTDATADONE = 1238;
inline constexpr uint32_t WM_AUDIOSTOP = 1240;
inline constexpr uint32_t WM_NSTEXTDATASTARTED = 1242;
inline constexpr uint32_t WM_FIRSTSENDDATA = 1244;
inline constexpr uint32_t WM_NEXTSENDDATA = 1245;
inline constexpr uint32_t WM_END_OF_PCMBUF = 1246;
inline constexpr uint32_t WM_NEXTSENDDATANEW = 1247;
inline constexpr uint32_t WM_NSVISUALPAUSE = 1248;
inline constexpr uint32_t WM_QUERYFREESPACE = 1249;

inline constexpr uint32_t M_QUEUED_BOOKMARK_BASE = 700000000u;
inline constexpr int32_t kQueuedBookmarkSlots = 100;
inline constexpr uint32_t M_CHG_PITCH = 109000000u;
inline constexpr uint32_t M_CHG_SPEECHRATE = 109000001u;
inline constexpr uint32_t M_CHG_VOLUME = 109000002u;
inline constexpr uint32_t M_END_OF_PCMBUF = 0x1111FFFFu;
inline constexpr int32_t M_VISUALNOTIFY_ON = 1111111111;
inline constexpr int32_t M_VISUALNOTIFY_OFF = 1111111110;
inline constexpr int32_t kFirstBookmarkId = 10000;

// The speaking machinery's polling interval in milliseconds (100 by
// default): free space, retries and pauses wait one interval, a full ring
// two; the waits for the thread's start and end are counted in intervals
// too. Tests shorten it.
void SetSpeakingPollInterval(int32_t ms);
int32_t SpeakingPollInterval();

// Posts a message whose lparam holds one reference on a sink: released when
// the message is handled, or dropped with its window. Without a window the
// reference goes at once.
bool PostSinkMessage(plat::HWND window, uint32_t message, plat::WPARAM wParam, IUnknown* sink);

plat::LRESULT ModeWindowProc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
// Releases what a message left in the queue of a closed mode window holds.
void ModeWindowDiscard(const plat::Msg& msg);

// Starts an utterance of the mode's registered text: 0, the claim's
// failure, or E_FAIL when the thread cannot be started.
HRESULT HandleInitSpeech(CMode* mode);
// A reached marker bookmark: the word, phoneme or text bookmark notification
// it stands for. 0, or -1 for an identifier behind the search point.
int32_t HandleAudioBookMark(plat::HWND window, uint32_t id);

}  // namespace sapi
