/*
 * Runs the test interface's Dispatcher and a Server inside the test process, with handlers that
 * record what they saw under one mutex so the tests can wait on it and check it. The constructor
 * registers every handler in d, then builds the Server over d, with a log hook that keeps each
 * logged line and wakes waiters. Tests call listen() for a binding, make calls, then use waitFor()
 * with a predicate over the public counters and vectors. Block calls in mode 0 stay parked until
 * release(), and the destructor releases them before it stops the server.
 */
#pragma once
// A server of the test interface inside the test process, with what its
// procedures saw and did for the tests to check.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "rpc/server.h"
#include "test_iface.h"

namespace rpctest {

// A socket listening on a loopback port of the system's choice.
inline int listenLoopback(uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // sin_port is left at zero so that bind picks a free port; getsockname then writes the chosen
    // port back into a. On failure the test is marked failed, but the descriptor is still
    // returned.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        ADD_FAILURE() << "no loopback listener";
    *port = ntohs(a.sin_port);
    return fd;
}

class TestServer {
public:
    explicit TestServer(ServerOptions opt = {}) {
        opt.log = [this](const std::string& l) {
            // onLog runs before mu is taken, so it may call logged() or other members that lock
            // without deadlocking.
            if (onLog) onLog(l);
            std::lock_guard<std::mutex> g(mu);
            logLines.push_back(l);
            cv.notify_all();
        };
        install();
        server.emplace(d, opt);
    }
    ~TestServer() {
        // Any mode 0 Block still parked is let go before stop().
        release();
        server->stop();
    }

    std::string listen(const std::string& protseq = "ncalrpc", const std::string& endpoint = "") {
        std::string b, why;
        // Returns the binding the server reports; a refusal surfaces as an exception carrying the
        // server's reason.
        if (server->listen(protseq, endpoint, &b, &why) != Status::Ok) throw std::runtime_error(why);
        return b;
    }

    // Waits for a condition the server's threads bring about; false only if
    // it never comes (a hang guard, not a timing check).
    template <class Pred>
    bool waitFor(Pred p) {
        std::unique_lock<std::mutex> g(mu);
        // p is evaluated with mu held, so it may read the fields directly but must not call
        // rundowns() or logged(), which would lock the non-recursive mu a second time.
        return cv.wait_for(g, std::chrono::seconds(60), p);
    }
    void release() {
        std::lock_guard<std::mutex> g(mu);
        // released is never cleared, so every later mode 0 Block passes straight through.
        released = true;
        cv.notify_all();
    }
    std::vector<int32_t> rundowns() {
        std::lock_guard<std::mutex> g(mu);
        return rundownValues;
    }
    bool logged(const std::string& part) {
        std::lock_guard<std::mutex> g(mu);
        for (auto& l : logLines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    Dispatcher<Iface> d;
    std::optional<Server> server;
    // Sees each line as the server logs it; set before listen().
    std::function<void(const std::string&)> onLog;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> logLines;
    std::vector<int32_t> rundownValues;
    int blocked = 0;          // Block calls that entered
    int blockDone = 0;        // Block calls that returned
    int nothingCalls = 0;
    bool released = false;
    std::vector<Status> blockCallbacks;  // what the callbacks of Block came to
    std::optional<CallContext> savedContext;

private:
    // Every handler changes shared state through here, so the change and the wake-up both happen
    // under mu and a waitFor predicate never misses it.
    void note(auto f) {
        std::lock_guard<std::mutex> g(mu);
        f();
        cv.notify_all();
    }

    void install() {
        // The handle's pointer is the int32_t that Open allocated; its value is recorded and then
        // freed. Close frees that value itself and sets the handle to null.
        d.onRundown([this](void* p) {
            auto v = static_cast<int32_t*>(p);
            note([&] { rundownValues.push_back(*v); });
            delete v;
        });
        d.on<Add>([](CallContext&, int32_t a, int32_t b) {
            if (a == 13 && b == 13) throw std::runtime_error("unlucky");
            return a + b;
        });
        // Example: with a=3, *b=5, e=2 and *f=9, the handler sets out to 5, *b to 3 and *f to 2,
        // and returns 9.
        d.on<Scalars>([](CallContext&, int16_t a, int16_t* b, int32_t e, int32_t* f, int32_t* out) {
            *out = *b;
            *b = a;
            int32_t old = *f;
            *f = e == 7 ? 40000 : e;  // 7 asks for a value that cannot travel back
            return old;
        });
        d.on<Arrays>([](CallContext&, const char* name, int16_t* pcm, int32_t* six, int16_t(*ipa)[5],
                        char(*desc)[40]) {
            std::reverse(pcm, pcm + 4200);
            // Example: six[1] is 1000000 plus the code of name[1]; further down, ipa[2][3] grows
            // by 6.
            for (int i = 0; i < 6; ++i) six[i] = i * 1000000 + name[i];
            for (int r = 0; r < 100; ++r) {
                for (int c = 0; c < 5; ++c) ipa[r][c] = static_cast<int16_t>(ipa[r][c] + r * c);
                snprintf(desc[r], 40, "row %d", r);
            }
            return static_cast<int32_t>(name[39]);
        });
        d.on<Strings>([](CallContext&, const char* s, std::span<char> io, const char16_t* w, std::span<char16_t> wout) {
            std::string joined = std::string(s) + io.data();
            // The result is cut so that it and its terminator fit in io. With io holding "xyz" in
            // 5 chars and s "abc", io becomes "abcx".
            if (joined.size() >= io.size()) joined.resize(io.size() - 1);
            memcpy(io.data(), joined.c_str(), joined.size() + 1);
            std::u16string ws(w);
            std::reverse(ws.begin(), ws.end());
            std::copy(ws.begin(), ws.end(), wout.begin());
            wout[ws.size()] = 0;
            return static_cast<int32_t>(strlen(s));
        });
        d.on<SizedIn>([](CallContext&, const uint8_t* p, int32_t n) {
            int32_t sum = 0;
            for (int32_t i = 0; i < n; ++i) sum += p[i];
            return sum;
        });
        d.on<SizedOut>([](CallContext&, int32_t cap, int16_t* buf, int32_t* used) {
            // Example: with cap 10 and *used 3, the first 3 elements are doubled and *used comes
            // back as 10.
            for (int32_t i = 0; i < *used; ++i) buf[i] = static_cast<int16_t>(buf[i] * 2);
            *used = cap;  // the handler's new length; above what came in is a server fault
            return cap;
        });
        d.on<Records>([](CallContext&, const Mark& in, Table* io, Mark* out) {
            *out = in;
            out->pos += 1;
            io->mask = in.type;
            for (auto& v : io->value) v = -v;
            io->grid[2][3] = static_cast<int16_t>(io->grid[0][0] + 1);
            if (in.pos == -1) out->type = 40000;  // cannot travel back
            return 0;
        });
        d.on<Marks>([](CallContext&, int32_t* count, std::vector<Mark>* recs, int32_t* base) {
            // 7777 stands for 3. Outside 0..2000, -1 is returned with nothing pushed. For n=3 the
            // records are {32767,0,0}, {1024,1,2} and {32767,2,4}.
            int32_t n = *count == 7777 ? 3 : *count;
            if (n < 0 || n > 2000) return -1;
            for (int32_t i = 0; i < n; ++i) recs->push_back({i % 2 ? 1024 : 32767, i, i * 2});
            *count = n;
            *base = 42;
            return n;
        });
        d.on<Open>([](CallContext&, void** ctx, int32_t v) {
            *ctx = new int32_t(v);
            return 0;
        });
        d.on<Close>([](CallContext&, void** ctx) {
            delete static_cast<int32_t*>(*ctx);
            *ctx = nullptr;
            return 0;
        });
        // This dereferences the int32_t that Open stored behind the handle.
        d.on<Get>([](CallContext&, void* ctx) { return *static_cast<int32_t*>(ctx); });
        d.on<CallBack>([this](CallContext& ctx, int32_t x) {
            note([&] { savedContext = ctx; });
            Mark m{1, x, 0};
            Result r = callback<Twice>(ctx, x, &m);
            // On success the result is Twice's value plus m.pos as the client changed it. On
            // failure it is -1000 minus the status, so a status of 5 gives -1005.
            return r ? r.value + m.pos : -1000 - static_cast<int32_t>(r.status);
        });
        d.on<Block>([this](CallContext& ctx, int32_t mode) {
            // The entry is counted before any wait, so a test can wait for blocked to rise and
            // then act while the call is still held.
            note([&] { ++blocked; });
            Status st;
            if (mode == 0) {
                // Held until the test has seen the client's rundown.
                std::unique_lock<std::mutex> g(mu);
                cv.wait(g, [&] { return released; });
                // mu is unlocked before the callback so that other handlers' note() calls and the
                // tests' waitFor are not held up while the client answers.
                g.unlock();
                Mark m{};
                st = callback<Twice>(ctx, 1, &m).status;
            } else {
                st = callback<Hang>(ctx, mode).status;
            }
            note([&] {
                blockCallbacks.push_back(st);
                ++blockDone;
            });
        });
        d.on<Relay>([](CallContext& ctx, const char* name, int32_t n, const uint8_t* bytes) {
            Result r = callback<WriteFile>(ctx, name, n, bytes);
            // Failures map the same way as in CallBack, to -1000 minus the status.
            return r ? r.value : -1000 - static_cast<int32_t>(r.status);
        });
        d.on<Nothing>([this](CallContext&) { note([&] { ++nothingCalls; }); });
        d.on<Big>([](CallContext&, const uint8_t* p, int32_t n) {
            int32_t sum = 0;
            for (int32_t i = 0; i < n; ++i) sum += p[i];
            return sum;
        });
    }
};

}  // namespace rpctest
