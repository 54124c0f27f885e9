// Calling the library from inside its own callbacks, with the real server
// program and the American English engine: every call answers at once
// (taking effect once the handler returns, or with a code), and the
// instance is left idle or speaking what was asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit_fixture.h"
#include "mgr_test.h"
#include "vctts.h"

using namespace mgrtest;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(60);

// Two sentences; a bookmark opens the second.
const char kText[] = "One two three four five six. \x1bN5Seven eight nine ten eleven.";
const char kPlain[] = "Done now.";

enum class Call { Stop, StopEx, Pause, PauseEx, Resume, ResumeEx, Uninitialize, Speak, GenPcm };
constexpr std::array kCalls{Call::Stop,   Call::StopEx,       Call::Pause, Call::PauseEx, Call::Resume,
                            Call::ResumeEx, Call::Uninitialize, Call::Speak, Call::GenPcm};
const char* nameOf(Call c) {
    static const char* names[] = {"TtsStopSpeech",   "TtsStopSpeechEx",   "TtsPauseSpeech",
                                  "TtsPauseSpeechEx", "TtsResumeSpeech",   "TtsResumeSpeechEx",
                                  "TtsUninitialize",  "TtsSpeakText",      "TtsGenPcmBuf"};
    return names[static_cast<int>(c)];
}
constexpr std::array<uint32_t, 5> kTriggers{TTS_MSG_WORD, TTS_MSG_BOOKMARK, TTS_MSG_PAUSED, TTS_MSG_RESUMED,
                                            TTS_MSG_SPEAK_END};

// One instance running the cases, and what its callback saw.
struct Runner {
    int32_t h = 0;
    int32_t channel = 1;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint32_t> messages;
    uint32_t trigger = 0;
    Call call = Call::Stop;
    bool fired = false, returned = false;
    int32_t result = 0;
    double seconds = 0;
    std::vector<uint8_t> pcm = std::vector<uint8_t>(4000);

    int32_t invoke() {
        int32_t reserved = 0, bytes = 0, last = 0;
        switch (call) {
        case Call::Stop: return TtsStopSpeech(h, 0);
        case Call::StopEx: return TtsStopSpeechEx(h, 0, 2, 1);
        case Call::Pause: return TtsPauseSpeech(h, 0);
        case Call::PauseEx: return TtsPauseSpeechEx(h, 0, 2, 1);
        case Call::Resume: return TtsResumeSpeech(h, 0);
        case Call::ResumeEx: return TtsResumeSpeechEx(h, 0, 1, 1, 1);
        case Call::Uninitialize: return TtsUninitialize(h);
        case Call::Speak:
            return TtsSpeakText(h, channel, kPlain, static_cast<int32_t>(strlen(kPlain)), 0, &reserved);
        case Call::GenPcm:
            return TtsGenPcmBuf(h, "Hello.", 6, 0, 0, static_cast<int32_t>(pcm.size()), pcm.data(), &bytes, &last);
        }
        return 0;
    }
    size_t count(uint32_t message) {
        std::lock_guard<std::mutex> g(lock);
        return static_cast<size_t>(std::count(messages.begin(), messages.end(), message));
    }
    template <class P>
    bool await(P done) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, kPatience, done);
    }
    bool awaitCount(uint32_t message, size_t n) {
        return await([&] { return static_cast<size_t>(std::count(messages.begin(), messages.end(), message)) >= n; });
    }
};

std::mutex g_runnersLock;
std::map<int32_t, Runner*> g_runners;

void onEvent(int32_t h, uint32_t message, uintptr_t, intptr_t) {
    Runner* r = nullptr;
    {
        std::lock_guard<std::mutex> g(g_runnersLock);
        auto it = g_runners.find(h);
        if (it != g_runners.end()) r = it->second;
    }
    if (!r) return;
    bool fire = false;
    {
        std::lock_guard<std::mutex> g(r->lock);
        r->messages.push_back(message);
        if (!r->fired && message == r->trigger) r->fired = fire = true;
    }
    r->changed.notify_all();
    if (!fire) return;
    const auto t0 = Clock::now();
    const int32_t result = r->invoke();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    {
        std::lock_guard<std::mutex> g(r->lock);
        r->result = result;
        r->seconds = seconds;
        r->returned = true;
    }
    r->changed.notify_all();
}

// Opens the runner's instance: English, asynchronous, every event to the callback.
// Nothing is raised before the runner is known: it has not spoken yet.
void open(Runner& r) {
    openAsyncEnglish(&r.h, &onEvent);
    if (::testing::Test::HasFatalFailure()) return;
    std::lock_guard<std::mutex> g(g_runnersLock);
    g_runners[r.h] = &r;
}

// Only while the id is still the runner's own: a runner closes its instance
// from a handler and forgets it later, and meanwhile another runner may have
// opened an instance that took the same id.
void forget(Runner& r) {
    std::lock_guard<std::mutex> g(g_runnersLock);
    auto it = g_runners.find(r.h);
    if (it != g_runners.end() && it->second == &r) g_runners.erase(it);
}

bool awaitFree(int32_t h, bool resume) {
    const auto deadline = Clock::now() + kPatience;
    while (TtsGetInstanceStatus(h) != 1) {
        if (Clock::now() > deadline) return false;
        // A pause the case asked for is let go from here.
        if (resume) TtsResumeSpeech(h, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Speaks the text and brings about the trigger's event; false when the
// speech ended before it came (the machine was too slow for the pause asked).
bool provoke(Runner& r, Call call, uint32_t trigger) {
    {
        std::lock_guard<std::mutex> g(r.lock);
        r.messages.clear();
        r.trigger = trigger;
        r.call = call;
        r.fired = r.returned = false;
    }
    int32_t reserved = 0;
    EXPECT_EQ(TtsSpeakText(r.h, r.channel, kText, static_cast<int32_t>(strlen(kText)), 0, &reserved), 0);
    if (trigger == TTS_MSG_PAUSED || trigger == TTS_MSG_RESUMED) {
        EXPECT_TRUE(r.awaitCount(TTS_MSG_WORD, 1));
        if (trigger == TTS_MSG_PAUSED) {
            TtsPauseSpeechEx(r.h, 0, 2, 2);
        } else if (TtsPauseSpeech(r.h, 0) == 0) {
            TtsResumeSpeech(r.h, 0);
        }
    }
    const bool ended = r.await([&] {
        return r.returned || (trigger != TTS_MSG_SPEAK_END && !r.fired &&
                              std::count(r.messages.begin(), r.messages.end(), TTS_MSG_SPEAK_END) > 0);
    });
    EXPECT_TRUE(ended) << "the event came, or the speech ended";
    std::lock_guard<std::mutex> g(r.lock);
    return r.returned;
}

// One case: the call from inside the handler of the trigger's event.
void runCase(Runner& r, Call call, uint32_t trigger) {
    SCOPED_TRACE(std::string(nameOf(call)) + " from the handler of " + std::to_string(trigger) + " on channel " +
                 std::to_string(r.channel));
    int32_t reserved = 0;
    bool provoked = false;
    for (int attempt = 0; attempt < 5 && !provoked && !::testing::Test::HasFatalFailure(); ++attempt) {
        provoked = provoke(r, call, trigger);
        if (!provoked) {
            ASSERT_TRUE(awaitFree(r.h, true));
        }
    }
    ASSERT_TRUE(provoked) << "the event never came";
    int32_t result;
    double seconds;
    {
        std::lock_guard<std::mutex> g(r.lock);
        result = r.result;
        seconds = r.seconds;
    }
    EXPECT_LT(seconds, 1.0) << "returned within a second";
    // Success, or a code that names why not.
    EXPECT_TRUE(result == 0 || result == TTS_ERR_NOT_NOW || result == TTS_ERR_NOT_IN_STATUS ||
                result == TTS_ERR_OUT_OF_RANGE)
        << result;

    const bool paused = call == Call::Pause || call == Call::PauseEx || trigger == TTS_MSG_PAUSED;
    if (call == Call::Uninitialize && result == 0) {
        // Closed from its end's handler: a new instance carries on.
        forget(r);
        open(r);
    } else {
        if (call == Call::GenPcm && result == 0) {
            int32_t bytes = 0, flag = 0, n = 0;
            while (TtsGenNextPcmBuf(r.h, static_cast<int32_t>(r.pcm.size()), r.pcm.data(), 0, &bytes, &flag) == 0)
                ASSERT_LT(++n, 10000);
        }
        ASSERT_TRUE(awaitFree(r.h, paused)) << "the instance ends up idle";
    }
    const bool speaking = trigger != TTS_MSG_SPEAK_END;
    if (result == 0 && speaking && call == Call::StopEx) {
        EXPECT_TRUE(r.awaitCount(TTS_MSG_STOPPED, 1)) << "the stop ends with its message";
    }
    // Every speech ends with its message: the one the case spoke, and the
    // one its end's handler started.
    const size_t ends = 1 + (call == Call::Speak && result == 0 ? 1 : 0);
    EXPECT_TRUE(r.awaitCount(TTS_MSG_SPEAK_END, ends)) << "the speech ended with its message";

    // A plain speak afterwards.
    {
        std::lock_guard<std::mutex> g(r.lock);
        r.trigger = 0;
    }
    ASSERT_EQ(TtsSpeakText(r.h, r.channel, kPlain, static_cast<int32_t>(strlen(kPlain)), 0, &reserved), 0);
    EXPECT_TRUE(r.awaitCount(TTS_MSG_SPEAK_END, ends + 1)) << "a plain speak afterwards plays to its end";
    ASSERT_TRUE(awaitFree(r.h, false));
}

void runTable(Runner& r) {
    for (uint32_t trigger : kTriggers)
        for (Call call : kCalls) {
            runCase(r, call, trigger);
            if (::testing::Test::HasFatalFailure()) return;
        }
}

struct KitCallbacks : RealEnglishKit<> {
    void SetUp() override {
        RealEnglishKit::SetUp();
        // The paced device, many times faster than real time.
        setenv("VC_WAVEOUT", "null:25", 1);
    }
};

TEST_F(KitCallbacks, EveryCallFromEveryHandlerAnswersAtOnceAndLeavesTheInstanceUsable) {
    Runner r;
    open(r);
    if (HasFatalFailure()) return;
    runTable(r);
    forget(r);
    TtsUninitialize(r.h);
}

TEST_F(KitCallbacks, FourInstancesRunTheTableAtOnceOnChannelsOfTheirOwn) {
    std::array<Runner, 4> runners;
    for (size_t i = 0; i < runners.size(); ++i) {
        runners[i].channel = static_cast<int32_t>(i + 1);
        open(runners[i]);
        if (HasFatalFailure()) return;
    }
    std::vector<std::thread> threads;
    for (Runner& r : runners) threads.emplace_back([&r] { runTable(r); });
    for (std::thread& t : threads) t.join();
    for (Runner& r : runners) {
        forget(r);
        TtsUninitialize(r.h);
    }
}

}  // namespace

namespace {

// Text appended beyond what a speech takes is refused with its own code,
// and the speech under way plays to its end untouched: the words heard are
// those of a speech nothing was appended to.
TEST_F(KitCallbacks, AppendingTooMuchIsRefusedAndTheSpeechEndsWhole) {
    Runner r;
    open(r);
    if (HasFatalFailure()) return;
    int32_t reserved = 0;
    auto speak = [&](const std::vector<std::string>& appends, std::vector<int32_t>* results) {
        {
            std::lock_guard<std::mutex> g(r.lock);
            r.messages.clear();
            r.trigger = 0;
        }
        EXPECT_EQ(TtsSpeakText(r.h, r.channel, kText, static_cast<int32_t>(strlen(kText)), 0, &reserved), 0);
        if (!appends.empty()) {
            EXPECT_TRUE(r.awaitCount(TTS_MSG_WORD, 1));
        }
        for (const std::string& a : appends)
            results->push_back(TtsAppendText(r.h, a.data(), static_cast<int32_t>(a.size())));
        EXPECT_TRUE(r.awaitCount(TTS_MSG_SPEAK_END, 1));
        EXPECT_TRUE(awaitFree(r.h, false));
        return r.count(TTS_MSG_WORD);
    };
    std::vector<int32_t> none;
    const size_t whole = speak({}, &none);
    ASSERT_GT(whole, 5u);
    std::string big;
    for (size_t i = 0; big.size() < (4u << 20); ++i) big += "word" + std::to_string(i % 100) + " ";
    std::vector<int32_t> results;
    const size_t heard = speak({big.substr(0, 1u << 20), big.substr(0, 4u << 20)}, &results);
    EXPECT_EQ(results, (std::vector<int32_t>{TTS_ERR_FILE_TOO_LARGE, TTS_ERR_FILE_TOO_LARGE}));
    EXPECT_EQ(heard, whole) << "the speech under way is untouched";
    TtsErrInfo info{};
    ASSERT_EQ(TtsGetLastErrMsg(r.h, &info), 0);
    EXPECT_EQ(info.code, TTS_ERR_FILE_TOO_LARGE);
    EXPECT_STREQ(info.message, "Not enough space !");
    forget(r);
    TtsUninitialize(r.h);
}

}  // namespace

namespace {

// An instance closed from the handler of its speech's end, while its speak
// thread has yet to finish, and a new instance that takes its id at once:
// the new one is closed from another instance's handler, and the old
// thread still finishing is not taken for speech of the new one.
struct Reuse {
    std::mutex lock;
    std::condition_variable changed;
    int32_t first = 0, second = 0;  // the instance closed, the other that speaks
    int32_t closedFirst = 1, opened = 1, reused = 0, closedReused = 1;
    bool reopened = false, tried = false, done = false;
};
Reuse* g_reuse = nullptr;

void onReuseEvent(int32_t h, uint32_t message, uintptr_t, intptr_t) {
    if (!g_reuse || message != TTS_MSG_SPEAK_END) return;
    Reuse& u = *g_reuse;
    if (h == u.first) {
        {
            std::lock_guard<std::mutex> g(u.lock);
            if (u.reopened) return;
            u.reopened = true;
        }
        const int32_t closed = TtsUninitialize(h);
        TtsSysInfo info{};
        int32_t reused = 0;
        const int32_t opened = closed == 0 ? TtsInitialize(&reused, 0, &info) : 1;
        {
            std::lock_guard<std::mutex> g(u.lock);
            u.closedFirst = closed;
            u.opened = opened;
            u.reused = reused;
        }
        // The other instance's end, while this thread is still in its handler.
        int32_t reserved = 0;
        if (opened == 0 && TtsSpeakText(u.second, 2, kPlain, static_cast<int32_t>(strlen(kPlain)), 0, &reserved) == 0) {
            std::unique_lock<std::mutex> g(u.lock);
            u.changed.wait_for(g, kPatience, [&] { return u.tried; });
        }
        {
            std::lock_guard<std::mutex> g(u.lock);
            u.done = true;
        }
        u.changed.notify_all();
        return;
    }
    if (h == u.second) {
        int32_t reused;
        {
            std::lock_guard<std::mutex> g(u.lock);
            if (!u.reopened || u.tried || u.reused == 0) return;
            reused = u.reused;
        }
        const int32_t r = TtsUninitialize(reused);
        {
            std::lock_guard<std::mutex> g(u.lock);
            u.closedReused = r;
            u.tried = true;
        }
        u.changed.notify_all();
    }
}

TEST_F(KitCallbacks, AnIdTakenAgainWhileItsOldSpeakThreadFinishesIsFree) {
    Reuse u;
    g_reuse = &u;
    // The speaker opens first, so that the id given back is the lowest free.
    openAsyncEnglish(&u.second, &onReuseEvent);
    if (HasFatalFailure()) return;
    openAsyncEnglish(&u.first, &onReuseEvent);
    if (HasFatalFailure()) return;
    const int32_t first = u.first;
    int32_t reserved = 0;
    ASSERT_EQ(TtsSpeakText(first, 1, kPlain, static_cast<int32_t>(strlen(kPlain)), 0, &reserved), 0);
    {
        std::unique_lock<std::mutex> g(u.lock);
        ASSERT_TRUE(u.changed.wait_for(g, kPatience, [&] { return u.done; }));
    }
    EXPECT_EQ(u.closedFirst, 0);
    EXPECT_EQ(u.opened, 0);
    EXPECT_EQ(u.reused, first) << "the id is given again";
    EXPECT_TRUE(u.tried);
    EXPECT_EQ(u.closedReused, 0) << "the new instance has no speech to wait for";
    ASSERT_TRUE(awaitFree(u.second, false));
    if (u.closedReused != 0 && u.reused != 0) TtsUninitialize(u.reused);
    TtsUninitialize(u.second);
    g_reuse = nullptr;
}

}  // namespace
