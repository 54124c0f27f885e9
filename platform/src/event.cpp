#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

#include "platform/shm.h"
#include "platform/sync.h"

namespace plat {

void Event::set() {
    {
        std::lock_guard<std::mutex> g(m_);
        set_ = true;
    }
    if (automatic_)
        cv_.notify_one();
    else
        cv_.notify_all();
}

void Event::reset() {
    std::lock_guard<std::mutex> g(m_);
    set_ = false;
}

bool Event::isSet() const {
    std::lock_guard<std::mutex> g(m_);
    return set_;
}

bool Event::wait(int32_t timeoutMs) {
    std::unique_lock<std::mutex> lk(m_);
    if (timeoutMs < 0)
        cv_.wait(lk, [&] { return set_; });
    else if (!cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return set_; }))
        return false;
    if (automatic_) set_ = false;  // this wait takes the signal
    return true;
}

namespace {

// The event's word: bit 0 set, the bits above it the number of waiters that
// may sleep on it. A set wakes only when it changes the word from unset and
// someone waits, so a set while set, or with nobody waiting, stays out of
// the kernel. The futex is not process-private: the kernel matches waiters
// by the mapped file, across processes.
constexpr uint32_t kSetBit = 1;
constexpr uint32_t kOneWaiter = 2;

std::atomic_ref<uint32_t> word(const SharedMemory& shm) { return std::atomic_ref<uint32_t>(*static_cast<uint32_t*>(shm.data())); }

}  // namespace

NamedEvent::NamedEvent(const std::string& name, Open how, bool initiallySet)
    : shm_(std::make_unique<SharedMemory>("event", name, sizeof(uint32_t),
                                          how == Open::ExistingOnly ? SharedMemory::Open::ExistingOnly
                                                                    : SharedMemory::Open::CreateOrOpen)) {
    if (!shm_->valid()) {
        error_ = shm_->error();
        return;
    }
    if (shm_->created() && initiallySet) set();
}

NamedEvent::~NamedEvent() = default;

bool NamedEvent::valid() const { return shm_->valid(); }

void NamedEvent::set() {
    if (!valid()) return;
    const uint32_t before = word(*shm_).fetch_or(kSetBit);
    if ((before & kSetBit) == 0 && before >= kOneWaiter)
        syscall(SYS_futex, shm_->data(), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void NamedEvent::reset() {
    if (valid()) word(*shm_).fetch_and(~kSetBit);
}

bool NamedEvent::isSet() const { return valid() && (word(*shm_).load() & kSetBit) != 0; }

bool NamedEvent::wait(int32_t timeoutMs) {
    if (!valid()) return false;
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    std::atomic_ref<uint32_t> w = word(*shm_);
    for (;;) {
        if ((w.load() & kSetBit) != 0) return true;
        timespec ts{};
        timespec* limit = nullptr;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - clock::now()).count();
            if (left <= 0) return false;
            ts.tv_sec = static_cast<time_t>(left / 1000000000);
            ts.tv_nsec = static_cast<long>(left % 1000000000);
            limit = &ts;
        }
        // Counted before sleeping, so that a set from now on wakes. The sleep
        // happens only while the word is what this waiter saw; a set or
        // another waiter coming in between returns at once.
        const uint32_t seen = w.fetch_add(kOneWaiter) + kOneWaiter;
        if ((seen & kSetBit) == 0) syscall(SYS_futex, shm_->data(), FUTEX_WAIT, seen, limit, nullptr, 0);
        w.fetch_sub(kOneWaiter);
    }
}

}  // namespace plat
