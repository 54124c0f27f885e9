// The server in network mode: TCP with its own port, the access key, the
// pipe protocol, refused protocols and listen addresses, and the idle check.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "child.h"
#include "rpc/access_key.h"
#include "rpc/client.h"
#include "rpc/frame.h"
#include "rpc/wire.h"
#include "svrif/interface.h"
#include "english.h"
#include "registry_setup.h"
#include "server/inst_state.h"
#include "server/network_config.h"
#include "server/rpc_net_server.h"
#include "testdict_fixture.h"
#include "vc_test_env.h"

namespace {

using svrtest::Child;
using svrtest::clientPath;
using svrtest::serverPath;

class NetServer : public ::testing::Test {
protected:
    lcetest::TestDict dict;  // the registry, runtime folder and dictionary engine
    // The server's TCP port and binding, once it has said where it listens.
    std::string port;
    std::string tcp;

    void SetUp() override {
        svrtest::registerEnglish();
        set("Location", "Network");
        // Long enough for the clients to start however loaded the machine;
        // the tests shorten it once their instances live.
        set("Idle Time", "600");
        // A shown window lets a network server trace more than Svr Info.
        servertest::setString(plat::kRegCurrentUser, "SOFTWARE\\H&T\\ServerDlg", "Show", "On");
    }
    static void set(const char* name, const std::string& value) {
        servertest::setString(plat::kRegLocalMachine, kNetworkKeyPath, name, value);
    }
    // Port 0: the system picks one no one holds, so that tests run at once
    // never meet on a port.
    void useTcp() {
        set("Protocol", "ncacn_ip_tcp");
        set("Endpoint", "0");
    }
    std::string keyFile(const char* name, const std::string& key, mode_t mode) {
        const std::string path = dict.env.path(name);
        vctest::writeFile(path, key);
        chmod(path.c_str(), mode);
        return path;
    }
    // The server, its trace lines on our pipe.
    static Child server(const std::string& levels = "critical,warning,debug,svrinfo", const std::string& env = "") {
        return Child({"/bin/sh", "-c", env + "exec " + serverPath() + " --foreground --trace " + levels + " 2>&1"});
    }
    // Reads trace lines until one holds the text (given in found); false
    // when the server ended first.
    static ::testing::AssertionResult traced(Child& srv, const std::string& text, std::string* found = nullptr) {
        std::string seen;
        for (;;) {
            const std::string line = srv.readLine();
            if (line == "<eof>" || line == "<timeout>")
                return ::testing::AssertionFailure() << "not traced: " << text << "\nbut:\n" << seen << line;
            if (line.find(text) != std::string::npos) {
                if (found) *found = line;
                return ::testing::AssertionSuccess();
            }
            seen += line + "\n";
        }
    }
    // Reads the trace up to the TCP endpoint the server listens on at the
    // address, and takes its port; the settings the manager library reads
    // name it from then on.
    ::testing::AssertionResult listening(Child& srv, const std::string& address = "127.0.0.1") {
        const std::string head = "Endpoints ncacn_ip_tcp:" + address + "[";
        std::string line;
        if (auto r = traced(srv, head, &line); !r) return r;
        const size_t from = line.find(head) + head.size();
        const size_t to = line.find(']', from);
        if (to == std::string::npos || to == from) return ::testing::AssertionFailure() << "no port in: " << line;
        port = line.substr(from, to - from);
        if (port == "0") return ::testing::AssertionFailure() << "port 0 in: " << line;
        tcp = "ncacn_ip_tcp:127.0.0.1[" + port + "]";
        set("Endpoint", port);
        return ::testing::AssertionSuccess();
    }
    // Drains the server's output and gives its exit code.
    static int ended(Child& srv) {
        while (traced(srv, "\n")) {
        }
        return srv.wait();
    }
};

TEST_F(NetServer, ServesATcpClientAndEndsAfterItsIdleTime) {
    useTcp();
    Child srv = server();
    ASSERT_TRUE(listening(srv));
    {
        Child client({clientPath(), tcp});
        EXPECT_EQ(client.ask("init"), "0 6000 1");
        set("Idle Time", "1");
        EXPECT_EQ(client.ask("select 1"), "0");
        EXPECT_EQ(client.ask("sysinfo"), "0 1 American English");
        EXPECT_EQ(client.ask("voiceinfo"), "0 1 Betty");
        // A whole text over TCP: first result, last result, bytes, ...
        EXPECT_EQ(client.ask("gen 0 Hello world.").rfind("0 -100 ", 0), 0u);
        EXPECT_EQ(client.ask("uninit"), "0");
        client.endInput();
        EXPECT_EQ(client.wait(), 0);
    }
    EXPECT_TRUE(traced(srv, "The Server process is shut down"));
    EXPECT_EQ(ended(srv), 0);
}

TEST_F(NetServer, AKilledTcpClientIsRunDownAndTheServerThenEnds) {
    useTcp();
    Child srv = server();
    ASSERT_TRUE(listening(srv));
    Child holder({clientPath(), tcp});
    ASSERT_EQ(holder.ask("init"), "0 6000 1");
    ASSERT_EQ(holder.ask("enter"), "0");
    set("Idle Time", "1");
    holder.ask("die");
    EXPECT_EQ(holder.wait(), 128 + SIGKILL);
    // Only with the killed client's instance gone can the idle server end.
    EXPECT_EQ(ended(srv), 0);
}

TEST_F(NetServer, BeyondLoopbackOnlyWithAUsableKey) {
    useTcp();
    set("Listen Address", "0.0.0.0");
    {
        Child srv = server();
        EXPECT_TRUE(traced(srv, "reaches beyond this machine and needs an access key"));
        EXPECT_EQ(ended(srv), 1);
    }
    const std::string key = "a key of thirty-two bytes long!!";
    set("Access Key File", keyFile("open-key", key, 0644));
    {
        Child srv = server();
        EXPECT_TRUE(traced(srv, "readable or writable by others"));
        EXPECT_EQ(ended(srv), 1);
    }
    set("Access Key File", dict.env.path("no-such-key"));
    {
        Child srv = server();
        EXPECT_TRUE(traced(srv, "no-such-key"));
        EXPECT_EQ(ended(srv), 1);
    }

    const std::string good = keyFile("key", key, 0600);
    const std::string other = keyFile("other-key", "another key, just as long as it", 0600);
    set("Access Key File", good);
    Child srv = server();
    ASSERT_TRUE(listening(srv, "0.0.0.0"));
    Child client({clientPath(), tcp, good});
    EXPECT_EQ(client.ask("init"), "0 6000 1");
    set("Idle Time", "1");

    // Refused without the key or with another one; served on.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{clientPath(), tcp}, std::vector<std::string>{clientPath(), tcp, other}}) {
        Child stranger(args);
        EXPECT_EQ(stranger.ask("init"), "rpc the peer refused the connection");
        EXPECT_TRUE(traced(srv, "refused a connection from 127.0.0.1:"));
    }
    // The manager library reaches it with the key of the same settings,
    // and not without one.
    for (const bool withKey : {true, false}) {
        SCOPED_TRACE(withKey ? "manager with the key" : "manager without a key");
        if (!withKey) set("Access Key File", "");
        Child app({std::string(VC_TEST_DIR) + "/vcmgr_client", "1"});
        const std::string answer = app.readLine();
        if (withKey)
            EXPECT_TRUE(answer.rfind("ok ", 0) == 0 && answer.find("fail") == std::string::npos) << answer;
        else
            EXPECT_EQ(answer, "ok fail -46");
        app.endInput();
        EXPECT_EQ(app.wait(), 0);
    }
    EXPECT_EQ(client.ask("sysinfo"), "0 1 American English");
    EXPECT_EQ(client.ask("uninit"), "0");
    client.endInput();
    EXPECT_EQ(client.wait(), 0);
    EXPECT_EQ(ended(srv), 0);
}

TEST_F(NetServer, ThePipeProtocolServesALocalClient) {
    for (const char* protocol : {static_cast<const char*>(nullptr), "NCACN_NP"}) {
        SCOPED_TRACE(protocol ? protocol : "(missing)");
        set("Idle Time", "600");
        if (protocol) set("Protocol", protocol);
        Child srv = server();
        ASSERT_TRUE(traced(srv, "Endpoints ncacn_np:[\\pipe\\H&TVCV1]"));
        Child client({clientPath(), "ncacn_np:[\\pipe\\H&TVCV1]"});
        EXPECT_EQ(client.ask("init"), "0 6000 1");
        set("Idle Time", "1");
        EXPECT_EQ(client.ask("uninit"), "0");
        // A remote host cannot be reached over a pipe.
        Child remote({clientPath(), "ncacn_np:far-away[\\pipe\\H&TVCV1]"});
        EXPECT_EQ(remote.ask("probe"), "rpc the transport does not exist here");
        client.endInput();
        EXPECT_EQ(client.wait(), 0);
        EXPECT_EQ(ended(srv), 0);
    }
}

TEST_F(NetServer, ProtocolsThatCannotServeStopTheStart) {
    const struct {
        const char* protocol;
        const char* traced;
    } cases[] = {
        {"ncacn_nb_tcp", "NetBIOS"},
        // An unknown protocol keeps the pipe endpoint, and no transport serves it.
        {"ncacn_http", "protocol ncacn_http, endpoint \\pipe\\H&TVCV1: unknown protocol sequence"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        set("Protocol", c.protocol);
        Child srv = server();
        EXPECT_TRUE(traced(srv, c.traced));
        EXPECT_EQ(ended(srv), 1);
    }
}

TEST(NetworkEndpoints, TheTableLetterCaseIgnored) {
    const struct {
        const char* protocol;
        const char* endpoint;
    } cases[] = {{"ncacn_np", "\\pipe\\H&TVCV1"}, {"ncacn_ip_tcp", "1234"}, {"NCACN_IP_TCP", "1234"},
                 {"ncacn_nb_tcp", "123"},        {"ncalrpc", "\\pipe\\H&TVCV1"}, {"", "\\pipe\\H&TVCV1"}};
    for (const auto& c : cases) EXPECT_EQ(NetworkEndpoint(c.protocol), c.endpoint) << c.protocol;
}

TEST(NetworkIdleTime, ReadFromTheNetworkKey) {
    vctest::TestEnv env;
    const struct {
        const char* text;  // null: missing
        uint32_t seconds;
    } cases[] = {{nullptr, 0}, {"0", 0}, {"1", 1}, {"3600", 3600}, {"", 0},
                 {"-5", 0},    {"10s", 0}, {"99999999999", 0}};
    for (const auto& c : cases) {
        if (c.text) servertest::setString(plat::kRegLocalMachine, kNetworkKeyPath, "Idle Time", c.text);
        CNetworkConfig config;
        EXPECT_EQ(config.GetIdleTime(), c.seconds) << (c.text ? c.text : "(missing)");
    }
}

TEST(NetworkIdleCheck, OnASteppedClock) {
    using namespace std::chrono;
    using Clock = CNetIdleCheck::Clock;
    const Clock::time_point t0{};
    CNetIdleCheck check;
    check.Reset(t0);
    // Unused since the start: due after the idle time, not before.
    EXPECT_FALSE(check.Due(t0 + milliseconds(999), 0, 1));
    EXPECT_TRUE(check.Due(t0 + seconds(1), 0, 1));

    // Never while an instance lives, however long.
    check.Reset(t0);
    for (int h = 0; h <= 48; ++h) EXPECT_FALSE(check.Due(t0 + hours(h), 1, 1)) << h;
    // The idle time counts from the first look without an instance.
    const Clock::time_point gone = t0 + hours(48) + seconds(1);
    EXPECT_FALSE(check.Due(gone, 0, 600));
    EXPECT_FALSE(check.Due(gone + seconds(599), 0, 600));
    EXPECT_FALSE(check.Due(gone + seconds(599), 2, 600));  // a client came back
    EXPECT_FALSE(check.Due(gone + seconds(1000), 0, 600));
    EXPECT_TRUE(check.Due(gone + seconds(1600), 0, 600));

    // Idle time 0: never.
    check.Reset(t0);
    EXPECT_FALSE(check.Due(t0 + hours(24 * 365), 0, 0));
}

int connectTo(const std::string& port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect to " << port;
    return fd;
}

// What the server sends until it closes: the kinds of its frames.
std::vector<vcrpc::FrameKind> untilClosed(int fd) {
    std::vector<vcrpc::FrameKind> kinds;
    vcrpc::Frame f;
    while (vcrpc::readFrame(fd, vcrpc::kDefaultFrameLimit, f) == vcrpc::ReadResult::Ok) kinds.push_back(f.kind);
    return kinds;
}

// Each hostile peer is refused (the server says why in its trace) while an
// honest client is served before and after it.
TEST_F(NetServer, HostilePeersAreRefusedWhileAnotherClientIsServed) {
    using vcrpc::FrameKind;
    useTcp();
    const std::string key = "a key of thirty-two bytes long!!";
    const std::string keyPath = keyFile("key", key, 0600);
    set("Access Key File", keyPath);
    set("Instances Per Client", "3");
    Child srv = server();
    ASSERT_TRUE(listening(srv));
    Child good({clientPath(), tcp, keyPath});
    ASSERT_EQ(good.ask("init"), "0 6000 1");
    ASSERT_EQ(good.ask("select 1"), "0");
    const vcrpc::AccessKey accessKey(key.begin(), key.end());
    // Bytes that get a fault and a closed connection.
    auto faultedAndClosed = [&](const std::vector<uint8_t>& bytes) {
        const int fd = connectTo(port);
        vcrpc::writeAll(fd, bytes.data(), bytes.size());
        EXPECT_EQ(untilClosed(fd), std::vector<FrameKind>{FrameKind::Fault});
        close(fd);
    };

    struct Case {
        const char* name;
        std::function<void()> run;
        const char* trace;  // what the server says (null: nothing to wait for)
    };
    const std::vector<Case> cases = {
        {"16 MiB announced before any hello", [&] { faultedAndClosed({0, 0, 0, 1}); }, "frame above the size limit"},
        {"a hello larger than any handshake frame",
         [&] { faultedAndClosed(vcrpc::encodeFrame(FrameKind::Hello, 0, 0, std::vector<uint8_t>(4000, 1))); },
         "frame above the size limit"},
        {"a relay's own request on a connection whose handshake it passed on",
         [&] {
             // The handshake as a keyed client makes it; then the frames of
             // one that holds no key.
             const int fd = connectTo(port);
             const vcrpc::AssociationId assoc = vcrpc::randomId();
             const std::vector<uint8_t> hello = vcrpc::encodeHello(assoc, svrif::TtsIface::id);
             vcrpc::writeAll(fd, hello.data(), hello.size());
             vcrpc::Frame f;
             ASSERT_EQ(vcrpc::readFrame(fd, vcrpc::kDefaultFrameLimit, f), vcrpc::ReadResult::Ok);
             ASSERT_EQ(f.kind, FrameKind::AuthChallenge);
             vcrpc::detail::Nonce theirs{};
             std::copy_n(f.body.begin(), theirs.size(), theirs.begin());
             const vcrpc::detail::Nonce ours = vcrpc::detail::freshNonce();
             const vcrpc::detail::Proof proof = vcrpc::detail::makeProof(
                 accessKey, vcrpc::detail::ProofSide::Client, theirs, ours, assoc);
             std::vector<uint8_t> answer(ours.size() + proof.size());
             std::copy(proof.begin(), proof.end(), std::copy(ours.begin(), ours.end(), answer.begin()));
             vcrpc::writeFrame(fd, FrameKind::AuthProof, 0, 0, answer);
             ASSERT_EQ(vcrpc::readFrame(fd, vcrpc::kDefaultFrameLimit, f), vcrpc::ReadResult::Ok);
             ASSERT_EQ(f.kind, FrameKind::HelloAnswer);
             vcrpc::Writer w;
             TtsSysInfo info{};
             vcrpc::Codec<TtsSysInfo>::put(w, info);
             vcrpc::writeFrame(fd, FrameKind::Request, 83, 1, w.bytes());
             EXPECT_TRUE(untilClosed(fd).empty());
             close(fd);
         },
         "authentication tag"},
        {"the IPA conversion with its whole array and no terminator",
         [&] { EXPECT_EQ(good.ask("ipamax").rfind("rpc", 0), std::string::npos); }, nullptr},
        {"a client waiting on its own section while another initialises",
         [&] {
             Child holder({clientPath(), tcp, keyPath});
             ASSERT_EQ(holder.ask("init").rfind("0 ", 0), 0u);
             ASSERT_EQ(holder.ask("select 1"), "0");
             ASSERT_EQ(holder.ask("entersel 1"), "0");  // now blocked in its own section
             Child other({clientPath(), tcp, keyPath});
             EXPECT_EQ(other.ask("init").rfind("0 ", 0), 0u);
             EXPECT_EQ(other.ask("uninit"), "0");
             kill(holder.pid(), SIGKILL);
             EXPECT_EQ(holder.wait(), 128 + SIGKILL);
         },
         nullptr},
        {"a client taking more than its share of instances",
         [&] {
             // The good client's instance counts: it comes from the same
             // address. The killed holder's may still be running down.
             Child greedy({clientPath(), tcp, keyPath});
             const std::string answer = greedy.ask("initmany 5");
             EXPECT_TRUE(answer == "2 -26" || answer == "1 -26") << answer;
         },
         "as many instances as one client may"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.run();
        if (k.trace) {
            EXPECT_TRUE(traced(srv, k.trace));
        }
        EXPECT_EQ(good.ask("sysinfo"), "0 1 American English");
    }
    EXPECT_EQ(good.ask("uninit"), "0");
}

// Key holders pick their association ids: over keyed TCP five clients
// (five association ids) from one address share one peer's instances.
TEST_F(NetServer, AssociationsOfOneAddressShareOnePeersInstances) {
    useTcp();
    const std::string keyPath = keyFile("key", "a key of thirty-two bytes long!!", 0600);
    set("Access Key File", keyPath);
    set("Instances Per Client", "3");
    Child srv = server();
    ASSERT_TRUE(listening(srv));
    std::vector<std::unique_ptr<Child>> clients;
    int made = 0;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<Child>(std::vector<std::string>{clientPath(), tcp, keyPath}));
        std::istringstream answer(clients.back()->ask("initmany 2"));
        int n = -1, last = 0;
        answer >> n >> last;
        EXPECT_GE(n, 0) << i;
        if (n < 2) {
            EXPECT_EQ(last, -26) << i;
        }
        made += n;
    }
    EXPECT_EQ(made, 3);
    EXPECT_TRUE(traced(srv, "as many instances as one client may"));
}

// The server's resident memory in KiB (0 when it cannot be read).
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Sixty-four connections from several threads each make one call with an
// 8 MiB text and close: the memory those requests took goes back to the
// system.
TEST_F(NetServer, LargeCallsLeaveNoMemoryBehind) {
    useTcp();
    const std::string key = "a key of thirty-two bytes long!!";
    set("Access Key File", keyFile("key", key, 0600));
    // A sanitizer's quarantine would keep what is freed, by design.
    Child srv({"/bin/sh", "-c",
               "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0\" exec " + serverPath() +
                   " --foreground --trace critical,warning,debug,svrinfo 2>&1"});
    ASSERT_TRUE(listening(srv));
    vcrpc::BindingOptions withKey;
    withKey.accessKey = vcrpc::AccessKey(key.begin(), key.end());
    const std::vector<char> text(svrif::kTextMax - 16, 'a');
    auto largeCall = [&] {
        svrif::TtsClient c(tcp, withKey);
        // No such instance: the request is read and decoded all the same.
        return c.call<svrif::TtsServAppendText>(6000, text.data(), static_cast<int32_t>(text.size()));
    };
    ASSERT_TRUE(largeCall());
    const long start = residentKiB(srv.pid());
    ASSERT_GT(start, 0);
    std::vector<std::thread> threads;
    std::atomic<int> served{0};
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 4; ++i) served += static_cast<bool>(largeCall());
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(served, 64);
    // Closed connections end on their own threads: looked at until their
    // memory is back (a hang guard bounds it, not a timing check).
    long now = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((now = residentKiB(srv.pid())) > start + (64 << 10) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    EXPECT_LE(now, start + (64 << 10)) << "from " << start << " KiB";
}

// A keyed connection made by hand from a loopback address of the test's
// choosing. Calls go through it as through a client's binding (callbacks
// are not answered), or are sent with their answer left unread.
class KeyedPeer : public vcrpc::detail::Channel {
public:
    KeyedPeer(const std::string& source, const std::string& port, const std::string& key,
              const vcrpc::AssociationId& assoc)
        : assoc_(assoc) {
        using namespace vcrpc;
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &a.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "bind to " << source;
        a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect to " << port;
        // A server that never answers fails the test rather than hang it.
        const timeval limit{60, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const std::vector<uint8_t> hello = encodeHello(assoc, svrif::TtsIface::id);
        writeAll(fd_, hello.data(), hello.size());
        Frame f;
        if (readFrame(fd_, kHandshakeFrameLimit, f) != ReadResult::Ok || f.kind != FrameKind::AuthChallenge) return;
        const AccessKey k(key.begin(), key.end());
        detail::Nonce theirs{};
        std::copy_n(f.body.begin(), theirs.size(), theirs.begin());
        const detail::Nonce ours = detail::freshNonce();
        const detail::Proof proof = detail::makeProof(k, detail::ProofSide::Client, theirs, ours, assoc);
        // Sized first: GCC 12 takes an insert after the array for an overflow.
        std::vector<uint8_t> answer(ours.size() + proof.size());
        std::copy(proof.begin(), proof.end(), std::copy(ours.begin(), ours.end(), answer.begin()));
        writeFrame(fd_, FrameKind::AuthProof, 0, 0, answer);
        if (readFrame(fd_, kHandshakeFrameLimit, f) != ReadResult::Ok || f.kind != FrameKind::HelloAnswer) return;
        Reader r(f.body);
        uint32_t code = 1;
        if (!r.u32(code) || code != 0) return;
        std::array<uint8_t, 32> toServer{}, toClient{};
        admitted_ = detail::sessionKeys(k, theirs, ours, assoc, toServer, toClient) && auth_.start(toServer, toClient);
    }
    ~KeyedPeer() override { close(fd_); }
    KeyedPeer(const KeyedPeer&) = delete;

    bool admitted() const { return admitted_; }
    int fd() const { return fd_; }
    const vcrpc::AssociationId& association() const { return assoc_; }

    vcrpc::Status exchange(uint16_t proc, std::vector<uint8_t>& body) override {
        if (!std::exchange(answerOnly_, false) &&
            !vcrpc::writeFrame(fd_, vcrpc::FrameKind::Request, proc, nextCall_++, body, &auth_))
            return vcrpc::Status::LostConnection;
        vcrpc::Frame f;
        if (vcrpc::readFrame(fd_, vcrpc::kDefaultFrameLimit, f, &auth_) != vcrpc::ReadResult::Ok)
            return vcrpc::Status::LostConnection;
        if (f.kind != vcrpc::FrameKind::Response) return vcrpc::Status::BadReply;
        body.swap(f.body);
        return vcrpc::Status::Ok;
    }
    template <class Pr, class... A>
    vcrpc::Result call(A&&... args) {
        return Pr::invoke(*this, std::forward<A>(args)...);
    }
    template <class Pr, class... A>
    bool post(A&&... args) {
        vcrpc::Canned canned;
        Pr::invoke(canned, std::forward<A>(args)...);
        return vcrpc::writeFrame(fd_, vcrpc::FrameKind::Request, Pr::number, nextCall_++, canned.body, &auth_);
    }
    // The answer to a call posted before, read into args as call() would.
    template <class Pr, class... A>
    vcrpc::Result answer(A&&... args) {
        answerOnly_ = true;
        return Pr::invoke(*this, std::forward<A>(args)...);
    }
    // The next frame the server sends (false when it closed instead).
    bool next(vcrpc::Frame& f) { return vcrpc::readFrame(fd_, vcrpc::kDefaultFrameLimit, f, &auth_) == vcrpc::ReadResult::Ok; }
    // A new instance of this peer's association (0 when refused; its
    // answer in *result).
    int32_t initialize(vcrpc::ContextHandle* handle = nullptr, int32_t* result = nullptr) {
        vcrpc::ContextHandle h;
        int32_t id = 0;
        TtsSysInfo info{};
        const int32_t r = call<svrif::TtsServInitialize>(handle ? handle : &h, &id, 0, &info).value;
        if (result) *result = r;
        return r == 0 ? id : 0;
    }
    // The header of a request of procedure proc announcing `bytes` of body,
    // and one byte of it.
    bool announce(uint16_t proc, uint32_t bytes) {
        std::vector<uint8_t> head = vcrpc::encodeFrame(vcrpc::FrameKind::Request, proc, nextCall_++, {});
        const uint32_t n = vcrpc::kFrameHeaderRest + bytes + vcrpc::kFrameTagBytes;
        for (int i = 0; i < 4; ++i) head[i] = static_cast<uint8_t>(n >> (8 * i));
        head.push_back(0);
        return vcrpc::writeAll(fd_, head.data(), head.size());
    }

private:
    int fd_ = -1;
    vcrpc::AssociationId assoc_;
    vcrpc::FrameAuth auth_;
    uint32_t nextCall_ = 1;
    bool admitted_ = false;
    bool answerOnly_ = false;
};

// Loopback addresses of the test's choosing for peer i: 127.1.x.y.
std::string peerAddress(int i) { return "127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250); }

// The threads of a process now (0 when it cannot be read).
int threadsOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return 0;
}

using SteadyClock = std::chrono::steady_clock;
long msSince(SteadyClock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - t).count());
}

// Looks until the process has at most `most` threads, for at most `bound`
// (a hang guard, not a timing check); gives the count last seen.
int threadsDownTo(pid_t pid, int most, std::chrono::seconds bound) {
    const auto giveUp = SteadyClock::now() + bound;
    int n = threadsOf(pid);
    while (n > most && SteadyClock::now() < giveUp) {
        std::this_thread::yield();
        n = threadsOf(pid);
    }
    return n;
}

const std::string kKey = "a key of thirty-two bytes long!!";

// Peers on other addresses hold the server's call slots, its connections,
// or its request memory, each as far as they may; a client on 127.0.0.1
// that holds an instance is served on and keeps it, and a new one is
// served.
TEST_F(NetServer, PeersOnOtherAddressesKeepNoClientOut) {
    useTcp();
    const std::string key = "a key of thirty-two bytes long!!";
    const std::string keyPath = keyFile("key", key, 0600);
    set("Access Key File", keyPath);
    set("Max Calls", "40");
    set("Max Connections", "120");
    Child srv = server();
    ASSERT_TRUE(listening(srv));
    Child honest({clientPath(), tcp, keyPath});
    ASSERT_EQ(honest.ask("init").rfind("0 ", 0), 0u);
    ASSERT_EQ(honest.ask("select 1"), "0");
    // What a 1 MiB text comes to when the server is the honest client's alone.
    const std::string appended = honest.ask("appendbig 1048576");
    ASSERT_EQ(appended.rfind("rpc", 0), std::string::npos) << appended;

    auto served = [&] {
        EXPECT_EQ(honest.ask("sysinfo"), "0 1 American English");
        EXPECT_EQ(honest.ask("appendbig 1048576"), appended);
        Child newcomer({clientPath(), tcp, keyPath});
        EXPECT_EQ(newcomer.ask("init").rfind("0 ", 0), 0u);
        EXPECT_EQ(newcomer.ask("uninit"), "0");
    };
    auto from = [](int first, int i) { return "127.0.0." + std::to_string(first + i); };

    {
        SCOPED_TRACE("nine addresses hold calls that wait for their own sections");
        std::vector<std::unique_ptr<KeyedPeer>> peers;
        for (int a = 0; a < 9; ++a) {
            auto owner = std::make_unique<KeyedPeer>(from(71, a), port, key, vcrpc::randomId());
            ASSERT_TRUE(owner->admitted());
            vcrpc::ContextHandle handle;
            int32_t id = 0;
            TtsSysInfo info{};
            ASSERT_EQ(owner->call<svrif::TtsServInitialize>(&handle, &id, 0, &info).value, 0);
            ASSERT_EQ(owner->call<svrif::TtsServEnterSection>(id).value, 0);
            for (int i = 0; i < 8; ++i) {
                peers.push_back(std::make_unique<KeyedPeer>(from(71, a), port, key, owner->association()));
                ASSERT_TRUE(peers.back()->admitted());
                ASSERT_TRUE(peers.back()->post<svrif::TtsServEnterSection>(id));
            }
            peers.push_back(std::move(owner));
        }
        served();
    }
    {
        SCOPED_TRACE("four addresses hold connections");
        std::vector<std::unique_ptr<KeyedPeer>> peers;
        int refused = 0;
        for (int i = 0; i < 4 * 40; ++i) {
            peers.push_back(std::make_unique<KeyedPeer>(from(91, i % 4), port, key, vcrpc::randomId()));
            refused += !peers.back()->admitted();
        }
        EXPECT_GT(refused, 0);
        served();
    }
    {
        SCOPED_TRACE("seventeen slow senders of large requests from eight addresses");
        std::vector<std::unique_ptr<KeyedPeer>> peers;
        for (int i = 0; i < 17; ++i) {
            peers.push_back(std::make_unique<KeyedPeer>(from(101, i % 8), port, key, vcrpc::randomId()));
            ASSERT_TRUE(peers.back()->admitted());
            ASSERT_TRUE(peers.back()->announce(svrif::TtsServAppendText::number, 15u << 20));
        }
        served();
    }
    EXPECT_EQ(honest.ask("uninit"), "0");
}

// An association id travels in the hello, so a key holder on another
// address may name one it has seen: refused, and its owner served on.
TEST_F(NetServer, AnAssociationIsJoinedOnlyFromItsOwnAddress) {
    useTcp();
    const std::string key = "a key of thirty-two bytes long!!";
    set("Access Key File", keyFile("key", key, 0600));
    Child srv = server();
    ASSERT_TRUE(listening(srv));
    KeyedPeer owner("127.0.0.111", port, key, vcrpc::randomId());
    ASSERT_TRUE(owner.admitted());
    vcrpc::ContextHandle handle;
    int32_t id = 0;
    TtsSysInfo info{};
    ASSERT_EQ(owner.call<svrif::TtsServInitialize>(&handle, &id, 0, &info).value, 0);
    {
        KeyedPeer thief("127.0.0.117", port, key, owner.association());
        EXPECT_FALSE(thief.admitted());
    }
    EXPECT_TRUE(traced(srv, "was made from another address"));
    EXPECT_EQ(owner.call<svrif::TtsServGetStatus>(id).value, 0);  // idle
    EXPECT_EQ(owner.call<svrif::TtsServUninitialize>(&handle).value, 0);
}

// Without a key the TCP server is its own user's only, as the local
// transports are.
TEST_F(NetServer, UnkeyedTcpAdmitsOnlyItsOwnUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    useTcp();
    Child srv = server();
    ASSERT_TRUE(listening(srv));
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const int fd = connectTo(port);
        const std::vector<uint8_t> hello = vcrpc::encodeHello(vcrpc::randomId(), svrif::TtsIface::id);
        vcrpc::writeAll(fd, hello.data(), hello.size());
        _exit(untilClosed(fd).empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(traced(srv, "runs as user 65534"));
    Child mine({clientPath(), tcp});
    EXPECT_EQ(mine.ask("init"), "0 6000 1");
    EXPECT_EQ(mine.ask("uninit"), "0");
}

// Clients in network mode never start a server, so one set up with the
// default settings must outlive its last client.
TEST(NetworkIdleCheck, DefaultSettingsKeepServingAfterTheLastClientLeaves) {
    using namespace std::chrono;
    vctest::TestEnv env;
    servertest::setString(plat::kRegLocalMachine, kNetworkKeyPath, "Location", "Network");
    CNetworkConfig config;
    const uint32_t idle = config.GetIdleTime();
    const CNetIdleCheck::Clock::time_point t0{};
    CNetIdleCheck check;
    check.Reset(t0);
    EXPECT_FALSE(check.Due(t0 + seconds(5), 1, idle));  // a client's instance
    for (int days = 0; days <= 400; days += 20) EXPECT_FALSE(check.Due(t0 + hours(24 * days), 0, idle)) << days;
}

// A keyed server on TCP with the settings given; the key file's path.
class KeyedNetServer : public NetServer {
protected:
    std::string keyPath;
    void SetUp() override {
        NetServer::SetUp();
        useTcp();
        keyPath = keyFile("key", kKey, 0600);
        set("Access Key File", keyPath);
    }
    std::unique_ptr<KeyedPeer> peer(const std::string& from, const vcrpc::AssociationId& assoc = vcrpc::randomId()) {
        auto p = std::make_unique<KeyedPeer>(from, port, kKey, assoc);
        EXPECT_TRUE(p->admitted()) << from;
        return p;
    }
};

// Calls that wait hold every call slot, from 155 addresses: five with ten
// generation calls each on their own held sections, 150 with one call
// whose callback they never answer. A client on another address is served
// long before any of those waits could end by its deadline:
// the address holding the most gives a slot back. The client keeps its
// instance, and everything is back once the others have gone.
TEST_F(KeyedNetServer, EveryCallSlotTakenAClientOnANewAddressIsServed) {
    set("Max Calls", "150");
    set("Max Connections", "400");
    set("Call Wait Ms", "60000");
    set("Callback Wait Ms", "60000");
    Child srv = server();
    ASSERT_TRUE(listening(srv));
    Child honest({clientPath(), tcp, keyPath});
    ASSERT_EQ(honest.ask("init").rfind("0 ", 0), 0u);
    const int threadsBefore = threadsOf(srv.pid());
    {
        std::vector<std::unique_ptr<KeyedPeer>> peers;
        const std::string text = "Hello world.";
        TtsPcmChunk unsent{};
        int32_t none = 0;
        auto holdSection = [&](const std::string& from, int waiting) {
            auto owner = peer(from);
            const int32_t id = owner->initialize();
            ASSERT_NE(id, 0) << from;
            if (waiting == 0) {
                // Stopping a speaking instance calls the client back.
                ASSERT_TRUE(owner->call<svrif::TtsServSetStatus>(id, int32_t{M_SYSTEM_SPEAK}));
                ASSERT_TRUE(owner->post<svrif::TtsServStopSpeech>(id, 0));
            } else {
                ASSERT_EQ(owner->call<svrif::TtsServSelectEngine>(id, 1, 0).value, 0);
                ASSERT_EQ(owner->call<svrif::TtsServEnterSection>(id).value, 0);
            }
            for (int i = 0; i < waiting; ++i) {
                KeyedPeer& p = i == 0 ? *owner : *peers.emplace_back(peer(from, owner->association()));
                ASSERT_TRUE(p.post<svrif::TtsServGenPcmBuf>(id, text.c_str(), static_cast<int32_t>(text.size()), 0, 0,
                                                            4000, &unsent, &none, &none));
            }
            peers.push_back(std::move(owner));
        };
        for (int a = 0; a < 5; ++a) holdSection(peerAddress(a), 10);
        for (int a = 5; a < 155; ++a) holdSection(peerAddress(a), 0);
        // The 150 calls of one each have come to their callbacks (or gave
        // their slot to another's): the slots are all taken.
        for (size_t i = 50; i < peers.size(); ++i) {
            vcrpc::Frame f;
            peers[i]->next(f);
        }

        const auto start = SteadyClock::now();
        EXPECT_EQ(honest.ask("sysinfo"), "0 1 American English");
        Child newcomer({clientPath(), tcp, keyPath});
        const std::string init = newcomer.ask("init");
        EXPECT_EQ(init.rfind("0 ", 0), 0u) << init;
        EXPECT_EQ(newcomer.ask("uninit"), "0");
        const long served = msSince(start);
        RecordProperty("served_ms", std::to_string(served));
        EXPECT_LT(served, 30000) << "served only as waits ended";
        newcomer.endInput();
        EXPECT_EQ(newcomer.wait(), 0);
    }
    // Each waiting call ends with its client, and its thread with it.
    EXPECT_LE(threadsDownTo(srv.pid(), threadsBefore, std::chrono::seconds(30)), threadsBefore);
    EXPECT_EQ(honest.ask("sysinfo"), "0 1 American English");
    EXPECT_EQ(honest.ask("uninit"), "0");
}

// Every connection taken, from 155 addresses (five with two each): a
// client on a new address gets the place of one of those holding the most.
TEST_F(KeyedNetServer, EveryConnectionTakenAClientOnANewAddressIsServed) {
    set("Max Connections", "160");
    Child srv = server();
    ASSERT_TRUE(listening(srv));
    {
        std::vector<std::unique_ptr<KeyedPeer>> peers;
        for (int a = 0; a < 155; ++a)
            for (int i = 0; i < (a < 5 ? 2 : 1); ++i) peers.push_back(peer(peerAddress(a)));
        const auto start = SteadyClock::now();
        Child newcomer({clientPath(), tcp, keyPath});
        EXPECT_EQ(newcomer.ask("init").rfind("0 ", 0), 0u);
        RecordProperty("served_ms", std::to_string(msSince(start)));
        EXPECT_TRUE(traced(srv, "closed for a newcomer"));
        // One more from an address that holds one already: no one holds
        // more than it, so it is refused.
        KeyedPeer late(peerAddress(7), port, kKey, vcrpc::randomId());
        EXPECT_FALSE(late.admitted());
        EXPECT_EQ(newcomer.ask("uninit"), "0");
        newcomer.endInput();
        EXPECT_EQ(newcomer.wait(), 0);
    }
    Child after({clientPath(), tcp, keyPath});
    EXPECT_EQ(after.ask("init").rfind("0 ", 0), 0u);
    EXPECT_EQ(after.ask("uninit"), "0");
}

// A connection whose calls find no instance of its own is as idle as one
// that makes none: it is closed after the idle time.
TEST_F(KeyedNetServer, CallsThatFindNoInstanceKeepNoConnectionOpen) {
    set("Connection Idle Ms", "1000");
    Child srv = server();
    ASSERT_TRUE(listening(srv));
    Child honest({clientPath(), tcp, keyPath});
    ASSERT_EQ(honest.ask("init"), "0 6000 1");
    const auto start = SteadyClock::now();
    auto cheap = peer(peerAddress(0));
    // A call of no instance about every 100 ms, until closed (bounded).
    bool open = true;
    for (int i = 0; i < 600 && open; ++i) {
        const vcrpc::Result r = cheap->call<svrif::TtsServGetStatus>(6100);
        if ((open = static_cast<bool>(r))) {
            EXPECT_EQ(r.value, -27);
        }
        pollfd p{cheap->fd(), POLLRDHUP, 0};
        if (open) open = poll(&p, 1, 100) == 0;
    }
    EXPECT_FALSE(open);
    const long closedAfter = msSince(start);
    RecordProperty("closed_ms", std::to_string(closedAfter));
    EXPECT_GE(closedAfter, 1000);
    EXPECT_TRUE(traced(srv, "idle, holding nothing; closed"));
    EXPECT_EQ(honest.ask("uninit"), "0");
}

// A client holds its instance's section and sends a generation call on
// it: the call answers busy when its wait is over, and not before.
TEST_F(KeyedNetServer, AGenerationCallOnAHeldSectionAnswersBusyAtItsDeadline) {
    set("Call Wait Ms", "1500");
    Child srv = server();
    ASSERT_TRUE(listening(srv));
    auto owner = peer(peerAddress(0));
    const int32_t id = owner->initialize();
    ASSERT_NE(id, 0);
    ASSERT_EQ(owner->call<svrif::TtsServSelectEngine>(id, 1, 0).value, 0);
    ASSERT_EQ(owner->call<svrif::TtsServEnterSection>(id).value, 0);
    auto other = peer(peerAddress(0), owner->association());
    const std::string text = "Hello world.";
    TtsPcmChunk chunk{};
    int32_t bytes = 0, last = 0;
    const auto start = SteadyClock::now();
    const vcrpc::Result r = other->call<svrif::TtsServGenPcmBuf>(id, text.c_str(), static_cast<int32_t>(text.size()),
                                                                 0, 0, 4000, &chunk, &bytes, &last);
    const long answered = msSince(start);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value, -29);
    RecordProperty("answered_ms", std::to_string(answered));
    EXPECT_GE(answered, 1500);
    // With the section left, the same call generates.
    ASSERT_EQ(owner->call<svrif::TtsServLeaveSection>(id).value, 0);
    EXPECT_EQ(other->call<svrif::TtsServGenPcmBuf>(id, text.c_str(), static_cast<int32_t>(text.size()), 0, 0, 4000,
                                                   &chunk, &bytes, &last)
                  .value,
              0);
    EXPECT_GT(bytes, 0);
}

// Generation calls wait for a section their client holds, then the client
// uninitialises and closes: the waits end with the instance, long before
// their own deadline, and the server's threads are as before.
TEST_F(KeyedNetServer, CallsWaitingForASectionEndWithTheirInstance) {
    set("Call Wait Ms", "600000");
    Child srv = server("critical,warning,debug,svrinfo,inout");
    ASSERT_TRUE(listening(srv));
    const int threadsBefore = threadsOf(srv.pid());
    auto owner = peer(peerAddress(0));
    vcrpc::ContextHandle handle;
    const int32_t id = owner->initialize(&handle);
    ASSERT_NE(id, 0);
    ASSERT_EQ(owner->call<svrif::TtsServSelectEngine>(id, 1, 0).value, 0);
    ASSERT_EQ(owner->call<svrif::TtsServEnterSection>(id).value, 0);
    const std::string text = "Hello world.";
    std::vector<std::unique_ptr<KeyedPeer>> waiting;
    TtsPcmChunk unsent{};
    int32_t none = 0;
    for (int i = 0; i < 20; ++i) {
        waiting.push_back(peer(peerAddress(0), owner->association()));
        ASSERT_TRUE(waiting.back()->post<svrif::TtsServGenPcmBuf>(id, text.c_str(), static_cast<int32_t>(text.size()),
                                                                  0, 0, 4000, &unsent, &none, &none));
    }
    // Every one of them has come to its procedure.
    for (size_t i = 0; i < waiting.size(); ++i) ASSERT_TRUE(traced(srv, "TtsServGenPcmBuf {")) << i;
    EXPECT_EQ(owner->call<svrif::TtsServUninitialize>(&handle).value, 0);
    for (auto& w : waiting) {
        TtsPcmChunk chunk{};
        int32_t bytes = 0, last = 0;
        const vcrpc::Result r = w->answer<svrif::TtsServGenPcmBuf>(id, text.c_str(), 0, 0, 0, 4000, &chunk, &bytes, &last);
        ASSERT_TRUE(r);
        // Busy; or, had it come to the instance only after the client
        // ended it, the instance is unknown.
        EXPECT_TRUE(r.value == -29 || r.value == -27) << r.value;
    }
    waiting.clear();
    owner.reset();
    EXPECT_LE(threadsDownTo(srv.pid(), threadsBefore, std::chrono::seconds(30)), threadsBefore);
}

// A client that never answers the server's callback: its connection is
// closed after the callback's deadline and its instance freed, while
// another client's calls are answered meanwhile.
TEST_F(KeyedNetServer, AClientThatNeverAnswersACallbackLosesItsInstance) {
    set("Callback Wait Ms", "1500");
    Child srv = server();
    ASSERT_TRUE(listening(srv));
    Child honest({clientPath(), tcp, keyPath});
    ASSERT_EQ(honest.ask("init"), "0 6000 1");
    auto mute = peer(peerAddress(0));
    const int32_t id = mute->initialize();
    ASSERT_EQ(id, 6001);
    ASSERT_TRUE(mute->call<svrif::TtsServSetStatus>(id, int32_t{M_SYSTEM_SPEAK}));
    const auto start = SteadyClock::now();
    ASSERT_TRUE(mute->post<svrif::TtsServStopSpeech>(id, 0));
    vcrpc::Frame f;
    ASSERT_TRUE(mute->next(f));
    EXPECT_EQ(f.kind, vcrpc::FrameKind::CallbackRequest);
    EXPECT_EQ(f.proc, svrif::TtsCliStopOutput::number);
    EXPECT_EQ(honest.ask("sysinfo"), "0 1 American English");
    EXPECT_FALSE(mute->next(f));
    const long closedAfter = msSince(start);
    RecordProperty("closed_ms", std::to_string(closedAfter));
    EXPECT_GE(closedAfter, 1500);
    EXPECT_TRUE(traced(srv, "no answer to a callback in time; closed"));
    EXPECT_TRUE(traced(srv, "Delete Instance"));
    // Its id is free for the next instance.
    Child next({clientPath(), tcp, keyPath});
    EXPECT_EQ(next.ask("init"), "0 6001 2");
    EXPECT_EQ(next.ask("uninit"), "0");
    EXPECT_EQ(honest.ask("uninit"), "0");
}

// Four addresses take all the instances they may, a fifth some: some are
// kept back, so a client on a sixth address gets one; all of them come
// back when the others close.
TEST_F(KeyedNetServer, FiveAddressesCannotTakeEveryInstance) {
    // Without a line per instance: nothing reads them while the instances come.
    Child srv = server("critical,warning,debug");
    ASSERT_TRUE(listening(srv));
    int taken = 0;
    {
        std::vector<std::unique_ptr<KeyedPeer>> peers;
        for (int a = 0; a < 5; ++a) {
            peers.push_back(peer(peerAddress(a)));
            int32_t r = 0;
            for (int i = 0; i < (a < 4 ? 63 : 4) && r == 0; ++i) taken += peers.back()->initialize(nullptr, &r) != 0;
            if (r != 0) {
                EXPECT_EQ(r, -26) << a;
            }
        }
        EXPECT_LT(taken, 256);
        Child newcomer({clientPath(), tcp, keyPath});
        EXPECT_EQ(newcomer.ask("init").rfind("0 ", 0), 0u);
        EXPECT_EQ(newcomer.ask("uninit"), "0");
    }
    RecordProperty("taken", std::to_string(taken));
    // Run down with their connections: one client may take its 63 again.
    Child after({clientPath(), tcp, keyPath});
    EXPECT_EQ(after.ask("initmany 63").rfind("63 ", 0), 0u);
}

// Four addresses fill what the server keeps for remote files as far as
// they may (a 4 MiB room: a client 1 MiB, an instance 512 KiB); a client on
// a fifth address still stores its 1 KiB file. A file beyond the room is
// answered -38, "Not enough space !".
TEST_F(KeyedNetServer, FourAddressesCannotTakeEveryRemoteFileByte) {
    set("Remote File Bytes", std::to_string(4u << 20));
    const std::string tmp = dict.env.path("tmp");
    std::filesystem::create_directories(tmp);
    Child srv = server("critical,warning,debug,svrinfo", "TMPDIR='" + tmp + "' ");
    ASSERT_TRUE(listening(srv));
    const std::vector<uint8_t> quarter(256u << 10, 'x'), small(1024, 'y');
    auto load = [](KeyedPeer& p, int32_t id, const std::string& name, const std::vector<uint8_t>& bytes) {
        int32_t h = 0;
        return p.call<svrif::TtsServLoadClientFile>(id, &h, name.c_str(), static_cast<int32_t>(bytes.size()),
                                                      bytes.data(), 0)
            .value;
    };
    int refused = 0;
    {
        std::vector<std::unique_ptr<KeyedPeer>> peers;
        for (int a = 0; a < 4; ++a) {
            peers.push_back(peer(peerAddress(a)));
            KeyedPeer& p = *peers.back();
            for (int k = 0; k < 2; ++k) {
                const int32_t id = p.initialize();
                ASSERT_NE(id, 0);
                for (int i = 0; i < 2; ++i) {
                    const int32_t r = load(p, id, "f" + std::to_string(i), quarter);
                    if (r != -38) continue;
                    ++refused;
                    TtsErrInfo err{};
                    ASSERT_EQ(p.call<svrif::TtsServGetLastErrMsg>(id, &err).value, 0);
                    EXPECT_STREQ(err.message, "Not enough space !");
                }
            }
        }
        EXPECT_GT(refused, 0);
        auto honest = peer("127.0.0.1");
        const int32_t id = honest->initialize();
        ASSERT_NE(id, 0);
        // Not a dictionary, so not loaded; but stored.
        EXPECT_NE(load(*honest, id, "mine", small), -38);
        bool stored = false;
        for (const auto& e : std::filesystem::directory_iterator(tmp))
            stored |= std::filesystem::exists(e.path() / (std::to_string(id) + "_mine"));
        EXPECT_TRUE(stored);
    }
    // The others' files went with their instances.
    auto later = peer("127.0.0.1");
    const int32_t id = later->initialize();
    ASSERT_NE(id, 0);
    EXPECT_NE(load(*later, id, "f0", quarter), -38);
    EXPECT_NE(load(*later, id, "f1", quarter), -38);
}

}  // namespace
