#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/sync.h"

namespace plat {

// One per object name and process: the in-process holder flag and the file
// whose flock stands for the machine-wide hold.
struct NamedMutex::State {
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    int fd = -1;
    ~State() {
        if (fd >= 0) close(fd);
    }
};

namespace {

std::mutex g_tableLock;
std::map<std::string, std::weak_ptr<NamedMutex::State>>& table() {
    static std::map<std::string, std::weak_ptr<NamedMutex::State>> t;
    return t;
}

}  // namespace

NamedMutex::NamedMutex(const std::string& name) {
    std::string path = objectPath("mutex", name, &error_);
    if (path.empty()) return;
    std::lock_guard<std::mutex> g(g_tableLock);
    auto& slot = table()[path];
    state_ = slot.lock();
    if (state_) return;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = path + ": " + strerror(errno);
        return;
    }
    state_ = std::make_shared<State>();
    state_->fd = fd;
    slot = state_;
}

NamedMutex::~NamedMutex() = default;

bool NamedMutex::lock(int32_t timeoutMs) {
    if (!state_) return false;
    using clock = std::chrono::steady_clock;
    const bool forever = timeoutMs < 0;
    const auto deadline = clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    State& s = *state_;
    {
        std::unique_lock<std::mutex> lk(s.m);
        if (forever) {
            s.cv.wait(lk, [&] { return !s.held; });
        } else if (!s.cv.wait_until(lk, deadline, [&] { return !s.held; })) {
            return false;
        }
        s.held = true;
    }
    // Another process may hold it: poll the flock with a short back-off, so
    // that the wait can end at its deadline.
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (flock(s.fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (!forever && clock::now() >= deadline) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
    {
        std::lock_guard<std::mutex> lk(s.m);
        s.held = false;
    }
    s.cv.notify_one();
    return false;
}

void NamedMutex::unlock() {
    if (!state_) return;
    State& s = *state_;
    {
        std::lock_guard<std::mutex> lk(s.m);
        if (!s.held) return;
        flock(s.fd, LOCK_UN);
        s.held = false;
    }
    s.cv.notify_one();
}

}  // namespace plat
