// The interface end to end over a local socket: every procedure and callback
// against a recording handler, the records' layouts on the wire, and the
// counts the server must not trust.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "roundtrip.h"
#include "vc_test_env.h"

using namespace svrif;
using vcrpc::CallContext;
using vcrpc::Result;
using vcrpc::Status;

namespace {

// SetUp clears the shared rt::gLog and serves every procedure with rt::Peer<Pr>::serve. listen()
// turns any server log line into ADD_FAILURE, so a refused request fails the test.
struct Svrif : ::testing::Test {
    vctest::TestEnv env;
    ServerTable table;
    std::optional<vcrpc::Server> server;
    std::string binding;

    void SetUp() override {
        rt::gLog.ran.clear();
        rt::gLog.faults.clear();
        // A context a client leaves behind is freed as an int32_t.
        table.onRundown([](void* p) { delete static_cast<int32_t*>(p); });
        rt::Each<TtsIface::Procs>::apply([&](auto tag) {
            using Pr = typename decltype(tag)::type;
            table.on<Pr>(&rt::Peer<Pr>::serve);
        });
    }
    void listen() {
        vcrpc::ServerOptions opt;
        opt.log = [](const std::string& l) { ADD_FAILURE() << l; };
        server.emplace(table.dispatcher(), opt);
        std::string why;
        if (server->listen("ncalrpc", "", &binding, &why) != Status::Ok) throw std::runtime_error(why);
    }
    void TearDown() override {
        if (server) server->stop();
    }
};

TEST_F(Svrif, EveryProcedureRoundTrips) {
    listen();
    TtsClient c(binding);
    std::vector<int> numbers;
    rt::Each<TtsIface::Procs>::apply([&](auto tag) {
        using Pr = typename decltype(tag)::type;
        numbers.push_back(Pr::number);
        std::string bad = rt::Peer<Pr>::call([&](auto... a) { return c.call<Pr>(a...); });
        EXPECT_EQ(bad, "") << "procedure " << Pr::number;
    });
    EXPECT_EQ(rt::gLog.faults, std::vector<std::string>{});
    EXPECT_EQ(rt::gLog.ran.size(), 100u);
    // 0 to 100 without 88.
    ASSERT_EQ(numbers.size(), 100u);
    // 100 procedures numbered 0 to 100 with 88 absent: index 87 holds 87, index 88 holds 89, and
    // index 99 holds 100.
    for (size_t k = 0; k < numbers.size(); ++k) EXPECT_EQ(numbers[k], static_cast<int>(k < 88 ? k : k + 1));
}

// The five procedures without an instance id, and every other one with it first.
template <class Pr>
constexpr bool firstIsInt32In() {
    // Deduces the first parameter from the Proc type. A Proc with no parameters does not match,
    // which is why the caller checks kParams before calling this.
    return []<int N, class R, class P0, class... Ps>(std::type_identity<vcrpc::Proc<N, R, P0, Ps...>>) {
        return std::is_same_v<P0, In<Int32>>;
    }(std::type_identity<Pr>{});
}
static_assert(std::is_same_v<TtsServInitialize,
                             vcrpc::Proc<28, int32_t, Out<Ctx>, Out<Int32>, In<Int32>, InOut<Rec<TtsSysInfo>>>>);
static_assert(std::is_same_v<TtsServUninitialize, vcrpc::Proc<36, int32_t, InOut<Ctx>>>);
static_assert(TtsServGetVoiceUuid::kParams == 4 && TtsServGetVoiceInfoEx::kParams == 2 &&
              TtsServInitGetSysInfo::kParams == 1);

TEST_F(Svrif, InstanceIdComesFirstExceptInFive) {
    rt::Each<TtsIface::Procs>::apply([&](auto tag) {
        using Pr = typename decltype(tag)::type;
        const int n = Pr::number;
        // 28 and 36 open with a context, as the static_asserts above fix; these five are exempt.
        if (n == 28 || n == 36 || n == 80 || n == 82 || n == 83) return;
        if constexpr (Pr::kParams > 0) EXPECT_TRUE(firstIsInt32In<Pr>()) << n;
        else ADD_FAILURE() << n << " has no parameters";
    });
}

TEST_F(Svrif, EveryCallbackRoundTripsInsideACall) {
    std::vector<std::string> results;
    // The callbacks go out from inside a server call, on its context; each of the seven must come
    // back with an empty mismatch report.
    table.on<TtsServSpeakPhonString>([&](CallContext& ctx, int32_t) {
        rt::Each<TtsIface::Callbacks>::apply([&](auto tag) {
            using Cb = typename decltype(tag)::type;
            results.push_back(rt::Peer<Cb>::call([&](auto... a) { return vcrpc::callback<Cb>(ctx, a...); }));
        });
        return 0;
    });
    listen();
    TtsClient c(binding);
    rt::Each<TtsIface::Callbacks>::apply([&](auto tag) {
        using Cb = typename decltype(tag)::type;
        c.onCallback<Cb>(&rt::Peer<Cb>::serve);
    });
    ASSERT_EQ(c.call<TtsServSpeakPhonString>(6001).status, Status::Ok);
    EXPECT_EQ(results, std::vector<std::string>(7, ""));
    EXPECT_EQ(rt::gLog.faults, std::vector<std::string>{});
    // Each callback numbered 0 to 6 ran on the client.
    EXPECT_EQ(rt::gLog.ran, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
}

}  // namespace
