/*
 * Drives one wave output device through one playback. Open resets the counters and checks the
 * format. Queue writes buffers, opening paused when a pause came first, and BufferDone counts each
 * buffer the device hands back. The caller then alternates WaitForChange and Service: each pass
 * raises the marker events the play position has passed, takes a due pause or stop break, polls
 * the stop hook and reports stopping, drained or the current state. State changes happen under
 * requests_, and a change counter under waitLock_ lets a wake that comes between passes cut the
 * next wait short.
 */
#include "output_stream.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "notify.h"
#include "play_call.h"
#include "text_origin.h"
#include "wavefmt/wave_format.h"

namespace vcmgr {

namespace {

// Process-wide hook installed by SetChannelStopRequestFn. Service asks it on each pass with the
// stream's channel, and a nonzero answer stops the stream. It is atomic because it can be set
// while a playback thread is reading it.
std::atomic<ChannelStopRequestFn> g_stopRequest{nullptr};

// FinishStop waits for the device to hand back every written buffer, but for at most 41 polls of
// 50 ms, about 2050 ms in all. After that it marks the stream stopped anyway.
constexpr int kFinishStopPolls = 41;
constexpr int32_t kFinishStopPollMs = 50;

// Clamps a 64-bit byte count into a client record's int32 range. For example, 3000000000 becomes
// 2147483647 and -5 becomes 0.
int32_t clampBytes(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

void SetChannelStopRequestFn(ChannelStopRequestFn fn) { g_stopRequest = fn; }

COutputStream::COutputStream(CWaveOutDevice* device, int32_t playerKey, std::shared_ptr<svrif::TtsClient> server)
    : device_(device), key_(playerKey), server_(std::move(server)) {}

COutputStream::~COutputStream() = default;

uint16_t COutputStream::RateOfCode(int32_t frequencyCode) {
    return static_cast<uint16_t>(FrequencyRate(frequencyCode));
}

// A failed format probe returns before any field is reset, so a failed Open leaves the previous
// counters and state as they were. breakPos_ of -1 means no break is set.
int32_t COutputStream::Open(int32_t instance, int32_t channel, int32_t frequencyCode) {
    device_->Prepare(key_, channel);
    if (int32_t r = device_->ProbeFormat(plat::kWaveTagPcm, RateOfCode(frequencyCode)); r != 0) return r;
    std::lock_guard<std::mutex> g(requests_);
    released_ = 0;
    done_ = 0;
    written_ = 0;
    endOfData_ = 0;
    queuedBytes_ = 0;
    state_ = kStreamIdle;
    instance_ = instance;
    channel_ = channel;
    breakPos_ = -1;
    breakType_ = kBreakNone;
    return 0;
}

int32_t COutputStream::GetBytesPerSample() const { return device_->GetBytesPerSample(); }
int32_t COutputStream::GetFormatTag() const { return device_->GetFormatTag(); }

// The first buffer on an idle stream moves it to playing. If Pause set pauseFirst_ meanwhile and
// the device opens paused, it moves to paused instead. If OpenPaused fails, it simply plays, and
// the flag is cleared in both cases.
int32_t COutputStream::Queue(const uint8_t* buffer, uint32_t bytes) {
    // The server was told of a pause before the first buffer when it was
    // asked: telling it again here could undo a resume that came since.
    std::lock_guard<std::mutex> g(requests_);
    if (state_ == kStreamIdle) {
        state_ = kStreamPlaying;
        if (pauseFirst_ && device_->OpenPaused() == 0) state_ = kStreamPaused;
        pauseFirst_ = false;
    }
    // A stopping or stopped stream refuses buffers with -1. written_ and queuedBytes_ grow only
    // after the device took the write, so the byte count never includes a failed buffer.
    if (state_ != kStreamPlaying && state_ != kStreamPaused) return -1;
    if (device_->Write(buffer, bytes) != 0) return -1;
    ++written_;
    queuedBytes_ += bytes;
    return 0;
}

// Returns how many of the given bytes may still go to the device before the break position. For
// example, with breakPos_ 10000 and 8000 bytes queued, a 4096-byte buffer gets 2000. With 12000
// queued it gets 0, and with no break it gets all 4096.
uint32_t COutputStream::RoomBeforeBreak(uint32_t bytes) const {
    const int32_t at = breakPos_;
    const int32_t type = breakType_;
    // Only a stop or a pause is ever taken; any other type holds nothing.
    if (at <= 0 || (type != kBreakStop && type != kBreakPause)) return bytes;
    return static_cast<uint32_t>(std::clamp<int64_t>(at - queuedBytes_.load(), 0, bytes));
}

// Records the instance only while idle, so a stream in use keeps its own. A nonzero instance_ on
// an idle stream is what Pause and GetPlayPos take as a playback about to start.
void COutputStream::Expect(int32_t instance) {
    std::lock_guard<std::mutex> g(requests_);
    if (state_ == kStreamIdle) instance_ = instance;
}

// Each buffer the device finishes counts once. Wake lets WaitForChange return and lets FinishStop
// see the count reach written_.
void COutputStream::BufferDone() {
    ++done_;
    Wake();
}

int32_t COutputStream::PendingCount() const { return written_ - done_; }
// More than six buffers are written and not yet done. For example, written 10 and done 3 gives
// 3+6=9<10, which is backlogged; done 4 is not.
bool COutputStream::IsBacklogged() const { return done_ + 6 < written_; }

void COutputStream::MarkEndOfData() { endOfData_ = 1; }
void COutputStream::ClearEndOfData() { endOfData_ = 0; }

void COutputStream::SetState(int32_t state) {
    state_ = state;
    Wake();
}

// changes_ is raised under waitLock_ before the notify. A waiter between its predicate check and
// its sleep then cannot miss the wake.
void COutputStream::Wake() {
    {
        std::lock_guard<std::mutex> g(waitLock_);
        ++changes_;
    }
    changed_.notify_all();
}

void COutputStream::WaitForChange(int32_t ms) {
    std::unique_lock<std::mutex> g(waitLock_);
    // This returns at once if anything changed since the last Service snapshot, even before this
    // call began; otherwise it returns after ms.
    changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return changes_ != serviced_; });
}

int32_t COutputStream::Service(int32_t instance, TtsNotifyTable window, TtsNotifyTable callback,
                               const PlayMarkers& markers) {
    {
        std::lock_guard<std::mutex> g(waitLock_);
        // The snapshot is taken first, so a change arriving during this pass makes the next
        // WaitForChange return immediately instead of sleeping.
        serviced_ = changes_;
    }
    const int32_t s = state_;
    if (s == kStreamPlaying || s == kStreamPaused) {
        dispatchDue(instance, window, callback, markers);
        checkBreak(instance);
    }
    if (ChannelStopRequestFn stop = g_stopRequest; stop && stop(channel_) != 0) RequestStop();
    if (state_ == kStreamStopping) {
        // After the stop finishes, the state is stopped, yet kStreamStopping is returned, so the
        // caller learns the stop happened on this pass.
        FinishStop();
        return kStreamStopping;
    }
    // Drained needs end of data and every written buffer released; releaseFinished, run from
    // checkBreak, advances released_. For example, written 5 and released 5 with endOfData_ set
    // gives kStreamDrained.
    if (endOfData_ != 0 && released_ == written_) return kStreamDrained;
    return state_;
}

void COutputStream::releaseFinished() {
    // Every finished header at once: the loop need not come back once per
    // buffer before the stream counts as drained.
    while (released_ < done_) {
        // Each header is released in the order the device finished them, one per completed buffer.
        device_->ReleaseNext();
        ++released_;
    }
}

// cursor_ persists between passes and only moves forward, so each record is raised at most once
// and in record order. Records are expected to be sorted by position, since a later one waits
// behind an earlier one.
void COutputStream::dispatchDue(int32_t instance, const TtsNotifyTable& window, const TtsNotifyTable& callback,
                                const PlayMarkers& markers) {
    if (!markers.records || markers.count <= 0) return;
    const int32_t pos = GetPlayPos();
    if (pos < 0) return;
    const uint64_t played = static_cast<uint32_t>(pos);
    const uint64_t base = static_cast<uint32_t>(markers.base);
    // The play position counts bytes of the output format: 8-bit output
    // reaches a record at half its 16-bit byte offset.
    const uint64_t width = markers.bytesPerSample == 1 ? 1 : 2;
    while (cursor_ >= 0 && cursor_ < markers.count) {
        const TtsServMrkRecord& r = markers.records[cursor_];
        const uint64_t at = static_cast<uint32_t>(r.pcmPos);
        // markers.base is in 16-bit output bytes and pcmPos counts samples. For example, with base
        // 4000 and pcmPos 1000, 16-bit output reaches the record at 6000 bytes and 8-bit output at
        // 3000.
        const uint64_t offset = (base + 2 * at) * width / 2;
        // A record without a position holds back every later one.
        if (at > played || offset > played) return;
        // Paused right at a word's start, nothing of it is heard yet: it
        // comes when the speech goes on, from here or from a jump target.
        if (state_ == kStreamPaused && offset == played) return;
        // Nothing at or after a break is heard before the break is taken.
        if (const int32_t stop = breakPos_; stop > 0 && offset >= static_cast<uint64_t>(stop)) return;
        int32_t event = -1;
        uint32_t message = 0;
        switch (r.type) {
        case 1: event = kEventMessage, message = TTS_MSG_MESSAGE; break;
        case 2: event = kEventWord, message = TTS_MSG_WORD; break;
        case 4: event = kEventPhoneme, message = TTS_MSG_PHONEME; break;
        case 8: event = kEventBookmark, message = TTS_MSG_BOOKMARK; break;
        case 128: event = kEventSilence, message = TTS_MSG_SILENCE; break;
        default: break;  // volume changes and the rest raise nothing
        }
        // The cursor moves before the skip, so records that raise nothing and bookmarks already
        // delivered up front are never looked at again.
        ++cursor_;
        if (event < 0 || (event == kEventBookmark && markers.bookmarksDelivered)) continue;
        TtsMrkRecordEx rec{};
        rec.type = r.type;
        rec.textPos = r.textPos;
        rec.textLen = r.textLen;
        MapTextPosition(instance, &rec.textPos, &rec.textLen);
        uintptr_t wParam = 0;
        // A message marker carries value2 as wParam and no PCM fields. Other records get a
        // position and a length scaled by the sample width, so a pcmLen of 500 becomes 1000 bytes
        // at 16 bits. Word records pass data as 0.
        if (event == kEventMessage) {
            wParam = static_cast<uintptr_t>(static_cast<uint32_t>(r.value2));
        } else {
            rec.pcmPos = clampBytes(static_cast<int64_t>(offset));
            rec.pcmLen = clampBytes(static_cast<int64_t>(width) * r.pcmLen);
            rec.data = r.type == 2 ? 0 : r.data;
        }
        // rec lives on this stack frame. The handler runs before TtsNotifyDeliver returns, so
        // lParam is valid only inside it.
        TtsNotifyDeliver(instance, window, callback, event, message, wParam, reinterpret_cast<intptr_t>(&rec));
    }
}

// Raises every bookmark at once, whatever the play position. pcmPos is base plus pcmPos and pcmLen
// is passed through, both unscaled, unlike dispatchDue. When markers.bookmarksDelivered is set,
// dispatchDue then skips bookmarks, so none is raised twice.
void COutputStream::DeliverBookmarks(int32_t instance, const TtsNotifyTable& window, const TtsNotifyTable& callback,
                                     const PlayMarkers& markers) {
    if (!markers.records) return;
    for (int32_t i = 0; i < markers.count; ++i) {
        const TtsServMrkRecord& r = markers.records[i];
        if (r.type != 8) continue;
        TtsMrkRecordEx rec{};
        rec.type = r.type;
        rec.textPos = r.textPos;
        rec.textLen = r.textLen;
        MapTextPosition(instance, &rec.textPos, &rec.textLen);
        rec.pcmPos = static_cast<int32_t>(static_cast<uint32_t>(markers.base) + static_cast<uint32_t>(r.pcmPos));
        rec.pcmLen = r.pcmLen;
        rec.data = r.data;
        TtsNotifyDeliver(instance, window, callback, kEventBookmark, TTS_MSG_BOOKMARK, 0,
                         reinterpret_cast<intptr_t>(&rec));
    }
}

void COutputStream::checkBreak(int32_t instance) {
    // Finished buffers are released first, so a stream that just drained is reported as such on
    // this same pass.
    releaseFinished();
    const int32_t pos = GetPlayPos();
    const int32_t at = breakPos_;
    if (at <= 0 || pos < at) return;
    if (breakType_ == kBreakPause) {
        // A successful Pause clears breakPos_, so the break is not taken again. If Pause fails,
        // the break stays and is retried on the next pass.
        if (Pause() == 0) notifyFresh(instance, kEventPaused, TTS_MSG_PAUSED);
    } else if (breakType_ == kBreakStop) {
        if (RequestStop() == 0) notifyFresh(instance, kEventStopped, TTS_MSG_STOPPED);
        // The state becomes stopping even when RequestStop refused, so the stream is wound down on
        // this pass either way.
        SetState(kStreamStopping);
    }
}

// Fetches the instance's current notification tables from the server rather than using the ones
// Service was given. If the call did not reach the server or returned nonzero, nothing is
// delivered.
void COutputStream::notifyFresh(int32_t instance, int32_t event, uint32_t message) {
    TtsNotifyTable window{}, callback{};
    const PlayCall r = playCall<svrif::TtsServGetNotifyInfo>(server_, instance, &window, &callback);
    if (!r.reached || r.value != 0) return;
    TtsNotifyDeliver(instance, window, callback, event, message, 0, 0);
}

int32_t COutputStream::RequestStop() {
    {
        std::lock_guard<std::mutex> g(requests_);
        const int32_t s = state_;
        // An idle stream has nothing to stop and reports success. One already stopping or stopped
        // gets TTS_ERR_NOT_NOW.
        if (s == kStreamIdle) return 0;
        if (s != kStreamPlaying && s != kStreamPaused) return TTS_ERR_NOT_NOW;
        // Clearing end of data keeps Service from reporting drained in place of stopping, and
        // clearing the break keeps checkBreak from taking it again.
        endOfData_ = 0;
        state_ = kStreamStopping;
        breakPos_ = -1;
    }
    Wake();
    return 0;
}

int32_t COutputStream::FinishStop() {
    device_->Stop();
    for (int i = 0; i < kFinishStopPolls && done_ < written_; ++i) {
        std::unique_lock<std::mutex> g(waitLock_);
        changed_.wait_for(g, std::chrono::milliseconds(kFinishStopPollMs), [&] { return done_ >= written_; });
    }
    // Headers are released only when every buffer came back. Otherwise released_ stays behind
    // written_ after the stop.
    if (done_ >= written_) releaseFinished();
    SetState(kStreamStopped);
    return 0;
}

int32_t COutputStream::Pause() {
    int32_t instance;
    {
        std::lock_guard<std::mutex> g(requests_);
        // An already paused stream returns 0 without telling the server again.
        if (state_ == kStreamPaused) return 0;
        // Open and not begun: paused from its first buffer on.
        if (state_ == kStreamIdle && instance_ != 0) {
            pauseFirst_ = true;
        } else {
            if (state_ != kStreamPlaying) return TTS_ERR_NOT_NOW;
            // A device pause failure returns the device's own code, and the state is unchanged.
            if (int32_t r = device_->Pause(); r != 0) return r;
            state_ = kStreamPaused;
            breakPos_ = -1;
        }
        instance = instance_;
    }
    Wake();
    // The server call happens outside requests_, and its result is not checked.
    playCall<svrif::TtsServSetStatus>(server_, instance, kStatusPaused);
    return 0;
}

int32_t COutputStream::Resume() {
    {
        std::lock_guard<std::mutex> g(requests_);
        // A pending pause-first is just cancelled: no device call and no server status.
        if (state_ == kStreamIdle && instance_ != 0 && pauseFirst_) {
            pauseFirst_ = false;
            return 0;
        }
        // Resuming also drops the break type, so RoomBeforeBreak holds nothing back afterwards.
        if (state_ != kStreamPaused || device_->Restart() != 0) return TTS_ERR_NOT_NOW;
        state_ = kStreamPlaying;
        breakPos_ = -1;
        breakType_ = kBreakNone;
    }
    Wake();
    return 0;
}

void COutputStream::Close() {
    // The device is closed before the lock is taken. Clearing instance_ makes the idle stream no
    // longer count as expected by Pause and GetPlayPos.
    device_->Close();
    std::lock_guard<std::mutex> g(requests_);
    state_ = kStreamIdle;
    endOfData_ = 0;
    instance_ = 0;
    pauseFirst_ = false;
}

int32_t COutputStream::GetPlayPos() {
    const int32_t pos = device_->GetPosition();
    // A stream asked for or opened whose device has not opened yet has
    // played nothing: a break counted from here is counted from the start.
    if (pos < 0 && state_ == kStreamIdle && instance_ != 0) return 0;
    return pos;
}

// position is in output bytes, as GetPlayPos counts them, and a position of 0 or less means no
// break. Wake makes Service look at it without waiting out its timeout.
void COutputStream::SetBreak(int32_t type, int32_t position) {
    {
        std::lock_guard<std::mutex> g(requests_);
        breakType_ = type;
        breakPos_ = position;
    }
    Wake();
}

}  // namespace vcmgr
