#pragma once
// The server's local transport and its RPC server thread: the process lock
// that leaves one server per runtime folder, the published event and
// binding that local clients open, the listener, and the shutdown check that
// ends an idle local server.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace plat {
class NamedEvent;
class ProcessLock;
class SharedMemory;
}  // namespace plat
namespace svrif {
class ServerTable;
}
namespace vcrpc {
class Server;
struct ServerOptions;
}

inline constexpr const char* kServerLockName = "VCSVR10";
inline constexpr const char* kServerEventName = "TTSMgrClientServerEvent";
inline constexpr const char* kBindingPointName = "TTSMgrCSBindingPoint";
inline constexpr size_t kBindingPointSize = 100;  // a zero-terminated text of at most 99 characters

// Whether a server of this registry file has anything to serve: the file
// can be read and names an engine or a core setting. Otherwise *why says so,
// naming the file.
bool RegistryCanServe(const std::string& registry, std::string* why);

// What the start reports to whoever waits for it (the starter of a detached
// server): listening and published, another server already holds the lock,
// or the start failed.
enum class ServerStartReport { Published, AnotherServer, Failed };

class CRpcLocalServer {
public:
    explicit CRpcLocalServer(const svrif::ServerTable& table);
    virtual ~CRpcLocalServer();
    CRpcLocalServer(const CRpcLocalServer&) = delete;
    CRpcLocalServer& operator=(const CRpcLocalServer&) = delete;

    // Takes the process lock, creates the event (set, then reset) and the
    // binding point, listens on "ncalrpc", publishes the binding and sets
    // the event; then blocks until StopListening. 0 after a clean stop; 1
    // when another server holds the lock or the start failed.
    virtual int32_t Start(const std::function<void(ServerStartReport)>& report = {});
    // Stops serving: closes every connection (running their handles down)
    // and waits for the calls still running. 0.
    virtual int32_t Stop();

    // From any thread: Start returns.
    void StopListening();
    bool Listening();
    const std::string& Binding() const { return m_binding; }
    // Clients connected now (associations of the listener).
    size_t ClientCount() const;

protected:
    // The process lock, noted with the registry this server serves: false
    // (reported, traced) when another server holds it or the registry
    // gives nothing to serve.
    bool TakeLock(const std::function<void(ServerStartReport)>& report);
    // Traces why the start failed, reports it and gives 1.
    int32_t StartFailed(const std::string& why, const std::function<void(ServerStartReport)>& report);
    // A server of the procedures that traces what its run time refuses.
    vcrpc::ServerOptions RpcOptions() const;
    // Listening: registers as the running server, runs published (between
    // the two, when given), reports and blocks until StopListening. 0.
    int32_t Serve(const std::function<void(ServerStartReport)>& report, const std::function<void()>& published = {});

    const svrif::ServerTable& m_table;
    std::unique_ptr<plat::ProcessLock> m_lock;
    std::unique_ptr<plat::NamedEvent> m_event;
    std::unique_ptr<plat::SharedMemory> m_mapping;
    std::unique_ptr<vcrpc::Server> m_server;
    std::string m_binding;
    std::mutex m_stateLock;
    std::condition_variable m_stopped;
    bool m_listening = false;
    bool m_stopRequested = false;
};

// The RPC server thread: reads the Network key, registers the procedures,
// runs the local transport until the shutdown check (or the close command)
// stops it, ends the system object and closes the main window. 0 after a
// clean stop, else the failing status.
int32_t RpcServerThread(const std::function<void(ServerStartReport)>& report = {});

// The close command with no client alive: the listener stops as the
// shutdown check stops it (also when asked before it listens).
void ServerStopRequest();

// Timer 100's check: with no instance left in local mode the listener stops
// and the RPC server thread ends the process. 0.
int32_t ServerShutdownCheck();
