/*
 * Returns freed heap memory to the system with malloc_trim on one detached background thread.
 * Requests are numbered in wanted and completions recorded in done, both under one mutex.
 * AwaitMemoryRelease waits until done reaches the request number current when it was called. If
 * the thread cannot be started, the asking caller trims in line.
 */
#include "server/memory_release.h"

#include <malloc.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct Releaser {
    std::mutex lock;
    std::condition_variable asked, served;
    uint64_t wanted = 0, done = 0;
    bool started = false;
};

// Never destroyed: its thread may still wait on it while the process ends.
Releaser& releaser() {
    static Releaser* r = new Releaser;
    return *r;
}

[[noreturn]] void serve(Releaser& r) {
    std::unique_lock<std::mutex> g(r.lock);
    for (;;) {
        r.asked.wait(g, [&r] { return r.wanted > r.done; });
        // Taking upTo before unlocking keeps later requests above done, so they wake the loop for
        // another pass: with wanted 3 taken and two more arriving during the trim, done becomes 3
        // while wanted is 5.
        const uint64_t upTo = r.wanted;
        g.unlock();
        malloc_trim(0);
        g.lock();
        r.done = upTo;
        r.served.notify_all();
    }
}

}  // namespace

void ReleaseFreeMemorySoon() {
    Releaser& r = releaser();
    std::unique_lock<std::mutex> g(r.lock);
    const uint64_t mine = ++r.wanted;
    if (!r.started) {
        try {
            std::thread(serve, std::ref(r)).detach();
            r.started = true;
        } catch (const std::system_error&) {
            // No thread to be had: released in line, as the caller waits.
            g.unlock();
            malloc_trim(0);
            g.lock();
            if (r.done < mine) r.done = mine;
            r.served.notify_all();
            return;
        }
    }
    r.asked.notify_one();
}

void AwaitMemoryRelease() {
    Releaser& r = releaser();
    std::unique_lock<std::mutex> g(r.lock);
    const uint64_t upTo = r.wanted;
    r.served.wait(g, [&r, upTo] { return r.done >= upTo; });
}
