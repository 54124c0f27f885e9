#include "session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/module.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shm.h"
#include "platform/sync.h"
#include "client_files.h"
#include "player.h"
#include "rpc/binding.h"
#include "rpc/access_key.h"
#include "settings.h"

namespace vcmgr {

namespace {

constexpr const char* kServerProgram = "VCSVR10";
constexpr const char* kCheckMutex = "TTMgrGlobalMutex";
constexpr const char* kServerEvent = "TTSMgrClientServerEvent";
constexpr const char* kBindingPoint = "TTSMgrCSBindingPoint";
constexpr size_t kBindingPointSize = 100;
constexpr const char* kSharedName = "TtsSharedState";
constexpr const char* kSharedLock = "TtsSharedStateLock";
constexpr const char* kClientLockPrefix = "TtsClient.";

// A started server has this long to publish its binding; the check mutex is
// waited for longer, so a process queued behind a start sees its outcome.
constexpr auto kStartWait = std::chrono::seconds(10);
// A server stops listening a moment before its process ends.
constexpr auto kServerEndWait = std::chrono::seconds(5);
constexpr int32_t kCheckMutexWaitMs = 20000;
constexpr int32_t kSharedLockWaitMs = 5000;
constexpr int32_t kProbeLimit = 200;
constexpr auto kProbePause = std::chrono::milliseconds(50);

// ---- the shared section ------------------------------------------------

// One row per process with instances; a row counts only while its process
// holds its own client lock, so a crashed client's instances come back.
struct SharedRow {
    int32_t pid;
    int32_t count;
};
constexpr int kSharedRows = 64;
struct SharedState {
    int32_t serverStarted;
    int32_t engineCount;
    int32_t reserved[2];
    SharedRow rows[kSharedRows];
};

struct Shared {
    plat::SharedMemory memory{kSharedName, sizeof(SharedState)};
    plat::NamedMutex lock{kSharedLock};
    plat::ProcessLock alive{kClientLockPrefix + std::to_string(getpid())};
    bool usable() const { return memory.valid() && memory.size() >= sizeof(SharedState) && lock.valid() && alive.held(); }
    SharedState* state() const { return static_cast<SharedState*>(memory.data()); }
};

std::atomic_ref<int32_t> field(int32_t& v) { return std::atomic_ref<int32_t>(v); }

// ---- process state -----------------------------------------------------

// The latest connect failed in a way that trying again cannot mend: the
// running server serves another registry, or the server cannot start.
std::atomic<bool> g_final{false};

std::mutex g_bindMessageLock;
std::string g_bindMessage;  // why the latest binding failed, not yet said

std::mutex g_mutex;  // guards everything below
std::atomic<int32_t> g_connection{kNotConnected};
std::shared_ptr<svrif::TtsClient> g_binding;
std::shared_ptr<Shared> g_shared;
bool g_local = true;
// 0: no instance; 1: open; 2: being closed.
struct OwnInstance {
    int state = 0;
    vcrpc::ContextHandle ctx;
};
std::array<OwnInstance, kServerSlots> g_instances;

std::shared_ptr<Shared> shared() {
    std::lock_guard<std::mutex> g(g_mutex);
    return g_shared;
}

bool openShared() {
    std::lock_guard<std::mutex> g(g_mutex);
    if (g_shared) return true;
    // Lock files of clients that ended without closing go first.
    plat::sweepProcessLocks(kClientLockPrefix);
    auto s = std::make_shared<Shared>();
    if (!s->usable()) {
        // The three share one cause (most often the runtime folder): said
        // once, and not tried again, since waiting cannot mend it.
        std::string why = s->memory.error();
        if (why.empty()) why = s->lock.error();
        if (why.empty()) why = s->alive.error();
        std::fprintf(stderr, "vcmgr: %s\n", why.empty() ? "the shared section cannot be had" : why.c_str());
        g_final.store(true);
        return false;
    }
    g_shared = std::move(s);
    return true;
}

// Runs f(state) under the machine-wide lock of the shared section.
template <class F>
auto underSharedLock(Shared& s, F&& f) -> std::optional<decltype(f(*s.state()))> {
    if (!s.lock.lock(kSharedLockWaitMs)) return std::nullopt;
    auto r = f(*s.state());
    s.lock.unlock();
    return r;
}

bool rowAlive(const SharedRow& row) {
    return row.pid > 0 && plat::findProcess(kClientLockPrefix + std::to_string(row.pid)) == row.pid;
}

// Instances of the live processes; rows of dead ones are cleared.
int32_t countLive(SharedState& st) {
    const int32_t self = getpid();
    int32_t sum = 0;
    for (SharedRow& row : st.rows) {
        if (row.pid == 0) continue;
        if (row.pid != self && !rowAlive(row)) {
            row = SharedRow{0, 0};
            continue;
        }
        if (row.count > 0) sum += row.count;
    }
    return sum;
}

// ---- started servers ---------------------------------------------------

// The servers this process started are its children: each is waited for
// soon after it ends, so that a long-lived client keeps no zombie. The
// thread that waits is ended and joined when the library is unloaded or the
// process exits: it must never outlive the code it runs, and no thread of
// the library may be left running at the process's end.
class ServerReaper {
public:
    ~ServerReaper() {
        {
            std::lock_guard<std::mutex> g(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        // A forked child has the object but not the thread: nothing to join.
        if (thread_.joinable() && owner_ == getpid())
            thread_.join();
        else if (thread_.joinable())
            thread_.detach();
    }

    void watch(pid_t pid) {
        std::lock_guard<std::mutex> g(lock_);
        if (quit_) return;
        try {
            children_.push_back(pid);
            if (!thread_.joinable() || owner_ != getpid()) {
                if (thread_.joinable()) thread_.detach();
                thread_ = std::thread([this] { run(); });
                owner_ = getpid();
            }
        } catch (const std::exception&) {
            // No thread to spare: the zombie stays until this process ends.
            children_.clear();
            return;
        }
        wake_.notify_all();
    }

private:
    // A server lives for as long as it has clients; polling now and then
    // costs nothing, and a wait that blocks could not be ended on unload.
    static constexpr auto kPoll = std::chrono::milliseconds(250);

    void run() {
        std::unique_lock<std::mutex> g(lock_);
        while (!quit_) {
            for (size_t i = 0; i < children_.size();) {
                const pid_t r = waitpid(children_[i], nullptr, WNOHANG);
                if (r == 0 || (r < 0 && errno == EINTR)) {
                    ++i;
                } else {
                    children_[i] = children_.back();
                    children_.pop_back();
                }
            }
            if (children_.empty())
                wake_.wait(g, [&] { return quit_ || !children_.empty(); });
            else
                wake_.wait_for(g, kPoll, [&] { return quit_; });
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<pid_t> children_;  // under lock_
    bool quit_ = false;            // under lock_
    std::thread thread_;
    pid_t owner_ = 0;  // the process the thread runs in
};
ServerReaper g_reaper;

// ---- binding -----------------------------------------------------------

bool retryable(vcrpc::Status st) { return st == vcrpc::Status::NoServer || st == vcrpc::Status::LostConnection; }

// Probes until the server listens: about ten seconds for one that never
// does; a binding that can never work is given up at once.
class Prober {
public:
    // stillThere: whether waiting can help (a local server that has ended
    // will never answer on its old binding).
    vcrpc::Status probe(svrif::TtsClient& c, bool (*stillThere)()) {
        for (;;) {
            vcrpc::Status st = c.binding().probe();
            if (st == vcrpc::Status::Ok || !retryable(st) || !stillThere()) return st;
            std::this_thread::sleep_for(kProbePause);
            if (probes_++ > kProbeLimit) return st;
        }
    }

private:
    int32_t probes_ = 0;
};

// A binding to the server on this machine, from the string binding that the
// server published.
class CRpcLocalClient {
public:
    virtual ~CRpcLocalClient() = default;
    virtual std::shared_ptr<svrif::TtsClient> Bind() {
        plat::SharedMemory point(kBindingPoint, 0, plat::SharedMemory::Open::ExistingOnly);
        if (!point.valid()) {
            // A server that ends as we come takes its binding with it; said
            // only when the connect fails in the end.
            std::lock_guard<std::mutex> g(g_bindMessageLock);
            g_bindMessage = "Map memory failed\n";
            return nullptr;
        }
        const char* text = static_cast<const char*>(point.data());
        const size_t room = std::min(point.size(), kBindingPointSize);
        const size_t n = strnlen(text, room);
        std::string binding(text, n);
        // Only a local binding, whose socket lies in our runtime folder, is
        // taken from a file that any process of this user could have written.
        vcrpc::StringBinding sb;
        if (n == room || vcrpc::StringBinding::parse(binding, sb) != vcrpc::Status::Ok || sb.protseq != "ncalrpc" ||
            !sb.host.empty()) {
            std::fprintf(stderr, "RpcBindingFromStringBinding returned 0x%x\n",
                         static_cast<unsigned>(vcrpc::Status::BadBinding));
            return nullptr;
        }
        return probed(binding, true);
    }

protected:
    static bool localServerRuns() { return plat::findProcess(kServerProgram) != 0; }
    static bool always() { return true; }
    std::shared_ptr<svrif::TtsClient> probed(const std::string& binding, bool local,
                                             vcrpc::BindingOptions options = {}) {
        auto c = std::make_shared<svrif::TtsClient>(binding, std::move(options));
        RegisterPlayerCallbacks(*c);
        c->onCallback<svrif::TtsCliWriteFile>([](vcrpc::CallContext&, const char* path, int32_t length,
                                                 const uint8_t* bytes) { return TtsCliWriteFile(path, length, bytes); });
        vcrpc::Status st = prober_.probe(*c, local ? &localServerRuns : &always);
        if (st != vcrpc::Status::Ok) {
            // Said only if the connect fails in the end: a local server met
            // while it ends is waited out and started anew.
            std::lock_guard<std::mutex> g(g_bindMessageLock);
            g_bindMessage = "vcmgr: no speech server answers on " + binding + ": " + c->binding().lastError() + "\n";
            return nullptr;
        }
        return c;
    }

private:
    Prober prober_;
};

// A binding to the server named by the Network key.
class CRpcNetClient : public CRpcLocalClient {
public:
    std::shared_ptr<svrif::TtsClient> Bind() override {
        const std::string protocol = settings_.GetProtocol();
        std::string endpoint = settings_.GetEndpoint();
        if (endpoint.empty()) endpoint = endpointFor(protocol);
        vcrpc::StringBinding sb{protocolSequence(protocol), settings_.GetServer(), endpoint};
        std::string binding = sb.compose();
        if (binding.empty()) {
            std::fprintf(stderr, "RpcBindingFromStringBinding returned 0x%x\n",
                         static_cast<unsigned>(vcrpc::Status::BadBinding));
            return nullptr;
        }
        vcrpc::BindingOptions options;
        const std::string keyFile = settings_.GetAccessKeyFile();
        std::string why;
        if (!keyFile.empty() && vcrpc::loadAccessKey(keyFile, options.accessKey, why) != vcrpc::Status::Ok) {
            std::fprintf(stderr, "vcmgr: %s\n", why.c_str());
            return nullptr;
        }
        return probed(binding, false, std::move(options));
    }

private:
    CNetworkSettings settings_;
};

// Finds the local server or starts it, and waits until it has published its
// binding. Check, start and wait run under the check mutex, so processes
// that connect together start one server.
int32_t ensureLocalServer() {
    plat::NamedMutex check(kCheckMutex);
    if (!check.valid() || !check.lock(kCheckMutexWaitMs)) {
        std::fprintf(stderr, "vcmgr: the server check cannot be made: %s\n", check.error().c_str());
        return TTS_ERR_NO_SERVER;
    }
    struct Unlock {
        plat::NamedMutex& m;
        ~Unlock() { m.unlock(); }
    } unlock{check};

    g_final.store(false);
    std::string served;
    if (pid_t running = plat::findProcess(kServerProgram, &served); running != 0) {
        // One server serves one registry: a client of another gets a clear
        // error rather than engines it never registered (or none at all).
        const std::string mine = plat::registryFileAbsolute();
        if (!served.empty() && served != mine) {
            g_final.store(true);
            std::fprintf(stderr,
                         "vcmgr: the speech server running here (process %d) serves the registry %s, not this "
                         "program's %s; stop it with \"VCSVR10 --stop\" (run with its registry), or give this "
                         "program a runtime folder of its own (VC_RUNTIME_DIR)\n",
                         static_cast<int>(running), served.c_str(), mine.c_str());
            return TTS_ERR_NO_SERVER;
        }
        return 0;
    }

    // Failures from here on are the start's own: trying again cannot help.
    struct Final {
        bool armed = true;
        ~Final() { g_final.store(armed); }
    } startFailure;
    std::string line, why;
    if (!serverCommandLine(plat::selfModuleDir(), &line, &why)) {
        std::fprintf(stderr, "vcmgr: cannot start the speech server: %s\n", why.c_str());
        return TTS_ERR_NO_SERVER;
    }
    plat::NamedEvent ready(kServerEvent);
    if (!ready.valid()) {
        std::fprintf(stderr, "vcmgr: cannot start the speech server: %s\n", ready.error().c_str());
        return TTS_ERR_NO_SERVER;
    }
    // An event still set by an earlier server must not pass this wait.
    ready.reset();
    pid_t pid = plat::spawnDetached(line, &why);
    if (pid < 0) {
        std::fprintf(stderr, "vcmgr: cannot start the speech server: %s\n", why.c_str());
        return TTS_ERR_NO_SERVER;
    }
    if (auto s = shared()) field(s->state()->serverStarted).store(1);

    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    bool firstEnded = false;
    // Unless this wait saw it end, the server is left to the reaper.
    struct Reaper {
        pid_t pid;
        const bool& ended;
        ~Reaper() {
            if (!ended) g_reaper.watch(pid);
        }
    } reaper{pid, firstEnded};
    while (!ready.wait(50)) {
        int code = 0;
        if (!firstEnded && plat::reapProcess(pid, 0, &code)) {
            firstEnded = true;
            if (code != 0) {
                // Most often a registry that names nothing to serve.
                std::fprintf(stderr,
                             "vcmgr: the speech server \"%s\" could not start with the registry %s (exit code %d)\n",
                             line.c_str(), plat::registryFileAbsolute().c_str(), code);
                return TTS_ERR_NO_SERVER;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "vcmgr: the speech server \"%s\" did not get ready within 10 s\n", line.c_str());
            return TTS_ERR_NO_SERVER;
        }
    }
    ready.set();
    startFailure.armed = false;
    return 0;
}

}  // namespace

// ---- connection --------------------------------------------------------

int32_t connectionState() { return g_connection.load(); }
void setConnected() { g_connection.store(kConnected); }

std::shared_ptr<svrif::TtsClient> binding() {
    std::lock_guard<std::mutex> g(g_mutex);
    return g_binding;
}

bool localMode() {
    std::lock_guard<std::mutex> g(g_mutex);
    return g_local;
}

int32_t serverConnect() {
    CNetworkSettings net;
    const bool local = isLocalLocation(net.GetLocation());
    {
        std::lock_guard<std::mutex> g(g_mutex);
        g_local = local;
    }
    if (!openShared()) return TTS_ERR_NO_SERVER;
    if (local)
        if (int32_t rc = ensureLocalServer(); rc != 0) return rc;

    // A binding that still reaches a server is kept; one to a server that
    // has gone is made anew.
    if (auto held = binding()) {
        if (held->binding().probe() == vcrpc::Status::Ok) return 0;
        // The instances went with the server (or were run down with our
        // connections): forget them and give their places back.
        int32_t lost = 0;
        {
            std::lock_guard<std::mutex> g(g_mutex);
            if (g_binding == held) g_binding.reset();
            for (OwnInstance& i : g_instances)
                if (i.state != 0) {
                    i = OwnInstance{};
                    ++lost;
                }
        }
        while (lost-- > 0) releaseInstance();
    }
    std::unique_ptr<CRpcLocalClient> binder =
        local ? std::make_unique<CRpcLocalClient>() : std::make_unique<CRpcNetClient>();
    auto c = binder->Bind();
    if (!c) return TTS_ERR_NO_SERVER;
    std::shared_ptr<Shared> s;
    {
        std::lock_guard<std::mutex> g(g_mutex);
        g_binding = std::move(c);
        s = g_shared;
    }
    if (s) field(s->state()->serverStarted).store(1);
    return 0;
}

void serverDisconnect() {
    std::shared_ptr<svrif::TtsClient> oldBinding;
    std::shared_ptr<Shared> oldShared;
    {
        std::lock_guard<std::mutex> g(g_mutex);
        oldBinding = std::move(g_binding);
        oldShared = std::move(g_shared);
        g_connection.store(kNotConnected);
    }
    if (oldShared) field(oldShared->state()->serverStarted).store(0);
}

void sayBindFailure(bool failed) {
    std::string message;
    {
        std::lock_guard<std::mutex> g(g_bindMessageLock);
        message.swap(g_bindMessage);
    }
    if (failed && !message.empty()) std::fputs(message.c_str(), stderr);
}

bool connectFailedForGood() { return g_final.load(); }

bool awaitLocalServerGone() {
    serverDisconnect();
    const auto deadline = std::chrono::steady_clock::now() + kServerEndWait;
    while (plat::findProcess(kServerProgram) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kProbePause);
    }
    return true;
}

// ---- the shared section ------------------------------------------------

int32_t sharedEngineCount() {
    auto s = shared();
    return s ? field(s->state()->engineCount).load() : 0;
}

void setSharedEngineCount(int32_t count) {
    if (auto s = shared()) field(s->state()->engineCount).store(count);
}

int32_t reserveInstance() {
    auto s = shared();
    if (!s) return TTS_ERR_INTERNAL;
    const int32_t self = getpid();
    bool full = false;
    auto r = underSharedLock(*s, [&](SharedState& st) -> int32_t {
        if (countLive(st) + 1 > TTS_MAX_INSTANCES) {
            full = true;
            return TTS_ERR_INTERNAL;
        }
        SharedRow* mine = nullptr;
        for (SharedRow& row : st.rows)
            if (row.pid == self) mine = &row;
        for (SharedRow& row : st.rows)
            if (!mine && row.pid == 0) mine = &row;
        if (!mine) return TTS_ERR_INTERNAL;
        mine->pid = self;
        ++mine->count;
        return 0;
    });
    // The code alone would read as a fault of the kit; the limit is by design.
    if (full)
        std::fprintf(stderr, "vcmgr: %d speech instances are open on this machine, the most it holds; close one first\n",
                     TTS_MAX_INSTANCES);
    return r ? *r : TTS_ERR_INTERNAL;
}

void releaseInstance() {
    auto s = shared();
    if (!s) return;
    const int32_t self = getpid();
    underSharedLock(*s, [&](SharedState& st) {
        for (SharedRow& row : st.rows)
            if (row.pid == self) {
                if (--row.count <= 0) row = SharedRow{0, 0};
                break;
            }
        return 0;
    });
}

int32_t machineInstanceCount() {
    auto s = shared();
    if (!s) return 0;
    auto r = underSharedLock(*s, [](SharedState& st) { return countLive(st); });
    return r ? *r : 0;
}

// ---- this process's instances -----------------------------------------

namespace {
OwnInstance* slotOf(int32_t instance) {
    if (instance < kInstanceBase || instance >= kInstanceBase + kServerSlots) return nullptr;
    return &g_instances[static_cast<size_t>(instance - kInstanceBase)];
}
}  // namespace

bool storeContext(int32_t instance, const vcrpc::ContextHandle& ctx) {
    std::lock_guard<std::mutex> g(g_mutex);
    OwnInstance* slot = slotOf(instance);
    if (!slot || slot->state != 0) return false;
    *slot = OwnInstance{1, ctx};
    return true;
}

bool claimContext(int32_t instance, vcrpc::ContextHandle* ctx) {
    std::lock_guard<std::mutex> g(g_mutex);
    OwnInstance* slot = slotOf(instance);
    if (!slot || slot->state != 1) return false;
    slot->state = 2;
    *ctx = slot->ctx;
    return true;
}

void returnContext(int32_t instance, const vcrpc::ContextHandle& ctx) {
    std::lock_guard<std::mutex> g(g_mutex);
    if (OwnInstance* slot = slotOf(instance)) *slot = OwnInstance{1, ctx};
}

void forgetContext(int32_t instance) {
    std::lock_guard<std::mutex> g(g_mutex);
    if (OwnInstance* slot = slotOf(instance)) *slot = OwnInstance{};
}

int32_t ownInstanceCount() {
    std::lock_guard<std::mutex> g(g_mutex);
    int32_t n = 0;
    for (const OwnInstance& i : g_instances) n += i.state != 0;
    return n;
}

}  // namespace vcmgr
