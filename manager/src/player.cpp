/*
 * Plays a server's speech through a wave-out device, chunk by chunk, and keeps a fixed-size
 * registry of players by instance. A CTtsPlayer opens its stream from the server's device info,
 * then fetches and queues the first chunk. It then loops: wait while the stream is backlogged,
 * service it, fetch the next chunk, copy it into one of kPlayerBuffers rotating buffers and queue
 * it, until the text ends and the stream drains. Each service hands the stream the current notify
 * tables and marker records so it can raise bookmarks. Run repeats PlayText while the server
 * reports a jump, holding notices from other threads until the last playback ends; any server call
 * that does not reach the server sets lost_, and the playback then fails with TTS_ERR_NO_SERVER.
 */
#include "player.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "notify.h"
#include "play_call.h"
#include "platform/global_memory.h"
#include "platform/waveout.h"

namespace vcmgr {

namespace {

using namespace svrif;

// Milliseconds each WaitForChange waits before the stream is serviced again.
constexpr int32_t kPollMs = 100;
constexpr int32_t kEndOfData = TTS_ERR_END_OF_PCM;  // -100
constexpr int32_t kNoText = TTS_ERR_NO_TEXT;        // -21
// A negative first reply that is still queued as a chunk instead of failing the playback.
constexpr int32_t kCountsAsChunk = -700;
// A next-chunk flag after which the stream's marker cursor is reset.
constexpr int32_t kNewUnit = 7777;
// Calls in a row that fail without samples before a playback gives up.
constexpr int kFailureLimit = 50;

// Keys start at 1 and are unique in the process; the device and the stream carry them, and the
// done reports find the player by them.
std::atomic<int32_t> g_nextKey{1};
// Null means plat::globalAlloc is used.
std::atomic<PlayerBufferAlloc> g_bufferAlloc{nullptr};

// Both hooks may stay null; every caller checks before calling.
std::atomic<void (*)(int32_t, int32_t)> g_clearOwner{nullptr};
std::atomic<void (*)(int32_t, int32_t)> g_release{nullptr};

// The stream states after which no loop here queues more samples.
bool ends(int32_t s) { return s == kStreamDrained || s == kStreamStopping || s == kStreamStopped; }
// The end of the text; the server answers -23 there when a sentence of it
// could not be transcribed and went unspoken.
bool endOfText(int32_t r) { return r == kEndOfData || r == kNoText || r == TTS_ERR_NOT_TRANSCRIBED; }

// Without an installed hook nothing happens.
void clearOwner(int32_t instance, int32_t channel) {
    if (auto f = g_clearOwner.load()) f(instance, channel);
}

}  // namespace

void SetPlayerBufferAlloc(PlayerBufferAlloc alloc) { g_bufferAlloc = alloc; }

// stopRequest goes to the channel stop function at once; the other two are kept for drain and Run.
void SetPlayerChannelHooks(const PlayerChannelHooks& hooks) {
    SetChannelStopRequestFn(hooks.stopRequest);
    g_clearOwner = hooks.clearOwner;
    g_release = hooks.release;
}

// ---- the player ----------------------------------------------------------------

CTtsPlayer::CTtsPlayer(int32_t instance, std::shared_ptr<svrif::TtsClient> server)
    : instance_(instance), key_(g_nextKey.fetch_add(1)), server_(std::move(server)) {
    // The stream keeps the raw device pointer, so it is created after the device and destroyed
    // before it.
    device_ = std::make_unique<CWaveOutDevice>(key_, 1);
    stream_ = std::make_unique<COutputStream>(device_.get(), key_, server_);
    chunk_ = std::make_unique<TtsPcmChunk>();
    usable_ = true;
    PlayerBufferAlloc alloc = g_bufferAlloc.load();
    if (!alloc) alloc = &plat::globalAlloc;
    // A buffer that cannot be allocated or locked makes the player unusable, and PlayText then
    // fails with TTS_ERR_OUT_OF_MEMORY; every handle is kept so the destructor frees what was
    // allocated.
    for (int i = 0; i < kPlayerBuffers; ++i) {
        handles_[i] = alloc(kPlayerBufferBytes);
        buffers_[i] = handles_[i] ? static_cast<uint8_t*>(plat::globalLock(handles_[i])) : nullptr;
        if (!buffers_[i]) usable_ = false;
    }
}

CTtsPlayer::~CTtsPlayer() {
    // The device first: once it is closed no done report reaches the stream.
    device_->Close();
    // The stream goes before the device it points to.
    stream_.reset();
    device_.reset();
    for (int i = 0; i < kPlayerBuffers; ++i) {
        if (!handles_[i]) continue;
        // A handle whose lock failed is freed without an unlock.
        if (buffers_[i]) plat::globalUnlock(handles_[i]);
        plat::globalFree(handles_[i]);
    }
}

bool CTtsPlayer::Usable() const { return usable_; }

int32_t CTtsPlayer::OpenOutput(int32_t instance, int32_t channel, int32_t frequencyCode) {
    // Channel 0 or below skips the check. For example, channel 3 with 2 devices is refused before
    // the stream is touched.
    if (channel > 0 && plat::waveOutDeviceCount() < static_cast<uint32_t>(channel)) return kWaveDevOpenFailed;
    return stream_->Open(instance, channel, frequencyCode);
}

int32_t CTtsPlayer::openFromServer() {
    int32_t channel = 0, frequency = 0;
    if (!playCall<TtsServGetDevInfo>(server_, instance_, &channel, &frequency).reached) return TTS_ERR_NO_SERVER;
    // channel_ is stored even when opening fails, so drain and the release hook in Run still name
    // the channel.
    channel_ = channel;
    int32_t r = OpenOutput(instance_, channel, frequency);
    if (r != 0) return r;
    // The opened stream's sample size and format tag go with every later fetch request.
    bytesPerSample_ = stream_->GetBytesPerSample();
    formatTag_ = stream_->GetFormatTag();
    return 0;
}

// Returns the code, so each failing path can end with return fail(...); it does not clear the
// channel's owner, which only drain does.
int32_t CTtsPlayer::fail(int32_t code) {
    stream_->Close();
    discardMarkers();
    result_ = code;
    return code;
}

// Clears the buffer about to be filled and the chunk, so a short reply leaves no samples of an
// earlier chunk behind.
void CTtsPlayer::zeroNext() {
    std::memset(buffers_[writeIndex_ % kPlayerBuffers], 0, kPlayerBufferBytes);
    std::fill(std::begin(chunk_->samples), std::end(chunk_->samples), int16_t{0});
}

int32_t CTtsPlayer::copyAndQueue(int32_t count) {
    uint8_t* buffer = buffers_[writeIndex_ % kPlayerBuffers];
    // The count is clamped to 0..kPlayerChunkSamples. 16-bit samples are written low byte first,
    // so -2 (0xFFFE) becomes FE FF.
    const auto n = static_cast<size_t>(std::clamp(count, 0, kPlayerChunkSamples));
    if (bytesPerSample_ == 2) {
        for (size_t i = 0; i < n; ++i) {
            const auto v = static_cast<uint16_t>(chunk_->samples[i]);
            buffer[2 * i] = static_cast<uint8_t>(v & 0xFF);
            buffer[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
    } else {
        // One 8-bit code per element, in its low byte.
        for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>(chunk_->samples[i] & 0xFF);
    }
    const auto bytes = static_cast<uint32_t>(n * static_cast<size_t>(bytesPerSample_));
    // An empty chunk is still queued, as an empty buffer.
    if (bytes == 0) return stream_->Queue(buffer, 0);
    for (uint32_t sent = 0;;) {
        // Queued only up to the stream's next break. For example, with 600 bytes and room for 200,
        // 200 are queued, then the rest after the break is taken. It returns -1 only when Queue
        // refuses.
        if (const uint32_t room = stream_->RoomBeforeBreak(bytes - sent); room > 0) {
            if (stream_->Queue(buffer + sent, room) != 0) return -1;
            sent += room;
        }
        if (sent == bytes) return 0;
        // A break inside the buffer: the rest waits until it has been taken.
        // A stop drops it; a pause lets it go once resumed.
        if (ends(awaitBreakTaken())) return 0;
    }
}

// Services the stream until there is room for at least one byte and it is not paused, or until it
// ends; returns the last state it saw.
int32_t CTtsPlayer::awaitBreakTaken() {
    for (;;) {
        const int32_t s = service();
        if (ends(s)) return s;
        if (stream_->RoomBeforeBreak(1) > 0 && stream_->GetState() != kStreamPaused) return s;
        stream_->WaitForChange(kPollMs);
    }
}

// Resetting bookmarksDelivered_ lets the next set of markers raise its own bookmarks.
void CTtsPlayer::discardMarkers() {
    markers_.clear();
    bookmarksDelivered_ = false;
}

int32_t CTtsPlayer::fetchMarkers(int32_t count) {
    discardMarkers();
    // The requested count is the call's input; the server overwrites it and the base.
    markerCount_ = count;
    markerBase_ = 0;
    const PlayCall r = playCall<TtsServGetMrkData>(server_, instance_, &markerCount_, &markers_, &markerBase_);
    // An unreached call leaves no records and a zero count, so current() hands the stream nothing.
    if (!r.reached) {
        lost_ = true;
        markers_.clear();
        markerCount_ = 0;
    }
    return r.value;
}

void CTtsPlayer::fetchTables() {
    TtsNotifyTable window{}, callback{};
    const PlayCall r = playCall<TtsServGetNotifyInfo>(server_, instance_, &window, &callback);
    if (!r.reached) lost_ = true;
    // The tables are replaced only on a reached call that returned 0; otherwise the earlier ones
    // stay.
    if (!r.reached || r.value != 0) return;
    std::lock_guard<std::mutex> g(tablesLock_);
    window_ = window;
    callback_ = callback;
}

void CTtsPlayer::deliverPendingBookmarks() {
    // Copied under the lock and delivered outside it.
    TtsNotifyTable window, callback;
    {
        std::lock_guard<std::mutex> g(tablesLock_);
        window = window_;
        callback = callback_;
    }
    stream_->DeliverBookmarks(instance_, window, callback, current());
    bookmarksDelivered_ = true;
}

PlayMarkers CTtsPlayer::current() const {
    // The count the server gave never reaches past the records it sent.
    const auto n = static_cast<int32_t>(std::min<size_t>(markers_.size(), static_cast<size_t>(std::max(markerCount_, 0))));
    return PlayMarkers{n > 0 ? markers_.data() : nullptr, n, markerBase_, bookmarksDelivered_, bytesPerSample_};
}

void CTtsPlayer::Halt() {
    halted_ = true;
    // Wake ends any WaitForChange, so a waiting loop services the stop without the poll delay.
    stream_->RequestStop();
    stream_->Wake();
}

int32_t CTtsPlayer::service() {
    // Posted notices go out first, on this thread, before the stream's own events.
    deliverPosted();
    // A halt that came while the stream could not take it (not yet open,
    // or between two playbacks of a jump) is taken now.
    if (halted_) stream_->RequestStop();
    TtsNotifyTable window, callback;
    {
        std::lock_guard<std::mutex> g(tablesLock_);
        window = window_;
        callback = callback_;
    }
    return stream_->Service(instance_, window, callback, current());
}

int32_t CTtsPlayer::waitWhileBacklogged() {
    // When the stream is neither backlogged nor paused, its state is returned without servicing
    // it.
    int32_t s = stream_->GetState();
    while (stream_->IsBacklogged() || stream_->GetState() == kStreamPaused) {
        s = service();
        if (ends(s)) return s;
        stream_->WaitForChange(kPollMs);
    }
    return s;
}

int32_t CTtsPlayer::drain() {
    for (;;) {
        if (ends(service())) break;
        stream_->WaitForChange(kPollMs);
    }
    // What the device failed to play (a full disk) fails the call.
    const bool failed = device_->Failed();
    stream_->Close();
    clearOwner(instance_, channel_);
    // Played to the end; a sentence left unspoken is the call's failure.
    result_ = failed ? kWaveDevRefused : unread_;
    discardMarkers();
    return result_;
}

int32_t CTtsPlayer::nextChunk(int32_t* count, int32_t* flag) {
    *count = 0;
    *flag = 0;
    const PlayCall r = playCall<TtsServGetNextPcmData>(server_, instance_, kPlayerChunkSamples, chunk_.get(), count,
                                                       flag, bytesPerSample_, formatTag_);
    if (!r.reached) lost_ = true;
    // Remembered so that drain can fail the call with it after the rest has played.
    if (r.value == TTS_ERR_NOT_TRANSCRIBED) unread_ = r.value;
    return r.value;
}

int32_t CTtsPlayer::PlayText() {
    // Resets the per-playback state, opens the output, queues the first chunk, then alternates
    // servicing and fetching until the end of the text, and drains. Each early exit goes through
    // fail, except a unit that ends during a stop.
    if (!usable_) return result_ = TTS_ERR_OUT_OF_MEMORY;
    writeIndex_ = 0;
    lost_ = false;
    discardMarkers();
    markerCount_ = 0;
    markerBase_ = 0;
    if (int32_t r = openFromServer(); r != 0) return fail(r);
    // Halted before it began: nothing plays (the channel is known now, so
    // that it is given back).
    if (halted_) return fail(0);
    // When the speaking status was already told, it is not sent again; exchange clears the flag,
    // so the next playback sends it.
    if (!speakingTold_.exchange(false)) playCall<TtsServSetStatus>(server_, instance_, kStatusSpeaking);

    zeroNext();
    int32_t count = 0;
    PlayCall first = playCall<TtsServGetPcmData>(server_, instance_, kPlayerChunkSamples, chunk_.get(), &count,
                                                 bytesPerSample_, formatTag_);
    if (!first.reached) return fail(TTS_ERR_NO_SERVER);
    int32_t r = first.value;
    // A nonzero first reply: when fetchPending gives 0, fresh tables go out with the pending
    // bookmarks, and the markers are dropped either way.
    if (r != 0) {
        if (fetchPending() == 0) {
            fetchTables();
            deliverPendingBookmarks();
        }
        discardMarkers();
    }
    if (lost_) return fail(TTS_ERR_NO_SERVER);
    // A positive reply with fewer samples than a full chunk is the last of its unit.
    bool last = r > 0 && count < kPlayerChunkSamples;
    // -700 goes on to be queued; -23 is kept as the result; any other negative code becomes
    // kNoText.
    if (r < 0 && r != kCountsAsChunk) return fail(r == TTS_ERR_NOT_TRANSCRIBED ? r : kNoText);
    if (count < 0 || count > kPlayerChunkSamples) return fail(TTS_ERR_INTERNAL);
    if (copyAndQueue(count) != 0) {
        const int32_t s = service();
        // A failed queue after the stream already ended, as after a halt, counts as success.
        const int32_t code = ends(s) ? 0 : kWaveDevOpenFailed;
        return fail(code);
    }
    fetchTables();
    // The first-buffer event is raised with the tables just fetched.
    Notify(kEventFirstBuffer, TTS_MSG_FIRST_BUFFER, 0, 0);
    started_ = true;
    fetchChunk();
    stream_->ResetMarkerCursor();
    ++writeIndex_;
    if (lost_) return fail(TTS_ERR_NO_SERVER);

    int failures = 0;
    for (;;) {
        if (ends(waitWhileBacklogged())) break;
        if (ends(service())) break;
        zeroNext();
        int32_t flag = 0;
        r = nextChunk(&count, &flag);
        if (lost_) return fail(TTS_ERR_NO_SERVER);
        if (last) {
            // The chunk before this one ended a unit.
            if (fetchPending() == 0) deliverPendingBookmarks();
            if (lost_) return fail(TTS_ERR_NO_SERVER);
        }
        // No samples are queued at the end of the text, whatever count came back.
        if (endOfText(r)) count = 0;
        if (count < 0 || count > kPlayerChunkSamples) return fail(TTS_ERR_INTERNAL);
        // A server that keeps answering without samples ends the playback.
        if (r <= 0 && !endOfText(r) && count == 0) {
            if (++failures >= kFailureLimit) return fail(r < 0 ? r : TTS_ERR_INTERNAL);
        } else {
            failures = 0;
        }
        last = r > 0 && count < kPlayerChunkSamples;
        if (r > 0 && !last) {
            r = fetchChunk();
            if (lost_) return fail(TTS_ERR_NO_SERVER);
        }
        // End of text: the stream plays out. If it drains while an append is set, exactly one more
        // chunk is fetched, and since drained ends the do-loop, the loop then stops.
        if (endOfText(r)) {
            stream_->MarkEndOfData();
            int32_t m;
            do {
                m = service();
                if (m != kStreamDrained) {
                    if (!ends(m)) stream_->WaitForChange(kPollMs);
                } else if (append_.exchange(false)) {
                    zeroNext();
                    r = nextChunk(&count, &flag);
                    if (lost_) return fail(TTS_ERR_NO_SERVER);
                    if (endOfText(r)) count = 0;
                    if (count < 0 || count > kPlayerChunkSamples) return fail(TTS_ERR_INTERNAL);
                    last = r > 0 && count < kPlayerChunkSamples;
                }
            } while (!ends(m));
            if (endOfText(r)) break;
            // Appended text produced speech: it plays before the stream can
            // count as drained again.
            stream_->ClearEndOfData();
            fetchChunk();
            if (lost_) return fail(TTS_ERR_NO_SERVER);
            stream_->ResetMarkerCursor();
            // Appended speech restarts the stream as playing, with a fresh marker cursor.
            stream_->SetState(kStreamPlaying);
        }
        if (copyAndQueue(count) != 0) {
            // A device that failed (a full disk) fails the speech.
            if (device_->Failed()) return fail(kWaveDevRefused);
            // Nothing more can be queued: what is queued plays out.
            stream_->MarkEndOfData();
            break;
        }
        // The unit ended: its buffers play out first; a stream that ends meanwhile returns 0 after
        // closing, without drain.
        if (last && r != kEndOfData) {
            if (!endOfUnitPlayed()) {
                stream_->Close();
                discardMarkers();
                return result_ = 0;
            }
            r = fetchChunk();
            if (lost_) return fail(TTS_ERR_NO_SERVER);
        }
        if (flag == kNewUnit && r != kEndOfData) stream_->ResetMarkerCursor();
        ++writeIndex_;
    }
    return drain();
}

int32_t CTtsPlayer::PlayPhonetic() {
    // A halt before the start returns 0 without opening the output.
    if (!usable_) return result_ = TTS_ERR_OUT_OF_MEMORY;
    if (halted_) return result_ = 0;
    writeIndex_ = 0;
    lost_ = false;
    discardMarkers();
    if (int32_t r = openFromServer(); r != 0) return fail(r);
    // Phonetic PCM is always 16-bit.
    if (bytesPerSample_ != 2) return fail(kWaveDevNoFormat);
    if (!speakingTold_.exchange(false)) playCall<TtsServSetStatus>(server_, instance_, kStatusSpeaking);
    // Starts the first phonetic unit; anything but 0 fails as kNoText.
    const PlayCall start = playCall<TtsServSpeakPhonString>(server_, instance_);
    if (!start.reached) return fail(TTS_ERR_NO_SERVER);
    if (start.value != 0) return fail(kNoText);

    zeroNext();
    PlayCall n = playCall<TtsServGetPhonPcmData>(server_, instance_, kPlayerChunkSamples, chunk_.get());
    if (!n.reached) return fail(TTS_ERR_NO_SERVER);
    // As in PlayText, -700 is queued as a chunk, so at most 0 samples.
    if (n.value < 0 && n.value != kCountsAsChunk) return fail(kNoText);
    if (n.value > kPlayerChunkSamples) return fail(TTS_ERR_INTERNAL);
    if (copyAndQueue(std::max(n.value, 0)) != 0) return fail(kWaveDevOpenFailed);
    fetchTables();
    fetchChunk();
    stream_->ResetMarkerCursor();
    if (lost_) return fail(TTS_ERR_NO_SERVER);
    ++writeIndex_;

    int empty = 0;
    for (;;) {
        if (ends(waitWhileBacklogged())) break;
        // The stream is serviced here only once more than two buffers have been queued.
        if (writeIndex_ > 2 && ends(service())) break;
        zeroNext();
        n = playCall<TtsServGetPhonPcmData>(server_, instance_, kPlayerChunkSamples, chunk_.get());
        bool newUnit = false;
        // A negative reply means the current unit is exhausted; the next one starts only after its
        // buffers have played, and the playback stops quietly if the stream ends first.
        if (n.reached && n.value < 0) {
            // The current unit is exhausted: its records go once it has
            // played, then the next unit starts.
            if (!endOfUnitPlayed()) break;
            n = playCall<TtsServSpeakPhonString>(server_, instance_);
            newUnit = n.reached && n.value == 0;
        }
        if (!n.reached) return fail(TTS_ERR_NO_SERVER);
        if (endOfText(n.value)) {
            if (writeIndex_ == 0) return fail(kNoText);
            stream_->MarkEndOfData();
            break;
        }
        if (n.value < 0) return fail(kNoText);
        if (n.value > kPlayerChunkSamples) return fail(TTS_ERR_INTERNAL);
        // Units that never give samples end the playback.
        empty = n.value == 0 ? empty + 1 : 0;
        if (empty >= kFailureLimit) return fail(kNoText);
        if (copyAndQueue(n.value) != 0) {
            if (device_->Failed()) return fail(kWaveDevRefused);
            stream_->MarkEndOfData();
            break;
        }
        fetchChunk();
        if (lost_) return fail(TTS_ERR_NO_SERVER);
        if (newUnit) stream_->ResetMarkerCursor();
        ++writeIndex_;
    }
    return drain();
}

bool CTtsPlayer::endOfUnitPlayed() {
    for (;;) {
        // Serviced once more after the last buffer has played, so that its
        // records are raised before the next unit's replace them.
        const bool played = stream_->PendingCount() == 0;
        if (ends(service())) return false;
        if (played) return true;
        stream_->WaitForChange(kPollMs);
    }
}

int32_t CTtsPlayer::Run() {
    // Cleared so that only this run's untranscribed replies fail it.
    unread_ = 0;
    {
        std::lock_guard<std::mutex> g(noticesLock_);
        takingNotices_ = true;
    }
    int32_t r = PlayText();
    // 0 from the server: it has moved to a jump target, play from there. Its
    // answer comes after its notice was handed over.
    while (r == 0 && !halted_ && playCall<IsJumpControlOn>(server_, instance_).value == 0) {
        deliverNotices(false);
        // The jump's target goes on with the same speech on the device.
        device_->ContinueNextOpen();
        r = PlayText();
    }
    deliverNotices(true);
    // Given back after every notice has gone out.
    if (auto f = g_release.load()) f(instance_, channel_);
    return r;
}

bool CTtsPlayer::TakeJumpNotice(const TtsNotifyTable& window, const TtsNotifyTable& callback, int32_t event,
                                uint32_t message) {
    std::lock_guard<std::mutex> g(noticesLock_);
    // Refused when no run is active; the caller then delivers on its own.
    if (!takingNotices_) return false;
    notices_.push_back({window, callback, event, message});
    return true;
}

void CTtsPlayer::deliverNotices(bool last) {
    deliverPosted();
    std::vector<Notice> due;
    {
        std::lock_guard<std::mutex> g(noticesLock_);
        // Notices taken from now on go to the next batch.
        due.swap(notices_);
        if (last) {
            takingNotices_ = false;
            // Posted while the jump notices were taken: none is lost.
            due.insert(due.begin(), posted_.begin(), posted_.end());
            posted_.clear();
        }
    }
    for (const Notice& n : due)
        TtsNotifyDeliver(instance_, n.window, n.callback, n.event, n.message, n.wParam, n.lParam);
}

bool CTtsPlayer::PostNotice(const TtsNotifyTable& window, const TtsNotifyTable& callback, int32_t event,
                            uint32_t message, uintptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard<std::mutex> g(noticesLock_);
        // Accepted only while a run is active; Wake lets the next service deliver it on the
        // player's thread.
        if (!takingNotices_) return false;
        posted_.push_back({window, callback, event, message, wParam, lParam});
    }
    stream_->Wake();
    return true;
}

void CTtsPlayer::NotifyLater(int32_t event, uint32_t message) {
    TtsNotifyTable window, callback;
    GetTables(&window, &callback);
    // With no run active, delivered at once on the caller's thread.
    if (!PostNotice(window, callback, event, message, 0, 0))
        TtsNotifyDeliver(instance_, window, callback, event, message, 0, 0);
}

void CTtsPlayer::GetTables(TtsNotifyTable* window, TtsNotifyTable* callback) const {
    std::lock_guard<std::mutex> g(tablesLock_);
    *window = window_;
    *callback = callback_;
}

void CTtsPlayer::deliverPosted() {
    std::vector<Notice> due;
    {
        std::lock_guard<std::mutex> g(noticesLock_);
        // The lock is not held while delivering.
        due.swap(posted_);
    }
    for (const Notice& n : due)
        TtsNotifyDeliver(instance_, n.window, n.callback, n.event, n.message, n.wParam, n.lParam);
}

void CTtsPlayer::Notify(int32_t event, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    TtsNotifyTable window, callback;
    {
        std::lock_guard<std::mutex> g(tablesLock_);
        window = window_;
        callback = callback_;
    }
    TtsNotifyDeliver(instance_, window, callback, event, message, wParam, lParam);
}

int32_t CTtsPlayer::GetResult(bool* started) const {
    // started_ is set once a first buffer has been queued.
    if (started) *started = started_;
    return result_;
}

void CTtsPlayer::SaveRestore(const PlayerRestore& state) {
    std::lock_guard<std::mutex> g(restoreLock_);
    // restore_ has its own lock, separate from the tables and the notices.
    restore_ = state;
}

PlayerRestore CTtsPlayer::GetRestore() const {
    std::lock_guard<std::mutex> g(restoreLock_);
    return restore_;
}

// ---- the registry --------------------------------------------------------------

namespace {

// One registry slot; an empty player marks it free.
struct Entry {
    PlayerPtr player;
    int32_t instance = 0;
};

std::mutex g_registryLock;
// Fixed size: AddPlayer fails once every slot is taken.
std::array<Entry, kPlayerSlots> g_registry;
std::once_flag g_doneHooks;

// The caller holds g_registryLock.
CTtsPlayer* byKeyLocked(int32_t key) {
    for (Entry& e : g_registry)
        if (e.player && e.player->Key() == key) return e.player.get();
    return nullptr;
}

// The device's done reports run on its stream's thread; the player they find
// cannot go before its device is closed, which waits for that thread.
std::atomic<int32_t>* doneCounter(int32_t key) {
    std::lock_guard<std::mutex> g(g_registryLock);
    CTtsPlayer* p = byKeyLocked(key);
    // Null when no player has that key, such as after RemovePlayer.
    return p ? p->Stream().DoneCounter() : nullptr;
}

void doneNotify(int32_t key) {
    std::lock_guard<std::mutex> g(g_registryLock);
    if (CTtsPlayer* p = byKeyLocked(key)) p->Stream().Wake();
}

}  // namespace

bool AddPlayer(int32_t instance, PlayerPtr player) {
    if (!player) return false;
    // The device done hooks are installed once, on the first add.
    std::call_once(g_doneHooks, [] {
        SetWaveDoneLookup(&doneCounter);
        SetWaveDoneNotify(&doneNotify);
    });
    std::lock_guard<std::mutex> g(g_registryLock);
    // Takes the first free slot; returns false when none is free or the player is null.
    for (Entry& e : g_registry)
        if (!e.player) {
            e.player = std::move(player);
            e.instance = instance;
            return true;
        }
    return false;
}

PlayerPtr FindPlayer(int32_t instance) {
    std::lock_guard<std::mutex> g(g_registryLock);
    for (const Entry& e : g_registry)
        if (e.player && e.instance == instance) return e.player;
    return nullptr;
}

void RemovePlayer(int32_t instance) {
    std::vector<PlayerPtr> gone;
    {
        std::lock_guard<std::mutex> g(g_registryLock);
        // Every slot for the instance is emptied, duplicates included.
        for (Entry& e : g_registry)
            if (e.player && e.instance == instance) {
                gone.push_back(std::move(e.player));
                e = Entry{};
            }
    }
    // Deleted outside the lock: closing a device waits for its done reports,
    // which take the lock.
    gone.clear();
}

int32_t GetPlayerResult(int32_t instance, bool* started) {
    // An unknown instance gives 0 and not started.
    if (started) *started = false;
    PlayerPtr p = FindPlayer(instance);
    return p ? p->GetResult(started) : 0;
}

bool GetPlayerAppend(int32_t instance) {
    PlayerPtr p = FindPlayer(instance);
    return p && p->GetAppend();
}

void SetPlayerAppend(int32_t instance, bool on) {
    if (PlayerPtr p = FindPlayer(instance)) p->SetAppend(on);
}

}  // namespace vcmgr
