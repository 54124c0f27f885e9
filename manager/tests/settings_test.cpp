// The Network key's reader and the endpoint table.
#include <gtest/gtest.h>

#include "mgr_test.h"
#include "settings.h"

using namespace vcmgr;

// Location matching ignores case but is otherwise exact: the empty string, a trailing space and a
// longer word such as "Locale" are all not local.
TEST(MgrLifecycleSettings, LocationAndProtocolSpellings) {
    struct {
        const char* location;
        bool local;
    } locations[] = {{"Local", true}, {"LOCAL", true}, {"local", true}, {"", false},
                     {"Network", false}, {"Local ", false}, {"Locale", false}};
    // The value is quoted in the failure message so that the empty and trailing-space cases stay
    // visible.
    for (const auto& c : locations) EXPECT_EQ(isLocalLocation(c.location), c.local) << '"' << c.location << '"';
    struct {
        const char* protocol;
        const char* endpoint;
    } protocols[] = {{"ncacn_np", "\\pipe\\H&TVCV1"}, {"NCACN_NP", "\\pipe\\H&TVCV1"},
                     {"ncacn_ip_tcp", "1234"},       {"NCACN_IP_TCP", "1234"},
                     {"ncacn_nb_tcp", "123"},        {"Ncacn_Nb_Tcp", "123"},
                     {"ncalrpc", "\\pipe\\H&TVCV1"}, {"", "\\pipe\\H&TVCV1"}};
    // Case is ignored; named pipes, ncalrpc and the empty string all get the pipe endpoint,
    // ncacn_ip_tcp gets "1234" and ncacn_nb_tcp gets "123".
    for (const auto& c : protocols) EXPECT_EQ(endpointFor(c.protocol), c.endpoint) << c.protocol;
    EXPECT_EQ(protocolSequence("NCACN_IP_TCP"), "ncacn_ip_tcp");
}

TEST(MgrLifecycleSettings, MissingKeyAndValuesTakeTheDefaults) {
    // TestEnv gives the test its own settings; the inner block reads them before anything is
    // written.
    vctest::TestEnv env;
    {
        CNetworkSettings s;
        EXPECT_EQ(s.GetLocation(), "Local");
        EXPECT_EQ(s.GetProtocol(), "ncacn_np");
        EXPECT_EQ(s.GetServer(), "");
        EXPECT_EQ(s.GetName(), "");
    }
    mgrtest::setNetwork("Server", "speech.example");
    mgrtest::setNetwork("Location", "Network");
    CNetworkSettings s;
    EXPECT_EQ(s.GetLocation(), "Network");
    // Only Server and Location were written, so the protocol keeps its default.
    EXPECT_EQ(s.GetProtocol(), "ncacn_np");
    EXPECT_EQ(s.GetServer(), "speech.example");
}

TEST(MgrLifecycleSettings, ServerCommandLine) {
    vctest::TestEnv env;
    std::string line, why;
    ASSERT_TRUE(serverCommandLine("/kit/", &line, &why));
    // With no command set, the line is the directory given, which already ends in a slash,
    // followed by VCSVR10.
    EXPECT_EQ(line, "/kit/VCSVR10") << "missing: the program beside the library";
    mgrtest::setServerCommand("");
    ASSERT_TRUE(serverCommandLine("/kit/", &line, &why));
    EXPECT_EQ(line, "/kit/VCSVR10") << "empty";
    mgrtest::setServerCommand("/opt/vc/VCSVR10 --trace debug");
    ASSERT_TRUE(serverCommandLine("/kit/", &line, &why));
    EXPECT_EQ(line, "/opt/vc/VCSVR10 --trace debug");
    // A command of 301 characters is refused with false.
    mgrtest::setServerCommand("/" + std::string(300, 'x'));
    EXPECT_FALSE(serverCommandLine("/kit/", &line, &why));
}
