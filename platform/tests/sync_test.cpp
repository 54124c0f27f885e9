#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "platform/sync.h"
#include "vc_test_env.h"

namespace {

TEST(RuntimeDir, IsPrivateAndRefusedWhenShared) {
    vctest::TestEnv env;
    std::string why;
    EXPECT_EQ(plat::runtimeDir(&why), env.runtime());
    struct stat st{};
    ASSERT_EQ(stat(env.runtime().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    chmod(env.runtime().c_str(), 0777);
    EXPECT_EQ(plat::runtimeDir(&why), "");
    EXPECT_NE(why.find("writable by other users"), std::string::npos);
    chmod(env.runtime().c_str(), 0700);
    EXPECT_NE(plat::objectPath("mutex", "TTS STOP CONTROL").find("/mutex-TTS%20STOP%20CONTROL"),
              std::string::npos);
    EXPECT_NE(plat::objectPath("pipe", "\\pipe\\H&TVCV1").find("/pipe-%5Cpipe%5CH%26TVCV1"), std::string::npos);
}

TEST(NamedMutex, ExcludesThreadsAndTimesOut) {
    vctest::TestEnv env;
    plat::NamedMutex a("TTMgrGlobalMutex"), b("TTMgrGlobalMutex");
    ASSERT_TRUE(a.valid()) << a.error();
    ASSERT_TRUE(a.lock(0));
    bool got = true;
    std::thread t([&] { got = b.lock(20); });
    t.join();
    EXPECT_FALSE(got);
    // another thread may release what this one took
    std::thread([&] { a.unlock(); }).join();
    EXPECT_TRUE(b.tryLock());
    b.unlock();
}

TEST(NamedMutex, HeldByAKilledProcessIsFreeAgain) {
    vctest::TestEnv env;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        plat::NamedMutex m("TtsDevice_1");
        char c = m.lock(0) ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    plat::NamedMutex m("TtsDevice_1");
    EXPECT_FALSE(m.lock(0));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(m.lock(5000));
    m.unlock();
    close(ready[0]);
    close(ready[1]);
}

}  // namespace
