// What one peer may hold of a server: handshakes that must end by their
// deadline and give way to newcomers, the room a connection keeps after a
// large call and the bytes in flight, connections per peer, the owner check
// of unkeyed TCP, and the sockets of servers that are gone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/sync.h"
#include "rpc/access_key.h"
#include "rpc/client.h"
#include "rpc/frame.h"
#include "test_server.h"
#include "transport.h"
#include "vc_test_env.h"

using namespace rpctest;

namespace {

using Bytes = std::vector<uint8_t>;

uint16_t portOf(const std::string& binding) {
    StringBinding b;
    EXPECT_EQ(StringBinding::parse(binding, b), Status::Ok);
    return static_cast<uint16_t>(std::stoi(b.endpoint));
}

// A TCP connection to the port from the loopback address given (127.x.y.z
// are all this machine's, so one test can be several sources).
int connectFrom(const char* source, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, source, &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "bind to " << source;
    a.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect to " << port;
    return fd;
}

// Whether the server has closed the socket (what it sent first is read).
bool closedByServer(int fd) {
    uint8_t b[256];
    const ssize_t r = recv(fd, b, sizeof b, MSG_DONTWAIT);
    return r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || r > 0;
}

int countLines(TestServer& srv, const std::string& part) {
    std::lock_guard<std::mutex> g(srv.mu);
    int n = 0;
    for (auto& l : srv.logLines) n += l.find(part) != std::string::npos;
    return n;
}

struct RpcLimits : ::testing::Test {
    vctest::TestEnv env;
};

// A peer that sends its hello a byte at a time, always within any per-read
// time-out, is cut off at the handshake's deadline all the same. Its hello
// claims the largest body a handshake may have, so the trickle outlasts the
// deadline however late a busy machine lets the server act; the times are
// measured, not assumed.
TEST_F(RpcLimits, AHandshakeEndsAtItsDeadlineHoweverItTrickles) {
    ServerOptions o;
    o.handshakeMs = 500;
    TestServer srv(o);
    const uint16_t port = portOf(srv.listen("ncacn_ip_tcp", ""));
    Bytes hello = encodeHello(randomId(), Iface::id);
    hello.resize(kHandshakeFrameLimit, 0);
    const uint32_t claimed = static_cast<uint32_t>(hello.size() - 4);
    std::memcpy(hello.data(), &claimed, 4);  // little-endian, as frames are
    const auto connected = std::chrono::steady_clock::now();
    const int fd = connectFrom("127.0.0.1", port);
    size_t sent = 0;
    bool closed = false;
    // One byte whenever 50 ms pass without the server closing: the whole
    // frame would take 51 s.
    while (!closed && sent < hello.size()) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            closed = closedByServer(fd);
            continue;
        }
        if (send(fd, &hello[sent], 1, MSG_NOSIGNAL) != 1) break;
        ++sent;
    }
    const auto cutAt = std::chrono::steady_clock::now();
    close(fd);
    EXPECT_LT(sent, hello.size());
    // Not before the deadline; how long after it depends on the machine.
    EXPECT_GE(cutAt - connected, std::chrono::milliseconds(500));
    EXPECT_TRUE(srv.waitFor([&] {
        for (auto& l : srv.logLines)
            if (l.find("no hello in time") != std::string::npos) return true;
        return false;
    }));
    EXPECT_EQ(Client<Iface>(srv.server->bindings()[0]).call<Add>(1, 2).value, 3);
}

// 64 peers from four addresses keep every handshake slot taken, each
// trickling its hello and coming back at once when it is cut off. An honest
// client from an address of its own is served every time: the oldest
// handshake of the address holding the most gives way to it.
TEST_F(RpcLimits, TricklingPeersDoNotKeepAnHonestClientOut) {
    ServerOptions o;
    o.handshakeMs = 1000;  // the deadline of all of them
    TestServer srv(o);
    const std::string binding = srv.listen("ncacn_ip_tcp", "");
    const uint16_t port = portOf(binding);
    const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    const Bytes hello = encodeHello(randomId(), Iface::id);

    std::atomic<bool> done{false}, ready{false};
    std::atomic<int> reopened{0};
    std::thread attacker([&] {
        struct Peer {
            int fd;
            size_t sent;
            const char* source;
        };
        std::vector<Peer> peers;
        for (int i = 0; i < 64; ++i) peers.push_back({connectFrom(sources[i % 4], port), 0, sources[i % 4]});
        ready = true;
        ready.notify_all();
        while (!done) {
            std::vector<pollfd> p;
            for (auto& x : peers) p.push_back({x.fd, POLLIN, 0});
            if (poll(p.data(), p.size(), 100) == 0) {
                // A byte each, never the last one.
                for (auto& x : peers)
                    if (x.sent + 1 < hello.size() && send(x.fd, &hello[x.sent], 1, MSG_NOSIGNAL) == 1) ++x.sent;
                continue;
            }
            for (size_t i = 0; i < p.size(); ++i) {
                if (!p[i].revents || !closedByServer(peers[i].fd)) continue;
                close(peers[i].fd);
                peers[i] = {connectFrom(peers[i].source, port), 0, peers[i].source};
                ++reopened;
            }
        }
        for (auto& x : peers) close(x.fd);
    });
    // The server takes connections in the order they came: every slot is
    // taken when the first honest client comes.
    ready.wait(false);
    for (int i = 0; i < 20; ++i) {
        Client<Iface> honest(binding);
        const Result r = honest.call<Add>(i, 1);
        EXPECT_TRUE(r) << i << ": " << statusText(r.status) << ": " << honest.binding().lastError();
        EXPECT_EQ(r.value, i + 1);
    }
    done = true;
    attacker.join();
    EXPECT_GE(countLines(srv, "dropped in its handshake"), 1);
    EXPECT_GE(reopened.load(), 1);
    EXPECT_EQ(countLines(srv, "as many connections"), 0);
}

// A source address holds at most its share of the handshakes: its own
// oldest goes when it opens more, and others' are left alone.
TEST_F(RpcLimits, OneAddressHoldsItsShareOfTheHandshakes) {
    ServerOptions o;
    o.maxHandshakesPerSource = 4;
    TestServer srv(o);
    const uint16_t port = portOf(srv.listen("ncacn_ip_tcp", ""));
    const int other = connectFrom("127.0.0.9", port);
    std::vector<int> mine;
    for (int i = 0; i < 6; ++i) mine.push_back(connectFrom("127.0.0.8", port));
    ASSERT_TRUE(srv.waitFor([&] {
        int n = 0;
        for (auto& l : srv.logLines) n += l.find("from its address") != std::string::npos;
        return n == 2;
    }));
    Frame f;
    // The first two of the six were cut off; the other address's peer was not.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(readFrame(mine[i], kDefaultFrameLimit, f), ReadResult::Eof) << i;
    EXPECT_EQ(countLines(srv, "127.0.0.9"), 0);
    for (int fd : mine) close(fd);
    close(other);
}

// After one large call each (256 KiB: any request above 64 KiB is let go
// alike), 32 connections keep at most 128 KiB of buffers each (64 KiB for a
// request, 64 KiB for a reply), and no request bytes stay counted as in
// flight.
TEST_F(RpcLimits, ConnectionsLetALargeCallsRoomGo) {
    TestServer srv;
    const std::string binding = srv.listen();
    const Bytes big(256u << 10, 1);
    std::vector<std::unique_ptr<Client<Iface>>> clients;
    for (int i = 0; i < 32; ++i) {
        clients.push_back(std::make_unique<Client<Iface>>(binding));
        EXPECT_EQ(clients.back()->call<Big>(big.data(), static_cast<int32_t>(big.size())).value,
                  static_cast<int32_t>(big.size()));
        EXPECT_EQ(clients.back()->call<Add>(i, 0).value, i);  // the connection is still open
    }
    EXPECT_LE(srv.server->heldBytes(), 32u * (128u << 10));
    EXPECT_EQ(srv.server->bytesInFlightNow(), 0u);
}

// Large requests in flight have a budget across the server: one beyond it
// is refused with a reason, and calls within it go on.
TEST_F(RpcLimits, RequestsBeyondTheBytesInFlightAreRefused) {
    ServerOptions o;
    o.bytesInFlight = 1u << 20;
    TestServer srv(o);
    const std::string binding = srv.listen();
    const Bytes big(2u << 20, 1), fits(512u << 10, 1);
    Client<Iface> greedy(binding);
    EXPECT_FALSE(greedy.call<Big>(big.data(), static_cast<int32_t>(big.size())));
    EXPECT_TRUE(srv.logged("memory for requests in flight"));
    Client<Iface> fair(binding);
    EXPECT_EQ(fair.call<Big>(fits.data(), static_cast<int32_t>(fits.size())).value,
              static_cast<int32_t>(fits.size()));
    EXPECT_EQ(greedy.call<Add>(2, 2).value, 4);  // on a new connection
    EXPECT_EQ(srv.server->bytesInFlightNow(), 0u);
}

// Key holders choose their association ids, so over keyed TCP the
// connections of all ids from one address count as one peer's.
TEST_F(RpcLimits, AssociationsOfOneAddressShareOnePeersConnections) {
    ServerOptions o;
    const std::string k = "correct horse battery staple";
    o.accessKey = AccessKey(k.begin(), k.end());
    o.maxConnectionsPerPeer = 3;
    TestServer srv(o);
    const std::string binding = srv.listen("ncacn_ip_tcp", "");
    BindingOptions withKey;
    withKey.accessKey = o.accessKey;
    std::vector<std::unique_ptr<Client<Iface>>> clients;
    int served = 0;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<Client<Iface>>(binding, withKey));
        const Result r = clients.back()->call<Add>(i, 1);
        if (r) {
            ++served;
        } else {
            EXPECT_EQ(r.status, Status::Refused);
            EXPECT_NE(clients.back()->binding().lastError().find("as many connections"), std::string::npos)
                << clients.back()->binding().lastError();
        }
    }
    EXPECT_EQ(served, 3);
    EXPECT_TRUE(srv.logged("as many as one peer may"));
    // One gone, another of the address may come. The server lets the
    // closed connection go on its own thread: until it has, the newcomer
    // is refused (a hang guard bounds the tries, not a timing check).
    for (auto& c : clients)
        if (c->call<Add>(0, 0)) {
            c.reset();
            break;
        }
    Client<Iface> later(binding, withKey);
    Result r;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(r = later.call<Add>(1, 1)) && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    EXPECT_EQ(r.value, 2);
}

// The owner check of unkeyed TCP accepts a peer's socket only while its
// connection is established: a socket closed before the lookup (ended
// cleanly or reset) is nobody's. The same holds for the socket table read
// where the kernel has no socket diagnostics.
TEST_F(RpcLimits, AClosedSocketNeverPassesTheOwnerCheck) {
    uint16_t port = 0;
    const int lfd = listenLoopback(&port);
    struct Case {
        const char* name;
        void (*end)(int fd);
    } cases[] = {
        {"open", [](int) {}},
        {"closed", [](int fd) { close(fd); }},
        {"reset",
         [](int fd) {
             const linger l{1, 0};
             setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
             close(fd);
         }},
        {"half closed", [](int fd) { shutdown(fd, SHUT_WR); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int client = connectFrom("127.0.0.1", port);
        const int served = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(served, 0);
        k.end(client);
        const bool open = std::string(k.name) == "open";
        for (auto lookup : {detail::tcpPeerUser, detail::tcpPeerUserByTable}) {
            uid_t uid = 12345;
            EXPECT_EQ(lookup(served, uid), open);
            if (open) {
                EXPECT_EQ(uid, geteuid());
            }
        }
        close(served);
        if (std::string(k.name) == "open" || std::string(k.name) == "half closed") close(client);
    }
    close(lfd);
}

// A server listening on a v4-mapped address serves its own user's IPv4
// and v4-mapped clients without a key.
TEST_F(RpcLimits, AV4MappedListenAddressServesItsOwner) {
    ServerOptions o;
    o.listenAddress = "::ffff:127.0.0.1";
    TestServer srv(o);
    std::string binding;
    try {
        binding = srv.listen("ncacn_ip_tcp", "");
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 here: " << e.what();
    }
    const std::string v4 = "ncacn_ip_tcp:127.0.0.1[" + std::to_string(portOf(binding)) + "]";
    for (const std::string& b : {binding, v4}) {
        SCOPED_TRACE(b);
        Client<Iface> c(b);
        const Result r = c.call<Add>(20, 22);
        EXPECT_TRUE(r) << statusText(r.status) << ": " << c.binding().lastError();
        EXPECT_EQ(r.value, 42);
    }
    EXPECT_FALSE(srv.logged("refused"));
}

// A server that starts removes the sockets that servers before it left
// behind (killed or crashed), never a live server's, nor other files.
TEST_F(RpcLimits, AStartingServerSweepsStaleSockets) {
    // A socket file bound at kind-name; without a listener, as a killed
    // server leaves it.
    auto socketFile = [](const char* kind, const std::string& name, bool listening) {
        const std::string path = plat::objectPath(kind, name);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        memcpy(a.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
        if (listening) {
            EXPECT_EQ(listen(fd, 4), 0);
            return std::make_pair(path, fd);
        }
        close(fd);
        return std::make_pair(path, -1);
    };
    const auto dead = socketFile("ncalrpc", "vcrpc-2147483646-0badc0de", false);
    const auto pipeDead = socketFile("pipe", "vcrpc-2147483646-1badc0de", false);
    const auto live = socketFile("ncalrpc", "vcrpc-2147483645-0facade0", true);
    const std::string chosen = socketFile("ncalrpc", "my-own-endpoint", false).first;
    vctest::writeFile(plat::objectPath("ncalrpc", "vcrpc-2147483644-notasock"), "x");
    struct stat st{};
    ASSERT_EQ(lstat(dead.first.c_str(), &st), 0);

    TestServer srv;
    const std::string binding = srv.listen();
    EXPECT_NE(lstat(dead.first.c_str(), &st), 0);
    EXPECT_NE(lstat(pipeDead.first.c_str(), &st), 0);
    EXPECT_EQ(lstat(live.first.c_str(), &st), 0);
    EXPECT_EQ(lstat(plat::objectPath("ncalrpc", "vcrpc-2147483644-notasock").c_str(), &st), 0);
    EXPECT_EQ(lstat(chosen.c_str(), &st), 0);  // a name this run time never chooses
    EXPECT_EQ(Client<Iface>(binding).call<Add>(1, 1).value, 2);
    close(live.second);
}

}  // namespace
