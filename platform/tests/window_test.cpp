/*
 * Tests the Win32-style window layer: class registration, creation with a parameter, per-window
 * slots and message delivery between threads. Most tests use logProc, which stores the creation
 * parameter in GWL_EXTRA0 on WM_CREATE and records each message at or above WM_USER in that Log. A
 * test can then check what was handled, in what order, and what was discarded when a window went
 * away. Sends from other threads wait until the owner thread pumps with PeekMessage, GetMessage or
 * PumpUntil, so tests start sender threads and then pump, bounding the wait by kPumpLimitMs. The
 * last test drives a window through the WindowApi table exported by a separately loaded module.
 */
#include "platform/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/module.h"

namespace {

using namespace plat;

constexpr int32_t kPumpLimitMs = 20000;  // a hang shows as a failure, not a stuck test

// The state a test window keeps in its extra slot (its creation parameter).
struct Log {
    // mu guards handled and discarded, which are only appended to under it; destroyed counts
    // WM_DESTROY messages.
    std::mutex mu;
    std::vector<Msg> handled;
    std::vector<Msg> discarded;
    std::atomic<int> destroyed{0};
};

// Reads back the pointer logProc stored on WM_CREATE.
Log* logOf(HWND h) { return reinterpret_cast<Log*>(GetWindowLong(h, GWL_EXTRA0)); }

// WM_CREATE's lparam is the creation parameter, a Log here, and every later message uses it, so a
// window of this class must be created with a live Log. A user message's result is w*1000+l, which
// lets senders check they got their own reply: w 3 and l 4 give 3004.
LRESULT logProc(HWND h, uint32_t message, WPARAM w, LPARAM l) {
    if (message == WM_CREATE) {
        SetWindowLong(h, GWL_EXTRA0, l);
        return 0;
    }
    Log* log = logOf(h);
    if (message == WM_DESTROY) {
        log->destroyed++;
        return 0;
    }
    if (message >= WM_USER) {
        std::lock_guard lock(log->mu);
        log->handled.push_back(Msg{h, message, w, l});
        return static_cast<LRESULT>(w) * 1000 + l;
    }
    return DefWindowProc(h, message, w, l);
}

// Discarded messages carry their log in lparam.
void logDiscard(const Msg& m) {
    // Queued posts carry the Log in lparam because the window and its slot may be gone by the time
    // they are discarded.
    Log* log = reinterpret_cast<Log*>(m.lParam);
    std::lock_guard lock(log->mu);
    log->discarded.push_back(m);
}

void registerLogClass(const char* name) {
    WindowClass cls;
    cls.name = name;
    cls.proc = logProc;
    cls.discard = logDiscard;
    RegisterClass(cls);
}

// Spins until at least n sends from other threads are queued at h; an n of 0 returns at once.
void waitForQueuedSends(HWND h, int n) {
    while (windowQueuedSends(h) < n) std::this_thread::yield();
}

TEST(Window, ClassesCreationSlotsAndClose) {
    WindowClass cls;
    cls.name = "BasicClass";
    cls.proc = logProc;
    EXPECT_TRUE(RegisterClass(cls));
    EXPECT_FALSE(RegisterClass(cls));  // a second registration fails harmlessly
    EXPECT_EQ(CreateWindow("NoSuchClass", nullptr), 0);

    Log log;
    HWND h = CreateWindow("BasicClass", &log);
    ASSERT_GT(h, 0);
    EXPECT_TRUE(IsWindow(h));
    EXPECT_EQ(logOf(h), &log);  // WM_CREATE delivered the creation parameter

    // SetWindowLong returns the previous value, 0 for a fresh slot.
    EXPECT_EQ(SetWindowLong(h, GWLP_USERDATA, -1), 0);
    EXPECT_EQ(GetWindowLong(h, GWLP_USERDATA), -1);
    EXPECT_EQ(logOf(h), &log);  // the two slots are separate
    // Index 4 is not a slot: setting it returns 0 and reading it gives 0.
    EXPECT_EQ(SetWindowLong(h, 4, 7), 0);
    EXPECT_EQ(GetWindowLong(h, 4), 0);

    bool ok = false;
    EXPECT_EQ(SendMessage(h, WM_USER, 3, 4, &ok), 3004);  // own thread: at once
    EXPECT_TRUE(ok);
    EXPECT_EQ(SendMessage(h, 0x7fff, 0, 0, &ok), 0);  // default procedure
    EXPECT_TRUE(ok);

    // WM_CLOSE's default destroys the window, and its handle stays dead.
    SendMessage(h, WM_CLOSE, 0, 0);
    EXPECT_EQ(log.destroyed.load(), 1);
    EXPECT_FALSE(IsWindow(h));
    // The dead handle's slot reads 0.
    EXPECT_EQ(GetWindowLong(h, GWL_EXTRA0), 0);
    HWND again = CreateWindow("BasicClass", &log);
    // A new window with the same parameter gets a different handle, so the old one does not come
    // back to life.
    EXPECT_NE(again, h);
    EXPECT_TRUE(DestroyWindow(again));
    EXPECT_TRUE(UnregisterClass("BasicClass"));
    EXPECT_FALSE(UnregisterClass("BasicClass"));
}

// Returning -1 from WM_CREATE makes CreateWindow return 0.
LRESULT refuseCreate(HWND, uint32_t message, WPARAM, LPARAM) { return message == WM_CREATE ? -1 : 0; }

TEST(Window, CreationRefusedByTheProcedureGivesNoWindow) {
    WindowClass cls;
    cls.name = "RefusingClass";
    cls.proc = refuseCreate;
    RegisterClass(cls);
    EXPECT_EQ(CreateWindow("RefusingClass", nullptr), 0);
}

TEST(Window, IsWindowOnlyForLiveHandles) {
    registerLogClass("IsWindowClass");
    Log log;
    HWND h = CreateWindow("IsWindowClass", &log);
    ASSERT_TRUE(IsWindow(h));
    ASSERT_TRUE(DestroyWindow(h));
    // 0, -1, the destroyed handle and large never-issued values are all reported dead.
    for (HWND v : {0, -1, h, 123456789, INT32_MAX}) EXPECT_FALSE(IsWindow(v)) << v;
    EXPECT_FALSE(DestroyWindow(h));
}

TEST(Window, SentBeforePostedAndPeekKeepsOrTakes) {
    registerLogClass("OrderClass");
    Log log;
    HWND h = CreateWindow("OrderClass", &log);
    ASSERT_TRUE(PostMessage(h, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostMessage(h, WM_USER + 1, 2, 0));
    LRESULT sentResult = 0;
    std::thread sender([&] { sentResult = SendMessage(h, WM_USER + 2, 9, 0); });
    // The send must be queued before peeking; otherwise the peek could run before it arrives and
    // the order could not be checked.
    waitForQueuedSends(h, 1);

    Msg m;
    // The peek handles the queued send inside the call, then returns the first post without
    // removing it.
    ASSERT_TRUE(PeekMessage(&m, h, false));  // handles the send first
    EXPECT_EQ(m.wParam, 1u);
    ASSERT_EQ(log.handled.size(), 1u);
    EXPECT_EQ(log.handled[0].message, WM_USER + 2u);
    sender.join();
    EXPECT_EQ(sentResult, 9000);

    // With remove true and a filter of 0 for any window, the same first post is taken.
    ASSERT_TRUE(PeekMessage(&m, 0, true));
    EXPECT_EQ(m.wParam, 1u);
    ASSERT_TRUE(GetMessage(&m, h, 0));
    EXPECT_EQ(m.wParam, 2u);
    // DispatchMessage runs logProc for the second post: 2*1000+0.
    EXPECT_EQ(DispatchMessage(m), 2000);
    EXPECT_FALSE(PeekMessage(&m, 0, true));
    EXPECT_FALSE(GetMessage(&m, 0, 1));
    DestroyWindow(h);
}

TEST(Window, ManySendersEachHandledOnceInOrder) {
    registerLogClass("ManyClass");
    Log log;
    HWND h = CreateWindow("ManyClass", &log);
    constexpr int kThreads = 4, kEach = 250;
    std::atomic<int> finished{0};
    std::vector<std::thread> senders;
    std::vector<int> wrongResults(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                bool ok = false;
                // wParam names the sender and lParam its count, so a reply of t*1000+i shows each
                // send got its own result.
                LRESULT r = SendMessage(h, WM_USER, t, i, &ok);
                if (!ok || r != t * 1000 + i) wrongResults[t]++;
            }
            finished++;
        });
    }
    // PumpUntil handles the queued sends on this owner thread until all four senders finish or the
    // limit passes.
    bool done = PumpUntil([](void* c) { return static_cast<std::atomic<int>*>(c)->load() == kThreads; },
                          &finished, kPumpLimitMs);
    if (!done) DestroyWindow(h);  // releases the senders before failing
    for (auto& s : senders) s.join();
    ASSERT_TRUE(done);
    ASSERT_EQ(log.handled.size(), size_t(kThreads * kEach));
    std::vector<LPARAM> next(kThreads, 0);
    // Each sender's lParam values must arrive as 0, 1, 2, … with none missing or repeated: one
    // thread's sends keep their order even when interleaved with others.
    for (const Msg& m : log.handled) EXPECT_EQ(m.lParam, next[m.wParam]++) << "sender " << m.wParam;
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrongResults[t], 0) << "sender " << t;
    DestroyWindow(h);
}

// A procedure that, for odd values, sends on to a peer window while it
// handles a message: nested sends between two waiting owners.
std::atomic<HWND> peerOf[2];
// Odd w relays w-1 to the window named by l and adds one to that reply, while even w answers w+1,
// so the sender of i always gets i+1 back. For i 3 the relay sends 2, gets 3 and returns 4.
LRESULT relayProc(HWND h, uint32_t message, WPARAM w, LPARAM l) {
    if (message == WM_USER) {
        if (w % 2 == 1) {
            // Back to the sender's own window while that sender waits.
            return SendMessage(peerOf[1 - l].load(), WM_USER, w - 1, l) + 1;
        }
        return static_cast<LRESULT>(w) + 1;
    }
    return DefWindowProc(h, message, w, l);
}

TEST(Window, TwoOwnersSendingToEachOtherBothFinish) {
    WindowClass cls;
    cls.name = "RelayClass";
    cls.proc = relayProc;
    RegisterClass(cls);
    std::promise<void> made[2];
    std::atomic<int> sendsDone{0};
    std::atomic<int> failures{0};
    auto owner = [&](int me) {
        HWND mine = CreateWindow("RelayClass", nullptr);
        // lparam of a message to my window names the window it relays to.
        peerOf[1 - me] = mine;
        made[me].set_value();
        // Both windows must exist before either owner sends, or peerOf could still be empty.
        made[1 - me].get_future().wait();
        HWND other = peerOf[me].load();
        for (WPARAM i = 0; i < 200; ++i) {
            bool ok = false;
            // While this thread waits on its send, the other owner's relay sends back to this
            // thread's window; that send must be handled during the wait for both owners to
            // finish.
            LRESULT r = SendMessage(other, WM_USER, i, me, &ok);
            if (!ok || r != static_cast<LRESULT>(i) + 1) failures++;
        }
        sendsDone++;
        // After its own sends, each owner keeps pumping until both are done, since the other owner
        // may still relay into this window.
        if (!PumpUntil([](void* c) { return static_cast<std::atomic<int>*>(c)->load() == 2; }, &sendsDone,
                       kPumpLimitMs))
            failures++;
        DestroyWindow(mine);
    };
    std::thread a(owner, 0), b(owner, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}

// How the window goes away, and whether senders are waiting at that moment.
enum class End { Destroy, ThreadExit };
struct FailureCase {
    const char* name;
    End end;
    int waitingSenders;
};

TEST(Window, GoneWindowsFailSendsAndDiscardQueuedPosts) {
    registerLogClass("GoneClass");
    // In every case three posts are queued before the window goes away; each must reach the
    // class's discard callback in post order and never logProc.
    const FailureCase cases[] = {
        {"destroyed, then sent to", End::Destroy, 0},
        {"destroyed while senders wait", End::Destroy, 2},
        {"owner thread ended, then sent to", End::ThreadExit, 0},
        {"owner thread ends while senders wait", End::ThreadExit, 2},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        std::promise<HWND> made;
        std::thread owner([&] {
            HWND h = CreateWindow("GoneClass", &log);
            for (WPARAM i = 0; i < 3; ++i) PostMessage(h, WM_USER, i, reinterpret_cast<LPARAM>(&log));
            made.set_value(h);
            // With 2 waiting senders the owner waits until both sends are queued, so the window
            // ends while they are blocked.
            waitForQueuedSends(h, c.waitingSenders);
            // In the ThreadExit cases the owner just returns, and the window ends with its thread.
            if (c.end == End::Destroy) DestroyWindow(h);
        });
        HWND h = made.get_future().get();
        std::vector<std::thread> senders;
        std::atomic<int> failed{0};
        auto send = [&] {
            bool ok = true;
            // A failed send returns 0 and sets ok false; ok starts true so the call must clear it.
            if (SendMessage(h, WM_USER, 1, 1, &ok) == 0 && !ok) failed++;
        };
        for (int i = 0; i < c.waitingSenders; ++i) senders.emplace_back(send);
        owner.join();
        for (auto& s : senders) s.join();
        // One more send after the end, so failed counts the waiting senders plus one.
        send();
        EXPECT_EQ(failed.load(), c.waitingSenders + 1);
        EXPECT_FALSE(PostMessage(h, WM_USER, 0, reinterpret_cast<LPARAM>(&log)));
        EXPECT_FALSE(IsWindow(h));
        EXPECT_TRUE(log.handled.empty());
        // WM_DESTROY comes only from DestroyWindow; a window ended by its thread exiting gets
        // none.
        EXPECT_EQ(log.destroyed.load(), c.end == End::Destroy ? 1 : 0);
        std::lock_guard lock(log.mu);
        ASSERT_EQ(log.discarded.size(), 3u);
        for (WPARAM i = 0; i < 3; ++i) EXPECT_EQ(log.discarded[i].wParam, i);
    }
}

std::string testModule(const char* name) { return std::string(VC_TEST_DIR) + "/" + name + ".so"; }

TEST(Window, OneLayerAcrossModules) {
    ModuleHandle tableMod = moduleLoad(testModule("vcwinmodtable"));
    ModuleHandle userMod = moduleLoad(testModule("vcwinmoduser"));
    ASSERT_TRUE(tableMod && userMod) << moduleError();
    auto* api = static_cast<const WindowApi*>(moduleSymbol(tableMod, "VcWindowApi"));
    auto makeWindow = reinterpret_cast<HWND (*)(const WindowApi*)>(moduleSymbol(userMod, "winmodMakeWindow"));
    auto handled = reinterpret_cast<int (*)()>(moduleSymbol(userMod, "winmodHandled"));
    ASSERT_TRUE(api && makeWindow && handled);
    // The module's table is a different copy from this program's own windowApi().
    ASSERT_NE(api, windowApi());
    EXPECT_EQ(api->size, sizeof(WindowApi));

    // makeWindow binds the user module to the table module's layer and creates the window there.
    HWND h = makeWindow(api);
    ASSERT_GT(h, 0);
    EXPECT_TRUE(api->isWindow(h));
    EXPECT_FALSE(IsWindow(h));  // this program's own copy knows nothing of it

    LRESULT result = 0;
    std::atomic<bool> sent{false}, ok{false};
    std::thread sender([&] {
        // The sender goes through the table too, and the pump below is the table's as well, the
        // layer that owns h.
        ok = api->sendMessage(h, WM_USER, 21, 0, &result);
        sent = true;
    });
    bool done = api->pumpUntil([](void* c) { return static_cast<std::atomic<bool>*>(c)->load(); }, &sent,
                               kPumpLimitMs);
    if (!done) api->destroyWindow(h);
    sender.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(ok.load());
    // proc doubles wParam: 21 gives 42.
    EXPECT_EQ(result, 42);
    EXPECT_EQ(handled(), 1);
    EXPECT_TRUE(api->destroyWindow(h));

    // A table older than the caller's code is refused.
    WindowApi old = *api;
    // One pointer shorter than the caller's WindowApi, so bindWindowApi refuses it and makeWindow
    // returns 0.
    old.size = sizeof(WindowApi) - sizeof(void*);
    EXPECT_EQ(makeWindow(&old), 0);
    // The user module, which used the table, is freed before the table module.
    moduleFree(userMod);
    moduleFree(tableMod);
}

}  // namespace
