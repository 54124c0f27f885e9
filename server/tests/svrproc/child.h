#pragma once
// Programs the server tests run as processes of their own: the server and
// the test client, talked to through pipes, killed when a test ends early.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace svrtest {

// Generous: sanitizer builds on a loaded machine are slow, and no test waits
// this long when things work.
inline constexpr int32_t kPatienceMs = 120000;

class Child {
public:
    // Runs the program with its arguments; standard input and output are
    // pipes of ours, standard error is the test's.
    explicit Child(std::vector<std::string> argv) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execv(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Child() {
        if (in_ >= 0) close(in_);
        if (out_ >= 0) close(out_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            plat::reapProcess(pid_, kPatienceMs);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // Sends one command line and returns the answer line ("<eof>" when the
    // child ended, "<timeout>" when it did not answer).
    std::string ask(const std::string& command) {
        const std::string line = command + "\n";
        if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "<eof>";
        return readLine();
    }
    // The next line of its output ("<eof>", "<timeout>" as for ask).
    std::string readLine() {
        std::string answer;
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, kPatienceMs) <= 0) return "<timeout>";
            char c;
            if (read(out_, &c, 1) != 1) return "<eof>";
            if (c == '\n') return answer;
            answer += c;
        }
    }
    // Closes its standard input (a client then ends).
    void endInput() {
        if (in_ >= 0) close(in_);
        in_ = -1;
    }
    // The exit code (128 + signal when killed), -1 when it did not end in time.
    int wait(int32_t timeoutMs = kPatienceMs) {
        int code = -1;
        if (!plat::reapProcess(pid_, timeoutMs, &code)) return -1;
        reaped_ = true;
        return code;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    bool reaped_ = false;
};

inline std::string serverPath() { return std::string(VC_BIN_DIR) + "/VCSVR10"; }
inline std::string clientPath() { return std::string(VC_TEST_DIR) + "/svrclient"; }

}  // namespace svrtest
