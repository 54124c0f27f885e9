#pragma once
// The server side: listens on local transports, gives each connection a
// thread, keeps associations and their context handles, and runs a handle's
// rundown once when the last connection of its association closes.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rpc/access_key.h"
#include "rpc/context.h"
#include "rpc/frame.h"
#include "rpc/idl.h"

namespace vcrpc {

struct ServerOptions {
    uint32_t frameLimit = kDefaultFrameLimit;
    uint32_t maxCalls = 1234;  // calls that run at once; more wait for a slot
    // Connections served at once (each has a thread); a peer beyond it is
    // refused with a fault.
    uint32_t maxConnections = 1300;
    // Connections still in their handshake. When they are all taken the
    // oldest is dropped for the newcomer, and so is the oldest of a source
    // address that has its share of them (TCP only).
    uint32_t maxHandshakes = 64;
    uint32_t maxHandshakesPerSource = 16;
    // How long a new connection may take from its accept to the end of its
    // handshake (hello, and with a key the challenge), in all.
    uint32_t handshakeMs = 10000;
    // What one peer may hold (see PeerInfo::key): calls running or waiting
    // to run beyond this wait for one of its own to end, and connections
    // beyond this are refused. 0: an eighth of maxCalls, a quarter of
    // maxConnections. Peers that already hold some share what is not kept
    // back (below) among them, so however many addresses come, a peer
    // holding none still finds a slot, a connection and room for a request.
    // When every slot or connection is taken, the peer holding the most
    // gives one back to a peer that holds none: a call of its that waits
    // (CallControl) is ended, or an idle connection of its closed.
    uint32_t maxCallsPerPeer = 0;
    uint32_t maxConnectionsPerPeer = 0;
    // Kept back for peers that hold no call, connection or request body
    // now. 0: an eighth of maxCalls and maxConnections, a quarter of
    // bytesInFlight.
    uint32_t reservedCalls = 0;
    uint32_t reservedConnections = 0;
    uint64_t reservedBytes = 0;
    // Bytes of large request bodies held at once by all connections. A
    // request larger than all of it is refused with a fault (Busy) and its
    // connection closed; one that does not fit now is answered Later (the
    // client sends it again) and its connection kept.
    uint64_t bytesInFlight = 256u << 20;
    // A large body must have come this long after its header, plus a second
    // for every bodyRate bytes; else its connection is closed.
    uint32_t bodyMs = 10000;
    uint32_t bodyRate = 1u << 20;
    // A network connection between calls whose association holds no context
    // handle is closed after this long (0: never). A call that did nothing
    // for its client (CallControl::markIdle) does not count as use.
    uint32_t idleMs = 60000;
    // How long a client may take to answer a callback; then its connection
    // is closed, and the call sees a lost client (0: no limit).
    uint32_t callbackMs = 60000;
    // One line per refused peer or faulted connection; stderr when unset.
    std::function<void(const std::string&)> log;
    // Network transport: the address listened on (empty: loopback) and the
    // access key every connection must prove (empty: none; then only
    // loopback addresses may be listened on).
    std::string listenAddress;
    AccessKey accessKey;
    // What this server's interface takes beyond its first procedures, told
    // in the hello's answer to clients that read flags (bits above
    // kHelloQueuesCalls).
    uint16_t helloFlags = 0;
};

// Handlers of interface Iface's procedures, and the rundown routine of its
// context handles.
template <class Iface>
class Dispatcher : public HandlerTable<typename Iface::Procs> {
public:
    void onRundown(std::function<void(void*)> f) { rundown_ = std::move(f); }
    const std::function<void(void*)>& rundown() const { return rundown_; }

private:
    std::function<void(void*)> rundown_;
};

class Server {
public:
    // The dispatcher must outlive the server.
    template <class Iface>
    explicit Server(const Dispatcher<Iface>& d, ServerOptions opt = {})
        : Server(Iface::id, d, d.rundown(), std::move(opt)) {}
    Server(const InterfaceId& iface, const detail::Dispatch& procs, std::function<void(void*)> rundown,
           ServerOptions opt = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on protseq with the endpoint (empty: one chosen here) and
    // serves at once; *binding gets the string binding clients use.
    Status listen(const std::string& protseq, const std::string& endpoint, std::string* binding,
                  std::string* why = nullptr);
    std::vector<std::string> bindings() const;
    bool listening() const;
    // Stops listening, closes every connection (running their associations
    // down) and waits for the calls still running; so never from a procedure.
    void stop();
    // Blocks until stop() has been called.
    void wait();

    // Associations alive now (for the server's own checks).
    size_t associationCount() const;
    // Bytes the connections keep between calls (their frame and reply
    // buffers), and those of large requests being read or served now.
    size_t heldBytes() const;
    // Calls waiting for a slot now.
    size_t callsWaiting() const;
    uint64_t bytesInFlightNow() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace vcrpc
