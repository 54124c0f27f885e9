/*
 * Reads the server's location settings from the Network registry key, where a missing key or value
 * gives each getter's default and a found value is cut to that getter's length. It also maps a
 * protocol name to its fixed endpoint and to its lower-case sequence. Finally it builds the
 * server's command line from the CORE value, or from VCSVR10 in the library directory.
 */
#include "settings.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/registry.h"

namespace vcmgr {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Reads one value of a key by name, cut to maxChars.
std::string readValue(CRegistryKey& key, const char* name, size_t maxChars, bool* found) {
    // The value is read into a zero-filled 1024-char buffer and kept up to its first NUL. A return
    // of 1 from GetValueByName counts as found.
    std::vector<char> buf(1024, '\0');
    *found = key.IsOpen() && key.GetValueByName(name, buf.data()) == 1;
    if (!*found) return {};
    std::string v(buf.data());
    if (v.size() > maxChars) v.resize(maxChars);
    return v;
}

}  // namespace

CNetworkSettings::CNetworkSettings() {
    reader_ = std::make_unique<CRegistryKey>(3, kNetworkKey);
    // A key that will not open leaves reader_ null, so every getter then returns its default.
    if (!reader_->IsOpen()) reader_.reset();
}

CNetworkSettings::~CNetworkSettings() = default;

std::string CNetworkSettings::get(const char* name, const char* fallback, size_t maxChars) {
    if (!reader_) return fallback;
    bool found = false;
    std::string v = readValue(*reader_, name, maxChars, &found);
    // A value that exists but is empty stays empty. For example, an empty Location yields "",
    // which isLocalLocation treats as network mode.
    return found ? v : fallback;
}

std::string CNetworkSettings::GetLocation() { return get("Location", "Local", 79); }
std::string CNetworkSettings::GetServer() { return get("Server", "", 95); }
std::string CNetworkSettings::GetProtocol() { return get("Protocol", "ncacn_np", 79); }
std::string CNetworkSettings::GetName() { return get("Name", "", 255); }
std::string CNetworkSettings::GetEndpoint() { return get("Endpoint", "", 79); }
std::string CNetworkSettings::GetAccessKeyFile() { return get("Access Key File", "", 255); }

bool isLocalLocation(const std::string& location) { return lower(location) == "local"; }

std::string endpointFor(const std::string& protocol) {
    const std::string p = lower(protocol);
    // The protocol name is lowered first, so "NCACN_IP_TCP" also gives "1234". Every other
    // protocol, ncacn_np included, gets the pipe endpoint.
    if (p == "ncacn_ip_tcp") return "1234";
    if (p == "ncacn_nb_tcp") return "123";
    return kPipeEndpoint;
}

std::string protocolSequence(const std::string& protocol) { return lower(protocol); }

bool serverCommandLine(const std::string& libraryDir, std::string* line, std::string* why) {
    line->clear();
    plat::RegKey key = 0;
    if (plat::regOpenKey(plat::kRegLocalMachine, kCoreKey, &key) == plat::kRegOk) {
        std::string value;
        uint32_t type = 0, size = 0;
        int32_t rc = plat::regQueryValue(key, kServerValue, &type, nullptr, &size);
        // A value of a non-text type counts as unreadable, so it fails with a reason instead of
        // falling back to VCSVR10.
        if (rc == plat::kRegOk && type != plat::kRegSz && type != plat::kRegExpandSz) rc = plat::kRegBadFile;
        if (rc == plat::kRegOk) rc = plat::regGetString(key, kServerValue, &value);
        if (rc == plat::kRegOk && value.find('\0') != std::string::npos) rc = plat::kRegBadFile;
        plat::regCloseKey(key);
        if (rc == plat::kRegOk) {
            // The command line has room for 255 characters; a longer one was
            // not written by the kit's set-up.
            if (value.size() > 255) {
                *why = "the \"Vocantra Server\" value is longer than 255 characters";
                return false;
            }
            *line = value;
        } else if (rc != plat::kRegNotFound) {
            *why = "the \"Vocantra Server\" value cannot be read as text";
            return false;
        }
    }
    // This is reached when the key will not open, the value is absent, or the value is empty. No
    // separator is added between libraryDir and VCSVR10.
    if (line->empty()) *line = libraryDir + "VCSVR10";
    return true;
}

}  // namespace vcmgr
