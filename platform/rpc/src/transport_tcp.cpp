// The network transport "ncacn_ip_tcp": TCP on the endpoint's port. Small
// calls go out at once (no Nagle delay) and keep-alive probes find a peer
// that vanished without closing, so its association runs down.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// The user of the socket at the other end of fd, from the kernel's table of
// TCP sockets: the entry whose local end is our peer and whose remote end
// is us.
bool peerUser(int fd, uid_t& uid) {
    sockaddr_storage self{}, peer{};
    socklen_t a = sizeof self, b = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &a) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &b) != 0 || self.ss_family != peer.ss_family)
        return false;
    const std::string local = tableAddress(peer), remote = tableAddress(self);
    FILE* table = fopen(self.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6", "re");
    if (!table) return false;
    char line[512];
    bool found = false;
    while (!found && fgets(line, sizeof line, table)) {
        char l[64], r[64];
        unsigned u = 0;
        if (sscanf(line, "%*s %63s %63s %*s %*s %*s %*s %u", l, r, &u) == 3 && local == l && remote == r) {
            uid = static_cast<uid_t>(u);
            found = true;
        }
    }
    fclose(table);
    return found;
}

bool sameUser(int fd, PeerInfo& peer, std::string& why, const char* who) {
    uid_t uid = 0;
    if (!peerUser(fd, uid)) {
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
        return keyed || sameUser(fd, peer, why, "client");
    }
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
