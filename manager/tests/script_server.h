#pragma once
// A speech server for the manager library's tests, built from the interface
// definition: it hands out instances and answers information procedures from
// a small scene, logs every call, and fails on request in the ways the real
// server never does.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/process.h"
#include "platform/shm.h"
#include "platform/sync.h"
#include "rpc/server.h"
#include "svrif/server_table.h"

namespace mgrtest {

struct ScriptedCall {
    int proc;
    int32_t instance;  // the first int32 argument (0 for none)
    int32_t value;     // a second int32 argument where one is of interest
};

class ScriptServer {
public:
    ScriptServer();
    ~ScriptServer();
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    // Runs as the machine's server: takes the server's process lock, listens
    // locally, writes the binding point and sets the ready event. False, with
    // the reason, when any step fails.
    bool publish(std::string* why = nullptr);
    // Only takes the process lock: a server that runs but never publishes.
    bool holdLockOnly();
    // Listens on a transport of network mode (no lock, nothing published).
    bool listen(const std::string& protseq, const std::string& endpoint, std::string* why = nullptr);
    // Writes a text of our choice into the binding point (up to 100 bytes).
    bool writeBindingPoint(const std::string& bytes);
    void stop();

    // ---- the script ----
    // The result of a procedure from now on (0 by default; 94 answers 1).
    void answer(int proc, int32_t value);
    // Replaces a procedure's handler (before publish or listen); the call is
    // logged with its first int32 argument as before.
    template <class Pr, class F>
    void handle(F f) {
        table_.on<Pr>([this, f](vcrpc::CallContext& c, auto... args) {
            int32_t first = 0;
            if constexpr (sizeof...(args) > 0) {
                auto t = std::make_tuple(args...);
                if constexpr (std::is_same_v<std::tuple_element_t<0, decltype(t)>, int32_t>) first = std::get<0>(t);
            }
            logged(Pr::number, first);
            return f(c, args...);
        });
    }
    // Texts the information procedures return.
    void aboutText(const std::string& text);
    void engineCount(int32_t reported);
    // What the hello's answer says the server takes (before publish or listen).
    void helloFlags(uint16_t flags) { helloFlags_ = flags; }

    // ---- what happened ----
    std::vector<ScriptedCall> calls() const;
    int count(int proc) const;
    int32_t openInstances() const;
    // The last code procedure 99 recorded for an instance (0 for none).
    int32_t lastError(int32_t instance) const;
    std::string binding() const { return binding_; }

    struct Engine {
        std::string language, code;
        std::vector<std::string> voices;
    };
    static std::vector<Engine> scene();

private:
    int32_t logged(int proc, int32_t instance = 0, int32_t value = 0);
    int32_t result(int proc) const;
    int32_t openInstance(void** ctx);
    int32_t closeInstance(void** ctx);
    void fillSysInfo(TtsSysInfo* info) const;
    bool fillVoices(int32_t engine, TtsVoiceInfo* info) const;

    mutable std::mutex m_;
    std::vector<ScriptedCall> calls_;
    std::map<int, int32_t> results_;
    std::map<int32_t, int32_t> lastError_;
    std::vector<bool> slots_ = std::vector<bool>(256, false);
    std::string about_ = "Scripted speech server";
    std::optional<int32_t> reportedEngines_;
    uint16_t helloFlags_ = 0;

    svrif::ServerTable table_;
    std::unique_ptr<vcrpc::Server> server_;
    std::unique_ptr<plat::ProcessLock> lock_;
    std::unique_ptr<plat::SharedMemory> point_;
    std::unique_ptr<plat::NamedEvent> ready_;
    std::string binding_;
};

}  // namespace mgrtest
