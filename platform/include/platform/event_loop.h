#pragma once
#include <cstdint>
#include <functional>
#include <memory>

namespace plat {

// The server's "main window": posted work, timers by id, quit; runs on one thread.
// Every member may be called from any thread; callbacks run on the thread
// inside run() or runPending().
class EventLoop {
public:
    using Clock = std::function<int64_t()>;            // monotonic milliseconds
    explicit EventLoop(Clock clock = {});               // empty: std::chrono::steady_clock
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    void post(std::function<void()> fn);                // from any thread
    void setTimer(uint32_t id, uint32_t periodMs, std::function<void()> fn); // again: restarts the period
    void killTimer(uint32_t id);
    void quit(int code);                                // from any thread
    int run();                                          // until quit; returns its code
    bool runPending();                                  // runs what is due now, without waiting; false after quit
    void setCloseHandler(std::function<void()> fn);     // what SIGTERM/SIGINT do (run on the loop's thread)
    void catchCloseSignals();                           // route SIGTERM and SIGINT to the close handler

    // Makes a waiting run() look at its clock again; call after stepping a
    // replaced clock from another thread.
    void wake();
    // Whether quit() has been called.
    bool quitting() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat
