// The callback procedures the server runs in this process while one of its
// calls is outstanding: they reach the player of an instance through the
// registry.
#include "notify.h"
#include "play_call.h"
#include "player.h"

namespace vcmgr {

// The server gets the stream's own stop result; with no registered player for the instance it gets
// TTS_ERR_NOT_NOW.
int32_t TtsCliStopOutput(int32_t instance, int32_t) {
    PlayerPtr p = FindPlayer(instance);
    return p ? p->StopOutput() : TTS_ERR_NOT_NOW;
}

int32_t TtsCliPauseOutput(int32_t instance, int32_t) {
    PlayerPtr p = FindPlayer(instance);
    // Any nonzero pause result is folded into TTS_ERR_NOT_NOW, so the server never sees the
    // stream's own code.
    return p && p->PauseOutput() == 0 ? 0 : TTS_ERR_NOT_NOW;
}

int32_t TtsCliResumeOutput(int32_t instance, int32_t) {
    PlayerPtr p = FindPlayer(instance);
    if (!p) return TTS_ERR_NOT_NOW;
    const int32_t r = p->ResumeOutput();
    // Only a resume that succeeded sets the status back to speaking and queues the resumed event,
    // which NotifyLater delivers at once when Run is not playing.
    if (r == 0) {
        playCall<svrif::TtsServSetStatus>(p->Server(), instance, kStatusSpeaking);
        p->NotifyLater(kEventResumed, TTS_MSG_RESUMED);
    }
    return r;
}

void TtsCliNotify(int32_t instance, const TtsNotifyTable& window, const TtsNotifyTable& callback, int32_t event,
                  int32_t message, int32_t wParam, int32_t lParam) {
    // wParam passes through uint32_t first, so a negative value zero-extends rather than
    // sign-extends: -1 becomes 0xFFFFFFFF, while lParam keeps its sign.
    const auto w = static_cast<uintptr_t>(static_cast<uint32_t>(wParam));
    const auto l = static_cast<intptr_t>(lParam);
    // The server waits for this answer, holding what the instance's other
    // calls need: the application hears of it from the playback thread.
    if (PlayerPtr p = FindPlayer(instance)) {
        // A jump notice only ever goes to TakeJumpNotice and any other message only to PostNotice;
        // when either refuses, or no player exists, the event falls through to direct delivery.
        if (message == TTS_MSG_JUMP_RESUMED && p->TakeJumpNotice(window, callback, event, TTS_MSG_JUMP_RESUMED))
            return;
        if (message != TTS_MSG_JUMP_RESUMED && p->PostNotice(window, callback, event, static_cast<uint32_t>(message), w, l))
            return;
    }
    TtsNotifyDeliver(instance, window, callback, event, static_cast<uint32_t>(message), w, l);
}

int32_t TtsCliSetBreakPos(int32_t instance, int32_t breakType, int32_t position) {
    PlayerPtr p = FindPlayer(instance);
    if (!p) return TTS_ERR_NOT_NOW;
    // The break is handed to the stream unchecked: success is answered whenever a player exists.
    p->Stream().SetBreak(breakType, position);
    return 0;
}

int32_t TtsCliGetPlayPos(int32_t instance) {
    PlayerPtr p = FindPlayer(instance);
    if (!p) return TTS_ERR_NOT_NOW;
    const int32_t pos = p->Stream().GetPlayPos();
    // A negative position from the stream becomes TTS_ERR_NOT_NOW.
    return pos >= 0 ? pos : TTS_ERR_NOT_NOW;
}

void RegisterPlayerCallbacks(svrif::TtsClient& client) {
    using vcrpc::CallContext;
    // Each handler drops the call context and forwards to the plain function above, so the same
    // code answers the server and direct callers.
    client.onCallback<svrif::TtsCliStopOutput>(
        [](CallContext&, int32_t instance, int32_t flag) { return TtsCliStopOutput(instance, flag); });
    client.onCallback<svrif::TtsCliPauseOutput>(
        [](CallContext&, int32_t instance, int32_t flag) { return TtsCliPauseOutput(instance, flag); });
    client.onCallback<svrif::TtsCliResumeOutput>(
        [](CallContext&, int32_t instance, int32_t flag) { return TtsCliResumeOutput(instance, flag); });
    client.onCallback<svrif::TtsCliNotify>([](CallContext&, int32_t instance, const TtsNotifyTable& window,
                                              const TtsNotifyTable& callback, int32_t event, int32_t message,
                                              int32_t wParam, int32_t lParam) {
        TtsCliNotify(instance, window, callback, event, message, wParam, lParam);
    });
    client.onCallback<svrif::TtsCliSetBreakPos>([](CallContext&, int32_t instance, int32_t type, int32_t position) {
        return TtsCliSetBreakPos(instance, type, position);
    });
    client.onCallback<svrif::TtsCliGetPlayPos>(
        [](CallContext&, int32_t instance) { return TtsCliGetPlayPos(instance); });
}

}  // namespace vcmgr
