// The turns of an engine stage: work handed in by many threads runs once
// each, one piece at a time and while the stage is held, and its caller goes
// on only once it has run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "server/named_semaphore.h"
#include "server/stage_turns.h"
#include "vc_test_env.h"

namespace {

constexpr const char* kStage = "TTS Turns Test";

// The stage as the system object makes it: created taken, released once.
struct Stage {
    CNamedSemaphore creator{0, 10, kStage, nullptr};
    Stage() { EXPECT_TRUE(creator.IsValid() && creator.Release(1, nullptr)); }
};

TEST(StageTurns, TheStageIsHeldWhileTheWorkRunsAndGivenBackAfter) {
    vctest::TestEnv env;
    Stage stage;
    CNamedSemaphore mine(kStage, 0, false), other(kStage, 0, false);
    bool ran = false, heldInside = false;
    EXPECT_TRUE(CStageTurns::For(kStage).Run(mine, [&] {
        ran = true;
        heldInside = !other.Wait(0);
    }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(heldInside);
    ASSERT_TRUE(other.Wait(0));
    EXPECT_TRUE(other.Release(1, nullptr));
}

TEST(StageTurns, WorkOfManyThreadsRunsOnceEachOnePieceAtATime) {
    vctest::TestEnv env;
    Stage stage;
    CStageTurns& turns = CStageTurns::For(kStage);
    constexpr int kThreads = 8, kRounds = 300;
    std::atomic<int> inside{0}, most{0}, runs{0};
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            CNamedSemaphore handle(kStage, 0, false);
            for (int round = 0; round < kRounds; ++round) {
                int result = -1;
                const bool ok = turns.Run(handle, [&] {
                    const int n = ++inside;
                    int seen = most.load();
                    while (n > seen && !most.compare_exchange_weak(seen, n)) {
                    }
                    ++runs;
                    result = t * kRounds + round;
                    --inside;
                });
                // The work ran, perhaps on another thread, before the call came back.
                if (!ok || result != t * kRounds + round) ++wrong[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(runs.load(), kThreads * kRounds);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << t;
}

TEST(StageTurns, AHandleThatCannotTakeTheStageRunsNothingAndLeavesTheTurnsWhole) {
    vctest::TestEnv env;
    Stage stage;
    CStageTurns& turns = CStageTurns::For(kStage);
    CNamedSemaphore closed(nullptr, 0, false), open(kStage, 0, false);
    bool ran = false;
    EXPECT_FALSE(turns.Run(closed, [&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(turns.Run(open, [&] { ran = true; }));
    EXPECT_TRUE(ran);
}

}  // namespace
