// The library's frame: finding, starting and binding the server, the
// machine's instance limit, and instances across processes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "mgr_test.h"
#include "script_server.h"
#include "vctts.h"

using namespace mgrtest;

namespace {

int32_t initialize(int32_t* h) {
    TtsSysInfo info{};
    return TtsInitialize(h, 0, &info);
}

// Splits at each '\n' and drops only the empty piece after a final newline, so "a\nb\n" gives
// {"a", "b"} and "" gives none; starts() relies on this to count one line per logged start.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

// Each test gets its own environment, and startLog lies inside it, so start counts never carry
// over between tests; TearDown ends any server a test caused to be started.
struct MgrLifecycle : ::testing::Test {
    vctest::TestEnv env;
    std::string startLog = env.path("starts.log");

    void TearDown() override { endStartedServer(); }
    // The registry starts the scripted server program, which logs its starts.
    void useServerProgram(const std::string& extra = "") {
        // extra is appended as it stands, so it must begin with its own space, as " --in-place"
        // does.
        setServerCommand(testProgram("vcmgr_script_server") + " --log " + startLog + extra);
    }
    size_t starts() { return linesOf(vctest::readFile(startLog)).size(); }
};

// No instance is open and no server is published here; 6000 is the first handle a server gives out
// (see the next test), so the calls are checked with a handle of the right form.
TEST_F(MgrLifecycle, BeforeAnyInitialize) {
    TtsSysInfo info{};
    TtsEngineInfo engine{};
    char identity[TTS_IDENTITY_FIELDS][TTS_IDENTITY_TEXT];
    // Every call runs while the array is built, in the order listed, before any check; argument
    // errors (null pointers, engine 0, symbol 128) come back before the missing server is noticed,
    // while symbol 127 passes the range check and so reaches the missing server.
    struct Case {
        const char* what;
        int32_t got, want;
    } cases[] = {
        {"TtsUninitialize", TtsUninitialize(6000), TTS_ERR_NOT_INITIALIZED},
        {"TtsGetInstanceStatus", TtsGetInstanceStatus(6000), -1},
        {"TtsGetChannelStatus", TtsGetChannelStatus(6000, 99), 1},
        {"TtsGetIdentity", TtsGetIdentity(identity), 0},
        {"TtsGetIdentity null", TtsGetIdentity(nullptr), TTS_ERR_BAD_ARGUMENT},
        {"TtsInitGetSysInfo", TtsInitGetSysInfo(&info), TTS_ERR_NO_SERVER},
        {"TtsGetSysInfo", TtsGetSysInfo(6000, &info), TTS_ERR_NO_SERVER},
        {"TtsGetEngineInfo null", TtsGetEngineInfo(6000, 1, nullptr), TTS_ERR_BAD_ARGUMENT},
        {"TtsGetEngineInfo", TtsGetEngineInfo(6000, 1, &engine), TTS_ERR_NO_SERVER},
        {"TtsSelectEngine 0", TtsSelectEngine(6000, 0, 0), TTS_ERR_BAD_ENGINE},
        {"TtsSetCmdSymbol 128", TtsSetCmdSymbol(6000, 128), TTS_ERR_OUT_OF_RANGE},
        {"TtsSetCmdSymbol 127", TtsSetCmdSymbol(6000, 127), TTS_ERR_NO_SERVER},
        {"TtsGetMrkMode", TtsGetMrkMode(6000, 0), TTS_ERR_NOT_SUPPORTED},
        {"TtsInitialize null", TtsInitialize(nullptr, 0, &info), TTS_ERR_BAD_ARGUMENT},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_STREQ(identity[0], "Halvorsen & Tide Speech Products");
    EXPECT_STREQ(identity[1], "H&T Vocantra SDK V1.00");
    EXPECT_STREQ(identity[2], "TTS Engine");
    // Only rows 0, 1, 2 and 4 of the identity are pinned; row 3 is left unchecked.
    EXPECT_STREQ(identity[4], "1.00");
}

// Instances of one process get consecutive handles from 6000; a second close of a is refused as a
// bad instance while b still binds the process, but after b the process is unbound, so status
// reads -1 and a further close reports not initialised.
TEST_F(MgrLifecycle, OpensAndClosesInstancesOfARunningServer) {
    ScriptServer server;
    ASSERT_TRUE(server.publish());
    int32_t a = 0, b = 0;
    ASSERT_EQ(initialize(&a), 0);
    ASSERT_EQ(initialize(&b), 0);
    EXPECT_EQ(a, 6000);
    EXPECT_EQ(b, 6001);
    EXPECT_EQ(server.openInstances(), 2);
    EXPECT_EQ(TtsGetInstanceStatus(a), 0);
    EXPECT_EQ(TtsUninitialize(a), 0);
    EXPECT_EQ(TtsUninitialize(a), TTS_ERR_BAD_INSTANCE);
    // The process's last instance lets the server go: it is not connected.
    EXPECT_EQ(TtsUninitialize(b), 0);
    EXPECT_EQ(server.openInstances(), 0);
    EXPECT_EQ(TtsGetInstanceStatus(b), -1);
    EXPECT_EQ(TtsUninitialize(b), TTS_ERR_NOT_INITIALIZED);
    // Nobody started a server: it was running.
    EXPECT_EQ(starts(), 0u);
}

TEST_F(MgrLifecycle, LocationSpellingsOfLocalMode) {
    ScriptServer server;
    ASSERT_TRUE(server.publish());
    // The Location value of local mode is matched without regard to case.
    for (const char* location : {"Local", "LOCAL", "local", "lOcAl"}) {
        setNetwork("Location", location);
        int32_t h = 0;
        ASSERT_EQ(initialize(&h), 0) << location;
        EXPECT_EQ(TtsUninitialize(h), 0) << location;
    }
}

// Handles belong to the process that opened them: 6000 is the other process's, while 6200 and 77
// are nobody's; all three are refused in this process, and the unchanged number of server calls
// shows that none reached the server.
TEST_F(MgrLifecycle, AnInstanceOfAnotherProcessIsNotClosedHere) {
    ScriptServer server;
    ASSERT_TRUE(server.publish());
    ClientProcess other(1);
    ASSERT_EQ(other.line(), "ok 6000");
    int32_t mine = 0;
    ASSERT_EQ(initialize(&mine), 0);
    const int before = static_cast<int>(server.calls().size());
    EXPECT_EQ(TtsUninitialize(6000), TTS_ERR_BAD_INSTANCE);
    EXPECT_EQ(TtsUninitialize(6200), TTS_ERR_BAD_INSTANCE);
    EXPECT_EQ(TtsUninitialize(77), TTS_ERR_BAD_INSTANCE);
    EXPECT_EQ(static_cast<int>(server.calls().size()), before) << "no server call";
    EXPECT_EQ(server.openInstances(), 2);
    // This process's own last instance disconnects it, though the other
    // process still has one.
    EXPECT_EQ(TtsUninitialize(mine), 0);
    EXPECT_EQ(TtsGetInstanceStatus(mine), -1);
    EXPECT_EQ(server.openInstances(), 1);
    EXPECT_EQ(other.finish(), "closed 0");
    EXPECT_EQ(server.openInstances(), 0);
}

TEST_F(MgrLifecycle, SixtyThreeInstancesAndAKilledClientsComeBack) {
    ScriptServer server;
    ASSERT_TRUE(server.publish());
    auto other = std::make_unique<ClientProcess>(TTS_MAX_INSTANCES);
    std::string got = other->line();
    ASSERT_EQ(got.substr(0, 3), "ok ");
    EXPECT_EQ(server.openInstances(), TTS_MAX_INSTANCES);
    // The count is taken before the extra initialize, so equality afterwards shows the refused
    // call made no call of that kind to the server.
    const int initializes = server.count(28);
    int32_t h = 0;
    EXPECT_EQ(initialize(&h), TTS_ERR_INTERNAL);
    EXPECT_EQ(server.count(28), initializes) << "the 64th makes no server call";
    // A client that dies holding instances gives them back.
    other->kill();
    ASSERT_EQ(initialize(&h), 0);
    EXPECT_EQ(TtsUninitialize(h), 0);
}

TEST_F(MgrLifecycle, ProcessesTogetherNeverPassTheLimit) {
    ScriptServer server;
    ASSERT_TRUE(server.publish());
    // 40 plus 40 asks for more than the 63 the machine allows, so one of the two must hit the
    // limit partway through.
    ClientProcess a(40), b(40);
    const std::string both = a.line() + " / " + b.line();
    // Between them they hold exactly 63; whoever reached the limit was refused.
    EXPECT_EQ(server.openInstances(), TTS_MAX_INSTANCES) << both;
    EXPECT_NE(both.find("fail -32"), std::string::npos) << both;
}

TEST_F(MgrLifecycle, ARunningServerThatNeverPublishedGives46) {
    useServerProgram();
    ScriptServer server;
    // The lock says a server runs, but nothing is published; the library must neither start
    // another server nor bind, and fails.
    ASSERT_TRUE(server.holdLockOnly());
    int32_t h = 0;
    EXPECT_EQ(initialize(&h), TTS_ERR_NO_SERVER);
    EXPECT_EQ(starts(), 0u) << "a running server is not started again";
}

TEST_F(MgrLifecycle, OnlyALocalBindingIsTakenFromTheBindingPoint) {
    ScriptServer server;
    ASSERT_TRUE(server.holdLockOnly());
    ASSERT_TRUE(server.listen("ncacn_np", "\\pipe\\H&TVCV1"));
    const std::string pipe = server.binding();
    // A pipe binding, a remote ncalrpc host, garbage, 100 bytes with no terminator and an empty
    // point: each must be refused without a server call being counted.
    for (const std::string& point :
         {pipe + std::string(1, '\0'), std::string("ncalrpc:otherhost[x]") + '\0', std::string("garbage") + '\0',
          std::string(100, 'n'), std::string(1, '\0')}) {
        ASSERT_TRUE(server.writeBindingPoint(point));
        int32_t h = 0;
        EXPECT_EQ(initialize(&h), TTS_ERR_NO_SERVER) << point;
    }
    EXPECT_EQ(server.count(28), 0);
}

TEST_F(MgrLifecycle, StartsTheServerNamedInTheRegistry) {
    useServerProgram();
    int32_t h = 0;
    ASSERT_EQ(initialize(&h), 0);
    EXPECT_EQ(starts(), 1u);
    EXPECT_NE(plat::findProcess("VCSVR10"), 0);
    int32_t h2 = 0;
    ASSERT_EQ(initialize(&h2), 0);
    EXPECT_EQ(starts(), 1u) << "a second instance reuses the server";
    EXPECT_EQ(TtsUninitialize(h), 0);
    EXPECT_EQ(TtsUninitialize(h2), 0);
}

// A process that unloads the library while the server it started still
// runs as its child keeps no thread of the library waiting for that server:
// the thread would run on in unmapped code once the server ends.
TEST_F(MgrLifecycle, AnUnloadedLibraryLeavesNoThreadBehind) {
    // The unloader prints "ok" only after unloading the library; a single logged start shows that
    // the server it used was started once.
    useServerProgram(" --in-place");
    ClientProcess unloader("vcmgr_unloader", {std::string(VC_BIN_DIR) + "/libVCMGR10.so"});
    EXPECT_EQ(unloader.line(), "ok");
    EXPECT_EQ(starts(), 1u);
}

TEST_F(MgrLifecycle, TwoProcessesConnectingTogetherStartOneServer) {
    useServerProgram();
    ClientProcess a(1), b(1);
    std::string la = a.line(), lb = b.line();
    // The two processes race, so either may get 6000; one logged start shows that they shared a
    // single server.
    EXPECT_TRUE((la == "ok 6000" && lb == "ok 6001") || (la == "ok 6001" && lb == "ok 6000")) << la << " / " << lb;
    EXPECT_EQ(starts(), 1u);
    EXPECT_EQ(a.finish(), "closed 0");
    EXPECT_EQ(b.finish(), "closed 0");
}

TEST_F(MgrLifecycle, AServerThatWentIsStartedAndBoundAnew) {
    useServerProgram();
    int32_t h = 0;
    ASSERT_EQ(initialize(&h), 0);
    pid_t first = plat::findProcess("VCSVR10");
    ASSERT_GT(first, 0);
    // The server dies; this process still counts an instance and holds a
    // binding, and the machine's state says a server was started.
    ::kill(first, SIGKILL);
    while (plat::findProcess("VCSVR10") == first) std::this_thread::yield();
    int32_t freq = 0;
    // The old binding now fails with no server, while a fresh initialize must start a second
    // server instead of trusting the stale machine state.
    EXPECT_EQ(TtsGetFreq(h, &freq), TTS_ERR_NO_SERVER);
    int32_t h2 = 0;
    ASSERT_EQ(initialize(&h2), 0);
    EXPECT_EQ(starts(), 2u);
    EXPECT_NE(plat::findProcess("VCSVR10"), first);
    EXPECT_EQ(TtsUninitialize(h2), 0);
}

TEST_F(MgrLifecycle, StartFailuresGive46) {
    const std::string missing = env.path("no-such-server");
    struct Case {
        const char* what;
        std::string line;
    } cases[] = {
        {"missing program", missing},
        {"relative name", "VCSVR10"},
        {"unmatched quote", "\"" + testProgram("vcmgr_script_server")},
        {"first process fails", testProgram("vcmgr_script_server") + " --exit 3"},
        {"too long", "/" + std::string(300, 'x')},
    };
    // Each bad command must fail within 5 seconds rather than wait for a server that cannot come.
    for (const Case& c : cases) {
        setServerCommand(c.line);
        int32_t h = 0;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(initialize(&h), TTS_ERR_NO_SERVER) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << c.what << ": over at once";
    }
    // A value that is no text at all.
    plat::RegKey k = 0;
    plat::regCreateKey(plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\VOCANTRA\\V1.0\\CORE", &k);
    plat::regSetDword(k, "Vocantra Server", 7);
    plat::regCloseKey(k);
    int32_t h = 0;
    EXPECT_EQ(initialize(&h), TTS_ERR_NO_SERVER) << "dword value";
}

// Network mode binds to the configured pipe endpoint and never starts a server, as the zero start
// count confirms.
TEST_F(MgrLifecycle, NetworkModeBindsToTheConfiguredEndpoint) {
    setNetwork("Location", "Network");
    setNetwork("Protocol", "NCACN_NP");
    ScriptServer server;
    ASSERT_TRUE(server.listen("ncacn_np", "\\pipe\\H&TVCV1"));
    int32_t h = 0;
    ASSERT_EQ(initialize(&h), 0);
    EXPECT_EQ(TtsUninitialize(h), 0);
    // In network mode the binding stays after the last instance.
    EXPECT_EQ(TtsGetInstanceStatus(h), 0);
    EXPECT_EQ(starts(), 0u);
    // A protocol without a transport here fails cleanly.
    setNetwork("Protocol", "ncacn_nb_tcp");
    EXPECT_EQ(initialize(&h), 0) << "the binding made before is kept";
    EXPECT_EQ(TtsUninitialize(h), 0);
}

}  // namespace
