#pragma once
// Machine-wide named objects. They live as files in the runtime folder, so
// processes of one user meet by name, and a lock held by a process that dies
// is released by the kernel with the process.
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

// The runtime folder: VC_RUNTIME_DIR, else $XDG_RUNTIME_DIR/vocantra, else
// /tmp/vocantra-<uid>. Created with mode 0700; refused (empty result, with
// the reason in *why) when it is not a folder owned by this user or when
// other users can write to it.
std::string runtimeDir(std::string* why = nullptr);

// The file that stands for a named object of a kind ("mutex", "event", ...).
// Names may hold any character; they are escaped into one file name, with
// suffix appended for an object's companion files. Empty, with the reason in
// *why, when there is no runtime folder or the file name would be too long.
std::string objectPath(const std::string& kind, const std::string& name, std::string* why = nullptr,
                       const std::string& suffix = {});

inline constexpr int32_t kWaitForever = -1;

// A named lock with one holder machine-wide. Threads of one process exclude
// each other too, and the holder may be released by another thread than the
// one that took it (as the one-holder semaphores need).
class NamedMutex {
public:
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool valid() const { return state_ != nullptr; }
    const std::string& error() const { return error_; }
    // Waits at most timeoutMs (kWaitForever: no limit); true when taken.
    bool lock(int32_t timeoutMs = kWaitForever);
    bool tryLock() { return lock(0); }
    void unlock();

    struct State;

private:
    std::shared_ptr<State> state_;
    std::string error_;
};

}  // namespace plat
