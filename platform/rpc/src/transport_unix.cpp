// The local transports: a Unix stream socket in the runtime folder, named
// after the endpoint ("ncalrpc") or the pipe ("ncacn_np"). Only processes of
// the same user meet: the socket is 0600 and both ends check the peer's uid.
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/sync.h"
#include "rpc/frame.h"
#include "transport.h"

namespace vcrpc::detail {
namespace {

// Asks the kernel for the uid and pid it recorded for the other end of a connected Unix socket
// (SO_PEERCRED). On failure it returns false, leaves peer unchanged and puts the errno text into
// why.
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

// Passes only when the peer's uid equals this process's effective uid. who names the other side in
// the message, giving for example "client (pid 4321) runs as user 1001, not as this process's user
// 1000".
bool sameUser(int fd, PeerInfo& peer, std::string& why, const char* who) {
    if (!peerCredentials(fd, peer, why)) return false;
    if (peer.uid != geteuid()) {
        why = std::string(who) + " (pid " + std::to_string(peer.pid) + ") runs as user " +
              std::to_string(peer.uid) + ", not as this process's user " + std::to_string(geteuid());
        return false;
    }
    return true;
}

// Takes an empty host, the loopback names and "." as this machine without a lookup. Any other host
// must match gethostname case-insensitively; if gethostname fails, the answer is false and connect
// reports Unsupported.
bool isThisMachine(const std::string& host) {
    if (host.empty() || host == "localhost" || host == "127.0.0.1" || host == "::1" || host == ".")
        return true;
    // The buffer is zeroed and one byte shorter is passed, so the name stays terminated even if
    // gethostname truncates it.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return false;
    return strcasecmp(name, host.c_str()) == 0;
}

// A socket file that no one listens on: connecting is refused.
bool listenerGone(const std::string& path) {
    sockaddr_un addr{};
    // A path with no room for its terminator counts as not gone, so the sweep leaves it alone.
    if (path.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // The probe is nonblocking so that a busy listener cannot stall the sweep. Only ECONNREFUSED
    // marks the file stale; any other error leaves it in place.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return false;
    int r;
    do r = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    while (r != 0 && errno == EINTR);
    const bool gone = r != 0 && errno == ECONNREFUSED;
    close(probe);
    return gone;
}

// Marks endpoints that listen() invented itself. The sweep considers only files named kind + "-" +
// this prefix, so an endpoint the caller named is never swept.
constexpr const char* kChosenPrefix = "vcrpc-";

// name_ is the protocol sequence written into string bindings; kind_ is what address() passes to
// plat::objectPath to build the socket path. The two instances below differ only in these strings.
class UnixTransport : public Transport {
public:
    UnixTransport(const char* name, const char* kind) : name_(name), kind_(kind) {}
    const char* name() const override { return name_; }
    const char* kind() const { return kind_; }

    Status listen(const ListenSpec& spec, int& fd, std::string& binding, std::string& path,
                  std::string& why) const override {
        std::string endpoint = spec.endpoint;
        if (endpoint.empty()) {
            // A server starts here: what servers before it left goes first.
            sweepStaleEndpoints();
            // Only the first four bytes of the random id go into the name: pid 4242 with bytes 0a
            // 1b 2c 3d gives "vcrpc-4242-0a1b2c3d".
            Id128 r = randomId();
            char buf[64];
            snprintf(buf, sizeof buf, "%s%d-%02x%02x%02x%02x", kChosenPrefix, static_cast<int>(getpid()), r[0], r[1],
                     r[2], r[3]);
            endpoint = buf;
        }
        // An empty result means the endpoint cannot be written in a binding. This is checked
        // before any file in the folder is touched.
        binding = StringBinding{name_, "", endpoint}.compose();
        if (binding.empty()) {
            why = "endpoint \"" + endpoint + "\" does not fit a string binding";
            return Status::BadBinding;
        }
        sockaddr_un addr{};
        Status st = address(endpoint, addr, path, why);
        if (st != Status::Ok) return st;

        struct stat sb{};
        // lstat does not follow links, so a symlink at the path is refused as "not a socket". A
        // real socket is probed with a blocking connect; if the probe succeeds, the endpoint
        // belongs to a live server.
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
        // If any of bind, chmod or listen fails, sysFail runs first so that errno is read before
        // close and unlink can overwrite it. The socket file is then removed again.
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

    // Checks the host before anything else, because these sockets cannot reach another machine.
    // Every connect failure after the EINTR retries becomes NoServer, with fd reset to -1.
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

    // Runs on the server for each accepted connection. The bool argument is not used by this
    // transport.
    bool admitClient(int fd, bool, PeerInfo& peer, std::string& why) const override {
        return sameUser(fd, peer, why, "client");
    }

    // Sends the hello together with one end of a fresh socketpair (SCM_RIGHTS) and hands back the
    // other end in `in`, which the caller reads replies from. Our copy of the sent end is closed
    // in every outcome. On failure both ends are closed and in stays -1.
    bool sendHello(int fd, const std::vector<uint8_t>& hello, int& in) const override {
        in = -1;
        int pair[2];
        // Without a pair the connection still works, on one socket.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return Transport::sendHello(fd, hello, in);
        iovec iov{const_cast<uint8_t*>(hello.data()), hello.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        cmsghdr* cm = CMSG_FIRSTHDR(&m);
        cm->cmsg_level = SOL_SOCKET;
        cm->cmsg_type = SCM_RIGHTS;
        cm->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(cm), &pair[1], sizeof(int));
        ssize_t r;
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE.
        do r = sendmsg(fd, &m, MSG_NOSIGNAL);
        while (r < 0 && errno == EINTR);
        close(pair[1]);
        const size_t sent = r < 0 ? 0 : static_cast<size_t>(r);
        // The descriptor travels with the first chunk. If sendmsg wrote only part of the hello,
        // the rest goes out through plain writeAll.
        if (r < 0 || (sent < hello.size() && !writeAll(fd, hello.data() + sent, hello.size() - sent))) {
            close(pair[0]);
            return false;
        }
        in = pair[0];
        return true;
    }

    // Runs on the server before the hello is read. It returns true with out = -1 when no
    // descriptor came, and gives out ownership of a checked reply socket otherwise. On false,
    // every received descriptor has been closed.
    bool takeReplySocket(int fd, const PeerInfo& peer, int& out, std::string& why) const override {
        out = -1;
        // Peeked: the hello itself is read as on any connection. Room for
        // more than one descriptor, so that extra ones are seen and closed.
        uint8_t first = 0;
        iovec iov{&first, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        ssize_t r;
        do r = recvmsg(fd, &m, MSG_PEEK | MSG_CMSG_CLOEXEC);
        while (r < 0 && errno == EINTR);
        // An error or end of stream is not judged here, and no reply socket is taken.
        if (r <= 0) return true;  // the hello's read says what happened
        std::vector<int> fds;
        for (cmsghdr* cm = CMSG_FIRSTHDR(&m); cm; cm = CMSG_NXTHDR(&m, cm)) {
            if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
            // The number of ints in this message, for example two when cmsg_len is CMSG_LEN(2 *
            // sizeof(int)).
            const size_t n = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < n; ++i) {
                int x;
                std::memcpy(&x, CMSG_DATA(cm) + i * sizeof(int), sizeof x);
                fds.push_back(x);
            }
        }
        // A plain hello with no descriptor, as Transport::sendHello sends it.
        if (fds.empty() && !(m.msg_flags & MSG_CTRUNC)) return true;
        auto refuse = [&](const std::string& reason) {
            for (int x : fds) close(x);
            why = reason;
            return false;
        };
        // MSG_CTRUNC means more descriptors came than the four slots hold. The extra ones never
        // arrived here, so the hello is refused as if several had been seen.
        if (fds.size() != 1 || (m.msg_flags & MSG_CTRUNC)) return refuse("more than one descriptor came with the hello");
        int type = 0, domain = 0;
        socklen_t len = sizeof type, dlen = sizeof domain;
        if (getsockopt(fds[0], SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM ||
            getsockopt(fds[0], SOL_SOCKET, SO_DOMAIN, &domain, &dlen) != 0 || domain != AF_UNIX)
            return refuse("what came with the hello is not a local stream socket");
        PeerInfo far;
        std::string farWhy;
        // The process at the far end of the passed socket must run as the same uid as the
        // connection's peer. farWhy is not reported.
        if (!peerCredentials(fds[0], far, farWhy) || far.uid != peer.uid)
            return refuse("the reply socket that came with the hello belongs to another user");
        out = fds[0];
        return true;
    }
    // Runs on the client after connecting, with the same uid rule as admitClient.
    bool admitServer(int fd, bool, PeerInfo& peer, std::string& why) const override {
        return sameUser(fd, peer, why, "server");
    }

private:
    // Fails with NoServer, and the runtime folder's own reason, when that folder cannot be had.
    // The path must be strictly shorter than sun_path so that the memcpy also copies its
    // terminator.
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
    // Always yields NoServer, so it must be called while errno still holds the failing call's
    // code.
    static Status sysFail(const std::string& what, std::string& why) {
        why = what + ": " + strerror(errno);
        return Status::NoServer;
    }

    const char* name_;
    const char* kind_;
};

// ncalrpc and ncacn_np share everything but their strings: "ncalrpc" and "pipe" are the kinds
// handed to plat::objectPath.
const UnixTransport kLocal("ncalrpc", "ncalrpc");
const UnixTransport kPipe("ncacn_np", "pipe");

}  // namespace

// Returns how many socket files it removed, or 0 when the runtime folder is missing or unreadable.
// A file is removed only if its name has either transport's chosen prefix, its pid part is not
// this process, it is a socket owned by this effective uid, and connecting to it is refused.
int sweepStaleEndpoints() {
    const std::string dir = plat::runtimeDir();
    if (dir.empty()) return 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    // The trailing "-" keeps pid 42 from matching files of pid 4242.
    const std::string self = std::to_string(getpid()) + "-";
    while (dirent* e = readdir(d)) {
        const std::string file = e->d_name;
        bool ours = false, mine = false;
        for (const UnixTransport* t : {&kLocal, &kPipe}) {
            const std::string start = std::string(t->kind()) + "-" + kChosenPrefix;
            ours = ours || file.compare(0, start.size(), start) == 0;
            // This process's own listeners may be between bind and listen.
            mine = mine || file.compare(0, self.size() + start.size(), start + self) == 0;
        }
        if (!ours || mine) continue;
        const std::string path = dir + "/" + file;
        struct stat st{};
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) continue;
        // A listener that is alive (even one whose queue is full) answers
        // otherwise than with a refusal.
        if (listenerGone(path) && unlink(path.c_str()) == 0) ++removed;
    }
    closedir(d);
    return removed;
}

// The plain hello: no reply socket is offered, so in stays -1 and replies come back on fd.
bool Transport::sendHello(int fd, const std::vector<uint8_t>& hello, int& in) const {
    in = -1;
    return writeAll(fd, hello.data(), hello.size());
}

// Gives for example "pid 123 on ncalrpc". The int argument is not used.
std::string Transport::describe(const PeerInfo& peer, int) const {
    return "pid " + std::to_string(peer.pid) + " on " + name();
}

// Returns one of the two local transports or the TCP one. For any other protocol sequence it
// returns nullptr, and why explains the refusal, with a specific hint for ncacn_nb_tcp.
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
