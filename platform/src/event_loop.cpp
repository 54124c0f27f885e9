/*
 * Runs callbacks posted from any thread and periodic timers on one thread, sleeping in poll on an
 * eventfd that other threads and a signal handler write to wake it. post, setTimer, quit and wake
 * change state under the Impl mutex and then write the eventfd. run calls runPending over and
 * over: it empties the eventfd, handles a pending close signal, runs the batch of posted work and
 * then the due timers, and finally polls until the next timer is due. catchCloseSignals sends
 * SIGTERM and SIGINT to one loop at a time through process-wide globals, and that loop's
 * destructor puts the earlier handlers back.
 */
#include "platform/event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

namespace plat {

namespace {

// Signal handlers may only touch these: a flag and the owning loop's wake
// descriptor.
volatile sig_atomic_t g_closePending = 0;
// Stored under g_signalOwnerLock but read without it by the handler and by runPending, hence
// atomic; -1 means no loop owns the signals.
std::atomic<int> g_closeFd{-1};
std::mutex g_signalOwnerLock;
// Only ever compared, never dereferenced: it tells which loop installed the handler.
EventLoop::Impl* g_signalOwner = nullptr;
// The handlers in place before the first loop took over; only the owner's destructor restores
// them.
struct sigaction g_oldTerm, g_oldInt;

// Does only async-signal-safe work: set the flag, write the owner's eventfd, and put errno back so
// the interrupted code never sees an errno set by write.
void onCloseSignal(int) {
    int saved = errno;
    g_closePending = 1;
    int fd = g_closeFd.load();
    if (fd >= 0) {
        uint64_t one = 1;
        (void)!write(fd, &one, sizeof one);
    }
    errno = saved;
}

// The default clock gives monotonic milliseconds, so timers are unaffected by changes to
// wall-clock time.
int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

struct EventLoop::Impl {
    // due is an absolute time on the loop's clock, and period is at least 1 ms.
    struct Timer {
        uint32_t period = 0;
        int64_t due = 0;
        uint64_t generation = 0;
        // Shared so runPending can call it outside the mutex even if the timer is killed or
        // replaced while the call runs.
        std::shared_ptr<std::function<void()>> fn;
    };

    Clock clock;
    // True only when no clock was given; run then trusts its computed poll timeout instead of
    // capping it at 10 ms.
    bool realClock = false;
    int wakeFd = -1;
    mutable std::mutex m;
    std::deque<std::function<void()>> posted;
    // Ordered by id, which makes timers due at the same time fire in id order.
    std::map<uint32_t, Timer> timers;
    uint64_t nextGeneration = 1;
    bool quit = false;
    int code = 0;
    std::function<void()> onClose;

    void signalWake() {
        uint64_t one = 1;
        (void)!write(wakeFd, &one, sizeof one);
    }
    // One eventfd read returns the whole counter and resets it, so a single read absorbs any
    // number of wakes; on an empty counter the non-blocking read just fails.
    void drainWake() {
        uint64_t n;
        (void)!read(wakeFd, &n, sizeof n);
    }
};

EventLoop::EventLoop(Clock clock) : impl_(std::make_unique<Impl>()) {
    impl_->realClock = !clock;
    impl_->clock = clock ? std::move(clock) : Clock(steadyMs);
    // Non-blocking, so drainWake never stalls when nothing was written; close-on-exec keeps it out
    // of child processes.
    impl_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl_->wakeFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

EventLoop::~EventLoop() {
    {
        std::lock_guard<std::mutex> g(g_signalOwnerLock);
        // Only the owning loop restores the old handlers; g_closeFd drops to -1 first, so a signal
        // arriving now no longer writes the descriptor closed below.
        if (g_signalOwner == impl_.get()) {
            g_closeFd.store(-1);
            sigaction(SIGTERM, &g_oldTerm, nullptr);
            sigaction(SIGINT, &g_oldInt, nullptr);
            g_signalOwner = nullptr;
            g_closePending = 0;
        }
    }
    close(impl_->wakeFd);
}

void EventLoop::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> g(impl_->m);
        impl_->posted.push_back(std::move(fn));
    }
    // Written after the lock is released; the loop takes the lock to collect the work.
    impl_->signalWake();
}

void EventLoop::setTimer(uint32_t id, uint32_t periodMs, std::function<void()> fn) {
    // A zero period would spin the loop; the shortest period is one tick.
    if (periodMs == 0) periodMs = 1;
    // Read outside the lock; an id set again replaces its callback and restarts its period from
    // now.
    int64_t now = impl_->clock();
    {
        std::lock_guard<std::mutex> g(impl_->m);
        Impl::Timer& t = impl_->timers[id];
        t.period = periodMs;
        t.due = now + periodMs;
        t.generation = impl_->nextGeneration++;
        t.fn = std::make_shared<std::function<void()>>(std::move(fn));
    }
    // Wakes the loop so run works out its poll timeout again for the new due time.
    impl_->signalWake();
}

// No wake is needed: a loop polling with an old timeout only wakes early and finds nothing due.
void EventLoop::killTimer(uint32_t id) {
    std::lock_guard<std::mutex> g(impl_->m);
    impl_->timers.erase(id);
}

void EventLoop::quit(int code) {
    {
        std::lock_guard<std::mutex> g(impl_->m);
        // Only the first quit code is kept; later calls still wake the loop.
        if (!impl_->quit) {
            impl_->quit = true;
            impl_->code = code;
        }
    }
    impl_->signalWake();
}

bool EventLoop::quitting() const {
    std::lock_guard<std::mutex> g(impl_->m);
    return impl_->quit;
}

void EventLoop::wake() { impl_->signalWake(); }

void EventLoop::setCloseHandler(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(impl_->m);
    impl_->onClose = std::move(fn);
}

void EventLoop::catchCloseSignals() {
    std::lock_guard<std::mutex> g(g_signalOwnerLock);
    // A loop that already owns the signals changes nothing.
    if (g_signalOwner == impl_.get()) return;
    struct sigaction sa{};
    sa.sa_handler = onCloseSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets interrupted system calls that the kernel can restart continue instead of
    // failing with EINTR.
    sa.sa_flags = SA_RESTART;
    if (g_signalOwner) {
        // Another loop had them: take them over, keeping the first saved handlers.
        g_closeFd.store(impl_->wakeFd);
    } else {
        g_closeFd.store(impl_->wakeFd);
        sigaction(SIGTERM, &sa, &g_oldTerm);
        sigaction(SIGINT, &sa, &g_oldInt);
    }
    g_signalOwner = impl_.get();
}

bool EventLoop::runPending() {
    Impl& s = *impl_;
    // Emptied first, so any wake written from here on makes the next poll return at once.
    s.drainWake();
    // The flag is shared by all loops; only the loop whose descriptor the handler writes consumes
    // it.
    if (g_closePending && g_closeFd.load() == s.wakeFd) {
        g_closePending = 0;
        std::function<void()> onClose;
        {
            std::lock_guard<std::mutex> g(s.m);
            // Copied out so the close handler can itself call setCloseHandler or post without
            // deadlocking on m.
            onClose = s.onClose;
        }
        // Without a handler, closing ends the loop as closing a window would.
        if (onClose) onClose();
        else quit(0);
    }

    // Work posted while this pass runs waits for the next pass, so a callback
    // that posts again cannot starve the timers.
    std::deque<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> g(s.m);
        if (s.quit) return false;
        work.swap(s.posted);
    }
    for (size_t i = 0; i < work.size(); ++i) {
        if (work[i]) work[i]();
        // A quit from inside a callback stops the pass right after that callback.
        if (quitting()) {
            // What was not run yet stays queued in order.
            std::lock_guard<std::mutex> g(s.m);
            // Put back at the front, so it runs before anything those callbacks posted.
            s.posted.insert(s.posted.begin(), std::make_move_iterator(work.begin() + i + 1),
                            std::make_move_iterator(work.end()));
            return false;
        }
    }

    int64_t now = s.clock();
    std::vector<std::pair<int64_t, uint32_t>> due;
    {
        std::lock_guard<std::mutex> g(s.m);
        // Only collected under the lock; callbacks run later without it.
        for (auto& [id, t] : s.timers)
            if (t.due <= now) due.emplace_back(t.due, id);
    }
    // Sorted by due time and then by id, so the most overdue timer fires first.
    std::sort(due.begin(), due.end());
    for (auto& [when, id] : due) {
        std::shared_ptr<std::function<void()>> fn;
        {
            std::lock_guard<std::mutex> g(s.m);
            auto it = s.timers.find(id);
            // Killed or set again by an earlier callback of this pass.
            if (it == s.timers.end() || it->second.due != when) continue;
            // Periods missed while the loop was busy fire once, not in a burst.
            it->second.due = now + it->second.period;
            fn = it->second.fn;
        }
        // Called outside the lock, so the callback may set or kill any timer, its own included.
        if (*fn) (*fn)();
        if (quitting()) return false;
    }
    return !quitting();
}

int EventLoop::run() {
    Impl& s = *impl_;
    while (runPending()) {
        int timeout = -1;
        int64_t now = s.clock();
        {
            std::lock_guard<std::mutex> g(s.m);
            // Work posted during the last pass runs at once, without polling.
            if (!s.posted.empty()) continue;
            if (!s.timers.empty()) {
                int64_t next = INT64_MAX;
                for (auto& [id, t] : s.timers) next = std::min(next, t.due);
                // Example: a timer due at 1500 with the clock at 1200 gives a 300 ms wait, and an
                // overdue one gives 0.
                int64_t wait = std::max<int64_t>(0, next - now);
                // A replaced clock moves on its own: look again soon, or when woken.
                if (!s.realClock) wait = std::min<int64_t>(wait, 10);
                // Capped at one minute, which also keeps the value inside int.
                timeout = static_cast<int>(std::min<int64_t>(wait, 60000));
            }
        }
        // A close signal seen since runPending checked the flag goes round the loop again instead
        // of waiting in poll.
        if (g_closePending && g_closeFd.load() == s.wakeFd) continue;
        pollfd p{s.wakeFd, POLLIN, 0};
        poll(&p, 1, timeout);
    }
    std::lock_guard<std::mutex> g(s.m);
    // The code given to the first quit, or 0 if none was given.
    return s.code;
}

}  // namespace plat
