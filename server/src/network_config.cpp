#include "server/network_config.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "server/registry_read.h"

CNetworkConfig::CNetworkConfig() : m_key(std::make_unique<CServerRegistryKey>(3, kNetworkKeyPath)) {}

CNetworkConfig::~CNetworkConfig() = default;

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

bool CNetworkConfig::IsLocal() {
    char location[256];
    GetLocation(location);
    return strcasecmp(location, "Local") == 0;
}
