// The network transport "ncacn_ip_tcp": TCP on the endpoint's port. Small
// calls go out at once (no Nagle delay) and keep-alive probes find a peer
// that vanished without closing, so its association runs down.
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "rpc/access_key.h"
#include "transport.h"

namespace vcrpc::detail {
namespace {

bool parsePort(const std::string& endpoint, uint16_t& port) {
    if (endpoint.empty() || endpoint.size() > 5) return false;
    uint32_t v = 0;
    for (char c : endpoint) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v > 65535) return false;
    port = static_cast<uint16_t>(v);
    return true;
}

void tune(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    // A silent peer is given up after about a minute and a half.
    const int idle = 60, interval = 10, count = 3;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

std::string addressText(const sockaddr* sa) {
    char host[INET6_ADDRSTRLEN] = "?";
    uint16_t port = 0;
    if (sa->sa_family == AF_INET) {
        auto in = reinterpret_cast<const sockaddr_in*>(sa);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    if (sa->sa_family == AF_INET6) {
        auto in = reinterpret_cast<const sockaddr_in6*>(sa);
        inet_ntop(AF_INET6, &in->sin6_addr, host, sizeof host);
        port = ntohs(in->sin6_port);
        return "[" + std::string(host) + "]:" + std::to_string(port);
    }
    return host;
}

// A v4-mapped IPv6 address (an IPv4 peer of a socket listening on IPv6)
// as the IPv4 address it is: the peer's own socket is an IPv4 one.
sockaddr_storage unmapped(const sockaddr_storage& sa) {
    if (sa.ss_family != AF_INET6) return sa;
    auto in6 = reinterpret_cast<const sockaddr_in6*>(&sa);
    if (!IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) return sa;
    sockaddr_storage out{};
    auto in = reinterpret_cast<sockaddr_in*>(&out);
    in->sin_family = AF_INET;
    in->sin_port = in6->sin6_port;
    memcpy(&in->sin_addr, in6->sin6_addr.s6_addr + 12, 4);
    return out;
}

void putDiagAddress(const sockaddr_storage& sa, __be16& port, __be32* addr) {
    if (sa.ss_family == AF_INET) {
        auto in = reinterpret_cast<const sockaddr_in*>(&sa);
        port = in->sin_port;
        memcpy(addr, &in->sin_addr, 4);
    } else {
        auto in = reinterpret_cast<const sockaddr_in6*>(&sa);
        port = in->sin6_port;
        memcpy(addr, &in->sin6_addr, 16);
    }
}

// Whether an address of the kernel's answer is the one asked for: an IPv6
// socket that talks IPv4 shows its addresses v4-mapped.
bool sameDiagAddress(uint8_t family, const __be32* got, sa_family_t asked, const __be32* want) {
    if (family == asked) return memcmp(got, want, family == AF_INET ? 4 : 16) == 0;
    if (family != AF_INET6 || asked != AF_INET) return false;
    in6_addr a{};
    memcpy(&a, got, sizeof a);
    return IN6_IS_ADDR_V4MAPPED(&a) && memcmp(a.s6_addr + 12, want, 4) == 0;
}

// An address and port as the kernel's socket tables print them.
std::string tableAddress(const sockaddr_storage& sa) {
    char text[64];
    if (sa.ss_family == AF_INET) {
        auto in = reinterpret_cast<const sockaddr_in*>(&sa);
        snprintf(text, sizeof text, "%08X:%04X", in->sin_addr.s_addr, ntohs(in->sin_port));
        return text;
    }
    auto in = reinterpret_cast<const sockaddr_in6*>(&sa);
    uint32_t w[4];
    memcpy(w, &in->sin6_addr, sizeof w);
    snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", w[0], w[1], w[2], w[3], ntohs(in->sin6_port));
    return text;
}

sockaddr_storage mapped(const sockaddr_storage& sa) {
    sockaddr_storage out{};
    auto in = reinterpret_cast<const sockaddr_in*>(&sa);
    auto in6 = reinterpret_cast<sockaddr_in6*>(&out);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = in->sin_port;
    in6->sin6_addr.s6_addr[10] = in6->sin6_addr.s6_addr[11] = 0xff;
    memcpy(in6->sin6_addr.s6_addr + 12, &in->sin_addr, 4);
    return out;
}

// Our end and the peer's of a TCP connection, a v4-mapped one as IPv4.
bool connectionEnds(int fd, sockaddr_storage& self, sockaddr_storage& peer) {
    socklen_t a = sizeof self, b = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &a) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &b) != 0)
        return false;
    self = unmapped(self);
    peer = unmapped(peer);
    return self.ss_family == peer.ss_family && (self.ss_family == AF_INET || self.ss_family == AF_INET6);
}

// Where the kernel cannot answer socket-diagnostic questions: the same
// exact entry read from its socket table, established only. Slower with
// many sockets, never less strict.
bool tableUser(const sockaddr_storage& self, const sockaddr_storage& peer, uid_t& uid) {
    struct Table {
        const char* file;
        std::string local, remote;
    };
    std::vector<Table> tables;
    if (self.ss_family == AF_INET) {
        tables.push_back({"/proc/net/tcp", tableAddress(peer), tableAddress(self)});
        // An IPv6 socket of the peer's that talks IPv4.
        tables.push_back({"/proc/net/tcp6", tableAddress(mapped(peer)), tableAddress(mapped(self))});
    } else {
        tables.push_back({"/proc/net/tcp6", tableAddress(peer), tableAddress(self)});
    }
    for (const Table& t : tables) {
        FILE* table = fopen(t.file, "re");
        if (!table) continue;
        char line[512];
        bool found = false;
        while (!found && fgets(line, sizeof line, table)) {
            char l[64], r[64];
            unsigned state = 0, u = 0;
            if (sscanf(line, "%*s %63s %63s %x %*s %*s %*s %u", l, r, &state, &u) == 4 && t.local == l &&
                t.remote == r && state == TCP_ESTABLISHED) {
                uid = static_cast<uid_t>(u);
                found = true;
            }
        }
        fclose(table);
        if (found) return true;
    }
    return false;
}

}  // namespace

// One exact question to the kernel's socket diagnostics: the socket whose
// local end is our peer and whose remote end is us, and only while that
// connection is established. A closed peer (its socket in FIN-WAIT or
// TIME-WAIT, owned by no one) or a listener on the peer's port is no answer.
bool tcpPeerUser(int fd, uid_t& uid) {
    sockaddr_storage self{}, peer{};
    if (!connectionEnds(fd, self, peer)) return false;

    const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return tableUser(self, peer, uid);
    const timeval patience{1, 0};
    setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    struct {
        nlmsghdr nh;
        inet_diag_req_v2 req;
    } msg{};
    msg.nh.nlmsg_len = sizeof msg;
    msg.nh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    msg.nh.nlmsg_flags = NLM_F_REQUEST;  // one socket, not a dump
    msg.nh.nlmsg_seq = 1;
    msg.req.sdiag_family = static_cast<uint8_t>(self.ss_family);
    msg.req.sdiag_protocol = IPPROTO_TCP;
    msg.req.idiag_states = 1u << TCP_ESTABLISHED;
    putDiagAddress(peer, msg.req.id.idiag_sport, msg.req.id.idiag_src);
    putDiagAddress(self, msg.req.id.idiag_dport, msg.req.id.idiag_dst);
    msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool found = false, answered = false;
    if (sendto(nl, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof msg)) {
        alignas(nlmsghdr) uint8_t reply[8192];
        ssize_t n;
        do n = recv(nl, reply, sizeof reply, 0);
        while (n < 0 && errno == EINTR);
        for (auto h = reinterpret_cast<nlmsghdr*>(reply); n > 0 && NLMSG_OK(h, static_cast<uint32_t>(n));
             h = NLMSG_NEXT(h, n)) {
            if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
                // No such socket is an answer; a kernel without the
                // diagnostics for TCP is not.
                answered = static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error == -ENOENT;
                break;
            }
            answered = true;
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
            auto d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            if (d->idiag_state == TCP_ESTABLISHED && d->id.idiag_sport == msg.req.id.idiag_sport &&
                d->id.idiag_dport == msg.req.id.idiag_dport &&
                sameDiagAddress(d->idiag_family, d->id.idiag_src, self.ss_family, msg.req.id.idiag_src) &&
                sameDiagAddress(d->idiag_family, d->id.idiag_dst, self.ss_family, msg.req.id.idiag_dst)) {
                uid = d->idiag_uid;
                found = true;
            }
            break;
        }
    }
    close(nl);
    return answered ? found : tableUser(self, peer, uid);
}

bool tcpPeerUserByTable(int fd, uid_t& uid) {
    sockaddr_storage self{}, peer{};
    return connectionEnds(fd, self, peer) && tableUser(self, peer, uid);
}

std::string tcpPeerAddress(int fd) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return "";
    peer = unmapped(peer);
    char host[INET6_ADDRSTRLEN] = "";
    const void* a = peer.ss_family == AF_INET6
                        ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr)
                        : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&peer)->sin_addr);
    if (!inet_ntop(peer.ss_family, a, host, sizeof host)) return "";
    return host;
}

namespace {

bool sameUser(int fd, PeerInfo& peer, std::string& why, const char* who) {
    uid_t uid = 0;
    if (!tcpPeerUser(fd, uid)) {
        why = std::string("the ") + who + "'s user cannot be told, and without an access key only this user may connect";
        return false;
    }
    peer.uid = uid;
    if (uid != geteuid()) {
        why = std::string("the ") + who + " runs as user " + std::to_string(uid) + ", not as this process's user " +
              std::to_string(geteuid()) + ", and no access key is configured";
        return false;
    }
    return true;
}

class TcpTransport : public Transport {
public:
    const char* name() const override { return "ncacn_ip_tcp"; }
    bool network() const override { return true; }

    Status listen(const ListenSpec& spec, int& fd, std::string& binding, std::string& path,
                  std::string& why) const override {
        path.clear();
        uint16_t port = 0;
        if (!spec.endpoint.empty() && !parsePort(spec.endpoint, port)) {
            why = "endpoint \"" + spec.endpoint + "\" is not a TCP port";
            return Status::BadBinding;
        }
        const std::string address = spec.address.empty() ? "127.0.0.1" : spec.address;
        if (!isLoopbackAddress(address) && !spec.keyed) {
            why = "listening on " + address + " reaches beyond this machine and needs an access key";
            return Status::Refused;
        }
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo* res = nullptr;
        const std::string service = std::to_string(port);
        const int gai = getaddrinfo(address.c_str(), service.c_str(), &hints, &res);
        if (gai != 0 || !res) {
            why = "listen address \"" + address + "\": " + gai_strerror(gai);
            return Status::BadBinding;
        }
        fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            freeaddrinfo(res);
            return sysFail("socket", why);
        }
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const bool ok = bind(fd, res->ai_addr, res->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0;
        freeaddrinfo(res);
        sockaddr_storage local{};
        socklen_t len = sizeof local;
        if (!ok || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
            Status s = sysFail("listen on " + address + " port " + service, why);
            close(fd);
            fd = -1;
            return s;
        }
        const uint16_t bound = local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port)
                                                           : ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
        binding = StringBinding{name(), address, std::to_string(bound)}.compose();
        if (binding.empty()) {
            why = "address " + address + " does not fit a string binding";
            close(fd);
            fd = -1;
            return Status::BadBinding;
        }
        return Status::Ok;
    }

    Status connect(const StringBinding& b, int& fd, std::string& why) const override {
        uint16_t port = 0;
        if (!parsePort(b.endpoint, port) || port == 0) {
            why = "endpoint \"" + b.endpoint + "\" is not a TCP port";
            return Status::BadBinding;
        }
        const std::string host = b.host.empty() ? "127.0.0.1" : b.host;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* res = nullptr;
        const int gai = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
        if (gai != 0 || !res) {
            why = "server " + host + ": " + gai_strerror(gai);
            return Status::NoServer;
        }
        why.clear();
        for (addrinfo* a = res; a; a = a->ai_next) {
            fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) continue;
            int r;
            do {
                r = ::connect(fd, a->ai_addr, a->ai_addrlen);
            } while (r != 0 && errno == EINTR);
            if (r == 0) {
                tune(fd);
                freeaddrinfo(res);
                return Status::Ok;
            }
            why = "connect to " + addressText(a->ai_addr) + ": " + strerror(errno);
            close(fd);
            fd = -1;
        }
        freeaddrinfo(res);
        if (why.empty()) why = "no socket for " + host;
        return Status::NoServer;
    }

    // With a key, anyone who reaches the port may try: the key decides.
    // Without one only the server's own user may call, told by the kernel's
    // socket table as the local transports are told by the socket.
    bool admitClient(int fd, bool keyed, PeerInfo& peer, std::string& why) const override {
        tune(fd);
        peer = PeerInfo{};
        if (!keyed) return sameUser(fd, peer, why, "client");
        // Key holders are told apart by address only: association ids are
        // theirs to pick.
        peer.key = "tcp " + tcpPeerAddress(fd);
        return true;
    }
    std::string sourceAddress(int fd) const override { return tcpPeerAddress(fd); }
    bool admitServer(int fd, bool keyed, PeerInfo& peer, std::string& why) const override {
        peer = PeerInfo{};
        sockaddr_storage there{};
        socklen_t len = sizeof there;
        if (keyed || getpeername(fd, reinterpret_cast<sockaddr*>(&there), &len) != 0) return true;
        // A server beyond this machine listens only with a key; on loopback
        // port squatting by another user is what the check stops.
        char host[INET6_ADDRSTRLEN] = "";
        const void* a = there.ss_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&there)->sin6_addr)
                            : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&there)->sin_addr);
        if (!inet_ntop(there.ss_family, a, host, sizeof host) || !isLoopbackAddress(host)) return true;
        return sameUser(fd, peer, why, "server");
    }

    std::string describe(const PeerInfo&, int fd) const override {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return "a vanished peer on ncacn_ip_tcp";
        return addressText(reinterpret_cast<sockaddr*>(&peer)) + " on ncacn_ip_tcp";
    }

private:
    static Status sysFail(const std::string& what, std::string& why) {
        why = what + ": " + strerror(errno);
        return Status::NoServer;
    }
};

const TcpTransport kTcp;

}  // namespace

const Transport& tcpTransport() { return kTcp; }

}  // namespace vcrpc::detail
