#pragma once
// A forked child for tests across processes: it runs a function, tells the
// test through a pipe when it has reached a point, and ends with the
// function's result (or lives on, paused, until killed).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace vctest {

class Child {
public:
    // fn gets `tell`, which sends one byte to the test.
    explicit Child(const std::function<int(const std::function<void(char)>& tell)>& fn) {
        int p[2];
        if (pipe(p) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(p[0]);
            int rc = fn([&](char c) { (void)!write(p[1], &c, 1); });
            _exit(rc);
        }
        close(p[1]);
        fd_ = p[0];
    }
    ~Child() {
        if (pid_ > 0) kill();
        if (fd_ >= 0) close(fd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The next byte the child tells; 0 when it ended without telling.
    char heard() {
        char c = 0;
        return read(fd_, &c, 1) == 1 ? c : 0;
    }
    // Waits for the child to end; its exit code, or -1.
    int wait() {
        int status = 0;
        pid_t pid = pid_;
        pid_ = -1;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Ends it with SIGKILL and reaps it, so whatever the kernel gives back is back.
    void kill() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        wait();
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

// For a child that must stay alive holding something.
[[noreturn]] inline void pauseForever() {
    for (;;) pause();
}

}  // namespace vctest
