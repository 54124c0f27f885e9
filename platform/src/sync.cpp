#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/shm.h"
#include "platform/spin.h"
#include "platform/sync.h"

namespace plat {

namespace {

// The shared part of a named object: one word per unit naming its holder
// (0: free), so that taking and giving back a unit is one atomic step in
// shared memory and enters the kernel only for someone asleep. A holder is
// a slot of the object's lock file, held by its process as an open-file
// lock on the slot's byte: the kernel drops that lock when the process
// dies, and a waiter that finds a unit's slot unlocked takes the unit back.
// The slot's generation in the holder word keeps a waiter that looked at a
// dead slot from taking a unit its next user holds.
constexpr uint32_t kSlots = 2048;

struct SharedUnits {
    std::atomic<uint32_t> seq;       // raised on each release that finds sleepers; the futex word
    std::atomic<uint32_t> sleepers;  // waiters that may sleep on seq
    std::atomic<uint32_t> generation[kSlots];
    // then the units, as many as the capacity

    static size_t bytes(uint32_t capacity) { return sizeof(SharedUnits) + capacity * sizeof(std::atomic<uint64_t>); }
    std::atomic<uint64_t>* units() { return reinterpret_cast<std::atomic<uint64_t>*>(this + 1); }
};
static_assert(sizeof(SharedUnits) % alignof(std::atomic<uint64_t>) == 0);
static_assert(std::atomic<uint64_t>::is_always_lock_free);

int ofdLock(int fd, int cmd, short type, uint32_t slot, struct flock* out = nullptr) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = slot;
    fl.l_len = 1;
    int rc;
    do rc = fcntl(fd, cmd, &fl);
    while (rc != 0 && errno == EINTR);
    if (out) *out = fl;
    return rc;
}

}  // namespace

// One per object and process: the shared units, this process's slot, and
// which units it holds. Threads of the process share it, so they exclude
// each other through `held`.
struct NamedMutex::State {
    std::mutex m;
    std::condition_variable cv;
    std::unique_ptr<SharedMemory> shm;
    SharedUnits* shared = nullptr;
    std::atomic<uint64_t>* units = nullptr;
    int lockFd = -1;
    uint32_t slot = 0;
    uint64_t me = 0;  // the holder word of this process's units
    std::vector<bool> held;
    // A thread of this process sleeps in the kernel for a release; the
    // other threads wait behind it here.
    bool blocked = false;
    // One waiter at a time looks for a release by a thread of this process
    // without sleeping: a hand-off through the condition leaves the unit
    // unused for a whole wake-up.
    bool looking = false;
    std::atomic<uint32_t> inUse{0};  // units held by this process, read without m
    pid_t pid = getpid();

    ~State() {
        // A process that forked keeps its units when the child's copy goes.
        if (shared && pid == getpid()) {
            bool freed = false;
            for (size_t i = 0; i < held.size(); ++i)
                if (held[i]) {
                    units[i].store(0);
                    freed = true;
                }
            if (freed) wake();
        }
        if (lockFd >= 0) close(lockFd);
    }

    // Claims a slot of the lock file for this process and frees what a dead
    // process left under that slot.
    std::string open(const std::string& lockPath, const std::string& kind, const std::string& name,
                     uint32_t capacity) {
        shm = std::make_unique<SharedMemory>(kind, name, SharedUnits::bytes(capacity),
                                             SharedMemory::Open::CreateOrOpen);
        if (!shm->valid()) return shm->error();
        shared = static_cast<SharedUnits*>(shm->data());
        units = shared->units();
        const std::string what = kind + " \"" + name + "\": " + lockPath + ": ";
        lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFd < 0) return what + strerror(errno);
        const uint32_t first = static_cast<uint32_t>(pid) % kSlots;
        for (uint32_t n = 0; n < kSlots; ++n) {
            const uint32_t s = (first + n) % kSlots;
            if (ofdLock(lockFd, F_OFD_SETLK, F_WRLCK, s) != 0) {
                if (errno == EAGAIN || errno == EACCES) continue;
                return what + strerror(errno);
            }
            slot = s;
            const uint64_t gen = shared->generation[s].fetch_add(1) + 1;
            me = (gen << 32) | (s + 1);
            held.assign(capacity, false);
            bool freed = false;
            for (uint32_t i = 0; i < capacity; ++i) {
                uint64_t v = units[i].load();
                if (v != 0 && static_cast<uint32_t>(v) == s + 1) freed |= units[i].compare_exchange_strong(v, 0);
            }
            if (freed) wake();
            return {};
        }
        return what + "more than " + std::to_string(kSlots) + " processes have it open";
    }

    void wake() {
        if (shared->sleepers.load() == 0) return;
        shared->seq.fetch_add(1);
        syscall(SYS_futex, &shared->seq, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
    }

    // Tries every unit once without waiting; the caller holds m.
    bool tryUnits() {
        for (size_t i = 0; i < held.size(); ++i) {
            if (held[i]) continue;
            uint64_t expected = 0;
            if (units[i].compare_exchange_strong(expected, me)) {
                held[i] = true;
                inUse.fetch_add(1, std::memory_order_relaxed);
                return true;
            }
        }
        return false;
    }

    // Frees the units of processes that died holding them; true when a unit
    // is free now. Asks the kernel only about other processes' units.
    bool reclaimDead() {
        bool any = false;
        for (size_t i = 0; i < held.size(); ++i) {
            if (held[i]) continue;
            uint64_t v = units[i].load();
            if (v == 0) return true;
            const uint32_t s = static_cast<uint32_t>(v) - 1;
            if (s == slot || s >= kSlots) continue;
            struct flock fl{};
            if (ofdLock(lockFd, F_OFD_GETLK, F_WRLCK, s, &fl) != 0 || fl.l_type != F_UNLCK) continue;
            any |= units[i].compare_exchange_strong(v, 0);
        }
        return any;
    }

    // Takes a free unit, waiting at most timeoutMs (negative: no limit).
    // One thread of the process sleeps in the kernel until a release (or,
    // so that a holder's death is seen, a tenth of a second); the others
    // queue on the condition, which a release inside the process wakes.
    bool acquire(int32_t timeoutMs) {
        using clock = std::chrono::steady_clock;
        const bool forever = timeoutMs < 0;
        const auto start = clock::now();
        const auto deadline = start + std::chrono::milliseconds(forever ? 0 : timeoutMs);
        const auto lookUntil = start + std::chrono::microseconds(200);
        std::unique_lock<std::mutex> lk(m);
        for (;;) {
            if (tryUnits()) return true;
            if (!blocked && reclaimDead() && tryUnits()) return true;
            const auto now = clock::now();
            if (!forever && now >= deadline) {
                // A wake-up this wait took goes to the next waiter.
                lk.unlock();
                cv.notify_one();
                return false;
            }
            if (inUse.load(std::memory_order_relaxed) != 0 && !looking && usableCpus() > 1 && now < lookUntil) {
                looking = true;
                lk.unlock();
                const uint32_t was = inUse.load(std::memory_order_relaxed);
                const uint32_t steps = relaxStepsPerUs();
                for (uint32_t i = 1; inUse.load(std::memory_order_relaxed) >= was; ++i) {
                    cpuRelax();
                    if (i % steps == 0 && clock::now() >= lookUntil) break;
                }
                lk.lock();
                looking = false;
                continue;
            }
            if (blocked) {
                if (forever)
                    cv.wait(lk);
                else
                    cv.wait_until(lk, deadline);
                continue;
            }
            blocked = true;
            // Counted before the last look, so that a release from now on
            // wakes; the sleep ends at once when seq moved since it was read.
            const uint32_t seen = shared->seq.load();
            shared->sleepers.fetch_add(1);
            const bool got = tryUnits();
            if (!got) {
                auto slice = std::chrono::nanoseconds(std::chrono::milliseconds(100));
                if (!forever) slice = std::min(slice, std::chrono::nanoseconds(deadline - now));
                timespec ts{static_cast<time_t>(slice.count() / 1000000000), static_cast<long>(slice.count() % 1000000000)};
                lk.unlock();
                syscall(SYS_futex, &shared->seq, FUTEX_WAIT, seen, &ts, nullptr, 0);
                lk.lock();
            }
            shared->sleepers.fetch_sub(1);
            blocked = false;
            // The turn to sleep passes on.
            cv.notify_one();
            if (got) return true;
        }
    }

    bool release() {
        {
            std::lock_guard<std::mutex> lk(m);
            auto it = std::find(held.rbegin(), held.rend(), true);
            if (it == held.rend()) return false;
            size_t i = held.rend() - it - 1;
            units[i].store(0);
            held[i] = false;
            inUse.fetch_sub(1, std::memory_order_relaxed);
        }
        wake();
        cv.notify_one();
        return true;
    }
};

uint32_t relaxStepsPerUs() {
    static const uint32_t n = [] {
        using clock = std::chrono::steady_clock;
        constexpr uint32_t kSteps = 256;
        // The fastest of a few runs: a run cut by preemption counts too
        // few steps, which only makes a wait read the clock more often.
        double best = 0;
        for (int run = 0; run < 3; ++run) {
            const auto t0 = clock::now();
            for (uint32_t i = 0; i < kSteps; ++i) cpuRelax();
            const double us = std::chrono::duration<double, std::micro>(clock::now() - t0).count();
            if (us > 0) best = std::max(best, kSteps / us);
        }
        return static_cast<uint32_t>(std::clamp(best, 1.0, 100000.0));
    }();
    return n;
}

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
    // The name's own file first, so that a name too long says so of itself.
    if (objectPath(kind, name, &error).empty()) return nullptr;
    const std::string path = objectPath(kind, name, &error, ".slots");
    if (path.empty()) return nullptr;
    std::lock_guard<std::mutex> g(tableLock);
    auto& slot = table[path + "#" + std::to_string(capacity)];
    StatePtr state = slot.lock();
    if (state && state->pid == getpid()) return state;
    state = std::make_shared<NamedMutex::State>();
    error = state->open(path, kind, name, capacity);
    if (!error.empty()) return nullptr;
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
