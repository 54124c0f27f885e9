#pragma once
// The Network key of the configuration, read alike by the server and the
// manager library: local or network mode, the server machine, the protocol.
#include <cstdint>
#include <memory>

class CServerRegistryKey;

inline constexpr const char* kNetworkKeyPath = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\V1.0\\Network";

class CNetworkConfig {
public:
    // A missing key leaves every value at its default.
    CNetworkConfig();
    virtual ~CNetworkConfig();
    CNetworkConfig(const CNetworkConfig&) = delete;
    CNetworkConfig& operator=(const CNetworkConfig&) = delete;

    // Each copies the value into a buffer of at least 256 bytes and returns
    // nonzero when it exists; otherwise the default ("Local", "ncacn_np", or
    // an empty text for "Server" and "Name") and 0.
    virtual int32_t GetLocation(char* buffer);
    virtual int32_t GetServer(char* buffer);
    virtual int32_t GetProtocol(char* buffer);
    virtual int32_t GetName(char* buffer);

    // Network mode: "Endpoint" (overrides the protocol's endpoint), "Access
    // Key File" (the file holding the access key), "Listen Address" (the
    // server's; loopback when empty). Same contract, empty defaults.
    int32_t GetEndpoint(char* buffer);
    int32_t GetAccessKeyFile(char* buffer);
    int32_t GetListenAddress(char* buffer);
    // "Idle Time": seconds a network server waits without an instance
    // before it stops (0: never). 0 when missing or not a number.
    uint32_t GetIdleTime();
    // "Instances Per Client": the instances one client (binding) may hold
    // at once in the server; 63, the manager library's own limit, by default.
    int32_t GetInstancesPerClient();
    // "Max Calls" and "Max Connections": the calls a network server runs at
    // once and the connections it serves (1234 and 1300 by default), which
    // the peers share.
    uint32_t GetMaxCalls();
    uint32_t GetMaxConnections();
    // Deadlines in milliseconds, for every mode: "Call Wait Ms", how long a
    // call waits for an instance section or turn before it answers busy
    // (10000); "Callback Wait Ms", how long a client may take to answer a
    // callback before its connection is closed (60000); "Connection Idle
    // Ms", after which a network connection holding nothing is closed
    // (60000). A missing or bad value, or 0, gives the default.
    uint32_t GetCallWaitMs();
    uint32_t GetCallbackWaitMs();
    uint32_t GetConnectionIdleMs();
    // "Remote File Bytes": what all clients' remote files may take in the
    // server's folder (256 MiB); a client may take a quarter, an instance
    // an eighth, and an eighth is kept for clients that store none.
    uint64_t GetRemoteFileBytes();

    // "Location" is "Local" in any letter case (or missing).
    bool IsLocal();

private:
    int32_t read(const char* name, const char* fallback, char* buffer);
    // A decimal value up to `max`; `fallback` when missing or not one.
    uint64_t number(const char* name, uint64_t max, uint64_t fallback);
    std::unique_ptr<CServerRegistryKey> m_key;
};
