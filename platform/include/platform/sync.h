#pragma once
// Machine-wide named objects. They live as files in the runtime folder, so
// processes of one user meet by name, and a lock held by a process that dies
// is released by the kernel with the process.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace plat {

// The runtime folder: VC_RUNTIME_DIR, else $XDG_RUNTIME_DIR/vocantra, else
// /run/user/<uid>/vocantra where the system keeps that folder for the user,
// else /tmp/vocantra-<uid>. Created with mode 0700; refused (empty result, with
// the reason in *why) when it is not a folder owned by this user or when
// other users can write to it.
std::string runtimeDir(std::string* why = nullptr);

// The file that stands for a named object of a kind ("mutex", "event", ...;
// empty: the name alone).
// Names may hold any character; they are escaped into one file name, with
// suffix appended for an object's companion files. Empty, with the reason in
// *why, when there is no runtime folder or the file name would be too long.
std::string objectPath(const std::string& kind, const std::string& name, std::string* why = nullptr,
                       const std::string& suffix = {});

inline constexpr int32_t kWaitForever = -1;

// The CPUs this process may run on (1 when unknown): waiting without
// sleeping is worth it only with another CPU for whom we wait.
int usableCpus();

// One step of a wait without sleeping: tells the CPU that this thread spins.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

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

// A named semaphore of `capacity` units machine-wide. A held unit is a lock
// the kernel gives back when its process dies, so a crashed holder never
// keeps a channel. Every user of one name must give the same capacity; a
// semaphore "created empty and released once" is capacity 1.
class NamedSemaphore {
public:
    NamedSemaphore(const std::string& name, uint32_t capacity);
    ~NamedSemaphore();
    NamedSemaphore(const NamedSemaphore&) = delete;
    NamedSemaphore& operator=(const NamedSemaphore&) = delete;

    bool valid() const { return state_ != nullptr; }
    const std::string& error() const { return error_; }
    // Takes one unit, waiting at most timeoutMs (kWaitForever: no limit).
    bool wait(int32_t timeoutMs = kWaitForever);
    // Gives back one unit this process holds (from any of its threads).
    // False, and nothing changes, when the process holds none: a count is
    // never raised beyond what was taken.
    bool release();

private:
    std::shared_ptr<NamedMutex::State> state_;
    std::string error_;
};

// An event inside one process. A manual-reset event stays set until reset;
// an automatic one lets exactly one wait through per set and is unset again.
class Event {
public:
    enum class Reset { Manual, Automatic };
    explicit Event(bool initiallySet = false, Reset reset = Reset::Manual)
        : set_(initiallySet), automatic_(reset == Reset::Automatic) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    bool isSet() const;
    // True when set, within timeoutMs (kWaitForever: no limit).
    bool wait(int32_t timeoutMs = kWaitForever);

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool set_;
    const bool automatic_;
};

// A lock that the thread holding it may take again (as often as it gives it
// back). Usable with std::lock_guard.
class CriticalSection {
public:
    void enter() { m_.lock(); }
    bool tryEnter() { return m_.try_lock(); }
    void leave() { m_.unlock(); }
    void lock() { enter(); }
    void unlock() { leave(); }

private:
    std::recursive_mutex m_;
};

// A lock of one holder inside a process that any thread may give back (as
// std::binary_semaphore, whose release wakes all sleepers in the kernel
// even when nobody waits; this one enters the kernel only for a waiter).
class BinarySemaphore {
public:
    explicit BinarySemaphore(bool free = true) : free_(free) {}
    BinarySemaphore(const BinarySemaphore&) = delete;
    BinarySemaphore& operator=(const BinarySemaphore&) = delete;

    void acquire() {
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [this] { return free_; });
        free_ = false;
    }
    bool try_acquire() {
        std::lock_guard<std::mutex> g(m_);
        return std::exchange(free_, false);
    }
    template <class Rep, class Period>
    bool try_acquire_for(std::chrono::duration<Rep, Period> d) {
        std::unique_lock<std::mutex> lk(m_);
        if (!cv_.wait_for(lk, d, [this] { return free_; })) return false;
        free_ = false;
        return true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> g(m_);
            free_ = true;
        }
        cv_.notify_one();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool free_;
};

class SharedMemory;

// A machine-wide manual-reset event: a word in named shared memory, woken
// across processes. Like the memory it lives in, it exists while a process
// has it open; one left behind by crashed processes starts unset. Only a set
// that finds it unset with a waiter asleep enters the kernel.
class NamedEvent {
public:
    enum class Open { CreateOrOpen, ExistingOnly };
    // initiallySet applies when this opening brings the event into being.
    explicit NamedEvent(const std::string& name, Open how = Open::CreateOrOpen, bool initiallySet = false);
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    bool valid() const;
    const std::string& error() const { return error_; }
    void set();
    void reset();
    bool isSet() const;
    bool wait(int32_t timeoutMs = kWaitForever);

private:
    std::unique_ptr<SharedMemory> shm_;
    std::string error_;
};

}  // namespace plat
