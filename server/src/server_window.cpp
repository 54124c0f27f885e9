/*
 * Keeps the server's trace window state in the shared TraceState and turns menu and close commands
 * into changes of that state. ServerMainWindow opens the window once until ServerWindowClose,
 * decides which trace levels are checked and which are grayed, and routes the event loop's close
 * requests to closeCommand. ServerWindowCommand sends each command to a level toggle, a setting
 * toggle, the about box or the close path. Every access to TraceState takes its lock. Hooks and
 * the loop pointer are copied out under the lock and called after it is released, so a hook can
 * call back into these functions without blocking on the same mutex.
 */
#include "server/server_window.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "platform/event_loop.h"
#include "server/registry_read.h"
#include "server/trace.h"
#include "trace_state.h"

using namespace svr;

namespace {

const char* const kCloseRefused = "Cannot close the server, still clients alive";

// Runs the close command while the window exists.
void closeCommand() {
    TraceState& s = traceState();
    std::function<void()> hook;
    plat::EventLoop* loop = nullptr;
    bool alive = false;
    {
        std::lock_guard<std::mutex> g(s.lock);
        // Once the window is gone, a close request does nothing. While any instance is listed it
        // is refused with a warning. Otherwise an installed close hook takes priority over
        // quitting the loop directly.
        if (!s.windowExists) return;
        alive = !s.instances.empty();
        hook = s.closeHook;
        loop = s.loop;
    }
    if (alive) {
        TraceMessageBox(kCloseRefused, kTraceWarning);
        return;
    }
    if (hook)
        hook();
    else if (loop)
        loop->quit(0);
}

void toggleLevel(int32_t level) {
    TraceState& s = traceState();
    // A level with no bit gives a mask of 0, so neither the gray test nor the XOR changes
    // anything.
    const uint32_t bit = TraceLevelMask(level);
    std::lock_guard<std::mutex> g(s.lock);
    if (s.grayedLevels & bit) return;  // a grayed item cannot be chosen
    s.checkedLevels ^= bit;
}

void toggleSetting(int32_t command) {
    TraceState& s = traceState();
    std::lock_guard<std::mutex> g(s.lock);
    // General information is a single flag. Any other command flips every instance item with a
    // matching id, and flips none when no item matches.
    if (command == kCmdGeneralInformation) {
        s.generalInformation = !s.generalInformation;
        return;
    }
    for (InstanceItem& item : s.instances)
        if (item.id == command) item.checked = !item.checked;
}

// Lowercases ASCII letters and drops spaces and slashes, so "Svr Info" becomes "svrinfo" and
// "In/Out" becomes "inout".
std::string levelKey(std::string name) {
    std::string key;
    for (char c : name)
        if (c != ' ' && c != '/') key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return key;
}

}  // namespace

uint32_t TraceLevelMask(int32_t level) {
    const int bit = traceLevelBit(level);
    // A negative bit from traceLevelBit gives mask 0. ServerWindowCommand relies on this to tell
    // level commands from all others.
    return bit < 0 ? 0 : 1u << bit;
}

// Splits the list at commas and matches each item by its levelKey form. The first unknown item
// fails the parse and names that item, and *mask is written only on success. An empty list is one
// empty item, matches nothing and fails. For example, "Major, debug" gives keys "major" and
// "debug", and the mask holds both bits.
bool ParseTraceLevels(const std::string& list, uint32_t* mask, std::string* error) {
    static const struct { const char* key; int32_t level; } kNames[] = {
        {"critical", kTraceCritical}, {"major", kTraceMajor}, {"minor", kTraceMinor}, {"warning", kTraceWarning},
        {"debug", kTraceDebug},       {"inout", kTraceInOut}, {"svrinfo", kTraceSvrInfo},
    };
    uint32_t m = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::string key = levelKey(item);
        bool known = false;
        for (const auto& n : kNames) {
            if (key == n.key) {
                m |= TraceLevelMask(n.level);
                known = true;
            }
        }
        if (!known) {
            if (error) *error = "unknown trace level \"" + item + "\"";
            return false;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    *mask = m;
    return true;
}

// Built from a fixed prefix and the VC_SERVER_VERSION macro; it is also the text of the About box.
std::string ServerVersionText() { return std::string("Vocantra Server version ") + VC_SERVER_VERSION; }

// Returns 1 after printing the version, so the caller can stop. Returns -1 after printing an error
// and usage, and 0 otherwise. A repeated --trace replaces the earlier mask, because
// ParseTraceLevels assigns rather than ORs.
int32_t ServerWindowArgs(int argc, const char* const* argv, ServerWindowOptions* out) {
    const char* const usage = "usage: VCSVR10 [--foreground] [--trace LEVEL,...] [--version]\n";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        std::string list;
        if (arg == "--version") {
            printf("%s\n", ServerVersionText().c_str());
            return 1;
        } else if (arg == "--foreground") {
            out->foreground = true;
            continue;
        } else if (arg == "--trace") {
            if (i + 1 >= argc || !argv[i + 1]) {
                fprintf(stderr, "--trace needs a list of levels\n%s", usage);
                return -1;
            }
            list = argv[++i];
        } else if (arg.rfind("--trace=", 0) == 0) {
            // Skips the 8 characters of "--trace=".
            list = arg.substr(8);
        } else {
            fprintf(stderr, "unknown argument \"%s\"\n%s", arg.c_str(), usage);
            return -1;
        }
        std::string error;
        if (!ParseTraceLevels(list, &out->levels, &error)) {
            fprintf(stderr, "%s (levels: critical, major, minor, warning, debug, inout, svrinfo)\n", error.c_str());
            return -1;
        }
        out->levelsGiven = true;
    }
    return 0;
}

void ServerMainWindow(plat::EventLoop& loop, bool networkMode, const ServerWindowOptions& options) {
    TraceState& s = traceState();
    std::string show;
    CServerRegistryKey(2, "SOFTWARE\\H&T\\ServerDlg").Get("Show", &show);
    // The window counts as shown only when the registry value is exactly "On".
    const bool shown = show == "On";
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (s.windowExists) return;
        s.windowExists = true;
        s.loop = &loop;
        s.pane.clear();
        s.echo = options.foreground || shown;
        // Grayed items keep their marks: only Svr Info lines can appear.
        s.grayedLevels = networkMode && !shown ? ~TraceLevelMask(kTraceSvrInfo) & 0x7Fu : 0;
        // Levels given on the command line win over the default mask, but only for bits that are
        // not grayed.
        const uint32_t wanted = options.levelsGiven ? options.levels : defaultLevelMask();
        // Grayed bits always take their default marks; ungrayed bits follow the request. For
        // example, with --trace debug in hidden network mode, debug is grayed and keeps its
        // default mark, while Svr Info is not grayed and is cleared because it was not asked for.
        s.checkedLevels = (wanted & ~s.grayedLevels) | (defaultLevelMask() & s.grayedLevels);
        s.generalInformation = true;
    }
    // Loop close requests and caught close signals both go through closeCommand, so they are
    // refused in the same way while clients are alive.
    loop.setCloseHandler(closeCommand);
    loop.catchCloseSignals();
    LogReadSettings();
}

bool ServerWindowExists() {
    TraceState& s = traceState();
    std::lock_guard<std::mutex> g(s.lock);
    return s.windowExists;
}

// The level test comes before the instance-id range, so any command with a level bit is a level
// toggle. Unknown commands are ignored and the result is always 0.
int32_t ServerWindowCommand(int32_t command) {
    if (command == kCmdExit) {
        closeCommand();
    } else if (TraceLevelMask(command) != 0) {
        toggleLevel(command);
    } else if (command == kCmdGeneralInformation || (command >= kFirstInstanceId && command <= kLastInstanceId)) {
        toggleSetting(command);
    } else if (command == kCmdAbout) {
        TraceMessageBox(ServerVersionText().c_str(), 0);
    }
    return 0;
}

void ServerWindowCloseCommand() { closeCommand(); }

void SetServerCloseHook(std::function<void()> hook) {
    TraceState& s = traceState();
    std::lock_guard<std::mutex> g(s.lock);
    s.closeHook = std::move(hook);
}

void ServerWindowClose() {
    TraceState& s = traceState();
    plat::EventLoop* loop = nullptr;
    {
        std::lock_guard<std::mutex> g(s.lock);
        // The loop is quit only if the window still existed. The state is cleared and the logs are
        // closed in every case.
        if (s.windowExists) loop = s.loop;
        s.windowExists = false;
        s.loop = nullptr;
    }
    if (loop) loop->quit(0);
    LogCloseAll();
}

void StartShutdownTimer() {
    TraceState& s = traceState();
    plat::EventLoop* loop = nullptr;
    {
        std::lock_guard<std::mutex> g(s.lock);
        loop = s.loop;
    }
    // Without a stored loop no timer is set. The callback reads the shutdown check when it fires,
    // so a check installed after arming still runs.
    if (!loop) return;
    loop->setTimer(kShutdownTimerId, kShutdownTimerMs, [] {
        std::function<void()> check;
        {
            TraceState& st = traceState();
            std::lock_guard<std::mutex> g(st.lock);
            check = st.shutdownCheck;
        }
        if (check) check();
    });
}

void SetServerShutdownCheck(std::function<void()> check) {
    TraceState& s = traceState();
    std::lock_guard<std::mutex> g(s.lock);
    s.shutdownCheck = std::move(check);
}
