// The server program VCSVR10 and the test client as processes of their own,
// each test with its own registry and runtime folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "child.h"
#include "english.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shm.h"
#include "platform/sync.h"
#include "registry_setup.h"
#include "server/network_config.h"
#include "server/rpc_local_server.h"
#include "svrif/interface.h"
#include "testdict_fixture.h"

namespace {

using svrtest::Child;
using svrtest::clientPath;
using svrtest::serverPath;

const std::string kCore = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\V1.0\\CORE";

class ServerProcess : public ::testing::Test {
protected:
    lcetest::TestDict dict;  // the registry, runtime folder and dictionary engine

    static std::string regValue(const std::string& key, const char* name) {
        plat::RegKey k = 0;
        if (plat::regOpenKey(plat::kRegLocalMachine, key, &k) != plat::kRegOk) return "<no key>";
        std::string v = "<none>";
        plat::regGetString(k, name, &v);
        plat::regCloseKey(k);
        return v;
    }
};

TEST_F(ServerProcess, ServesAClientAndEndsByItsTimerInLocalMode) {
    svrtest::registerEnglish();
    // Location missing, then in another letter case.
    for (const char* location : {static_cast<const char*>(nullptr), "lOcAl"}) {
        SCOPED_TRACE(location ? location : "(missing)");
        if (location) servertest::setString(plat::kRegLocalMachine, kNetworkKeyPath, "Location", location);
        Child server({serverPath(), "--foreground"});
        {
            Child client({clientPath()});
            EXPECT_EQ(client.ask("init"), "0 6000 1");
            EXPECT_EQ(client.ask("select 1"), "0");
            EXPECT_EQ(client.ask("sysinfo"), "0 1 American English");
            EXPECT_EQ(client.ask("engineinfo 1"), "0 American English");
            EXPECT_EQ(client.ask("voiceinfo"), "0 1 Betty");
            EXPECT_EQ(client.ask("speech 3 2 4 6 1 1"), "0 0 3 2 4 6 1 1");
            EXPECT_EQ(client.ask("freq 8"), "0");
            EXPECT_EQ(client.ask("generate"), "stub");
            EXPECT_EQ(client.ask("uninit"), "0");
            client.endInput();
            EXPECT_EQ(client.wait(), 0);
        }
        EXPECT_EQ(server.wait(), 0);
    }
}

TEST_F(ServerProcess, AKilledClientIsRunDownWhileOthersAreServed) {
    Child server({serverPath(), "--foreground"});
    Child holder({clientPath()});
    ASSERT_EQ(holder.ask("init"), "0 6000 1");
    ASSERT_EQ(holder.ask("enter"), "0");
    ASSERT_EQ(holder.ask("status 1"), "ok");
    ASSERT_EQ(holder.ask("getstatus"), "1");

    // Served while the holder speaks, and after it died.
    Child other({clientPath()});
    EXPECT_EQ(other.ask("init"), "0 6001 2");
    holder.ask("die");
    EXPECT_EQ(holder.wait(), 128 + SIGKILL);
    EXPECT_EQ(other.ask("sysinfo").substr(0, 2), "0 ");
    EXPECT_EQ(other.ask("uninit"), "0");
    other.endInput();
    EXPECT_EQ(other.wait(), 0);
    // Only with the killed client's instance gone does the server end.
    EXPECT_EQ(server.wait(), 0);
}

TEST_F(ServerProcess, ASecondServerLeavesAtOnceWhileTheFirstServes) {
    Child server({serverPath(), "--foreground"});
    Child client({clientPath()});
    ASSERT_EQ(client.ask("init"), "0 6000 1");

    Child second({serverPath(), "--foreground"});
    EXPECT_EQ(second.wait(), 1);
    // Detached, its starter hears that a server serves.
    Child starter({serverPath()});
    EXPECT_EQ(starter.wait(), 0);

    EXPECT_EQ(client.ask("sysinfo").substr(0, 2), "0 ");
    EXPECT_EQ(client.ask("uninit"), "0");
    client.endInput();
    EXPECT_EQ(server.wait(), 0);
}

TEST_F(ServerProcess, DetachedStartTellsItsStarterAndServes) {
    Child starter({serverPath()});
    ASSERT_EQ(starter.wait(), 0);
    const pid_t pid = plat::findProcess(kServerLockName);
    ASSERT_GT(pid, 0);
    EXPECT_NE(pid, starter.pid());

    Child client({clientPath()});
    EXPECT_EQ(client.ask("init"), "0 6000 1");
    EXPECT_EQ(client.ask("uninit"), "0");
    client.endInput();
    EXPECT_EQ(client.wait(), 0);

    // The server holds its lock until it ends: wait for it there.
    const std::string lock = plat::objectPath("", kServerLockName, nullptr, ".lock");
    auto freed = std::async(std::launch::async, [lock] {
        const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && flock(fd, LOCK_EX) == 0;
        if (fd >= 0) close(fd);
        return ok;
    });
    const bool ended = freed.wait_for(std::chrono::milliseconds(svrtest::kPatienceMs)) == std::future_status::ready;
    if (!ended) kill(pid, SIGKILL);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(freed.get());
    EXPECT_EQ(plat::findProcess(kServerLockName), 0);
}

TEST_F(ServerProcess, TheCloseCommandIsRefusedWhileClientsLiveAndEndsAnIdleServer) {
    {
        Child server({serverPath(), "--foreground"});
        Child client({clientPath()});
        ASSERT_EQ(client.ask("init"), "0 6000 1");
        ASSERT_EQ(kill(server.pid(), SIGTERM), 0);
        EXPECT_EQ(client.ask("sysinfo").substr(0, 2), "0 ");
        EXPECT_EQ(client.ask("uninit"), "0");
        EXPECT_EQ(server.wait(), 0);
    }
    Child server({serverPath(), "--foreground"});
    Child client({clientPath()});
    ASSERT_EQ(client.ask("probe"), "ok");
    ASSERT_EQ(kill(server.pid(), SIGTERM), 0);
    EXPECT_EQ(server.wait(), 0);
}

TEST_F(ServerProcess, RegisterWritesItsQuotedPathAndUnregisterRemovesIt) {
    const std::string blank = dict.env.path("with blank");
    std::filesystem::create_directory(blank);
    std::filesystem::copy_file(serverPath(), blank + "/VCSVR10");
    const struct {
        std::string program, expected;
    } cases[] = {{serverPath(), serverPath()}, {blank + "/VCSVR10", "\"" + blank + "/VCSVR10\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        Child add({c.program, "--register"});
        ASSERT_EQ(add.wait(), 0);
        EXPECT_EQ(regValue(kCore, "Vocantra Server"), c.expected);
        std::vector<std::string> args;
        ASSERT_TRUE(plat::splitCommandLine(c.expected, args));
        ASSERT_EQ(args.size(), 1u);
        EXPECT_EQ(args[0], c.program);
        Child remove({c.program, "--unregister"});
        ASSERT_EQ(remove.wait(), 0);
        EXPECT_EQ(regValue(kCore, "Vocantra Server"), "<none>");
    }
}

TEST_F(ServerProcess, AnotherUserIsRefusedOnTheLocalSocket) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    Child server({serverPath(), "--foreground"});
    Child client({clientPath()});
    ASSERT_EQ(client.ask("init"), "0 6000 1");
    const std::string binding = [] {
        plat::SharedMemory point(kBindingPointName, 0, plat::SharedMemory::Open::ExistingOnly);
        return point.valid() ? std::string(static_cast<const char*>(point.data())) : std::string();
    }();
    ASSERT_FALSE(binding.empty());
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        svrif::TtsClient other(binding);
        _exit(other.binding().probe() == vcrpc::Status::Ok ? 1 : 0);
    }
    int code = -1;
    ASSERT_TRUE(plat::reapProcess(pid, svrtest::kPatienceMs, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(client.ask("sysinfo").substr(0, 2), "0 ");
    EXPECT_EQ(client.ask("uninit"), "0");
    EXPECT_EQ(server.wait(), 0);
}

}  // namespace
