#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/sync.h"

namespace plat {

// One per object and process: which units this process holds, and one file
// per unit whose flock stands for the machine-wide hold. Threads of the
// process share it, so they exclude each other through `held`.
struct NamedMutex::State {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> fds;
    std::vector<bool> held;
    std::vector<std::string> paths;
    pid_t pid = getpid();
    ~State() {
        for (int fd : fds) close(fd);
    }

    // Tries every unit once without waiting; the caller holds m.
    bool tryUnits() {
        for (size_t i = 0; i < fds.size(); ++i) {
            if (held[i]) continue;
            int rc;
            do rc = flock(fds[i], LOCK_EX | LOCK_NB);
            while (rc != 0 && errno == EINTR);
            if (rc == 0) {
                held[i] = true;
                return true;
            }
        }
        return false;
    }

    // A single unit without a deadline: the wait is a blocking flock on a
    // description of its own, so it sleeps in the kernel whoever holds the
    // unit (this process's other threads included) and the kernel wakes it
    // on release or on the holder's death. That description then stands for
    // the hold, so any thread of the process can give it back. -1 when the
    // file cannot be opened again: the caller polls instead.
    int acquireBlocking() {
        {
            std::lock_guard<std::mutex> lk(m);
            if (tryUnits()) return 1;
        }
        const int fd = open(paths[0].c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return -1;
        int rc;
        do rc = flock(fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            close(fd);
            return 0;
        }
        std::lock_guard<std::mutex> lk(m);
        if (held[0]) {  // the file was replaced under the old description
            close(fd);
            return -1;
        }
        close(fds[0]);
        fds[0] = fd;
        held[0] = true;
        return 1;
    }

    // Takes a free unit. Without a deadline one unit waits in the kernel;
    // otherwise other processes' locks are polled with a short back-off so
    // that the wait can end at its deadline, and a release inside this
    // process wakes the wait at once.
    bool acquire(int32_t timeoutMs) {
        using clock = std::chrono::steady_clock;
        const bool forever = timeoutMs < 0;
        if (forever && fds.size() == 1) {
            if (const int r = acquireBlocking(); r >= 0) return r == 1;
        }
        const auto deadline = clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
        auto pause = std::chrono::microseconds(200);
        std::unique_lock<std::mutex> lk(m);
        for (;;) {
            if (tryUnits()) return true;
            auto now = clock::now();
            if (!forever && now >= deadline) return false;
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
        }
        cv.notify_all();
        return true;
    }
};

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
        state->paths.push_back(path);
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
