// The speaking thread, the mode window's procedure, what the audio
// destination reports, and the mode's audio operations.
#include "sapi/speaking.h"

#include <atomic>
#include <chrono>
#include <shared_mutex>
#include <thread>

#include "sapi/audioctl.h"
#include "sapi/inject_processor.h"
#include "sapi/mgrobject.h"
#include "sapi/mode.h"
#include "sapi/modeparts.h"

namespace sapi {

namespace {

// Poll interval in milliseconds, shared by every speaking thread and the join loop.
std::atomic<int32_t> g_pollMs{100};

// With the default 100 ms, sleepIntervals(2) waits 200 ms.
void sleepIntervals(int32_t n) { std::this_thread::sleep_for(std::chrono::milliseconds(n * g_pollMs.load())); }

// The mode pointer is the one ModeWindowProc stored in the window's extra slot on WM_CREATE.
CMode* modeOf(plat::HWND hwnd) { return reinterpret_cast<CMode*>(plat::GetWindowLong(hwnd, plat::GWL_EXTRA0)); }

// These four messages carry a referenced sink in lParam. Whoever ends such a message, by handling
// it or by discarding it, must release that sink.
bool carriesSink(uint32_t message) {
    return message == WM_NSAUDIOSTART || message == WM_NSTEXTDATADONE || message == WM_AUDIOSTOP ||
           message == WM_NSTEXTDATASTARTED;
}

// Calls `fn` on each registered sink, with a reference for the call.
template <class Fn>
void forEachSink(CMode* mode, Fn fn) {
    // notifySinkAt adds a reference, which is dropped right after the call. The wide flag picks
    // between the W and A interfaces.
    for (int slot = 0; slot < CMode::kSinkSlots; ++slot) {
        bool wide = true;
        IUnknown* sink = mode->notifySinkAt(slot, &wide);
        if (!sink) continue;
        if (wide) fn(static_cast<ITTSNotifySinkW*>(sink));
        else fn(static_cast<ITTSNotifySinkA*>(sink));
        sink->Release();
    }
}

// The finished texts' sinks hear TextDataDone and are let go.
void flushNotifications(CMode* mode, std::vector<CAudioCtlObj::NotifyNode>& list, uint32_t flags) {
    // state moves from 0 (told) to 1 (released) to 2 (done). A node is therefore told and released
    // at most once, even if the same list is flushed again.
    for (CAudioCtlObj::NotifyNode& node : list) {
        if (!node.sink) continue;
        uint64_t total = 0;
        if (mode->audio()) mode->audio()->TotalGet(&total);
        if (node.state == 0) {
            node.sink->TextDataDone(total, flags);
            node.state = 1;
        }
        if (node.state == 1) {
            node.sink->Release();
            node.state = 2;
        }
    }
}

}  // namespace

// Values of zero or less are stored as 1, so polling loops never spin with no wait.
void SetSpeakingPollInterval(int32_t ms) { g_pollMs.store(ms > 0 ? ms : 1); }
int32_t SpeakingPollInterval() { return g_pollMs.load(); }

// On success, the posted message owns the sink reference and ModeWindowProc releases it. With no
// window, or a failed post, it is released here.
bool PostSinkMessage(plat::HWND window, uint32_t message, plat::WPARAM wParam, IUnknown* sink) {
    if (window && plat::PostMessage(window, message, wParam, reinterpret_cast<plat::LPARAM>(sink))) return true;
    if (sink) sink->Release();
    return false;
}

// For messages taken off the queue without dispatch, so their sink references are not leaked.
void ModeWindowDiscard(const plat::Msg& msg) {
    if (carriesSink(msg.message) && msg.lParam) reinterpret_cast<IUnknown*>(msg.lParam)->Release();
}

// ---- the mode's audio operations -------------------------------------------

HRESULT CMode::ClaimAudio() {
    if (!audio_) return plat::E_FAIL;
    HRESULT rc = audio_->Claim();
    ++claims_;
    if (plat::FAILED(rc)) return rc;
    // Queued audio is flushed only after a successful claim.
    audio_->Flush();
    return 0;
}

// If the claim fails, speech is stopped at the manager, the status returns to idle and play-out is
// reset, so the mode does not stay marked as speaking.
HRESULT CMode::ClaimSpeechObj() {
    HRESULT rc = ClaimAudio();
    if (rc == 0) return 0;
    mgr_->StopSpeech(instance_, 1);
    status()->SetStatus(M_SPEECH_IDLE);
    if (audioCtl_) audioCtl_->InitPlayOut();
    return rc;
}

HRESULT CMode::SetAudioUnclaim() {
    if (!audio_) return plat::E_FAIL;
    HRESULT rc = audio_->UnClaim();
    --claims_;
    return rc;
}

HRESULT CMode::StartAudio() { return audio_ ? audio_->Start() : plat::E_FAIL; }

// With onlyWhenSpeaking set, an idle mode is left untouched.
HRESULT CMode::SetAudioStop(int32_t onlyWhenSpeaking) {
    if (onlyWhenSpeaking && status()->GetStatus() == M_SPEECH_IDLE) return 0;
    if (!audio_) return plat::E_FAIL;
    audio_->Stop();
    audio_->Flush();
    // Never given back more often than it was claimed: the end of the data
    // may have unclaimed it already.
    if (claims_.load() <= 0) return 0;
    HRESULT rc = audio_->UnClaim();
    --claims_;
    return rc;
}

HRESULT CMode::PauseSpeech() {
    if (!audio_) return plat::E_FAIL;
    if (audioCtl_) {
        // Both counts are saved, but ResumeSpeech restores only the consumed count.
        savedProduced_ = audioCtl_->produced();
        savedConsumed_ = audioCtl_->consumed();
    }
    if (HRESULT rc = audio_->Stop(); plat::FAILED(rc)) return rc;
    if (claims_.load() > 0) {
        audio_->UnClaim();
        --claims_;
    }
    return 0;
}

HRESULT CMode::ResumeSpeech() {
    // Returns -1 unless the mode is paused and has audio. It then restores the consumed count,
    // claims the audio again and restarts it.
    if (status()->GetStatus() != M_SPEECH_PAUSE || !audio_) return -1;
    if (audioCtl_) audioCtl_->setConsumed(savedConsumed_);
    audio_->Claim();
    ++claims_;
    audio_->Start();
    return 0;
}

HRESULT CMode::QueryFreeSpace(uint32_t* bytes, int32_t* endFlag) {
    uint32_t b = 0;
    int32_t e = 0;
    // Always succeeds; without an audio destination both outputs are 0.
    if (audioDest_) audioDest_->FreeSpace(&b, &e);
    if (bytes) *bytes = b;
    if (endFlag) *endFlag = e;
    return 0;
}

void CMode::StartQueuedSpeech() {
    if (audioCtl_ && audioCtl_->HasTxtCtrl()) HandleInitSpeech(this);
}

void CMode::ResetSpeaking() {
    // STOPPING is set first so the speaking thread's loops and freeSpaceWait see it and stop.
    status()->SetStatus(M_SPEECH_STOPPING);
    SetAudioStop(0);
    if (audioCtl_) {
        // Taken off under the lock, so each text's sink is told and let go
        // once, whatever the window procedure does meanwhile.
        std::vector<CAudioCtlObj::NotifyNode> list;
        audioCtl_->Lock();
        list.swap(audioCtl_->notifyList());
        audioCtl_->Unlock();
        flushNotifications(this, list, 1);
        audioCtl_->InitPlayOut();
    }
    setCurrentSink(nullptr);
    status()->SetStatus(M_SPEECH_IDLE);
    // A thread waiting for the end of the data looks again.
    SetModeEvent(ModeEvent::EndOfData);
}

// Returns the sink without a reference of its own; currentSinkRef adds one for callers that keep
// it.
ITTSBufNotifySink* CMode::currentSink() const {
    std::lock_guard<std::mutex> g(sinksLock_);
    return currentSink_;
}

void CMode::setCurrentSink(ITTSBufNotifySink* sink) {
    // The new sink is referenced before it is published. The old one is released after the lock is
    // dropped, so no Release runs under sinksLock_.
    if (sink) sink->AddRef();
    ITTSBufNotifySink* old;
    {
        std::lock_guard<std::mutex> g(sinksLock_);
        old = currentSink_;
        currentSink_ = sink;
    }
    if (old) old->Release();
}

ITTSBufNotifySink* CMode::currentSinkRef() const {
    std::lock_guard<std::mutex> g(sinksLock_);
    if (currentSink_) currentSink_->AddRef();
    return currentSink_;
}

// The stored reference passes to the caller, who must release it.
ITTSBufNotifySink* CMode::takeCurrentSink() {
    std::lock_guard<std::mutex> g(sinksLock_);
    ITTSBufNotifySink* sink = currentSink_;
    currentSink_ = nullptr;
    return sink;
}

bool CMode::setNotifySink(int slot, IUnknown* sink, bool wide) {
    // An out-of-range slot is refused before any reference is taken.
    if (slot < 0 || slot >= kSinkSlots) return false;
    if (sink) sink->AddRef();
    IUnknown* old;
    {
        std::lock_guard<std::mutex> g(sinksLock_);
        old = sinks_[slot].sink;
        sinks_[slot] = {sink, wide};
    }
    if (old) old->Release();
    return true;
}

IUnknown* CMode::notifySinkAt(int slot, bool* wide) const {
    if (slot < 0 || slot >= kSinkSlots) return nullptr;
    std::lock_guard<std::mutex> g(sinksLock_);
    IUnknown* sink = sinks_[slot].sink;
    if (sink) sink->AddRef();
    if (wide) *wide = sinks_[slot].wide;
    return sink;
}

int32_t CMode::cachedAttribute(int32_t which) const {
    // which 1 to 3 maps to cached_ slots 0 to 2; anything else reads as -1.
    return which >= 1 && which <= 3 ? cached_[which - 1].load() : -1;
}

void CMode::setCachedAttribute(int32_t which, int32_t value) {
    if (which >= 1 && which <= 3) cached_[which - 1].store(value);
}

void CMode::setPendingInject(std::unique_ptr<CInjectProcessor> inject) {
    std::lock_guard<std::mutex> g(injectLock_);
    pendingInject_ = std::move(inject);
}

std::unique_ptr<CInjectProcessor> CMode::takePendingInject() {
    std::lock_guard<std::mutex> g(injectLock_);
    // Leaves pendingInject_ empty, so each processor is handed out once.
    return std::move(pendingInject_);
}

// ---- the speaking thread -----------------------------------------------------

namespace {

// Sends to the mode window; a window that is gone reads as a released mode.
int32_t sendStep(CMode* mode, uint32_t message, plat::WPARAM wParam, CInstStatus* status) {
    bool ok = false;
    // SendMessage blocks until the window procedure has handled the step, so its result is the
    // step's return code.
    plat::LRESULT r =
        plat::SendMessage(mode->window(), message, wParam, reinterpret_cast<plat::LPARAM>(status), &ok);
    return ok ? static_cast<int32_t>(r) : kGenModeGone;
}

// Asks the window to refresh the free-space figure, then reports true once it reaches
// kMinFreeBytes or speech is stopping or idle. It reports false if the window is gone, and
// otherwise polls once per interval.
bool freeSpaceWait(CMode* mode, CInstStatus* status) {
    for (;;) {
        if (sendStep(mode, WM_QUERYFREESPACE, 0, status) == kGenModeGone) return false;
        if (mode->audioCtl()->freeSpace() >= kMinFreeBytes) return true;
        int32_t s = status->GetStatus();
        if (s == M_SPEECH_STOPPING || s == M_SPEECH_IDLE) return true;
        sleepIntervals(1);
    }
}

}  // namespace

void SpeakingThread(CMode* mode, std::shared_ptr<CInstStatus> holder, uint32_t handle,
                    std::shared_ptr<std::atomic<bool>> ended) {
    CInstStatus* S = holder.get();
    CAudioCtlObj* ctl = mode->audioCtl();
    // Waits for the previous thread to end before claiming the status, then signals ThreadStarted,
    // which HandleInitSpeech is waiting on.
    mode->WaitModeEvent(ModeEvent::ThreadEnded);
    S->SetStatus(M_SPEECH_SPEAK);
    mode->ResetModeEvent(ModeEvent::EndOfData);
    mode->SetModeEvent(ModeEvent::ThreadStarted);
    mode->ResetModeEvent(ModeEvent::ThreadEnded);

    int32_t last = 0;
    auto active = [S] {
        int32_t s = S->GetStatus();
        return s == M_SPEECH_SPEAK || s == M_SPEECH_PAUSE;
    };
    // The first send carries wParam 0; retries carry 1.
    if (!freeSpaceWait(mode, S)) last = kGenModeGone;
    if (last != kGenModeGone) {
        last = sendStep(mode, WM_FIRSTSENDDATA, 0, S);
        while (last == kGenRetry) {
            sleepIntervals(1);
            last = sendStep(mode, WM_FIRSTSENDDATA, 1, S);
        }
    }
    // The generating loop runs only after a successful first send.
    if (last == 0) {
        while (last != kGenModeGone && active()) {
            // With no free buffer, it waits two intervals without sending.
            if (!ctl->HasFreeBuf()) {
                sleepIntervals(2);
                continue;
            }
            if (S->GetStatus() == M_SPEECH_PAUSE) {
                sleepIntervals(1);
            } else {
                if (!freeSpaceWait(mode, S)) {
                    last = kGenModeGone;
                    break;
                }
                last = sendStep(mode, WM_NEXTSENDDATA, 0, S);
                if (last == kGenRetry) sleepIntervals(1);
                if (last == kGenModeGone) break;
            }
            // A nonzero second status means there is more to generate. Zero means all data is
            // generated.
            if (S->GetStatus2() != 0) continue;
            // All data is generated: wait for its end to be played, looking
            // at the status now and then so a reset is not missed.
            while (!mode->WaitModeEvent(ModeEvent::EndOfData) && active()) {
            }
            S->SetStatus2(1);
            if (!active()) break;
            // Speech ends here unless new text is queued or the mode is paused.
            if (!ctl->GetNewTextFlag() && S->GetStatus() != M_SPEECH_PAUSE) break;
            if (!freeSpaceWait(mode, S)) {
                last = kGenModeGone;
                break;
            }
            last = sendStep(mode, WM_NEXTSENDDATANEW, 0, S);
            if (last == kGenModeGone || S->GetStatus2() == 0) break;
            // Cleared so the next wait is for the end of the new text's data.
            mode->ResetModeEvent(ModeEvent::EndOfData);
        }
    }
    // When the window is gone the mode is not touched. Otherwise ThreadEnded lets the next thread
    // begin.
    if (last != kGenModeGone && IsLiveMode(mode)) {
        mode->SetModeEvent(ModeEvent::ThreadEnded);
        if (mode->threadReceiver()) mode->threadReceiver()->RemoveThreadHandle(handle);
    }
    // Set last: joinSpeakingThreads waits for this flag before joining.
    ended->store(true);
}

// Threads are taken off the list under the lock and joined outside it. With all set, running
// threads are taken too.
void CMode::joinSpeakingThreads(bool all) {
    std::vector<SpeakerThread> done;
    {
        std::lock_guard<std::mutex> g(threadsLock_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (all || it->ended->load()) {
                done.push_back(std::move(*it));
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (SpeakerThread& t : done) {
        // A thread may be inside a message to this thread's window.
        struct Ctx {
            std::atomic<bool>* ended;
        } ctx{t.ended.get()};
        while (!t.ended->load()) {
            auto ended = [](void* c) { return static_cast<Ctx*>(c)->ended->load(); };
            // The window's messages are pumped, for up to two intervals at a time, while waiting.
            // Joining without this could block forever on a thread stuck in SendMessage to this
            // window.
            if (window_) plat::PumpUntil(ended, &ctx, 2 * g_pollMs.load());
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (t.thread.joinable()) t.thread.join();
    }
}

// Reaps finished threads and gives each utterance a new status object, which the thread shares. It
// claims audio, starts the thread and returns once the thread has signalled ThreadStarted.
HRESULT HandleInitSpeech(CMode* mode) {
    if (!mode || !mode->audioCtl()) return plat::E_FAIL;
    mode->joinSpeakingThreads(false);
    auto status = std::make_shared<CInstStatus>();
    mode->setStatusObject(status);
    if (HRESULT rc = mode->ClaimSpeechObj(); rc != 0) return rc;
    mode->ResetModeEvent(ModeEvent::ThreadStarted);
    uint32_t handle = mode->nextThreadHandle_.fetch_add(1);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
        std::lock_guard<std::mutex> g(mode->threadsLock_);
        mode->threads_.push_back({std::thread(SpeakingThread, mode, status, handle, ended), ended});
    } catch (...) {
        mode->SetAudioStop(1);
        status->SetStatus(M_SPEECH_IDLE);
        return plat::E_FAIL;
    }
    if (mode->threadReceiver()) mode->threadReceiver()->AddThreadHandle(handle);
    mode->WaitModeEvent(ModeEvent::ThreadStarted);
    sleepIntervals(1);
    return 0;
}

// ---- what the audio destination reports --------------------------------------

uint32_t CModeNotify::Release() {
    int32_t left = refs_.fetch_sub(1) - 1;
    // The object deletes itself when the last reference goes.
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
}

// Takes the gate exclusively, which waits out notification calls holding it shared. Afterwards
// mode_ is null, so later calls return at once.
void CModeNotify::Detach() {
    while (!gate_.try_lock()) {
        // A call in progress may be sending to this thread's window.
        plat::Msg msg;
        while (plat::PeekMessage(&msg, 0, true)) plat::DispatchMessage(msg);
        // Messages are dispatched while waiting, since a call holding the gate may be blocked
        // sending to this thread's window.
        std::this_thread::yield();
    }
    mode_ = nullptr;
    gate_.unlock();
}

namespace {

// Every registered sink, also one after an empty slot, gets the message.
void postToEverySink(CMode* mode, uint32_t message) {
    for (int slot = 0; slot < CMode::kSinkSlots; ++slot) {
        bool wide = true;
        if (IUnknown* sink = mode->notifySinkAt(slot, &wide))
            PostSinkMessage(mode->window(), message, wide ? 1 : 0, sink);
    }
}

}  // namespace

HRESULT CModeNotify::AudioStart() {
    std::shared_lock<std::shared_mutex> g(gate_);
    if (!mode_) return 0;
    postToEverySink(mode_, WM_NSAUDIOSTART);
    // The buffer sink gets its own reference, which the posted message hands to the window
    // procedure.
    if (ITTSBufNotifySink* buf = mode_->currentSinkRef())
        PostSinkMessage(mode_->window(), WM_NSTEXTDATASTARTED, 0, buf);
    return 0;
}

HRESULT CModeNotify::AudioStop(uint16_t) {
    std::shared_lock<std::shared_mutex> g(gate_);
    if (!mode_) return 0;
    postToEverySink(mode_, WM_AUDIOSTOP);
    return 0;
}

HRESULT CModeNotify::FreeSpace(uint32_t bytes, int32_t) {
    std::shared_lock<std::shared_mutex> g(gate_);
    if (!mode_) return 0;
    // The event is set only when strictly more than kMinFreeBytes is free.
    if (bytes > static_cast<uint32_t>(kMinFreeBytes)) mode_->SetModeEvent(ModeEvent::FreeSpace);
    return 0;
}

HRESULT CModeNotify::BookMark(uint32_t id, int32_t) {
    std::shared_lock<std::shared_mutex> g(gate_);
    if (!mode_) return 0;
    plat::HWND window = mode_->window();
    switch (id) {
    case M_CHG_PITCH:
    case M_CHG_SPEECHRATE:
    case M_CHG_VOLUME: {
        // Pitch gives 1. The cached value is set to -1 before the sinks are told of the change.
        int32_t which = static_cast<int32_t>(id - M_CHG_PITCH) + 1;
        mode_->setCachedAttribute(which, -1);
        plat::PostMessage(window, WM_NSATTRIBCHANGED, static_cast<plat::WPARAM>(which), 0);
        return 0;
    }
    case M_END_OF_PCMBUF:
        // This is sent, not posted, so EndOfData is set only after the window has handled the end
        // of the buffer.
        plat::SendMessage(window, WM_END_OF_PCMBUF, 0, 0);
        mode_->SetModeEvent(ModeEvent::EndOfData);
        return 0;
    case M_END_OF_PCMBUFUNIT: plat::SendMessage(window, WM_END_OF_PCMBUFUNIT, 0, 0); return 0;
    // Any other identifier is posted as an audio bookmark. It is acted on only while speaking.
    default: plat::PostMessage(window, WM_AUDIOBOOKMARK, 0, static_cast<plat::LPARAM>(id)); return 0;
    }
}

// ---- the window procedure --------------------------------------------------------

namespace {

void visualPause(CMode* mode) {
    // Acts only when visual notifications are 1. Each sink gets the current position and a zeroed
    // mouth.
    if (mode->visualNotifications() != 1) return;
    uint64_t position = 0;
    if (mode->audio()) mode->audio()->PosnGet(&position);
    forEachSink(mode, [position](auto* sink) {
        TTSMOUTH mouth{};
        sink->Visual(position, 0, 0, 2, &mouth);
    });
}

plat::LRESULT speakingMessage(CMode* mode, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    CAudioCtlObj* ctl = mode->audioCtl();
    switch (message) {
    case WM_NSATTRIBCHANGED:
        forEachSink(mode, [wParam](auto* sink) { sink->AttribChanged(static_cast<uint32_t>(wParam)); });
        return 0;
    case WM_NSAUDIOSTART: {
        uint64_t position = 0;
        if (mode->audio()) mode->audio()->PosnGet(&position);
        if (lParam) {
            if (wParam) reinterpret_cast<ITTSNotifySinkW*>(lParam)->AudioStart(position);
            else reinterpret_cast<ITTSNotifySinkA*>(lParam)->AudioStart(position);
        }
        return 0;
    }
    case WM_AUDIOBOOKMARK:
        if (mode->status()->GetStatus() == M_SPEECH_SPEAK)
            HandleAudioBookMark(mode->window(), static_cast<uint32_t>(lParam));
        return 0;
    // Each unit end frees one buffer, which lets the speaking thread's HasFreeBuf check pass.
    case WM_END_OF_PCMBUFUNIT: ctl->ReleaseBuf(); return 0;
    case WM_NSTEXTDATADONE: {
        uint64_t position = 0;
        if (mode->audio()) mode->audio()->PosnGet(&position);
        if (lParam) reinterpret_cast<ITTSBufNotifySink*>(lParam)->TextDataDone(position, static_cast<uint32_t>(wParam));
        return 0;
    }
    case WM_AUDIOSTOP: {
        uint64_t position = 0;
        if (mode->audio()) mode->audio()->PosnGet(&position);
        int32_t s = mode->status()->GetStatus();
        // A stop while speaking is ignored entirely. A paused mode keeps its state but its sink is
        // still told.
        if (s == M_SPEECH_SPEAK) return 0;
        if (s != M_SPEECH_PAUSE) {
            ctl->InitPlayOut();
            mode->status()->SetStatus(M_SPEECH_IDLE);
        }
        if (lParam) {
            if (wParam) reinterpret_cast<ITTSNotifySinkW*>(lParam)->AudioStop(position);
            else reinterpret_cast<ITTSNotifySinkA*>(lParam)->AudioStop(position);
        }
        return 0;
    }
    case WM_NSTEXTDATASTARTED: {
        uint64_t position = 0;
        if (mode->audio()) mode->audio()->PosnGet(&position);
        if (lParam) reinterpret_cast<ITTSBufNotifySink*>(lParam)->TextDataStarted(position);
        return 0;
    }
    case WM_FIRSTSENDDATA: {
        auto* S = reinterpret_cast<CInstStatus*>(lParam);
        if (!S || S->GetStatus() == M_SPEECH_STOPPING) return 0;
        int32_t rc = ctl->GenPlayFirstPcmBuf(S, static_cast<int32_t>(wParam));
        // Return codes other than retry, gone and 0 all come back as 1.
        return rc == kGenRetry ? kGenRetry : rc == kGenModeGone ? kGenModeGone : rc == 0 ? 0 : 1;
    }
    case WM_NEXTSENDDATA: {
        auto* S = reinterpret_cast<CInstStatus*>(lParam);
        int32_t s = S ? S->GetStatus() : 0;
        if (s != M_SPEECH_SPEAK && s != M_SPEECH_PAUSEIDLE) return 0;
        int32_t rc = ctl->GenPlayPcmBuf(0, S);
        if (rc == kGenRetry || rc == kGenModeGone) return rc;
        // Any other failure gives back the audio claim.
        if (rc != 0 && mode->claimCount() > 0) mode->SetAudioUnclaim();
        return rc;
    }
    case WM_END_OF_PCMBUF: {
        // Sent, it would overtake the bookmarks the destination posted just
        // before it; they are told first, while the utterance still runs.
        plat::Msg msg;
        while (plat::PeekMessage(&msg, mode->window(), true)) plat::DispatchMessage(msg);
        int32_t s = mode->status()->GetStatus();
        if (s != M_SPEECH_SPEAK && s != M_SPEECH_PAUSEIDLE) return 0;
        // Finished texts are reported with flag 0, whereas ResetSpeaking reports them with 1.
        flushNotifications(mode, ctl->notifyList(), 0);
        // With no new text waiting, the utterance is over: the mode goes idle and gives back one
        // claim.
        if (s == M_SPEECH_SPEAK && !ctl->GetNewTextFlag()) {
            ctl->InitPlayOut();
            mode->status()->SetStatus(M_SPEECH_IDLE);
            if (mode->claimCount() >= 1) mode->SetAudioUnclaim();
        }
        return 0;
    }
    case WM_NEXTSENDDATANEW: {
        auto* S = reinterpret_cast<CInstStatus*>(lParam);
        int32_t s = S ? S->GetStatus() : 0;
        if (s != M_SPEECH_SPEAK && s != M_SPEECH_PAUSEIDLE) return 0;
        int32_t rc = ctl->GenPlayPcmBuf(1, S);
        // If nothing more is left to generate while speaking, the status goes to idle.
        if (S->GetStatus2() == 0 && S->GetStatus() == M_SPEECH_SPEAK) {
            ctl->InitPlayOut();
            S->SetStatus(M_SPEECH_IDLE);
        }
        return rc == kGenModeGone ? kGenModeGone : 0;
    }
    case WM_NSVISUALPAUSE: visualPause(mode); return 0;
    case WM_QUERYFREESPACE: {
        uint32_t bytes = 0;
        int32_t end = 0;
        mode->QueryFreeSpace(&bytes, &end);
        // Clamped to INT32_MAX because the stored free space is a signed 32-bit value.
        ctl->setFreeSpace(static_cast<int32_t>(std::min<uint32_t>(bytes, INT32_MAX)));
        return 0;
    }
    default: return 0;
    }
}

}  // namespace

plat::LRESULT ModeWindowProc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    if (message == plat::WM_CREATE) {
        // lParam here is the mode pointer that modeOf reads back.
        plat::SetWindowLong(hwnd, plat::GWL_EXTRA0, lParam);
        return 0;
    }
    // Messages in this range that are not handled fall through to DefWindowProc.
    if (message >= WM_NSATTRIBCHANGED && message <= WM_QUERYFREESPACE) {
        CMode* mode = modeOf(hwnd);
        plat::LRESULT result = 0;
        bool known = message == WM_NSATTRIBCHANGED || message == WM_NSAUDIOSTART ||
                     (message >= WM_AUDIOBOOKMARK && message <= WM_QUERYFREESPACE);
        // With no mode or audio control the handler is skipped, but the sink is still released
        // below.
        if (mode && mode->audioCtl() && known) result = speakingMessage(mode, message, wParam, lParam);
        // The message's hold on its sink ends with its handling.
        if (carriesSink(message) && lParam) reinterpret_cast<IUnknown*>(lParam)->Release();
        if (known) return result;
    }
    return plat::DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace sapi
