// Registers plug-in modules: loads each and calls its DllRegisterServer
// (or DllUnregisterServer with -u). With --inproc it writes (or removes) a
// class's in-process server entry instead, for a module that does not
// register itself.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/hresult.h"
#include "platform/module.h"

namespace {

int usage() {
    fprintf(stderr,
            "usage: vcregsvr [-u] MODULE.so...\n"
            "       vcregsvr [-u] --inproc {CLSID} MODULE.so\n");
    return 2;
}

// The class's entry names the module by its full path, once it is known to
// load and to serve classes.
int inproc(bool unregister, const char* classText, const char* file) {
    // Refuses a class id that does not parse as a GUID with status 2, the same status as a usage
    // error, before any module is touched; 1 is kept for module failures.
    plat::CLSID clsid{};
    if (!plat::guidFromString(classText, &clsid)) {
        fprintf(stderr, "vcregsvr: %s is not a class id of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}\n",
                classText);
        return 2;
    }
    // The id is rendered back from the parsed value, so every message shows the same spelling
    // however the user typed it.
    const std::string name = plat::guidToString(clsid);
    // Removing an entry needs only the class id; the file is never looked up or loaded and appears
    // only in the messages.
    if (unregister) {
        plat::HRESULT hr = plat::comUnregisterInprocServer(clsid);
        if (plat::FAILED(hr)) {
            printf("%s: cannot remove the entry of %s\n", file, name.c_str());
            return 1;
        }
        // Any non-failing result other than S_OK is reported as the entry having been absent.
        printf("%s: %s %s\n", file, name.c_str(), hr == plat::S_OK ? "unregistered" : "was not registered");
        return 0;
    }
    char full[PATH_MAX];
    if (!realpath(file, full)) {
        printf("%s: cannot find: %s\n", file, strerror(errno));
        return 1;
    }
    plat::ModuleHandle m = plat::moduleLoad(full);
    if (!m) {
        printf("%s: cannot load: %s\n", file, plat::moduleError().c_str());
        return 1;
    }
    // The module is loaded only to check that it exports the class-object entry point, then freed
    // before the entry is written; its own registration code is never called here.
    const bool serves = plat::moduleSymbol(m, plat::kDllGetClassObject) != nullptr;
    plat::moduleFree(m);
    if (!serves) {
        printf("%s: has no %s\n", file, plat::kDllGetClassObject);
        return 1;
    }
    // The entry records the absolute path from realpath, so it does not depend on the folder a
    // later loader runs from.
    if (plat::FAILED(plat::comRegisterInprocServer(clsid, full))) {
        printf("%s: cannot write the entry of %s\n", file, name.c_str());
        return 1;
    }
    printf("%s: %s registered\n", file, name.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    std::vector<const char*> files;
    const char* classText = nullptr;
    // Options may sit anywhere among the files; a second --inproc, or one with nothing after it,
    // falls to the '-' check and gives usage.
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-u") == 0)
            unregister = true;
        else if (strcmp(argv[i], "--inproc") == 0 && i + 1 < argc && !classText)
            classText = argv[++i];
        else if (argv[i][0] == '-')
            return usage();
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) return usage();
    // --inproc takes exactly one module; two or more files make it a usage error.
    if (classText) return files.size() == 1 ? inproc(unregister, classText, files[0]) : usage();
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    int failures = 0;
    for (const char* file : files) {
        // Modules load by absolute path only: the one named here, found from
        // the working folder.
        char full[PATH_MAX];
        if (!realpath(file, full)) {
            printf("%s: cannot find: %s\n", file, strerror(errno));
            ++failures;
            continue;
        }
        plat::ModuleHandle m = plat::moduleLoad(full);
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
        // The module is freed whether or not the entry point was found or succeeded.
        plat::moduleFree(m);
    }
    // Every module is attempted even after a failure; the status is 1 if any one of them failed.
    return failures ? 1 : 0;
}
