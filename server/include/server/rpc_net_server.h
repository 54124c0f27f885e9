#pragma once
// The server's network transport: the protocol sequence of "Protocol" on its
// endpoint (or "Endpoint"), nothing published; TCP beyond loopback only with
// an access key; and the idle check that ends a network server no one uses.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "server/network_config.h"
#include "server/rpc_local_server.h"

inline constexpr const char* kPipeEndpoint = "\\pipe\\H&TVCV1";

// The endpoint of a protocol sequence in network mode, letter case ignored:
// "ncacn_np" the pipe, "ncacn_ip_tcp" "1234", "ncacn_nb_tcp" "123", any
// other the pipe.
std::string NetworkEndpoint(const std::string& protocol);

class CRpcNetServer : public CRpcLocalServer {
public:
    // Reads "Protocol".
    explicit CRpcNetServer(const svrif::ServerTable& table);

    // Takes the process lock, listens on the protocol's endpoint (with the
    // listen address and access key for TCP) and blocks until
    // StopListening. 0 after a clean stop; 1 when the start failed.
    int32_t Start(const std::function<void(ServerStartReport)>& report = {}) override;

private:
    CNetworkConfig m_config;
    char m_protocol[256] = {};
};

// Tells when a network server has gone "Idle Time" seconds without an
// instance. The clock is the caller's, so tests step it.
class CNetIdleCheck {
public:
    using Clock = std::chrono::steady_clock;
    // Idle from now (the server starts listening).
    void Reset(Clock::time_point now);
    // One look at the server: true when it has had no instance for
    // idleSeconds (never with idleSeconds 0, never while one lives).
    bool Due(Clock::time_point now, int32_t liveInstances, uint32_t idleSeconds);

private:
    std::mutex m_lock;
    std::optional<Clock::time_point> m_idleSince;
};

// The shutdown check's look in network mode, on the running server's clock.
bool NetworkServerIdle(int32_t liveInstances, uint32_t idleSeconds);
