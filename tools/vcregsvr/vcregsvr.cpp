// Registers plug-in modules: loads each and calls its DllRegisterServer
// (or DllUnregisterServer with -u).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hresult.h"
#include "platform/module.h"

namespace {

int usage() {
    fprintf(stderr, "usage: vcregsvr [-u] MODULE.so...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-u") == 0)
            unregister = true;
        else if (argv[i][0] == '-')
            return usage();
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) return usage();
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    int failures = 0;
    for (const char* file : files) {
        std::string path = file;
        if (path.find('/') == std::string::npos) path = "./" + path;  // never search the library path
        plat::ModuleHandle m = plat::moduleLoad(path);
        if (!m) {
            printf("%s: cannot load: %s\n", file, plat::moduleError().c_str());
            ++failures;
            continue;
        }
        auto fn = reinterpret_cast<plat::HRESULT (*)()>(plat::moduleSymbol(m, entry));
        if (!fn) {
            printf("%s: has no %s\n", file, entry);
            ++failures;
        } else if (plat::HRESULT hr = fn(); hr != plat::kSOk) {
            printf("%s: %s failed (0x%08X)\n", file, entry, static_cast<unsigned>(hr));
            ++failures;
        } else {
            printf("%s: %s\n", file, unregister ? "unregistered" : "registered");
        }
        plat::moduleFree(m);
    }
    return failures ? 1 : 0;
}
