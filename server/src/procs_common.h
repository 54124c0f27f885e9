#pragma once
// What every server procedure shares: the process-wide state, the checks S,
// I, E and Idle, recording a failure, and the trace scope around a handler.
#include <array>
#include <chrono>
#include <string>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "rpc/context.h"
#include "server/client_inst.h"
#include "server/system.h"
#include "server/trace.h"
#include "svrif/server_table.h"

namespace svrproc {

inline constexpr const char* kApiModule = "VCT32 API Interface";

inline constexpr int32_t kErrNoSystem = -12;
inline constexpr int32_t kErrFreq = -13;
inline constexpr int32_t kErrValue = -14;
inline constexpr int32_t kErrDictHandle = -19;
inline constexpr int32_t kErrUnknownId = -27;
inline constexpr int32_t kErrBusy = -29;
inline constexpr int32_t kErrGeneral = -32;
inline constexpr int32_t kErrBadArg = -39;
inline constexpr int32_t kErrVoice = -40;
inline constexpr int32_t kErrNoEngine = -41;
inline constexpr int32_t kErrRuleTable = -44;

struct InterruptPair {
    int32_t id = 0;
    int32_t flag = 0;
};

struct ProcState {
    std::mutex systemLock;
    std::mutex dictLock;
    std::mutex ruleLock;
    // Lives as long as the process: calls may hold it while the last
    // instance goes.
    std::mutex interruptLock;
    std::atomic<int32_t> live{0};
    std::atomic<bool> clientInitialised{false};
    bool closing = false;  // under systemLock
    std::array<InterruptPair, CTtsSystem::kSlots> interrupts{};

    // The association that created each slot's instance, and its peer
    // (what one peer may hold is counted by peer, not by association).
    std::mutex ownerLock;
    std::array<vcrpc::AssociationId, CTtsSystem::kSlots> owners{};
    std::array<std::string, CTtsSystem::kSlots> ownerPeers{};
};
ProcState& procState();

// The instance of a call with the system object it came from.
struct Target {
    std::shared_ptr<CTtsSystem> sys;
    std::shared_ptr<CClientInst> inst;
};

// S: -12 without a system object.
int32_t checkS(Target& t);
// I: -27 unless the id names a live instance of the caller's association.
// Takes the system object itself when S did not.
int32_t checkI(Target& t, const vcrpc::CallContext& c, int32_t id);
// S, I.
int32_t checkSI(Target& t, const vcrpc::CallContext& c, int32_t id);
// S, E (-41 without an engine), I.
int32_t checkSE(Target& t, const vcrpc::CallContext& c, int32_t id);
// Records a nonzero code as the instance's last error; returns it.
int32_t record(CClientInst& inst, int32_t code);
inline bool idle(CClientInst& inst) { return inst.TtsInstGetStatus() == M_SYSTEM_IDLE; }

// One call's turn on the instance's work: a call that generates waits for
// it; a call that replaces what a generation reads takes it only when free
// (else -29), so that a client's other thread can never pull the engine
// from under a generation.
// A wait for it lasts at most the call wait: a turn not had (false) is
// answered busy.
using Turn = std::unique_lock<std::timed_mutex>;
std::chrono::milliseconds callWait();
inline Turn waitTurn(CClientInst& inst) { return Turn(inst.WorkLock(), callWait()); }
inline Turn tryTurn(CClientInst& inst) { return Turn(inst.WorkLock(), std::try_to_lock); }
// Enters the instance section within the call wait ("Call Wait Ms");
// false (the caller answers busy) when it did not come, when the instance
// went, or when the server ended the call's waits (its client left, or its
// peer gives the call's slot to a newcomer).
bool enterSectionFor(const vcrpc::CallContext& c, CClientInst& inst);
// Ends an utterance left over in an idle instance before what it reads
// is replaced; the caller holds the turn.
inline void endLeftOver(CClientInst& inst) {
    if (inst.TextInput() || inst.MarkerList()) inst.TtsInstExitGenBuf();
}

// Who the caller is for the limits per peer: its network address when
// the transport tells key holders apart that way, else its association.
std::string peerOf(const vcrpc::CallContext& c);
void setOwner(int32_t id, const vcrpc::AssociationId& a, const std::string& peer = "");
void clearOwner(int32_t id);
// Whether the peer may make one more instance: it holds fewer than
// `quota`, and when it holds some, not all those not kept back are taken.
bool instanceShareLeft(const std::string& peer, int32_t quota);
// The peer that holds the instance ("" for none).
std::string peerOfInstance(int32_t id);

// Registers a handler that runs under a trace scope with the procedure's
// name (and the instance id, its first argument, when kWithId) and turns a
// thrown integer code into its result.
template <class Pr, bool kWithId = true, class F>
void on(svrif::ServerTable& table, const char* name, F f) {
    table.on<Pr>([name, f = std::move(f)](vcrpc::CallContext& c, auto... a) -> decltype(f(c, a...)) {
        using R = decltype(f(c, a...));
        std::optional<CTraceScope> scope;
        if constexpr (kWithId)
            scope.emplace(name, std::get<0>(std::tie(a...)));
        else
            scope.emplace(name);
        try {
            if constexpr (std::is_same_v<R, int32_t>) {
                const int32_t r = f(c, a...);
                // A call that found no instance of its caller did nothing
                // for it: it keeps no connection from being idle.
                if ((r == kErrUnknownId || r == kErrNoSystem) && c.control()) c.control()->markIdle();
                return r;
            } else {
                return f(c, a...);
            }
        } catch (int32_t code) {
            if constexpr (!std::is_void_v<R>) return code;
        }
    });
}

void registerInstanceProcedures(svrif::ServerTable& table);
void registerInfoProcedures(svrif::ServerTable& table);
void registerFileProcedures(svrif::ServerTable& table);
void registerGenerationProcedures(svrif::ServerTable& table);

}  // namespace svrproc
