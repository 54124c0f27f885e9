#pragma once
// A transport turns a string binding into connected stream sockets and
// decides who may use them. The local transports are Unix sockets in the
// runtime folder, checked by peer user id; the network transport is TCP,
// whose callers prove an access key where one is configured.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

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
    // A reply socket: on a local connection the client may hand the server,
    // with its hello, one end of a socket pair of its own on which the
    // server answers the hello and sends everything after. Each side then
    // sleeps on a socket that the other side's reading does not wake (a
    // stream socket wakes its own readers whenever the peer consumes what
    // it sent), which halves the wake-ups of a call.
    // Client: sends the hello with the pair's far end attached; `in`
    // receives the near end, or -1 where the transport has none.
    virtual bool sendHello(int fd, const std::vector<uint8_t>& hello, int& in) const;
    // Server: the reply socket attached to the hello that is about to be
    // read, -1 when there is none; false when what is attached is not a
    // socket pair of the peer's user (the connection is refused).
    virtual bool takeReplySocket(int fd, const PeerInfo& peer, int& out, std::string& why) const {
        (void)fd, (void)peer, (void)why;
        out = -1;
        return true;
    }
    // Where a connection comes from, for the caps per source ("" where all
    // peers are this machine's and this user's).
    virtual std::string sourceAddress(int fd) const {
        (void)fd;
        return "";
    }
    // How a peer is named in trace lines.
    virtual std::string describe(const PeerInfo& peer, int fd) const;
};

const Transport& tcpTransport();

// The user of the TCP peer at the other end of fd, by an exact lookup of
// its socket while the connection is established; false when there is none.
bool tcpPeerUser(int fd, uid_t& uid);
// The same from the kernel's socket table, where it has no socket
// diagnostics.
bool tcpPeerUserByTable(int fd, uid_t& uid);
// The peer's address as text, an IPv4 one for a v4-mapped peer.
std::string tcpPeerAddress(int fd);

// Removes the sockets of local listeners that are gone (a server killed or
// crashed), those with names this run time chooses; gives how many.
int sweepStaleEndpoints();

// The transport of a protocol sequence; null with the reason in why for one
// that does not exist here.
const Transport* findTransport(const std::string& protseq, std::string& why);

}  // namespace vcrpc::detail
