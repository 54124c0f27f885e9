#pragma once
// A transport turns a string binding into connected stream sockets and
// decides who may use them. The local transports are Unix sockets in the
// runtime folder, checked by peer user id; the network transport is TCP,
// whose callers prove an access key where one is configured.
#include <string>

#include "rpc/binding.h"
#include "rpc/context.h"

namespace vcrpc::detail {

// Where a listener listens: the endpoint (empty: one chosen here) and, for
// the network transport, the address (empty: loopback) and whether the
// listener's connections must prove an access key.
struct ListenSpec {
    std::string endpoint;
    std::string address;
    bool keyed = false;
};

class Transport {
public:
    virtual ~Transport() = default;
    virtual const char* name() const = 0;
    // Listens on the endpoint and address given; gives the listening socket, the string binding
    // clients use and what to remove at stop.
    virtual Status listen(const ListenSpec& spec, int& fd, std::string& binding, std::string& path,
                          std::string& why) const = 0;
    virtual Status connect(const StringBinding& b, int& fd, std::string& why) const = 0;
    // Server side: whether the accepted peer may call; fills peer. keyed:
    // the peer will prove the access key.
    virtual bool admitClient(int fd, bool keyed, PeerInfo& peer, std::string& why) const = 0;
    // Client side: whether the connected server is one we trust.
    virtual bool admitServer(int fd, bool keyed, PeerInfo& peer, std::string& why) const = 0;
    // Whether connections prove the access key when one is configured.
    virtual bool network() const { return false; }
    // How a peer is named in trace lines.
    virtual std::string describe(const PeerInfo& peer, int fd) const;
};

const Transport& tcpTransport();

// The transport of a protocol sequence; null with the reason in why for one
// that does not exist here.
const Transport* findTransport(const std::string& protseq, std::string& why);

}  // namespace vcrpc::detail
