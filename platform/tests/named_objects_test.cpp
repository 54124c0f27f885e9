#include <sys/mman.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "fork_child.h"
#include "platform/shm.h"
#include "platform/sync.h"
#include "vc_test_env.h"

namespace {

using Tell = std::function<void(char)>;

// True once the thread sleeps in the kernel on a futex (looked at for ten
// seconds at most).
bool sleepsOnFutex(pid_t pid, pid_t tid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall";
    const std::string futex = std::to_string(SYS_futex) + " ";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        if (line.rfind(futex, 0) == 0) return true;
        std::this_thread::yield();
    }
    return false;
}

TEST(NamedSemaphore, OneHolderKilledIsFreeAgain) {
    vctest::TestEnv env;
    // made before the fork: the child must not share this process's hold
    plat::NamedSemaphore s("TtsDevice_1", 1);
    ASSERT_TRUE(s.valid()) << s.error();
    vctest::Child holder([](const Tell& tell) -> int {
        plat::NamedSemaphore s("TtsDevice_1", 1);
        tell(s.wait(0) ? 'y' : 'n');
        vctest::pauseForever();
    });
    ASSERT_EQ(holder.heard(), 'y');
    EXPECT_FALSE(s.wait(20));  // a time-out ends the wait
    holder.kill();
    EXPECT_TRUE(s.wait(5000));
}

TEST(NamedSemaphore, EightProcessesNeverSeeTwoHolders) {
    vctest::TestEnv env;
    // Counters visible to every child: how many hold now, and the most ever.
    void* mem = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    auto* inside = new (mem) std::atomic<int>(0);
    auto* most = new (static_cast<char*>(mem) + 64) std::atomic<int>(0);
    std::vector<std::unique_ptr<vctest::Child>> children;
    for (int i = 0; i < 8; ++i)
        children.push_back(std::make_unique<vctest::Child>([&](const Tell&) -> int {
            plat::NamedSemaphore s("TtsDevice_7", 1);
            for (int n = 0; n < 200; ++n) {
                if (!s.wait(30000)) return 1;
                int now = ++*inside;
                int seen = most->load();
                while (now > seen && !most->compare_exchange_weak(seen, now)) {
                }
                --*inside;
                if (!s.release()) return 2;
            }
            return 0;
        }));
    for (auto& c : children) EXPECT_EQ(c->wait(), 0);
    EXPECT_EQ(most->load(), 1);
    munmap(mem, 4096);
}

// A wait without a deadline sleeps in the kernel: it must still wake when
// the holder dies, and threads of one process must still exclude each other
// while any of them gives the unit back.
TEST(NamedSemaphore, WaitWithoutDeadlineWakesOnAHoldersDeathAndExcludesThreads) {
    vctest::TestEnv env;
    plat::NamedSemaphore s("TtsDevice_9", 1);
    ASSERT_TRUE(s.valid()) << s.error();
    vctest::Child holder([](const Tell& tell) -> int {
        plat::NamedSemaphore s("TtsDevice_9", 1);
        tell(s.wait(0) ? 'y' : 'n');
        vctest::pauseForever();
    });
    ASSERT_EQ(holder.heard(), 'y');
    std::atomic<bool> got{false};
    std::thread waiter([&] { got = s.wait(plat::kWaitForever); });
    holder.kill();
    waiter.join();
    ASSERT_TRUE(got);
    EXPECT_FALSE(plat::NamedSemaphore("TtsDevice_9", 1).wait(0));
    // handed to another thread, which gives it back
    std::thread([&] { EXPECT_TRUE(s.release()); }).join();

    std::atomic<int> inside{0}, most{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            plat::NamedSemaphore mine("TtsDevice_9", 1);
            for (int n = 0; n < 300; ++n) {
                if (!mine.wait(plat::kWaitForever)) ++failed;
                const int now = ++inside;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                --inside;
                if (!mine.release()) ++failed;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(most.load(), 1);
    EXPECT_TRUE(s.wait(0));
    EXPECT_FALSE(s.release() && s.release());
}

TEST(NamedSemaphore, CapacityTwoAdmitsExactlyTwo) {
    vctest::TestEnv env;
    plat::NamedSemaphore a("stage", 2), b("stage", 2);
    ASSERT_TRUE(a.valid()) << a.error();
    EXPECT_TRUE(a.wait(0));
    EXPECT_TRUE(b.wait(0));
    EXPECT_FALSE(a.wait(10));
    vctest::Child other([](const Tell&) -> int { return plat::NamedSemaphore("stage", 2).wait(0) ? 1 : 0; });
    EXPECT_EQ(other.wait(), 0);
    // a unit taken by one thread is given back by another, and wakes a waiter
    bool third = false;
    std::thread waiter([&] { third = b.wait(plat::kWaitForever); });
    std::thread([&] { EXPECT_TRUE(a.release()); }).join();
    waiter.join();
    EXPECT_TRUE(third);
    // two held, so two releases, and no more
    EXPECT_TRUE(a.release());
    EXPECT_TRUE(a.release());
    EXPECT_FALSE(b.release());
    EXPECT_TRUE(a.wait(0));
    EXPECT_TRUE(a.wait(0));
    EXPECT_FALSE(a.wait(0));
}

// Units are taken back from a holder that died, never from one that lives,
// whether the waiter looks once or sleeps until the death.
TEST(NamedSemaphore, AKilledHoldersUnitComesBackAndALiveHoldersStays) {
    vctest::TestEnv env;
    for (int32_t timeout : {0, plat::kWaitForever}) {
        SCOPED_TRACE(timeout);
        plat::NamedSemaphore s("TtsDevice_2", 2);
        ASSERT_TRUE(s.valid()) << s.error();
        auto holder = [](const Tell& tell) -> int {
            plat::NamedSemaphore s("TtsDevice_2", 2);
            tell(s.wait(0) ? 'y' : 'n');
            vctest::pauseForever();
        };
        vctest::Child living(holder), dying(holder);
        ASSERT_EQ(living.heard(), 'y');
        ASSERT_EQ(dying.heard(), 'y');
        EXPECT_FALSE(s.wait(0));
        if (timeout == 0) {
            dying.kill();
            EXPECT_TRUE(s.wait(0));
        } else {
            std::atomic<bool> got{false};
            std::thread waiter([&] { got = s.wait(timeout); });
            dying.kill();
            waiter.join();
            EXPECT_TRUE(got);
        }
        EXPECT_FALSE(s.wait(0));  // the living child keeps its unit
        // a process that comes later holds nothing to give back
        vctest::Child later([](const Tell&) -> int { return plat::NamedSemaphore("TtsDevice_2", 2).release() ? 1 : 0; });
        EXPECT_EQ(later.wait(), 0);
        EXPECT_TRUE(s.release());
        living.kill();
    }
}

TEST(NamedSemaphore, ReleaseOnceByAProcessHoldingNothingAdmitsNoSecondHolder) {
    vctest::TestEnv env;
    plat::NamedSemaphore mine("TtsDevice_64", 1);
    ASSERT_TRUE(mine.wait(0));
    // the second process "creates it and releases it once", then tries to take it
    vctest::Child second([](const Tell&) -> int {
        plat::NamedSemaphore s("TtsDevice_64", 1);
        if (!s.valid()) return 3;
        if (s.release()) return 1;
        return s.wait(0) ? 2 : 0;
    });
    EXPECT_EQ(second.wait(), 0);
    EXPECT_TRUE(mine.release());
    EXPECT_FALSE(mine.release());
}

TEST(Event, SetFromAnotherThreadWakesAndResetHolds) {
    plat::Event e;
    EXPECT_FALSE(e.wait(10));
    std::thread([&] { e.set(); }).detach();
    EXPECT_TRUE(e.wait(plat::kWaitForever));
    EXPECT_TRUE(e.wait(0));  // manual reset: stays set
    e.reset();
    EXPECT_FALSE(e.isSet());
    EXPECT_TRUE(plat::Event(true).wait(0));
}

TEST(BinarySemaphore, OneHolderGivenBackByAnotherThreadLetsASleeperIn) {
    plat::BinarySemaphore section;
    section.acquire();
    EXPECT_FALSE(section.try_acquire());
    std::atomic<pid_t> tid{0};
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        section.acquire();
        entered = true;
    });
    while (tid == 0) std::this_thread::yield();
    EXPECT_TRUE(sleepsOnFutex(getpid(), tid));
    EXPECT_FALSE(entered);
    std::thread([&] { section.release(); }).join();  // not the thread that took it
    waiter.join();
    EXPECT_TRUE(entered);
    EXPECT_FALSE(section.try_acquire());  // the waiter holds it now
    section.release();
    EXPECT_TRUE(section.try_acquire());
}

TEST(NamedEvent, SetByAnotherProcessWakesTheWaiter) {
    vctest::TestEnv env;
    plat::NamedEvent ev("TTSMgrClientServerEvent");
    ASSERT_TRUE(ev.valid()) << ev.error();
    EXPECT_FALSE(ev.isSet());
    vctest::Child setter([](const Tell& tell) -> int {
        plat::NamedEvent e("TTSMgrClientServerEvent", plat::NamedEvent::Open::ExistingOnly);
        tell(e.valid() ? 'y' : 'n');
        e.set();
        return 0;
    });
    EXPECT_EQ(setter.heard(), 'y');
    EXPECT_TRUE(ev.wait(60000));
    EXPECT_EQ(setter.wait(), 0);
    ev.reset();
    EXPECT_FALSE(ev.wait(20));
}

// A set reaches waiters asleep in the kernel whatever the event went through
// before: sets and resets that change nothing stay out of the kernel, and
// must not lose the count of who sleeps.
TEST(NamedEvent, ASetWakesSleepingWaitersWhateverCameBefore) {
    vctest::TestEnv env;
    const struct {
        const char* name;
        std::function<void(plat::NamedEvent&)> before;
    } cases[] = {
        {"set twice, then reset", [](plat::NamedEvent& e) {
             e.set();
             e.set();
             EXPECT_TRUE(e.wait(0));
             e.reset();
         }},
        {"reset twice", [](plat::NamedEvent& e) {
             e.reset();
             e.reset();
         }},
        {"a waiter gave up", [](plat::NamedEvent& e) { EXPECT_FALSE(e.wait(1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::NamedEvent ev("Pcm Data 1");
        ASSERT_TRUE(ev.valid()) << ev.error();
        c.before(ev);
        EXPECT_FALSE(ev.isSet());

        // Two threads of this process.
        std::atomic<pid_t> tids[2] = {0, 0};
        std::atomic<int> woke{0};
        std::vector<std::thread> waiters;
        for (auto& tid : tids)
            waiters.emplace_back([&] {
                tid = static_cast<pid_t>(syscall(SYS_gettid));
                if (ev.wait(plat::kWaitForever)) ++woke;
            });
        for (auto& tid : tids) {
            while (tid == 0) std::this_thread::yield();
            EXPECT_TRUE(sleepsOnFutex(getpid(), tid));
        }
        ev.set();
        for (auto& t : waiters) t.join();
        EXPECT_EQ(woke, 2);

        // Another process.
        ev.reset();
        c.before(ev);
        vctest::Child waiter([](const Tell& tell) -> int {
            plat::NamedEvent e("Pcm Data 1", plat::NamedEvent::Open::ExistingOnly);
            tell(e.valid() ? 'y' : 'n');
            return e.wait(plat::kWaitForever) ? 0 : 1;
        });
        ASSERT_EQ(waiter.heard(), 'y');
        EXPECT_TRUE(sleepsOnFutex(waiter.pid(), waiter.pid()));
        ev.set();
        EXPECT_EQ(waiter.wait(), 0);
        ev.set();  // set while set: stays set
        EXPECT_TRUE(ev.wait(0));
    }
}

TEST(NamedEvent, ExistsOnlyWhileAProcessHasItOpen) {
    vctest::TestEnv env;
    EXPECT_FALSE(plat::NamedEvent("ready", plat::NamedEvent::Open::ExistingOnly).valid());
    vctest::Child owner([](const Tell& tell) -> int {
        plat::NamedEvent e("ready", plat::NamedEvent::Open::CreateOrOpen, true);
        tell(e.isSet() ? 'y' : 'n');
        vctest::pauseForever();
    });
    ASSERT_EQ(owner.heard(), 'y');
    {
        // initiallySet applies only to the opening that brings it into being
        plat::NamedEvent e("ready", plat::NamedEvent::Open::ExistingOnly);
        ASSERT_TRUE(e.valid()) << e.error();
        EXPECT_TRUE(e.isSet());
        plat::NamedEvent again("ready", plat::NamedEvent::Open::CreateOrOpen, false);
        EXPECT_TRUE(again.isSet());
    }
    owner.kill();
    plat::NamedEvent gone("ready", plat::NamedEvent::Open::ExistingOnly);
    EXPECT_FALSE(gone.valid());
    EXPECT_NE(gone.error().find("does not exist"), std::string::npos) << gone.error();
    EXPECT_FALSE(plat::NamedEvent("ready").isSet());  // left set by a dead process: starts unset
}

TEST(SharedMemory, WrittenByOneProcessIsReadByAnother) {
    vctest::TestEnv env;
    plat::SharedMemory binding("TTSMgrCSBindingPoint", 100);
    ASSERT_TRUE(binding.valid()) << binding.error();
    EXPECT_TRUE(binding.created());
    const char text[] = "ncalrpc:[vcsvr-1]";
    memcpy(binding.data(), text, sizeof text);
    vctest::Child reader([&](const Tell&) -> int {
        plat::SharedMemory m("TTSMgrCSBindingPoint", 0, plat::SharedMemory::Open::ExistingOnly);
        if (!m.valid() || m.created() || m.size() != 100) return 1;
        if (strcmp(static_cast<char*>(m.data()), text) != 0) return 2;
        static_cast<char*>(m.data())[99] = 'R';
        return 0;
    });
    EXPECT_EQ(reader.wait(), 0);
    EXPECT_EQ(static_cast<char*>(binding.data())[99], 'R');
    plat::SharedMemory wrong("TTSMgrCSBindingPoint", 200);
    EXPECT_FALSE(wrong.valid());
    EXPECT_NE(wrong.error().find("size mismatch"), std::string::npos) << wrong.error();
}

TEST(SharedMemory, KeepsItsDataWhileOneUserLivesAndStartsFromZerosAfterAllDied) {
    vctest::TestEnv env;
    auto user = [](bool write) {
        return [write](const Tell& tell) -> int {
            plat::SharedMemory m("stop flags", 256);
            if (write) memcpy(m.data(), "stop", 4);
            tell(m.valid() ? 'y' : 'n');
            vctest::pauseForever();
        };
    };
    vctest::Child first(user(true));
    ASSERT_EQ(first.heard(), 'y');
    vctest::Child second(user(false));
    ASSERT_EQ(second.heard(), 'y');
    first.kill();
    {
        plat::SharedMemory m("stop flags", 256);
        ASSERT_TRUE(m.valid()) << m.error();
        EXPECT_FALSE(m.created());
        EXPECT_EQ(memcmp(m.data(), "stop", 4), 0);
    }
    second.kill();
    EXPECT_FALSE(plat::SharedMemory("stop flags", 0, plat::SharedMemory::Open::ExistingOnly).valid());
    plat::SharedMemory m("stop flags", 256);
    ASSERT_TRUE(m.valid()) << m.error();
    EXPECT_TRUE(m.created());
    std::vector<char> zeros(256, 0);
    EXPECT_EQ(memcmp(m.data(), zeros.data(), 256), 0);
}

// What the last user left is gone at the next opening, in every page: the
// file is cleared in place when its size is kept, made anew when it is not.
TEST(SharedMemory, StartsFromZerosInEveryPageAfterTheLastUserClosed) {
    struct Case {
        size_t size, reopened;
        std::vector<size_t> written;  // offsets of bytes set to 0x5A
    };
    const Case cases[] = {
        {256, 256, {0, 255}},
        {3 * 4096 + 5, 3 * 4096 + 5, {4096, 2 * 4096 + 17, 3 * 4096 + 4}},  // pages after the first, a partial last
        {3 * 4096 + 5, 3 * 4096 + 5, {}},                                   // nothing written: stays zero
        {2 * 4096, 4096, {100, 4096 + 1}},                                  // smaller: made anew
        {100, 2 * 4096, {99}},                                              // larger: made anew
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " -> " + std::to_string(c.reopened));
        vctest::TestEnv env;
        {
            plat::SharedMemory m("flags", c.size);
            ASSERT_TRUE(m.valid()) << m.error();
            for (size_t at : c.written) static_cast<unsigned char*>(m.data())[at] = 0x5A;
        }
        plat::SharedMemory m("flags", c.reopened);
        ASSERT_TRUE(m.valid()) << m.error();
        EXPECT_TRUE(m.created());
        ASSERT_EQ(m.size(), c.reopened);
        const std::vector<unsigned char> zeros(c.reopened, 0);
        EXPECT_EQ(memcmp(m.data(), zeros.data(), c.reopened), 0);
    }
}

}  // namespace
