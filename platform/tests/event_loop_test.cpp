/*
 * Tests plat::EventLoop: timers on an injected clock, resetting and killing timers, posts from
 * several threads, waking run() after the clock moves, and close signals. SteppedClock lets a test
 * set the time directly, so each runPending fires exactly the timers due at that moment.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/event_loop.h"

namespace {

struct SteppedClock {
    // Atomic because one test steps the time from another thread while run() reads it.
    std::atomic<int64_t> now{1000};
    plat::EventLoop::Clock fn() {
        return [this] { return now.load(); };
    }
};

TEST(EventLoop, TimersFireEachPeriodOnASteppedClock) {
    SteppedClock c;
    plat::EventLoop loop(c.fn());
    std::vector<int> fired;
    loop.setTimer(1, 100, [&] { fired.push_back(1); });
    loop.setTimer(2, 30, [&] { fired.push_back(2); });
    struct Step {
        int64_t to;
        std::vector<int> expect;
    } steps[] = {
        {1029, {}}, {1030, {2}}, {1059, {}}, {1060, {2}}, {1099, {2}}, {1100, {1}},
        // a long stall fires each timer once (earliest due first), then its period runs from now
        {1500, {2, 1}}, {1529, {}}, {1530, {2}},
    };
    for (const Step& s : steps) {
        c.now = s.to;
        fired.clear();
        // runPending reports true even when no timer fires; it reports false only once the loop
        // has quit.
        EXPECT_TRUE(loop.runPending());
        EXPECT_EQ(fired, s.expect) << "at " << s.to;
    }
}

TEST(EventLoop, SettingATimerAgainRestartsItsPeriodAndKillStopsIt) {
    SteppedClock c;
    plat::EventLoop loop(c.fn());
    int a = 0, b = 0, self = 0;
    loop.setTimer(7, 100, [&] { ++a; });
    loop.setTimer(8, 100, [&] { ++b; });
    c.now = 1050;
    // Reset at 1050, so timer 7 is next due at 1150, not 1100, and only the new callback runs.
    loop.setTimer(7, 100, [&] { a += 10; });  // new period and new callback
    loop.killTimer(8);
    c.now = 1100;
    loop.runPending();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    c.now = 1150;
    loop.runPending();
    EXPECT_EQ(a, 10);
    // a callback may kill its own timer
    loop.setTimer(9, 10, [&] {
        ++self;
        loop.killTimer(9);
    });
    c.now = 1160;
    loop.runPending();
    c.now = 1170;
    loop.runPending();
    EXPECT_EQ(self, 1);
}

TEST(EventLoop, PostsFromFourThreadsRunInOrderUntilQuit) {
    plat::EventLoop loop;
    constexpr int kThreads = 4, kPosts = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) loop.post([&, t, i] { seen[t].push_back(i); });
        });
    std::thread closer([&] {
        for (auto& th : threads) th.join();
        // Posted after every thread is joined, so the quit queues behind all 2000 posts. Only the
        // order within each thread is checked.
        loop.post([&] { loop.quit(7); });
    });
    EXPECT_EQ(loop.run(), 7);
    closer.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), size_t(kPosts));
        for (int i = 0; i < kPosts; ++i) EXPECT_EQ(seen[t][i], i);
    }
    // After quit, runPending reports false.
    EXPECT_FALSE(loop.runPending());
}

TEST(EventLoop, RunWakesForATimerWhenTheClockIsStepped) {
    SteppedClock c;
    plat::EventLoop loop(c.fn());
    loop.setTimer(1, 5000, [&] { loop.quit(3); });
    std::thread stepper([&] {
        c.now += 5000;
        // The step may happen before or after run() starts waiting; wake makes run() check the
        // timers again.
        loop.wake();
    });
    EXPECT_EQ(loop.run(), 3);
    stepper.join();
}

TEST(EventLoop, CloseSignalsRunTheCloseHandler) {
    struct sigaction before{};
    // Keeps the earlier SIGTERM disposition so it can be compared once both loops are gone.
    sigaction(SIGTERM, nullptr, &before);
    {
        plat::EventLoop loop;
        loop.catchCloseSignals();
        int closes = 0;
        loop.setCloseHandler([&] {
            ++closes;
            loop.quit(closes);
        });
        std::thread([] { kill(getpid(), SIGTERM); }).join();
        EXPECT_EQ(loop.run(), 1);
        EXPECT_EQ(closes, 1);
    }
    {
        // without a handler, closing quits with 0
        plat::EventLoop loop;
        loop.catchCloseSignals();
        // With no close handler, the signal quits the loop with 0 before run() starts, so
        // runPending already reports false.
        raise(SIGINT);
        EXPECT_FALSE(loop.runPending());
        EXPECT_EQ(loop.run(), 0);
    }
    // the loop gives the signals back when it goes
    struct sigaction after{};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
