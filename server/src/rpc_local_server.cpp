/*
 * Runs the server's RPC listener and decides when it ends. RpcServerThread builds the procedure
 * table, picks the local or network server from the configuration, then runs Start and, on
 * success, Stop; Start takes the process lock, checks the registry, listens, publishes the binding
 * and blocks in Serve until StopListening. g_current, guarded by g_currentLock, lets
 * ServerStopRequest and ServerShutdownCheck reach the running server from other threads, and
 * g_stopPending carries a stop that came before Serve registered it.
 */
#include "server/rpc_local_server.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shm.h"
#include "platform/sync.h"
#include "rpc/server.h"
#include "server/network_config.h"
#include "server/procedures.h"
#include "server/registry_read.h"
#include "server/rpc_net_server.h"
#include "server/server_window.h"
#include "server/trace.h"
#include "svrif/server_table.h"

namespace {

constexpr const char* kEnginesKey = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\Engines";
constexpr const char* kCoreKey = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\V1.0\\CORE";

std::mutex g_currentLock;
CRpcLocalServer* g_current = nullptr;
bool g_stopPending = false;  // a stop asked for before the server listened

void traceLine(const std::string& text, int32_t level) { TraceOutput(text.c_str(), level, -1); }
// Shown whatever the trace filters, as a message box would be.
void traceAlways(const std::string& text) { TraceMessageBox(text.c_str(), kTraceCritical); }

}  // namespace

CRpcLocalServer::CRpcLocalServer(const svrif::ServerTable& table) : m_table(table) {}

CRpcLocalServer::~CRpcLocalServer() {
    {
        // g_current is cleared before the RPC server is torn down, so another thread's stop
        // request cannot reach an object being destroyed.
        std::lock_guard<std::mutex> g(g_currentLock);
        if (g_current == this) g_current = nullptr;
    }
    m_server.reset();
}

// On success the lock stays in m_lock for the server's lifetime; if the registry check fails it is
// released at once.
bool CRpcLocalServer::TakeLock(const std::function<void(ServerStartReport)>& report) {
    m_lock = std::make_unique<plat::ProcessLock>(kServerLockName);
    if (!m_lock->held()) {
        traceAlways("Another server is running: " + m_lock->error());
        if (report) report(ServerStartReport::AnotherServer);
        return false;
    }
    // Clients compare their registry with the one this server serves.
    const std::string registry = plat::registryFileAbsolute();
    m_lock->setNote(registry);
    std::string why;
    if (!RegistryCanServe(registry, &why)) {
        StartFailed(why, report);
        m_lock.reset();
        return false;
    }
    return true;
}

// Needs a readable registry file and at least one value under either the engines key or the core
// key; a key that cannot be opened counts as zero values.
bool RegistryCanServe(const std::string& registry, std::string* why) {
    if (access(registry.c_str(), R_OK) != 0) {
        *why = "the registry " + registry + " cannot be read: " + strerror(errno);
        return false;
    }
    uint32_t engines = 0, core = 0;
    svr::RegReadKey(plat::kRegLocalMachine, kEnginesKey).Query(nullptr, &engines);
    svr::RegReadKey(plat::kRegLocalMachine, kCoreKey).Query(nullptr, &core);
    if (engines == 0 && core == 0) {
        *why = "the registry " + registry + " names no speech engine and no core setting: there is nothing to serve";
        return false;
    }
    return true;
}

int32_t CRpcLocalServer::StartFailed(const std::string& why, const std::function<void(ServerStartReport)>& report) {
    traceAlways("The server cannot start: " + why);
    if (report) report(ServerStartReport::Failed);
    return 1;
}

vcrpc::ServerOptions CRpcLocalServer::RpcOptions() const {
    vcrpc::ServerOptions options;
    options.maxCalls = 1234;
    options.helloFlags = svrif::kHelloPieceCalls;
    CNetworkConfig config;
    // These waits come from the network configuration for the local server as well; the network
    // server reuses these options and overrides the log and the call and connection limits.
    options.callbackMs = config.GetCallbackWaitMs();
    options.idleMs = config.GetConnectionIdleMs();
    options.log = [](const std::string& line) { traceLine(line, kTraceWarning); };
    return options;
}

int32_t CRpcLocalServer::Serve(const std::function<void(ServerStartReport)>& report,
                               const std::function<void()>& published) {
    {
        std::lock_guard<std::mutex> g(m_stateLock);
        m_listening = true;
    }
    {
        std::lock_guard<std::mutex> g(g_currentLock);
        g_current = this;
        // A stop asked for earlier is applied here, under g_currentLock, so m_stopRequested is
        // already set before the wait below and Serve returns at once.
        if (g_stopPending) StopListening();
    }
    if (published) published();
    if (report) report(ServerStartReport::Published);

    std::unique_lock<std::mutex> g(m_stateLock);
    m_stopped.wait(g, [this] { return m_stopRequested; });
    return 0;
}

int32_t CRpcLocalServer::Start(const std::function<void(ServerStartReport)>& report) {
    if (!TakeLock(report)) return 1;
    auto failed = [&](const std::string& why) { return StartFailed(why, report); };

    m_event = std::make_unique<plat::NamedEvent>(kServerEventName, plat::NamedEvent::Open::CreateOrOpen, true);
    if (!m_event->valid()) return failed(m_event->error());
    // The event is reset before the binding is written and set only from Serve after the binding
    // point holds it, so a client woken by it reads a complete binding.
    m_event->reset();
    m_mapping = std::make_unique<plat::SharedMemory>(kBindingPointName, kBindingPointSize);
    if (!m_mapping->valid()) return failed(m_mapping->error());

    m_server = std::make_unique<vcrpc::Server>(m_table.dispatcher(), RpcOptions());
    std::string why;
    if (m_server->listen("ncalrpc", "", &m_binding, &why) != vcrpc::Status::Ok) return failed(why);
    for (const std::string& b : m_server->bindings()) traceLine("Endpoints " + b + " ", kTraceDebug);
    // Requiring the size below kBindingPointSize leaves at least one zero byte after the
    // zero-filled copy, so readers find the binding's end.
    if (m_binding.size() >= kBindingPointSize) return failed("the binding is longer than the binding point");

    char* view = static_cast<char*>(m_mapping->data());
    memset(view, 0, kBindingPointSize);
    memcpy(view, m_binding.data(), m_binding.size());
    return Serve(report, [this] { m_event->set(); });
}

int32_t CRpcLocalServer::Stop() {
    {
        std::lock_guard<std::mutex> g(g_currentLock);
        // Once g_current is cleared, later stop requests set g_stopPending instead of touching
        // this object.
        if (g_current == this) g_current = nullptr;
    }
    if (m_server) m_server->stop();
    std::lock_guard<std::mutex> g(m_stateLock);
    m_listening = false;
    return 0;
}

void CRpcLocalServer::StopListening() {
    std::lock_guard<std::mutex> g(m_stateLock);
    m_stopRequested = true;
    m_listening = false;
    m_stopped.notify_all();
}

size_t CRpcLocalServer::ClientCount() const { return m_server ? m_server->associationCount() : 0; }

bool CRpcLocalServer::Listening() {
    std::lock_guard<std::mutex> g(m_stateLock);
    return m_listening;
}

int32_t RpcServerThread(const std::function<void(ServerStartReport)>& report) {
    int32_t result = 0;
    CNetworkConfig config;
    {
        svrif::ServerTable table;
        RegisterServerProcedures(table);
        // The table is scoped so it and the server are destroyed before procedures shut down and
        // the window closes.
        std::unique_ptr<CRpcLocalServer> server = config.IsLocal() ? std::make_unique<CRpcLocalServer>(table)
                                                                   : std::make_unique<CRpcNetServer>(table);
        result = server->Start(report);
        if (result == 0) result = server->Stop();
    }
    ProceduresShutdown();
    ServerWindowClose();
    return result;
}

void ServerStopRequest() {
    std::lock_guard<std::mutex> g(g_currentLock);
    if (g_current)
        g_current->StopListening();
    else
        g_stopPending = true;
}

int32_t ServerShutdownCheck() {
    // Always returns 0; it only stops the listener. A local server stays while any instance lives;
    // a network server adds connected clients to live instances and stops only once that sum has
    // stayed zero for the configured idle time, never when that time is 0.
    const int32_t live = LiveInstanceCount();
    CNetworkConfig config;
    const bool local = config.IsLocal();
    if (local && live > 0) return 0;
    std::lock_guard<std::mutex> g(g_currentLock);
    if (!g_current) return 0;
    // Decided together with instance creation: an instance made after this
    // point would go with the server.
    if (local && !ClaimShutdownWithoutInstances()) return 0;
    // A network client connected but without an instance yet (starting
    // up) keeps the server as an instance would.
    if (!local && !NetworkServerIdle(live + static_cast<int32_t>(g_current->ClientCount()), config.GetIdleTime()))
        return 0;
    traceLine("The Server process is shut down", kTraceDebug);
    if (g_current->Listening()) g_current->StopListening();
    return 0;
}
