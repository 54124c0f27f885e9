// Round trips of every parameter kind, sender refusals, context handles,
// callbacks, string bindings and many threads through one binding.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <thread>

#include "platform/sync.h"
#include "rpc/client.h"
#include "test_server.h"
#include "vc_test_env.h"

using namespace rpctest;

namespace {

struct Rpc : ::testing::Test {
    vctest::TestEnv env;
    TestServer srv;
    // Members are initialised in declaration order, so srv exists before listen() runs. The
    // default binding is "ncalrpc:[endpoint]", which is why later tests use substr(9, size - 10)
    // to take the endpoint between "ncalrpc:[" and "]".
    std::string binding = srv.listen();
};

TEST_F(Rpc, ScalarsAndEnum16AtTheirBounds) {
    Client<Iface> c(binding);
    int16_t b = 32767;
    int32_t f = 0, out = -1;
    // The int16 extremes go both ways, and 32767 is the largest value enum16 allows. After the
    // call, b holds the sent minimum and f and out hold the enum value.
    Result r = c.call<Scalars>(int16_t{-32768}, &b, 32767, &f, &out);
    ASSERT_EQ(r.status, Status::Ok);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(b, -32768);
    EXPECT_EQ(f, 32767);
    EXPECT_EQ(out, 32767);

    // Only 0..32767 travel as enum16, in either direction.
    f = 0;
    // f is reset before each call because every call writes it back. 32768 is just above the
    // enum16 range as an input, and -1 in f is out of range as an in/out value.
    EXPECT_EQ(c.call<Scalars>(int16_t{0}, &b, 32768, &f, &out).status, Status::BadArgument);
    f = -1;
    EXPECT_EQ(c.call<Scalars>(int16_t{0}, &b, 0, &f, &out).status, Status::BadArgument);
    f = 0;
    // 7 is within range, so this refusal is a fault raised by the server side rather than a
    // client-side BadArgument.
    EXPECT_EQ(c.call<Scalars>(int16_t{0}, &b, 7, &f, &out).status, Status::ServerFault);
    // Null references never leave the client.
    EXPECT_EQ(c.call<Scalars>(int16_t{0}, nullptr, 0, &f, &out).status, Status::BadArgument);
    EXPECT_EQ(c.call<Scalars>(int16_t{0}, &b, 0, &f, nullptr).status, Status::BadArgument);
    // The binding still serves after refusals and faults.
    EXPECT_EQ(c.call<Add>(INT_MAX, 0).value, INT_MAX);
}

TEST_F(Rpc, FullFixedArraysBothDimensions) {
    Client<Iface> c(binding);
    char name[40];
    for (int i = 0; i < 40; ++i) name[i] = static_cast<char>('A' + i % 26);  // no terminator
    // The extremes sit at both ends of the 4200 samples, so the reversal checked below can be
    // traced: pcm[1] comes back as the old pcm[4198] = 4198 - 2100 = 2098.
    std::vector<int16_t> pcm(4200);
    for (int i = 0; i < 4200; ++i) pcm[i] = static_cast<int16_t>(i - 2100);
    pcm[0] = INT16_MIN;
    pcm[4199] = INT16_MAX;
    int32_t six[6] = {};
    int16_t ipa[100][5] = {};
    ipa[99][4] = 7;
    char desc[100][40];
    memset(desc, 'x', sizeof desc);

    // The return value is the last byte of name, which shows that all 40 bytes arrived even
    // without a terminator.
    Result r = c.call<Arrays>(name, pcm.data(), six, ipa, desc);
    ASSERT_EQ(r.status, Status::Ok);
    EXPECT_EQ(r.value, name[39]);
    EXPECT_EQ(pcm[0], INT16_MAX);
    EXPECT_EQ(pcm[4199], INT16_MIN);
    EXPECT_EQ(pcm[1], 2098);
    // 'F' is name[5] ('A' + 5), added to 5000000 for index 5.
    EXPECT_EQ(six[5], 5000000 + 'F');
    // Each ipa cell comes back increased by row times column; for example ipa[3][2] starts at 0
    // and returns as 0 + 3 * 2 = 6.
    EXPECT_EQ(ipa[99][4], 7 + 99 * 4);
    EXPECT_EQ(ipa[3][2], 6);
    EXPECT_STREQ(desc[99], "row 99");

    // A null fixed array at either end of the parameter list is refused with BadArgument.
    EXPECT_EQ(c.call<Arrays>(nullptr, pcm.data(), six, ipa, desc).status, Status::BadArgument);
    EXPECT_EQ(c.call<Arrays>(name, pcm.data(), six, ipa, nullptr).status, Status::BadArgument);
}

TEST_F(Rpc, StringsAtTheirBoundsAndRepliesLongerThanSent) {
    Client<Iface> c(binding);
    // 255 characters is the longest in-string the call accepts; the s256 case below is refused.
    std::string s255(255, 's');
    std::vector<char> io(1024, 0);
    // The reply is checked at wout[99], so w100[0] = 'a' must come back as the last character,
    // which shows the order is reversed. wout holds 101 elements: 100 characters plus a
    // terminator.
    std::u16string w100(100, u'\x263A');
    w100[0] = u'a';
    std::vector<char16_t> wout(101, u'?');

    // An in/out string may come back longer than it went, up to its buffer.
    io[0] = 'x';
    // io carries only "x" but comes back as 256 characters plus a terminator, within its 1024
    // bytes.
    Result r = c.call<Strings>(s255.c_str(), std::span<char>(io), w100.c_str(), std::span<char16_t>(wout));
    ASSERT_EQ(r.status, Status::Ok);
    EXPECT_EQ(r.value, 255);
    EXPECT_EQ(std::string(io.data()), s255 + "x");
    EXPECT_EQ(wout[99], u'a');
    EXPECT_EQ(wout[100], 0);

    // Empty strings travel.
    io.assign(1024, 0);
    r = c.call<Strings>("", std::span<char>(io), u"", std::span<char16_t>(wout));
    ASSERT_EQ(r.status, Status::Ok);
    EXPECT_EQ(std::string(io.data()), "");
    EXPECT_EQ(wout[0], 0);

    // One character past each limit is refused with BadArgument: 256 narrow or 101 wide
    // characters. A null in-string is refused the same way.
    std::string s256(256, 's');
    EXPECT_EQ(c.call<Strings>(s256.c_str(), std::span<char>(io), u"", std::span<char16_t>(wout)).status,
              Status::BadArgument);
    std::u16string w101(101, u'w');
    EXPECT_EQ(c.call<Strings>("", std::span<char>(io), w101.c_str(), std::span<char16_t>(wout)).status,
              Status::BadArgument);
    EXPECT_EQ(c.call<Strings>(nullptr, std::span<char>(io), u"", std::span<char16_t>(wout)).status,
              Status::BadArgument);
    // An in/out buffer without a terminator cannot be sent.
    std::vector<char> unterminated(8, 'u');
    EXPECT_EQ(c.call<Strings>("", std::span<char>(unterminated), u"", std::span<char16_t>(wout)).status,
              Status::BadArgument);
    // A reply that does not fit the caller's buffer is refused, not written past it.
    std::vector<char> small(10, 0);
    // The 10-byte buffer cannot hold the 13-character reply plus a terminator, so its last byte is
    // checked to be untouched.
    EXPECT_EQ(c.call<Strings>("0123456789abc", std::span<char>(small), u"", std::span<char16_t>(wout)).status,
              Status::BadReply);
    EXPECT_EQ(small[9], 0);
}

TEST_F(Rpc, ArraysSizedByAnotherParameter) {
    Client<Iface> c(binding);
    // 65537 ones, so that each count n sums to n. 65536 is the largest count accepted; 65537 and
    // -1 are refused.
    std::vector<uint8_t> bytes(65537, 1);
    struct Case {
        int32_t n;
        Status status;
        int32_t sum;
    } cases[] = {{0, Status::Ok, 0}, {1, Status::Ok, 1}, {65536, Status::Ok, 65536},
                 {65537, Status::BadArgument, 0}, {-1, Status::BadArgument, 0}};
    for (auto& k : cases) {
        Result r = c.call<SizedIn>(bytes.data(), k.n);
        EXPECT_EQ(r.status, k.status) << k.n;
        // A Result converts to true only when its status is Ok, so the sum is checked only on
        // success.
        if (r) {
            EXPECT_EQ(r.value, k.sum) << k.n;
        }
    }

    int16_t buf[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    int32_t used = 10;
    // used = 10 is the buffer's capacity, and 4 elements go in. The procedure returns 4 elements,
    // each doubled (buf[3] goes from 4 to 8), and leaves buf[4] onward untouched.
    Result r = c.call<SizedOut>(4, buf, &used);
    ASSERT_EQ(r.status, Status::Ok);
    EXPECT_EQ(used, 4);
    EXPECT_EQ(buf[3], 8);
    EXPECT_EQ(buf[4], 5);  // not sent back, left alone
    // The procedure may shrink the array but not grow it past what came in.
    used = 4;
    // used = 4 limits the array to 4 elements, so a procedure that tries to return 5 faults.
    EXPECT_EQ(c.call<SizedOut>(5, buf, &used).status, Status::ServerFault);
    EXPECT_EQ(c.call<SizedOut>(1, nullptr, &used).status, Status::BadArgument);
}

TEST_F(Rpc, RecordsAndRecordArrays) {
    Client<Iface> c(binding);
    Table t{};
    for (int i = 0; i < 20; ++i) t.value[i] = i;
    t.grid[0][0] = 41;
    strcpy(t.name, "table");
    Mark out{};
    // The first field of Mark is an enum16: 32767 passes, and 32768 in the next calls is refused
    // before anything is sent. A pos of -1 is accepted on the client side and faulted by the
    // server.
    Result r = c.call<Records>(Mark{32767, 5, 6}, &t, &out);
    ASSERT_EQ(r.status, Status::Ok);
    EXPECT_EQ(out.type, 32767);
    EXPECT_EQ(out.pos, 6);
    EXPECT_EQ(t.mask, 32767);
    EXPECT_EQ(t.value[19], -19);
    EXPECT_EQ(t.grid[2][3], 42);
    EXPECT_STREQ(t.name, "table");
    EXPECT_EQ(c.call<Records>(Mark{32768, 0, 0}, &t, &out).status, Status::BadArgument);
    EXPECT_EQ(c.call<Records>(Mark{1, -1, 0}, &t, &out).status, Status::ServerFault);
    EXPECT_EQ(c.call<Records>(Mark{}, nullptr, &out).status, Status::BadArgument);

    // recs starts with 5 entries and is resized to the number of records returned. A count of 7777
    // yields 3 records, 1000 is the largest count served, and 1001 faults.
    struct Case {
        int32_t count;
        Status status;
        size_t records;
    } cases[] = {{0, Status::Ok, 0}, {7777, Status::Ok, 3}, {1000, Status::Ok, 1000},
                 {1001, Status::ServerFault, 0}};
    for (auto& k : cases) {
        int32_t count = k.count, base = 0;
        std::vector<Mark> recs(5);
        r = c.call<Marks>(&count, &recs, &base);
        ASSERT_EQ(r.status, k.status) << k.count;
        if (!r) continue;
        EXPECT_EQ(recs.size(), k.records);
        EXPECT_EQ(count, static_cast<int32_t>(k.records));
        EXPECT_EQ(base, 42);
        if (!recs.empty()) {
            EXPECT_EQ(recs.back().pos, static_cast<int32_t>(k.records) - 1);
        }
    }
}

TEST_F(Rpc, ContextHandlesBelongToTheirAssociation) {
    ContextHandle h1, h2, kept;
    {
        Client<Iface> c(binding);
        // Three handles are opened; only h1 is closed, so h2 and kept stay open for the rundown
        // check at the end.
        ASSERT_EQ(c.call<Open>(&h1, 11).status, Status::Ok);
        ASSERT_EQ(c.call<Open>(&h2, 22).status, Status::Ok);
        ASSERT_EQ(c.call<Open>(&kept, 33).status, Status::Ok);
        EXPECT_FALSE(h1.null());
        EXPECT_NE(h1.id, h2.id);
        EXPECT_EQ(c.call<Get>(h1).value, 11);
        EXPECT_EQ(c.call<Get>(h2).value, 22);

        // A copy taken before Close still holds the old id. Once Close has nulled h1, that copy is
        // a stale handle (ContextMismatch), and the null handle itself is BadArgument.
        ContextHandle old = h1;
        ASSERT_EQ(c.call<Close>(&h1).status, Status::Ok);
        EXPECT_TRUE(h1.null());
        EXPECT_EQ(c.call<Get>(old).status, Status::ContextMismatch);
        EXPECT_EQ(c.call<Get>(h1).status, Status::BadArgument);

        // Another binding is another association: the handle means nothing there.
        Client<Iface> other(binding);
        EXPECT_EQ(other.call<Get>(h2).status, Status::ContextMismatch);
        EXPECT_EQ(c.call<Get>(h2).value, 22);  // a mismatch leaves the connection serving
        // Nothing runs down while the client is alive, even after the other client's mismatch.
        EXPECT_TRUE(srv.rundowns().empty());
    }
    // The binding's last connection closed: each open handle runs down once.
    ASSERT_TRUE(srv.waitFor([&] { return srv.rundownValues.size() == 2; }));
    auto v = srv.rundowns();
    // The rundowns are sorted before comparing, so their order does not matter. h1 was closed and
    // does not run down.
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, (std::vector<int32_t>{22, 33}));
}

TEST_F(Rpc, CallbacksRunInTheCallingClientAndMayCallAgain) {
    Client<Iface> c(binding);
    // The handler's context carries the calling client's association, and its answer is 2x in
    // m->pos plus Add(x, 1) as the return value.
    c.onCallback<Twice>([&](CallContext& ctx, int32_t x, Mark* m) {
        EXPECT_EQ(ctx.association(), c.binding().association());
        m->pos = x * 2;
        // The waiting connection is busy: this call takes another one.
        return c.call<Add>(x, 1).value;
    });
    // Returns n only when the name, length and third byte are exactly what Relay sends; any
    // mismatch returns -1, which would fail the check below.
    c.onCallback<WriteFile>([](CallContext&, const char* name, int32_t n, const uint8_t* bytes) {
        return std::string(name) == "dict.txt" && n == 3 && bytes[2] == 'c' ? n : -1;
    });
    EXPECT_EQ(c.call<CallBack>(5).value, 6 + 10);
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(c.call<Relay>("dict.txt", 3, abc).value, 3);

    // A callback once the call has returned has no call to run in.
    CallContext saved;
    {
        // savedContext is copied under srv.mu because the server's threads write it.
        std::lock_guard<std::mutex> g(srv.mu);
        saved = *srv.savedContext;
    }
    Mark m{};
    // Both a context whose call has ended and a default context give NoCall.
    EXPECT_EQ(callback<Twice>(saved, 1, &m).status, Status::NoCall);
    EXPECT_EQ(callback<Twice>(CallContext{}, 1, &m).status, Status::NoCall);

    // A client without the handler answers with a fault the server hears of.
    Client<Iface> bare(binding);
    // The client has no Twice handler, so the procedure returns -1000 minus the numeric value of
    // UnknownProcedure.
    EXPECT_EQ(bare.call<CallBack>(5).value, -1000 - static_cast<int32_t>(Status::UnknownProcedure));
}

// Requests for Binding::exchangeQueued as the stub `make` writes them, and
// the value of a reply read back with the same stub (-1 for a failure).
template <class Make>
std::vector<std::vector<uint8_t>> queuedRequests(Make make, int n) {
    // Each stub call writes into a Canned channel, which stores the request body instead of
    // sending it. Unsupported is the status the stub then returns, so it is expected here.
    std::vector<std::vector<uint8_t>> bodies;
    for (int i = 0; i < n; ++i) {
        Canned request;
        EXPECT_EQ(make(request, i).status, Status::Unsupported);
        bodies.push_back(std::move(request.body));
    }
    return bodies;
}
template <class Make>
int32_t queuedValue(Make make, std::vector<uint8_t>& body, size_t i, Status st) {
    // Swapping the body in moves it and leaves bodies[i] empty. The Canned channel in replying
    // mode lets the same stub decode the reply, and a non-Ok status skips decoding and yields -1.
    Canned reply;
    reply.replying = true;
    reply.body.swap(body);
    Result r = st == Status::Ok ? make(reply, static_cast<int>(i)) : Result{st};
    return r ? r.value : -1;
}

// Calls sent one behind another come back in order, each with its own
// result, also where they call back while the later ones wait in the
// server; replies no longer wanted are read and dropped.
TEST_F(Rpc, QueuedCallsAnswerInOrderAcrossCallbacksAndFailures) {
    Client<Iface> c(binding);
    c.onCallback<Twice>([&](CallContext&, int32_t x, Mark* m) {
        m->pos = x * 2;
        return c.call<Add>(x, 1).value;
    });
    // Request i calls back with x = i + 1, so its result is Add(x, 1) + 2x = 3(i + 1) + 1; for i =
    // 0 that is 4.
    auto callBack = [](detail::Channel& ch, int i) { return CallBack::invoke(ch, i + 1); };
    // More than the server keeps behind a callback at once.
    auto bodies = queuedRequests(callBack, 70);
    // The handler is called once per request, with its index and status, and it returns true to
    // keep receiving replies.
    std::vector<int32_t> got;
    ASSERT_EQ(c.binding().exchangeQueued(CallBack::number, bodies,
                                         [&](size_t i, Status st) {
                                             got.push_back(queuedValue(callBack, bodies[i], i, st));
                                             return true;
                                         }),
              Status::Ok);
    ASSERT_EQ(got.size(), 70u);
    for (int i = 0; i < 70; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], 3 * (i + 1) + 1) << i;

    // A failing call in the middle is its own status; the rest still run.
    auto add = [](detail::Channel& ch, int i) { return Add::invoke(ch, i == 2 ? 13 : i, i == 2 ? 13 : 1); };
    // Request 2 is Add(13, 13), which the server faults; the others are Add(i, 1).
    bodies = queuedRequests(add, 5);
    std::vector<Status> statuses;
    ASSERT_EQ(c.binding().exchangeQueued(Add::number, bodies,
                                         [&](size_t, Status st) {
                                             statuses.push_back(st);
                                             // Returning false after the fourth status stops
                                             // delivery, so the fifth reply is read and dropped
                                             // and only four statuses are recorded.
                                             return statuses.size() < 4;
                                         }),
              Status::Ok);
    EXPECT_EQ(statuses, (std::vector<Status>{Status::Ok, Status::Ok, Status::ServerFault, Status::Ok}));
    // The replies not wanted were read: the connection serves the next call.
    EXPECT_EQ(c.call<Add>(20, 22).value, 42);
}

// Two clients queue many calls at once: each gets its own answers, in
// order, and the calls of one never reach the other.
TEST_F(Rpc, QueuedCallsOfTwoClientsAtOnce) {
    std::vector<int32_t> got[2];
    std::vector<std::thread> ts;
    for (int t = 0; t < 2; ++t)
        ts.emplace_back([&, t] {
            Client<Iface> c(binding);
            // Each thread adds i to its own 100000 * (t + 1), so a reply that reached the wrong
            // client would show up as a wrong value. got[t] is written only by thread t.
            auto add = [t](detail::Channel& ch, int i) { return Add::invoke(ch, 100000 * (t + 1), i); };
            auto bodies = queuedRequests(add, 300);
            EXPECT_EQ(c.binding().exchangeQueued(Add::number, bodies,
                                                 [&](size_t i, Status st) {
                                                     got[t].push_back(queuedValue(add, bodies[i], i, st));
                                                     return true;
                                                 }),
                      Status::Ok);
        });
    for (auto& t : ts) t.join();
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(got[t].size(), 300u) << t;
        for (int i = 0; i < 300; ++i) EXPECT_EQ(got[t][static_cast<size_t>(i)], 100000 * (t + 1) + i) << t;
    }
}

TEST_F(Rpc, FailingProceduresAndUnknownOnesAreStatuses) {
    Client<Iface> c(binding);
    // Add(13, 13) faults, and the next call on the same binding still succeeds.
    EXPECT_EQ(c.call<Add>(13, 13).status, Status::ServerFault);
    EXPECT_EQ(c.call<Add>(1, 2).value, 3);

    // The partial dispatcher answers Add with a - b, so Add(5, 2) = 3 shows that its handler ran,
    // not the test server's.
    Dispatcher<Iface> partial;  // serves Add only
    partial.on<Add>([](CallContext&, int32_t a, int32_t b) { return a - b; });
    Server s(partial);
    std::string b2;
    // A named endpoint comes back in the composed binding as given.
    ASSERT_EQ(s.listen("ncalrpc", "partial", &b2), Status::Ok);
    EXPECT_EQ(b2, "ncalrpc:[partial]");
    Client<Iface> p(b2);
    EXPECT_EQ(p.call<Nothing>().status, Status::UnknownProcedure);
    EXPECT_EQ(p.call<Add>(5, 2).value, 3);
}

TEST_F(Rpc, ThirtyTwoThreadsThroughOneBinding) {
    Client<Iface> c(binding);
    std::atomic<int> wrong{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < 32; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                Result r = c.call<Add>(t * 1000, i);
                // count = i % 5 asks for 0 to 4 records, so the replies differ in size across
                // iterations.
                int32_t count = i % 5, base = 0;
                std::vector<Mark> recs;
                Result m = c.call<Marks>(&count, &recs, &base);
                // Each of the 32 threads makes 40 pairs of calls, and any wrong value or record
                // count is counted atomically.
                if (!r || r.value != t * 1000 + i || !m || recs.size() != static_cast<size_t>(i % 5)) ++wrong;
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(wrong, 0);
    // All 32 threads share one association through the single binding.
    EXPECT_EQ(srv.server->associationCount(), 1u);
}

template <uint16_t Minor, char Last>
struct Variant {
    // The interface text is fixed except for its last character, which is a template parameter;
    // the major version is 1 and the minor is the other parameter.
    static constexpr char text[37] = {'1','d','2','c','3','b','4','a','-','0','0','0','0','-','4','e','1','1','-',
                                      '8','a','0','0','-','0','0','c','0','f','f','e','e','0','0','0',Last, 0};
    static constexpr InterfaceId id = interfaceId(text, 1, Minor);
    using Procs = Iface::Procs;
    using Callbacks = Iface::Callbacks;
};
using Newer = Variant<3, '1'>;
using Older = Variant<0, '1'>;
using Other = Variant<2, '2'>;

TEST_F(Rpc, InterfaceVersionMustMatch) {
    // With the same text, minor 3 is refused and minor 0 is served. A different last character is
    // refused, and the refusal is logged.
    EXPECT_EQ(Client<Newer>(binding).call<Add>(1, 1).status, Status::Refused);
    EXPECT_EQ(Client<Other>(binding).call<Add>(1, 1).status, Status::Refused);
    EXPECT_EQ(Client<Older>(binding).call<Add>(1, 1).value, 2);
    EXPECT_TRUE(srv.logged("is not served here"));
}

TEST_F(Rpc, TransportsAndTheirFailures) {
    // A pipe endpoint keeps its backslashes and the ampersand as given in the composed binding.
    std::string np = srv.listen("ncacn_np", "\\pipe\\H&TVCV1");
    EXPECT_EQ(np, "ncacn_np:[\\pipe\\H&TVCV1]");
    EXPECT_EQ(Client<Iface>(np).call<Add>(2, 2).value, 4);
    EXPECT_EQ(Client<Iface>("ncacn_np:localhost[\\pipe\\H&TVCV1]").call<Add>(2, 3).value, 5);
    // bindings() lists the endpoints in the order they were listened on.
    EXPECT_EQ(srv.server->bindings(), (std::vector<std::string>{binding, np}));
    struct stat st{};
    // The pipe's object file is created readable and writable by its owner only.
    ASSERT_EQ(stat(plat::objectPath("pipe", "\\pipe\\H&TVCV1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Each binding fails the same way whether it is probed or called. A remote host over ncacn_np,
    // NetBIOS and http are Unsupported, while a missing ":" or an empty endpoint is BadBinding.
    struct Case {
        const char* binding;
        Status status;
        const char* why;
    } cases[] = {
        {"ncalrpc:[nobody-here]", Status::NoServer, "connect"},
        {"ncacn_np:far-away[\\pipe\\H&TVCV1]", Status::Unsupported, "needs ncacn_ip_tcp"},
        {"ncacn_nb_tcp:host[123]", Status::Unsupported, "NetBIOS"},
        {"ncacn_http:host[80]", Status::Unsupported, "unknown protocol"},
        {"ncalrpc", Status::BadBinding, "no protocol"},
        {"ncalrpc:", Status::BadBinding, "no endpoint"},
    };
    for (auto& k : cases) {
        Binding b(Iface::id, k.binding);
        EXPECT_EQ(b.probe(), k.status) << k.binding;
        EXPECT_NE(b.lastError().find(k.why), std::string::npos) << k.binding << ": " << b.lastError();
        Client<Iface> c(k.binding);
        EXPECT_EQ(c.call<Add>(1, 1).status, k.status) << k.binding;
    }

    // An endpoint in use is not taken over; one left by a dead server is.
    std::string why;
    Server second(srv.d);
    // The endpoint is taken from between "ncalrpc:[" and "]". srv is still listening on it, so a
    // second server is refused.
    EXPECT_EQ(second.listen("ncalrpc", binding.substr(9, binding.size() - 10), nullptr, &why), Status::Refused);
    EXPECT_NE(why.find("in use"), std::string::npos);
    // After stop(), nothing answers on the endpoint, so a probe gives NoServer.
    srv.server->stop();
    EXPECT_FALSE(srv.server->listening());
    EXPECT_EQ(Binding(Iface::id, binding).probe(), Status::NoServer);
}

// A server that ends while our connection idles: the binding says so once,
// then reaches the server that took the endpoint over on a new connection.
TEST_F(Rpc, AnIdleConnectionToAServerThatWentIsNotUsed) {
    Client<Iface> c(binding);
    // This call leaves an idle connection in the binding for the probes below.
    ASSERT_EQ(c.call<Add>(1, 2).value, 3);
    EXPECT_EQ(c.binding().probe(), Status::Ok);
    srv.server->stop();
    TestServer next;
    // The new server takes over the endpoint the stopped one left behind and reports the same
    // binding.
    ASSERT_EQ(next.listen("ncalrpc", binding.substr(9, binding.size() - 10)), binding);
    // The probe reports the dead connection once; the call that follows succeeds on a fresh
    // connection.
    EXPECT_EQ(c.binding().probe(), Status::LostConnection);
    EXPECT_EQ(c.call<Add>(2, 2).value, 4);
    EXPECT_EQ(c.binding().probe(), Status::Ok);
    // A call alone also passes over the closed connection.
    Client<Iface> d(binding);
    // For client d, the stale connection is passed over by a call alone, with no probe first.
    ASSERT_EQ(d.call<Add>(1, 1).value, 2);
    next.server->stop();
    TestServer third;
    third.listen("ncalrpc", binding.substr(9, binding.size() - 10));
    EXPECT_EQ(d.call<Add>(3, 3).value, 6);
}

TEST(RpcStringBinding, ParseAndCompose) {
    // Protocol names are lowercased, the host is optional, the endpoint sits in square brackets,
    // and nothing may follow the "]". A binding with no brackets at all parses with an empty
    // endpoint.
    struct Case {
        const char* text;
        bool ok;
        const char* protseq;
        const char* host;
        const char* endpoint;
    } cases[] = {
        {"ncalrpc:[LRPC-1]", true, "ncalrpc", "", "LRPC-1"},
        {"NCACN_IP_TCP:server7[1234]", true, "ncacn_ip_tcp", "server7", "1234"},
        {"ncacn_np:[\\pipe\\H&TVCV1]", true, "ncacn_np", "", "\\pipe\\H&TVCV1"},
        {"ncalrpc:host", true, "ncalrpc", "host", ""},
        {"ncalrpc:[]", true, "ncalrpc", "", ""},
        {":[x]", false, "", "", ""},
        {"ncalrpc[x]", false, "", "", ""},
        {"nca lrpc:[x]", false, "", "", ""},
        {"ncalrpc:[x", false, "", "", ""},
        {"ncalrpc:[x]y", false, "", "", ""},
        {"ncalrpc:[x[y]]", false, "", "", ""},
    };
    for (auto& k : cases) {
        StringBinding b;
        EXPECT_EQ(StringBinding::parse(k.text, b) == Status::Ok, k.ok) << k.text;
        if (!k.ok) continue;
        EXPECT_EQ(b.protseq, k.protseq);
        EXPECT_EQ(b.host, k.host);
        EXPECT_EQ(b.endpoint, k.endpoint);
    }
    // 99 characters is the most a binding may have, composed or parsed.
    std::string ep(99 - 10, 'e');  // "ncalrpc:[" + ep + "]"
    // The composed binding is 9 + 89 + 1 = 99 characters.
    StringBinding b{"ncalrpc", "", ep};
    EXPECT_EQ(b.compose().size(), 99u);
    // At 100 characters, compose returns an empty string and parse refuses with BadBinding.
    b.endpoint += "e";
    EXPECT_EQ(b.compose(), "");
    StringBinding parsed;
    EXPECT_EQ(StringBinding::parse("ncalrpc:[" + b.endpoint + "]", parsed), Status::BadBinding);
    // An endpoint containing "]" cannot be composed, so compose returns an empty string.
    EXPECT_EQ((StringBinding{"ncalrpc", "", "a]b"}).compose(), "");
}

}  // namespace
