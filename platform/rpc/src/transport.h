#pragma once
// A transport turns a string binding into connected stream sockets and
// decides who may use them. The local transports are Unix sockets in the
// runtime folder, checked by peer user id; a network transport slots in
// beside them with its own listen, connect and peer admission.
#include <string>

#include "rpc/binding.h"
#include "rpc/context.h"

namespace vcrpc::detail {

class Transport {
public:
    virtual ~Transport() = default;
    virtual const char* name() const = 0;
    // Listens on the endpoint (empty: one chosen here); gives the listening
    // socket, the string binding clients use and what to remove at stop.
    virtual Status listen(const std::string& endpoint, int& fd, std::string& binding,
                          std::string& path, std::string& why) const = 0;
    virtual Status connect(const StringBinding& b, int& fd, std::string& why) const = 0;
    // Server side: whether the accepted peer may call; fills peer.
    virtual bool admitClient(int fd, PeerInfo& peer, std::string& why) const = 0;
    // Client side: whether the connected server is one we trust.
    virtual bool admitServer(int fd, PeerInfo& peer, std::string& why) const = 0;
};

// The transport of a protocol sequence; null with the reason in why for one
// that does not exist here.
const Transport* findTransport(const std::string& protseq, std::string& why);

}  // namespace vcrpc::detail
