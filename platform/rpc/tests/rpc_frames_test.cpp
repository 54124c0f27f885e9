// Bad frames from a client get a fault and a closed connection; the server
// goes on serving its other clients.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/sync.h"
#include "rpc/client.h"
#include "rpc/frame.h"
#include "test_server.h"
#include "vc_test_env.h"

using namespace rpctest;

namespace {

using Bytes = std::vector<uint8_t>;

// Defaults to Iface's interface id, so only the refusal cases need to name another interface.
Bytes hello(const AssociationId& assoc, const InterfaceId& iface = Iface::id) { return encodeHello(assoc, iface); }

// Every request built here carries call id 1.
Bytes request(uint16_t proc, const Bytes& body) { return encodeFrame(FrameKind::Request, proc, 1, body); }

// Runs f on a fresh Writer and returns the bytes it wrote, used to build request and reply bodies
// by hand.
template <class F>
Bytes body(F f) {
    Writer w;
    f(w);
    return std::move(w.bytes());
}

// Writes a bare length field followed by loose bytes, for frames that encodeFrame would not
// produce. For example, raw32(4, {3, 0, 0, 0}) is a length of 4 and then four bytes.
Bytes raw32(uint32_t len, std::initializer_list<uint8_t> rest) {
    Writer w;
    w.u32(len);
    for (uint8_t b : rest) w.u8(b);
    return std::move(w.bytes());
}

// A connection that speaks bytes, not frames.
struct RawConn {
    int fd = -1;
    // Connects straight to the ncalrpc socket path for endpoint, so no hello is sent and no uid
    // check runs on this side. A failed connect marks the test failed but still builds the object.
    explicit RawConn(const std::string& endpoint) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::string path = plat::objectPath("ncalrpc", endpoint);
        memcpy(a.sun_path, path.c_str(), path.size() + 1);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect";
    }
    ~RawConn() { close(fd); }
    void send(const Bytes& b) { writeAll(fd, b.data(), b.size()); }
    // The frames the server sends until it closes the connection.
    std::vector<Frame> drain() {
        // Stops at the first readFrame result other than Ok, whether that is the server closing or
        // a frame it could not read.
        std::vector<Frame> out;
        for (;;) {
            Frame f;
            if (readFrame(fd, kDefaultFrameLimit, f) != ReadResult::Ok) return out;
            out.push_back(std::move(f));
        }
    }
};

// helloFirst sends a valid hello with a new association before bytes. fault is the code expected
// in the first u32 of the Fault frame's body.
struct Case {
    const char* name;
    bool helloFirst;
    Bytes bytes;
    bool halfClose;  // end our side after sending (a truncated frame)
    Fault fault;
};

// One good client opens a context handle holding 5 before any bad frame is sent. After each case
// the test reads the 5 back. At the end it checks that no context was run down and that the decode
// failure was logged.
TEST(RpcFrames, EachBadFrameGetsAFaultAndAClosedConnection) {
    vctest::TestEnv env;
    TestServer srv;
    std::string binding = srv.listen("ncalrpc", "frames");
    Client<Iface> good(binding);
    ContextHandle h;
    ASSERT_EQ(good.call<Open>(&h, 5).status, Status::Ok);

    // A string count of 3 followed by "abc" with no zero terminator, so the first string parameter
    // cannot decode.
    Bytes strings = body([](Writer& w) {
        w.u32(3);
        w.raw("abc", 3);  // no terminator
        w.u32(1);
        w.u8(0);
        w.u32(1);
        w.u16(0);
    });
    // In the raw32 cases the byte after the length is the kind and the next one must be zero. "one
    // byte above the limit" puts the length exactly one past kDefaultFrameLimit. The two truncated
    // cases promise 100 and 8 bytes but send fewer, then end the stream.
    const Case cases[] = {
        {"length below the header", true, raw32(4, {3, 0, 0, 0}), false, Fault::BadFrame},
        {"length above the limit", true, raw32(0xFFFFFFF0u, {3, 0}), false, Fault::BadFrame},
        {"one byte above the limit", true, raw32(kDefaultFrameLimit + 1, {3, 0}), false, Fault::BadFrame},
        {"truncated frame", true, raw32(100, {3, 0, 0, 0, 1, 0, 0, 0, 9, 9}), true, Fault::BadFrame},
        {"truncated header", true, raw32(8, {3, 0}), true, Fault::BadFrame},
        {"unknown kind", true, encodeFrame(FrameKind(9), 0, 1, {}), false, Fault::BadFrame},
        {"reserved byte set", true, raw32(8, {3, 1, 0, 0, 1, 0, 0, 0}), false, Fault::BadFrame},
        {"response from a client", true, encodeFrame(FrameKind::Response, 0, 1, {}), false, Fault::BadFrame},
        {"callback answer with no callback", true, encodeFrame(FrameKind::CallbackResponse, 0, 1, {}), false,
         Fault::BadFrame},
        {"request before hello", false, request(0, body([](Writer& w) { w.i32(1), w.i32(2); })), false,
         Fault::BadHello},
        {"short hello", false, encodeFrame(FrameKind::Hello, 0, 0, Bytes(20, 1)), false, Fault::BadHello},
        {"hello with a null association", false, hello(AssociationId{}), false, Fault::BadHello},
        {"unknown procedure", true, request(99, {}), false, Fault::UnknownProcedure},
        {"missing parameter", true, request(0, body([](Writer& w) { w.i32(1); })), false, Fault::BadStubData},
        {"trailing bytes", true, request(0, body([](Writer& w) { w.i32(1), w.i32(2), w.u8(0); })), false,
         Fault::BadStubData},
        {"count beyond the bytes", true, request(4, body([](Writer& w) { w.u32(1000), w.raw("0123456789", 10); })),
         false, Fault::BadStubData},
        {"count beyond the bound", true, request(4, body([](Writer& w) { w.u32(65537); })), false,
         Fault::BadStubData},
        {"count disagreeing with its parameter", true,
         request(4, body([](Writer& w) { w.u32(3), w.raw("abc", 3), w.i32(4); })), false, Fault::BadStubData},
        {"unterminated string", true, request(3, strings), false, Fault::BadStubData},
        {"string above its bound", true, request(3, body([](Writer& w) { w.u32(300), w.raw(std::string(300, 0).data(), 300); })),
         false, Fault::BadStubData},
        {"empty string count", true, request(3, body([](Writer& w) { w.u32(0); })), false, Fault::BadStubData},
        {"enum16 above 32767", true,
         request(1, body([](Writer& w) { w.i16(0), w.i16(0), w.u16(32768), w.u16(0); })), false,
         Fault::BadStubData},
        {"enum16 in a record", true,
         request(6, body([](Writer& w) { w.u16(0xFFFF), w.i32(0), w.i32(0); })), false, Fault::BadStubData},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RawConn c("frames");
        // A random association per connection, so no case joins the good client's association.
        if (k.helloFirst) c.send(hello(randomId()));
        c.send(k.bytes);
        // Ending only our write side lets the server see end of stream mid-frame while we can
        // still read its fault.
        if (k.halfClose) shutdown(c.fd, SHUT_WR);
        std::vector<Frame> got = c.drain();
        // The expected frames are a HelloAnswer if a hello was sent, then exactly one Fault, then
        // the close. With helloFirst that means two frames, with the fault at index 1.
        size_t first = k.helloFirst ? 1 : 0;
        ASSERT_EQ(got.size(), first + 1);
        if (k.helloFirst) {
            EXPECT_EQ(got[0].kind, FrameKind::HelloAnswer);
        }
        ASSERT_EQ(got[first].kind, FrameKind::Fault);
        Reader r(got[first].body);
        uint32_t code = 0;
        ASSERT_TRUE(r.u32(code));
        EXPECT_EQ(static_cast<Fault>(code), k.fault);
        // The other client is served on, its association untouched.
        EXPECT_EQ(good.call<Get>(h).value, 5);
    }
    EXPECT_TRUE(srv.rundowns().empty());
    EXPECT_TRUE(srv.logged("parameters do not decode"));
}

// The server listens on both local transports, and the good client creates an association over
// ncalrpc. A wrong interface id or major version is answered with code 1. Joining that association
// over the pipe transport is answered with code 2, and the server stays usable.
TEST(RpcFrames, HellosThatAreRefused) {
    vctest::TestEnv env;
    TestServer srv;
    std::string binding = srv.listen("ncalrpc", "frames");
    srv.listen("ncacn_np", "pipe");
    Client<Iface> good(binding);
    ASSERT_EQ(good.call<Add>(1, 1).value, 2);

    InterfaceId other = Iface::id;
    // Flipping the lowest bit of the last uuid byte yields an interface id that differs from
    // Iface's in one bit only.
    other.uuid[15] ^= 1;
    InterfaceId major2 = Iface::id;
    major2.major = 2;
    struct Refusal {
        const char* name;
        Bytes hello;
        uint32_t answer;
    } cases[] = {
        {"another interface", hello(randomId(), other), 1},
        {"another major version", hello(randomId(), major2), 1},
        // Only the same transport and user may join an association.
        {"association of another transport", hello(good.binding().association()), 0},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        RawConn c("frames");
        // An answer of 0 in the table selects the pipe route; the code then expected is 2, as
        // checked below.
        if (k.answer == 0) {
            // Reach the same association over the pipe transport instead.
            close(c.fd);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::string path = plat::objectPath("pipe", "pipe");
            memcpy(a.sun_path, path.c_str(), path.size() + 1);
            c.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_EQ(connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        }
        c.send(k.hello);
        std::vector<Frame> got = c.drain();
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(got[0].kind, FrameKind::HelloAnswer);
        Reader r(got[0].body);
        uint32_t code = 0;
        ASSERT_TRUE(r.u32(code));
        EXPECT_EQ(code, k.answer ? k.answer : 2u);
    }
    EXPECT_TRUE(srv.logged("another transport or user"));
    EXPECT_EQ(good.call<Add>(2, 2).value, 4);
}

// The hello's answer: queued calls to every client, as older clients read
// it (the whole field); the server's own flags beside it only to a client
// that says it reads the field as flags.
TEST(RpcFrames, HelloAnswersSayWhatTheServerTakes) {
    // Runs once with no server flags and once with flags 6. A hello whose procedure field is
    // zeroed gets only kHelloQueuesCalls back; one that carries kHelloReadsFlags gets
    // kHelloQueuesCalls | own. With own = 6, that is kHelloQueuesCalls | 6.
    vctest::TestEnv env;
    for (const uint16_t own : {uint16_t{0}, uint16_t{6}}) {
        SCOPED_TRACE(own);
        ServerOptions opt;
        opt.helloFlags = own;
        TestServer srv(opt);
        const std::string binding = srv.listen("ncalrpc", "flags");
        const Bytes asksFlags = hello(randomId());
        Bytes older = asksFlags;
        // The procedure field: bytes 6 and 7, after the length, the kind and
        // a zero byte.
        older[6] = older[7] = 0;
        // Checks the field read little-endian from encodeHello's bytes, so that zeroing it really
        // makes the hello look like an older client's.
        ASSERT_EQ(asksFlags[6] | asksFlags[7] << 8, kHelloReadsFlags);
        for (const auto& [bytes, answer] : {std::pair{older, kHelloQueuesCalls},
                                            std::pair{asksFlags, static_cast<uint16_t>(kHelloQueuesCalls | own)}}) {
            RawConn c("flags");
            c.send(bytes);
            Frame f;
            ASSERT_EQ(readFrame(c.fd, kDefaultFrameLimit, f), ReadResult::Ok);
            ASSERT_EQ(f.kind, FrameKind::HelloAnswer);
            EXPECT_EQ(f.proc, answer);
        }
        // Before any call the client reports no server flags; after one call it reports what the
        // answer carried.
        Client<Iface> client(binding);
        EXPECT_EQ(client.binding().serverFlags(), 0);
        ASSERT_EQ(client.call<Add>(1, 1).value, 2);
        EXPECT_EQ(client.binding().serverFlags(), kHelloQueuesCalls | own);
    }
}

// A client that answers a callback with something else: the callback fails,
// the connection closes with a fault, the call's reply is dropped.
TEST(RpcFrames, BadAnswerToACallback) {
    // The raw client calls CallBack with 5 and receives a callback request for Twice. It then
    // answers a callback id that was never asked. The connection must end with exactly one Fault
    // and no reply, while a new client is still served.
    vctest::TestEnv env;
    TestServer srv;
    std::string binding = srv.listen("ncalrpc", "frames");
    RawConn c("frames");
    c.send(hello(randomId()));
    c.send(request(CallBack::number, body([](Writer& w) { w.i32(5); })));
    Frame f;
    ASSERT_EQ(readFrame(c.fd, kDefaultFrameLimit, f), ReadResult::Ok);
    EXPECT_EQ(f.kind, FrameKind::HelloAnswer);
    ASSERT_EQ(readFrame(c.fd, kDefaultFrameLimit, f), ReadResult::Ok);
    ASSERT_EQ(f.kind, FrameKind::CallbackRequest);
    EXPECT_EQ(f.proc, Twice::number);
    // An answer to another callback (a call sent meanwhile waits its turn).
    c.send(encodeFrame(FrameKind::CallbackResponse, Twice::number, f.callId + 1, Bytes(4, 0)));
    std::vector<Frame> rest = c.drain();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].kind, FrameKind::Fault);
    EXPECT_EQ(Client<Iface>(binding).call<Add>(1, 2).value, 3);
}

// A server that answers a call with a bad frame: the client gets a status.
TEST(RpcFrames, BadRepliesAreStatusesInTheClient) {
    // A hand-made server on endpoint "liar" answers the hello with procedure field 0 and a body of
    // one zero u32, then sends each case's bytes in place of the reply to Add(1, 2) and hangs up.
    // The client must turn each one into a status rather than a value.
    vctest::TestEnv env;
    std::string path = plat::objectPath("ncalrpc", "liar");
    struct Reply {
        const char* name;
        Bytes bytes;
        Status status;
    } cases[] = {
        {"reply above the limit", raw32(0x7FFFFFFF, {4, 0}), Status::BadReply},
        {"short reply body", encodeFrame(FrameKind::Response, 0, 1, Bytes(2, 0)), Status::BadReply},
        {"reply to another call", encodeFrame(FrameKind::Response, 0, 77, Bytes(4, 0)), Status::BadReply},
        {"reply with extra bytes", encodeFrame(FrameKind::Response, 0, 1, Bytes(5, 0)), Status::BadReply},
        {"hang-up mid-reply", raw32(20, {4, 0, 0, 0}), Status::LostConnection},
        {"hang-up", {}, Status::LostConnection},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        int l = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        memcpy(a.sun_path, path.c_str(), path.size() + 1);
        // Each case binds the same path again, and the previous socket file would make bind fail.
        unlink(path.c_str());
        ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(l, 1), 0);
        // The thread captures k and l by reference. The join below, before close and the next
        // case, keeps both alive while it runs.
        std::thread liar([&] {
            int c = accept(l, nullptr, nullptr);
            Frame f;
            readFrame(c, kDefaultFrameLimit, f);  // hello
            writeFrame(c, FrameKind::HelloAnswer, 0, 0, body([](Writer& w) { w.u32(0); }));
            readFrame(c, kDefaultFrameLimit, f);  // the call
            writeAll(c, k.bytes.data(), k.bytes.size());
            close(c);
        });
        Client<Iface> client("ncalrpc:[liar]");
        EXPECT_EQ(client.call<Add>(1, 2).status, k.status);
        liar.join();
        close(l);
    }
}

}  // namespace

namespace {

// Keeps the request body a stub would send instead of sending it.
struct Recorder : detail::Channel {
    std::vector<uint8_t> body;
    Status exchange(uint16_t, std::vector<uint8_t>& b) override {
        body = b;
        return Status::NoServer;
    }
};

// Knows no handle; frees any the procedure opens.
struct NoHandles : detail::ContextTable {
    bool lookup(const Id128&, void*&) override { return false; }
    Id128 commit(const Id128&, void* p) override {
        delete static_cast<int32_t*>(p);
        return {};
    }
};

// Records one valid request body for each of eleven procedures, then dispatches 400 damaged copies
// of each (4400 in all) straight into the server's dispatcher, with no transport. At least 1000
// must fault and at least 100 must still be served.
TEST(RpcFrames, DamagedRequestBodiesNeverReachAProcedureUnchecked) {
    vctest::TestEnv env;
    TestServer srv;
    srv.release();  // Block returns at once
    // Pairs of procedure number and the body its stub produced.
    std::vector<std::pair<uint16_t, Bytes>> valid;
    auto record = [&](uint16_t proc, auto call) {
        Recorder rec;
        call(rec);
        valid.emplace_back(proc, rec.body);
    };
    int16_t b = 1, buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int32_t f = 2, out = 0, used = 8, count = 5;
    std::vector<char> io(64, 0);
    char16_t w[101];
    Table t{};
    Mark m{};
    std::vector<Mark> recs;
    uint8_t bytes[16] = {};
    ContextHandle h{randomId()};
    record(Add::number, [&](Recorder& r) { Add::invoke(r, 1, 2); });
    record(Scalars::number, [&](Recorder& r) { Scalars::invoke(r, int16_t{3}, &b, 4, &f, &out); });
    record(Strings::number, [&](Recorder& r) {
        Strings::invoke(r, "text", std::span<char>(io), u"wide", std::span<char16_t>(w));
    });
    record(SizedIn::number, [&](Recorder& r) { SizedIn::invoke(r, bytes, 16); });
    record(SizedOut::number, [&](Recorder& r) { SizedOut::invoke(r, 4, buf, &used); });
    record(Records::number, [&](Recorder& r) { Records::invoke(r, Mark{1, 2, 3}, &t, &m); });
    record(Marks::number, [&](Recorder& r) { Marks::invoke(r, &count, &recs, &out); });
    record(Open::number, [&](Recorder& r) { Open::invoke(r, &h, 9); });
    record(Close::number, [&](Recorder& r) { Close::invoke(r, &h); });
    record(Block::number, [&](Recorder& r) { Block::invoke(r, 0); });
    record(Relay::number, [&](Recorder& r) { Relay::invoke(r, "f", 16, bytes); });

    CallContext ctx(randomId(), "ncalrpc", PeerInfo{}, nullptr, std::make_shared<NoHandles>());
    // A fixed seed makes every run apply the same damage. rnd returns the state shifted right by
    // 8, dropping its low bits.
    uint32_t seed = 12345;
    auto rnd = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    int faults = 0, served = 0;
    for (auto& [proc, body] : valid) {
        for (int i = 0; i < 400; ++i) {
            Bytes d = body;
            // One of four kinds of damage: XOR a byte with 1 to 255 so it always changes, cut the
            // body to a length from 0 to its full size, append a byte, or overwrite one byte of a
            // four-byte window.
            switch (rnd() % 4) {
            case 0: if (!d.empty()) d[rnd() % d.size()] ^= static_cast<uint8_t>(1 + rnd() % 255); break;
            case 1: d.resize(rnd() % (d.size() + 1)); break;
            case 2: d.push_back(static_cast<uint8_t>(rnd())); break;
            default:
                // A count or length field set to something large.
                if (d.size() >= 4) {
                    // at runs from 0 to size − 4, so at + 3 stays inside the body; in a
                    // little-endian u32 starting at at, that byte is the top one.
                    size_t at = rnd() % (d.size() - 3);
                    d[at + 3] = static_cast<uint8_t>(rnd());
                }
            }
            Reader r(d);
            Writer reply;
            // ctx carries the NoHandles table, so any context handle in a damaged body is unknown
            // to it.
            Fault fault = srv.d.dispatch(proc, ctx, r, reply);
            (fault == Fault::None ? served : faults)++;
        }
    }
    EXPECT_GT(faults, 1000);
    EXPECT_GT(served, 100);
}

}  // namespace
