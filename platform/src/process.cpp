#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "platform/path_walk.h"
#include "platform/sync.h"

extern char** environ;

namespace plat {

bool splitCommandLine(const std::string& line, std::vector<std::string>& args, std::string* why) {
    args.clear();
    std::string arg;
    bool inArg = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inArg = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inArg) args.push_back(arg);
            arg.clear();
            inArg = false;
        } else {
            arg.push_back(c);
            inArg = true;
        }
    }
    if (quoted) {
        if (why) *why = "command line \"" + line + "\": unmatched quote";
        return false;
    }
    if (inArg) args.push_back(arg);
    return true;
}

pid_t spawnDetached(const std::string& commandLine, std::string* why) {
    std::vector<std::string> args;
    if (!splitCommandLine(commandLine, args, why)) return -1;
    auto fail = [&](const std::string& msg) {
        if (why) *why = "command line \"" + commandLine + "\": " + msg;
        return pid_t(-1);
    };
    if (args.empty()) return fail("no program");
    // A relative name would be looked up where the starter happens to run.
    if (args[0].empty() || args[0][0] != '/') return fail("the program must be named by an absolute path");
    // It runs with our rights: only a program nobody but root and we can change.
    if (std::string untrusted = untrustedCode(args[0], "not started"); !untrusted.empty()) return fail(untrusted);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    // A fresh session, no blocked signals, and default actions for the
    // signals a starter commonly ignores or catches.
    sigset_t none, deflt;
    sigemptyset(&none);
    sigemptyset(&deflt);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&deflt, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &deflt);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return fail(args[0] + ": " + strerror(rc));
    return pid;
}

bool reapProcess(pid_t pid, int32_t timeoutMs, int* exitCode) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(std::max<int32_t>(timeoutMs, 0));
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (r == pid) {
            if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
        if (r < 0 && errno != EINTR) return false;
        if (r == 0 && clock::now() >= deadline) return false;
        // There is no waitpid with a time-out: poll with a short back-off.
        if (r == 0) std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
}

namespace {

std::string lockPath(const std::string& name, std::string* why) { return objectPath("", name, why, ".lock"); }

// Calls `again` until it returns false, for at most about `limit`.
template <class F>
void retryFor(std::chrono::milliseconds limit, F again) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto pause = std::chrono::microseconds(100);
    while (again() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
}
constexpr std::chrono::milliseconds kBrief{400};
// Finders and sweepers hold a lock for a moment each, but many clients
// starting at once can hand it on among themselves for longer than a moment.
constexpr std::chrono::milliseconds kPassers{5000};

// Whether fd is still the file at path (not one removed or replaced).
bool sameFile(int fd, const std::string& path) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

pid_t readPid(int fd) {
    char buf[32] = {};
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    long v = 0;
    for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) {
        v = v * 10 + (buf[i] - '0');
        if (v > INT32_MAX) return 0;
    }
    return static_cast<pid_t>(v);
}

}  // namespace

ProcessLock::ProcessLock(const std::string& name) {
    std::string path = lockPath(name, &error_);
    if (path.empty()) return;
    // The file goes with its holder (or a sweep): a lock taken on a file
    // that was removed meanwhile is no lock, and is taken again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error_ = "lock \"" + name + "\": " + strerror(errno);
            return;
        }
        // A finder holds a shared lock for a moment and leaves no pid: only a
        // holder that wrote its pid makes this fail at once.
        int rc = -1, err = 0;
        pid_t holder = 0;
        retryFor(kPassers, [&] {
            if ((rc = flock(fd, LOCK_EX | LOCK_NB)) == 0) return false;
            err = errno;
            if (err != EWOULDBLOCK && err != EINTR) return false;
            return err != EWOULDBLOCK || (holder = readPid(fd)) <= 0;
        });
        if (rc != 0) {
            error_ = "lock \"" + name + "\": " +
                     (err == EWOULDBLOCK ? "held by process " + std::to_string(holder) : std::string(strerror(err)));
            close(fd);
            return;
        }
        if (!sameFile(fd, path)) {
            close(fd);
            continue;
        }
        std::string pid = std::to_string(getpid()) + "\n";
        if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
            error_ = "lock \"" + name + "\": " + strerror(errno);
            close(fd);
            return;
        }
        fd_ = fd;
        path_ = path;
        return;
    }
    error_ = "lock \"" + name + "\": its file keeps being removed";
}

ProcessLock::~ProcessLock() {
    if (fd_ < 0) return;
    // Leave no pid behind for a reader that looks before the lock is gone,
    // and no file: it is removed while still held.
    (void)!ftruncate(fd_, 0);
    if (sameFile(fd_, path_)) unlink(path_.c_str());
    close(fd_);
}

bool ProcessLock::setNote(const std::string& note) {
    if (fd_ < 0 || note.find('\n') != std::string::npos) return false;
    const std::string text = std::to_string(getpid()) + "\n" + note + "\n";
    return ftruncate(fd_, 0) == 0 && pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

pid_t findProcess(const std::string& name, std::string* note) {
    if (note) note->clear();
    std::string path = lockPath(name, nullptr);
    if (path.empty()) return 0;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    pid_t pid = 0;
    // A holder writes its pid just after taking the lock: give it that moment.
    retryFor(kBrief, [&] {
        if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
            flock(fd, LOCK_UN);
            return false;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        return (pid = readPid(fd)) <= 0;
    });
    if (pid > 0 && note) {
        char buf[4096];
        const ssize_t n = pread(fd, buf, sizeof buf, 0);
        const std::string text(buf, n > 0 ? static_cast<size_t>(n) : 0);
        const size_t from = text.find('\n');
        const size_t to = from == std::string::npos ? from : text.find('\n', from + 1);
        if (to != std::string::npos) *note = text.substr(from + 1, to - from - 1);
    }
    close(fd);
    return pid;
}

int sweepProcessLocks(const std::string& prefix) {
    const std::string dir = runtimeDir();
    if (dir.empty() || prefix.empty()) return 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    const std::string suffix = ".lock";
    while (dirent* e = readdir(d)) {
        const std::string file = e->d_name;
        if (file.size() <= prefix.size() + suffix.size() || file.compare(0, prefix.size(), prefix) != 0 ||
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string path = dir + "/" + file;
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        // Only a file no process holds (nor is just looking at) goes; one
        // being taken is taken again by its taker (see the constructor).
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, path) && unlink(path.c_str()) == 0) ++removed;
        close(fd);
    }
    closedir(d);
    return removed;
}

}  // namespace plat
