// Clients in other processes: several at once, killed mid-call and during a
// callback, and clients and servers of another user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/sync.h"
#include "rpc/client.h"
#include "test_server.h"
#include "vc_test_env.h"

extern char** environ;

using namespace rpctest;

namespace {

const std::string kPeer = std::string(VC_TEST_DIR) + "/rpc_testpeer";

struct Child {
    pid_t pid = -1;
    int in = -1;   // its standard input, when asked for
    int out = -1;  // its standard output, when asked for

    // Exit code, or 128 + signal.
    int wait() {
        int st = 0;
        if (waitpid(pid, &st, 0) != pid) return -1;
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    std::string readLine() {
        std::string s;
        char ch;
        while (read(out, &ch, 1) == 1 && ch != '\n') s.push_back(ch);
        return s;
    }
    ~Child() {
        if (in >= 0) close(in);
        if (out >= 0) close(out);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

void spawn(Child& c, std::vector<std::string> args, bool pipes = false, const std::string& runtimeDir = "") {
    args.insert(args.begin(), kPeer);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e)
        if (runtimeDir.empty() || strncmp(*e, "VC_RUNTIME_DIR=", 15) != 0) envs.push_back(*e);
    if (!runtimeDir.empty()) envs.push_back("VC_RUNTIME_DIR=" + runtimeDir);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    if (pipes) {
        ASSERT_EQ(pipe2(inPipe, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
        posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    }
    ASSERT_EQ(posix_spawn(&c.pid, kPeer.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    if (pipes) {
        close(inPipe[0]);
        close(outPipe[1]);
        c.in = inPipe[1];
        c.out = outPipe[0];
    }
}

struct RpcProcess : ::testing::Test {
    vctest::TestEnv env;
    TestServer srv;
    std::string binding = srv.listen();

    std::vector<int32_t> sortedRundowns() {
        auto v = srv.rundowns();
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(RpcProcess, SeveralClientProcessesAtOnce) {
    Child kids[4];
    for (auto& k : kids) spawn(k, {"calls", binding, "100"});
    for (auto& k : kids) EXPECT_EQ(k.wait(), 0);
    EXPECT_EQ(Client<Iface>(binding).call<Add>(1, 2).value, 3);
}

TEST_F(RpcProcess, ClientKilledMidCallIsRunDownAtOnce) {
    Child kid;
    spawn(kid, {"hold", binding, "0"});
    ASSERT_TRUE(srv.waitFor([&] { return srv.blocked == 1; }));
    kill(kid.pid, SIGKILL);
    EXPECT_EQ(kid.wait(), 128 + SIGKILL);
    // The rundown does not wait for the call that is still running.
    ASSERT_TRUE(srv.waitFor([&] { return srv.rundownValues.size() == 2 && srv.blockDone == 0; }));
    srv.release();
    ASSERT_TRUE(srv.waitFor([&] { return srv.blockDone == 1; }));
    EXPECT_EQ(srv.blockCallbacks[0], Status::LostConnection);
    EXPECT_EQ(sortedRundowns(), (std::vector<int32_t>{11, 22}));
    EXPECT_EQ(Client<Iface>(binding).call<Add>(2, 2).value, 4);
}

TEST_F(RpcProcess, ClientKilledDuringACallback) {
    Child kid;
    spawn(kid, {"hold", binding, "1"});
    // Its callback handler has made a nested call: it is inside the callback.
    ASSERT_TRUE(srv.waitFor([&] { return srv.nothingCalls == 1; }));
    kill(kid.pid, SIGKILL);
    EXPECT_EQ(kid.wait(), 128 + SIGKILL);
    ASSERT_TRUE(srv.waitFor([&] { return srv.blockDone == 1 && srv.rundownValues.size() == 2; }));
    EXPECT_EQ(srv.blockCallbacks[0], Status::LostConnection);
    EXPECT_EQ(sortedRundowns(), (std::vector<int32_t>{11, 22}));
    EXPECT_EQ(srv.server->associationCount(), 0u);
    EXPECT_EQ(Client<Iface>(binding).call<Add>(2, 3).value, 5);
}

// A client killed while its queued calls wait behind the one that blocks:
// it is run down, the calls behind never run, the server goes on.
TEST_F(RpcProcess, ClientKilledWithCallsQueued) {
    Child kid;
    spawn(kid, {"queue", binding, "3"});
    ASSERT_TRUE(srv.waitFor([&] { return srv.blocked == 1; }));
    kill(kid.pid, SIGKILL);
    EXPECT_EQ(kid.wait(), 128 + SIGKILL);
    srv.release();
    ASSERT_TRUE(srv.waitFor([&] { return srv.blockDone == 1 && srv.rundownValues.size() == 2; }));
    EXPECT_EQ(srv.blockCallbacks[0], Status::LostConnection);
    EXPECT_EQ(sortedRundowns(), (std::vector<int32_t>{11, 22}));
    EXPECT_EQ(Client<Iface>(binding).call<Add>(2, 2).value, 4);
    EXPECT_EQ(srv.blocked, 1);
}

// A server killed in the middle of a client's queued calls: the calls
// answered before are kept, the queue ends with a lost connection, and
// the binding fails plainly after.
TEST(RpcQueue, ServerKilledMidQueue) {
    vctest::TestEnv env;
    Child server;
    spawn(server, {"server", "dying"}, true);
    const std::string binding = server.readLine();
    ASSERT_EQ(binding, "ncalrpc:[dying]");
    Client<Iface> c(binding);
    c.onCallback<Twice>([&](CallContext&, int32_t x, Mark*) {
        if (x == 2) {
            kill(server.pid, SIGKILL);
            EXPECT_EQ(server.wait(), 128 + SIGKILL);
        }
        return x;
    });
    std::vector<std::vector<uint8_t>> bodies;
    for (int i = 0; i < 5; ++i) {
        Canned request;
        CallBack::invoke(request, i);
        bodies.push_back(std::move(request.body));
    }
    std::vector<Status> seen;
    EXPECT_EQ(c.binding().exchangeQueued(CallBack::number, bodies,
                                         [&](size_t, Status st) {
                                             seen.push_back(st);
                                             return true;
                                         }),
              Status::LostConnection);
    EXPECT_EQ(seen, (std::vector<Status>{Status::Ok, Status::Ok}));
    EXPECT_NE(c.call<Add>(1, 1).status, Status::Ok);
}

// Needs root: the test opens its folders to the other user it runs as.
struct RpcOtherUser : RpcProcess {
    static constexpr uid_t kOther = 65534;
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
        // Let the other user reach the sockets (the runtime folder itself
        // stays unwritable by others).
        ASSERT_EQ(chmod(env.dir().c_str(), 0711), 0);
        ASSERT_EQ(chmod(env.runtime().c_str(), 0711), 0);
        otherRun = env.path("other-run");
        ASSERT_EQ(mkdir(otherRun.c_str(), 0700), 0);
        ASSERT_EQ(chown(otherRun.c_str(), kOther, kOther), 0);
    }
    std::string otherRun;
};

TEST_F(RpcOtherUser, ServerClosesAConnectionOfAnotherUser) {
    std::string endpoint = binding.substr(9, binding.size() - 10);
    std::string sock = plat::objectPath("ncalrpc", endpoint);
    ASSERT_EQ(chmod(sock.c_str(), 0666), 0);
    // The other user's runtime folder leads to our socket.
    ASSERT_EQ(symlink(sock.c_str(), (otherRun + "/" + sock.substr(sock.rfind('/') + 1)).c_str()), 0);
    Child kid;
    spawn(kid, {"asuser", std::to_string(kOther), "rawhello", endpoint}, false, otherRun);
    pid_t pid = kid.pid;
    EXPECT_EQ(kid.wait(), 0);
    EXPECT_TRUE(srv.logged("client (pid " + std::to_string(pid) + ") runs as user 65534"));
    // A regular client of the other user refuses our server before that.
    Child probe;
    spawn(probe, {"asuser", std::to_string(kOther), "probe", binding}, false, otherRun);
    EXPECT_EQ(probe.wait(), 10 + static_cast<int>(Status::Refused));
    EXPECT_EQ(Client<Iface>(binding).call<Add>(1, 1).value, 2);
}

TEST_F(RpcOtherUser, ClientRefusesAServerOfAnotherUser) {
    Child kid;
    spawn(kid, {"asuser", std::to_string(kOther), "server", "theirs"}, true, otherRun);
    ASSERT_EQ(kid.readLine(), "ncalrpc:[theirs]");
    std::string theirs = otherRun + "/ncalrpc-theirs";
    ASSERT_EQ(symlink(theirs.c_str(), plat::objectPath("ncalrpc", "theirs").c_str()), 0);
    Binding b(Iface::id, "ncalrpc:[theirs]");
    EXPECT_EQ(b.probe(), Status::Refused);
    EXPECT_NE(b.lastError().find("server (pid"), std::string::npos) << b.lastError();
    close(kid.in);
    kid.in = -1;
    EXPECT_EQ(kid.wait(), 0);
}

}  // namespace

// A client whose calls all wait in the server (as calls waiting for a
// section it holds itself do) and that keeps sending more gets no more than
// its share of the call slots: another client is served meanwhile. Once it
// is killed, its calls waiting for a slot are let go without running, its
// association runs down and the server can stop.
TEST(RpcFlood, AFloodingClientHoldsItsShareAndIsRunDownWhenKilled) {
    vctest::TestEnv env;
    ServerOptions o;
    o.maxCalls = 8;
    o.maxCallsPerPeer = 2;
    TestServer srv(o);
    const std::string binding = srv.listen();
    Child kid;
    spawn(kid, {"flood", binding, "12"});
    ASSERT_TRUE(srv.waitFor([&] { return srv.blocked == 2; }));
    // Its other ten calls wait for a slot of their own (a hang guard, not a
    // timing check).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (srv.server->callsWaiting() < 10 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    ASSERT_EQ(srv.server->callsWaiting(), 10u);
    {
        Client<Iface> other(binding);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(other.call<Add>(i, 1).value, i + 1);
    }
    kill(kid.pid, SIGKILL);
    EXPECT_EQ(kid.wait(), 128 + SIGKILL);
    ASSERT_TRUE(srv.waitFor([&] { return srv.rundownValues.size() == 1; }));
    EXPECT_EQ(srv.rundowns(), std::vector<int32_t>{33});
    srv.release();
    ASSERT_TRUE(srv.waitFor([&] { return srv.blockDone == 2; }));
    srv.server->stop();
    EXPECT_EQ(srv.server->callsWaiting(), 0u);
    std::lock_guard<std::mutex> g(srv.mu);
    EXPECT_EQ(srv.blocked, 2);  // none of the waiting calls ran
}
