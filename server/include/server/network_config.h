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

    // "Location" is "Local" in any letter case (or missing).
    bool IsLocal();

private:
    int32_t read(const char* name, const char* fallback, char* buffer);
    std::unique_ptr<CServerRegistryKey> m_key;
};
