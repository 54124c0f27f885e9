#include "notify.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "per_thread.h"
#include "platform/window.h"

namespace vcmgr {

namespace {

std::mutex g_callbackLock;
std::vector<TtsCallbackProc> g_callbacks;  // token n is entry n - 1

// The marker-mask bit an event needs, 0 for events the mask does not gate.
int32_t maskBit(int32_t event) {
    switch (event) {
    case kEventMessage: return 0x1;
    case kEventWord: return 0x2;
    case kEventPhoneme: return 0x4;
    case kEventBookmark: return 0x8;
    default: return 0;
    }
}

// Deliveries under way per thread (an event's handler may raise more).
PerThread<int> g_delivering;

// Per instance slot: events of the instance sent to a window and not yet
// handled; the sender waits for the window's thread meanwhile.
constexpr int32_t kSlotBase = 6000;
constexpr size_t kSlots = 256;
std::array<std::atomic<int32_t>, kSlots> g_sending{};

std::atomic<int32_t>* sendingOf(int32_t instance) {
    const int64_t slot = static_cast<int64_t>(instance) - kSlotBase;
    if (slot < 0 || slot >= static_cast<int64_t>(kSlots)) return nullptr;
    return &g_sending[static_cast<size_t>(slot)];
}

// One delivery under way; a window's counts for its instance as well.
struct Delivering {
    std::atomic<int32_t>* sending;
    Delivering(int32_t instance, bool window) : sending(window ? sendingOf(instance) : nullptr) {
        g_delivering.set(g_delivering.get() + 1);
        if (sending) ++*sending;
    }
    ~Delivering() {
        g_delivering.set(g_delivering.get() - 1);
        if (sending) --*sending;
    }
    Delivering(const Delivering&) = delete;
    Delivering& operator=(const Delivering&) = delete;
};

}  // namespace

bool InsideNotification() { return g_delivering.get() > 0; }

bool MustNotWaitFor(int32_t instance) {
    if (InsideNotification()) return true;
    const std::atomic<int32_t>* sending = sendingOf(instance);
    return sending && sending->load() > 0;
}

void TtsNotifyDeliver(int32_t instance, const TtsNotifyTable& window, const TtsNotifyTable& callback, int32_t event,
                      uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (event < 0 || event >= TTS_NOTIFY_EVENTS) return;
    const auto e = static_cast<size_t>(event);
    if (const int32_t bit = maskBit(event); bit != 0 && (window.markerMask & bit) == 0) return;
    // Only positive values were ever handed out as windows or tokens. No
    // lock is held while the application's code runs: it may call the
    // library again.
    if (window.enabled[e] > 0 && window.value[e] > 0) {
        const Delivering mark(instance, true);
        plat::SendMessage(window.value[e], message, wParam, lParam);
    }
    if (callback.enabled[e] > 0 && callback.value[e] > 0)
        if (TtsCallbackProc proc = callbackOfToken(callback.value[e])) {
            const Delivering mark(instance, false);
            proc(instance, message, wParam, lParam);
        }
}

int32_t callbackToken(TtsCallbackProc callback) {
    if (!callback) return 0;
    std::lock_guard<std::mutex> g(g_callbackLock);
    for (size_t i = 0; i < g_callbacks.size(); ++i)
        if (g_callbacks[i] == callback) return static_cast<int32_t>(i + 1);
    g_callbacks.push_back(callback);
    return static_cast<int32_t>(g_callbacks.size());
}

TtsCallbackProc callbackOfToken(int32_t token) {
    std::lock_guard<std::mutex> g(g_callbackLock);
    if (token < 1 || static_cast<size_t>(token) > g_callbacks.size()) return nullptr;
    return g_callbacks[static_cast<size_t>(token - 1)];
}

}  // namespace vcmgr
