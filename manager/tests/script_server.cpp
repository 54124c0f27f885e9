/*
 * Runs a scripted RPC server for the manager tests. Every procedure in TtsIface::Procs first gets
 * a handler that logs the call and returns a configured result. A set of procedures then gets
 * handlers that open and close numbered instances, record error codes, and fill system and voice
 * info from a fixed two-engine scene. Tests set results with answer, aboutText and engineCount,
 * and read the log back with calls and count. publish takes a process lock, resets a ready event,
 * listens, writes the binding string to shared memory and only then sets the event; all shared
 * state is guarded by m_.
 */
#include "script_server.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace mgrtest {

using namespace svrif;
using vcrpc::CallContext;

namespace {

// Calls f once per procedure type in a ProcList, passing a std::type_identity tag so that no value
// of the procedure type is ever constructed.
template <class L>
struct EachProc;
template <class... Ps>
struct EachProc<vcrpc::ProcList<Ps...>> {
    template <class F>
    static void apply(F&& f) {
        (f(std::type_identity<Ps>{}), ...);
    }
};

template <size_t N>
void put(char (&dst)[N], const std::string& s) {
    // snprintf truncates to N-1 characters and always ends with a terminator; for N=4, "Anna"
    // becomes "Ann".
    std::snprintf(dst, N, "%s", s.c_str());
}

}  // namespace

std::vector<ScriptServer::Engine> ScriptServer::scene() {
    // An engine's number is its position plus one, so "ENU" is engine 1 with voices Anna and Bert,
    // and "GED" is engine 2 with Greta alone.
    return {{"American English", "ENU", {"Anna", "Bert"}}, {"German", "GED", {"Greta"}}};
}

ScriptServer::ScriptServer() {
    // Runs for a client that went away still holding a context. The pointer is copied into a local
    // because closeInstance clears the slot it is handed.
    table_.onRundown([this](void* p) {
        void* ctx = p;
        closeInstance(&ctx);
    });
    // Every procedure logs its call and gives the scripted result...
    EachProc<TtsIface::Procs>::apply([&](auto tag) {
        using Pr = typename decltype(tag)::type;
        // Generic handler. The instance recorded is the first argument only when that argument is
        // int32_t; otherwise the call is logged with 0.
        table_.on<Pr>([this](CallContext&, auto... args) -> int32_t {
            int32_t first = 0;
            if constexpr (sizeof...(args) > 0) {
                auto t = std::make_tuple(args...);
                if constexpr (std::is_same_v<std::tuple_element_t<0, decltype(t)>, int32_t>) first = std::get<0>(t);
            }
            return logged(Pr::number, first);
        });
    });
    // ...and these do what the scene says.
    table_.on<TtsServInitialize>([this](CallContext&, void** ctx, int32_t* id, int32_t, TtsSysInfo* info) {
        // The result from logged is dropped here. The scripted failure is read through result(28)
        // before any slot is taken, so a failing initialize leaves no instance open.
        logged(28);
        if (int32_t r = result(28); r != 0) return r;
        *id = openInstance(ctx);
        // openInstance gives -1 when every slot is taken; the client then sees -32.
        if (*id < 0) return int32_t{-32};
        fillSysInfo(info);
        return int32_t{0};
    });
    table_.on<TtsServUninitialize>([this](CallContext&, void** ctx) {
        // A null context is logged as instance 0 and then gets -27 from closeInstance.
        int32_t id = *ctx ? *static_cast<int32_t*>(*ctx) : 0;
        logged(36, id);
        if (int32_t r = result(36); r != 0) return r;
        return closeInstance(ctx);
    });
    table_.on<TtsServSetErrMsg>([this](CallContext&, int32_t id, int32_t code) {
        logged(99, id, code);
        std::lock_guard<std::mutex> g(m_);
        lastError_[id] = code;
    });
    table_.on<TtsServGetLastErrMsg>([this](CallContext&, int32_t id, TtsErrInfo* info) {
        logged(18, id);
        std::lock_guard<std::mutex> g(m_);
        auto it = lastError_.find(id);
        // An instance that never had an error set reports code 0.
        info->code = it == lastError_.end() ? 0 : it->second;
        put(info->message, "scripted error");
        put(info->module, "TTS Instance");
        info->severity = 2;
        return int32_t{0};
    });
    table_.on<TtsServSelectEngine>([this](CallContext&, int32_t id, int32_t engine, int32_t) {
        return logged(39, id, engine);
    });
    table_.on<TtsServSetCallback>([this](CallContext&, int32_t id, int32_t, int32_t token) {
        return logged(23, id, token);
    });
    table_.on<TtsServSetCmdSymbol>([this](CallContext&, int32_t id, int32_t symbol) {
        return logged(71, id, symbol);
    });
    table_.on<TtsServInitGetSysInfo>([this](CallContext&, TtsSysInfo* info) {
        logged(83);
        fillSysInfo(info);
        return result(83);
    });
    table_.on<TtsServGetSysInfo>([this](CallContext&, int32_t id, TtsSysInfo* info) {
        logged(85, id);
        fillSysInfo(info);
        return result(85);
    });
    table_.on<TtsServGetVoiceInfoEx>([this](CallContext&, int32_t engine, TtsVoiceInfo* info) {
        logged(82, 0, engine);
        if (int32_t r = result(82); r != 0) return r;
        // Only a zero scripted result reaches the range check; engine numbers outside 1..2 give
        // -28.
        return fillVoices(engine, info) ? int32_t{0} : int32_t{-28};
    });
    table_.on<TtsServGetVoiceInfo>([this](CallContext&, int32_t id, TtsVoiceInfo* info) {
        logged(22, id);
        if (int32_t r = result(22); r != 0) return r;
        // Always describes engine 1, whatever the instance.
        fillVoices(1, info);
        return int32_t{0};
    });
    table_.on<TtsServGetCurrentVoiceInfo>([this](CallContext&, int32_t id, TtsVoiceEntry* voice) {
        logged(76, id);
        // What a failing call leaves behind is handed on all the same.
        voice->number = 1;
        voice->gender = 1;
        put(voice->name, "Anna");
        return result(76);
    });
    table_.on<TtsServGetAboutText>([this](CallContext&, int32_t id, char* text) {
        logged(86, id);
        std::lock_guard<std::mutex> g(m_);
        // Copies at most 300 bytes of about_. The result is looked up here, under the lock already
        // held, because calling result() would lock the non-recursive m_ a second time.
        std::memcpy(text, about_.data(), std::min<size_t>(about_.size(), 300));
        auto it = results_.find(86);
        return it == results_.end() ? 0 : it->second;
    });
    table_.on<TtsServGetFreq>([this](CallContext&, int32_t id, int32_t* freq) {
        logged(17, id);
        *freq = 11;
        return result(17);
    });
}

ScriptServer::~ScriptServer() { stop(); }

bool ScriptServer::listen(const std::string& protseq, const std::string& endpoint, std::string* why) {
    vcrpc::ServerOptions opt;
    opt.helloFlags = helloFlags_;
    opt.log = [](const std::string&) {};
    // The server dispatches through table_, so every handler must be registered before listen
    // runs.
    server_ = std::make_unique<vcrpc::Server>(table_.dispatcher(), opt);
    // On success, binding_ holds the string that publish writes to the binding point.
    return server_->listen(protseq, endpoint, &binding_, why) == vcrpc::Status::Ok;
}

bool ScriptServer::holdLockOnly() {
    // The lock is held only while lock_ lives, and stop releases it.
    lock_ = std::make_unique<plat::ProcessLock>("VCSVR10");
    return lock_->held();
}

bool ScriptServer::publish(std::string* why) {
    if (!holdLockOnly()) {
        if (why) *why = lock_->error();
        return false;
    }
    // The event is reset first so that clients waiting on it block until the binding point holds
    // the new string.
    ready_ = std::make_unique<plat::NamedEvent>("TTSMgrClientServerEvent", plat::NamedEvent::Open::CreateOrOpen, true);
    ready_->reset();
    if (!listen("ncalrpc", "", why)) return false;
    // A terminator is appended so readers see a C string. With the 100-byte region, a binding of
    // up to 99 characters fits.
    if (!writeBindingPoint(binding_ + std::string(1, '\0'))) {
        if (why) *why = "the binding point cannot be written";
        return false;
    }
    ready_->set();
    return true;
}

bool ScriptServer::writeBindingPoint(const std::string& bytes) {
    if (!point_) point_ = std::make_unique<plat::SharedMemory>("TTSMgrCSBindingPoint", 100);
    if (!point_->valid() || bytes.size() > 100) return false;
    // The region is cleared first so that no tail of a longer earlier binding survives.
    std::memset(point_->data(), 0, 100);
    std::memcpy(point_->data(), bytes.data(), bytes.size());
    return true;
}

void ScriptServer::stop() {
    // The server stops before the event, binding point and lock are released.
    if (server_) server_->stop();
    server_.reset();
    ready_.reset();
    point_.reset();
    lock_.reset();
}

void ScriptServer::answer(int proc, int32_t value) {
    std::lock_guard<std::mutex> g(m_);
    results_[proc] = value;
}

void ScriptServer::aboutText(const std::string& text) {
    std::lock_guard<std::mutex> g(m_);
    about_ = text;
}

void ScriptServer::engineCount(int32_t reported) {
    std::lock_guard<std::mutex> g(m_);
    reportedEngines_ = reported;
}

std::vector<ScriptedCall> ScriptServer::calls() const {
    std::lock_guard<std::mutex> g(m_);
    return calls_;
}

int ScriptServer::count(int proc) const {
    std::lock_guard<std::mutex> g(m_);
    int n = 0;
    for (const auto& c : calls_) n += c.proc == proc;
    return n;
}

int32_t ScriptServer::openInstances() const {
    std::lock_guard<std::mutex> g(m_);
    int32_t n = 0;
    for (bool b : slots_) n += b;
    return n;
}

int32_t ScriptServer::lastError(int32_t instance) const {
    std::lock_guard<std::mutex> g(m_);
    auto it = lastError_.find(instance);
    return it == lastError_.end() ? 0 : it->second;
}

int32_t ScriptServer::logged(int proc, int32_t instance, int32_t value) {
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back({proc, instance, value});
    auto it = results_.find(proc);
    // An unscripted procedure 94 answers 1; every other unscripted procedure answers 0.
    return it != results_.end() ? it->second : proc == 94 ? 1 : 0;
}

int32_t ScriptServer::result(int proc) const {
    std::lock_guard<std::mutex> g(m_);
    auto it = results_.find(proc);
    return it == results_.end() ? 0 : it->second;
}

int32_t ScriptServer::openInstance(void** ctx) {
    std::lock_guard<std::mutex> g(m_);
    for (size_t k = 0; k < slots_.size(); ++k)
        if (!slots_[k]) {
            slots_[k] = true;
            // Slot k maps to id 6000+k, so the first free slot gives 6000. The context owns the
            // heap int, and closeInstance frees it.
            const int32_t id = 6000 + static_cast<int32_t>(k);
            *ctx = new int32_t(id);
            return id;
        }
    return -1;
}

int32_t ScriptServer::closeInstance(void** ctx) {
    if (!*ctx) return -27;
    auto* id = static_cast<int32_t*>(*ctx);
    {
        std::lock_guard<std::mutex> g(m_);
        const int32_t k = *id - 6000;
        // An id outside the slot range frees no slot, but the pointer is still deleted and
        // cleared.
        if (k >= 0 && k < static_cast<int32_t>(slots_.size())) slots_[static_cast<size_t>(k)] = false;
    }
    delete id;
    *ctx = nullptr;
    return 0;
}

void ScriptServer::fillSysInfo(TtsSysInfo* info) const {
    // m_ stays held for the whole fill, so callers must not hold it; the instance count is then
    // consistent with the slots.
    std::lock_guard<std::mutex> g(m_);
    const auto engines = scene();
    put(info->product, "Scripted Server");
    put(info->version, "1.00");
    info->maxInstances = 256;
    int32_t open = 0;
    for (bool b : slots_) open += b;
    info->instanceCount = open;
    // engineCount can make the reported count differ from the rows filled, which always match the
    // scene's size.
    info->engineCount = reportedEngines_.value_or(static_cast<int32_t>(engines.size()));
    for (size_t k = 0; k < engines.size(); ++k) {
        TtsSysEngineRow& row = info->engines[k];
        row.index = static_cast<int32_t>(k + 1);
        put(row.modulePath, "VC" + engines[k].code + "C10.so");
        put(row.language, engines[k].language);
        put(row.version, "1.00");
    }
}

bool ScriptServer::fillVoices(int32_t engine, TtsVoiceInfo* info) const {
    const auto engines = scene();
    if (engine < 1 || engine > static_cast<int32_t>(engines.size())) return false;
    const Engine& e = engines[static_cast<size_t>(engine - 1)];
    put(info->language, e.language);
    info->count = static_cast<int32_t>(e.voices.size());
    for (size_t v = 0; v < e.voices.size(); ++v) {
        info->voices[v].number = static_cast<int32_t>(v + 1);
        // Only the second voice gets gender 2, so Anna is 1 and Bert is 2.
        info->voices[v].gender = v == 1 ? 2 : 1;
        info->voices[v].age = 16;
        put(info->voices[v].name, e.voices[v]);
    }
    return true;
}

}  // namespace mgrtest
