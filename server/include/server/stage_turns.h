#pragma once
// Work that runs under an engine stage, handed in by any call thread of the
// server. The thread that takes the stage also runs the work that other
// threads queued behind it before it gives the stage back: the stage still
// has one holder and runs one piece of work at a time, but it no longer
// stands idle while each waiting thread is woken and scheduled in turn.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "server/named_semaphore.h"

class CStageTurns {
public:
    // The turns of the stage of that name, one per process and runtime
    // folder (as the named semaphore itself).
    static CStageTurns& For(const char* name);

    // Runs work under the stage, on this thread or on the one that holds
    // the stage; stage is the caller's own handle of it. The work must not
    // throw. False when the stage could not be taken: the work did not run.
    bool Run(CNamedSemaphore& stage, const std::function<void()>& work);

    // A holder runs the queue in order until its own work is done, and goes
    // on after it only until it has run this many pieces of other threads'
    // work, so that its own caller is not kept waiting for ever.
    static constexpr size_t kMaxRun = 8;

private:
    struct Job {
        const std::function<void()>* work;
        std::condition_variable wake;
        bool done = false;
    };

    std::mutex m_lock;
    std::deque<Job*> m_queue;
    bool m_holding = false;  // a thread holds the stage and runs the queue
};
