// The player with the real speech server program, the American English
// engine and its voice: a sentence plays and its words come in text order.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "mgr_test.h"
#include "notify.h"
#include "platform/shm.h"
#include "platform/sync.h"
#include "player.h"
#include "player_server.h"

using namespace vcmgr;

namespace {

// One word event as the callback saw it: the text and PCM positions copied from its record, and
// the play position the player reported when the event arrived.
struct Word {
    int32_t textPos, pcmPos, playPos;
};
// Guards g_words and g_firstBuffers, which onEvent fills on the callback's thread and the test
// reads after the speak call.
std::mutex g_lock;
std::vector<Word> g_words;
int g_firstBuffers = 0;

// Counts first-buffer events; for a word event with a record it also asks the player for its play
// position, so the test can check the word was raised only once its audio had played.
void onEvent(int32_t instance, uint32_t message, uintptr_t, intptr_t lParam) {
    std::lock_guard<std::mutex> g(g_lock);
    if (message == TTS_MSG_FIRST_BUFFER) ++g_firstBuffers;
    if (message != TTS_MSG_WORD || !lParam) return;
    const auto* r = reinterpret_cast<const TtsMrkRecordEx*>(lParam);
    g_words.push_back({r->textPos, r->pcmPos, vcmgr::TtsCliGetPlayPos(instance)});
}


TEST(MgrPlayerRealServer, WordsOfASentenceRaiseTheirEventsInTextOrder) {
    // The voice's ini file stands for the built voice data; without it the server could not speak
    // English, so the test skips instead of failing.
    if (!std::ifstream(std::string(VC_BIN_DIR) + "/ini/enu11.ini").good())
        GTEST_SKIP() << "the American English voice data was not built";
    vctest::TestEnv env;
    for (const char* module : {"VCENUC10", "VCENUG10", "VCENUT10", "VCDCT10", "VCENU1F1"}) mgrtest::registerModule(module);
    // Sends audio to the null device, so the test runs without a sound card.
    setenv("VC_WAVEOUT", "null:20", 1);
    auto server = mgrtest::startPlayerServer();
    ASSERT_NE(server, nullptr);
    vcrpc::ContextHandle ctx;
    int32_t id = 0;
    TtsSysInfo info{};
    // Initialize, engine selection and callback registration must each answer 0 before the speak
    // call can start.
    ASSERT_EQ(server->call<svrif::TtsServInitialize>(&ctx, &id, 0, &info).value, 0);
    ASSERT_EQ(server->call<svrif::TtsServSelectEngine>(id, 1, 0).value, 0);
    ASSERT_EQ(server->call<svrif::TtsServSetCallback>(id, 0x1FFF, callbackToken(&onEvent)).value, 0);

    const std::string text = "Hello world, this is the player speaking.";
    const int32_t r = mgrtest::speakWithPlayer(server, id, text);
    // The server is shut down and the variable unset before any check, so a failed check cannot
    // leave the server running or the setting behind for other tests.
    EXPECT_EQ(server->call<svrif::TtsServUninitialize>(&ctx).value, 0);
    mgrtest::endStartedServer();
    unsetenv("VC_WAVEOUT");

    EXPECT_EQ(r, 0);
    std::lock_guard<std::mutex> g(g_lock);
    EXPECT_EQ(g_firstBuffers, 1);
    ASSERT_GE(g_words.size(), 5u);
    for (size_t i = 0; i < g_words.size(); ++i) {
        // textPos is clamped at 0 before substr, so a negative position cannot throw.
        std::printf("word %zu at text %d: \"%s\", PCM byte %d, heard at %d\n", i, g_words[i].textPos,
                    text.substr(static_cast<size_t>(std::max(g_words[i].textPos, 0)), 6).c_str(), g_words[i].pcmPos,
                    g_words[i].playPos);
        // A word raised before its audio played would have a play position below its PCM position.
        EXPECT_GE(g_words[i].playPos, g_words[i].pcmPos);
        if (i == 0) continue;
        EXPECT_GT(g_words[i].textPos, g_words[i - 1].textPos) << i;
        EXPECT_GT(g_words[i].pcmPos, g_words[i - 1].pcmPos) << i;
    }
}

}  // namespace
