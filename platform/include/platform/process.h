#pragma once
// Starting a program detached from its starter, and finding a running
// program by the lock it holds in the runtime folder.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Splits a command line into arguments: blanks separate, double quotes group
// (and are dropped). Nothing else is special: no shell, no variables, no
// globbing. False, with the reason in *why, on an unmatched quote.
bool splitCommandLine(const std::string& line, std::vector<std::string>& args, std::string* why = nullptr);

// Starts the program of a command line in a session of its own, with its
// standard streams on /dev/null and no other descriptor of ours. The program
// must be named by an absolute path. Returns its pid, or -1 with the reason
// in *why. The starter reaps it (reapProcess): a program meant to outlive its
// starter forks itself away and its first process exits.
pid_t spawnDetached(const std::string& commandLine, std::string* why = nullptr);

// Waits at most timeoutMs for a child to end and reaps it. True, with its
// exit code in *exitCode (128 + signal when killed), when it ended.
bool reapProcess(pid_t pid, int32_t timeoutMs, int* exitCode = nullptr);

// An exclusive lock on "<name>.lock" in the runtime folder, holding this
// process's pid, kept while the object lives; the file is removed with it.
// Take it in the process that stays: a fork shares it, and the file names
// the process that took it.
class ProcessLock {
public:
    explicit ProcessLock(const std::string& name);
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    // False when another process holds it (error() names its pid) or the
    // file could not be used.
    bool held() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    // One line of text (no newline) for the finders, after the pid.
    bool setNote(const std::string& note);

private:
    int fd_ = -1;
    std::string path_;
    std::string error_;
};

// The pid of the live process holding ProcessLock(name), or 0 when none
// does; a file left by a crashed holder counts as none. *note gets the
// holder's note (empty when it has none).
pid_t findProcess(const std::string& name, std::string* note = nullptr);

// Removes the files "<prefix>...lock" of the runtime folder that no live
// process holds (left by holders that crashed); how many went.
int sweepProcessLocks(const std::string& prefix);

}  // namespace plat
