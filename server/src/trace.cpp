#include "server/trace.h"

#include <cstdio>
#include <string>

#include "trace_state.h"

namespace svr {

const int32_t kTraceLevels[kTraceLevelCount] = {kTraceCritical, kTraceMajor, kTraceMinor, kTraceWarning,
                                                kTraceDebug,    kTraceInOut, kTraceSvrInfo};

int traceLevelBit(int32_t level) {
    for (int i = 0; i < kTraceLevelCount; ++i)
        if (kTraceLevels[i] == level) return i;
    return -1;
}

uint32_t defaultLevelMask() { return 1u << traceLevelBit(kTraceSvrInfo); }

TraceState& traceState() {
    static TraceState* state = [] {
        auto* s = new TraceState;  // never freed: call threads may trace at exit
        s->checkedLevels = defaultLevelMask();
        return s;
    }();
    return *state;
}

void paneAppendLocked(TraceState& s, const std::string& line) {
    if (!s.windowExists) return;
    if (s.pane.size() > kTracePaneLimit)
        s.pane = line;
    else
        s.pane += line;
    if (s.echo) {
        fputs(line.c_str(), stderr);
        fflush(stderr);
    }
}

}  // namespace svr

using namespace svr;

namespace {

// The level prefix and the text, cut to the longest line the formatter
// writes; the line end is always kept, so a long line never runs on into the
// next one.
std::string formatLine(const char* head, int32_t level, const char* text) {
    std::string body = TraceLevelPrefix(level);
    body += text ? text : "";
    if (body.size() > kTraceLineMax) body.resize(kTraceLineMax);
    return std::string(head) + body + "\n";
}

std::string idHead(int32_t id) { return id == -1 ? std::string("****:") : std::to_string(id) + ":"; }

}  // namespace

const char* TraceLevelPrefix(int32_t level) {
    static const char* const kPrefix[kTraceLevelCount] = {"Critical:", "Major:", "Minor:", "Warning:",
                                                          "Debug:",    "InOut:", "SvrInfo:"};
    const int bit = traceLevelBit(level);
    return bit < 0 ? "" : kPrefix[bit];
}

bool TraceLevelChecked(int32_t level) {
    const int bit = traceLevelBit(level);
    return bit < 0 || (traceState().checkedLevels.load() >> bit & 1u) != 0;
}

bool TraceInstanceChecked(int32_t id) {
    TraceState& s = traceState();
    std::lock_guard<std::mutex> g(s.lock);
    for (const InstanceItem& item : s.instances)
        if (item.id == id) return item.checked;
    return false;
}

int32_t TraceInstanceItemCount() {
    TraceState& s = traceState();
    std::lock_guard<std::mutex> g(s.lock);
    return static_cast<int32_t>(s.instances.size());
}

void TraceOutput(const char* text, int32_t level, int32_t id) {
    if (!TraceLevelChecked(level)) return;
    if (id != -1 && (id < kFirstInstanceId || id > kLastInstanceId)) return;
    if (id != -1 && !TraceInstanceChecked(id)) return;
    const std::string line = formatLine(idHead(id).c_str(), level, text);
    {
        TraceState& s = traceState();
        std::lock_guard<std::mutex> g(s.lock);
        paneAppendLocked(s, line);
    }
    if (id != -1) LogWrite(id, text ? text : "");
}

void TraceMessageBox(const char* text, int32_t level) {
    const std::string line = formatLine("****:", level, text);
    TraceState& s = traceState();
    std::lock_guard<std::mutex> g(s.lock);
    paneAppendLocked(s, line);
    // A message box is seen even when the pane is not echoed.
    if (!s.echo || !s.windowExists) {
        fputs(line.c_str(), stderr);
        fflush(stderr);
    }
}

std::string TracePaneText() {
    TraceState& s = traceState();
    std::lock_guard<std::mutex> g(s.lock);
    return s.pane;
}

void TraceAddInstance(int32_t id) {
    {
        TraceState& s = traceState();
        std::lock_guard<std::mutex> g(s.lock);
        s.instances.push_back({id, true});
    }
    LogOpenInstance(id);
    TraceOutput("Create Instance", kTraceSvrInfo, id);
}

void TraceRemoveInstance(int32_t id) {
    // Traced while the item still exists, so an instance the user silenced
    // stays silent to the end.
    TraceOutput("Delete Instance", kTraceSvrInfo, id);
    TraceState& s = traceState();
    std::lock_guard<std::mutex> g(s.lock);
    for (auto it = s.instances.begin(); it != s.instances.end(); ++it) {
        if (it->id == id) {
            s.instances.erase(it);
            break;
        }
    }
}

namespace {

// The line is made only when the level is traced: a scope runs on every call.
void traceScopeLine(const char* name, const char* mark, int32_t id) {
    if (TraceLevelChecked(kTraceInOut)) TraceOutput((std::string(name) + mark).c_str(), kTraceInOut, id);
}

}  // namespace

CTraceScope::CTraceScope(const char* procedure, int32_t instanceId)
    : m_name(procedure ? procedure : ""), m_id(instanceId) {
    traceScopeLine(m_name, " { ", m_id);
}

CTraceScope::CTraceScope(const char* procedure) : CTraceScope(procedure, -1) {}

CTraceScope::~CTraceScope() { traceScopeLine(m_name, " } ", m_id); }
