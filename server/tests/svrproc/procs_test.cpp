// The server's procedures over the local socket, with the server in this
// process: the common checks, ownership of instances, the shutdown check and
// the rundown of a client that went away.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "english.h"
#include "registry_setup.h"
#include "server/client_inst.h"
#include "server/network_config.h"
#include "server/procedures.h"
#include "server/rpc_local_server.h"
#include "server/system.h"
#include "svrif/interface.h"
#include "svrif/server_table.h"
#include "testdict_fixture.h"
#include "vc_test_env.h"

namespace {

using namespace svrif;

// Checks both sides of each value. With the key empty, every getter returns 0, writes its fallback
// and IsLocal is true. With all four values written, every getter returns 1 and copies the
// registry text. Location is matched against Local in any letter case.
TEST(NetworkConfig, ValuesAndTheirDefaults) {
    vctest::TestEnv env;
    struct Row {
        // A pointer to one getter of CNetworkConfig. It fills the caller's buffer and returns 0
        // when it gave the fallback and 1 when it read the registry, as the checks below expect.
        int32_t (CNetworkConfig::*get)(char*);
        const char* name;
        const char* fallback;
    };
    const Row rows[] = {{&CNetworkConfig::GetLocation, "Location", "Local"},
                        {&CNetworkConfig::GetServer, "Server", ""},
                        {&CNetworkConfig::GetProtocol, "Protocol", "ncacn_np"},
                        {&CNetworkConfig::GetName, "Name", ""}};
    {
        CNetworkConfig missing;
        EXPECT_TRUE(missing.IsLocal());
        for (const Row& r : rows) {
            // The buffer starts as "x", so an empty fallback such as Server's "" proves the getter
            // wrote the buffer rather than left it alone.
            char buffer[256] = "x";
            EXPECT_EQ((missing.*r.get)(buffer), 0) << r.name;
            EXPECT_STREQ(buffer, r.fallback) << r.name;
        }
    }
    // Each value becomes "v" plus its name, for example Location becomes "vLocation". That is no
    // spelling of Local, so the object built next is not local.
    for (const Row& r : rows) servertest::setString(plat::kRegLocalMachine, kNetworkKeyPath, r.name, std::string("v") + r.name);
    CNetworkConfig set;
    EXPECT_FALSE(set.IsLocal());
    for (const Row& r : rows) {
        char buffer[256] = {};
        EXPECT_EQ((set.*r.get)(buffer), 1) << r.name;
        EXPECT_EQ(std::string(buffer), std::string("v") + r.name);
    }
    // A fresh object for each spelling, built after its value is written to the registry.
    for (const char* local : {"LOCAL", "local", "Local"}) {
        servertest::setString(plat::kRegLocalMachine, kNetworkKeyPath, "Location", local);
        CNetworkConfig config;
        EXPECT_TRUE(config.IsLocal()) << local;
    }
}

// Runs a CRpcLocalServer on a thread of this process, serving the procedures registered in table.
// Tests reach it as clients through its binding.
class Procedures : public ::testing::Test {
protected:
    lcetest::TestDict dict;
    ServerTable table;
    std::unique_ptr<CRpcLocalServer> server;
    std::thread runner;
    std::future<int32_t> ended;

    // The procedures must be in table before the server is built on it. Start runs on runner
    // through a packaged_task, so ended later yields Start's return value. SetUp blocks on report
    // until the start callback says Published, so no test calls before the binding is out.
    void SetUp() override {
        RegisterServerProcedures(table);
        server = std::make_unique<CRpcLocalServer>(table);
        std::promise<ServerStartReport> started;
        auto report = started.get_future();
        std::packaged_task<int32_t()> task([this, &started] {
            return server->Start([&started](ServerStartReport r) { started.set_value(r); });
        });
        ended = task.get_future();
        runner = std::thread(std::move(task));
        ASSERT_EQ(report.get(), ServerStartReport::Published);
    }
    // StopListening is what lets Start return (the shutdown test shows Listening false and then
    // ended ready). Only then can runner be joined, and the server stopped and destroyed with no
    // thread still inside Start.
    void TearDown() override {
        server->StopListening();
        runner.join();
        server->Stop();
        server.reset();
        ProceduresShutdown();
    }

    // A new TtsClient on the server's published binding. Tests make several of them to stand for
    // separate clients.
    std::unique_ptr<TtsClient> client() { return std::make_unique<TtsClient>(server->Binding()); }

    // One client's instance: its TtsClient, the context handle that TtsServInitialize fills, and
    // the instance id used by the other procedures.
    struct Session {
        std::unique_ptr<TtsClient> c;
        vcrpc::ContextHandle handle;
        int32_t id = 0;
    };
    // Initializes an instance and expects 0. The system info it returns is dropped.
    Session open() {
        Session s{client(), {}, 0};
        TtsSysInfo info{};
        EXPECT_EQ(s.c->call<TtsServInitialize>(&s.handle, &s.id, 0, &info).value, 0);
        return s;
    }
    // Gives back the procedure's own result, which is -29 while the instance speaks, as the tests
    // show.
    static int32_t close(Session& s) { return s.c->call<TtsServUninitialize>(&s.handle).value; }
    // The call's result is ignored and e starts zeroed, so for an id the call refuses, the code
    // read is 0.
    static int32_t lastError(Session& s) {
        TtsErrInfo e{};
        s.c->call<TtsServGetLastErrMsg>(s.id, &e);
        return e.code;
    }
};

// While an instance lives, the check returns 0 and the server keeps listening. This holds even for
// an instance opened after the last one closed but before the check. Once the last instance
// closes, the system object is gone, the check stops listening and Start returns 0.
TEST_F(Procedures, TheShutdownCheckStopsOnlyWithNoInstanceLeft) {
    Session a = open();
    EXPECT_EQ(ServerShutdownCheck(), 0);
    EXPECT_TRUE(server->Listening());
    EXPECT_EQ(close(a), 0);
    // A client that arrives after the last one left, before the tick.
    Session b = open();
    EXPECT_EQ(LiveInstanceCount(), 1);
    ServerShutdownCheck();
    EXPECT_TRUE(server->Listening());
    // A zero wait only polls: timeout means Start has not returned yet.
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(close(b), 0);
    EXPECT_EQ(LiveInstanceCount(), 0);
    EXPECT_EQ(TtsSystemGet(), nullptr);
    ServerShutdownCheck();
    EXPECT_FALSE(server->Listening());
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(ended.get(), 0);
}

// A client that connected just before the server decided to end gets "no
// server" for its instance (and starts the next server), never an instance
// that ends with this one.
TEST_F(Procedures, NoInstanceIsMadeOnceTheServerHasDecidedToEnd) {
    // late connects and probes while instance a still blocks shutdown. After the claim succeeds,
    // its initialize is answered with no server and a null handle, so no instance outlives the
    // decision.
    std::unique_ptr<TtsClient> late = client();
    ASSERT_EQ(late->binding().probe(), vcrpc::Status::Ok);
    Session a = open();
    EXPECT_FALSE(ClaimShutdownWithoutInstances());
    EXPECT_EQ(close(a), 0);
    ASSERT_TRUE(ClaimShutdownWithoutInstances());
    vcrpc::ContextHandle handle;
    int32_t id = 0;
    TtsSysInfo info{};
    EXPECT_EQ(late->call<TtsServInitialize>(&handle, &id, 0, &info).value, TTS_ERR_NO_SERVER);
    EXPECT_TRUE(handle.null());
    EXPECT_EQ(LiveInstanceCount(), 0);
}

// Client b naming a's id gets -27 from each call. Its error and status writes leave a's recorded
// -5 and idle status untouched.
TEST_F(Procedures, AnotherClientsInstanceIsUnknownAndKeepsItsLastError) {
    Session a = open(), b = open();
    ASSERT_NE(a.id, b.id);
    // -13 is not recorded, so the -5 read below comes only from SetErrMsg.
    ASSERT_EQ(a.c->call<TtsServSetFreq>(a.id, 10).value, -13);  // not recorded
    a.c->call<TtsServSetErrMsg>(a.id, -5);
    ASSERT_EQ(lastError(a), -5);

    int32_t freq = 0;
    EXPECT_EQ(b.c->call<TtsServGetFreq>(a.id, &freq).value, -27);
    EXPECT_EQ(b.c->call<TtsServSelectEngine>(a.id, 1, 0).value, -27);
    EXPECT_EQ(b.c->call<TtsServEnterSection>(a.id).value, -27);
    b.c->call<TtsServSetErrMsg>(a.id, -7);
    b.c->call<TtsServSetStatus>(a.id, M_SYSTEM_SPEAK);
    TtsErrInfo e{};
    EXPECT_EQ(b.c->call<TtsServGetLastErrMsg>(a.id, &e).value, -27);
    // A copy of a's handle used through b's connection. The call fails at the transport status,
    // not with a procedure value.
    vcrpc::ContextHandle stolen = a.handle;
    EXPECT_NE(b.c->call<TtsServUninitialize>(&stolen).status, vcrpc::Status::Ok);  // not its handle

    EXPECT_EQ(lastError(a), -5);
    EXPECT_EQ(a.c->call<TtsServGetStatus>(a.id).value, M_SYSTEM_IDLE);
    EXPECT_EQ(close(a), 0);
    EXPECT_EQ(close(b), 0);
}

// Instance a holds its section and speaks, so it cannot be closed (-29). Dropping its client
// starts the rundown, which must free the section and remove the instance.
TEST_F(Procedures, TheRundownReleasesTheSectionAndEndsTheInstance) {
    Session a = open(), b = open();
    ASSERT_EQ(a.c->call<TtsServEnterSection>(a.id).value, 0);
    a.c->call<TtsServSetStatus>(a.id, M_SYSTEM_SPEAK);
    // The shared_ptr keeps the object alive after the system drops it, so its section state can
    // still be read afterwards.
    std::shared_ptr<CClientInst> inst = TtsSystemGet()->FindInstance(a.id);
    ASSERT_NE(inst, nullptr);
    EXPECT_TRUE(inst->SectionHeld());
    EXPECT_EQ(close(a), -29);  // busy speaking

    a.c.reset();  // the client goes away
    // The rundown runs on the connection's thread; meanwhile b is served.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each pass serves b while the rundown is pending. The 60-second deadline turns a hang into a
    // failure.
    while (LiveInstanceCount() > 1 && std::chrono::steady_clock::now() < deadline) {
        int32_t freq = 0;
        EXPECT_EQ(b.c->call<TtsServGetFreq>(b.id, &freq).value, 0);
    }
    EXPECT_EQ(LiveInstanceCount(), 1);
    EXPECT_FALSE(inst->SectionHeld());
    EXPECT_FALSE(TtsSystemGet()->HasInstance(a.id));
    EXPECT_EQ(close(b), 0);
}

// Before any instance exists, id-based calls answer -12, the voice lookup -1 and the conversion
// -27. After InitGetSysInfo succeeds with no instances, the same sysinfo call answers -27 instead
// of -12.
TEST_F(Procedures, NothingAnswersBeforeTheSystemObjectExists) {
    auto c = client();
    int32_t freq = 0;
    EXPECT_EQ(c->call<TtsServGetFreq>(6000, &freq).value, -12);
    EXPECT_EQ(c->call<TtsServVerifyEngine>(6000).value, -12);
    TtsSysInfo info{};
    EXPECT_EQ(c->call<TtsServGetSysInfo>(6000, &info).value, -12);
    char uuid[256] = "unchanged";
    EXPECT_EQ(c->call<TtsServGetVoiceUuid>(1, 1, "American English", uuid).value, -1);
    int32_t length = 0;
    char result[64] = {};
    EXPECT_EQ(c->call<TtsServConvHT2HTP>(6000, "a", &length, std::span<char>(result), &length, 0).value, -27);
    EXPECT_EQ(c->call<TtsServInitGetSysInfo>(&info).value, 0);
    EXPECT_EQ(info.instanceCount, 0);
    EXPECT_EQ(c->call<TtsServGetSysInfo>(6000, &info).value, -27);
}

TEST_F(Procedures, VoiceIdentifiersByEngineLanguageAndNumber) {
    svrtest::registerEnglish();
    auto c = client();
    TtsSysInfo info{};
    ASSERT_EQ(c->call<TtsServInitGetSysInfo>(&info).value, 0);
    ASSERT_EQ(info.engineCount, 1);
    const struct {
        int32_t engine, voice;
        const char* language;
        int32_t result;
        const char* uuid;
    } cases[] = {
        {1, 1, "American English", 0, "{ENUBetty}"},
        {1, 2, "American English", 0, "unchanged"},  // no second voice
        {1, 1, "american english", -40, "unchanged"},  // names compare exactly
        {1, 1, "German", -40, "unchanged"},
        {2, 1, "American English", -40, "unchanged"},  // no such engine
    };
    // The buffer starts as "unchanged", so each failure, and the missing second voice that still
    // returns 0, is shown to leave it as it was.
    for (const auto& k : cases) {
        char uuid[256] = "unchanged";
        EXPECT_EQ(c->call<TtsServGetVoiceUuid>(k.engine, k.voice, k.language, uuid).value, k.result) << k.language;
        EXPECT_STREQ(uuid, k.uuid) << k.engine << " " << k.voice << " " << k.language;
    }
}

// The edge cases of the procedures, each on a fresh instance.
TEST_F(Procedures, EdgeCases) {
    // A labelled body that is given a freshly opened session. It must leave the instance in a
    // state that closes with 0.
    struct Case {
        const char* name;
        std::function<void(Session&)> run;
    };
    // The path of a one-entry dictionary file, captured by reference by the second case.
    const std::string dictionary = dict.write("words.dic", {{"zorblat", "bu"}});
    const Case cases[] = {
        {"GENNOTEXT counts as idle for the instance status",
         [](Session& s) {
             s.c->call<TtsServSetStatus>(s.id, M_SYSTEM_GENNOTEXT);
             // The instance status is 1 for idle or GENNOTEXT and 0 while speaking.
             EXPECT_EQ(s.c->call<TtsServGetInstanceStatus>(s.id).value, 1);
             s.c->call<TtsServSetStatus>(s.id, M_SYSTEM_SPEAK);
             EXPECT_EQ(s.c->call<TtsServGetInstanceStatus>(s.id).value, 0);
             s.c->call<TtsServSetStatus>(s.id, M_SYSTEM_IDLE);
         }},
        {"dictionary handles below 8000 are refused; a local client names a server path",
         [&](Session& s) {
             int32_t handle = 0;
             ASSERT_EQ(s.c->call<TtsServLoadUsrDict>(s.id, &handle, dictionary.c_str()).value, 0);
             // Loaded handles start at 8000, so 7999 names no dictionary and gets -19.
             EXPECT_GE(handle, 8000);
             EXPECT_EQ(s.c->call<TtsServEnableUsrDict>(s.id, 7999, 1).value, -19);
             EXPECT_EQ(s.c->call<TtsServEnableUsrDict>(s.id, handle, 1).value, 0);
         }},
        {"only 8, 11 and 22 are set here",
         [](Session& s) {
             // Rates 10, 7, 0 and 23 are each refused with -13. A last error still 0 shows none of
             // them was recorded.
             for (int32_t code : {10, 7, 0, 23}) EXPECT_EQ(s.c->call<TtsServSetFreq>(s.id, code).value, -13) << code;
             EXPECT_EQ(lastError(s), 0);
         }},
        {"selecting while speaking is busy and unrecorded",
         [](Session& s) {
             s.c->call<TtsServSetStatus>(s.id, M_SYSTEM_SPEAK);
             EXPECT_EQ(s.c->call<TtsServSelectEngine>(s.id, 1, 0).value, -29);
             EXPECT_EQ(lastError(s), 0);
             s.c->call<TtsServSetStatus>(s.id, M_SYSTEM_IDLE);
         }},
        {"no engine: E fails unrecorded",
         [](Session& s) {
             TtsVoiceInfo v{};
             // No engine was selected in this test, so each of these gets -41 without recording
             // it.
             EXPECT_EQ(s.c->call<TtsServGetVoiceInfo>(s.id, &v).value, -41);
             EXPECT_EQ(s.c->call<TtsServSelectVoice>(s.id, 1).value, -41);
             EXPECT_EQ(s.c->call<TtsServVerifyEngine>(s.id).value, -41);
             EXPECT_EQ(lastError(s), 0);
         }},
        {"a speaking instance cannot go; a GENNOTEXT one can",
         [](Session& s) {
             s.c->call<TtsServSetStatus>(s.id, M_SYSTEM_SPEAK);
             vcrpc::ContextHandle h = s.handle;
             // A copy of the handle, so s.handle stays usable for the closing call. Unlike
             // selecting, this refusal is recorded.
             EXPECT_EQ(s.c->call<TtsServUninitialize>(&h).value, -29);
             EXPECT_EQ(lastError(s), -29);
             // GENNOTEXT lets the close that follows the case succeed.
             s.c->call<TtsServSetStatus>(s.id, M_SYSTEM_GENNOTEXT);
         }},
        {"the interrupt table keeps the first pair until the end of speech",
         [](Session& s) {
             // The flag starts at 1. After modes 0 and then 8, each followed by enabling
             // interrupts, it reads 0. Ending speech brings it back to 1, and id 0 also reads 1.
             int32_t flag = -1;
             s.c->call<TtsServGetInterrupt>(s.id, &flag);
             EXPECT_EQ(flag, 1);
             ASSERT_EQ(s.c->call<TtsServSetSystemMode>(s.id, 0).value, 0);
             s.c->call<TtsServSetEnableInterrupt>(s.id);
             ASSERT_EQ(s.c->call<TtsServSetSystemMode>(s.id, 8).value, 0);
             s.c->call<TtsServSetEnableInterrupt>(s.id);
             s.c->call<TtsServGetInterrupt>(s.id, &flag);
             EXPECT_EQ(flag, 0);
             s.c->call<TtsServEndSpeak>(s.id);
             s.c->call<TtsServGetInterrupt>(s.id, &flag);
             EXPECT_EQ(flag, 1);
             s.c->call<TtsServGetInterrupt>(0, &flag);
             EXPECT_EQ(flag, 1);
         }},
    };
    // Each case runs on its own instance and must close with 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s = open();
        c.run(s);
        EXPECT_EQ(close(s), 0);
    }
    // The last one gone, so is the system object: a stale id meets S.
    Session s = open();
    // The id is kept past the close. With the last instance gone the system object is gone too, so
    // sysinfo for it gets -12.
    const int32_t stale = s.id;
    EXPECT_EQ(close(s), 0);
    TtsSysInfo info{};
    EXPECT_EQ(s.c->call<TtsServGetSysInfo>(stale, &info).value, -12);
}

}  // namespace
