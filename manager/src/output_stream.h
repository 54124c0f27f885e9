#pragma once
// The output stream of one player: the playback state, the counts of queued
// and finished buffers, stop and pause requests (at once or at a break
// position the server sets), and the dispatch of the markers that the play
// position has reached.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "svrif/interface.h"
#include "vctts.h"
#include "wave_out_device.h"

namespace vcmgr {

// Stream states, and the service's answer when every buffer has played.
inline constexpr int32_t kStreamIdle = 0;
inline constexpr int32_t kStreamPlaying = 1;
inline constexpr int32_t kStreamPaused = 2;
inline constexpr int32_t kStreamDrained = 8;
inline constexpr int32_t kStreamStopping = 9;
inline constexpr int32_t kStreamStopped = 10;

// Instance statuses the playback reports to the server.
inline constexpr int32_t kStatusSpeaking = 1;
inline constexpr int32_t kStatusPaused = 2;

inline constexpr int32_t kBreakNone = 0;
inline constexpr int32_t kBreakStop = 1;
inline constexpr int32_t kBreakPause = 2;

// What the stream needs of the output channels (owned by the speaking code):
// whether a speaker waits for the channel and asks its owner to stop.
using ChannelStopRequestFn = int32_t (*)(int32_t channel);
void SetChannelStopRequestFn(ChannelStopRequestFn fn);

// The marker records of what is playing and the PCM byte offset they count
// from.
struct PlayMarkers {
    const TtsServMrkRecord* records = nullptr;
    int32_t count = 0;
    int32_t base = 0;
    // The list's bookmarks went out at once: the dispatch skips them.
    bool bookmarksDelivered = false;
    // Of the output format; the records count 16-bit bytes.
    int32_t bytesPerSample = 2;
};

class COutputStream {
public:
    // playerKey: what the device's done reports carry; server: the binding
    // the stream reports pauses and fetches tables over.
    COutputStream(CWaveOutDevice* device, int32_t playerKey, std::shared_ptr<svrif::TtsClient> server);
    virtual ~COutputStream();
    COutputStream(const COutputStream&) = delete;
    COutputStream& operator=(const COutputStream&) = delete;

    // Rates of the frequency codes 7, 8, 10, 11 and 22 (0 for any other).
    static uint16_t RateOfCode(int32_t frequencyCode);

    int32_t Open(int32_t instance, int32_t channel, int32_t frequencyCode);
    int32_t GetBytesPerSample() const;
    int32_t GetFormatTag() const;
    // 0, or -1 when the stream is neither playing nor paused (idle starts it)
    // or the device refuses the buffer.
    int32_t Queue(const uint8_t* buffer, uint32_t bytes);
    // Called by the device's done report.
    void BufferDone();
    std::atomic<int32_t>* DoneCounter() { return &done_; }
    // done - written: nonzero while buffers are queued.
    int32_t PendingCount() const;
    // More than 6 buffers queued.
    bool IsBacklogged() const;
    void MarkEndOfData();
    void ClearEndOfData();
    int32_t GetState() const { return state_.load(); }
    void SetState(int32_t state);
    void ResetMarkerCursor() { cursor_ = 0; }

    // One service of the playback loop: due markers, the break, the channel's
    // stop request. Answers the state, 8 (drained) or 9 (a stop just ended).
    int32_t Service(int32_t instance, TtsNotifyTable window, TtsNotifyTable callback, const PlayMarkers& markers);
    // Waits up to ms for something the loop reacts to (a finished buffer, a
    // request) since the latest service; the playback loops' poll.
    void WaitForChange(int32_t ms);
    // Something the loop reacts to has happened.
    void Wake();

    int32_t RequestStop();
    int32_t FinishStop();
    // A pause or resume of an open stream that has not begun to play yet
    // is taken when its first buffer is queued.
    int32_t Pause();
    int32_t Resume();
    // The stream of a speech that has been asked for and not opened yet: a
    // pause from now on is taken as one before its first buffer.
    void Expect(int32_t instance);
    void Close();
    int32_t GetPlayPos();
    void SetBreak(int32_t type, int32_t position);
    int32_t GetBreakType() const { return breakType_.load(); }
    // How many of `bytes` may still be queued before a break that has not
    // been taken: nothing at or after it goes out until it is, so that even
    // a device that plays as fast as it is fed (a file) ends at the break.
    uint32_t RoomBeforeBreak(uint32_t bytes) const;
    int32_t GetBreakPosition() const { return breakPos_.load(); }

    // Every record of type 8 delivered as a bookmark now, whatever the play
    // position.
    void DeliverBookmarks(int32_t instance, const TtsNotifyTable& window, const TtsNotifyTable& callback,
                          const PlayMarkers& markers);

private:
    void dispatchDue(int32_t instance, const TtsNotifyTable& window, const TtsNotifyTable& callback,
                     const PlayMarkers& markers);
    void checkBreak(int32_t instance);
    void notifyFresh(int32_t instance, int32_t event, uint32_t message);
    void releaseFinished();

    std::atomic<int32_t> released_{0};
    std::atomic<int32_t> done_{0};
    std::atomic<int32_t> state_{kStreamIdle};
    std::atomic<int32_t> written_{0};
    std::atomic<int32_t> breakPos_{-1};
    std::atomic<int32_t> breakType_{kBreakNone};
    std::atomic<int32_t> channel_{0};
    std::atomic<int32_t> endOfData_{0};
    std::atomic<int64_t> queuedBytes_{0};  // given to the device since the open
    bool pauseFirst_ = false;  // under requests_
    CWaveOutDevice* device_;
    const int32_t key_;
    std::atomic<int32_t> instance_{0};
    int32_t cursor_ = 0;  // the playback thread's alone
    std::shared_ptr<svrif::TtsClient> server_;

    std::mutex requests_;  // state changes by the playback thread and the callbacks
    std::mutex waitLock_;
    std::condition_variable changed_;
    uint64_t changes_ = 0;
    uint64_t serviced_ = 0;  // changes_ as the latest service saw it
};

}  // namespace vcmgr
