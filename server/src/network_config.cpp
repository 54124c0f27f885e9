/*
 * Reads the network server's settings from one registry key, opened at construction, and turns
 * missing or malformed values into defaults. Text settings are copied into caller buffers, which
 * must hold 256 bytes. Numeric settings are parsed as plain decimal and checked against a ceiling.
 * An absent, malformed or too-large value gives the default, and except for Idle Time, zero does
 * as well.
 */
#include "server/network_config.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "server/registry_read.h"

CNetworkConfig::CNetworkConfig() : m_key(std::make_unique<CServerRegistryKey>(3, kNetworkKeyPath)) {}

CNetworkConfig::~CNetworkConfig() = default;

// Returns 1 when the value exists and 0 when the fallback was copied instead. Either way the
// buffer gets at most 255 characters and a terminator.
int32_t CNetworkConfig::read(const char* name, const char* fallback, char* buffer) {
    std::string value;
    const bool found = m_key->Get(name, &value);
    const std::string& text = found ? value : std::string(fallback);
    // The reader never yields more than 255 characters.
    const size_t n = std::min<size_t>(text.size(), 255);
    memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return found ? 1 : 0;
}

int32_t CNetworkConfig::GetLocation(char* buffer) { return read("Location", "Local", buffer); }
int32_t CNetworkConfig::GetServer(char* buffer) { return read("Server", "", buffer); }
int32_t CNetworkConfig::GetProtocol(char* buffer) { return read("Protocol", "ncacn_np", buffer); }
int32_t CNetworkConfig::GetName(char* buffer) { return read("Name", "", buffer); }

int32_t CNetworkConfig::GetEndpoint(char* buffer) { return read("Endpoint", "", buffer); }
int32_t CNetworkConfig::GetAccessKeyFile(char* buffer) { return read("Access Key File", "", buffer); }
int32_t CNetworkConfig::GetListenAddress(char* buffer) { return read("Listen Address", "", buffer); }

// Accepts only ASCII digits; any other character, an empty value or a running total above max
// yields fallback. E.g. with max 100000, "4096" gives 4096, while "40 96" and "100001" give the
// fallback. Checking after every digit keeps v far below the uint64 limit, since each max used is
// at most 2^40.
uint64_t CNetworkConfig::number(const char* name, uint64_t max, uint64_t fallback) {
    char text[256];
    if (!read(name, "", text) || !text[0]) return fallback;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return fallback;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > max) return fallback;
    }
    return v;
}

int32_t CNetworkConfig::GetInstancesPerClient() {
    constexpr int32_t kDefault = 63;
    const uint64_t v = number("Instances Per Client", 100000, kDefault);
    // A stored 0 is refused like a bad value, so it still gives 63.
    return v > 0 ? static_cast<int32_t>(v) : kDefault;
}

uint32_t CNetworkConfig::GetMaxCalls() {
    const uint64_t v = number("Max Calls", 100000, 1234);
    return v > 0 ? static_cast<uint32_t>(v) : 1234;
}

uint32_t CNetworkConfig::GetMaxConnections() {
    const uint64_t v = number("Max Connections", 100000, 1300);
    return v > 0 ? static_cast<uint32_t>(v) : 1300;
}

namespace {
constexpr uint64_t kHour = 3600u * 1000u;
}

uint32_t CNetworkConfig::GetCallWaitMs() {
    const uint64_t v = number("Call Wait Ms", kHour, 10000);
    return v > 0 ? static_cast<uint32_t>(v) : 10000;
}

uint32_t CNetworkConfig::GetCallbackWaitMs() {
    const uint64_t v = number("Callback Wait Ms", kHour, 60000);
    return v > 0 ? static_cast<uint32_t>(v) : 60000;
}

uint32_t CNetworkConfig::GetConnectionIdleMs() {
    const uint64_t v = number("Connection Idle Ms", 24 * kHour, 60000);
    return v > 0 ? static_cast<uint32_t>(v) : 60000;
}

uint64_t CNetworkConfig::GetRemoteFileBytes() {
    // 256 MiB by default, with a ceiling of 2^40 bytes.
    constexpr uint64_t kDefault = uint64_t{256} << 20;
    const uint64_t v = number("Remote File Bytes", uint64_t{1} << 40, kDefault);
    return v > 0 ? v : kDefault;
}

// A network server is started by hand and clients never start one, so by
// default it keeps serving.
uint32_t CNetworkConfig::GetIdleTime() { return static_cast<uint32_t>(number("Idle Time", 24u * 3600u * 365u, 0)); }

// Compares without regard to case; a missing Location reads as "Local" and so counts as local.
bool CNetworkConfig::IsLocal() {
    char location[256];
    GetLocation(location);
    return strcasecmp(location, "Local") == 0;
}
