/*
 * Gives this process its handles on the machine-wide channel objects and the calls that use them:
 * a shared table of per-channel stop requests and owner instances, a named mutex around
 * stop-request writes, and one-unit semaphores opened per channel on first take.
 * OpenChannelObjects must succeed first; until then, and after CloseChannelObjects, each call does
 * nothing and reads 0 or returns false. Each call holds its own reference to the objects, so a
 * concurrent close frees them only after running calls end. Opening also wires the player's stop
 * polling, owner clearing and release to these calls.
 */
#include "channels.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/shm.h"
#include "platform/sync.h"
#include "player.h"

namespace vcmgr {

namespace {

struct ChannelObjects {
    plat::SharedMemory table{"TtsChannelTable", sizeof(TtsChannelTable)};
    plat::NamedMutex stopControl{"TTS STOP CONTROL"};

    bool valid() const {
        // A mapping shorter than the table would let the stopRequest and ownerInstance indexing
        // run past its end, so such a mapping counts as not valid.
        return table.valid() && table.size() >= sizeof(TtsChannelTable) && stopControl.valid();
    }
    TtsChannelTable* data() const { return static_cast<TtsChannelTable*>(table.data()); }
    // A channel's semaphore, opened at its first use (most processes speak
    // on one channel, or write files on none); null when it cannot be.
    plat::NamedSemaphore* device(int32_t channel, bool open) {
        std::lock_guard<std::mutex> g(devicesLock);
        // Channel 1 maps to slot 0 and channel 64 to slot 63; callers check inRange first, since
        // nothing here does.
        auto& d = devices[static_cast<size_t>(channel - 1)];
        if (!d && open) {
            auto made = std::make_unique<plat::NamedSemaphore>("TtsDevice_" + std::to_string(channel), 1);
            // A semaphore that cannot be opened is discarded, so the slot stays empty and a later
            // call with open set tries again.
            if (made->valid()) d = std::move(made);
        }
        return d.get();
    }

private:
    std::mutex devicesLock;
    std::array<std::unique_ptr<plat::NamedSemaphore>, kChannels> devices;
};

std::mutex g_lock;
std::shared_ptr<ChannelObjects> g_objects;

std::shared_ptr<ChannelObjects> objects() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_objects;
}

bool inRange(int32_t channel) { return channel >= 1 && channel <= kChannels; }

// The table is shared with other processes: every access is atomic.
std::atomic_ref<int32_t> stopSlot(ChannelObjects& o, int32_t channel) {
    return std::atomic_ref<int32_t>(o.data()->stopRequest[channel - 1]);
}
std::atomic_ref<int32_t> ownerSlot(ChannelObjects& o, int32_t channel) {
    return std::atomic_ref<int32_t>(o.data()->ownerInstance[channel - 1]);
}

// Passes flag 0, so the player's clearing removes the owner only while the slot still holds this
// instance.
void clearOwnerHook(int32_t instance, int32_t channel) { SetChannelOwner(instance, channel, 0); }

}  // namespace

bool OpenChannelObjects() {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_objects) return true;
    auto o = std::make_shared<ChannelObjects>();
    if (!o->valid()) return false;
    g_objects = std::move(o);
    PlayerChannelHooks hooks;
    hooks.stopRequest = GetStopRequest;
    hooks.clearOwner = clearOwnerHook;
    hooks.release = GiveChannelBack;
    SetPlayerChannelHooks(hooks);
    return true;
}

void CloseChannelObjects() {
    // Declared before the lock guard, so it is destroyed after the unlock: the handles are let go
    // outside g_lock, and only once no running call still holds its own copy.
    std::shared_ptr<ChannelObjects> gone;
    std::lock_guard<std::mutex> g(g_lock);
    gone = std::move(g_objects);
}

int32_t SetStopRequest(int32_t value, int32_t channel) {
    auto o = objects();
    if (!o || !inRange(channel) || !o->stopControl.lock()) return 0;
    stopSlot(*o, channel).store(value);
    o->stopControl.unlock();
    return 1;
}

int32_t GetStopRequest(int32_t channel) {
    auto o = objects();
    return o && inRange(channel) ? stopSlot(*o, channel).load() : 0;
}

void SetChannelOwner(int32_t instance, int32_t channel, int32_t flag) {
    auto o = objects();
    if (!o || !inRange(channel)) return;
    if (flag) {
        ownerSlot(*o, channel).store(instance);
    } else {
        // Only the instance's own entry: a speaker that has taken the
        // channel over keeps it.
        int32_t expected = instance;
        // For instance 5, a slot holding 5 becomes 0, while one holding 7 stays 7.
        ownerSlot(*o, channel).compare_exchange_strong(expected, 0);
    }
}

int32_t GetChannelOwner(int32_t channel) {
    auto o = objects();
    return o && inRange(channel) ? ownerSlot(*o, channel).load() : 0;
}

bool TakeChannel(int32_t channel, int32_t timeoutMs) {
    auto o = objects();
    if (!o || !inRange(channel)) return false;
    plat::NamedSemaphore* d = o->device(channel, true);
    return d && d->wait(timeoutMs);
}

void GiveChannelBack(int32_t instance, int32_t channel) {
    auto o = objects();
    if (!o || !inRange(channel)) return;
    SetChannelOwner(instance, channel, 0);
    // A channel never taken here has nothing of ours to give back.
    if (plat::NamedSemaphore* d = o->device(channel, false)) d->release();
}

}  // namespace vcmgr
