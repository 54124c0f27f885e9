/*
 * Checks where named objects live and how NamedMutex behaves across threads and a forked child.
 * runtimeDir and objectPath decide the folder and file name for a named object. Each test first
 * builds a vctest::TestEnv, which points VC_RUNTIME_DIR at a fresh folder, so one test's objects
 * never meet another's. Order matters inside each test: a lock is taken before a competitor tries
 * it, and the child is killed only after the parent has seen it hold the mutex.
 */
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
    // Opening the folder to everyone must make runtimeDir return empty with a reason; the mode is
    // put back before objectPath is called below.
    chmod(env.runtime().c_str(), 0777);
    EXPECT_EQ(plat::runtimeDir(&why), "");
    EXPECT_NE(why.find("writable by other users"), std::string::npos);
    chmod(env.runtime().c_str(), 0700);
    EXPECT_NE(plat::objectPath("mutex", "TTS STOP CONTROL").find("/mutex-TTS%20STOP%20CONTROL"),
              std::string::npos);
    EXPECT_NE(plat::objectPath("pipe", "\\pipe\\H&TVCV1").find("/pipe-%5Cpipe%5CH%26TVCV1"), std::string::npos);
}

TEST(RuntimeDir, ALinkIsRefusedHoweverThePathIsWritten) {
    vctest::TestEnv env;
    std::string real = env.path("real"), link = env.path("link");
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    // Six spellings of the same link, with trailing slashes and dot segments, must all be seen
    // through and refused with the same reason.
    for (std::string written : {link, link + "/", link + "//", link + "/.", link + "/./", env.dir() + "/./link/"}) {
        setenv("VC_RUNTIME_DIR", written.c_str(), 1);
        std::string why;
        EXPECT_EQ(plat::runtimeDir(&why), "") << written;
        EXPECT_NE(why.find("not a folder"), std::string::npos) << written << ": " << why;
    }
    // a plain folder written with a trailing "/" is accepted, in one spelling
    setenv("VC_RUNTIME_DIR", (real + "//").c_str(), 1);
    EXPECT_EQ(plat::runtimeDir(), real);
    EXPECT_EQ(plat::objectPath("mutex", "m"), real + "/mutex-m");
}

TEST(RuntimeDir, ANameThatCannotBeAFileNameIsAClearError) {
    vctest::TestEnv env;
    struct Case {
        std::string name;
        bool fits;
    } cases[] = {
        {std::string(200, 'a'), true},
        {std::string(300, 'a'), false},
        {std::string(100, '\\'), false},  // each escapes to three bytes
        {"", true},
    };
    for (const Case& c : cases) {
        std::string why;
        std::string path = plat::objectPath("mutex", c.name, &why);
        // A 200-byte name fits and a 300-byte one does not; 100 backslashes escape to 300 bytes
        // and fail too, while an empty name still yields a path.
        EXPECT_EQ(!path.empty(), c.fits) << c.name.size();
        plat::NamedMutex m(c.name);
        EXPECT_EQ(m.valid(), c.fits) << m.error();
        if (!c.fits) {
            EXPECT_NE(why.find("mutex \"" + c.name + "\""), std::string::npos) << why;
            EXPECT_NE(why.find("too long"), std::string::npos) << why;
            // The mutex reports the very message objectPath gave, so a name that cannot fit is
            // explained the same way by both.
            EXPECT_EQ(m.error(), why);
        }
    }
}

TEST(NamedMutex, ExcludesThreadsAndTimesOut) {
    vctest::TestEnv env;
    plat::NamedMutex a("TTMgrGlobalMutex"), b("TTMgrGlobalMutex");
    ASSERT_TRUE(a.valid()) << a.error();
    ASSERT_TRUE(a.lock(0));
    bool got = true;
    // a holds the lock, so the other thread's wait gives up after 20 ms and got turns false.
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
        // The child takes the mutex and reports through the pipe; pause keeps it holding until it
        // is killed.
        char c = m.lock(0) ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    plat::NamedMutex m("TtsDevice_1");
    // While the child lives, a zero-timeout lock fails.
    EXPECT_FALSE(m.lock(0));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Once the killed child is reaped, its death frees the mutex; the 5000 ms limit only bounds
    // the wait.
    EXPECT_TRUE(m.lock(5000));
    m.unlock();
    close(ready[0]);
    close(ready[1]);
}

}  // namespace
