#pragma once
// The server's main window without a screen: an object on the server's event
// loop holding the trace pane and the menu's check marks, closed by SIGTERM
// and SIGINT (the window's close command) and by the RPC server thread.
#include <cstdint>
#include <functional>
#include <string>

namespace plat {
class EventLoop;
}

// The check-mark bit of a trace level; 0 for a number outside the table.
uint32_t TraceLevelMask(int32_t level);

struct ServerWindowOptions {
    bool foreground = false;  // the pane is echoed to standard error
    bool levelsGiven = false; // `levels` replaces the default check marks
    uint32_t levels = 0;      // TraceLevelMask bits
};

// A comma-separated list of level names: "critical", "major", "minor",
// "warning", "debug", "inout" ("in/out") and "svrinfo" ("svr info"), in any
// letter case.
bool ParseTraceLevels(const std::string& list, uint32_t* mask, std::string* error);

// Reads "--trace LIST" ("--trace=LIST"), "--foreground" and "--version".
// 0: go on; 1: the version was printed, the program ends; -1: a usage error
// was printed to standard error.
int32_t ServerWindowArgs(int argc, const char* const* argv, ServerWindowOptions* out);

// "Vocantra Server version " and the program's version.
std::string ServerVersionText();

// Creates the window on the loop once (a later call does nothing until the
// window is closed) and reads the log settings. Network mode without "Show"
// "On" grays every level but Svr Info.
void ServerMainWindow(plat::EventLoop& loop, bool networkMode, const ServerWindowOptions& options = {});
bool ServerWindowExists();

// A menu command as the window handles it (on the loop's thread); 0.
int32_t ServerWindowCommand(int32_t command);

// The close command (SIGTERM, SIGINT, "Exit"): refused with "Cannot close
// the server, still clients alive" while instances live; otherwise the
// close hook runs, or the loop quits with 0 when no hook is set.
void ServerWindowCloseCommand();
void SetServerCloseHook(std::function<void()> hook);

// Called by the RPC server thread when it ends: the window goes (the loop
// quits with 0) and every instance log file is closed.
void ServerWindowClose();

// Timer 100 of the window, 1000 ms, running the shutdown check.
void StartShutdownTimer();
void SetServerShutdownCheck(std::function<void()> check);
constexpr uint32_t kShutdownTimerId = 100;
constexpr uint32_t kShutdownTimerMs = 1000;
