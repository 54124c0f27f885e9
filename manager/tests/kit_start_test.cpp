// Starting and reaching the real server: one registry per server, many
// clients starting at once, no files left behind, and the server's own
// --status and --stop.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "mgr_test.h"
#include "vctts.h"

using namespace mgrtest;

namespace {

// The files of the runtime folder.
std::vector<std::string> runtimeFiles(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") files.push_back(e->d_name);
        closedir(d);
    }
    return files;
}

// Waits (bounded) until the server holding the lock has ended.
bool serverEnded(const vctest::TestEnv& env) {
    const std::string lock = env.runtime() + "/VCSVR10.lock";
    auto freed = std::async(std::launch::async, [lock] {
        const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return true;  // gone with its server
        const bool ok = flock(fd, LOCK_EX) == 0;
        close(fd);
        return ok;
    });
    if (freed.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        endStartedServer();
        return false;
    }
    return freed.get();
}

// Runs a program with its standard output and error in one string.
int runProgram(const std::vector<std::string>& args, std::string* out) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

struct KitStart : ::testing::Test {
    vctest::TestEnv env;
    void registerEnglish() {
        for (const char* module : {"VCENUC10", "VCENUG10", "VCENUT10", "VCDCT10", "VCENU1F1"}) registerModule(module);
        setServerCommand(std::string(VC_BIN_DIR) + "/VCSVR10");
    }
    void TearDown() override {
        setenv("VC_REGISTRY", env.registry().c_str(), 1);
        endStartedServer();
    }
};

// A server that would serve nothing is never published: the empty registry
// fails with its name, and the good one that follows works at once.
TEST_F(KitStart, AnEmptyRegistryFailsClearlyAndAGoodOneThenWorksAtOnce) {
    registerEnglish();
    const std::string empty = env.path("empty.reg");
    vctest::writeFile(empty, "Windows Registry Editor Version 5.00\r\n\r\n");
    for (const std::string& registry : {empty, env.path("missing.reg")}) {
        SCOPED_TRACE(registry);
        setenv("VC_REGISTRY", registry.c_str(), 1);
        int32_t h = 0;
        TtsSysInfo info{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(TtsInitialize(&h, 0, &info), TTS_ERR_NO_SERVER);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(registry), std::string::npos) << said;
        EXPECT_EQ(plat::findProcess("VCSVR10"), 0);
    }
    setenv("VC_REGISTRY", env.registry().c_str(), 1);
    int32_t h = 0;
    TtsSysInfo info{};
    ASSERT_EQ(TtsInitialize(&h, 0, &info), 0);
    EXPECT_GT(info.engineCount, 0);
    EXPECT_EQ(TtsUninitialize(h), 0);
}

// A client of another registry is told both files and served nothing; the
// server's own --status names its registry and --stop ends it.
TEST_F(KitStart, OneServerServesOneRegistryAndStopsOnRequest) {
    registerEnglish();
    int32_t h = 0;
    TtsSysInfo info{};
    ASSERT_EQ(TtsInitialize(&h, 0, &info), 0);
    const std::string other = env.path("other.reg");
    vctest::writeFile(other, vctest::readFile(env.registry()));
    setenv("VC_REGISTRY", other.c_str(), 1);
    int32_t second = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(TtsInitialize(&second, 0, &info), TTS_ERR_NO_SERVER);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(env.registry()), std::string::npos) << said;
    EXPECT_NE(said.find(other), std::string::npos) << said;
    EXPECT_NE(said.find("VCSVR10 --stop"), std::string::npos) << said;
    setenv("VC_REGISTRY", env.registry().c_str(), 1);

    const std::string server = std::string(VC_BIN_DIR) + "/VCSVR10";
    std::string out;
    EXPECT_EQ(runProgram({server, "--status"}, &out), 0);
    EXPECT_NE(out.find(env.registry()), std::string::npos) << out;
    // Refused while an instance lives; done once it has closed.
    out.clear();
    EXPECT_EQ(runProgram({server, "--stop"}, &out), 1);
    EXPECT_NE(out.find("clients still hold instances"), std::string::npos) << out;
    EXPECT_EQ(TtsUninitialize(h), 0);
    out.clear();
    EXPECT_EQ(runProgram({server, "--stop"}, &out), 0) << out;
    EXPECT_TRUE(serverEnded(env));
    out.clear();
    EXPECT_EQ(runProgram({server, "--status"}, &out), 1);
    EXPECT_NE(out.find("no speech server runs"), std::string::npos) << out;
}

// Clients starting together all bind (one server is started for them), and
// none leaves a file behind. 63 is the most instances the machine holds.
TEST_F(KitStart, ManyClientsStartingAtOnceAllGenerateAndLeaveNoFiles) {
    registerEnglish();
    constexpr int kClients = TTS_MAX_INSTANCES;
    int go[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    struct Client {
        pid_t pid;
        int out;
    };
    std::vector<Client> clients;
    const std::string program = testProgram("vcmgr_generator");
    for (int i = 0; i < kClients; ++i) {
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(go[0], 0);
            dup2(out[1], 1);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        clients.push_back({pid, out[0]});
    }
    close(go[0]);
    close(go[1]);  // all of them start now
    int failed = 0;
    for (const Client& c : clients) {
        std::string said;
        char buf[128];
        ssize_t n;
        while ((n = read(c.out, buf, sizeof buf)) > 0) said.append(buf, static_cast<size_t>(n));
        close(c.out);
        int status = 0;
        waitpid(c.pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++failed;
            ADD_FAILURE() << "client " << c.pid << ": " << said;
        }
    }
    EXPECT_EQ(failed, 0);
    ASSERT_TRUE(serverEnded(env));
    for (const std::string& f : runtimeFiles(env.runtime()))
        EXPECT_TRUE(f.find("TtsClient.") != 0 && f != "VCSVR10.lock") << f << " was left";
}

}  // namespace
