#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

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

// Calls `again` until it returns false, for at most about 0.4 s.
template <class F>
void retryBriefly(F again) {
    auto pause = std::chrono::microseconds(100);
    for (int tries = 0; tries < 12 && again(); ++tries) {
        std::this_thread::sleep_for(pause);
        pause *= 2;
    }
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
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = "lock \"" + name + "\": " + strerror(errno);
        return;
    }
    // A finder holds a shared lock for a moment and leaves no pid: only a
    // holder that wrote its pid makes this fail at once.
    int rc = -1, err = 0;
    pid_t holder = 0;
    retryBriefly([&] {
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
    std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        error_ = "lock \"" + name + "\": " + strerror(errno);
        close(fd);
        return;
    }
    fd_ = fd;
}

ProcessLock::~ProcessLock() {
    if (fd_ < 0) return;
    // Leave no pid behind for a reader that looks before the lock is gone.
    (void)!ftruncate(fd_, 0);
    close(fd_);
}

pid_t findProcess(const std::string& name) {
    std::string path = lockPath(name, nullptr);
    if (path.empty()) return 0;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    pid_t pid = 0;
    // A holder writes its pid just after taking the lock: give it that moment.
    retryBriefly([&] {
        if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
            flock(fd, LOCK_UN);
            return false;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        return (pid = readPid(fd)) <= 0;
    });
    close(fd);
    return pid;
}

}  // namespace plat
