#pragma once
// Where the server is: the Network key's reader and the endpoint table.
#include <memory>
#include <string>

#include "common/registry_key.h"

namespace vcmgr {

inline constexpr const char* kNetworkKey = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\V1.0\\Network";
inline constexpr const char* kCoreKey = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\V1.0\\CORE";
inline constexpr const char* kServerValue = "Vocantra Server";
inline constexpr const char* kPipeEndpoint = "\\pipe\\H&TVCV1";

// Reader of the Network key. A missing key or value gives the default.
class CNetworkSettings {
public:
    CNetworkSettings();
    virtual ~CNetworkSettings();
    CNetworkSettings(const CNetworkSettings&) = delete;
    CNetworkSettings& operator=(const CNetworkSettings&) = delete;

    virtual std::string GetLocation();  // default "Local"
    virtual std::string GetServer();    // default empty: this machine
    virtual std::string GetProtocol();  // default "ncacn_np"
    virtual std::string GetName();      // default empty
    // Network mode: the endpoint in place of the protocol's, and the file
    // holding the access key of a TCP server (both default empty: none).
    virtual std::string GetEndpoint();
    virtual std::string GetAccessKeyFile();

private:
    std::string get(const char* name, const char* fallback, size_t maxChars);
    std::unique_ptr<CRegistryKey> reader_;
};

// "Local" in any letter case; anything else, the empty text too, is network mode.
bool isLocalLocation(const std::string& location);
// The fixed endpoint of a network protocol (letter case ignored); an
// unknown protocol keeps the pipe's.
std::string endpointFor(const std::string& protocol);
// The protocol sequence as the run time names it (lower case).
std::string protocolSequence(const std::string& protocol);

// The server's command line: the CORE value, or VCSVR10 in `libraryDir`
// when the value is missing or empty. False, with the reason, for a value
// that cannot be a command line of the kit's.
bool serverCommandLine(const std::string& libraryDir, std::string* line, std::string* why);

}  // namespace vcmgr
