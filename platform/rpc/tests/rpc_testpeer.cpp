// The other process of the RPC tests: a client that calls, one that holds
// context handles while it is killed, or a server run as another user.
//   rpc_testpeer [asuser UID] calls BINDING N | hold BINDING MODE | probe BINDING | server ENDPOINT | rawhello ENDPOINT
//                | flood BINDING N
// Exit 0 on success, 10 + status on a failed call.
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "platform/sync.h"
#include "rpc/client.h"
#include "rpc/server.h"
#include "test_iface.h"

using namespace rpctest;

namespace {

int fail(Status s) { return 10 + static_cast<int>(s); }

int calls(const std::string& binding, int n) {
    Client<Iface> c(binding);
    int32_t pid = static_cast<int32_t>(getpid());
    for (int i = 0; i < n; ++i) {
        Result r = c.call<Add>(i, pid);
        if (!r) return fail(r.status);
        if (r.value != i + pid) return 2;
        std::vector<char> io(1024, 0);
        char16_t wout[101];
        r = c.call<Strings>("peer", std::span<char>(io), u"ab", std::span<char16_t>(wout));
        if (!r) return fail(r.status);
        if (std::string(io.data()) != "peer" || wout[0] != u'b') return 3;
    }
    return 0;
}

// Opens two handles (11 and 22) and makes a call that never returns: mode 0
// blocks in the server, mode 1 blocks in a callback here after a nested call.
int hold(const std::string& binding, int mode) {
    Client<Iface> c(binding);
    c.onCallback<Hang>([&](CallContext&, int32_t) {
        c.call<Nothing>();
        for (;;) pause();
    });
    ContextHandle a, b;
    Result r = c.call<Open>(&a, 11);
    if (r) r = c.call<Open>(&b, 22);
    if (!r) return fail(r.status);
    r = c.call<Block>(mode);
    return r ? 0 : fail(r.status);
}

// Opens two handles (11 and 22) and sends N calls that block in the server
// one behind another, before reading any reply.
int queue(const std::string& binding, int n) {
    Client<Iface> c(binding);
    ContextHandle a, b;
    Result r = c.call<Open>(&a, 11);
    if (r) r = c.call<Open>(&b, 22);
    if (!r) return fail(r.status);
    std::vector<std::vector<uint8_t>> bodies;
    for (int i = 0; i < n; ++i) {
        Canned request;
        Block::invoke(request, 0);
        bodies.push_back(std::move(request.body));
    }
    const Status st = c.binding().exchangeQueued(Block::number, bodies, [](size_t, Status) { return true; });
    return st == Status::Ok ? 0 : fail(st);
}

// Opens a handle (33), then N threads that each make a call that blocks
// in the server, each on a connection of its own; waits to be killed.
int flood(const std::string& binding, int n) {
    Client<Iface> c(binding);
    ContextHandle h;
    Result r = c.call<Open>(&h, 33);
    if (!r) return fail(r.status);
    for (int i = 0; i < n; ++i) std::thread([&c] { c.call<Block>(0); }).detach();
    for (;;) pause();
}

// Says hello on the socket without checking who listens: 0 when the server
// closes the connection without an answer.
int rawHello(const std::string& endpoint) {
    std::string path = plat::objectPath("ncalrpc", endpoint);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof a.sun_path) return 1;
    memcpy(a.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;
    std::vector<uint8_t> hello = encodeHello(randomId(), Iface::id);
    writeAll(fd, hello.data(), hello.size());
    Frame f;
    ReadResult r = readFrame(fd, kDefaultFrameLimit, f);
    close(fd);
    return r == ReadResult::Eof ? 0 : 2;
}

int serve(const std::string& endpoint) {
    Dispatcher<Iface> d;
    d.on<Add>([](CallContext&, int32_t a, int32_t b) { return a + b; });
    d.on<CallBack>([](CallContext& ctx, int32_t x) {
        Mark m{1, x, 0};
        Result r = callback<Twice>(ctx, x, &m);
        return r ? r.value : -1;
    });
    Server s(d);
    std::string binding, why;
    if (s.listen("ncalrpc", endpoint, &binding, &why) != Status::Ok) {
        fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    printf("%s\n", binding.c_str());
    fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    if (i + 1 < argc && !strcmp(argv[i], "asuser")) {
        uid_t uid = static_cast<uid_t>(atoi(argv[i + 1]));
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) {
            perror("asuser");
            return 1;
        }
        i += 2;
    }
    std::string mode = i < argc ? argv[i] : "";
    if (mode == "calls" && i + 2 < argc) return calls(argv[i + 1], atoi(argv[i + 2]));
    if (mode == "hold" && i + 2 < argc) return hold(argv[i + 1], atoi(argv[i + 2]));
    if (mode == "queue" && i + 2 < argc) return queue(argv[i + 1], atoi(argv[i + 2]));
    if (mode == "flood" && i + 2 < argc) return flood(argv[i + 1], atoi(argv[i + 2]));
    if (mode == "probe" && i + 1 < argc) {
        Binding b(Iface::id, argv[i + 1]);
        Status s = b.probe();
        if (s != Status::Ok) fprintf(stderr, "%s\n", b.lastError().c_str());
        return s == Status::Ok ? 0 : fail(s);
    }
    if (mode == "server" && i + 1 < argc) return serve(argv[i + 1]);
    if (mode == "rawhello" && i + 1 < argc) return rawHello(argv[i + 1]);
    fprintf(stderr, "usage: rpc_testpeer [asuser UID] calls B N | hold B MODE | probe B | server E | rawhello E\n");
    return 1;
}
