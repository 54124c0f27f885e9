// Resuming at a jump target with the real server program, the American
// English engine and its voice: after each jump the player plays the tail of
// an uninterrupted run from the target, and raises the events of exactly the
// words heard, at the places where they are heard.
#include <gtest/gtest.h>

#include <algorithm>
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
    Sink(Device& d, size_t index) : d_(d), index_(index) {}
    uint32_t writable() override { return 100000; }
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
        std::lock_guard<std::mutex> g(d_.lock);
        d_.opens.emplace_back();
        *sink = std::make_unique<Sink>(d_, d_.opens.size() - 1);
        return plat::kWaveOk;
    }

private:
    Device& d_;
};

// A word or bookmark event: its text position and its PCM byte position.
struct Mark {
    uint32_t message;
    int32_t textPos, pcmPos;
    bool operator==(const Mark&) const = default;
};
void PrintTo(const Mark& m, std::ostream* os) { *os << m.message << "@" << m.textPos << ":" << m.pcmPos; }
std::mutex g_lock;
std::condition_variable g_marked;
std::vector<Mark> g_marks;

void onEvent(int32_t, uint32_t message, uintptr_t, intptr_t lParam) {
    std::lock_guard<std::mutex> g(g_lock);
    if (message == TTS_MSG_JUMP_RESUMED) g_marks.push_back({message, 0, 0});
    if ((message != TTS_MSG_WORD && message != TTS_MSG_BOOKMARK) || !lParam) return;
    const auto* r = reinterpret_cast<const TtsMrkRecordEx*>(lParam);
    g_marks.push_back({message, r->textPos, r->pcmPos});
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

    const struct {
        const char* name;
        int32_t type, kind, count;
        Mark heard;    // the word being heard when the jump is asked for
        int32_t from;  // byte of the reference where the speech goes on; -1: the second sentence's start
    } jumps[] = {
        {"next sentence", 1, 1, 1, after, -1},
        {"next word", 1, 2, 1, after, next(after, 1).pcmPos},
        {"word back", 2, 2, 1, several, next(several, -1).pcmPos},
        {"bookmark opening a sentence", 1, 3, 7, after, -1},
        {"bookmark inside a sentence", 1, 3, 8, after, inside.pcmPos},
        {"bookmark back inside a sentence", 2, 3, 8, next(several, 1), inside.pcmPos},
    };
    for (const auto& j : jumps) {
        SCOPED_TRACE(j.name);
        {
            std::lock_guard<std::mutex> g(device.lock);
            device.opens.clear();
            device.autoPlay = false;
            // A little into the word heard.
            device.limit = static_cast<uint64_t>(j.heard.pcmPos / 2 + 200);
        }
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_marks.clear();
        }
        int32_t result = -1;
        std::thread speaker([&] { result = mgrtest::speakWithPlayer(server, id, kText); });
        // The word heard has been played: its event came.
        const bool heard = [&] {
            std::unique_lock<std::mutex> g(g_lock);
            return g_marked.wait_for(g, kPatience, [&] {
                return std::find(g_marks.begin(), g_marks.end(), j.heard) != g_marks.end();
            });
        }();
        ASSERT_TRUE(heard);
        ASSERT_EQ(server->call<svrif::TtsServPauseSpeech>(id, 0).value, 0);
        const int32_t jumped = server->call<svrif::TtsServResumeSpeechEx>(id, 0, j.type, j.kind, j.count).value;
        {
            std::lock_guard<std::mutex> g(device.lock);
            device.autoPlay = true;
        }
        speaker.join();
        ASSERT_EQ(jumped, 0);
        EXPECT_EQ(result, 0);

        std::vector<int16_t> tail;
        {
            std::lock_guard<std::mutex> g(device.lock);
            ASSERT_EQ(device.opens.size(), 2u) << "one playback up to the jump and one from its target";
            tail = device.opens[1];
        }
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
        std::vector<Mark> expected, got;
        for (const Mark& m : marks)
            if (m.message == TTS_MSG_WORD && m.pcmPos >= 2 * static_cast<int64_t>(from))
                expected.push_back({m.message, m.textPos, m.pcmPos - 2 * static_cast<int32_t>(from)});
        {
            std::lock_guard<std::mutex> g(g_lock);
            auto notice = std::find_if(g_marks.begin(), g_marks.end(),
                                       [](const Mark& m) { return m.message == TTS_MSG_JUMP_RESUMED; });
            ASSERT_NE(notice, g_marks.end());
            for (auto it = notice + 1; it != g_marks.end(); ++it)
                if (it->message == TTS_MSG_WORD) got.push_back(*it);
        }
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
