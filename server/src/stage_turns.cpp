#include "server/stage_turns.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "platform/sync.h"

CStageTurns& CStageTurns::For(const char* name) {
    static std::mutex tableLock;
    static std::map<std::string, std::unique_ptr<CStageTurns>> table;
    const std::string n = name ? name : "";
    std::string key = plat::objectPath("sem", n);
    if (key.empty()) key = n;
    std::lock_guard<std::mutex> g(tableLock);
    std::unique_ptr<CStageTurns>& turns = table[key];
    if (!turns) turns = std::make_unique<CStageTurns>();
    return *turns;
}

bool CStageTurns::Run(CNamedSemaphore& stage, const std::function<void()>& work) {
    Job job;
    job.work = &work;
    std::unique_lock<std::mutex> lk(m_lock);
    m_queue.push_back(&job);
    while (!job.done && m_holding) job.wake.wait(lk);
    if (job.done) return true;

    m_holding = true;
    lk.unlock();
    const bool taken = stage.Wait(CNamedSemaphore::kInfinite);
    lk.lock();
    if (taken) {
        size_t others = 0;
        while (!m_queue.empty() && (!job.done || others < kMaxRun)) {
            Job* next = m_queue.front();
            m_queue.pop_front();
            lk.unlock();
            (*next->work)();
            lk.lock();
            next->done = true;
            // Under the lock: the owner cannot leave (and take its job
            // with it) before the wake-up is made.
            if (next != &job) {
                next->wake.notify_one();
                ++others;
            }
        }
    } else {
        // Only this handle failed: the others queued try their own.
        m_queue.erase(std::find(m_queue.begin(), m_queue.end(), &job));
    }
    m_holding = false;
    lk.unlock();
    if (taken) stage.Release(1, nullptr);
    lk.lock();
    // The first one left behind takes the stage next.
    if (!m_holding && !m_queue.empty()) m_queue.front()->wake.notify_one();
    return taken;
}
