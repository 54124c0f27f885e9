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

// The event's word: 0 unset, 1 set. The futex is not process-private: the
// kernel matches waiters by the mapped file, across processes.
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
    word(*shm_).store(1);
    syscall(SYS_futex, shm_->data(), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void NamedEvent::reset() {
    if (valid()) word(*shm_).store(0);
}

bool NamedEvent::isSet() const { return valid() && word(*shm_).load() != 0; }

bool NamedEvent::wait(int32_t timeoutMs) {
    if (!valid()) return false;
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (word(*shm_).load() != 0) return true;
        timespec ts{};
        timespec* limit = nullptr;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - clock::now()).count();
            if (left <= 0) return false;
            ts.tv_sec = static_cast<time_t>(left / 1000000000);
            ts.tv_nsec = static_cast<long>(left % 1000000000);
            limit = &ts;
        }
        // Sleeps only while the word is still 0; a set in between returns at once.
        syscall(SYS_futex, shm_->data(), FUTEX_WAIT, 0, limit, nullptr, 0);
    }
}

}  // namespace plat
