#include <gtest/gtest.h>

#include "rpc/client.h"
#include "rpc/server.h"
#include "test_iface.h"
#include "vc_test_env.h"

using namespace rpctest;

TEST(RpcCompile, Builds) {
    vctest::TestEnv env;
    Dispatcher<Iface> d;
    d.on<Add>([](CallContext&, int32_t a, int32_t b) { return a + b; });
    Server s(d);
    std::string b;
    ASSERT_EQ(s.listen("ncalrpc", "", &b), Status::Ok);
    Client<Iface> c(b);
    Result r = c.call<Add>(2, 3);
    ASSERT_EQ(r.status, Status::Ok);
    EXPECT_EQ(r.value, 5);
}
