// Instances: creation and deletion, the system information, voice and
// frequency selection, status, sections, the interrupt table and the rundown.
#include <strings.h>

#include <chrono>
#include <cstring>
#include <map>

#include "procs_common.h"
#include "server/config.h"
#include "server/network_config.h"
#include "server/procedures.h"
#include "server/server_window.h"

namespace svrproc {

namespace {

constexpr int32_t kErrNoInstanceLeft = -26;

// Context handles carry a token, never an address: a token is used once, so
// a late rundown of a handle already closed finds nothing. A token also
// keeps the instance object it was made for: an id names a slot, and a slot
// may hold another client's instance by the time a dead client is run down.
class ContextTokens {
public:
    struct Owned {
        int32_t id = 0;
        std::weak_ptr<CClientInst> inst;
    };
    void* make(int32_t id, const std::shared_ptr<CClientInst>& inst) {
        std::lock_guard<std::mutex> g(lock_);
        const uintptr_t token = ++next_;
        ids_[token] = Owned{id, inst};
        return reinterpret_cast<void*>(token);
    }
    bool peek(void* handle, Owned* owned) {
        std::lock_guard<std::mutex> g(lock_);
        auto it = ids_.find(reinterpret_cast<uintptr_t>(handle));
        if (it == ids_.end()) return false;
        *owned = it->second;
        return true;
    }
    // Ends the handle; false when it was ended already.
    bool take(void* handle, Owned* owned) {
        std::lock_guard<std::mutex> g(lock_);
        auto it = ids_.find(reinterpret_cast<uintptr_t>(handle));
        if (it == ids_.end()) return false;
        *owned = it->second;
        ids_.erase(it);
        return true;
    }
    void clear() {
        std::lock_guard<std::mutex> g(lock_);
        ids_.clear();
    }

private:
    std::mutex lock_;
    uintptr_t next_ = 0;
    std::map<uintptr_t, Owned> ids_;
};

// The instance of the handle's id when it is still the object the handle
// was made for; the caller holds the system lock.
std::shared_ptr<CClientInst> stillOwned(const std::shared_ptr<CTtsSystem>& sys, const ContextTokens::Owned& owned) {
    if (!sys) return nullptr;
    std::shared_ptr<CClientInst> inst = sys->FindInstance(owned.id);
    std::shared_ptr<CClientInst> mine = owned.inst.lock();
    return inst && inst == mine ? inst : nullptr;
}

ContextTokens& tokens() {
    static ContextTokens* t = new ContextTokens;
    return *t;
}

void clearInterrupts(int32_t id) {
    ProcState& s = procState();
    std::lock_guard<std::mutex> g(s.interruptLock);
    for (InterruptPair& p : s.interrupts)
        if (p.id == id) p = InterruptPair{0, 1};
}

// Deletes the instance; the caller holds the system lock and has found it.
// `force` (the rundown) deletes whatever status a late call has set.
int32_t deleteInstance(Target& t, int32_t id, bool force) {
    ProcState& s = procState();
    CClientInst& inst = *t.inst;
    // A call still at work keeps the instance alive and ends it after; the
    // turn is never waited for here, under the system lock.
    Turn turn = tryTurn(inst);
    if (!turn && !force) return record(inst, kErrBusy);
    if (turn && inst.TtsInstGetStatus() == M_SYSTEM_GENNOTEXT) {
        inst.TtsInstExitGenBuf();
        inst.SetStatus(M_SYSTEM_IDLE);
    }
    if (force) inst.SetStatus(M_SYSTEM_IDLE);
    if (!idle(inst)) return record(inst, kErrBusy);
    // Given back before the instance may go with its lock.
    if (turn) turn.unlock();
    if (int32_t r = t.sys->DeleteInstance(id)) return record(inst, r);
    // Calls still waiting for its section give up now.
    inst.CloseSection();
    clearOwner(id);
    // A client that died while speaking never ended its speech: its
    // answers must not be given for the next instance of that id.
    clearInterrupts(id);
    RemoteFilesDropInstance(id);
    const int32_t left = --s.live;
    TraceRemoveInstance(id);
    StartShutdownTimer();
    if (left == 0) {
        TtsSystemSet(nullptr);
        DebugLogClose();
    }
    return 0;
}

// The instance of an id whose caller owns it, without S (procedures 47, 52,
// 72 and 99 do nothing for any other).
std::shared_ptr<CClientInst> ownInstance(const vcrpc::CallContext& c, int32_t id) {
    Target t;
    return checkI(t, c, id) == 0 ? t.inst : nullptr;
}

// The system object, made when there is none; the caller holds the system
// lock.
std::shared_ptr<CTtsSystem> systemMade(bool openDebugLog) {
    std::shared_ptr<CTtsSystem> sys = TtsSystemGet();
    if (sys) return sys;
    sys = std::make_shared<CTtsSystem>();
    TtsSystemSet(sys);
    if (openDebugLog) DebugLogOpen();
    return sys;
}

int32_t initialize(vcrpc::CallContext& c, void** handle, int32_t* id, int32_t clientValue, TtsSysInfo* info) {
    if (!info) return kErrBadArg;
    VoiceListGet();
    TppListGet();
    ProcState& s = procState();
    std::lock_guard<std::mutex> g(s.systemLock);
    if (s.closing) {
        TraceOutput("An instance was asked for while the server ends", kTraceSvrInfo, -1);
        return TTS_ERR_NO_SERVER;
    }
    // A fair share per client: one client cannot take every slot from the
    // rest, nor can one network peer by coming with several association ids.
    static const int32_t quota = CNetworkConfig().GetInstancesPerClient();
    const std::string peer = peerOf(c);
    if (!instanceShareLeft(peer, quota)) {
        TraceOutput("A client holds as many instances as one client may", kTraceSvrInfo, -1);
        return kErrNoInstanceLeft;
    }
    std::shared_ptr<CTtsSystem> sys = systemMade(true);
    if (s.live == 0) s.clientInitialised = true;
    int32_t newId = 0;
    if (int32_t r = sys->CreateInstance(&newId, clientValue, info)) return r;
    setOwner(newId, c.association(), peer);
    *handle = tokens().make(newId, sys->FindInstance(newId));
    *id = newId;
    info->instanceCount = ++s.live;
    TraceAddInstance(newId);
    return 0;
}

int32_t uninitialize(vcrpc::CallContext& c, void** handle) {
    ContextTokens::Owned owned;
    if (!*handle || !tokens().peek(*handle, &owned)) return kErrUnknownId;
    std::lock_guard<std::mutex> g(procState().systemLock);
    Target t;
    if (int32_t r = checkSI(t, c, owned.id)) return r;
    // The handle's own instance only: its slot may have been run down and
    // given to another instance of this client meanwhile.
    if (t.inst != stillOwned(t.sys, owned)) return kErrUnknownId;
    if (int32_t r = deleteInstance(t, owned.id, false)) return r;
    tokens().take(*handle, &owned);
    *handle = nullptr;
    return 0;
}

int32_t getVoiceUuid(vcrpc::CallContext&, int32_t engineIndex, int32_t voice, const char* language, char* uuid) {
    std::shared_ptr<CTtsSystem> sys = TtsSystemGet();
    if (!sys) return -1;
    const TtsEngineTable table = sys->GetEngineList();
    if (engineIndex < 1 || engineIndex > table.count || engineIndex > kMaxEngines) return kErrVoice;
    const char* version = table.records[engineIndex - 1].version;
    const size_t prefix = strnlen(version, 2);
    for (int32_t a = 0; a < VoiceLanguageCount(); ++a) {
        char name[256] = {}, entryVersion[256] = {};
        if (!VoiceLanguageName(a, name, sizeof name) || strcmp(name, language) != 0) continue;
        if (!VoiceLanguageVersion(a, entryVersion, sizeof entryVersion) ||
            strncasecmp(entryVersion, version, prefix) != 0 || strnlen(entryVersion, 2) < prefix)
            continue;
        char id[256] = {};
        if (voice >= 1 && GetVoiceClassId(a, voice - 1, id, sizeof id)) memcpy(uuid, id, sizeof id);
        return 0;
    }
    // No language entry matches: nothing to read.
    return kErrVoice;
}

// S, E, Idle (-29, not recorded) and the check under the system lock, then
// the operation inside the instance section. The section is entered before
// the system lock is taken: a section this client holds makes only its own
// calls wait, never another client's.
template <class Check, class Op>
int32_t inSection(vcrpc::CallContext& c, int32_t id, Check check, Op op) {
    Target t;
    {
        std::lock_guard<std::mutex> g(procState().systemLock);
        if (int32_t r = checkSE(t, c, id)) return r;
        if (!idle(*t.inst)) return kErrBusy;
    }
    CClientInst& inst = *t.inst;
    if (!enterSectionFor(c, inst)) return kErrBusy;
    int32_t r = 0;
    {
        const Turn turn = tryTurn(inst);
        std::lock_guard<std::mutex> g(procState().systemLock);
        // The instance may have gone (its client ran down) while we waited.
        Target now;
        if ((r = checkSE(now, c, id)) == 0 && now.inst == t.inst) {
            if (!turn || !idle(inst)) {
                r = kErrBusy;
            } else {
                endLeftOver(inst);
                if ((r = check(inst)) == 0) r = record(inst, op(inst));
            }
        } else if (r == 0) {
            r = kErrUnknownId;
        }
    }
    inst.LeaveSection();
    return r;
}

int32_t selectVoice(vcrpc::CallContext& c, int32_t id, int32_t voice) {
    return inSection(
        c, id,
        [voice](CClientInst& inst) {
            TtsVoiceInfo voices{};
            int32_t index = 0;
            const bool listed = inst.TtsInstGetVoiceInfo(&voices) == 0 && voices.count >= voice &&
                                inst.MapVoiceId(voice, &index) == 0;
            return listed ? 0 : kErrVoice;
        },
        [voice](CClientInst& inst) { return inst.TtsInstSelectVoice(voice, 0) ? kErrVoice : 0; });
}

int32_t setFreq(vcrpc::CallContext& c, int32_t id, int32_t code) {
    DebugLogWrite(5, "Set Frequency", "TTS Instance");
    Target t;
    if (int32_t r = checkS(t)) return r;
    if (code != 8 && code != 11 && code != 22) return kErrFreq;
    if (int32_t r = checkI(t, c, id)) return r;
    CClientInst& inst = *t.inst;
    if (!idle(inst)) return kErrBusy;
    const Turn turn = tryTurn(inst);
    if (!turn || !idle(inst)) return kErrBusy;
    endLeftOver(inst);
    int32_t voice = 0;
    if (int32_t r = inst.FindVoiceForFreq(code, &voice)) return record(inst, r);
    {
        std::lock_guard<std::mutex> g(procState().systemLock);
        if (voice != 0 && inst.TtsInstSelectVoice(voice, 1) != 0) return record(inst, kErrFreq);
    }
    return record(inst, inst.TtsInstSetFreq(code));
}

int32_t selectEngine(vcrpc::CallContext& c, int32_t id, int32_t index, int32_t flag) {
    Target t;
    if (int32_t r = checkSI(t, c, id)) return r;
    if (!idle(*t.inst)) return kErrBusy;
    // The engine goes: never beside a generation, never under a text
    // input that still points at it.
    const Turn turn = tryTurn(*t.inst);
    if (!turn || !idle(*t.inst)) return kErrBusy;
    std::lock_guard<std::mutex> g(procState().systemLock);
    if (index != t.inst->TtsInstGetEngine()) endLeftOver(*t.inst);
    return record(*t.inst, t.inst->SelectEngine(index, flag));
}

int32_t selectContext(vcrpc::CallContext& c, int32_t id, int32_t context) {
    return inSection(
        c, id, [](CClientInst&) { return 0; },
        [context](CClientInst& inst) { return inst.TtsInstSelectCtxModeEx(context); });
}

int32_t enterSection(vcrpc::CallContext& c, int32_t id) {
    Target t;
    if (int32_t r = checkSI(t, c, id)) return r;
    CClientInst& inst = *t.inst;
    if (inst.TtsInstGetStatus() == M_SYSTEM_GENNOTEXT) inst.SetStatus(M_SYSTEM_IDLE);
    if (!idle(inst)) return record(inst, kErrBusy);
    if (!enterSectionFor(c, inst)) return record(inst, kErrBusy);
    return 0;
}

int32_t leaveSection(vcrpc::CallContext& c, int32_t id) {
    Target t;
    if (int32_t r = checkSI(t, c, id)) return r;
    t.inst->LeaveSection();
    return 0;
}

}  // namespace

void registerInstanceProcedures(svrif::ServerTable& table) {
    on<svrif::TtsServInitialize, false>(table, "TtsServInitialize", initialize);
    on<svrif::TtsServUninitialize, false>(table, "TtsServUninitialize", uninitialize);
    on<svrif::TtsServInitGetSysInfo, false>(table, "TtsServInitGetSysInfo",
                                            [](vcrpc::CallContext&, TtsSysInfo* info) -> int32_t {
                                                ProcState& s = procState();
                                                std::lock_guard<std::mutex> g(s.systemLock);
                                                s.clientInitialised = true;
                                                systemMade(false)->InitGetSysInfo(info);
                                                info->instanceCount = 0;
                                                return 0;
                                            });
    on<svrif::TtsServGetSysInfo>(table, "TtsServGetSysInfo",
                                 [](vcrpc::CallContext& c, int32_t id, TtsSysInfo* info) -> int32_t {
                                     Target t;
                                     if (!procState().clientInitialised || checkS(t)) return kErrNoSystem;
                                     if (int32_t r = checkI(t, c, id)) return r;
                                     if (int32_t r = t.sys->GetSysInfo(id, info)) return r;
                                     info->instanceCount = t.sys->CreatedCount();
                                     return 0;
                                 });
    on<svrif::TtsServGetVoiceUuid, false>(table, "TtsServGetVoiceUuid", getVoiceUuid);
    on<svrif::TtsServSelectVoice>(table, "TtsServSelectVoice", selectVoice);
    on<svrif::TtsServSetFreq>(table, "TtsServSetFreq", setFreq);
    on<svrif::TtsServSelectEngine>(table, "TtsServSelectEngine", selectEngine);
    on<svrif::TtsServSelectCtxModeEx>(table, "TtsServSelectCtxModeEx", selectContext);
    on<svrif::TtsServEnterSection>(table, "TtsServEnterSection", enterSection);
    on<svrif::TtsServLeaveSection>(table, "TtsServLeaveSection", leaveSection);

    on<svrif::TtsServSetStatus>(table, "TtsServSetStatus", [](vcrpc::CallContext& c, int32_t id, int32_t status) {
        auto inst = ownInstance(c, id);
        if (!inst) return;
        // A playing client's speaking or paused that comes after the end of
        // its speech would leave the instance busy with nothing to end it.
        if (status == M_SYSTEM_SPEAK || status == M_SYSTEM_PAUSE) inst->StatusGuard().SetPlaying(status);
        else inst->SetStatus(status);
    });
    on<svrif::TtsServSetErrMsg>(table, "TtsServSetErrMsg", [](vcrpc::CallContext& c, int32_t id, int32_t code) {
        if (auto inst = ownInstance(c, id); inst && inst->ErrorInfo()) inst->ErrorInfo()->SetError(code, kApiModule);
    });

    on<svrif::TtsServSetEnableInterrupt>(table, "TtsServSetEnableInterrupt", [](vcrpc::CallContext& c, int32_t id) {
        Target t;
        if (checkS(t) || checkI(t, c, id)) return;
        const int32_t flag = t.inst->TtsInstCheckSystemMode(8) ? 1 : 0;
        ProcState& s = procState();
        std::lock_guard<std::mutex> g(s.interruptLock);
        for (InterruptPair& p : s.interrupts)
            if (p.id == 0) {
                p = InterruptPair{id, flag};
                return;
            }
    });
    // Any client may ask: a speaker of another process that wants to
    // interrupt the channel's owner asks exactly that, and the answer is one
    // bit that changes nothing.
    on<svrif::TtsServGetInterrupt>(table, "TtsServGetInterrupt", [](vcrpc::CallContext&, int32_t id, int32_t* out) {
        *out = 1;
        if (id == 0) return;
        ProcState& s = procState();
        std::lock_guard<std::mutex> g(s.interruptLock);
        for (const InterruptPair& p : s.interrupts)
            if (p.id == id) {
                *out = p.flag;
                return;
            }
    });
    on<svrif::TtsServSetInstEndSpeak>(table, "TtsServSetInstEndSpeak",
                                      [](vcrpc::CallContext& c, int32_t id) {
                                          if (ownInstance(c, id)) clearInterrupts(id);
                                      });
    on<svrif::TtsServEndSpeak>(table, "TtsServEndSpeak", [](vcrpc::CallContext& c, int32_t id) {
        auto inst = ownInstance(c, id);
        if (!inst) return;
        // After the chunk in progress, never under it.
        const Turn turn = waitTurn(*inst);
        if (!turn) return;
        inst->StatusGuard().EndSpeech();
        inst->TtsInstEndSpeak();
        clearInterrupts(id);
    });

    table.onRundown(ContextRundown);
}

}  // namespace svrproc

using namespace svrproc;

int32_t LiveInstanceCount() { return procState().live; }

bool ClaimShutdownWithoutInstances() {
    ProcState& s = procState();
    std::lock_guard<std::mutex> g(s.systemLock);
    if (s.live > 0) return false;
    s.closing = true;
    return true;
}

void ContextRundown(void* handle) {
    ContextTokens::Owned owned;
    if (!handle || !tokens().take(handle, &owned)) return;
    TraceOutput("This instance is being uninitialized", kTraceDebug, owned.id);
    // Looked up and deleted under the system lock, and only when the slot
    // still holds the instance this handle was made for: a client killed
    // inside its own uninitialize must not take a reused slot with it.
    std::lock_guard<std::mutex> g(procState().systemLock);
    std::shared_ptr<CTtsSystem> sys = TtsSystemGet();
    std::shared_ptr<CClientInst> inst = stillOwned(sys, owned);
    if (!inst) return;
    inst->SetStatus(M_SYSTEM_IDLE);
    // Left on the dead client's behalf, from this thread.
    if (inst->SectionHeld()) inst->LeaveSection();
    Target t{sys, inst};
    deleteInstance(t, owned.id, true);
}

void ProceduresShutdown() {
    ProcState& s = procState();
    std::lock_guard<std::mutex> g(s.systemLock);
    tokens().clear();
    if (s.live == 0 && TtsSystemGet()) {
        DebugLogClose();
        TtsSystemSet(nullptr);
    }
    RemoteFilesClose();
}

void RegisterServerProcedures(svrif::ServerTable& table) {
    {
        ProcState& s = procState();
        std::lock_guard<std::mutex> g(s.systemLock);
        s.closing = false;  // a new server in this process
    }
    RemoteFilesOpen();
    registerFileProcedures(table);
    registerGenerationProcedures(table);
    registerInstanceProcedures(table);
    registerInfoProcedures(table);
}
