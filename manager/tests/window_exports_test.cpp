// The library's window exports: bound by their ordinals, one layer with the
// table it exports, and messages sent, posted, peeked and dispatched.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/module.h"
#include "platform/window.h"
#include "vc_test_env.h"
#include "vctts.h"

namespace {

std::vector<VcMsg> g_handled;  // by the window procedure, on the owner thread

intptr_t appProc(int32_t window, uint32_t message, uintptr_t w, intptr_t l) {
    if (message == VC_WM_CREATE) return l == 99 ? -1 : 0;
    g_handled.push_back({window, message, w, l});
    return static_cast<intptr_t>(message) + 1;
}

TEST(MgrWindowExports, TheyBindByOrdinalsFrom111) {
    plat::ModuleHandle m = plat::moduleLoad(std::string(VC_BIN_DIR) + "/libVCMGR10.so");
    ASSERT_NE(m, nullptr) << plat::moduleError();
    const char* names[] = {"VcCreateWindow", "VcDestroyWindow",   "VcPeekMessage", "VcGetMessage",
                           "VcDispatchMessage", "VcPostMessage", "VcSendMessage"};
    for (uint32_t i = 0; i < std::size(names); ++i) {
        void* byName = plat::moduleSymbol(m, names[i]);
        ASSERT_NE(byName, nullptr) << names[i];
        EXPECT_EQ(plat::moduleOrdinal(m, 111 + i), byName) << names[i];
    }
    EXPECT_EQ(plat::moduleOrdinal(m, 118), nullptr);
    plat::moduleFree(m);
}

TEST(MgrWindowExports, AWindowTakesSentAndPostedMessages) {
    vctest::TestEnv env;
    g_handled.clear();
    EXPECT_EQ(VcCreateWindow(nullptr, 0), 0);
    EXPECT_EQ(VcCreateWindow(&appProc, 99), 0) << "its creation refused";
    const int32_t w = VcCreateWindow(&appProc, 1);
    ASSERT_GT(w, 0);
    g_handled.clear();  // the refused window's end
    // The library's exported table reaches the same window.
    plat::ModuleHandle lib = plat::moduleLoad(std::string(VC_BIN_DIR) + "/libVCMGR10.so");
    const auto* api = static_cast<const plat::WindowApi*>(plat::moduleSymbol(lib, "VcWindowApi"));
    ASSERT_NE(api, nullptr);
    EXPECT_TRUE(api->isWindow(w));
    plat::moduleFree(lib);

    // A send on the owner thread runs at once.
    EXPECT_EQ(VcSendMessage(w, 7004, 1, 2), 7005);
    ASSERT_EQ(g_handled.size(), 1u);

    // From another thread it waits until the owner gets its messages.
    std::atomic<intptr_t> answer{0};
    std::thread sender([&] { answer = VcSendMessage(w, 7001, 0, 0); });
    VcMsg msg{};
    while (answer == 0) VcPeekMessage(&msg, 0, 1);
    sender.join();
    EXPECT_EQ(answer, 7002);
    ASSERT_EQ(g_handled.size(), 2u);
    EXPECT_EQ(g_handled[1].message, 7001u);

    // Posted: looked at, taken, dispatched.
    EXPECT_EQ(VcPeekMessage(&msg, w, 0), 0) << "nothing posted";
    EXPECT_EQ(VcPostMessage(w, 7010, 3, -4), 1);
    EXPECT_EQ(VcPeekMessage(&msg, w, 0), 1);
    EXPECT_EQ(VcGetMessage(&msg, w, 1000), 1);
    EXPECT_EQ(msg.window, w);
    EXPECT_EQ(msg.message, 7010u);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(msg.lParam, -4);
    EXPECT_EQ(VcPeekMessage(&msg, w, 1), 0) << "taken";
    EXPECT_EQ(VcDispatchMessage(&msg), 7011);
    EXPECT_EQ(g_handled.size(), 3u);

    EXPECT_EQ(VcDestroyWindow(w), 1);
    EXPECT_EQ(VcSendMessage(w, 7004, 0, 0), 0) << "a destroyed window";
    EXPECT_EQ(VcPostMessage(w, 7004, 0, 0), 0);
    EXPECT_EQ(VcDestroyWindow(w), 0);
    EXPECT_EQ(VcDispatchMessage(nullptr), 0);
}

}  // namespace
