// The server program VCSVR10 and the test client as processes of their own,
// each test with its own registry and runtime folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <vector>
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
            EXPECT_EQ(client.ask("uninit"), "0");
            client.endInput();
            EXPECT_EQ(client.wait(), 0);
        }
        EXPECT_EQ(server.wait(), 0);
    }
}

// Splits an answer line into its numbers.
std::vector<long> numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<long> v;
    long x;
    while (in >> x) v.push_back(x);
    return v;
}

// Speech through the server from a client process: the American English
// engine, its preprocessor and grapheme-to-phoneme module with the build's
// voice font when its data was built, else the test voice font.
TEST_F(ServerProcess, GeneratesSpeechEndToEnd) {
    const bool voiced = std::ifstream(std::string(VC_BIN_DIR) + "/ini/enu11.ini").good();
    if (voiced) {
        for (const char* module : {"VCENUC10", "VCENUG10", "VCENUT10", "VCENU1F1"})
            servertest::registerModule(std::string(VC_BIN_DIR) + "/" + module + ".so");
    } else {
        svrtest::registerEnglish();
    }
    // The server's folder for remote files goes under a folder of this test.
    const std::string tmp = dict.env.path("tmp");
    std::filesystem::create_directories(tmp);
    const char* oldTmp = getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    Child server({serverPath(), "--foreground"});
    if (savedTmp.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", savedTmp.c_str(), 1);
    {
        Child client({clientPath()});
        ASSERT_EQ(client.ask("init"), "0 6000 1");
        ASSERT_EQ(client.ask("select 1"), "0");
        for (int format : {0, 2}) {
            SCOPED_TRACE(format);
            // first, last, bytes, distinct byte values, words, words inside
            const std::vector<long> g =
                numbers(client.ask("gen " + std::to_string(format) + " Hello world, this is the speech server speaking."));
            ASSERT_EQ(g.size(), 6u);
            EXPECT_EQ(g[0], 0);
            EXPECT_EQ(g[1], -100);
            EXPECT_GT(g[2], 4000);
            EXPECT_GT(g[3], 8) << "silent output";
            EXPECT_GE(g[4], 2);
            EXPECT_EQ(g[5], g[4]);
            EXPECT_EQ(client.ask("getstatus"), "16");
        }
        // The player path, answering the play-position callback.
        const std::vector<long> p = numbers(client.ask("speak Hello world."));
        ASSERT_EQ(p.size(), 6u);
        EXPECT_EQ(p[0], 0);
        EXPECT_GT(p[1], 0);
        EXPECT_EQ(p[2], -100);
        EXPECT_GT(p[3], 1000);
        EXPECT_GT(p[4], 8) << "silent output";
        EXPECT_GT(p[5], 0);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp), std::filesystem::directory_iterator()), 1);
        EXPECT_EQ(client.ask("uninit"), "0");
        client.endInput();
        EXPECT_EQ(client.wait(), 0);
    }
    EXPECT_EQ(server.wait(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// A client killed while the server waits in its callback: the procedure
// returns, the client's instance is run down and others are served.
TEST_F(ServerProcess, AClientKilledInsideACallbackIsRunDown) {
    Child server({serverPath(), "--foreground"});
    Child victim({clientPath()});
    ASSERT_EQ(victim.ask("init"), "0 6000 1");
    // Connected before the kill: a local server left without clients ends
    // by its timer, which a slow machine can reach before a late client.
    Child other({clientPath()});
    EXPECT_EQ(other.ask("init").substr(0, 2), "0 ");
    ASSERT_EQ(victim.ask("status 1"), "ok");
    ASSERT_EQ(victim.ask("pause"), "0");
    ASSERT_EQ(victim.ask("resume"), "0");
    ASSERT_EQ(victim.ask("killincallback"), "ok");
    EXPECT_EQ(victim.ask("pause"), "<eof>");
    EXPECT_EQ(victim.wait(), 128 + SIGKILL);

    EXPECT_EQ(other.ask("sysinfo").substr(0, 2), "0 ");
    EXPECT_EQ(other.ask("uninit"), "0");
    other.endInput();
    EXPECT_EQ(other.wait(), 0);
    EXPECT_EQ(server.wait(), 0);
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

// A client holds its instance's section and floods the server with calls
// that wait for it, more than one client may run at once (an eighth of the
// 1234 call slots). Another client is served meanwhile; once the flooder is
// killed, its calls, running or waiting for a slot, are let go, its
// instance is run down and the server ends.
TEST_F(ServerProcess, AClientFloodingCallsOnItsHeldSectionLeavesOthersServed) {
    svrtest::registerEnglish();
    Child server({serverPath(), "--foreground"});
    Child holder({clientPath()});
    ASSERT_EQ(holder.ask("init"), "0 6000 1");
    ASSERT_EQ(holder.ask("select 1"), "0");
    ASSERT_EQ(holder.ask("enter"), "0");
    ASSERT_EQ(holder.ask("flood 200 1"), "ok");

    Child other({clientPath()});
    EXPECT_EQ(other.ask("init"), "0 6001 2");
    EXPECT_EQ(other.ask("select 1"), "0");
    EXPECT_EQ(other.ask("sysinfo"), "0 1 American English");
    EXPECT_EQ(other.ask("uninit"), "0");
    other.endInput();
    EXPECT_EQ(other.wait(), 0);

    holder.ask("die");
    EXPECT_EQ(holder.wait(), 128 + SIGKILL);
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
        if (fd < 0) return errno == ENOENT;  // gone with its server
        const bool ok = flock(fd, LOCK_EX) == 0;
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
