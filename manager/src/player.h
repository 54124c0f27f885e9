#pragma once
// The player of one speak call, and the process's registry of players.
//
// The speak thread constructs a player for its instance, adds it to the
// registry, plays (Run for text, PlayPhonetic for a phonetic string) and
// removes it. The callback procedures the server runs in this process find
// the player of an instance in the registry; the registry holds players by
// shared ownership, so a callback that found one keeps it alive while the
// speak thread removes it.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "output_stream.h"
#include "svrif/interface.h"
#include "vctts.h"
#include "wave_out_device.h"

namespace vcmgr {

inline constexpr int kPlayerSlots = 64;
inline constexpr int kPlayerBuffers = 8;
inline constexpr uint32_t kPlayerBufferBytes = 10200;
inline constexpr int32_t kPlayerChunkSamples = 4000;

// What the player needs of the output channels, which the speaking code owns.
// clearOwner: the channel no longer speaks for the instance (playback ended);
// release: clear the owner and give the channel's semaphore back by 1 (the
// text speak call is over). A hook left null does nothing.
struct PlayerChannelHooks {
    ChannelStopRequestFn stopRequest = nullptr;
    void (*clearOwner)(int32_t instance, int32_t channel) = nullptr;
    void (*release)(int32_t instance, int32_t channel) = nullptr;
};
void SetPlayerChannelHooks(const PlayerChannelHooks& hooks);

// Where players get their PCM buffers: moveable memory by default (null puts
// that back). Lets a test see a player whose buffers cannot be had.
using PlayerBufferAlloc = int32_t (*)(uint32_t bytes);
void SetPlayerBufferAlloc(PlayerBufferAlloc alloc);

// What TtsSpeakTextEx puts back after an asynchronous speak; all zero (no
// engine, no dictionaries, no filter) restores nothing.
struct PlayerRestore {
    int32_t engine = 0;
    TtsUsrDictList dictionaries{};
    int32_t filterMode = 0;
    TtsNotifyTable window{};
    TtsNotifyTable callback{};
};

class CTtsPlayer {
public:
    // server: the binding the player pulls PCM and markers over.
    CTtsPlayer(int32_t instance, std::shared_ptr<svrif::TtsClient> server);
    virtual ~CTtsPlayer();
    CTtsPlayer(const CTtsPlayer&) = delete;
    CTtsPlayer& operator=(const CTtsPlayer&) = delete;

    // False when its buffers could not be had: such a player plays nothing
    // (PlayText and PlayPhonetic give -4).
    bool Usable() const;

    // -8 when there are fewer devices than the channel number, else the
    // stream's open result.
    int32_t OpenOutput(int32_t instance, int32_t channel, int32_t frequencyCode);
    // One text playback: 0 or a negative code.
    int32_t PlayText();
    // The phonetic string prepared in the server: 0 or a negative code.
    int32_t PlayPhonetic();
    // PlayText, again while the server has moved to a jump target; then the
    // channel is given back. The result of the last PlayText.
    int32_t Run();

    // Delivery with the player's own tables (fetched at the first buffer).
    void Notify(int32_t event, uint32_t message, uintptr_t wParam, intptr_t lParam);
    // The server's notice that a jump is under way. While Run plays, the
    // notice waits for the playback the jump stopped to end, so that no
    // event of that playback comes after it; false when Run is not playing
    // and the caller delivers the notice itself.
    bool TakeJumpNotice(const TtsNotifyTable& window, const TtsNotifyTable& callback, int32_t event,
                        uint32_t message);
    // An event a callback procedure raises while one of the server's
    // procedures waits for its answer: while Run plays, it goes to the
    // application from the playback thread at its next service, so that the
    // handler may call the library (the server holds the instance's work
    // meanwhile, and the status is not yet the one the call leads to). False
    // when Run is not playing and the caller delivers it itself.
    bool PostNotice(const TtsNotifyTable& window, const TtsNotifyTable& callback, int32_t event, uint32_t message,
                    uintptr_t wParam, intptr_t lParam);
    // The same with the player's own tables; delivered at once when Run is
    // not playing.
    void NotifyLater(int32_t event, uint32_t message);
    // The tables fetched last: what the end of a speech is delivered with
    // when the server cannot be asked any more.
    void GetTables(TtsNotifyTable* window, TtsNotifyTable* callback) const;

    int32_t GetResult(bool* started) const;
    bool GetAppend() const { return append_.load(); }
    void SetAppend(bool on) { append_.store(on); }
    void SaveRestore(const PlayerRestore& state);
    PlayerRestore GetRestore() const;

    int32_t StopOutput() { return stream_->RequestStop(); }
    // Ends the speak call for good: a playback not yet begun never starts,
    // one under way stops at its next service, and no jump replays it.
    void Halt();
    bool Halted() const { return halted_.load(); }
    int32_t PauseOutput() { return stream_->Pause(); }
    // The speak call has told the server the speech is under way and hands
    // the player over before it opens its stream: a pause asked from now on
    // holds the first buffer, and the first playback leaves the status as
    // that pause made it.
    void Expect() {
        speakingTold_ = true;
        stream_->Expect(instance_);
    }
    int32_t ResumeOutput() { return stream_->Resume(); }

    int32_t Instance() const { return instance_; }
    int32_t Channel() const { return channel_.load(); }
    // Names the player in its device's done reports; never reused in the
    // process, so a late report of an earlier player counts nowhere.
    int32_t Key() const { return key_; }
    COutputStream& Stream() { return *stream_; }
    const std::shared_ptr<svrif::TtsClient>& Server() const { return server_; }

private:
    int32_t openFromServer();
    int32_t fail(int32_t code);
    int32_t copyAndQueue(int32_t count);
    void zeroNext();
    void discardMarkers();
    int32_t fetchMarkers(int32_t count);
    int32_t fetchPending() { return fetchMarkers(TTS_MRK_ALL); }
    int32_t fetchChunk() { return fetchMarkers(0); }
    void fetchTables();
    void deliverPendingBookmarks();
    PlayMarkers current() const;
    int32_t service();
    int32_t waitWhileBacklogged();
    // Services the stream until a break not yet taken is (and a pause it
    // made is resumed): the service's answer.
    int32_t awaitBreakTaken();
    int32_t drain();
    // Services the stream until what is queued has played; false when the
    // playback ended meanwhile.
    bool endOfUnitPlayed();
    // Pulls the next text chunk: the server's result, or -46 when the call
    // did not reach it.
    int32_t nextChunk(int32_t* count, int32_t* flag);

    const int32_t instance_;
    const int32_t key_;
    std::shared_ptr<svrif::TtsClient> server_;
    std::unique_ptr<CWaveOutDevice> device_;
    std::unique_ptr<COutputStream> stream_;
    std::array<int32_t, kPlayerBuffers> handles_{};
    std::array<uint8_t*, kPlayerBuffers> buffers_{};
    bool usable_ = false;
    std::atomic<int32_t> channel_{0};
    int32_t writeIndex_ = 0;
    mutable std::mutex tablesLock_;
    TtsNotifyTable window_{};
    TtsNotifyTable callback_{};
    mutable std::mutex restoreLock_;
    PlayerRestore restore_;
    std::vector<TtsServMrkRecord> markers_;
    int32_t markerCount_ = 0;
    int32_t markerBase_ = 0;
    bool bookmarksDelivered_ = false;
    bool lost_ = false;  // a call did not reach the server
    int32_t bytesPerSample_ = 2;
    int32_t formatTag_ = 0;
    std::atomic<int32_t> result_{0};
    int32_t unread_ = 0;  // -23 once the server said a sentence went unspoken
    std::atomic<bool> append_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> speakingTold_{false};
    std::atomic<bool> halted_{false};
    std::unique_ptr<TtsPcmChunk> chunk_;
    struct Notice {
        TtsNotifyTable window, callback;
        int32_t event;
        uint32_t message;
        uintptr_t wParam = 0;
        intptr_t lParam = 0;
    };
    void deliverNotices(bool last);
    void deliverPosted();
    std::mutex noticesLock_;
    bool takingNotices_ = false;
    std::vector<Notice> notices_;
    std::vector<Notice> posted_;
};

using PlayerPtr = std::shared_ptr<CTtsPlayer>;

// ---- the registry: 64 entries of {player, instance} --------------------------

// Into the first free entry; false when all 64 are taken.
bool AddPlayer(int32_t instance, PlayerPtr player);
// The player of the first entry with the instance, or null.
PlayerPtr FindPlayer(int32_t instance);
// Empties every entry with the instance; each player goes when its last
// user lets go.
void RemovePlayer(int32_t instance);
// The result and started flag of the instance's player; 0 and not started
// without one (a phonetic speak thread removes its own player).
int32_t GetPlayerResult(int32_t instance, bool* started);
// The append flag of the instance's player; false, or nothing set, without one.
bool GetPlayerAppend(int32_t instance);
void SetPlayerAppend(int32_t instance, bool on);

// ---- callbacks the server runs in this process -------------------------------

// Registers callback procedures 0 to 5 on a binding (before its first call).
void RegisterPlayerCallbacks(svrif::TtsClient& client);

int32_t TtsCliStopOutput(int32_t instance, int32_t ignored);
int32_t TtsCliPauseOutput(int32_t instance, int32_t ignored);
int32_t TtsCliResumeOutput(int32_t instance, int32_t ignored);
// Delivers one event with the given tables; needs no player.
void TtsCliNotify(int32_t instance, const TtsNotifyTable& window, const TtsNotifyTable& callback, int32_t event,
                  int32_t message, int32_t wParam, int32_t lParam);
int32_t TtsCliSetBreakPos(int32_t instance, int32_t breakType, int32_t position);
int32_t TtsCliGetPlayPos(int32_t instance);

}  // namespace vcmgr
