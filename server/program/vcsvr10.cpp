// VCSVR10, the speech server: the main thread runs the window's event loop,
// the RPC server thread the listener. Unless --foreground, the program
// detaches first and its starter learns at once whether a server serves.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "server/network_config.h"
#include "server/rpc_local_server.h"
#include "server/server_window.h"

namespace {

constexpr const char* kCoreKey = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\V1.0\\CORE";
constexpr const char* kServerValue = "Vocantra Server";
constexpr int kStartWaitMs = 10000;
constexpr int kStopWaitMs = 10000;

// What the detached server tells its starter through the pipe.
constexpr char kReadyServing = '0';
constexpr char kReadyFailed = '1';

// --register / --unregister: this program's absolute path as the command
// line the manager library starts.
int registration(bool add) {
    plat::RegKey key = 0;
    if (!add) {
        if (plat::regOpenKey(plat::kRegLocalMachine, kCoreKey, &key) != plat::kRegOk) return 0;
        const int32_t r = plat::regDeleteValue(key, kServerValue);
        plat::regCloseKey(key);
        if (r != plat::kRegOk && r != plat::kRegNotFound) {
            fprintf(stderr, "VCSVR10: cannot remove \"%s\" from %s (%d)\n", kServerValue,
                    plat::registryFile().c_str(), r);
            return 1;
        }
        return 0;
    }
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        perror("VCSVR10: cannot find its own path");
        return 1;
    }
    std::string line(self, static_cast<size_t>(n));
    if (line.find('"') != std::string::npos) {
        fprintf(stderr, "VCSVR10: a path holding a double quote cannot be registered: %s\n", line.c_str());
        return 1;
    }
    if (line.find(' ') != std::string::npos || line.find('\t') != std::string::npos) line = "\"" + line + "\"";
    int32_t r = plat::regCreateKey(plat::kRegLocalMachine, kCoreKey, &key);
    if (r == plat::kRegOk) {
        r = plat::regSetString(key, kServerValue, line);
        plat::regCloseKey(key);
    }
    if (r != plat::kRegOk) {
        fprintf(stderr, "VCSVR10: cannot write \"%s\" into %s (%d)\n", kServerValue, plat::registryFile().c_str(), r);
        return 1;
    }
    return 0;
}

// --status: which server runs in this runtime folder, and its registry.
int status() {
    std::string why, registry;
    const std::string folder = plat::runtimeDir(&why);
    if (folder.empty()) {
        fprintf(stderr, "VCSVR10: %s\n", why.c_str());
        return 2;
    }
    const pid_t pid = plat::findProcess(kServerLockName, &registry);
    if (pid == 0) {
        printf("no speech server runs (runtime folder %s)\n", folder.c_str());
        return 1;
    }
    printf("speech server process %d serves the registry %s (runtime folder %s)\n", static_cast<int>(pid),
           registry.empty() ? "(not said)" : registry.c_str(), folder.c_str());
    return 0;
}

// --stop: closes the running server as its window's close command does
// (refused while clients hold instances) and waits for it to end.
int stop() {
    const pid_t pid = plat::findProcess(kServerLockName);
    if (pid == 0) {
        printf("no speech server runs\n");
        return 0;
    }
    if (kill(pid, SIGTERM) != 0) {
        fprintf(stderr, "VCSVR10: cannot stop process %d: %s\n", static_cast<int>(pid), strerror(errno));
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    while (plat::findProcess(kServerLockName) == pid) {
        if (std::chrono::steady_clock::now() >= deadline) {
            fprintf(stderr,
                    "VCSVR10: the speech server (process %d) goes on: clients still hold instances; it ends after "
                    "their last one closes\n",
                    static_cast<int>(pid));
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    printf("speech server process %d stopped\n", static_cast<int>(pid));
    return 0;
}

// The starter's side: waits for the detached server's word.
int awaitStart(int fd) {
    pollfd p{fd, POLLIN, 0};
    char c = kReadyFailed;
    if (poll(&p, 1, kStartWaitMs) <= 0 || read(fd, &c, 1) != 1) c = kReadyFailed;
    return c == kReadyServing ? 0 : 1;
}

void usage(FILE* to = stderr) {
    fprintf(to,
            "usage: VCSVR10 [--foreground] [--trace LEVEL,...] | --version | --help | --register | --unregister |\n"
            "       --status | --stop\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Large request and reply buffers come from the kernel and go back to
    // it when freed: with glibc's sliding threshold they would stay in the
    // per-thread heaps of the call threads, long after their clients left.
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
    // Each thread that allocates would get a pool of its own, up to eight
    // per processor, and each pool keeps what its instance's long texts
    // freed: with 63 instances that is tens of MiB. One pool per processor
    // keeps the contention low.
    mallopt(M_ARENA_MAX, static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
    bool add = false, remove = false;
    std::vector<const char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--register") == 0)
            add = true;
        else if (strcmp(argv[i], "--unregister") == 0)
            remove = true;
        else
            rest.push_back(argv[i]);
    }
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--status") == 0) return status();
    if (argc == 2 && strcmp(argv[1], "--stop") == 0) return stop();
    if (add || remove) {
        if ((add && remove) || rest.size() > 1) {
            usage();
            return 2;
        }
        return registration(add);
    }
    ServerWindowOptions options;
    const int32_t args = ServerWindowArgs(static_cast<int>(rest.size()), rest.data(), &options);
    if (args == 1) return 0;
    if (args < 0) {
        usage();
        return 2;
    }

    // Detach before any thread exists.
    int readyFd = -1;
    if (!options.foreground) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            perror("VCSVR10: pipe");
            return 1;
        }
        const pid_t child = fork();
        if (child < 0) {
            perror("VCSVR10: fork");
            return 1;
        }
        if (child > 0) {
            close(fds[1]);
            return awaitStart(fds[0]);
        }
        close(fds[0]);
        readyFd = fds[1];
        setsid();
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            close(null);
        }
    }

    std::atomic<int> ready{readyFd};
    auto report = [&ready](ServerStartReport r) {
        const int fd = ready.exchange(-1);
        if (fd < 0) return;
        // Another server serving is as good to the starter as this one.
        const char c = r == ServerStartReport::Failed ? kReadyFailed : kReadyServing;
        if (write(fd, &c, 1) != 1) { /* the starter has gone; nothing to tell */ }
        close(fd);
    };

    plat::EventLoop loop;
    bool network = false;
    {
        CNetworkConfig config;
        network = !config.IsLocal();
    }
    ServerMainWindow(loop, network, options);
    SetServerShutdownCheck([] { ServerShutdownCheck(); });
    SetServerCloseHook(ServerStopRequest);
    std::atomic<int32_t> result{0};
    std::thread rpc([&] { result = RpcServerThread(report); });
    const int code = loop.run();
    rpc.join();
    report(ServerStartReport::Failed);  // a start that never reported
    return result != 0 ? 1 : code;
}
