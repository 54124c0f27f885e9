// The local transports: a Unix stream socket in the runtime folder, named
// after the endpoint ("ncalrpc") or the pipe ("ncacn_np"). Only processes of
// the same user meet: the socket is 0600 and both ends check the peer's uid.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/sync.h"
#include "transport.h"

namespace vcrpc::detail {
namespace {

bool peerCredentials(int fd, PeerInfo& peer, std::string& why) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        why = std::string("peer credentials: ") + strerror(errno);
        return false;
    }
    peer.uid = cred.uid;
    peer.pid = cred.pid;
    return true;
}

bool sameUser(int fd, PeerInfo& peer, std::string& why, const char* who) {
    if (!peerCredentials(fd, peer, why)) return false;
    if (peer.uid != geteuid()) {
        why = std::string(who) + " (pid " + std::to_string(peer.pid) + ") runs as user " +
              std::to_string(peer.uid) + ", not as this process's user " + std::to_string(geteuid());
        return false;
    }
    return true;
}

bool isThisMachine(const std::string& host) {
    if (host.empty() || host == "localhost" || host == "127.0.0.1" || host == "::1" || host == ".")
        return true;
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return false;
    return strcasecmp(name, host.c_str()) == 0;
}

class UnixTransport : public Transport {
public:
    UnixTransport(const char* name, const char* kind) : name_(name), kind_(kind) {}
    const char* name() const override { return name_; }

    Status listen(const ListenSpec& spec, int& fd, std::string& binding, std::string& path,
                  std::string& why) const override {
        std::string endpoint = spec.endpoint;
        if (endpoint.empty()) {
            Id128 r = randomId();
            char buf[64];
            snprintf(buf, sizeof buf, "vcrpc-%d-%02x%02x%02x%02x", static_cast<int>(getpid()), r[0], r[1],
                     r[2], r[3]);
            endpoint = buf;
        }
        binding = StringBinding{name_, "", endpoint}.compose();
        if (binding.empty()) {
            why = "endpoint \"" + endpoint + "\" does not fit a string binding";
            return Status::BadBinding;
        }
        sockaddr_un addr{};
        Status st = address(endpoint, addr, path, why);
        if (st != Status::Ok) return st;

        struct stat sb{};
        if (lstat(path.c_str(), &sb) == 0) {
            if (!S_ISSOCK(sb.st_mode)) {
                why = path + " exists and is not a socket";
                return Status::Refused;
            }
            int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            if (probe >= 0) close(probe);
            if (live) {
                why = "endpoint " + endpoint + " is in use by another server";
                return Status::Refused;
            }
            unlink(path.c_str());  // left by a server that died
        }
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return sysFail("socket", why);
        // The folder is 0700 already; the mode is set before anyone may connect.
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(path.c_str(), 0600) != 0 ||
            ::listen(fd, SOMAXCONN) != 0) {
            Status s = sysFail("listen on " + path, why);
            close(fd);
            fd = -1;
            unlink(path.c_str());
            return s;
        }
        return Status::Ok;
    }

    Status connect(const StringBinding& b, int& fd, std::string& why) const override {
        if (!isThisMachine(b.host)) {
            why = std::string(name_) + " reaches only this machine; a server on " + b.host + " needs ncacn_ip_tcp";
            return Status::Unsupported;
        }
        if (b.endpoint.empty()) {
            why = "the string binding names no endpoint";
            return Status::BadBinding;
        }
        sockaddr_un addr{};
        std::string path;
        Status st = address(b.endpoint, addr, path, why);
        if (st != Status::Ok) return st;
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return sysFail("socket", why);
        int r;
        do {
            r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        } while (r != 0 && errno == EINTR);
        if (r != 0) {
            why = "connect to " + path + ": " + strerror(errno);
            close(fd);
            fd = -1;
            return Status::NoServer;
        }
        return Status::Ok;
    }

    bool admitClient(int fd, bool, PeerInfo& peer, std::string& why) const override {
        return sameUser(fd, peer, why, "client");
    }
    bool admitServer(int fd, bool, PeerInfo& peer, std::string& why) const override {
        return sameUser(fd, peer, why, "server");
    }

private:
    Status address(const std::string& endpoint, sockaddr_un& addr, std::string& path, std::string& why) const {
        std::string dirWhy;
        if (plat::runtimeDir(&dirWhy).empty()) {
            why = dirWhy;
            return Status::NoServer;
        }
        path = plat::objectPath(kind_, endpoint);
        if (path.size() >= sizeof addr.sun_path) {
            why = "socket path too long: " + path;
            return Status::BadBinding;
        }
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        return Status::Ok;
    }
    static Status sysFail(const std::string& what, std::string& why) {
        why = what + ": " + strerror(errno);
        return Status::NoServer;
    }

    const char* name_;
    const char* kind_;
};

const UnixTransport kLocal("ncalrpc", "ncalrpc");
const UnixTransport kPipe("ncacn_np", "pipe");

}  // namespace

std::string Transport::describe(const PeerInfo& peer, int) const {
    return "pid " + std::to_string(peer.pid) + " on " + name();
}

const Transport* findTransport(const std::string& protseq, std::string& why) {
    if (protseq == "ncalrpc") return &kLocal;
    if (protseq == "ncacn_np") return &kPipe;
    if (protseq == "ncacn_ip_tcp") return &tcpTransport();
    if (protseq == "ncacn_nb_tcp")
        why = "ncacn_nb_tcp (NetBIOS) does not exist here; use ncacn_ip_tcp";
    else
        why = "unknown protocol sequence \"" + protseq + "\"";
    return nullptr;
}

}  // namespace vcrpc::detail
