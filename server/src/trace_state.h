#pragma once
// State shared by the trace routines and the headless window: the menu's
// check marks and the trace pane. It lives for the whole process, so call
// threads may trace before the window exists and after it is gone.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace plat {
class EventLoop;
}

namespace svr {

constexpr int kTraceLevelCount = 7;
extern const int32_t kTraceLevels[kTraceLevelCount];
// The bit of a level in the check-mark masks; -1 for a number outside the table.
int traceLevelBit(int32_t level);

struct InstanceItem {
    int32_t id;
    bool checked;
};

struct TraceState {
    std::mutex lock;  // pane, instance items, window fields
    std::atomic<uint32_t> checkedLevels{0};
    uint32_t grayedLevels = 0;
    bool generalInformation = true;
    std::vector<InstanceItem> instances;

    bool windowExists = false;
    bool echo = false;  // pane lines also go to standard error
    std::string pane;
    plat::EventLoop* loop = nullptr;
    std::function<void()> closeHook;
    std::function<void()> shutdownCheck;
};

TraceState& traceState();
// The default check marks: Svr Info only.
uint32_t defaultLevelMask();
// Appends one line to the pane (caller holds the lock).
void paneAppendLocked(TraceState& s, const std::string& line);

}  // namespace svr
