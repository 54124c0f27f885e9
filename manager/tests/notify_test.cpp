// Delivery of events to the application's windows and callbacks: which
// entries of the two tables get an event, and what reaches them.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "notify.h"
#include "platform/window.h"
#include "player.h"
#include "script_server.h"
#include "vc_test_env.h"

using namespace vcmgr;

namespace {

// One delivery as the test saw it, recorded by windowProc or callbackProc, so a test can check
// each argument that reached the application.
struct Got {
    int32_t who;  // the window, or the instance for a callback
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};
// Guards both vectors: a delivery may run on a thread other than the one that reads the counts, as
// in the test with the speaker thread.
std::mutex g_lock;
std::vector<Got> g_windowGot, g_callbackGot;

// Records only messages from TTS_MSG_TEXT_END through TTS_MSG_FILE and passes all others to the
// default procedure, so the window's own creation and destruction messages never count as events.
plat::LRESULT windowProc(plat::HWND h, uint32_t message, plat::WPARAM w, plat::LPARAM l) {
    if (message >= TTS_MSG_TEXT_END && message <= TTS_MSG_FILE) {
        std::lock_guard<std::mutex> g(g_lock);
        g_windowGot.push_back({h, message, w, l});
        return 0;
    }
    return plat::DefWindowProc(h, message, w, l);
}

// Records every call whatever its message, so any callback delivery shows in the count.
void callbackProc(int32_t instance, uint32_t message, uintptr_t w, intptr_t l) {
    std::lock_guard<std::mutex> g(g_lock);
    g_callbackGot.push_back({instance, message, w, l});
}

struct MgrPlayerNotify : ::testing::Test {
    vctest::TestEnv env;
    plat::HWND window = 0;
    // The vectors are globals that outlive each test, so they are emptied here after the window is
    // made.
    void SetUp() override {
        plat::RegisterClass({"MgrPlayerNotifyTest", &windowProc});
        window = plat::CreateWindow("MgrPlayerNotifyTest", nullptr);
        ASSERT_GT(window, 0);
        std::lock_guard<std::mutex> g(g_lock);
        g_windowGot.clear();
        g_callbackGot.clear();
    }
    // A test may already have destroyed the window, so it is destroyed only if it still exists,
    // before its class is unregistered.
    void TearDown() override {
        if (plat::IsWindow(window)) plat::DestroyWindow(window);
        plat::UnregisterClass("MgrPlayerNotifyTest");
    }
    // Both tables enabled for every event, with this test's window and callback.
    void tables(TtsNotifyTable* w, TtsNotifyTable* c) {
        *w = TtsNotifyTable{};
        *c = TtsNotifyTable{};
        // Every event slot is turned on in both tables: the window table names this test's window,
        // the callback table the token for callbackProc.
        for (int i = 0; i < TTS_NOTIFY_EVENTS; ++i) {
            w->enabled[i] = c->enabled[i] = 1;
            w->value[i] = window;
            c->value[i] = callbackToken(&callbackProc);
        }
        // All four marker bits are set. The cases below each clear one bit: word 0x2, message 0x1,
        // phoneme 0x4, bookmark 0x8. Each such case expects nothing in either table, so the mask
        // gates callbacks as well as windows.
        w->markerMask = 0xF;
    }
    static size_t windowCount() {
        std::lock_guard<std::mutex> g(g_lock);
        return g_windowGot.size();
    }
    static size_t callbackCount() {
        std::lock_guard<std::mutex> g(g_lock);
        return g_callbackGot.size();
    }
};

TEST_F(MgrPlayerNotify, AnEventReachesTheWindowAndTheCallbackWithItsRecord) {
    TtsNotifyTable w, c;
    tables(&w, &c);
    // The record's address is passed as lParam; both receivers must get that same address back
    // unchanged.
    TtsMrkRecordEx record{0, TTS_MRK_WORD, 4, 5, 600, 70, 0, 0};
    TtsNotifyDeliver(6001, w, c, kEventWord, TTS_MSG_WORD, 3, reinterpret_cast<intptr_t>(&record));
    std::lock_guard<std::mutex> g(g_lock);
    ASSERT_EQ(g_windowGot.size(), 1u);
    EXPECT_EQ(g_windowGot[0].who, window);
    EXPECT_EQ(g_windowGot[0].message, static_cast<uint32_t>(TTS_MSG_WORD));
    EXPECT_EQ(g_windowGot[0].wParam, 3u);
    EXPECT_EQ(g_windowGot[0].lParam, reinterpret_cast<intptr_t>(&record)) << "a pointer-sized lparam";
    ASSERT_EQ(g_callbackGot.size(), 1u);
    EXPECT_EQ(g_callbackGot[0].who, 6001) << "the instance handle first";
    EXPECT_EQ(g_callbackGot[0].lParam, reinterpret_cast<intptr_t>(&record));
}

TEST_F(MgrPlayerNotify, OnlyEnabledLiveWindowsAndIssuedTokensGetEvents) {
    // Made and destroyed at once, to give a handle that once was a window but no longer is.
    plat::HWND gone = plat::CreateWindow("MgrPlayerNotifyTest", nullptr);
    plat::DestroyWindow(gone);
    struct Case {
        const char* what;
        int32_t event;
        void (*change)(TtsNotifyTable& w, TtsNotifyTable& c, int32_t event, plat::HWND gone);
        size_t windows, callbacks;
    };
    const Case cases[] = {
        {"both set", kEventFirstBuffer, [](TtsNotifyTable&, TtsNotifyTable&, int32_t, plat::HWND) {}, 1, 1},
        {"window entry 0 though enabled", kEventFirstBuffer,
         [](TtsNotifyTable& w, TtsNotifyTable&, int32_t e, plat::HWND) { w.value[e] = 0; }, 0, 1},
        {"window not enabled", kEventFirstBuffer,
         [](TtsNotifyTable& w, TtsNotifyTable&, int32_t e, plat::HWND) { w.enabled[e] = 0; }, 0, 1},
        {"window never made", kEventFirstBuffer,
         [](TtsNotifyTable& w, TtsNotifyTable&, int32_t e, plat::HWND) { w.value[e] = 0x7FFFFF00; }, 0, 1},
        {"window destroyed", kEventFirstBuffer,
         [](TtsNotifyTable& w, TtsNotifyTable&, int32_t e, plat::HWND g) { w.value[e] = g; }, 0, 1},
        {"negative window and token", kEventFirstBuffer,
         [](TtsNotifyTable& w, TtsNotifyTable& c, int32_t e, plat::HWND) { w.value[e] = c.value[e] = -5; }, 0, 0},
        {"token never issued", kEventFirstBuffer,
         [](TtsNotifyTable&, TtsNotifyTable& c, int32_t e, plat::HWND) { c.value[e] = 99999; }, 1, 0},
        {"callback not enabled", kEventFirstBuffer,
         [](TtsNotifyTable&, TtsNotifyTable& c, int32_t e, plat::HWND) { c.enabled[e] = 0; }, 1, 0},
        {"word without its mask bit", kEventWord,
         [](TtsNotifyTable& w, TtsNotifyTable&, int32_t, plat::HWND) { w.markerMask = 0xD; }, 0, 0},
        {"message without its mask bit", kEventMessage,
         [](TtsNotifyTable& w, TtsNotifyTable&, int32_t, plat::HWND) { w.markerMask = 0xE; }, 0, 0},
        {"phoneme without its mask bit", kEventPhoneme,
         [](TtsNotifyTable& w, TtsNotifyTable&, int32_t, plat::HWND) { w.markerMask = 0xB; }, 0, 0},
        {"bookmark without its mask bit", kEventBookmark,
         [](TtsNotifyTable& w, TtsNotifyTable&, int32_t, plat::HWND) { w.markerMask = 0x7; }, 0, 0},
        {"ungated event with no mask", kEventSpeakEnd,
         [](TtsNotifyTable& w, TtsNotifyTable&, int32_t, plat::HWND) { w.markerMask = 0; }, 1, 1},
        {"index past the tables", TTS_NOTIFY_EVENTS, [](TtsNotifyTable&, TtsNotifyTable&, int32_t, plat::HWND) {},
         0, 0},
        {"index of a volume record", TTS_MRK_VOLUME,
         [](TtsNotifyTable&, TtsNotifyTable&, int32_t, plat::HWND) {}, 0, 0},
        {"negative index", -1, [](TtsNotifyTable&, TtsNotifyTable&, int32_t, plat::HWND) {}, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TtsNotifyTable w, c;
        tables(&w, &c);
        // The change lambdas index the arrays by the event, so they are skipped for -1 and
        // TTS_NOTIFY_EVENTS, which would reach outside the tables.
        if (k.event >= 0 && k.event < TTS_NOTIFY_EVENTS) k.change(w, c, k.event, gone);
        // The globals keep growing across cases, so each case is judged by the difference from the
        // counts taken before it.
        const size_t windowsBefore = windowCount(), callbacksBefore = callbackCount();
        // The message is TTS_MSG_FIRST_BUFFER in every case, so whether an entry gets the event is
        // decided by the event index and the tables, not by the message.
        TtsNotifyDeliver(6000, w, c, k.event, TTS_MSG_FIRST_BUFFER, 0, 0);
        EXPECT_EQ(windowCount() - windowsBefore, k.windows);
        EXPECT_EQ(callbackCount() - callbacksBefore, k.callbacks);
    }
}

TEST_F(MgrPlayerNotify, AWindowOfAnotherThreadRunsItsProcedureBeforeDeliveryReturns) {
    TtsNotifyTable w, c;
    tables(&w, &c);
    // The callback table is emptied so that only the window delivery is counted.
    c = TtsNotifyTable{};
    std::atomic<bool> delivered{false};
    // The window belongs to the test thread, so the delivery on this thread can only complete once
    // that thread's procedure has run.
    std::thread speaker([&] {
        TtsNotifyDeliver(6000, w, c, kEventSpeakEnd, TTS_MSG_SPEAK_END, 0, 0);
        delivered = true;
    });
    // The owner pumps until the delivery has returned: by then the message is in.
    ASSERT_TRUE(plat::PumpUntil([](void* d) { return static_cast<std::atomic<bool>*>(d)->load(); }, &delivered,
                                60000));
    // Joined only after the pump saw the delivery return. A window count of 1 then shows the
    // procedure ran during the pump, before the delivery returned.
    speaker.join();
    EXPECT_EQ(windowCount(), 1u);
}

TEST_F(MgrPlayerNotify, TheServersNotifyCallbackDeliversWithItsTables) {
    mgrtest::ScriptServer server;
    TtsNotifyTable w, c;
    tables(&w, &c);
    // The server raises the end of text during one of the client's calls.
    server.handle<svrif::TtsServGetStatus>([&](vcrpc::CallContext& ctx, int32_t id) {
        vcrpc::callback<svrif::TtsCliNotify>(ctx, id, w, c, kEventTextEnd, TTS_MSG_TEXT_END, 2, 0);
        return int32_t{0};
    });
    ASSERT_TRUE(server.publish());
    svrif::TtsClient client(server.binding());
    // Registered before the call, so the callback raised inside it has a handler in the client.
    RegisterPlayerCallbacks(client);
    ASSERT_TRUE(client.call<svrif::TtsServGetStatus>(6002));
    std::lock_guard<std::mutex> g(g_lock);
    // Checked straight after the call returns: the window and the callback must both have been
    // reached during it, the callback with the call's instance 6002.
    ASSERT_EQ(g_windowGot.size(), 1u);
    EXPECT_EQ(g_windowGot[0].message, static_cast<uint32_t>(TTS_MSG_TEXT_END));
    EXPECT_EQ(g_windowGot[0].wParam, 2u);
    ASSERT_EQ(g_callbackGot.size(), 1u);
    EXPECT_EQ(g_callbackGot[0].who, 6002);
}

}  // namespace
