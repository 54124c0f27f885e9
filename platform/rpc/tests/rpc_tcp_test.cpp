// The network transport: TCP on loopback, listening beyond it only with an
// access key, the mutual challenge and response, refused peers, the key
// file's checks, and a key that never crosses the wire.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "rpc/access_key.h"
#include "rpc/client.h"
#include "rpc/frame.h"
#include "test_server.h"
#include "vc_test_env.h"

using namespace rpctest;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a key from the string's raw characters, with no terminator added.
AccessKey keyOf(const std::string& s) { return AccessKey(s.begin(), s.end()); }
const AccessKey kKey = keyOf("correct horse battery staple");
const AccessKey kOtherKey = keyOf("another key of enough length");

// Options that differ from the defaults only in the access key. This lets a test pass an empty key
// ({}), a wrong key or the right one through the same path.
BindingOptions withKey(const AccessKey& k) {
    BindingOptions o;
    o.accessKey = k;
    return o;
}

uint16_t portOf(const std::string& binding) {
    StringBinding b;
    EXPECT_EQ(StringBinding::parse(binding, b), Status::Ok);
    return static_cast<uint16_t>(std::stoi(b.endpoint));
}

int connectLoopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect to " << port;
    return fd;
}

// A loopback port that nothing listens on (taken and let go).
uint16_t freePort() {
    // listenLoopback fills in the port the kernel chose, and closing the listener at once frees
    // it. The port is therefore only likely to stay free, which is why the first test retries.
    uint16_t port = 0;
    close(listenLoopback(&port));
    return port;
}

// A loopback port that refuses connections and that nothing else can take
// while this lives: bound, never listening.
struct RefusingPort {
    // The socket is created in its member initializer, so it exists before the constructor binds
    // it.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    RefusingPort() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // Binding to port 0 lets the kernel pick a free port, and getsockname reads that port back
        // into a. With no listen() call, connections to it are refused, while the bound socket
        // keeps anyone else from taking it until the destructor closes it.
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "no loopback port";
        port = ntohs(a.sin_port);
    }
    ~RefusingPort() { close(fd); }
    // Copying is deleted because two copies would close the same descriptor twice.
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
};

// Returns a server that demands kKey; the caller owns it. An empty address is the default, which
// LoopbackOrBeyond shows counts as loopback.
TestServer* keyedServer(const std::string& address = "") {
    ServerOptions o;
    o.accessKey = kKey;
    o.listenAddress = address;
    return new TestServer(o);
}

// Each test gets its own TestEnv; KeyFileChecks creates its key files under env.path.
struct RpcTcp : ::testing::Test {
    vctest::TestEnv env;
};

TEST_F(RpcTcp, ServesOnLoopbackAndRunsDownAClosedAssociation) {
    TestServer srv;
    // An empty endpoint lets the server pick the port, and the binding it reports names the
    // loopback address.
    const std::string binding = srv.listen("ncacn_ip_tcp", "");
    // rfind with a start position of 0 only matches at the front, so this is a prefix check.
    EXPECT_EQ(binding.rfind("ncacn_ip_tcp:127.0.0.1[", 0), 0u) << binding;
    {
        Client<Iface> c(binding);
        EXPECT_EQ(c.call<Add>(40, 2).value, 42);
        // A callback that calls again takes a second connection of the
        // same association.
        c.onCallback<Twice>([&](CallContext&, int32_t x, Mark* m) {
            m->pos = x * 2;
            return c.call<Add>(x, 1).value;
        });
        // The expected 6 + 10 is the handler's return value, Add(5, 1) = 6, plus the m->pos it
        // set, 5 * 2 = 10.
        EXPECT_EQ(c.call<CallBack>(5).value, 6 + 10);
        ContextHandle h;
        ASSERT_EQ(c.call<Open>(&h, 77).value, 0);
        EXPECT_EQ(c.call<Get>(h).value, 77);
        // The callback's extra connection still counts toward a single association.
        EXPECT_EQ(srv.server->associationCount(), 1u);
    }
    // The client's connections closed: its handle runs down.
    EXPECT_TRUE(srv.waitFor([&] { return srv.rundownValues == std::vector<int32_t>{77}; }));

    // A fixed endpoint is the port. The port is let go before the server
    // takes it: should another process take it first, another one is tried.
    uint16_t port = 0;
    std::unique_ptr<TestServer> fixed;
    std::string bound;
    // Up to five tries, stopping once listen reports a binding. A failed listen clears bound so
    // that the loop goes on.
    for (int attempt = 0; attempt < 5 && bound.empty(); ++attempt) {
        port = freePort();
        fixed = std::make_unique<TestServer>();
        std::string why;
        if (fixed->server->listen("ncacn_ip_tcp", std::to_string(port), &bound, &why) != Status::Ok) bound.clear();
    }
    // If all five attempts failed, bound is still empty and this check fails.
    EXPECT_EQ(bound, "ncacn_ip_tcp:127.0.0.1[" + std::to_string(port) + "]");
    // A client that names localhost reaches the same port, so host names are resolved before
    // connecting.
    EXPECT_EQ(Client<Iface>("ncacn_ip_tcp:localhost[" + std::to_string(port) + "]").call<Add>(1, 2).value, 3);
}

TEST_F(RpcTcp, BindingAndListeningFailures) {
    // Kept alive for the whole loop, so its port keeps refusing rather than being taken by some
    // other listener.
    const RefusingPort refusing;
    const std::string closed = std::to_string(refusing.port);
    // Each binding is probed without making a call; both the status and a fragment of lastError
    // are checked. "70000" is above the largest TCP port of 65535, "http" is a name rather than a
    // number, and an empty endpoint has no port at all.
    struct Case {
        std::string binding;
        Status status;
        const char* why;
    } cases[] = {
        {"ncacn_ip_tcp:127.0.0.1[" + closed + "]", Status::NoServer, "connect"},
        {"ncacn_ip_tcp:127.0.0.1[http]", Status::BadBinding, "not a TCP port"},
        {"ncacn_ip_tcp:127.0.0.1[70000]", Status::BadBinding, "not a TCP port"},
        {"ncacn_ip_tcp:127.0.0.1[]", Status::BadBinding, "not a TCP port"},
        {"ncacn_ip_tcp:no-such-host.invalid[1234]", Status::NoServer, "no-such-host.invalid"},
    };
    for (auto& k : cases) {
        Binding b(Iface::id, k.binding);
        EXPECT_EQ(b.probe(), k.status) << k.binding;
        EXPECT_NE(b.lastError().find(k.why), std::string::npos) << k.binding << ": " << b.lastError();
    }

    // Beyond loopback only with a key; the wildcard reaches beyond it too.
    for (const char* address : {"0.0.0.0", "::"}) {
        // Both the IPv4 and the IPv6 wildcard count as beyond loopback. With no key, listen is
        // refused, the reason goes back in why, and the same reason is logged.
        ServerOptions o;
        o.listenAddress = address;
        TestServer open(o);
        std::string why;
        EXPECT_EQ(open.server->listen("ncacn_ip_tcp", "", nullptr, &why), Status::Refused) << address;
        EXPECT_NE(why.find("needs an access key"), std::string::npos) << why;
        EXPECT_TRUE(open.logged("needs an access key"));
    }
    std::unique_ptr<TestServer> keyed(keyedServer("0.0.0.0"));
    const std::string binding = keyed->listen("ncacn_ip_tcp", "");
    const std::string loop = "ncacn_ip_tcp:127.0.0.1[" + std::to_string(portOf(binding)) + "]";
    EXPECT_EQ(Client<Iface>(loop, withKey(kKey)).call<Add>(2, 2).value, 4);

    std::string why;
    ServerOptions o;
    o.listenAddress = "not an address";
    TestServer bad(o);
    // An address that cannot be parsed fails with some non-Ok status. A non-numeric endpoint fails
    // with BadBinding in particular.
    EXPECT_NE(bad.server->listen("ncacn_ip_tcp", "", nullptr, &why), Status::Ok);
    EXPECT_EQ(bad.server->listen("ncacn_ip_tcp", "port", nullptr, &why), Status::BadBinding);
}

TEST_F(RpcTcp, OnlyClientsProvingTheKeyAreServedAndTheServerServesOn) {
    // A configured key holds for loopback connections too.
    std::unique_ptr<TestServer> srv(keyedServer());
    const std::string binding = srv->listen("ncacn_ip_tcp", "");

    struct Case {
        const char* name;
        AccessKey key;
        const char* why;
    } refused[] = {
        {"no key", {}, "asks for an access key"},
        {"another key", kOtherKey, "refused our access key"},
    };
    // Both cases come back from probe as Refused, but for different reasons. With no key the
    // client cannot answer the server's challenge; with a wrong key the server rejects the answer.
    for (auto& k : refused) {
        Binding b(Iface::id, binding, nullptr, withKey(k.key));
        EXPECT_EQ(b.probe(), Status::Refused) << k.name;
        EXPECT_NE(b.lastError().find(k.why), std::string::npos) << k.name << ": " << b.lastError();
    }
    // The server logs both the failed answer and the peer address it refused.
    EXPECT_TRUE(srv->logged("wrong answer to the access key challenge"));
    EXPECT_TRUE(srv->logged("refused a connection from 127.0.0.1:"));

    // The callback below opens a second connection, and that connection must pass the challenge as
    // well.
    Client<Iface> good(binding, withKey(kKey));
    EXPECT_EQ(good.call<Add>(20, 22).value, 42);
    good.onCallback<Twice>([&](CallContext&, int32_t x, Mark* m) {
        m->pos = x;
        return good.call<Add>(x, 1).value;  // a second keyed connection
    });
    // The expected 4 + 3 is Add(3, 1) = 4 returned by the handler, plus m->pos = 3.
    EXPECT_EQ(good.call<CallBack>(3).value, 4 + 3);

    // The key applies to the network transport only: a local socket is
    // checked by user, as before.
    const std::string local = srv->listen("ncalrpc", "");
    EXPECT_EQ(Client<Iface>(local).call<Add>(1, 1).value, 2);
}

// libcrypto is loaded by the first keyed connection, not before: local
// calls, all that a one-shot client makes, never pay for loading it.
TEST_F(RpcTcp, OnlyAKeyedConnectionLoadsLibcrypto) {
    // RTLD_NOLOAD returns a handle only if the library is already in the process and never loads
    // it. The dlclose drops the reference that this check added.
    auto loaded = [] {
        void* lib = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
        if (lib) dlclose(lib);
        return lib != nullptr;
    };
    // The test can only pass if nothing earlier in this process has loaded libcrypto.
    ASSERT_FALSE(loaded());
    std::unique_ptr<TestServer> srv(keyedServer());
    const std::string local = srv->listen("ncalrpc", "");
    // A local call on a keyed server does not load the library.
    EXPECT_EQ(Client<Iface>(local).call<Add>(1, 1).value, 2);
    EXPECT_FALSE(loaded());
    const std::string tcp = srv->listen("ncacn_ip_tcp", "");
    // The keyed TCP handshake is what loads the library.
    EXPECT_EQ(Client<Iface>(tcp, withKey(kKey)).call<Add>(20, 22).value, 42);
    EXPECT_TRUE(loaded());
}

TEST_F(RpcTcp, GarbageForTheAnswerClosesTheConnection) {
    std::unique_ptr<TestServer> srv(keyedServer());
    const uint16_t port = portOf(srv->listen("ncacn_ip_tcp", ""));
    // The same association id is sent on every raw connection. None of them survives as an
    // association, which the count of zero at the end checks.
    const AssociationId assoc = randomId();
    // A 40-byte proof is rejected as malformed, while a 64-byte one is parsed and then found
    // wrong. An empty answer means the client half-closes its side, so the server reads end of
    // stream.
    struct Case {
        const char* name;
        Bytes answer;
        const char* logged;
    } cases[] = {
        {"short proof", encodeFrame(FrameKind::AuthProof, 0, 0, Bytes(40, 1)), "malformed answer"},
        {"random proof", encodeFrame(FrameKind::AuthProof, 0, 0, Bytes(64, 7)), "wrong answer"},
        {"a request instead", encodeFrame(FrameKind::Request, 0, 1, Bytes(8, 0)), "malformed answer"},
        {"oversized frame", Bytes{0xff, 0xff, 0xff, 0x7f, 9, 0, 0, 0, 0, 0, 0, 0}, "no answer"},
        {"silence, then the end", {}, "no answer"},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        const int fd = connectLoopback(port);
        // The handshake is driven by hand: a hello, then the server's challenge, whose body is
        // exactly kNonceBytes of nonce.
        Bytes hello = encodeHello(assoc, Iface::id);
        ASSERT_TRUE(writeAll(fd, hello.data(), hello.size()));
        Frame challenge;
        ASSERT_EQ(readFrame(fd, kDefaultFrameLimit, challenge), ReadResult::Ok);
        EXPECT_EQ(challenge.kind, FrameKind::AuthChallenge);
        EXPECT_EQ(challenge.body.size(), detail::kNonceBytes);
        // SHUT_WR sends end of stream but keeps the read side open for the Eof check below.
        if (k.answer.empty())
            shutdown(fd, SHUT_WR);
        else
            writeAll(fd, k.answer.data(), k.answer.size());
        Frame f;
        // Eof means the server closed the connection without sending any frame at all, not even an
        // error.
        EXPECT_EQ(readFrame(fd, kDefaultFrameLimit, f), ReadResult::Eof);  // closed, nothing said
        close(fd);
        // The log line may appear only after the close, so the test waits for it instead of
        // checking once.
        EXPECT_TRUE(srv->waitFor([&] {
            return std::any_of(srv->logLines.begin(), srv->logLines.end(),
                               [&](const std::string& l) { return l.find(k.logged) != std::string::npos; });
        }));
    }
    // No bad answer left an association behind, and the server still serves a keyed client
    // afterwards.
    EXPECT_EQ(srv->server->associationCount(), 0u);
    EXPECT_EQ(Client<Iface>(srv->server->bindings()[0], withKey(kKey)).call<Add>(1, 2).value, 3);
}

// A fake server that challenges and then answers with its own proof bytes.
class FakeServer {
public:
    // On its own thread, accepts one connection and reads the hello. If challenge is set, it sends
    // a fresh nonce, reads the answer, and then sends a HelloAnswer with a u32 of 0 followed by 32
    // bytes of 0xab as its proof. Otherwise the HelloAnswer carries only the u32, so no proof is
    // sent at all. The last read blocks until the client sends or closes.
    explicit FakeServer(bool challenge) {
        lfd_ = listenLoopback(&port);
        thread_ = std::thread([this, challenge] {
            const int fd = accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
            Frame f;
            readFrame(fd, kDefaultFrameLimit, f);
            if (challenge) {
                detail::Nonce n = detail::freshNonce();
                writeFrame(fd, FrameKind::AuthChallenge, 0, 0, Bytes(n.begin(), n.end()));
                readFrame(fd, kDefaultFrameLimit, f);
            }
            Writer w;
            w.u32(0);
            if (challenge) w.raw(Bytes(32, 0xab).data(), 32);  // not the key's proof
            writeFrame(fd, FrameKind::HelloAnswer, 0, 0, w.bytes());
            readFrame(fd, kDefaultFrameLimit, f);  // until the client closes
            close(fd);
        });
    }
    // The join comes first because the thread uses lfd_ in accept4, and it also holds the test
    // until the client has closed.
    ~FakeServer() {
        thread_.join();
        close(lfd_);
    }
    uint16_t port = 0;

private:
    int lfd_ = -1;
    std::thread thread_;
};

TEST_F(RpcTcp, AClientWithAKeyTrustsOnlyAServerThatProvesIt) {
    // A client holding a key refuses both a server that never challenges and one whose proof does
    // not match the key.
    for (bool challenge : {false, true}) {
        SCOPED_TRACE(challenge ? "wrong proof" : "no challenge");
        FakeServer fake(challenge);
        Binding b(Iface::id, "ncacn_ip_tcp:127.0.0.1[" + std::to_string(fake.port) + "]", nullptr, withKey(kKey));
        EXPECT_EQ(b.probe(), Status::Refused);
        EXPECT_NE(b.lastError().find(challenge ? "proof of the access key is wrong" : "did not prove"),
                  std::string::npos)
            << b.lastError();
    }
}

// Relays one connection between a client and the server, keeping every
// byte that passes either way.
class Recorder {
public:
    // Accepts one client, opens its own connection to the server, then polls both ends. Whatever
    // arrives on one side is written to the other and appended to seen. The relay ends when either
    // side reads 0 or fails, or when a write fails, and then both descriptors are closed.
    explicit Recorder(uint16_t serverPort) {
        lfd_ = listenLoopback(&port);
        thread_ = std::thread([this, serverPort] {
            const int c = accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
            const int s = connectLoopback(serverPort);
            pollfd p[2] = {{c, POLLIN, 0}, {s, POLLIN, 0}};
            uint8_t buf[4096];
            // open = false ends both loops once either direction has finished.
            for (bool open = true; open;) {
                if (poll(p, 2, -1) <= 0) break;
                for (int i = 0; i < 2 && open; ++i) {
                    if (!p[i].revents) continue;
                    const ssize_t n = read(p[i].fd, buf, sizeof buf);
                    // Bytes are only recorded after they have been relayed, with both directions
                    // interleaved in the order they arrived.
                    if (n <= 0 || !writeAll(p[1 - i].fd, buf, static_cast<size_t>(n))) {
                        open = false;
                        break;
                    }
                    seen.insert(seen.end(), buf, buf + n);
                }
            }
            close(c);
            close(s);
        });
    }
    ~Recorder() {
        // The test may already have joined the thread through join(), so it is joined here only if
        // still joinable.
        if (thread_.joinable()) thread_.join();
        close(lfd_);
    }
    // Waits for the relay to end, which happens once either side closes. seen may only be read
    // after this, because the thread writes to it.
    void join() { thread_.join(); }
    uint16_t port = 0;
    Bytes seen;

private:
    int lfd_ = -1;
    std::thread thread_;
};

TEST_F(RpcTcp, TheKeyNeverCrossesTheWire) {
    std::unique_ptr<TestServer> srv(keyedServer());
    const uint16_t port = portOf(srv->listen("ncacn_ip_tcp", ""));
    Recorder rec(port);
    {
        // The client dials the recorder's port rather than the server's, so every byte passes
        // through the relay.
        Client<Iface> c("ncacn_ip_tcp:127.0.0.1[" + std::to_string(rec.port) + "]", withKey(kKey));
        ASSERT_EQ(c.call<Add>(1, 1).value, 2);
    }
    // Leaving the scope closed the client's connection, so the relay thread finishes and can be
    // joined.
    rec.join();
    // Requires more than two nonces and two proofs, so the handshake in both directions was
    // recorded and the search is not over empty data. kKey is 28 bytes, which gives 21 eight-byte
    // windows to search for.
    ASSERT_GT(rec.seen.size(), 2 * (detail::kNonceBytes + detail::kProofBytes));
    // Neither the key nor any 8 bytes of it.
    for (size_t i = 0; i + 8 <= kKey.size(); ++i)
        EXPECT_EQ(std::search(rec.seen.begin(), rec.seen.end(), kKey.begin() + i, kKey.begin() + i + 8),
                  rec.seen.end())
            << "key bytes from " << i;
}

TEST_F(RpcTcp, KeyFileChecks) {
    const std::string good = env.path("key");
    // The key itself has 20 characters; the trailing newline is not part of it. Mode 0600 leaves
    // the file readable and writable by its owner only.
    vctest::writeFile(good, "0123456789abcdef-key\n");
    ASSERT_EQ(chmod(good.c_str(), 0600), 0);
    AccessKey key;
    std::string why;
    ASSERT_EQ(loadAccessKey(good, key, why), Status::Ok) << why;
    EXPECT_EQ(key, keyOf("0123456789abcdef-key"));  // the line end is not the key's

    struct Case {
        const char* name;
        std::string content;
        mode_t mode;
        const char* why;
    } cases[] = {
        {"readable by others", "0123456789abcdef", 0644, "readable or writable by others"},
        {"readable by the group", "0123456789abcdef", 0640, "readable or writable by others"},
        {"writable by others", "0123456789abcdef", 0602, "readable or writable by others"},
        {"too short", "short key\n", 0600, "16 to 4096 bytes"},
        {"empty", "", 0600, "16 to 4096 bytes"},
        {"too long", std::string(5000, 'k'), 0600, "longer than 4096"},
    };
    // key is set to kKey before each case, so the final check proves that a refusal clears the
    // output. Modes 0640 and 0602 show that a single group or other bit is enough to refuse. A
    // 16-character content passes the length check and is refused only for its mode.
    for (auto& k : cases) {
        const std::string path = env.path(k.name);
        vctest::writeFile(path, k.content);
        ASSERT_EQ(chmod(path.c_str(), k.mode), 0);
        key = kKey;
        EXPECT_EQ(loadAccessKey(path, key, why), Status::Refused) << k.name;
        EXPECT_NE(why.find(k.why), std::string::npos) << k.name << ": " << why;
        EXPECT_TRUE(key.empty()) << k.name;
    }
    // A symlink is refused even though its target passes every check. A directory, a missing file
    // (with the path named in why) and an empty path are refused too.
    const std::string link = env.path("link");
    ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
    EXPECT_EQ(loadAccessKey(link, key, why), Status::Refused);
    EXPECT_EQ(loadAccessKey(env.dir(), key, why), Status::Refused);
    EXPECT_EQ(loadAccessKey(env.path("missing"), key, why), Status::Refused);
    EXPECT_NE(why.find("missing"), std::string::npos);
    EXPECT_EQ(loadAccessKey("", key, why), Status::Refused);
    EXPECT_NE(why.find("no access key file"), std::string::npos);
    // Only root can give the file to another user, so the ownership check runs only under root;
    // why then names the owning uid.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(good.c_str(), 65534, 65534), 0);
        EXPECT_EQ(loadAccessKey(good, key, why), Status::Refused);
        EXPECT_NE(why.find("owned by user 65534"), std::string::npos) << why;
    }
}

TEST(RpcTcpAddress, LoopbackOrBeyond) {
    for (const char* a : {"", "127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1", "localhost"})
        EXPECT_TRUE(isLoopbackAddress(a)) << a;
    for (const char* a : {"0.0.0.0", "::", "10.1.2.3", "128.0.0.1", "::ffff:10.0.0.1", "example.org", "127.0.0.1 "})
        EXPECT_FALSE(isLoopbackAddress(a)) << a;
}

}  // namespace
