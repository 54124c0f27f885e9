// A process that loads the manager library, opens and closes an instance
// (which starts the server named in the registry) and unloads the library
// while that server still runs. No thread of the library may be left
// behind: it would run on in code that is gone. Says "ok", or what went
// wrong; either way it ends the server it started.
//   vcmgr_unloader LIBRARY
#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "platform/process.h"
#include "vctts.h"

namespace {

int threadCount() {
    DIR* d = opendir("/proc/self/task");
    if (!d) return -1;
    int n = 0;
    while (const dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int before = threadCount();
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::printf("cannot load %s\n", dlerror());
        return 1;
    }
    auto init = reinterpret_cast<decltype(&TtsInitialize)>(dlsym(lib, "TtsInitialize"));
    auto uninit = reinterpret_cast<decltype(&TtsUninitialize)>(dlsym(lib, "TtsUninitialize"));
    if (!init || !uninit) {
        std::printf("no TtsInitialize or TtsUninitialize\n");
        return 1;
    }
    int32_t h = 0;
    TtsSysInfo info{};
    if (const int32_t rc = init(&h, 0, &info); rc != 0) {
        std::printf("TtsInitialize %d\n", rc);
        return 1;
    }
    uninit(h);
    dlclose(lib);
    std::string said = "ok";
    if (void* still = dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        said = "the library stayed loaded";
    } else if (const int after = threadCount(); after != before) {
        said = std::to_string(after - before) + " thread(s) left behind";
    }
    const pid_t server = plat::findProcess("VCSVR10");
    if (server > 0) {
        kill(server, SIGTERM);
        // The server is this process's child; nothing else may wait for it.
        if (waitpid(server, nullptr, 0) != server && said == "ok") said = "the server was waited for elsewhere";
    }
    std::printf("%s\n", said.c_str());
    return said == "ok" ? 0 : 1;
}
