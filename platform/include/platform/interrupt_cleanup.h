#pragma once
// Files a process is writing that must not outlive it when a signal ends
// it: each is named here while it is written, and a signal whose default
// action would end the process removes them first, then ends the process
// as that signal does. Only signals left at their default are taken (a
// program's own handler, or an ignored signal, stays as it is), and only
// files of the process that named them are removed (a forked child leaves
// its parent's alone). Header only, as replacing_file.h, which uses it.
#include <dlfcn.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace plat {

class InterruptCleanup {
public:
    // Names a file to remove; a handle for forget(), or -1 when every slot
    // is taken (the file is then not removed on a signal).
    static int remember(const char* path) {
        return fill(reserve(), path);
    }

    // A slot taken before the file is made, named by fill() once it is: a
    // signal that arrives on another thread meanwhile waits for the name
    // rather than end the process with the new file left behind. The
    // making thread must block signals (Hold) from reserve() to fill().
    static int reserve() {
        install();
        for (int i = 0; i < kSlots; ++i) {
            Slot& s = slots()[i];
            int expected = kFree;
            if (!s.state.compare_exchange_strong(expected, kFilling)) continue;
            // The process is ending on a signal that has already removed
            // its files: no new one may be made before it is gone.
            if (ending().load()) {
                s.state.store(kFree);
                for (;;) pause();
            }
            s.pid = getpid();
            s.state.store(kReserved);
            return i;
        }
        return -1;
    }
    // The file of a reserved slot, made: the handle, or -1 when the path
    // is too long (the slot is then freed).
    static int fill(int handle, const char* path) {
        if (handle < 0 || handle >= kSlots) return -1;
        Slot& s = slots()[handle];
        if (!path || std::strlen(path) >= kPathRoom) {
            s.state.store(kFree);
            return -1;
        }
        std::strcpy(s.path, path);
        s.state.store(kLive);
        return handle;
    }

    // Every file a ReplacingFile of this module writes is named here, not
    // only those asked for: for programs, whose signals are their own.
    static void coverEveryFile() { everyFile().store(true); }
    static bool coversEveryFile() { return everyFile().load(); }

    // The file is in place or gone: nothing to remove any more.
    static void forget(int handle) {
        if (handle >= 0 && handle < kSlots) slots()[handle].state.store(kFree);
    }

    // Signals blocked on the calling thread for as long as the object
    // lives: a file made and named meanwhile is never left between the two.
    class Hold {
    public:
        Hold() {
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, &before_);
        }
        ~Hold() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        sigset_t before_;
    };

private:
    static constexpr int kSlots = 32;
    static constexpr size_t kPathRoom = 4096;
    enum { kFree = 0, kFilling = 1, kReserved = 2, kLive = 3 };
    struct Slot {
        std::atomic<int> state{kFree};
        pid_t pid = 0;
        char path[kPathRoom];
    };
    static std::atomic<bool>& everyFile() {
        static std::atomic<bool> on{false};
        return on;
    }
    static std::atomic<bool>& ending() {
        static std::atomic<bool> on{false};
        return on;
    }
    static Slot* slots() {
        static Slot table[kSlots];
        return table;
    }

    // Every signal whose default action ends the process (the real-time
    // ones besides).
    static const int* endingSignals(int* count) {
        static const int list[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                                   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,  SIGPWR,    SIGSTKFLT, SIGABRT,
                                   SIGTRAP, SIGSYS,  SIGBUS,  SIGFPE,  SIGILL,  SIGSEGV};
        *count = static_cast<int>(sizeof list / sizeof list[0]);
        return list;
    }

    static void onSignal(int sig) {
        const int saved = errno;
        const pid_t me = getpid();
        ending().store(true);
        // A file being made on another thread is waited for (a second at
        // most: a slot a forked child inherited mid-way is never filled).
        timespec start {}, now {};
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (int i = 0; i < kSlots; ++i) {
            Slot& s = slots()[i];
            for (;;) {
                const int state = s.state.load();
                if (state != kFilling && !(state == kReserved && s.pid == me)) break;
                clock_gettime(CLOCK_MONOTONIC, &now);
                if (now.tv_sec - start.tv_sec > 1) break;
            }
        }
        for (int i = 0; i < kSlots; ++i) {
            Slot& s = slots()[i];
            if (s.state.load() == kLive && s.pid == me) ::unlink(s.path);
        }
        signal(sig, SIG_DFL);
        raise(sig);
        errno = saved;
    }

    static void take(int sig) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL || (now.sa_flags & SA_SIGINFO)) return;
        struct sigaction mine {};
        mine.sa_handler = &InterruptCleanup::onSignal;
        sigemptyset(&mine.sa_mask);
        mine.sa_flags = SA_RESTART;
        sigaction(sig, &mine, nullptr);
    }

    static void install() {
        static std::once_flag once;
        std::call_once(once, [] {
            // A module that set a handler must stay loaded as long as the
            // handler can run.
            Dl_info info {};
            if (dladdr(reinterpret_cast<void*>(&InterruptCleanup::onSignal), &info) && info.dli_fname)
                if (void* self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(self);
            int n = 0;
            const int* list = endingSignals(&n);
            for (int i = 0; i < n; ++i) take(list[i]);
            for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) take(sig);
        });
    }
};

}  // namespace plat
