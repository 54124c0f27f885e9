// A grapheme-to-phoneme module for engine tests: it answers every request with
// the annotation text it was given (so the unit's columns come back as they
// went out) and records what the engine asked of it.
//
// Test controls (not part of the interface): RecG2pLog, RecG2pReset.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/module.h"

namespace {

std::mutex g_lock;
std::string g_log;         // one line per call
std::string g_answer;      // the last answer; the engine copies it
int32_t g_open = 0;

void note(const std::string& line) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_log += line;
    g_log += '\n';
}

}  // namespace

VC_EXPORT int32_t g2pOpen(int32_t udict, int32_t, int32_t, void*, const char* outputMode, void*, void*) {
    note("open " + std::to_string(udict) + " " + (outputMode ? outputMode : "-"));
    std::lock_guard<std::mutex> guard(g_lock);
    return ++g_open;
}

VC_EXPORT int32_t g2pClose(int32_t handle) {
    note("close " + std::to_string(handle));
    return 0;
}

VC_EXPORT int32_t g2pGetTranscription(int32_t, const char* input, int32_t, int32_t, char** out, int32_t* length) {
    if (!input || !out || !length) return 1;
    note(std::string("transcribe ") + input);
    std::lock_guard<std::mutex> guard(g_lock);
    g_answer = input;
    *out = g_answer.data();
    *length = static_cast<int32_t>(g_answer.size());
    return 0;
}

VC_EXPORT int32_t g2pSetOutputMode(int32_t, const char* mode) {
    note(std::string("mode ") + (mode ? mode : "-"));
    return 0;
}

VC_EXPORT int32_t g2pGetVersion(int32_t* major, int32_t* minor, int32_t* build, char* path, int32_t size) {
    if (major) *major = 1;
    if (minor) *minor = 0;
    if (build) *build = 0;
    if (path && size > 0) path[0] = '\0';
    return 0;
}

VC_EXPORT int32_t g2pGetCaps(int32_t, int32_t, int32_t) { return 0; }

VC_EXPORT int32_t g2pConfigUTF(int32_t, const char*, int32_t) { return 0; }

// Copies the log into buf (cut to size) and returns its full length.
VC_EXPORT int32_t RecG2pLog(char* buf, int32_t size) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (buf && size > 0) {
        const size_t n = std::min(g_log.size(), static_cast<size_t>(size - 1));
        memcpy(buf, g_log.data(), n);
        buf[n] = '\0';
    }
    return static_cast<int32_t>(g_log.size());
}

VC_EXPORT void RecG2pReset() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_log.clear();
}
