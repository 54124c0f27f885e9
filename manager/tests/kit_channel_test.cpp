// Speaking with the real server program and the American English engine
// across processes and at their ends: channel rules between clients, a
// stop right after an asynchronous speak, and clients that leave while
// they speak.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "english_kit.h"
#include "mgr_test.h"
#include "vctts.h"

using namespace mgrtest;

namespace {

const char kLongText[] =
    "The first sentence is here and it is long. The second one follows it closely. Then comes a third "
    "sentence of this text. A fourth one is spoken next. The fifth sentence closes the text.";
constexpr int32_t kAsync = 512;
constexpr int32_t kSpeakInterrupts = 4;

std::atomic<int> g_words{0};
void onEvent(int32_t, uint32_t message, uintptr_t, intptr_t) {
    if (message == TTS_MSG_WORD) ++g_words;
}

struct KitChannels : EnglishKit {
    void SetUp() override {
        if (!std::ifstream(std::string(VC_BIN_DIR) + "/ini/enu11.ini").good())
            GTEST_SKIP() << "the American English voice data was not built";
        // Speech at the pace of a real device, for the other processes too.
        setenv("VC_WAVEOUT", "null", 1);
        EnglishKit::SetUp();
    }
};

// A speaker of another process that may not be interrupted keeps its
// channel against a speak of type 4: -33 at once, and it still speaks. Made
// interruptible, it gives the channel up to the same speak.
TEST_F(KitChannels, ASpeakerOfAnotherProcessKeepsItsChannelUnlessItMayBeInterrupted) {
    ASSERT_EQ(TtsSetSystemMode(h, kSpeakInterrupts), 0);
    int32_t reserved = 0;
    {
        // Paused once it plays, the holder keeps the channel until it ends.
        ClientProcess holder("vcmgr_kit_speaker", {"hold", "3"});
        ASSERT_EQ(holder.line(), "speaking 0 0");
        EXPECT_EQ(TtsSpeakText(h, 3, "Let me speak.", 13, 0, &reserved), TTS_ERR_DEVICE_BUSY);
        ASSERT_TRUE(holder.say("status"));
        EXPECT_EQ(holder.line(), "status 0") << "the holder's speech goes on";
        holder.finish();
    }
    {
        ClientProcess holder("vcmgr_kit_speaker", {"hold", "3", "interruptible"});
        ASSERT_EQ(holder.line(), "speaking 0 0");
        EXPECT_EQ(TtsSpeakText(h, 3, "Let me speak.", 13, 0, &reserved), 0);
        ASSERT_TRUE(holder.say("status"));
        EXPECT_EQ(holder.line(), "status 1") << "the holder was stopped";
        holder.finish();
    }
}

// A stop right after an asynchronous speak, before its playback has begun,
// stops it: the instance is free when the stop returns, and the speech did
// not play on.
TEST_F(KitChannels, AStopRightAfterAnAsynchronousSpeakStopsIt) {
    ASSERT_EQ(TtsSetSystemMode(h, kAsync), 0);
    ASSERT_EQ(TtsSetCallback(h, 0x10, &onEvent), 0);
    int32_t reserved = 0;
    for (int i = 0; i < 5; ++i) {
        g_words = 0;
        ASSERT_EQ(TtsSpeakText(h, 1, kLongText, static_cast<int32_t>(sizeof kLongText - 1), 0, &reserved), 0);
        ASSERT_EQ(TtsStopSpeech(h, 0), 0);
        EXPECT_EQ(TtsGetInstanceStatus(h), 1);
        EXPECT_LT(g_words.load(), 10) << "the text has 36 words";
    }
    // The instance speaks again afterwards.
    ASSERT_EQ(TtsSetSystemMode(h, 0), 0);
    setenv("VC_WAVEOUT", "null:50", 1);
    EXPECT_EQ(TtsSpeakText(h, 1, "Hello.", 6, 0, &reserved), 0);
}

// Clients that end while they speak (stopped and closed, closed only, or
// neither) end cleanly, every one of them.
TEST_F(KitChannels, ClientsThatLeaveWhileTheySpeakEndCleanly) {
    constexpr int kClients = 200, kAtOnce = 16;
    const std::string program = testProgram("vcmgr_kit_speaker");
    int crashed = 0, failed = 0;
    for (int first = 0; first < kClients; first += kAtOnce) {
        std::vector<pid_t> children;
        for (int i = first; i < first + kAtOnce && i < kClients; ++i) {
            // A channel of its own, so that none waits for another.
            const std::string variant = std::to_string(i % 3), channel = std::to_string(1 + i % kAtOnce);
            const pid_t pid = fork();
            if (pid == 0) {
                execl(program.c_str(), program.c_str(), "exit", variant.c_str(), channel.c_str(),
                      static_cast<char*>(nullptr));
                _exit(127);
            }
            ASSERT_GT(pid, 0);
            children.push_back(pid);
        }
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            if (WIFSIGNALED(status)) ++crashed;
            else if (WEXITSTATUS(status) != 0) ++failed;
        }
    }
    EXPECT_EQ(crashed, 0);
    EXPECT_EQ(failed, 0);
}

}  // namespace
