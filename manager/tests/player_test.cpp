// The player against the scripted server: what it pulls, plays and raises,
// how it stops, pauses and resumes, and what it makes of bad server answers.
// Audio goes to a sink the test drives, or to the null device at a fast pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "notify.h"
#include "platform/global_memory.h"
#include "platform/window.h"
#include "player.h"
#include "script_server.h"
#include "vc_test_env.h"
#include "wave_script.h"

using namespace vcmgr;
using namespace svrif;
using vcrpc::CallContext;

namespace {

// Instance handle of every player in these tests; breakAt and the record handler both look the
// player up by it.
constexpr int32_t kInst = 6000;
constexpr int32_t kWaitMs = 60000;  // only reached when something hangs

// ---- what the application saw ------------------------------------------------

struct Event {
    // The first three fields are what the callback received; record is filled only for the message
    // types carriesRecord names and stays zero otherwise.
    int32_t instance;
    uint32_t message;
    uintptr_t wParam;
    TtsMrkRecordEx record;  // for the marker messages
    int32_t playPos;        // the player's position when it arrived
};

// Only these messages carry a marker record in lParam; add copies it for them alone, so lParam is
// never read as a record for any other message.
bool carriesRecord(uint32_t message) {
    return message == TTS_MSG_MESSAGE || message == TTS_MSG_BOOKMARK || message == TTS_MSG_WORD ||
           message == TTS_MSG_PHONEME || message == TTS_MSG_SILENCE;
}

// Collects events from the callback's thread; the condition variable wakes waitFor each time one
// is added.
struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Event> events;

    void add(int32_t instance, uint32_t message, uintptr_t wParam, intptr_t lParam) {
        // The play position is read at arrival, before the lock is taken, so it reflects the
        // moment the event came in.
        Event e{instance, message, wParam, {}, vcmgr::TtsCliGetPlayPos(instance)};
        if (lParam && carriesRecord(message)) e.record = *reinterpret_cast<const TtsMrkRecordEx*>(lParam);
        {
            std::lock_guard<std::mutex> g(m);
            events.push_back(e);
        }
        cv.notify_all();
    }
    // Returns a copy under the lock, so callers can walk it while new events keep arriving.
    std::vector<Event> all() {
        std::lock_guard<std::mutex> g(m);
        return events;
    }
    // Keeps arrival order, so index 0 is the earliest event of that message.
    std::vector<Event> of(uint32_t message) {
        std::vector<Event> v;
        for (const Event& e : all())
            if (e.message == message) v.push_back(e);
        return v;
    }
    // Also true for an event that arrived before the call; false only after kWaitMs, so a hang
    // fails the test instead of blocking it.
    bool waitFor(uint32_t message) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::milliseconds(kWaitMs), [&] {
            for (const Event& e : events)
                if (e.message == message) return true;
            return false;
        });
    }
    void clear() {
        std::lock_guard<std::mutex> g(m);
        events.clear();
    }
};

// Global because recordingCallback is a plain function that reaches it through a token; SetUp
// clears it before every test.
Recorder g_seen;
void recordingCallback(int32_t instance, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    g_seen.add(instance, message, wParam, lParam);
}

// A table that sends every event to the recording callback.
TtsNotifyTable callbackTable() {
    // Enables every event and routes each one to recordingCallback.
    TtsNotifyTable t{};
    const int32_t token = callbackToken(&recordingCallback);
    for (int i = 0; i < TTS_NOTIFY_EVENTS; ++i) {
        t.enabled[i] = 1;
        t.value[i] = token;
    }
    return t;
}
TtsNotifyTable allMarkers() {
    // Sets every bit the mask test uses, where 0x2 lets words through and 0x8 bookmarks; no event
    // is enabled in this table.
    TtsNotifyTable t{};
    t.markerMask = 0xF;
    return t;
}

// Channel hooks the speaking code would give.
std::atomic<int> g_released{0}, g_ownerCleared{0};
// The stop-request hook returns this for channel 1 only, which is the channel GetDevInfo reports.
std::atomic<int32_t> g_stopRequest{0};

// A record with a PCM length of 100 samples; the tests expect it reported as 200 bytes on 16-bit
// output and 100 on 8-bit.
TtsServMrkRecord rec(int32_t type, int32_t textPos, int32_t pcmPos, int32_t data = 0) {
    return TtsServMrkRecord{type, textPos, 1, pcmPos, 100, data, 0};
}

// ---- the scripted playback -----------------------------------------------------

// One answer of procedure 42 (the first) or 46 (the ones after).
struct Chunk {
    // result is the call's return value and count the sample count written back; a count below the
    // 4000 a full chunk holds ends the data.
    int32_t result;
    int32_t count;
    int32_t flag = 0;
    int16_t value = 0x1234;
    // Runs on the server's side before the answer returns, so breaks and appends land while the
    // player is blocked in the call.
    std::function<void(CallContext&)> during = nullptr;  // runs inside the call
};

// Each chunk is 4000 samples, so 8000 bytes at 16 bits; speakHeldBack counts queued buffers in
// these.
std::vector<Chunk> fullChunks(int n) { return std::vector<Chunk>(static_cast<size_t>(n), Chunk{4000, 4000}); }

// The server sets a break while it answers.
std::function<void(CallContext&)> breakAt(int32_t type, int32_t position) {
    // Sets the break through the client callback, from inside the server call, just as the server
    // would.
    return [=](CallContext& c) { vcrpc::callback<svrif::TtsCliSetBreakPos>(c, kInst, type, position); };
}

struct MgrPlayer : ::testing::Test {
    vctest::TestEnv env;
    mgrtest::ScriptServer server;
    std::shared_ptr<TtsClient> client;
    // The scripted device: it records every byte written and, with autoPlay off, plays only when
    // playTo tells it to.
    std::shared_ptr<vctest::WaveScriptBackend> wave = std::make_shared<vctest::WaveScriptBackend>();

    std::mutex m;  // the script's state below, read by the server's threads
    std::vector<Chunk> chunks;
    size_t nextChunk = 0;
    // chunkMarkers answers the per-chunk record requests, and pending answers the TTS_MRK_ALL
    // requests; each request takes the next list, in order.
    std::vector<std::vector<TtsServMrkRecord>> chunkMarkers, pending;
    size_t nextMarkers = 0, nextPending = 0;
    // Returned as the base of every list; the short-unit test checks that it is added to a
    // record's position once.
    int32_t markerBase = 0;
    std::vector<int32_t> queuedAtChunkFetch;  // buffers still playing when chunk records were asked for
    std::vector<int32_t> statuses;
    // The first table gates marker events by its mask; the second routes every event to the
    // recorder.
    TtsNotifyTable window = allMarkers(), callback = callbackTable();
    int32_t channel = 1, frequency = 11;

    // The globals outlive a test, so they are reset before the hooks that read them are installed.
    void SetUp() override {
        g_seen.clear();
        g_released = 0;
        g_ownerCleared = 0;
        g_stopRequest = 0;
        // The hooks in order: the stop request, the owner-cleared count, and the channel release
        // count.
        SetPlayerChannelHooks({[](int32_t ch) { return ch == 1 ? g_stopRequest.load() : 0; },
                               [](int32_t, int32_t) { ++g_ownerCleared; }, [](int32_t, int32_t) { ++g_released; }});
        // Installed before any player opens its device, so all output goes to the script.
        plat::waveOutInstallBackend(wave);
        script();
    }
    // The player leaves the registry before the client and server go, so no late callback finds
    // it; the default device and empty hooks are restored for the next test.
    void TearDown() override {
        RemovePlayer(kInst);
        client.reset();
        server.stop();
        plat::waveOutInstallBackend(nullptr);
        SetPlayerChannelHooks({});
    }

    void script() {
        server.handle<TtsServGetDevInfo>([this](CallContext&, int32_t, int32_t* ch, int32_t* freq) {
            std::lock_guard<std::mutex> g(m);
            *ch = channel;
            *freq = frequency;
        });
        // Both pulls share one script: the first-chunk call and later calls consume the same
        // chunks list, and only later calls carry a flag.
        server.handle<TtsServGetPcmData>([this](CallContext& c, int32_t, int32_t, TtsPcmChunk* out, int32_t* count,
                                                int32_t, int32_t) { return answerChunk(c, out, count, nullptr); });
        server.handle<TtsServGetNextPcmData>(
            [this](CallContext& c, int32_t, int32_t, TtsPcmChunk* out, int32_t* count, int32_t* flag, int32_t,
                   int32_t) { return answerChunk(c, out, count, flag); });
        server.handle<TtsServGetMrkData>(
            [this](CallContext&, int32_t, int32_t* count, std::vector<TtsServMrkRecord>* out, int32_t* base) {
                std::lock_guard<std::mutex> g(m);
                // Requests for every record come with TTS_MRK_ALL as the count and take the
                // pending lists; any other count takes the next chunk list.
                const bool all = *count == TTS_MRK_ALL;
                auto& lists = all ? pending : chunkMarkers;
                size_t& next = all ? nextPending : nextMarkers;
                if (!all)
                    if (PlayerPtr p = FindPlayer(kInst)) queuedAtChunkFetch.push_back(p->Stream().PendingCount());
                // Exhausted lists answer a count of 0 and a non-zero result, so a test needs to
                // script only the lists it cares about.
                if (next >= lists.size()) {
                    *count = 0;
                    return all ? int32_t{-1} : int32_t{-200};
                }
                *out = lists[next++];
                *count = static_cast<int32_t>(out->size());
                *base = markerBase;
                return int32_t{0};
            });
        server.handle<TtsServGetNotifyInfo>([this](CallContext&, int32_t, TtsNotifyTable* w, TtsNotifyTable* c) {
            std::lock_guard<std::mutex> g(m);
            *w = window;
            *c = callback;
            return int32_t{0};
        });
        server.handle<TtsServSetStatus>([this](CallContext&, int32_t, int32_t status) {
            std::lock_guard<std::mutex> g(m);
            statuses.push_back(status);
        });
        server.answer(66, 1);  // no jump target
    }

    int32_t answerChunk(CallContext& c, TtsPcmChunk* out, int32_t* count, int32_t* flag) {
        // The fallback once the script runs out: end of PCM with no samples, so every run ends.
        Chunk ch{TTS_ERR_END_OF_PCM, 0};
        {
            std::lock_guard<std::mutex> g(m);
            if (nextChunk < chunks.size()) ch = chunks[nextChunk++];
        }
        if (ch.during) ch.during(c);
        // The fill is bounded by both the count and the chunk's size, so a negative count copies
        // nothing and an oversized one cannot overrun; the count itself goes back unchanged, so
        // the player sees the bad value.
        for (int32_t i = 0; i < std::min(ch.count, kTtsPcmChunkElements); ++i) out->samples[i] = ch.value;
        *count = ch.count;
        if (flag) *flag = ch.flag;
        return ch.result;
    }

    // Publishes the server only after the handlers and script are in place; chunks must be set
    // before this, because the client may pull at once.
    void start() {
        ASSERT_TRUE(server.publish());
        client = std::make_shared<TtsClient>(server.binding());
        RegisterPlayerCallbacks(*client);
    }
    PlayerPtr player() {
        // Registered under kInst, so the client callbacks and the record handler can find it.
        auto p = std::make_shared<CTtsPlayer>(kInst, client);
        EXPECT_TRUE(AddPlayer(kInst, p));
        return p;
    }
    // A whole text speak call on this thread.
    int32_t run() { return player()->Run(); }
    int32_t phonetic() { return player()->PlayPhonetic(); }

    // Bytes written to the device so far: two per sample on 16-bit output, one on 8-bit.
    size_t played() {
        std::lock_guard<std::mutex> g(wave->script->m);
        return wave->script->bytes.size();
    }
    std::vector<uint8_t> bytes() {
        std::lock_guard<std::mutex> g(wave->script->m);
        return wave->script->bytes;
    }
    // Full chunks on a sink that plays nothing until told, spoken on a thread
    // of its own that has queued `queued` buffers when this returns; `first`
    // runs inside the first chunk's call.
    std::thread speakHeldBack(int n = 10, size_t queued = 3, std::function<void(CallContext&)> first = nullptr) {
        wave->script->autoPlay = false;
        chunks = fullChunks(n);
        chunks[0].during = std::move(first);
        start();
        std::thread t([this] { EXPECT_EQ(run(), 0); });
        while (played() < queued * 8000) std::this_thread::yield();
        return t;
    }
    std::vector<int32_t> statusLog() {
        std::lock_guard<std::mutex> g(m);
        return statuses;
    }
};

// ---- playback ---------------------------------------------------------------------

TEST_F(MgrPlayer, AFirstChunkThatEndsTheDataPlaysAndEndsWithZero) {
    // One 1500-sample chunk, fewer than a full 4000, so the first answer also ends the data.
    chunks = {{1500, 1500}};
    start();
    auto p = player();
    EXPECT_EQ(p->Run(), 0);
    bool started = false;
    EXPECT_EQ(p->GetResult(&started), 0);
    EXPECT_TRUE(started);
    // 1500 samples at 2 bytes each.
    EXPECT_EQ(played(), 3000u);
    EXPECT_EQ(g_seen.of(TTS_MSG_FIRST_BUFFER).size(), 1u);
    EXPECT_EQ(g_released, 1) << "the channel is given back once";
    EXPECT_EQ(g_ownerCleared, 1);
    ASSERT_FALSE(statusLog().empty());
    EXPECT_EQ(statusLog().front(), kStatusSpeaking);
}

TEST_F(MgrPlayer, WordsOfASentenceArriveInTextOrderOnTheNullDevice) {
    // With no scripted device installed, the VC_WAVEOUT setting selects the null device.
    plat::waveOutInstallBackend(nullptr);
    setenv("VC_WAVEOUT", "null:1000", 1);
    chunks = {{4000, 4000}, {4000, 4000}, {2500, 2500}};
    // The records of each chunk, positions in samples from the unit's start.
    // The records of the unit so far with each chunk, positions in samples
    // from the unit's start; the dispatch goes on where it was.
    std::vector<TtsServMrkRecord> unit = {rec(TTS_MRK_MESSAGE, 0, 0), rec(TTS_MRK_WORD, 0, 0),
                                          rec(TTS_MRK_WORD, 6, 3000)};
    // value2 reaches the application as the message event's wParam, checked as 77 below.
    unit[0].value2 = 77;
    chunkMarkers.push_back(unit);
    unit.insert(unit.end(), {rec(TTS_MRK_WORD, 12, 5000), rec(TTS_MRK_PHONEME, 12, 5100, 'a')});
    chunkMarkers.push_back(unit);
    // Type 128 is raised as a silence, checked below as exactly one.
    unit.insert(unit.end(), {rec(TTS_MRK_WORD, 18, 9000), rec(128, 22, 10000)});
    chunkMarkers.push_back(unit);
    start();
    EXPECT_EQ(run(), 0);
    unsetenv("VC_WAVEOUT");
    const std::vector<Event> words = g_seen.of(TTS_MSG_WORD);
    // Four words although the lists repeat: records already dispatched from earlier chunks are
    // skipped.
    ASSERT_EQ(words.size(), 4u);
    for (size_t i = 0; i < words.size(); ++i) {
        std::printf("word %zu: text %d, PCM byte %d, played %d\n", i, words[i].record.textPos, words[i].record.pcmPos,
                    words[i].playPos);
        EXPECT_EQ(words[i].instance, kInst) << "the callback gets the instance first";
        EXPECT_EQ(words[i].record.data, 0);
        EXPECT_GE(words[i].playPos, words[i].record.pcmPos) << "raised once played";
        if (i > 0) {
            EXPECT_GT(words[i].record.textPos, words[i - 1].record.textPos);
            EXPECT_GT(words[i].record.pcmPos, words[i - 1].record.pcmPos);
        }
    }
    // This word's record is at sample 3000; the player reports bytes, so 6000, and its length 100
    // becomes 200.
    EXPECT_EQ(words[1].record.pcmPos, 6000) << "2 bytes a sample";
    EXPECT_EQ(words[1].record.pcmLen, 200);
    const auto messages = g_seen.of(TTS_MSG_MESSAGE);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].wParam, 77u);
    EXPECT_EQ(messages[0].record.pcmPos, 0) << "a message carries no position";
    ASSERT_EQ(g_seen.of(TTS_MSG_PHONEME).size(), 1u);
    EXPECT_EQ(g_seen.of(TTS_MSG_PHONEME)[0].record.data, 'a');
    EXPECT_EQ(g_seen.of(TTS_MSG_SILENCE).size(), 1u);
    // The first buffer's event comes before any marker.
    EXPECT_EQ(g_seen.all().front().message, static_cast<uint32_t>(TTS_MSG_FIRST_BUFFER));
}

TEST_F(MgrPlayer, ShortUnitsWaitForTheQueueAndDeliverPendingBookmarksAtOnce) {
    // Three units of one short chunk each; each unit has a pending bookmark.
    chunks = {{1000, 1000}, {1200, 1200, 7777}, {900, 900, 7777}};
    pending = {{rec(TTS_MRK_BOOKMARK, 0, 50, 1)}, {rec(TTS_MRK_BOOKMARK, 5, 50, 2), rec(TTS_MRK_VOLUME, 5, 60, 9)},
               {rec(TTS_MRK_BOOKMARK, 9, 50, 3)}};
    chunkMarkers = {{rec(TTS_MRK_BOOKMARK, 0, 10, 1)}, {rec(TTS_MRK_WORD, 5, 0)}, {rec(TTS_MRK_WORD, 9, 0)},
                    {rec(TTS_MRK_WORD, 12, 0)}};
    // Every pending bookmark is at sample 50 of its unit, so each is expected at 4000 + 50 = 4050.
    markerBase = 4000;
    start();
    EXPECT_EQ(run(), 0);
    // 3100 samples over the three units, at 2 bytes each: 6200 bytes.
    EXPECT_EQ(played(), 2u * (1000 + 1200 + 900));
    const auto marks = g_seen.of(TTS_MSG_BOOKMARK);
    ASSERT_EQ(marks.size(), 3u) << "each bookmark once";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(marks[i].record.data, i + 1);
        EXPECT_EQ(marks[i].record.pcmPos, 4050) << "base + position, not doubled";
        EXPECT_EQ(marks[i].record.pcmLen, 100);
    }
    std::lock_guard<std::mutex> g(m);
    ASSERT_GE(queuedAtChunkFetch.size(), 3u);
    // After the first buffer the chunk records are asked for only once all
    // queued buffers have played.
    for (size_t i = 1; i < queuedAtChunkFetch.size(); ++i) EXPECT_EQ(queuedAtChunkFetch[i], 0) << i;
}

TEST_F(MgrPlayer, ARecordWithoutAPositionHoldsBackTheLaterOnes) {
    chunks = {{4000, 4000}, {4000, 4000}};
    // The second word has no position, so neither it nor anything after it may be raised, even
    // when the same list comes again with the second chunk.
    const std::vector<TtsServMrkRecord> unit = {rec(TTS_MRK_WORD, 0, 0), rec(TTS_MRK_WORD, 4, TTS_MRK_NO_POSITION),
                                                rec(TTS_MRK_WORD, 8, 100), rec(TTS_MRK_BOOKMARK, 9, 200, 5)};
    chunkMarkers = {unit, unit};
    start();
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(g_seen.of(TTS_MSG_WORD).size(), 1u);
    EXPECT_EQ(g_seen.of(TTS_MSG_WORD)[0].record.textPos, 0);
    EXPECT_TRUE(g_seen.of(TTS_MSG_BOOKMARK).empty());
}

TEST_F(MgrPlayer, TheMarkerMaskGatesMarkerEvents) {
    chunks = {{4000, 4000}};
    chunkMarkers = {{rec(TTS_MRK_MESSAGE, 0, 0), rec(TTS_MRK_WORD, 0, 0), rec(TTS_MRK_PHONEME, 0, 1),
                     rec(TTS_MRK_BOOKMARK, 0, 2), rec(128, 0, 3)}};
    // Messages and phonemes are masked out; the type-128 silence is not subject to the mask.
    window.markerMask = 0x2 | 0x8;  // words and bookmarks only
    start();
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(g_seen.of(TTS_MSG_MESSAGE).empty());
    EXPECT_TRUE(g_seen.of(TTS_MSG_PHONEME).empty());
    EXPECT_EQ(g_seen.of(TTS_MSG_WORD).size(), 1u);
    EXPECT_EQ(g_seen.of(TTS_MSG_BOOKMARK).size(), 1u);
    EXPECT_EQ(g_seen.of(TTS_MSG_SILENCE).size(), 1u) << "silences are not gated";
}

// Each 16-bit sample reaches the device as it left the server, low byte
// first: values whose high bytes differ in every bit show a byte that moved.
TEST_F(MgrPlayer, SixteenBitSamplesReachTheDeviceExactlyLowByteFirst) {
    const int16_t values[] = {0x1234, -2, 0x7FFF, static_cast<int16_t>(0x8000), 0x00FF, 0x0100};
    for (int16_t v : values) chunks.push_back({4000, 4000, 0, v});
    // Example: 5 full chunks and one of 1000 samples make 21000 samples, so 42000 bytes.
    chunks.back() = {1000, 1000, 0, values[5]};  // the last, short chunk ends the data
    start();
    EXPECT_EQ(run(), 0);
    const std::vector<uint8_t> out = bytes();
    ASSERT_EQ(out.size(), (5 * 4000 + 1000) * 2u);
    for (size_t c = 0; c < std::size(values); ++c) {
        const auto v = static_cast<uint16_t>(values[c]);
        // The first and the last sample of each chunk; sample 999 is at byte 1998, which is inside
        // even the short last chunk.
        for (size_t at : {c * 8000, c * 8000 + 2 * 999}) {
            EXPECT_EQ(out[at], v & 0xFF) << "chunk " << c;
            EXPECT_EQ(out[at + 1], v >> 8) << "chunk " << c;
        }
    }
}

TEST_F(MgrPlayer, EightBitOutputTakesOneBytePerSample) {
    // Only a one-byte-per-sample PCM format is accepted, so the player has to open the device in
    // 8-bit mode.
    wave->accepts = [](const plat::WaveFormat& f) { return f.tag == plat::kWaveTagPcm && f.blockAlign == 1; };
    // 0x0181 has a different high and low byte, so the check on out[0] shows which byte is kept.
    chunks = {{4000, 4000, 0, 0x0181}, {4000, 4000, 0, 0x0181}};
    chunkMarkers = {{rec(TTS_MRK_WORD, 0, 0)}, {rec(TTS_MRK_WORD, 0, 0), rec(TTS_MRK_WORD, 5, 2000)}};
    start();
    auto p = player();
    EXPECT_EQ(p->Run(), 0);
    const std::vector<uint8_t> out = bytes();
    ASSERT_EQ(out.size(), 8000u) << "4000 samples in 4000 bytes";
    EXPECT_EQ(out[0], 0x81) << "the element's low byte";
    EXPECT_EQ(out[7999], 0x81);
    ASSERT_EQ(g_seen.of(TTS_MSG_WORD).size(), 2u);
    // The position counts a byte a sample, and so does the record's.
    EXPECT_EQ(g_seen.of(TTS_MSG_WORD)[1].record.pcmPos, 2000);
    EXPECT_EQ(g_seen.of(TTS_MSG_WORD)[1].record.pcmLen, 100);
    EXPECT_GE(g_seen.of(TTS_MSG_WORD)[1].playPos, 2000);
    // Phonetic PCM is always 16-bit: not on this device.
    g_seen.clear();
    // Refused before any phonetic audio is asked for: procedure 44 is never called.
    EXPECT_EQ(p->PlayPhonetic(), -10);
    EXPECT_EQ(server.count(44), 0);
}

TEST_F(MgrPlayer, PhoneticPlaybackStartsEachUnitAndPlaysItsPcm) {
    std::atomic<int> unit{0}, pulls{0};
    // Two units start, and the third start answers end of PCM, which ends the playback.
    server.handle<TtsServSpeakPhonString>([&](CallContext&, int32_t) {
        return ++unit <= 2 ? int32_t{0} : int32_t{TTS_ERR_END_OF_PCM};
    });
    // Each unit gives one chunk of 3000 samples, then is exhausted.
    server.handle<TtsServGetPhonPcmData>([&](CallContext&, int32_t, int32_t, TtsPcmChunk* out) {
        // Odd pulls give 3000 samples, even ones -1, so each unit gets exactly one chunk.
        if (++pulls % 2 == 0) return int32_t{-1};
        for (int i = 0; i < 3000; ++i) out->samples[i] = 7;
        return int32_t{3000};
    });
    // The records of a unit are asked for after each of its chunks: the
    // first unit's phoneme is placed; the second's is still open when its
    // unit starts and placed after its chunk.
    constexpr int32_t kOpen = 999999999;
    // The fourth field is the record's PCM position; kOpen marks the second unit's phoneme as not
    // yet placed.
    chunkMarkers = {{{4, 0, 1, 100, 50, 'a', 0}}, {{4, 0, 1, kOpen, 0, 'b', 0}}, {{4, 0, 1, 200, 50, 'b', 0}}};
    start();
    EXPECT_EQ(phonetic(), 0);
    // 2 units of 3000 samples at 2 bytes each: 12000 bytes.
    EXPECT_EQ(played(), 2u * 2 * 3000) << "two units of 3000 samples";
    EXPECT_EQ(server.count(30), 3) << "records after every chunk";
    const std::vector<Event> phonemes = g_seen.of(TTS_MSG_PHONEME);
    ASSERT_EQ(phonemes.size(), 2u) << "each phoneme once";
    EXPECT_EQ(phonemes[0].record.data, 'a');
    EXPECT_EQ(phonemes[1].record.data, 'b');
    // Raised once played: the first unit's phoneme too, whose records the
    // second unit's replace only after it has played out.
    for (const Event& e : phonemes) EXPECT_GE(e.playPos, e.record.pcmPos);
    // No channel is given back, but the owner is still cleared once.
    EXPECT_EQ(g_released, 0) << "phonetic strings hold no channel";
    EXPECT_EQ(g_ownerCleared, 1);
}

// ---- stop, pause, resume ---------------------------------------------------------

TEST_F(MgrPlayer, AStopBreakStopsAtItsPositionAndTheCallEndsWithZero) {
    // Nothing after the break goes to the device: two buffers and half of
    // the third are all it gets.
    std::thread player = speakHeldBack(20, 2, breakAt(kBreakStop, 20000));
    // The part of the third buffer before the break is queued before the
    // device plays up to it (bounded, so a fault fails instead of hanging).
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         played() < 20000u && std::chrono::steady_clock::now() < until;)
        std::this_thread::yield();
    // 10000 16-bit samples are the 20000 bytes up to the break, so the stopped event may now be
    // raised.
    wave->script->playTo(10000);
    ASSERT_TRUE(g_seen.waitFor(TTS_MSG_STOPPED));
    player.join();
    const auto stopped = g_seen.of(TTS_MSG_STOPPED);
    ASSERT_EQ(stopped.size(), 1u);
    // Raised only once the device has played up to the break.
    EXPECT_GE(stopped[0].playPos, 20000);
    EXPECT_EQ(played(), 20000u) << "nothing after the break is written";
    EXPECT_EQ(g_released, 1);
}

TEST_F(MgrPlayer, APauseBreakPausesAndTheResumeCallbackRestarts) {
    // What follows the break waits for the resume.
    std::thread player = speakHeldBack(4, 1, breakAt(kBreakPause, 8000));
    wave->script->playTo(4000);
    ASSERT_TRUE(g_seen.waitFor(TTS_MSG_PAUSED));
    EXPECT_EQ(played(), 8000u) << "nothing after the break is written before the resume";
    EXPECT_EQ(FindPlayer(kInst)->Stream().GetState(), kStreamPaused);
    EXPECT_EQ(wave->script->pauses, 1) << "the device is paused";
    {
        const auto s = statusLog();
        EXPECT_NE(std::find(s.begin(), s.end(), kStatusPaused), s.end());
    }
    // Pausing a paused player succeeds and changes nothing; a second resume is refused.
    EXPECT_EQ(vcmgr::TtsCliPauseOutput(kInst, 0), 0) << "already paused";
    EXPECT_EQ(vcmgr::TtsCliResumeOutput(kInst, 0), 0);
    EXPECT_EQ(vcmgr::TtsCliResumeOutput(kInst, 0), TTS_ERR_NOT_NOW) << "not paused any more";
    // Plays all four chunks, 16000 samples, so the speaking thread can end.
    wave->script->playTo(4 * 4000);
    player.join();
    EXPECT_EQ(g_seen.of(TTS_MSG_RESUMED).size(), 1u);
    EXPECT_EQ(statusLog().back(), kStatusSpeaking);
    EXPECT_EQ(played(), 4u * 8000);
}

TEST_F(MgrPlayer, StopPauseAndPositionCallbacksReachThePlayer) {
    std::thread player = speakHeldBack();
    wave->script->playTo(1000);
    while (vcmgr::TtsCliGetPlayPos(kInst) < 2000) std::this_thread::yield();
    EXPECT_EQ(vcmgr::TtsCliPauseOutput(kInst, 0), 0);
    EXPECT_EQ(vcmgr::TtsCliStopOutput(kInst, 0), 0);
    player.join();
    // Pause then stop come straight from the client, not from a break, so no stopped event is
    // raised.
    EXPECT_TRUE(g_seen.of(TTS_MSG_STOPPED).empty()) << "a stop at once raises no break event";
    EXPECT_LT(played(), 10u * 8000);
}

TEST_F(MgrPlayer, TheChannelsStopRequestStopsThePlayback) {
    std::thread player = speakHeldBack();
    // The channel hook now reports a stop request for channel 1; the player, blocked on the
    // held-back device, must notice it by itself.
    g_stopRequest = 1;
    player.join();
    EXPECT_LT(played(), 10u * 8000);
    EXPECT_EQ(g_released, 1);
}

TEST_F(MgrPlayer, TextAppendedWhileDrainingPlaysInTheSameCall) {
    // The append arrives while the last buffer drains; it brings two chunks.
    chunks = {{4000, 4000},
              {TTS_ERR_END_OF_PCM, 0, 0, 0, [](CallContext&) { SetPlayerAppend(kInst, true); }},
              {4000, 4000},
              {4000, 4000},
              {4000, 4000},
              {TTS_ERR_END_OF_PCM, 0}};
    start();
    EXPECT_EQ(run(), 0);
    // Four full chunks of 8000 bytes each; the empty answer adds nothing.
    EXPECT_EQ(played(), 4u * 8000);
    // The append flag is cleared once the appended text has played.
    EXPECT_FALSE(GetPlayerAppend(kInst));
}

// ---- bad answers -----------------------------------------------------------------

TEST_F(MgrPlayer, BadSampleCountsEndThePlaybackWithoutCopying) {
    struct Case {
        const char* what;
        std::vector<Chunk> chunks;
    };
    const Case cases[] = {
        {"first count above the request", {{4200, 4200}}},
        {"first count negative", {{-5, -5}}},
        {"later count above the request", {{4000, 4000}, {5000, 5000}}},
        {"later count negative", {{4000, 4000}, {-1, -3}}},
    };
    // One client serves all the cases; each case resets the script under the lock and removes its
    // player, so player() can register kInst again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> g(m);
            chunks = c.chunks;
            nextChunk = 0;
        }
        wave->script->bytes.clear();
        if (!client) start();
        auto p = player();
        const int32_t r = p->Run();
        // A failing first answer reads as no text; any bad count reads as an internal error.
        if (c.chunks[0].result < 0)
            EXPECT_EQ(r, TTS_ERR_NO_TEXT);
        else
            EXPECT_EQ(r, TTS_ERR_INTERNAL);
        EXPECT_EQ(p->Stream().GetState(), kStreamIdle) << "closed";
        // At most the first, valid chunk of 8000 bytes is played; a bad count copies nothing.
        EXPECT_LE(played(), 8000u);
        RemovePlayer(kInst);
    }
}

TEST_F(MgrPlayer, AServerThatKeepsAnsweringWithoutSamplesEndsThePlayback) {
    std::atomic<int> calls{0};
    std::atomic<int32_t> answer{-5};
    server.handle<TtsServGetNextPcmData>([&](CallContext&, int32_t, int32_t, TtsPcmChunk*, int32_t* count,
                                             int32_t*, int32_t, int32_t) {
        *count = 0;
        // One chunk with samples between the failures starts the count again.
        if (++calls == 30) {
            *count = 10;
            return int32_t{10};
        }
        // With no samples, the player gets back this answer's result: -5 in the first run, 0 in
        // the second.
        return answer.load();
    });
    chunks = {{4000, 4000}};
    start();
    EXPECT_EQ(run(), -5);
    EXPECT_EQ(calls, 30 + 50);
    EXPECT_EQ(g_released, 1);
    // A plain 0 without samples, again and again.
    calls = 0;
    answer = 0;
    // The first run's player is removed and the script rewound, so the second run starts exactly
    // like the first.
    RemovePlayer(kInst);
    {
        std::lock_guard<std::mutex> g(m);
        nextChunk = 0;
    }
    EXPECT_EQ(run(), TTS_ERR_INTERNAL);
    EXPECT_EQ(calls, 30 + 50);
}

TEST_F(MgrPlayer, ATransportFailureEndsThePlaybackAndGivesTheChannelBack) {
    server.handle<TtsServGetNextPcmData>([&](CallContext&, int32_t, int32_t, TtsPcmChunk*, int32_t*, int32_t*,
                                             int32_t, int32_t) -> int32_t { throw 1; });
    chunks = {{4000, 4000}};
    start();
    auto p = player();
    EXPECT_EQ(p->Run(), TTS_ERR_NO_SERVER);
    EXPECT_EQ(p->Stream().GetState(), kStreamIdle);
    EXPECT_EQ(g_released, 1);
}

TEST_F(MgrPlayer, UnknownRecordTypesAndABreakPastTheEndRaiseNothing) {
    chunks = fullChunks(2);
    // A stop break far past the end and a break of a type the player does not know; neither may
    // raise an event.
    chunks[0].during = breakAt(kBreakStop, 1000000000);
    chunks[1].during = breakAt(7, 100);
    // The unit's records come again with its second chunk.
    const std::vector<TtsServMrkRecord> unit = {rec(TTS_MRK_VOLUME, 0, 0, 50), rec(999, 0, 1), rec(32767, 0, 2),
                                                rec(0, 0, 3), rec(TTS_MRK_WORD, 0, 4)};
    chunkMarkers = {unit, unit};
    start();
    EXPECT_EQ(run(), 0);
    const auto all = g_seen.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].message, static_cast<uint32_t>(TTS_MSG_FIRST_BUFFER));
    EXPECT_EQ(all[1].message, static_cast<uint32_t>(TTS_MSG_WORD)) << "the records after them still come";
}

TEST_F(MgrPlayer, EndOfTextBeforeAnySpeechIsNoText) {
    // End of text on the very first pull, before any sample: no text, nothing played, but the
    // channel is still given back.
    chunks = {{TTS_ERR_NO_TEXT, 0}};
    start();
    EXPECT_EQ(run(), TTS_ERR_NO_TEXT);
    EXPECT_EQ(played(), 0u);
    EXPECT_EQ(g_released, 1);
}

TEST_F(MgrPlayer, FewerDevicesThanTheChannelOrNoFormatRefuseToPlay) {
    start();
    auto p = player();
    // A channel beyond the last device is refused with -8.
    EXPECT_EQ(p->OpenOutput(kInst, plat::kWaveDeviceCount + 1, 11), -8);
    wave->accepts = [](const plat::WaveFormat&) { return false; };
    // With no format accepted, Run fails with -10 before the first pull, procedure 42.
    EXPECT_EQ(p->Run(), -10);
    EXPECT_EQ(server.count(42), 0);
}

TEST_F(MgrPlayer, APlayerWithoutItsBuffersDoesNotPlay) {
    // The sixth buffer cannot be had.
    static std::atomic<int> allocations{0};
    allocations = 0;
    // Buffers are allocated while the player is built, so the hook is set before construction and
    // cleared right after it.
    SetPlayerBufferAlloc([](uint32_t bytes) { return ++allocations == 6 ? 0 : plat::globalAlloc(bytes); });
    chunks = {{4000, 4000}};
    start();
    auto p = std::make_shared<CTtsPlayer>(kInst, client);
    SetPlayerBufferAlloc(nullptr);
    EXPECT_FALSE(p->Usable());
    EXPECT_EQ(p->PlayText(), TTS_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(p->PlayPhonetic(), TTS_ERR_OUT_OF_MEMORY);
    // Neither play call reaches the server: procedure 14 is never called.
    EXPECT_EQ(server.count(14), 0);
}

TEST_F(MgrPlayer, CallbacksWithoutAPlayerAnswerNotNow) {
    start();
    // With no registered player, every client callback answers not now.
    EXPECT_EQ(vcmgr::TtsCliStopOutput(kInst, 0), TTS_ERR_NOT_NOW);
    EXPECT_EQ(vcmgr::TtsCliPauseOutput(kInst, 0), TTS_ERR_NOT_NOW);
    EXPECT_EQ(vcmgr::TtsCliResumeOutput(kInst, 0), TTS_ERR_NOT_NOW);
    EXPECT_EQ(vcmgr::TtsCliSetBreakPos(kInst, 1, 5), TTS_ERR_NOT_NOW);
    EXPECT_EQ(vcmgr::TtsCliGetPlayPos(kInst), TTS_ERR_NOT_NOW);
    // With a player that has not opened its device yet.
    auto p = player();
    EXPECT_EQ(vcmgr::TtsCliStopOutput(kInst, 0), 0) << "idle: nothing to stop";
    EXPECT_EQ(vcmgr::TtsCliPauseOutput(kInst, 0), TTS_ERR_NOT_NOW);
    EXPECT_EQ(vcmgr::TtsCliGetPlayPos(kInst), TTS_ERR_NOT_NOW);
    // A break position is accepted before the device opens and kept in the stream.
    EXPECT_EQ(vcmgr::TtsCliSetBreakPos(kInst, 1, 5), 0);
    EXPECT_EQ(p->Stream().GetBreakPosition(), 5);
}

// ---- the registry ------------------------------------------------------------------

TEST_F(MgrPlayer, TheRegistryHoldsSixtyFourPlayersBySharedOwnership) {
    start();
    std::vector<PlayerPtr> made;
    // The handles alternate between 7000 and 7001, so each handle has 32 entries when all slots
    // are full.
    for (int i = 0; i < kPlayerSlots; ++i) {
        made.push_back(std::make_shared<CTtsPlayer>(7000 + i % 2, client));
        ASSERT_TRUE(AddPlayer(7000 + i % 2, made.back())) << i;
    }
    EXPECT_FALSE(AddPlayer(8000, std::make_shared<CTtsPlayer>(8000, client))) << "all 64 taken";
    // Lookup returns the first entry registered with that handle.
    EXPECT_EQ(FindPlayer(7000), made[0]) << "the first entry with the handle";
    EXPECT_EQ(FindPlayer(7001), made[1]);
    PlayerPtr kept = FindPlayer(7001);
    RemovePlayer(7001);
    EXPECT_EQ(FindPlayer(7001), nullptr) << "every entry with the handle goes";
    // The registry shares ownership, so a pointer held outside it stays valid after removal.
    EXPECT_EQ(kept->Instance(), 7001) << "a player found stays usable";
    // Removing 7001 freed its slots, so a new handle fits again.
    EXPECT_TRUE(AddPlayer(8000, std::make_shared<CTtsPlayer>(8000, client)));
    bool started = true;
    // An unknown handle answers 0 and reports the playback as not started.
    EXPECT_EQ(GetPlayerResult(9999, &started), 0);
    EXPECT_FALSE(started);
    RemovePlayer(7000);
    RemovePlayer(8000);
}

TEST_F(MgrPlayer, TheRestoreStateIsKeptWhole) {
    start();
    auto p = player();
    // A new player's restore state is all zero.
    const PlayerRestore none = p->GetRestore();
    EXPECT_EQ(none.engine, 0);
    EXPECT_EQ(none.filterMode, 0);
    EXPECT_EQ(none.dictionaries.count, 0);
    PlayerRestore r;
    r.engine = 3;
    r.filterMode = 2;
    r.dictionaries.count = 1;
    r.dictionaries.ids[0] = 42;
    r.window.value[5] = 11;
    r.callback.value[0] = 12;
    p->SaveRestore(r);
    const PlayerRestore back = p->GetRestore();
    EXPECT_EQ(back.engine, 3);
    EXPECT_EQ(back.filterMode, 2);
    EXPECT_EQ(back.dictionaries.ids[0], 42);
    EXPECT_EQ(back.window.value[5], 11);
    EXPECT_EQ(back.callback.value[0], 12);
}

}  // namespace
