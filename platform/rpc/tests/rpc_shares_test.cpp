// A keyed TCP server shared among peers on several loopback addresses:
// however they hold its call slots, connections and request memory, a peer
// on another address is served and keeps what it holds; an association is
// joined only from the address that made it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rpc/access_key.h"
#include "rpc/client.h"
#include "rpc/frame.h"
#include "rpc/wire.h"
#include "test_server.h"
#include "vc_test_env.h"

using namespace rpctest;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const std::string kKey = "a key that both ends of the test hold";

uint16_t portOf(const std::string& binding) {
    StringBinding b;
    EXPECT_EQ(StringBinding::parse(binding, b), Status::Ok);
    return static_cast<uint16_t>(std::stoi(b.endpoint));
}

// A keyed connection made by hand from one loopback address, for peers
// that do what no client of the library does.
struct Peer {
    int fd = -1;
    FrameAuth auth;
    uint32_t answer = 99;  // the hello's answer (99: none came)
    uint32_t nextCall = 1;

    Peer(const std::string& source, uint16_t port, const AssociationId& assoc = randomId()) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &a.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "bind to " << source;
        a.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect to " << port;
        const Bytes hello = encodeHello(assoc, Iface::id);
        writeAll(fd, hello.data(), hello.size());
        Frame f;
        if (readFrame(fd, kHandshakeFrameLimit, f) != ReadResult::Ok || f.kind != FrameKind::AuthChallenge) return;
        const AccessKey key(kKey.begin(), kKey.end());
        detail::Nonce theirs{};
        std::copy_n(f.body.begin(), theirs.size(), theirs.begin());
        const detail::Nonce ours = detail::freshNonce();
        const detail::Proof proof = detail::makeProof(key, detail::ProofSide::Client, theirs, ours, assoc);
        // Sized first: GCC 12 takes an insert after the array for an overflow.
        Bytes body(ours.size() + proof.size());
        std::copy(proof.begin(), proof.end(), std::copy(ours.begin(), ours.end(), body.begin()));
        writeFrame(fd, FrameKind::AuthProof, 0, 0, body);
        if (readFrame(fd, kHandshakeFrameLimit, f) != ReadResult::Ok || f.kind != FrameKind::HelloAnswer) return;
        Reader r(f.body);
        if (!r.u32(answer) || answer != 0) return;
        std::array<uint8_t, 32> toServer{}, toClient{};
        detail::sessionKeys(key, theirs, ours, assoc, toServer, toClient);
        auth.start(toServer, toClient);
    }
    ~Peer() { close(fd); }
    Peer(const Peer&) = delete;

    bool call(uint16_t proc, const Bytes& body) {
        return writeFrame(fd, FrameKind::Request, proc, nextCall++, body, &auth);
    }
    // The header of a request announcing `bytes` of body, and `sent` of them.
    bool announce(uint16_t proc, uint32_t bytes, size_t sent) {
        Bytes head = encodeFrame(FrameKind::Request, proc, nextCall++, {});
        const uint32_t n = 8 + bytes + kFrameTagBytes;
        for (int i = 0; i < 4; ++i) head[i] = static_cast<uint8_t>(n >> (8 * i));
        head.resize(head.size() + sent, 0);
        return writeAll(fd, head.data(), head.size());
    }
    // Whether the server has closed the connection (what came first is read).
    bool closedByServer() {
        Frame f;
        ReadResult r;
        while ((r = readFrame(fd, kDefaultFrameLimit, f, &auth)) == ReadResult::Ok) {
        }
        return r == ReadResult::Eof || r == ReadResult::Truncated || r == ReadResult::Error ||
               r == ReadResult::BadTag;
    }
};

Bytes blockBody() {
    Writer w;
    w.i32(0);
    return std::move(w.bytes());
}

// Whether the server logs a line holding the text (it may come just after
// what the peer saw).
bool logs(TestServer& srv, const std::string& part) {
    return srv.waitFor([&] {
        for (auto& l : srv.logLines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    });
}

// 127.0.0.(first + i): the addresses of the peers of one test.
std::string address(int first, int i) { return "127.0.0." + std::to_string(first + i); }

struct RpcShares : ::testing::Test {
    vctest::TestEnv env;
    ServerOptions keyed() {
        ServerOptions o;
        o.accessKey = AccessKey(kKey.begin(), kKey.end());
        return o;
    }
    BindingOptions withKey() {
        BindingOptions b;
        b.accessKey = AccessKey(kKey.begin(), kKey.end());
        return b;
    }
    // Polls until the condition holds; false only if it never does (a hang
    // guard, not a timing check).
    template <class Pred>
    static bool eventually(Pred p) {
        const auto giveUp = Clock::now() + std::chrono::seconds(60);
        while (!p())
            if (Clock::now() > giveUp) return false;
            else std::this_thread::yield();
        return true;
    }
};

// Nine addresses each send calls that block in the server: those that
// find no slot wait. A peer on another address still finds a slot.
TEST_F(RpcShares, CallsBlockedFromNineAddressesLeaveASlotForAnother) {
    ServerOptions o = keyed();
    o.maxCalls = 40;
    o.maxCallsPerPeer = 40;
    TestServer srv(o);
    const uint16_t port = portOf(srv.listen("ncacn_ip_tcp", ""));
    Client<Iface> honest("ncacn_ip_tcp:127.0.0.1[" + std::to_string(port) + "]", withKey());
    ContextHandle h;
    ASSERT_EQ(honest.call<Open>(&h, 5).value, 0);

    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 9 * 8; ++i) {
        peers.push_back(std::make_unique<Peer>(address(11, i % 9), port));
        ASSERT_EQ(peers.back()->answer, 0u) << i;
        ASSERT_TRUE(peers.back()->call(12, blockBody()));
    }
    // Every call has come in: running (blocked) or waiting for a slot.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> g(srv.mu);
        return srv.blocked + static_cast<int>(srv.server->callsWaiting()) == 9 * 8;
    }));
    EXPECT_GE(srv.server->callsWaiting(), 1u);  // the slots are all taken that may be
    EXPECT_EQ(honest.call<Add>(2, 3).value, 5);
    EXPECT_EQ(honest.call<Get>(h).value, 5);
    srv.release();
    peers.clear();
}

// The only slot is held by a call that is busy, not waiting, when a peer on
// another address comes for one: the newcomer finds nothing to take back
// and waits. Once that call goes on to await a callback its client never
// answers (with no deadline for the answer), it gives its slot to the
// newcomer.
TEST_F(RpcShares, ACallThatBeginsToWaitAfterANewcomerLookedGivesItsSlot) {
    ServerOptions o = keyed();
    o.maxCalls = 1;
    o.callbackMs = 0;
    TestServer srv(o);
    const uint16_t port = portOf(srv.listen("ncacn_ip_tcp", ""));
    auto holder = std::make_unique<Peer>("127.0.0.61", port);
    ASSERT_EQ(holder->answer, 0u);
    ASSERT_TRUE(holder->call(Block::number, blockBody()));
    ASSERT_TRUE(srv.waitFor([&] { return srv.blocked == 1; }));

    std::atomic<int32_t> sum{0};
    std::atomic<bool> done{false};
    std::thread newcomer([&] {
        Client<Iface> c("ncacn_ip_tcp:127.0.0.1[" + std::to_string(port) + "]", withKey());
        sum = c.call<Add>(2, 3).value;
        done = true;
        srv.release();  // only wakes the test's wait below
    });
    // Counted under the server's lock, which the newcomer holds from its
    // look until it sleeps: once it is counted, it sleeps.
    ASSERT_TRUE(eventually([&] { return srv.server->callsWaiting() == 1; }));
    srv.release();
    Frame f;
    ASSERT_EQ(readFrame(holder->fd, kDefaultFrameLimit, f, &holder->auth), ReadResult::Ok);
    EXPECT_EQ(f.kind, FrameKind::CallbackRequest);
    const bool served = srv.waitFor([&] { return done.load(); });
    EXPECT_TRUE(served) << "the newcomer still waits for the slot";
    if (served) {
        EXPECT_TRUE(holder->closedByServer());
        EXPECT_TRUE(logs(srv, "its slot given to a newcomer"));
    }
    holder.reset();  // lets a newcomer that was never served go
    newcomer.join();
    EXPECT_EQ(sum, 5);
}

// Four addresses open idle connections until refused; a peer on another
// address still gets one. Idle connections of associations that hold no
// context handle are closed after the idle time; one that holds a handle
// stays.
TEST_F(RpcShares, ConnectionsHeldFromFourAddressesLeaveOneForAnother) {
    ServerOptions o = keyed();
    o.maxConnections = 40;
    TestServer srv(o);
    const uint16_t port = portOf(srv.listen("ncacn_ip_tcp", ""));
    std::vector<std::unique_ptr<Peer>> peers;
    int refused = 0;
    for (int i = 0; i < 4 * 12; ++i) {
        peers.push_back(std::make_unique<Peer>(address(21, i % 4), port));
        refused += peers.back()->answer != 0;
    }
    EXPECT_GT(refused, 0);  // the four took all they may
    Client<Iface> honest("ncacn_ip_tcp:127.0.0.1[" + std::to_string(port) + "]", withKey());
    ContextHandle h;
    ASSERT_EQ(honest.call<Open>(&h, 7).value, 0);
    EXPECT_EQ(honest.call<Get>(h).value, 7);
    EXPECT_TRUE(srv.rundowns().empty());
}

TEST_F(RpcShares, IdleConnectionsThatHoldNothingAreClosed) {
    ServerOptions o = keyed();
    o.idleMs = 200;
    TestServer srv(o);
    const uint16_t port = portOf(srv.listen("ncacn_ip_tcp", ""));
    Peer idle("127.0.0.31", port);
    ASSERT_EQ(idle.answer, 0u);
    Client<Iface> holder("ncacn_ip_tcp:127.0.0.1[" + std::to_string(port) + "]", withKey());
    ContextHandle h;
    ASSERT_EQ(holder.call<Open>(&h, 9).value, 0);
    EXPECT_TRUE(idle.closedByServer());  // read until the server closes it
    EXPECT_TRUE(logs(srv, "idle, holding nothing"));
    // The holder's connection has outlived the idle time by now, and its
    // handle keeps it.
    EXPECT_EQ(holder.call<Get>(h).value, 9);
    EXPECT_TRUE(srv.rundowns().empty());
}

// A peer that holds a handle and never answers a callback is cut off at
// the answer's deadline. The line saying so comes before what the cut sets
// off: when it is logged, the peer's socket is still open and no handle has
// run down.
TEST_F(RpcShares, ACutOffIsLoggedBeforeWhatItSetsOff) {
    ServerOptions o = keyed();
    o.callbackMs = 1;
    TestServer srv(o);
    std::atomic<int> mute{-1};
    std::atomic<int> lines{0};
    std::atomic<bool> openAtLine{false}, heldAtLine{false};
    srv.onLog = [&](const std::string& l) {
        if (l.find("no answer to a callback in time; closed") == std::string::npos) return;
        // Asked of the connection, not of what is left to read: the test
        // may not have read the callback yet when its deadline has passed.
        tcp_info ti{};
        socklen_t len = sizeof ti;
        openAtLine = getsockopt(mute, IPPROTO_TCP, TCP_INFO, &ti, &len) == 0 && ti.tcpi_state == TCP_ESTABLISHED;
        heldAtLine = srv.rundowns().empty();
        ++lines;
    };
    const uint16_t port = portOf(srv.listen("ncacn_ip_tcp", ""));
    Peer p("127.0.0.41", port);
    ASSERT_EQ(p.answer, 0u);
    mute = p.fd;
    Canned open;
    ContextHandle h;
    Open::invoke(open, &h, int32_t{5});
    ASSERT_TRUE(p.call(Open::number, open.body));
    Frame f;
    ASSERT_EQ(readFrame(p.fd, kDefaultFrameLimit, f, &p.auth), ReadResult::Ok);
    ASSERT_EQ(f.kind, FrameKind::Response);
    // Its callback read, so that all that is left to see is the close.
    Writer hang;
    hang.i32(1);
    ASSERT_TRUE(p.call(Block::number, hang.bytes()));
    ASSERT_EQ(readFrame(p.fd, kDefaultFrameLimit, f, &p.auth), ReadResult::Ok);
    EXPECT_EQ(f.kind, FrameKind::CallbackRequest);
    EXPECT_EQ(f.proc, Hang::number);
    EXPECT_TRUE(p.closedByServer());
    ASSERT_TRUE(srv.waitFor([&] { return !srv.rundownValues.empty(); }));
    EXPECT_EQ(srv.rundowns(), std::vector<int32_t>{5});
    EXPECT_EQ(lines, 1);
    EXPECT_TRUE(openAtLine);
    EXPECT_TRUE(heldAtLine);
}

// Seventeen connections from eight addresses announce large requests and
// send next to nothing of them. A client on another address that holds a
// handle sends a large request: served (after being asked to send it again
// while the room is taken), its connection and handle kept; the slow
// senders are closed at their body's deadline and the room comes back.
TEST_F(RpcShares, SlowLargeSendersNeitherKeepOthersOutNorCostThemTheirHandles) {
    ServerOptions o = keyed();
    o.bytesInFlight = 16u << 20;
    o.bodyMs = 300;
    TestServer srv(o);
    const uint16_t port = portOf(srv.listen("ncacn_ip_tcp", ""));
    Client<Iface> honest("ncacn_ip_tcp:127.0.0.1[" + std::to_string(port) + "]", withKey());
    ContextHandle h;
    ASSERT_EQ(honest.call<Open>(&h, 11).value, 0);

    std::vector<std::unique_ptr<Peer>> slow;
    for (int i = 0; i < 17; ++i) {
        slow.push_back(std::make_unique<Peer>(address(41, i % 8), port));
        ASSERT_EQ(slow.back()->answer, 0u) << i;
        ASSERT_TRUE(slow.back()->announce(15, 3u << 19, 1));  // 1.5 MiB announced, 1 byte sent
    }
    // A small large request fits what is kept for peers holding none; one
    // larger than a quarter of what is left is asked for again until the
    // slow senders' room comes back.
    for (const size_t size : {size_t{256} << 10, size_t{3} << 20}) {
        SCOPED_TRACE(size);
        const Bytes big(size, 1);
        EXPECT_EQ(honest.call<Big>(big.data(), static_cast<int32_t>(big.size())).value,
                  static_cast<int32_t>(big.size()))
            << honest.binding().lastError();
    }
    for (auto& p : slow) EXPECT_TRUE(p->closedByServer());
    EXPECT_TRUE(logs(srv, "did not come in time"));
    EXPECT_TRUE(eventually([&] { return srv.server->bytesInFlightNow() == 0; }));
    EXPECT_EQ(honest.call<Get>(h).value, 11);
    EXPECT_TRUE(srv.rundowns().empty());
}

// A request that does not fit now is answered so on a connection that
// stays: the client sends it again, and its handle is never run down.
TEST_F(RpcShares, ARequestThatDoesNotFitNowIsSentAgainOnTheSameConnection) {
    ServerOptions o = keyed();
    o.bytesInFlight = 4u << 20;
    o.bodyMs = 200;
    TestServer srv(o);
    const uint16_t port = portOf(srv.listen("ncacn_ip_tcp", ""));
    Peer hog("127.0.0.51", port);
    ASSERT_EQ(hog.answer, 0u);
    ASSERT_TRUE(hog.announce(15, 5u << 19, 16));  // 2.5 MiB announced, 16 bytes sent
    ASSERT_TRUE(eventually([&] { return srv.server->bytesInFlightNow() > 0; }));
    Client<Iface> honest("ncacn_ip_tcp:127.0.0.1[" + std::to_string(port) + "]", withKey());
    ContextHandle h;
    ASSERT_EQ(honest.call<Open>(&h, 13).value, 0);
    const Bytes big(2u << 20, 1);
    EXPECT_EQ(honest.call<Big>(big.data(), static_cast<int32_t>(big.size())).value, static_cast<int32_t>(big.size()));
    EXPECT_TRUE(logs(srv, "try again"));
    EXPECT_EQ(honest.call<Get>(h).value, 13);
    EXPECT_TRUE(srv.rundowns().empty());
    EXPECT_TRUE(eventually([&] { return srv.server->associationCount() == 1; }));  // the hog's went with it
}

// An association id is the client's to choose, so one seen from another
// address is refused; the client that made it is served on.
TEST_F(RpcShares, AnAssociationIsJoinedOnlyFromTheAddressThatMadeIt) {
    TestServer srv(keyed());
    const uint16_t port = portOf(srv.listen("ncacn_ip_tcp", ""));
    Client<Iface> owner("ncacn_ip_tcp:127.0.0.1[" + std::to_string(port) + "]", withKey());
    ContextHandle h;
    ASSERT_EQ(owner.call<Open>(&h, 17).value, 0);
    const AssociationId stolen = owner.binding().association();
    {
        Peer thief("127.0.0.61", port, stolen);
        EXPECT_EQ(thief.answer, 2u);
    }
    EXPECT_TRUE(logs(srv, "made from another address"));
    {
        Peer again("127.0.0.1", port, stolen);  // the owner's address: one more of its connections
        EXPECT_EQ(again.answer, 0u);
    }
    EXPECT_EQ(owner.call<Get>(h).value, 17);
    EXPECT_TRUE(srv.rundowns().empty());
}

}  // namespace
