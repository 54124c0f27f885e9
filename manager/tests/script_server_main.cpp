// The scripted server as a program, for the library's start-up: it forks
// away like the real server, publishes, and ends a second after its last
// instance has gone. With --in-place it stays the process it was started
// as, a child of its starter for as long as it runs.
//   vcmgr_script_server [--log FILE] [--exit CODE] [--in-place]
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "script_server.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    std::string log;
    bool inPlace = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--in-place") == 0) inPlace = true;
        if (i + 1 >= argc) break;
        if (std::strcmp(argv[i], "--log") == 0) log = argv[++i];
        else if (std::strcmp(argv[i], "--exit") == 0) return std::atoi(argv[i + 1]);
    }
    if (!inPlace) {
        pid_t child = fork();
        if (child < 0) return 1;
        if (child > 0) return 0;
    }

    signal(SIGTERM, onSignal);
    mgrtest::ScriptServer server;
    // Logged before publishing: a client may read the log as soon as it
    // has bound, and a start that then fails to publish is a start all the same.
    if (!log.empty()) {
        std::ofstream out(log, std::ios::app);
        out << "started " << getpid() << "\n";
    }
    std::string why;
    if (!server.publish(&why)) return 3;
    using clock = std::chrono::steady_clock;
    auto idleSince = clock::now();
    bool hadInstance = false;
    // A helper must never outlive a test run: at most a minute without clients.
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (server.openInstances() > 0) {
            hadInstance = true;
            idleSince = clock::now();
        } else if (clock::now() - idleSince > (hadInstance ? std::chrono::seconds(1) : std::chrono::seconds(60))) {
            break;
        }
    }
    server.stop();
    return 0;
}
