/*
 * Gives threads of one process windows and message queues in the manner of Win32. One Layer,
 * guarded by one mutex, holds the registered classes, the windows (each owned by the thread that
 * created it) and one queue per owning thread, with synchronous sends and posted messages. A send
 * to another thread's window puts a SendRec, which stays on the sender's stack, into the owner's
 * queue. The owner handles it in PeekMessage, GetMessage or PumpUntil, while the sender keeps
 * answering sends to its own windows. A thread is judged ended by comparing its /proc start time.
 * An ended thread's queue and windows are dropped, and its posted messages go to discard hooks,
 * which run after the mutex is released. The operations are exported as the table VcWindowApi, and
 * the public functions call whichever table bindWindowApi last installed.
 */
#include "platform/window.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;
using Lock = std::unique_lock<std::mutex>;

// How often a waiting sender looks whether the owner thread still runs, and
// how often PumpUntil looks at its predicate when no message comes.
constexpr auto kOwnerCheck = std::chrono::milliseconds(20);
constexpr auto kPredicateCheck = std::chrono::milliseconds(5);

// Queued until the owner takes it, Running while the window procedure runs, then Done or Failed,
// which ends the sender's wait. Failed leaves result at 0. wake points to the condition the sender
// waits on.
struct SendRec {
    enum State { Queued, Running, Done, Failed };
    Msg msg;
    LRESULT result = 0;
    State state = Queued;
    std::condition_variable* wake = nullptr;
};

// running is a stack, because a handler that waits in its own SendMessage can handle further sends
// nested inside it. cv is notified for every new sent or posted message.
struct Queue {
    pid_t tid = 0;
    uint64_t start = 0;  // the thread's start time: a reused id is another thread
    std::deque<SendRec*> sent;
    std::vector<SendRec*> running;  // being handled, innermost last
    std::deque<Msg> posted;
    std::condition_variable cv;
};

// destroying is set once DestroyWindow begins. From then on, posts and sends from other threads
// are refused. extra and user are the two slots reached through slotOf.
struct Window {
    WindowProc proc = nullptr;
    DiscardProc discard = nullptr;
    pid_t owner = 0;
    LPARAM extra = 0;
    LPARAM user = 0;
    bool destroying = false;
};

struct ClassInfo {
    WindowProc proc;
    DiscardProc discard;
};

using Discards = std::vector<std::pair<DiscardProc, Msg>>;

// Thread ids key everything: no thread-local storage, which modules that
// are loaded and unloaded cannot carry safely.
struct Layer {
    // Guards every map, queue and SendRec state. It is released before any window procedure or
    // discard hook runs, so those may call back into the layer.
    std::mutex mu;
    std::unordered_map<std::string, ClassInfo> classes;
    std::unordered_map<HWND, Window> windows;
    std::unordered_map<pid_t, std::unique_ptr<Queue>> queues;
    // Handles come from here and wrap from INT32_MAX to 1, so 0 and negative values are never
    // issued.
    HWND next = 1;
};

Layer& layer() {
    // Goes with its module, so an unloaded copy leaves nothing behind.
    static Layer l;
    return l;
}

// The kernel thread id, the same number that names the entries in /proc/self/task.
pid_t currentTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Start time of a thread of this process; none when it has ended.
std::optional<uint64_t> threadStart(pid_t tid) {
    char path[64];
    // A thread that has ended no longer has this entry, so the open fails and the result is none.
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[1024];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    buf[n] = 0;
    // The name in parentheses may hold anything; the fields follow the last ')'.
    const char* p = std::strrchr(buf, ')');
    if (!p) return std::nullopt;
    ++p;
    // Fields from the state (3rd) on; the start time is the 22nd.
    for (int field = 3; field <= 22; ++field) {
        while (*p == ' ') ++p;
        if (!*p) return std::nullopt;
        // A zombie or dead thread counts as ended.
        if (field == 3 && (*p == 'Z' || *p == 'X')) return std::nullopt;
        if (field == 22) return std::strtoull(p, nullptr, 10);
        while (*p && *p != ' ') ++p;
    }
    return std::nullopt;
}

// An ended thread gives none, which never equals a start time. A new thread that reuses the id has
// another start time, so it is not taken for the old one.
bool alive(const Queue& q) { return threadStart(q.tid) == q.start; }

// notify_all, because the sender's queue condition can also have other waiters.
void failSend(SendRec* r) {
    r->state = SendRec::Failed;
    r->result = 0;
    r->wake->notify_all();
}

// Drops a queue whose thread has ended, with its windows; senders waiting on
// them fail, posted messages go to the discard hooks (the caller runs them
// after unlocking).
void reapLocked(Layer& L, pid_t tid, Discards& discards) {
    // The discard hooks are collected before the windows are erased, since the lookup needs them.
    // Records both queued and running are failed so that their senders stop waiting. The records
    // themselves belong to the senders, so erasing the queue frees only the pointers.
    auto qi = L.queues.find(tid);
    if (qi == L.queues.end()) return;
    Queue& q = *qi->second;
    for (const Msg& m : q.posted) {
        auto w = L.windows.find(m.hwnd);
        if (w != L.windows.end() && w->second.discard) discards.emplace_back(w->second.discard, m);
    }
    for (SendRec* r : q.sent) failSend(r);
    for (SendRec* r : q.running) failSend(r);
    for (auto it = L.windows.begin(); it != L.windows.end();) {
        if (it->second.owner == tid) it = L.windows.erase(it);
        else ++it;
    }
    L.queues.erase(qi);
}

void runDiscards(const Discards& discards) {
    for (const auto& [proc, m] : discards) proc(m);
}

Queue* findQueue(Layer& L, pid_t tid) {
    auto it = L.queues.find(tid);
    return it == L.queues.end() ? nullptr : it->second.get();
}

// Hands the oldest message sent to this thread to its window procedure.
void handleOneSent(Layer& L, Lock& lock, Queue& q) {
    // The oldest send goes first. A send to a window that is gone fails at once.
    SendRec* r = q.sent.front();
    q.sent.pop_front();
    auto w = L.windows.find(r->msg.hwnd);
    if (w == L.windows.end()) {
        failSend(r);
        return;
    }
    WindowProc proc = w->second.proc;
    r->state = SendRec::Running;
    q.running.push_back(r);
    Msg m = r->msg;
    // Unlocked so that the procedure can send, post or destroy. Other threads' sends may queue up
    // meanwhile.
    lock.unlock();
    LRESULT result = proc(m.hwnd, m.message, m.wParam, m.lParam);
    lock.lock();
    // The queue outlives this call: it is dropped only when its thread ended.
    q.running.pop_back();
    // Only a record still Running takes the result. One failed meanwhile keeps its result of 0,
    // and its sender has already been woken.
    if (r->state == SendRec::Running) {
        r->result = result;
        r->state = SendRec::Done;
        r->wake->notify_all();
    }
}

void handleAllSent(Layer& L, Lock& lock, pid_t me) {
    // The queue is looked up again after each send, because handling one releases the mutex.
    for (Queue* q = findQueue(L, me); q && !q->sent.empty(); q = findQueue(L, me))
        handleOneSent(L, lock, *q);
}

// Returns the oldest message for filter (0 matches any window). remove false only peeks.
std::optional<Msg> takePosted(Queue& q, HWND filter, bool remove) {
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (filter != 0 && it->hwnd != filter) continue;
        Msg m = *it;
        if (remove) q.posted.erase(it);
        return m;
    }
    return std::nullopt;
}

// ---- the operations of the table ----

bool implRegisterClass(const WindowClass* cls) {
    if (!cls || !cls->name || !*cls->name || !cls->proc) return false;
    Layer& L = layer();
    std::lock_guard lock(L.mu);
    // A name already registered keeps its first class, and this returns false.
    return L.classes.emplace(cls->name, ClassInfo{cls->proc, cls->discard}).second;
}

bool implUnregisterClass(const char* name) {
    if (!name) return false;
    Layer& L = layer();
    std::lock_guard lock(L.mu);
    return L.classes.erase(name) > 0;
}

bool implDestroyWindow(HWND h);

HWND implCreateWindow(const char* className, void* createParam) {
    if (!className) return 0;
    Layer& L = layer();
    pid_t me = currentTid();
    WindowProc proc;
    HWND h;
    Discards discards;
    {
        Lock lock(L.mu);
        auto c = L.classes.find(className);
        if (c == L.classes.end()) return 0;
        std::optional<uint64_t> start = threadStart(me);
        if (!start) return 0;
        // Queues of ended threads go here, so that short-lived threads do
        // not pile them up.
        std::vector<pid_t> ended;
        for (auto& [tid, q] : L.queues)
            if (tid == me ? q->start != *start : !alive(*q)) ended.push_back(tid);
        for (pid_t tid : ended) reapLocked(L, tid, discards);
        auto& q = L.queues[me];
        if (!q) {
            q = std::make_unique<Queue>();
            q->tid = me;
            q->start = *start;
        }
        while (L.windows.count(L.next)) L.next = L.next == INT32_MAX ? 1 : L.next + 1;
        h = L.next;
        L.next = L.next == INT32_MAX ? 1 : L.next + 1;
        proc = c->second.proc;
        L.windows.emplace(h, Window{proc, c->second.discard, me, 0, 0, false});
    }
    runDiscards(discards);
    // WM_CREATE runs unlocked with createParam as lParam. A return of -1 destroys the window, and
    // 0 is returned instead of a handle.
    if (proc(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(createParam)) == -1) {
        implDestroyWindow(h);
        return 0;
    }
    return h;
}

bool implDestroyWindow(HWND h) {
    Layer& L = layer();
    pid_t me = currentTid();
    WindowProc proc;
    {
        std::lock_guard lock(L.mu);
        auto w = L.windows.find(h);
        // Only the owner thread can destroy, and only once, so a second call from inside
        // WM_DESTROY returns false.
        if (w == L.windows.end() || w->second.owner != me || w->second.destroying) return false;
        w->second.destroying = true;
        proc = w->second.proc;
    }
    proc(h, WM_DESTROY, 0, 0);
    Discards discards;
    {
        std::lock_guard lock(L.mu);
        auto w = L.windows.find(h);
        // The window may already have been dropped with an ended owner, and this still counts as
        // destroyed.
        if (w == L.windows.end()) return true;
        DiscardProc discard = w->second.discard;
        L.windows.erase(w);
        // Posted messages for the window go to its discard hook, and queued sends fail. Sends
        // already running are left to finish.
        if (Queue* q = findQueue(L, me)) {
            for (auto it = q->posted.begin(); it != q->posted.end();) {
                if (it->hwnd != h) { ++it; continue; }
                if (discard) discards.emplace_back(discard, *it);
                it = q->posted.erase(it);
            }
            for (auto it = q->sent.begin(); it != q->sent.end();) {
                if ((*it)->msg.hwnd != h) { ++it; continue; }
                failSend(*it);
                it = q->sent.erase(it);
            }
        }
    }
    runDiscards(discards);
    return true;
}

bool implIsWindow(HWND h) {
    if (h <= 0) return false;
    Layer& L = layer();
    Discards discards;
    bool result;
    {
        std::lock_guard lock(L.mu);
        auto w = L.windows.find(h);
        if (w == L.windows.end()) return false;
        pid_t owner = w->second.owner;
        Queue* q = findQueue(L, owner);
        // A window of an ended owner is reaped here and reported as gone. The calling thread's own
        // windows are not checked.
        result = owner == currentTid() || (q && alive(*q));
        if (!result) reapLocked(L, owner, discards);
    }
    runDiscards(discards);
    return result;
}

bool implSendMessage(HWND h, uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (result) *result = 0;
    Layer& L = layer();
    pid_t me = currentTid();
    Discards discards;
    Lock lock(L.mu);
    auto w = L.windows.find(h);
    if (w == L.windows.end()) return false;
    pid_t owner = w->second.owner;
    // On the owner thread the procedure is called directly, even while the window is being
    // destroyed.
    if (owner == me) {
        WindowProc proc = w->second.proc;
        lock.unlock();
        LRESULT r = proc(h, message, wParam, lParam);
        if (result) *result = r;
        return true;
    }
    if (w->second.destroying) return false;
    Queue* target = findQueue(L, owner);
    // An ended owner is reaped, and its other windows go with it.
    if (!target || !alive(*target)) {
        reapLocked(L, owner, discards);
        lock.unlock();
        runDiscards(discards);
        return false;
    }
    std::condition_variable local;
    Queue* mine = findQueue(L, me);
    SendRec rec;
    rec.msg = Msg{h, message, wParam, lParam};
    // A sender without a queue waits on a local condition, since no one can send to it.
    rec.wake = mine ? &mine->cv : &local;
    target->sent.push_back(&rec);
    target->cv.notify_all();
    // Meanwhile this thread still answers sends to its own windows, so two
    // owners sending to each other both go on.
    while (rec.state != SendRec::Done && rec.state != SendRec::Failed) {
        if (mine && !mine->sent.empty()) {
            handleOneSent(L, lock, *mine);
            continue;
        }
        // Every 20 ms without a wake-up, the owner's liveness is checked. Reaping a dead owner
        // fails this record and ends the loop.
        if (rec.wake->wait_for(lock, kOwnerCheck) != std::cv_status::timeout) continue;
        if (rec.state == SendRec::Done || rec.state == SendRec::Failed) break;
        Queue* q = findQueue(L, owner);
        if (q && !alive(*q)) reapLocked(L, owner, discards);
    }
    bool ok = rec.state == SendRec::Done;
    if (ok && result) *result = rec.result;
    lock.unlock();
    runDiscards(discards);
    return ok;
}

bool implPostMessage(HWND h, uint32_t message, WPARAM wParam, LPARAM lParam) {
    Layer& L = layer();
    Discards discards;
    {
        std::lock_guard lock(L.mu);
        auto w = L.windows.find(h);
        if (w == L.windows.end() || w->second.destroying) return false;
        pid_t owner = w->second.owner;
        Queue* q = findQueue(L, owner);
        // The owner's own thread is not checked through /proc. A window whose owner has no queue
        // cannot be posted to.
        if (q && (owner == currentTid() || alive(*q))) {
            q->posted.push_back(Msg{h, message, wParam, lParam});
            q->cv.notify_all();
            return true;
        }
        reapLocked(L, owner, discards);
    }
    runDiscards(discards);
    return false;
}

bool implPeekMessage(Msg* out, HWND filter, bool remove) {
    Layer& L = layer();
    pid_t me = currentTid();
    Lock lock(L.mu);
    // Sends waiting for this thread are always handled before a posted message is looked at.
    handleAllSent(L, lock, me);
    Queue* q = findQueue(L, me);
    if (!q) return false;
    std::optional<Msg> m = takePosted(*q, filter, remove);
    if (!m) return false;
    if (out) *out = *m;
    return true;
}

bool implGetMessage(Msg* out, HWND filter, int32_t timeoutMs) {
    Layer& L = layer();
    pid_t me = currentTid();
    // A negative timeout waits without limit, and 0 looks once.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    Lock lock(L.mu);
    for (;;) {
        handleAllSent(L, lock, me);
        Queue* q = findQueue(L, me);
        // A thread without windows gets nothing, however long it waits.
        if (!q) return false;
        if (std::optional<Msg> m = takePosted(*q, filter, true)) {
            if (out) *out = *m;
            return true;
        }
        // When the wait times out but a send or a matching message arrived, the loop runs once
        // more to take it.
        if (timeoutMs < 0) q->cv.wait(lock);
        else if (q->cv.wait_until(lock, deadline) == std::cv_status::timeout && q->sent.empty() &&
                 !takePosted(*q, filter, false))
            return false;
    }
}

LRESULT implDispatchMessage(const Msg* msg) {
    if (!msg) return 0;
    Layer& L = layer();
    WindowProc proc;
    {
        std::lock_guard lock(L.mu);
        auto w = L.windows.find(msg->hwnd);
        // Only the owner thread may dispatch. Any other thread gets 0 and nothing runs.
        if (w == L.windows.end() || w->second.owner != currentTid()) return 0;
        proc = w->second.proc;
    }
    return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

bool implPumpUntil(bool (*pred)(void*), void* ctx, int32_t timeoutMs) {
    if (!pred) return false;
    Layer& L = layer();
    pid_t me = currentTid();
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        // The predicate is checked before each message. At most one send or posted message is
        // handled between checks, and otherwise the thread waits at most 5 ms.
        if (pred(ctx)) return true;
        Lock lock(L.mu);
        Queue* q = findQueue(L, me);
        if (q && !q->sent.empty()) {
            handleOneSent(L, lock, *q);
            continue;
        }
        if (q && !q->posted.empty()) {
            Msg m = q->posted.front();
            q->posted.pop_front();
            lock.unlock();
            implDispatchMessage(&m);
            continue;
        }
        auto now = Clock::now();
        // At the deadline the predicate's answer decides the result.
        if (timeoutMs >= 0 && now >= deadline) return pred(ctx);
        auto until = now + kPredicateCheck;
        if (timeoutMs >= 0 && deadline < until) until = deadline;
        if (q) {
            q->cv.wait_until(lock, until);
        } else {
            // A thread without windows has no condition to wait on, so it only sleeps until the
            // next check.
            lock.unlock();
            std::this_thread::sleep_until(until);
        }
    }
}

LRESULT implDefWindowProc(HWND h, uint32_t message, WPARAM, LPARAM) {
    // WM_CLOSE destroys the window, and every other message is ignored with 0.
    if (message == WM_CLOSE) implDestroyWindow(h);
    return 0;
}

// Only two indices name a slot. Any other index makes set and get return 0 and change nothing.
LPARAM* slotOf(Window& w, int32_t index) {
    if (index == GWL_EXTRA0) return &w.extra;
    if (index == GWLP_USERDATA) return &w.user;
    return nullptr;
}

LPARAM implSetWindowLong(HWND h, int32_t index, LPARAM value) {
    Layer& L = layer();
    std::lock_guard lock(L.mu);
    auto w = L.windows.find(h);
    if (w == L.windows.end()) return 0;
    LPARAM* slot = slotOf(w->second, index);
    if (!slot) return 0;
    // Returns the value the slot held before.
    return std::exchange(*slot, value);
}

LPARAM implGetWindowLong(HWND h, int32_t index) {
    Layer& L = layer();
    std::lock_guard lock(L.mu);
    auto w = L.windows.find(h);
    if (w == L.windows.end()) return 0;
    LPARAM* slot = slotOf(w->second, index);
    return slot ? *slot : 0;
}

}  // namespace
}  // namespace plat

// Constant-initialised, so it is complete before any module code runs.
extern "C" __attribute__((visibility("default"))) const plat::WindowApi VcWindowApi = {
    sizeof(plat::WindowApi),  plat::implRegisterClass, plat::implUnregisterClass,
    plat::implCreateWindow,   plat::implDestroyWindow, plat::implIsWindow,
    plat::implSendMessage,    plat::implPostMessage,   plat::implPeekMessage,
    plat::implGetMessage,     plat::implDispatchMessage, plat::implPumpUntil,
    plat::implDefWindowProc,  plat::implSetWindowLong, plat::implGetWindowLong,
};

namespace plat {
namespace {
// Starts at this module's own table. The acquire pairs with the release in bindWindowApi, so a
// bound table's contents are seen complete.
std::atomic<const WindowApi*> g_bound{&VcWindowApi};
const WindowApi& api() { return *g_bound.load(std::memory_order_acquire); }
}  // namespace

const WindowApi* windowApi() { return &VcWindowApi; }

bool bindWindowApi(const WindowApi* table) {
    if (!table) table = &VcWindowApi;
    // A null table restores this module's own. A table whose size field is smaller than this
    // layout is refused, and the binding stays as it was.
    if (table->size < sizeof(WindowApi)) return false;
    g_bound.store(table, std::memory_order_release);
    return true;
}

bool RegisterClass(const WindowClass& cls) { return api().registerClass(&cls); }
bool UnregisterClass(const char* name) { return api().unregisterClass(name); }
HWND CreateWindow(const char* className, void* createParam) {
    return api().createWindow(className, createParam);
}
bool DestroyWindow(HWND hwnd) { return api().destroyWindow(hwnd); }
bool IsWindow(HWND hwnd) { return api().isWindow(hwnd); }
LRESULT SendMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam, bool* ok) {
    // A send that was not delivered returns 0. ok tells that case apart from a real result of 0.
    LRESULT result = 0;
    bool delivered = api().sendMessage(hwnd, message, wParam, lParam, &result);
    if (ok) *ok = delivered;
    return result;
}
bool PostMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    return api().postMessage(hwnd, message, wParam, lParam);
}
bool PeekMessage(Msg* out, HWND filter, bool remove) { return api().peekMessage(out, filter, remove); }
bool GetMessage(Msg* out, HWND filter, int32_t timeoutMs) {
    return api().getMessage(out, filter, timeoutMs);
}
LRESULT DispatchMessage(const Msg& msg) { return api().dispatchMessage(&msg); }
bool PumpUntil(bool (*pred)(void* ctx), void* ctx, int32_t timeoutMs) {
    return api().pumpUntil(pred, ctx, timeoutMs);
}
LRESULT DefWindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    return api().defWindowProc(hwnd, message, wParam, lParam);
}
LPARAM SetWindowLong(HWND hwnd, int32_t index, LPARAM value) {
    return api().setWindowLong(hwnd, index, value);
}
LPARAM GetWindowLong(HWND hwnd, int32_t index) { return api().getWindowLong(hwnd, index); }

int32_t windowQueuedSends(HWND hwnd) {
    // Reads this module's own layer, not the bound table. Only sends still queued for this window
    // are counted: running ones are not, and an unknown window or an owner without a queue gives
    // 0.
    Layer& L = layer();
    std::lock_guard lock(L.mu);
    auto w = L.windows.find(hwnd);
    if (w == L.windows.end()) return 0;
    Queue* q = findQueue(L, w->second.owner);
    if (!q) return 0;
    int32_t n = 0;
    for (const SendRec* r : q->sent) n += r->msg.hwnd == hwnd;
    return n;
}

}  // namespace plat
