#pragma once
// Shared by the manager library's tests: the test's registry, child client
// processes, and the programs built beside the tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hresult.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "vc_test_env.h"

namespace mgrtest {

inline std::string testProgram(const std::string& name) { return std::string(VC_TEST_DIR) + "/" + name; }

// Registers a module of the build (NAME.so beside the programs).
inline void registerModule(const std::string& name) {
    const std::string path = std::string(VC_BIN_DIR) + "/" + name + ".so";
    plat::ModuleHandle m = plat::moduleLoad(path);
    ASSERT_NE(m, nullptr) << path << ": " << plat::moduleError();
    auto reg = reinterpret_cast<plat::HRESULT (*)()>(plat::moduleSymbol(m, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr) << path;
    EXPECT_EQ(reg(), plat::kSOk) << path;
    plat::moduleFree(m);
}

// Writes a string value under HKEY_LOCAL_MACHINE.
inline void setValue(const std::string& key, const char* name, const std::string& value) {
    plat::RegKey k = 0;
    plat::regCreateKey(plat::kRegLocalMachine, key, &k);
    plat::regSetString(k, name, value);
    plat::regCloseKey(k);
}
inline void setNetwork(const char* name, const std::string& value) {
    setValue("SOFTWARE\\H&T\\TTS\\VOCANTRA\\V1.0\\Network", name, value);
}
inline void setServerCommand(const std::string& line) {
    setValue("SOFTWARE\\H&T\\TTS\\VOCANTRA\\V1.0\\CORE", "Vocantra Server", line);
}

// A client process (vcmgr_client): opens `instances` at start, says what it
// got, and closes them when told.
class ClientProcess {
public:
    explicit ClientProcess(int instances) : ClientProcess("vcmgr_client", {std::to_string(instances)}) {}
    // Another program built beside the tests, with its arguments.
    ClientProcess(const std::string& program, const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        const std::string prog = testProgram(program);
        std::vector<char*> argv{const_cast<char*>(prog.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execv(prog.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~ClientProcess() {
        kill();
        if (toChild_ >= 0) close(toChild_);
        if (fromChild_ >= 0) close(fromChild_);
    }
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // The child's next line ("ok 6000 6001", "fail -46", "closed 0").
    std::string line() {
        std::string s;
        char c;
        while (read(fromChild_, &c, 1) == 1 && c != '\n') s += c;
        return s;
    }
    // Writes a line to the child.
    bool say(const std::string& text) {
        const std::string l = text + "\n";
        return toChild_ >= 0 && write(toChild_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
    }
    // Lets it close its instances and end; its last line.
    std::string finish() {
        if (toChild_ >= 0) close(toChild_);
        toChild_ = -1;
        std::string last = line();
        reap();
        return last;
    }
    void kill() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        reap();
    }

private:
    void reap() {
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
};

// Ends a server started through the registry, whoever started it.
inline void endStartedServer() {
    if (pid_t pid = plat::findProcess("VCSVR10"); pid > 0 && pid != getpid()) {
        ::kill(pid, SIGTERM);
    }
}

}  // namespace mgrtest
