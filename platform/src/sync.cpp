#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/sync.h"

namespace plat {

namespace {

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

// One per object and process: which units this process holds, and one file
// per unit whose flock stands for the machine-wide hold. Threads of the
// process share it, so they exclude each other through `held`.
struct NamedMutex::State {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> fds;
    std::vector<bool> held;
    // A thread of this process sleeps in the kernel for unit 0 (held by
    // another process); the other threads wait behind it here.
    bool blocked = false;
    // One waiter at a time looks for a release by a thread of this process
    // without sleeping: a hand-off through the condition leaves the unit
    // unused for a whole wake-up.
    bool looking = false;
    std::atomic<uint32_t> inUse{0};  // units held by this process, read without m
    pid_t pid = getpid();
    ~State() {
        for (int fd : fds) close(fd);
    }

    // Tries every unit once without waiting; the caller holds m.
    bool tryUnits() {
        for (size_t i = 0; i < fds.size(); ++i) {
            if (held[i] || (i == 0 && blocked)) continue;
            int rc;
            do rc = flock(fds[i], LOCK_EX | LOCK_NB);
            while (rc != 0 && errno == EINTR);
            if (rc == 0) {
                held[i] = true;
                inUse.fetch_add(1, std::memory_order_relaxed);
                return true;
            }
        }
        return false;
    }

    // A single unit without a deadline. Threads of this process queue on the
    // condition (a release wakes one of them); the one in front sleeps in a
    // blocking flock, which the kernel ends on release by another process
    // or on its death. No polling either way.
    bool acquireBlocking() {
        using clock = std::chrono::steady_clock;
        const auto lookUntil = clock::now() + std::chrono::microseconds(200);
        std::unique_lock<std::mutex> lk(m);
        for (;;) {
            if (tryUnits()) return true;
            if (!held[0] && !blocked) break;
            if (held[0] && !looking && usableCpus() > 1 && clock::now() < lookUntil) {
                looking = true;
                lk.unlock();
                while (inUse.load(std::memory_order_relaxed) != 0 && clock::now() < lookUntil) cpuRelax();
                lk.lock();
                looking = false;
                continue;
            }
            cv.wait(lk);
        }
        blocked = true;
        lk.unlock();
        int rc;
        do rc = flock(fds[0], LOCK_EX);
        while (rc != 0 && errno == EINTR);
        lk.lock();
        blocked = false;
        if (rc == 0) {
            held[0] = true;
            inUse.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
        lk.unlock();
        cv.notify_one();  // the turn passes on
        return false;
    }

    // Takes a free unit. Without a deadline one unit waits in the kernel;
    // otherwise other processes' locks are polled with a short back-off so
    // that the wait can end at its deadline, and a release inside this
    // process wakes the wait at once.
    bool acquire(int32_t timeoutMs) {
        using clock = std::chrono::steady_clock;
        const bool forever = timeoutMs < 0;
        if (forever && fds.size() == 1) return acquireBlocking();
        const auto deadline = clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
        auto pause = std::chrono::microseconds(200);
        std::unique_lock<std::mutex> lk(m);
        for (;;) {
            if (tryUnits()) return true;
            auto now = clock::now();
            if (!forever && now >= deadline) {
                // A wake-up this wait took goes to the next waiter.
                lk.unlock();
                cv.notify_one();
                return false;
            }
            auto until = now + pause;
            if (!forever) until = std::min(until, deadline);
            cv.wait_until(lk, until);
            pause = std::min(pause * 2, std::chrono::microseconds(5000));
        }
    }

    bool release() {
        {
            std::lock_guard<std::mutex> lk(m);
            auto it = std::find(held.rbegin(), held.rend(), true);
            if (it == held.rend()) return false;
            size_t i = held.rend() - it - 1;
            flock(fds[i], LOCK_UN);
            held[i] = false;
            inUse.fetch_sub(1, std::memory_order_relaxed);
        }
        cv.notify_one();
        return true;
    }
};

int usableCpus() {
    static const int n = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    }();
    return n;
}

namespace {

using StatePtr = std::shared_ptr<NamedMutex::State>;

// Opens (or shares with the other objects of this process) the unit files of
// an object. A child process after fork has its own bookkeeping: the
// descriptors it inherited share its parent's locks.
StatePtr openState(const std::string& kind, const std::string& name, uint32_t capacity, std::string& error) {
    static std::mutex tableLock;
    static std::map<std::string, std::weak_ptr<NamedMutex::State>> table;
    if (capacity == 0) {
        error = kind + " \"" + name + "\": capacity 0";
        return nullptr;
    }
    std::vector<std::string> paths;
    for (uint32_t i = 0; i < capacity; ++i) {
        std::string path = objectPath(kind, name, &error, capacity == 1 ? "" : "." + std::to_string(i));
        if (path.empty()) return nullptr;
        paths.push_back(path);
    }
    std::lock_guard<std::mutex> g(tableLock);
    auto& slot = table[paths[0] + "#" + std::to_string(capacity)];
    StatePtr state = slot.lock();
    if (state && state->pid == getpid()) return state;
    state = std::make_shared<NamedMutex::State>();
    for (const std::string& path : paths) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error = kind + " \"" + name + "\": " + path + ": " + strerror(errno);
            return nullptr;
        }
        state->fds.push_back(fd);
        state->held.push_back(false);
    }
    slot = state;
    return state;
}

}  // namespace

NamedMutex::NamedMutex(const std::string& name) { state_ = openState("mutex", name, 1, error_); }

NamedMutex::~NamedMutex() = default;

bool NamedMutex::lock(int32_t timeoutMs) { return state_ && state_->acquire(timeoutMs); }

void NamedMutex::unlock() {
    if (state_) state_->release();
}

NamedSemaphore::NamedSemaphore(const std::string& name, uint32_t capacity) {
    state_ = openState("sem", name, capacity, error_);
}

NamedSemaphore::~NamedSemaphore() = default;

bool NamedSemaphore::wait(int32_t timeoutMs) { return state_ && state_->acquire(timeoutMs); }

bool NamedSemaphore::release() { return state_ && state_->release(); }

}  // namespace plat
