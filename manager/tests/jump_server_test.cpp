// Resuming at a jump target with the real server program, the American
// English engine and its voice: after each jump the player plays the tail of
// an uninterrupted run from the target, and raises the events of exactly the
// words heard, at the places where they are heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "mgr_test.h"
#include "notify.h"
#include "platform/process.h"
#include "platform/shm.h"
#include "platform/sync.h"
#include "platform/waveout.h"
#include "player.h"
#include "player_server.h"

using namespace vcmgr;

namespace {

constexpr auto kPatience = std::chrono::seconds(120);

// A wave-out device whose play position the test sets; every open keeps
// what it was given apart.
struct Device {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<int16_t>> opens;
    std::vector<bool> continuing;  // per open: it goes on with the one before
    bool autoPlay = true;
    uint64_t limit = 0;  // frames the current open may play without autoPlay

    size_t written() {
        std::lock_guard<std::mutex> g(lock);
        return opens.empty() ? 0 : opens.back().size();
    }
    template <class P>
    bool await(P done) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, kPatience, done);
    }
};

class Sink : public plat::WaveSink {
public:
    static constexpr uint64_t kAhead = 4000;
    Sink(Device& d, size_t index) : d_(d), index_(index) {}
    // Held to a little beyond the play position, so that the playback
    // cannot count as played out while the test holds it.
    uint32_t writable() override {
        std::lock_guard<std::mutex> g(d_.lock);
        const uint64_t w = d_.opens[index_].size();
        if (d_.autoPlay) return 100000;
        return w < d_.limit + kAhead ? static_cast<uint32_t>(d_.limit + kAhead - w) : 0;
    }
    int32_t write(const uint8_t* data, uint32_t frames) override {
        std::lock_guard<std::mutex> g(d_.lock);
        auto& v = d_.opens[index_];
        for (uint32_t i = 0; i < frames; ++i)
            v.push_back(static_cast<int16_t>(data[2 * i] | data[2 * i + 1] << 8));
        d_.changed.notify_all();
        return static_cast<int32_t>(frames);
    }
    uint64_t played() override {
        std::lock_guard<std::mutex> g(d_.lock);
        const uint64_t w = d_.opens[index_].size();
        return d_.autoPlay ? w : std::min(w, d_.limit);
    }
    void pause(bool) override {}
    void drop() override {}
    uint32_t pollMs() override { return 1; }

private:
    Device& d_;
    size_t index_;
};

class Backend : public plat::WaveBackend {
public:
    explicit Backend(Device& d) : d_(d) {}
    uint32_t deviceCount() override { return plat::kWaveDeviceCount; }
    int32_t query(uint32_t, const plat::WaveFormat& f) override {
        return f.blockAlign == 2 ? plat::kWaveOk : plat::kWaveBadFormat;
    }
    int32_t open(uint32_t, const plat::WaveFormat&, std::unique_ptr<plat::WaveSink>* sink) override {
        return make(false, sink);
    }
    int32_t openContinuing(uint32_t, const plat::WaveFormat&, std::unique_ptr<plat::WaveSink>* sink) override {
        return make(true, sink);
    }

private:
    int32_t make(bool continuing, std::unique_ptr<plat::WaveSink>* sink) {
        std::lock_guard<std::mutex> g(d_.lock);
        d_.opens.emplace_back();
        d_.continuing.push_back(continuing);
        *sink = std::make_unique<Sink>(d_, d_.opens.size() - 1);
        return plat::kWaveOk;
    }

    Device& d_;
};

// A word or bookmark event: its text position and its PCM byte position.
struct Mark {
    uint32_t message;
    int32_t textPos, pcmPos;
    int32_t pcmLen = 0;  // bytes; not compared
    bool operator==(const Mark& o) const {
        return message == o.message && textPos == o.textPos && pcmPos == o.pcmPos;
    }
};
void PrintTo(const Mark& m, std::ostream* os) { *os << m.message << "@" << m.textPos << ":" << m.pcmPos; }
std::mutex g_lock;
std::condition_variable g_marked;
std::vector<Mark> g_marks;

void onEvent(int32_t, uint32_t message, uintptr_t, intptr_t lParam) {
    std::lock_guard<std::mutex> g(g_lock);
    if (message == TTS_MSG_JUMP_RESUMED || message == TTS_MSG_STOPPED || message == TTS_MSG_PAUSED) {
        g_marks.push_back({message, 0, 0});
        g_marked.notify_all();
    }
    if ((message != TTS_MSG_WORD && message != TTS_MSG_BOOKMARK) || !lParam) return;
    const auto* r = reinterpret_cast<const TtsMrkRecordEx*>(lParam);
    g_marks.push_back({message, r->textPos, r->pcmPos, r->pcmLen});
    g_marked.notify_all();
}


// Two sentences and the start of a third; bookmark 7 opens the second
// sentence and bookmark 8 stands inside it.
const std::string kText =
    "Spoken words come one after another in this first sentence. \x1bN7Then the second sentence "
    "follows, \x1bN8with several further words in it. A third one ends the text.";

struct MgrJumps : ::testing::Test {
    vctest::TestEnv env;
    Device device;
    std::shared_ptr<svrif::TtsClient> server;
    vcrpc::ContextHandle ctx;
    int32_t id = 0;

    void SetUp() override {
        if (!std::ifstream(std::string(VC_BIN_DIR) + "/ini/enu11.ini").good())
            GTEST_SKIP() << "the American English voice data was not built";
        for (const char* module : {"VCENUC10", "VCENUG10", "VCENUT10", "VCDCT10", "VCENU1F1"})
            mgrtest::registerModule(module);
        plat::waveOutInstallBackend(std::make_shared<Backend>(device));
        server = mgrtest::startPlayerServer();
        ASSERT_NE(server, nullptr);
        TtsSysInfo info{};
        ASSERT_EQ(server->call<svrif::TtsServInitialize>(&ctx, &id, 0, &info).value, 0);
        ASSERT_EQ(server->call<svrif::TtsServSelectEngine>(id, 1, 0).value, 0);
        ASSERT_EQ(server->call<svrif::TtsServSetCallback>(id, 0x1FFF, callbackToken(&onEvent)).value, 0);
    }
    void TearDown() override {
        if (server) server->call<svrif::TtsServUninitialize>(&ctx);
        plat::waveOutInstallBackend(nullptr);
        mgrtest::endStartedServer();
    }
};

TEST_F(MgrJumps, EachJumpPlaysTheTailFromItsTargetWithTheEventsOfTheWordsHeard) {
    // The uninterrupted run.
    g_marks.clear();
    ASSERT_EQ(mgrtest::speakWithPlayer(server, id, kText), 0);
    std::vector<int16_t> reference;
    std::vector<Mark> marks;
    {
        std::lock_guard<std::mutex> g(device.lock);
        ASSERT_EQ(device.opens.size(), 1u);
        reference = device.opens[0];
    }
    {
        std::lock_guard<std::mutex> g(g_lock);
        marks = g_marks;
    }
    std::vector<Mark> words;
    for (const Mark& m : marks)
        if (m.message == TTS_MSG_WORD) words.push_back(m);
    ASSERT_GE(words.size(), 20u);
    auto markAt = [&](uint32_t message, size_t textPos) {
        for (const Mark& m : marks)
            if (m.message == message && m.textPos == static_cast<int32_t>(textPos)) return m;
        ADD_FAILURE() << "no event " << message << " at text " << textPos;
        return Mark{};
    };
    const Mark second = markAt(TTS_MSG_WORD, kText.find("Then"));
    const Mark inside = markAt(TTS_MSG_BOOKMARK, kText.find("\x1bN8"));
    // Heard while the player is stopped: the middle of a word of the first
    // sentence ("after"), and the same in the second ("several").
    const Mark after = markAt(TTS_MSG_WORD, kText.find("after"));
    const Mark several = markAt(TTS_MSG_WORD, kText.find("several"));
    auto next = [&](const Mark& w, int step) {
        auto it = std::find(words.begin(), words.end(), w);
        return *(it + step);
    };

    const Mark last = words.back();
    const Mark endOfFirst = markAt(TTS_MSG_WORD, kText.find("sentence."));
    // Between two words of a sentence (they follow each other without a
    // gap), and in the pause after a sentence's last word.
    auto between = [&](const Mark& w) { return next(w, 1).pcmPos; };
    auto pauseAfter = [&](const Mark& w) {
        return (&w == &last ? static_cast<int32_t>(2 * reference.size()) : next(w, 1).pcmPos) - 400;
    };
    EXPECT_EQ(std::count(words.begin(), words.end(), endOfFirst), 1);
    EXPECT_EQ(next(endOfFirst, 1), second) << "the first sentence's last word";
    constexpr int32_t kAtPlay = -2;  // the speech goes on where it was heard
    const struct {
        const char* name;
        int32_t type, kind, count;
        Mark heard;       // the word heard last when the jump is asked for
        int32_t at;       // the play position then; -1: a little into the word heard
        int32_t result;   // the jump's answer
        int32_t from;     // byte of the reference where the speech goes on; -1: the second sentence's start
    } jumps[] = {
        {"next sentence", 1, 1, 1, after, -1, 0, -1},
        {"next word", 1, 2, 1, after, -1, 0, next(after, 1).pcmPos},
        {"word back", 2, 2, 1, several, -1, 0, next(several, -1).pcmPos},
        {"bookmark opening a sentence", 1, 3, 7, after, -1, 0, -1},
        {"bookmark inside a sentence", 1, 3, 8, after, -1, 0, inside.pcmPos},
        {"bookmark back inside a sentence", 2, 3, 8, next(several, 1), -1, 0, inside.pcmPos},
        {"next word between words", 1, 2, 1, after, between(after), 0, next(after, 1).pcmPos},
        {"word back between words", 2, 2, 1, several, between(several), 0, several.pcmPos},
        {"this word between words", 1, 2, 0, after, between(after), 0, next(after, 1).pcmPos},
        {"next word after a sentence's last", 1, 2, 1, endOfFirst, pauseAfter(endOfFirst), 0, second.pcmPos},
        {"second word after a sentence's last", 1, 2, 2, endOfFirst, pauseAfter(endOfFirst), 0, next(second, 1).pcmPos},
        {"word back after a sentence's last", 2, 2, 1, endOfFirst, pauseAfter(endOfFirst), 0, endOfFirst.pcmPos},
        {"word back into the sentence before", 2, 2, 1, second, second.pcmPos + 400, 0, endOfFirst.pcmPos},
        {"next sentence after a sentence's last word", 1, 1, 1, endOfFirst, pauseAfter(endOfFirst), 0, -1},
        {"word back in the trailing pause", 2, 2, 1, last, pauseAfter(last), 0, last.pcmPos},
        {"next word in the trailing pause", 1, 2, 1, last, pauseAfter(last), -14, kAtPlay},
        {"next sentence in the trailing pause", 1, 1, 1, last, pauseAfter(last), -14, kAtPlay},
        {"word past the end", 1, 2, 99, after, -1, -14, kAtPlay},
        {"sentence past the end", 1, 1, 99, after, -1, -14, kAtPlay},
        {"missing bookmark ahead", 1, 3, 99, after, -1, -14, kAtPlay},
        {"missing bookmark behind", 2, 3, 99, several, between(several), -14, kAtPlay},
    };
    std::vector<int32_t> spoken;  // the text positions of the words, in order
    for (const Mark& w : words) spoken.push_back(w.textPos);
    for (const auto& j : jumps) {
        SCOPED_TRACE(j.name);
        const int32_t at = j.at >= 0 ? j.at : j.heard.pcmPos + 400;
        {
            std::lock_guard<std::mutex> g(device.lock);
            device.opens.clear();
            device.continuing.clear();
            device.autoPlay = false;
            device.limit = static_cast<uint64_t>(at / 2);
        }
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_marks.clear();
        }
        int32_t result = -1;
        std::thread speaker([&] { result = mgrtest::speakWithPlayer(server, id, kText); });
        // The word heard has been played: its event came, and the device
        // has played up to the position.
        const bool heard = [&] {
            std::unique_lock<std::mutex> g(g_lock);
            return g_marked.wait_for(g, kPatience, [&] {
                return std::find(g_marks.begin(), g_marks.end(), j.heard) != g_marks.end();
            });
        }();
        const bool there =
            heard && device.await([&] { return !device.opens.empty() && device.opens[0].size() >= device.limit; });
        const int32_t paused = there ? server->call<svrif::TtsServPauseSpeech>(id, 0).value : -1;
        const int32_t jumped =
            paused == 0 ? server->call<svrif::TtsServResumeSpeechEx>(id, 0, j.type, j.kind, j.count).value : -1;
        {
            std::lock_guard<std::mutex> g(device.lock);
            device.autoPlay = true;
        }
        if (jumped != 0) {
            // Refused: the pause is the caller's to end.
            server->call<svrif::TtsServResumeSpeech>(id, 0);
        }
        speaker.join();
        ASSERT_TRUE(heard);
        ASSERT_TRUE(there);
        ASSERT_EQ(paused, 0);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(jumped, j.result);
        if (jumped != j.result) continue;

        std::vector<std::vector<int16_t>> opens;
        std::vector<bool> continuing;
        std::vector<Mark> got;
        {
            std::lock_guard<std::mutex> g(device.lock);
            opens = device.opens;
            continuing = device.continuing;
        }
        {
            std::lock_guard<std::mutex> g(g_lock);
            got = g_marks;
        }
        const bool notice = std::any_of(got.begin(), got.end(), [](const Mark& m) { return m.message == TTS_MSG_JUMP_RESUMED; });
        if (j.from == kAtPlay) {
            // Nothing skipped, nothing heard twice: the reference whole, or
            // heard up to the play position and then from there.
            EXPECT_FALSE(notice);
            ASSERT_GE(opens.size(), 1u);
            ASSERT_LE(opens.size(), 2u);
            if (opens.size() == 1) {
                EXPECT_TRUE(opens[0] == reference) << "played whole";
            } else {
                const std::vector<int16_t>& tail = opens[1];
                ASSERT_EQ(2 * (reference.size() - tail.size()), static_cast<size_t>(at));
                EXPECT_TRUE(std::equal(tail.begin(), tail.end(), reference.end() - static_cast<ptrdiff_t>(tail.size())));
            }
            std::vector<int32_t> said;
            for (const Mark& m : got)
                if (m.message == TTS_MSG_WORD) said.push_back(m.textPos);
            EXPECT_EQ(said, spoken);
            continue;
        }
        ASSERT_EQ(opens.size(), 2u) << "one playback up to the jump and one from its target";
        // The target's playback goes on with the same speech on the device
        // (a file device keeps both).
        EXPECT_EQ(continuing, (std::vector<bool>{false, true}));
        const std::vector<int16_t>& tail = opens[1];
        ASSERT_FALSE(tail.empty());
        ASSERT_LE(tail.size(), reference.size());
        const size_t from = reference.size() - tail.size();
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), reference.begin() + static_cast<ptrdiff_t>(from)))
            << "the speech goes on as the reference's tail";
        if (j.from >= 0) {
            EXPECT_EQ(2 * static_cast<int64_t>(from), j.from);
        } else {
            EXPECT_LE(2 * static_cast<int64_t>(from), second.pcmPos);
            EXPECT_GT(2 * static_cast<int64_t>(from), next(second, -1).pcmPos);
        }
        // The events after the jump notice: those of the reference from the
        // target on, where they are heard in the tail.
        std::vector<Mark> expected, after;
        for (const Mark& m : marks)
            if (m.message == TTS_MSG_WORD && m.pcmPos >= 2 * static_cast<int64_t>(from))
                expected.push_back({m.message, m.textPos, m.pcmPos - 2 * static_cast<int32_t>(from)});
        auto it = std::find_if(got.begin(), got.end(), [](const Mark& m) { return m.message == TTS_MSG_JUMP_RESUMED; });
        ASSERT_NE(it, got.end());
        for (++it; it != got.end(); ++it)
            if (it->message == TTS_MSG_WORD) after.push_back(*it);
        EXPECT_EQ(after, expected);
    }
}

// Pause and resume from one or four threads while the speech ends of
// itself: whatever lands last, the instance comes back idle, speaks again
// and is let go.
TEST_F(MgrJumps, PauseAndResumeRacingTheEndLeaveTheInstanceIdle) {
    const std::string text = "A short text. It ends soon.";
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        for (int run = 0; run < 200; ++run) {
            std::atomic<bool> done{false};
            std::thread speaker([&] {
                EXPECT_EQ(mgrtest::speakWithPlayer(server, id, text), 0);
                done = true;
            });
            std::vector<std::thread> racers;
            for (int t = 0; t < threads; ++t)
                racers.emplace_back([&] {
                    while (!done) {
                        server->call<svrif::TtsServPauseSpeech>(id, 0);
                        server->call<svrif::TtsServResumeSpeech>(id, 0);
                    }
                });
            speaker.join();
            for (std::thread& r : racers) r.join();
            ASSERT_EQ(server->call<svrif::TtsServGetStatus>(id).value, 0) << "run " << run;
        }
    }
    EXPECT_EQ(mgrtest::speakWithPlayer(server, id, text), 0);
    EXPECT_EQ(server->call<svrif::TtsServGetStatus>(id).value, 0);
    EXPECT_EQ(server->call<svrif::TtsServUninitialize>(&ctx).value, 0);
    server.reset();
}

// A stop or pause after as many words as the sentence has left breaks at
// the sentence's end: the last word heard is the sentence's last, and the
// next sentence's first word has no event before the break's message.
TEST_F(MgrJumps, BreakAfterTheWordsLeftInTheSentenceEndsIt) {
    g_marks.clear();
    ASSERT_EQ(mgrtest::speakWithPlayer(server, id, kText), 0);
    std::vector<Mark> words;
    {
        std::lock_guard<std::mutex> g(g_lock);
        for (const Mark& m : g_marks)
            if (m.message == TTS_MSG_WORD) words.push_back(m);
    }
    auto word = [&](const char* w) {
        const auto pos = static_cast<int32_t>(kText.find(w));
        for (const Mark& m : words)
            if (m.textPos == pos) return m;
        ADD_FAILURE() << "no word " << w;
        return Mark{};
    };
    const Mark in = word("in this"), lastWord = word("sentence."), then = word("Then");
    for (bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "pause");
        {
            std::lock_guard<std::mutex> g(device.lock);
            device.opens.clear();
            device.continuing.clear();
            device.autoPlay = false;
            device.limit = static_cast<uint64_t>(in.pcmPos / 2 + 200);
        }
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_marks.clear();
        }
        int32_t result = -1;
        std::thread speaker([&] { result = mgrtest::speakWithPlayer(server, id, kText); });
        auto seen = [&](const Mark& m) {
            std::unique_lock<std::mutex> g(g_lock);
            return g_marked.wait_for(g, kPatience,
                                     [&] { return std::find(g_marks.begin(), g_marks.end(), m) != g_marks.end(); });
        };
        const bool heardIn = seen(in);
        // "this", "first" and "sentence" are left.
        const int32_t asked = !heardIn ? -1
                              : stop   ? server->call<svrif::TtsServStopSpeechEx>(id, 2, 3).value
                                       : server->call<svrif::TtsServPauseSpeechEx>(id, 0, 2, 3).value;
        {
            std::lock_guard<std::mutex> g(device.lock);
            device.autoPlay = true;
        }
        const Mark broke{static_cast<uint32_t>(stop ? TTS_MSG_STOPPED : TTS_MSG_PAUSED), 0, 0};
        const bool broken = asked == 0 && seen(broke);
        std::vector<Mark> got;
        {
            std::lock_guard<std::mutex> g(g_lock);
            got = g_marks;
        }
        const int32_t resumed = stop ? 0 : server->call<svrif::TtsServResumeSpeech>(id, 0).value;
        speaker.join();
        ASSERT_TRUE(heardIn);
        ASSERT_EQ(asked, 0);
        ASSERT_TRUE(broken);
        EXPECT_EQ(resumed, 0);
        EXPECT_EQ(result, 0);
        const auto at = std::find(got.begin(), got.end(), broke);
        ASSERT_NE(at, got.begin());
        EXPECT_EQ(*(at - 1), lastWord);
        EXPECT_EQ(std::find(got.begin(), at, then), at) << "no event for a word not heard";
        if (!stop) {
            EXPECT_TRUE(seen(then)) << "heard after the resume";
        }
    }
}

// The server killed while the speech plays: the playback fails as one that
// lost its server, never as speech played to its end.
TEST_F(MgrJumps, ServerKilledDuringPlaybackIsAFailure) {
    {
        std::lock_guard<std::mutex> g(device.lock);
        device.autoPlay = false;
        device.limit = 4000;
    }
    int32_t result = 0;
    std::thread speaker([&] { result = mgrtest::speakWithPlayer(server, id, kText); });
    const bool playing = device.await([&] { return !device.opens.empty() && device.opens[0].size() >= 4000; });
    const pid_t pid = plat::findProcess("VCSVR10");
    const bool killed = playing && pid > 0 && ::kill(pid, SIGKILL) == 0;
    {
        std::lock_guard<std::mutex> g(device.lock);
        device.autoPlay = true;
    }
    speaker.join();
    ASSERT_TRUE(killed);
    EXPECT_EQ(result, TTS_ERR_NO_SERVER);
    server.reset();
}

}  // namespace
