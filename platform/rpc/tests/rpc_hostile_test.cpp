// Peers that break the rules: a relay on a keyed connection, connections
// beyond the caps, peers that never finish their handshake, and a bounded
// random loop over the frame decoder and the dispatcher. Each is refused
// while an honest client keeps being served.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "platform/sync.h"

#include "rpc/access_key.h"
#include "rpc/client.h"
#include "rpc/frame.h"
#include "test_server.h"
#include "vc_test_env.h"

using namespace rpctest;

namespace {

using Bytes = std::vector<uint8_t>;

const AccessKey kKey = [] {
    const std::string k = "correct horse battery staple";
    return AccessKey(k.begin(), k.end());
}();

int connectTo(const std::string& binding) {
    StringBinding b;
    EXPECT_EQ(StringBinding::parse(binding, b), Status::Ok);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(b.endpoint)));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect " << binding;
    return fd;
}

Bytes frameBytes(const Frame& f) { return encodeFrame(f.kind, f.proc, f.callId, f.body); }

// Passes a keyed client's handshake and first call on to the server, frame
// by frame, keeping the call's bytes; then the client is cut off and the
// relay holds the authenticated connection to the server.
struct Relay {
    int server = -1;
    Bytes call;  // the client's tagged request as it went by

    explicit Relay(const std::string& binding) {
        uint16_t port = 0;
        const int lfd = listenLoopback(&port);
        std::thread client([port] {
            Client<Iface> c("ncacn_ip_tcp:127.0.0.1[" + std::to_string(port) + "]", [] {
                BindingOptions o;
                o.accessKey = kKey;
                return o;
            }());
            EXPECT_EQ(c.call<Add>(40, 2).value, 42);
        });
        const int cfd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        server = connectTo(binding);
        Frame f;
        // hello, challenge, proof, answer, the call and its reply
        for (int i = 0; i < 6; ++i) {
            const bool up = i % 2 == 0;
            EXPECT_EQ(readFrame(up ? cfd : server, kDefaultFrameLimit, f), ReadResult::Ok) << i;
            const Bytes b = frameBytes(f);
            if (i == 4) call = b;
            writeAll(up ? server : cfd, b.data(), b.size());
        }
        client.join();
        close(cfd);
        close(lfd);
    }
    ~Relay() { close(server); }
};

struct RpcHostile : ::testing::Test {
    vctest::TestEnv env;
};

TEST_F(RpcHostile, ARelayCannotUseAKeyedConnectionItPassedOn) {
    ServerOptions o;
    o.accessKey = kKey;
    TestServer srv(o);
    const std::string binding = srv.listen("ncacn_ip_tcp", "");
    struct Case {
        const char* name;
        std::function<Bytes(const Bytes& call)> forge;
    } cases[] = {
        {"the client's call replayed", [](const Bytes& call) { return call; }},
        {"a call of its own with a tag it made up",
         [](const Bytes&) {
             Writer w;
             w.i32(1);
             w.i32(2);
             w.raw(Bytes(kFrameTagBytes, 0x5a).data(), kFrameTagBytes);
             return encodeFrame(FrameKind::Request, 0, 2, w.bytes());
         }},
        {"the client's call with one bit changed",
         [](const Bytes& call) {
             Bytes b = call;
             b[12] ^= 1;  // the first argument
             return b;
         }},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        const size_t before = [&] {
            std::lock_guard<std::mutex> g(srv.mu);
            return srv.logLines.size();
        }();
        Relay relay(binding);
        const Bytes forged = k.forge(relay.call);
        writeAll(relay.server, forged.data(), forged.size());
        Frame f;
        EXPECT_EQ(readFrame(relay.server, kDefaultFrameLimit, f), ReadResult::Eof);  // closed, nothing answered
        EXPECT_TRUE(srv.waitFor([&] {
            for (size_t i = before; i < srv.logLines.size(); ++i)
                if (srv.logLines[i].find("authentication tag") != std::string::npos) return true;
            return false;
        }));
    }
    BindingOptions withKey;
    withKey.accessKey = kKey;
    EXPECT_EQ(Client<Iface>(binding, withKey).call<Add>(1, 2).value, 3);
}

// Peers that connect and say nothing fill the handshake slots only until
// their time runs out; meanwhile a newcomer takes the place of the oldest
// of them, never left waiting.
TEST_F(RpcHostile, SilentPeersAreCappedAndTimedOut) {
    for (const char* protseq : {"ncalrpc", "ncacn_ip_tcp"}) {
        SCOPED_TRACE(protseq);
        ServerOptions o;
        o.maxHandshakes = 2;
        o.handshakeMs = 300;
        TestServer srv(o);
        const std::string binding = srv.listen(protseq, "");
        Client<Iface> first(binding);
        ASSERT_EQ(first.call<Add>(1, 1).value, 2);  // holds its connection, admitted

        // Two silent peers take both handshake slots.
        std::vector<int> silent;
        for (int i = 0; i < 2; ++i) {
            StringBinding b;
            StringBinding::parse(binding, b);
            int fd = -1;
            if (std::string(protseq) == "ncacn_ip_tcp") {
                fd = connectTo(binding);
            } else {
                fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un a{};
                a.sun_family = AF_UNIX;
                const std::string path = plat::objectPath("ncalrpc", b.endpoint);
                memcpy(a.sun_path, path.c_str(), path.size() + 1);
                EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            }
            silent.push_back(fd);
        }
        Client<Iface> late(binding);
        const Result r = late.call<Add>(2, 2);
        EXPECT_EQ(r.value, 4) << statusText(r.status) << ": " << late.binding().lastError();
        for (int fd : silent) {
            Frame f;
            EXPECT_EQ(readFrame(fd, kDefaultFrameLimit, f), ReadResult::Eof);  // dropped, or let go by the time-out
            close(fd);
        }
        EXPECT_TRUE(srv.waitFor([&] {
            int timedOut = 0, dropped = 0;
            for (auto& l : srv.logLines) {
                timedOut += l.find("no hello in time") != std::string::npos;
                dropped += l.find("dropped in its handshake") != std::string::npos;
            }
            return timedOut == 1 && dropped == 1;
        }));
        EXPECT_EQ(late.call<Add>(3, 3).value, 6);
        EXPECT_EQ(first.call<Add>(4, 4).value, 8);
    }
}

// Bounded random frames against the decoder and the dispatcher: mutations
// of well-formed requests, hellos and handshake frames, each on a
// connection of its own. Nothing may crash or leak (AddressSanitizer), and
// the server serves on.
TEST_F(RpcHostile, RandomFramesNeverBreakTheServer) {
    TestServer srv;
    srv.release();  // a call of the blocking procedure returns at once
    const std::string binding = srv.listen("ncalrpc", "");
    StringBinding sb;
    ASSERT_EQ(StringBinding::parse(binding, sb), Status::Ok);
    const std::string path = plat::objectPath("ncalrpc", sb.endpoint);
    std::mt19937 rng(78);
    auto byte = [&] { return static_cast<uint8_t>(rng()); };
    const AssociationId assoc = randomId();
    const Bytes hello = encodeHello(assoc, Iface::id);
    std::vector<Bytes> seeds;
    for (uint16_t proc = 0; proc < 16; ++proc) {
        Bytes body(rng() % 64);
        for (auto& b : body) b = byte();
        seeds.push_back(encodeFrame(FrameKind::Request, proc, 1, body));
    }
    {
        Writer w;
        w.i32(7);
        w.i32(8);
        seeds.push_back(encodeFrame(FrameKind::Request, 0, 1, w.bytes()));
    }
    constexpr int kRounds = 400;
    for (int round = 0; round < kRounds; ++round) {
        const bool mutateHello = round % 5 == 0;
        Bytes frame = mutateHello ? hello : seeds[rng() % seeds.size()];
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < flips; ++i) {
            switch (rng() % 4) {
            case 0: frame[rng() % frame.size()] = byte(); break;
            case 1: frame.resize(rng() % (frame.size() + 1)); break;
            case 2: frame.push_back(byte()); break;
            default:  // the length field, where the worst lies are
                if (frame.size() >= 4) frame[rng() % 4] = byte();
            }
            if (frame.empty()) frame.push_back(byte());
        }
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        memcpy(a.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        if (!mutateHello) writeAll(fd, hello.data(), hello.size());
        writeAll(fd, frame.data(), frame.size());
        shutdown(fd, SHUT_WR);  // a truncated frame ends here
        Frame f;
        while (readFrame(fd, kDefaultFrameLimit, f) == ReadResult::Ok) {
        }
        close(fd);
    }
    EXPECT_EQ(Client<Iface>(binding).call<Add>(20, 22).value, 42);
}

// What a local client may attach to its hello is one end of a socket pair
// of its own user, taken as the reply socket. Anything else (several
// descriptors, a file, a datagram socket) gets the connection refused and
// closed at once, the descriptors closed with it; the server serves on.
TEST_F(RpcHostile, OnlyAStreamSocketPairIsTakenWithAHello) {
    TestServer srv;
    const std::string binding = srv.listen("ncalrpc", "");
    StringBinding sb;
    ASSERT_EQ(StringBinding::parse(binding, sb), Status::Ok);
    const std::string path = plat::objectPath("ncalrpc", sb.endpoint);
    const Bytes hello = encodeHello(randomId(), Iface::id);
    auto streamPair = [] {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        return std::vector<int>{sv[0], sv[1]};
    };
    struct Case {
        const char* name;
        std::function<std::vector<int>()> make;  // what is kept, then what is attached
        size_t attached;
        bool taken;
    } cases[] = {
        {"a stream pair", streamPair, 1, true},
        {"two descriptors", [&] {
             std::vector<int> a = streamPair(), b = streamPair();
             return std::vector<int>{a[0], b[0], a[1], b[1]};
         }, 2, false},
        {"a pipe", [] {
             int p[2];
             EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
             return std::vector<int>{p[0], p[1]};
         }, 1, false},
        {"a datagram pair", [] {
             int sv[2];
             EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv), 0);
             return std::vector<int>{sv[0], sv[1]};
         }, 1, false},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        memcpy(a.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        std::vector<int> fds = k.make();
        const size_t kept = fds.size() - k.attached;
        iovec iov{const_cast<uint8_t*>(hello.data()), hello.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = CMSG_SPACE(k.attached * sizeof(int));
        cmsghdr* cm = CMSG_FIRSTHDR(&m);
        cm->cmsg_level = SOL_SOCKET;
        cm->cmsg_type = SCM_RIGHTS;
        cm->cmsg_len = CMSG_LEN(k.attached * sizeof(int));
        memcpy(CMSG_DATA(cm), fds.data() + kept, k.attached * sizeof(int));
        ASSERT_EQ(sendmsg(fd, &m, MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
        for (size_t i = kept; i < fds.size(); ++i) close(fds[i]);
        Frame f;
        if (k.taken) {
            // The answer and a call's reply come on the pair.
            ASSERT_EQ(readFrame(fds[0], kDefaultFrameLimit, f), ReadResult::Ok);
            EXPECT_EQ(f.kind, FrameKind::HelloAnswer);
            Writer w;
            w.i32(2);
            w.i32(3);
            const Bytes call = encodeFrame(FrameKind::Request, Add::number, 1, w.bytes());
            writeAll(fd, call.data(), call.size());
            ASSERT_EQ(readFrame(fds[0], kDefaultFrameLimit, f), ReadResult::Ok);
            EXPECT_EQ(f.kind, FrameKind::Response);
        } else {
            EXPECT_EQ(readFrame(fd, kDefaultFrameLimit, f), ReadResult::Eof);
            // Nothing holds the attached ends: the kept ones see their
            // peers gone (a datagram socket cannot tell).
            for (size_t i = 0; i < kept && std::string(k.name) != "a datagram pair"; ++i) {
                char c;
                pollfd p{fds[i], POLLIN, 0};
                ASSERT_EQ(poll(&p, 1, 10000), 1) << "descriptor " << i;
                EXPECT_EQ(read(fds[i], &c, 1), 0) << "descriptor " << i;
            }
        }
        close(fd);
        for (size_t i = 0; i < kept; ++i) close(fds[i]);
    }
    EXPECT_TRUE(srv.logged("more than one descriptor came with the hello"));
    EXPECT_TRUE(srv.logged("not a local stream socket"));
    EXPECT_EQ(Client<Iface>(binding).call<Add>(20, 22).value, 42);
}

// The decoder alone, on bytes as they come, with and without tags: every
// outcome is a result, never a read beyond what arrived.
TEST(RpcFrameDecoder, RandomBytesGiveResults) {
    std::mt19937 rng(1978);
    FrameAuth::Key a{}, b{};
    for (int round = 0; round < 2000; ++round) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        Bytes bytes(rng() % 80);
        for (auto& x : bytes) x = static_cast<uint8_t>(rng());
        if (bytes.size() >= 4 && rng() % 2) {  // a plausible length most of the time
            const uint32_t n = static_cast<uint32_t>(bytes.size() - 4 + rng() % 3);
            for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
        }
        writeAll(sv[0], bytes.data(), bytes.size());
        shutdown(sv[0], SHUT_WR);
        FrameAuth auth;
        if (round % 3 == 0) {
            ASSERT_TRUE(auth.start(a, b));
        }
        Frame f;
        for (int i = 0; i < 4 && readFrame(sv[1], 1 + rng() % 128, f, &auth) == ReadResult::Ok; ++i)
            EXPECT_LE(f.body.size(), bytes.size());
        close(sv[0]);
        close(sv[1]);
    }
}

}  // namespace
