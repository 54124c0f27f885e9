// Clients and servers that die, with the real server program and the
// American English engine: a client killed inside its own TtsUninitialize
// takes no other client's instance with it, and a speech whose server is
// killed still ends with its message.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit_fixture.h"
#include "mgr_test.h"
#include "platform/process.h"
#include "vctts.h"

using namespace mgrtest;

namespace {

using Clock = std::chrono::steady_clock;

using KitRundown = RealEnglishKit<>;

// Four clients open and close instances for a while; beside them six at a
// time kill themselves, most often inside TtsUninitialize. A dead client's
// instance is run down by the server; never another's. VC_STRESS_SECONDS
// makes the run longer by hand.
TEST_F(KitRundown, ClientsKilledInsideTheirUninitializeTakeNoOtherClientsInstance) {
    int seconds = 4;
    if (const char* s = std::getenv("VC_STRESS_SECONDS"); s && std::atoi(s) > 0) seconds = std::atoi(s);
    std::vector<std::unique_ptr<ClientProcess>> live;
    for (int i = 0; i < 4; ++i)
        live.push_back(std::make_unique<ClientProcess>("vcmgr_kit_churn",
                                                       std::vector<std::string>{"live", std::to_string(seconds)}));
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    int killed = 0;
    while (Clock::now() < end) {
        std::vector<std::unique_ptr<ClientProcess>> dying;
        for (int i = 0; i < 6; ++i)
            dying.push_back(std::make_unique<ClientProcess>("vcmgr_kit_churn", std::vector<std::string>{"die"}));
        // Each ends by its own hand; the destructor reaps it.
        for (auto& d : dying) EXPECT_EQ(d->line(), "") << "a dying client says nothing";
        killed += static_cast<int>(dying.size());
    }
    for (auto& c : live) {
        std::vector<std::string> bad;
        std::string l;
        while ((l = c->line()).rfind("bad", 0) == 0) bad.push_back(l);
        EXPECT_TRUE(bad.empty()) << bad.front() << " (and " << bad.size() - 1 << " more)";
        EXPECT_EQ(l.rfind("done ", 0), 0u) << l;
        EXPECT_GT(std::atol(l.c_str() + 5), 0) << "the client got on with its work";
        c->finish();
    }
    EXPECT_GT(killed, 0);
}

std::mutex g_lock;
std::condition_variable g_changed;
std::vector<uint32_t> g_messages;
void onEvent(int32_t, uint32_t message, uintptr_t, intptr_t) {
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_messages.push_back(message);
    }
    g_changed.notify_all();
}

// Killed while an asynchronous speech plays, the server can no longer tell
// the client anything: the speech ends all the same, with its end message.
TEST_F(KitRundown, AnAsynchronousSpeechWhoseServerIsKilledEndsWithItsMessage) {
    setenv("VC_WAVEOUT", "null", 1);
    openAsyncEnglish(&h, &onEvent);
    if (HasFatalFailure()) return;
    const char text[] =
        "This speech goes on for a good while. It has several sentences, and each of them takes some seconds "
        "to say. Nobody cuts it short. The last sentence is here at the end.";
    int32_t reserved = 0;
    ASSERT_EQ(TtsSpeakText(h, 1, text, static_cast<int32_t>(strlen(text)), 0, &reserved), 0);
    auto count = [](uint32_t m) { return std::count(g_messages.begin(), g_messages.end(), m); };
    {
        std::unique_lock<std::mutex> g(g_lock);
        ASSERT_TRUE(g_changed.wait_for(g, std::chrono::seconds(60), [&] { return count(TTS_MSG_WORD) >= 2; }));
        ASSERT_EQ(count(TTS_MSG_SPEAK_END), 0) << "still speaking";
    }
    const pid_t server = plat::findProcess("VCSVR10");
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    const auto killed = Clock::now();
    std::unique_lock<std::mutex> g(g_lock);
    ASSERT_TRUE(g_changed.wait_for(g, std::chrono::seconds(30), [&] { return count(TTS_MSG_SPEAK_END) > 0; }))
        << "the speech never ended";
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - killed).count(), 2.0)
        << "the end came within 2 s of the server's death";
}

}  // namespace
