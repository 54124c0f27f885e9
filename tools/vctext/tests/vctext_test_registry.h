#pragma once
// Registry set-up shared by the vctext tests: modules register themselves,
// as the kit's set-up does, and single values are written directly.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "platform/hresult.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace vctexttest {

inline void setString(plat::RegKey root, const std::string& key, const char* name, const std::string& value) {
    plat::RegKey k = 0;
    ASSERT_EQ(plat::regCreateKey(root, key, &k), plat::kRegOk);
    ASSERT_EQ(plat::regSetString(k, name, value), plat::kRegOk);
    plat::regCloseKey(k);
}

inline void registerModule(const std::string& path) {
    plat::ModuleHandle m = plat::moduleLoad(path);
    ASSERT_NE(m, nullptr) << plat::moduleError();
    auto reg = reinterpret_cast<plat::HRESULT (*)()>(plat::moduleSymbol(m, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr) << path;
    EXPECT_EQ(reg(), plat::kSOk) << path;
    plat::moduleFree(m);
}

// The American English engine, preprocessor and grapheme-to-phoneme module
// with the in-memory test dictionary engine.
inline void registerEnglish() {
    for (const char* m : {"VCENUC10", "VCENUT10", "VCENUG10"}) registerModule(std::string(VC_BIN_DIR) + "/" + m + ".so");
    setString(plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\Core", "Dictionary Engine",
              std::string(VC_TEST_DIR) + "/lcetestdict.so");
}

// What a run of the program left: its exit code and both outputs.
struct Ran {
    int rc = -1;
    std::string out, err;
};

// Runs the program with the arguments (quoted for the shell as given) and
// the file as standard input, in the test's own folder.
inline Ran runProgram(const std::string& program, const std::string& args, const std::string& in,
                      const std::string& dir) {
    const std::string errFile = dir + "/stderr.txt";
    const std::string cmd = "'" + program + "' " + args + " < '" + in + "' 2> '" + errFile + "'";
    Ran r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << cmd;
        return r;
    }
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int status = pclose(p);
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (FILE* f = fopen(errFile.c_str(), "rb")) {
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) r.err.append(buf, n);
        fclose(f);
    }
    return r;
}

}  // namespace vctexttest
