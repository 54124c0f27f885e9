#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/own_file.h"
#include "server/registry_read.h"
#include "server/trace.h"

namespace {

constexpr uint64_t kDefaultLogLimit = 50000;
constexpr int kLogSlots = 256;

struct LogState {
    std::mutex lock;
    std::string dir;  // empty: no log files
    uint64_t limit = kDefaultLogLimit;
    int fds[kLogSlots];
    LogState() {
        for (int& fd : fds) fd = -1;
    }
};

LogState& logs() {
    static LogState* s = new LogState;  // call threads may log at exit
    return *s;
}

bool writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Creates or empties a file of our own, reached through no other user's
// link; -1 with *why otherwise.
int createPrivate(const std::string& path, int access, std::string* why) {
    return plat::openOwnFile(path, access, true, why);
}

// A log file refused: said once per line, outside the log lock (a trace
// line goes to the log files too).
void traceRefusal(const std::string& why, const std::string& what = "Log file not written: ") {
    if (!why.empty()) TraceOutput((what + why).c_str(), kTraceMajor, -1);
}

// Only digits, not zero, and no overflow; else the default stays.
bool parseLimit(const std::string& text, uint64_t* out) {
    if (text.empty() || text.size() > 18) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v == 0) return false;
    *out = v;
    return true;
}

int slotOf(int32_t id) { return id >= kFirstInstanceId && id <= kLastInstanceId ? id - kFirstInstanceId : -1; }

std::string logName(const std::string& dir, int32_t id, const char* tail) {
    return dir + "/" + std::to_string(id) + tail;
}

bool copyFile(int from, const std::string& to, std::string* why) {
    const int out = createPrivate(to, O_WRONLY, why);
    if (out < 0) return false;
    char buf[8192];
    off_t at = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = ::pread(from, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!writeAll(out, std::string(buf, static_cast<size_t>(n)))) {
            ok = false;
            break;
        }
        at += n;
    }
    ::close(out);
    return ok;
}

}  // namespace

void LogReadSettings() {
    CServerRegistryKey key(2, "SOFTWARE\\H&T\\ServerDlg");
    std::string dir, size;
    LogState& s = logs();
    std::lock_guard<std::mutex> g(s.lock);
    s.dir.clear();
    s.limit = kDefaultLogLimit;
    for (int& fd : s.fds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    if (!key.Get("LogDir", &dir) || dir.empty()) return;
    if (key.Get("FileSize", &size)) parseLimit(size, &s.limit);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // A folder reached through another user's link takes no log: that user
    // could send the files anywhere.
    std::string why;
    if (!plat::makeOwnFolders(dir, &why)) {
        traceRefusal(why, "Log folder " + dir + " not used: ");
        return;
    }
    s.dir = dir;
}

uint64_t LogSizeLimit() {
    std::lock_guard<std::mutex> g(logs().lock);
    return logs().limit;
}

std::string LogDirectory() {
    std::lock_guard<std::mutex> g(logs().lock);
    return logs().dir;
}

void LogOpenInstance(int32_t id) {
    const int slot = slotOf(id);
    LogState& s = logs();
    std::string why;
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (s.dir.empty() || slot < 0) return;
        int& fd = s.fds[slot];
        if (fd < 0) {
            fd = createPrivate(logName(s.dir, id, ".log"), O_RDWR | O_APPEND, &why);
        } else {
            struct stat st;
            if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > s.limit) {
                // The old lines are kept in the copy; the file itself starts
                // again empty, so no old line trails the new ones.
                // (A file that cannot be emptied goes on at its end.)
                copyFile(fd, logName(s.dir, id, "_Old.log"), &why);
                [[maybe_unused]] const int r = ::ftruncate(fd, 0);
            }
        }
    }
    traceRefusal(why);
    LogTimeStamp(id);
}

void LogWrite(int32_t id, const char* text) {
    const int slot = slotOf(id);
    LogState& s = logs();
    std::lock_guard<std::mutex> g(s.lock);
    if (slot < 0 || s.fds[slot] < 0) return;
    writeAll(s.fds[slot], std::string(text ? text : "") + "\n");
}

void LogTimeStamp(int32_t id) {
    static const char* const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    const time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char line[64];
    snprintf(line, sizeof line, "\nTime : %s %d:%02d:%02d", kDays[t.tm_wday % 7], t.tm_hour, t.tm_min, t.tm_sec);
    LogWrite(id, line);
}

void LogCloseAll() {
    LogState& s = logs();
    std::lock_guard<std::mutex> g(s.lock);
    for (int& fd : s.fds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

// ---- the debug log ----

namespace {

struct DebugState {
    std::mutex lock;
    bool enabled = false;
    int32_t level = 0;
    int fd = -1;
    int32_t uses = 0;
};

DebugState& debugLog() {
    static DebugState* s = new DebugState;
    return *s;
}

// The debug key's values, names compared with regard to case.
void readDebugSettings(DebugState& d, std::string* name) {
    d.enabled = false;
    d.level = 0;
    svr::RegReadKey key(plat::kRegCurrentUser, "SOFTWARE\\H&T\\DEBUG");
    svr::RegValueText v;
    std::string debug, level;
    for (uint32_t i = 0; key.Value(i, &v); ++i) {
        if (v.type != plat::kRegSz) continue;
        if (v.name == "Debug") debug = v.data;
        else if (v.name == "Level") level = v.data;
        else if (v.name == "Name") *name = v.data;
    }
    if (!svr::FitsField(*name, 80)) {
        svr::TraceTooLong("Debug log name", 80);
        return;  // another file than the one named would be written
    }
    d.enabled = debug == "ON";
    d.level = static_cast<int32_t>(strtol(level.c_str(), nullptr, 10));
}

}  // namespace

void DebugLogOpen() {
    DebugState& d = debugLog();
    std::string why;
    {
        std::lock_guard<std::mutex> g(d.lock);
        if (d.uses != 0) {
            ++d.uses;
            return;
        }
        std::string name;
        readDebugSettings(d, &name);
        if (!d.enabled) return;
        d.uses = 1;
        // Created or emptied in place, never through another user's link.
        d.fd = name.empty() ? -1 : createPrivate(name, O_RDWR | O_APPEND, &why);
    }
    traceRefusal(why);
}

void DebugLogWrite(int32_t level, const char* message, const char* module) {
    if (!message || !module || strlen(message) > 1000 || strlen(module) > 1000) return;
    DebugState& d = debugLog();
    std::lock_guard<std::mutex> g(d.lock);
    if (!d.enabled || d.fd < 0 || level > d.level) return;
    std::string line = std::string(message) + " (" + std::to_string(level) + ") : " + module;
    if (line.size() > kTraceLineMax) line.resize(kTraceLineMax);
    writeAll(d.fd, line + "\n");
}

void DebugLogClose() {
    DebugState& d = debugLog();
    std::lock_guard<std::mutex> g(d.lock);
    if (!d.enabled || d.uses == 0) return;
    if (--d.uses == 0) {
        if (d.fd >= 0) ::close(d.fd);
        d.fd = -1;
    }
}
