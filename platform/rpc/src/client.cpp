#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "rpc/client.h"
#include "crypto_lib.h"
#include "transport.h"

namespace vcrpc {

namespace {

struct Conn {
    int fd = -1;
    int in = -1;  // the replies' own socket, where the transport gives one
    PeerInfo peer;
    uint32_t nextCall = 1;
    FrameAuth auth;  // on after a keyed handshake
    Frame frame;     // reused by every reply read here, its room kept
    ReadAhead ahead{16u << 10, 200};  // a PCM chunk's reply fits; a chunk is made in about 100 us
    bool queues = false;              // the server takes calls sent before earlier replies are read
    bool later = false;               // the last reply asked for the request again later
    ~Conn() {
        if (fd >= 0) close(fd);
        if (in >= 0) close(in);
    }
    int replies() const { return in >= 0 ? in : fd; }
    // Where the hello is answered: on the reply socket by a server that took
    // it, else on the connection (a refusal; a server without the reply
    // socket closes it unread). Without the reply socket the rest follows
    // on the connection too.
    int answers() {
        if (in < 0) return fd;
        pollfd p[2] = {{fd, POLLIN, 0}, {in, POLLIN, 0}};
        int r;
        do r = poll(p, 2, -1);
        while (r < 0 && errno == EINTR);
        uint8_t b;
        if (r > 0 && p[1].revents && recv(in, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 1) return in;
        close(in);
        in = -1;
        return fd;
    }
    // An idle connection has nothing to read: anything there (the peer's
    // end of stream above all) means the server has let it go.
    bool alive() const {
        pollfd p[2] = {{fd, POLLIN | POLLRDHUP, 0}, {in, POLLIN | POLLRDHUP, 0}};
        return ahead.pending() == 0 && poll(p, in >= 0 ? 2 : 1, 0) == 0;
    }
};

}  // namespace

struct Binding::Impl {
    InterfaceId iface;
    StringBinding sb;
    Status parsed = Status::Ok;
    const detail::Transport* transport = nullptr;
    const detail::Dispatch* callbacks;
    BindingOptions opt;
    AssociationId assoc = randomId();

    std::atomic<uint16_t> flags{0};  // of the latest hello's answer

    mutable std::mutex mu;
    std::vector<std::unique_ptr<Conn>> idle;
    std::string lastError;

    Status fail(Status s, const std::string& why) {
        std::lock_guard<std::mutex> g(mu);
        lastError = why;
        return s;
    }

    Status open(std::unique_ptr<Conn>& out) {
        if (parsed != Status::Ok) return parsed;
        auto c = std::make_unique<Conn>();
        std::string why;
        Status st = transport->connect(sb, c->fd, why);
        if (st != Status::Ok) return fail(st, why);
        const bool keyed = transport->network() && !opt.accessKey.empty();
        if (!transport->admitServer(c->fd, keyed, c->peer, why)) return fail(Status::Refused, why);
        std::vector<uint8_t> hello = encodeHello(assoc, iface);
        const bool sent = transport->sendHello(c->fd, hello, c->in);
        // A server that refused us at once may have said why: read it.
        Frame f;
        ReadResult rr = readFrame(c->answers(), kHandshakeFrameLimit, f);
        if (!sent && (rr != ReadResult::Ok || f.kind != FrameKind::Fault))
            return fail(Status::LostConnection, "hello not sent");
        detail::Proof expected{};
        detail::Nonce serverNonce{}, clientNonce{};
        if (rr == ReadResult::Ok && f.kind == FrameKind::AuthChallenge) {
            if (!keyed) return fail(Status::Refused, "the server asks for an access key and none is configured");
            if (f.body.size() != detail::kNonceBytes) return fail(Status::BadReply, "malformed access key challenge");
            detail::Nonce theirs{};
            std::copy(f.body.begin(), f.body.end(), theirs.begin());
            const detail::Nonce ours = detail::freshNonce();
            const detail::Proof proof =
                detail::makeProof(opt.accessKey, detail::ProofSide::Client, theirs, ours, assoc);
            std::vector<uint8_t> answer(ours.size() + proof.size());
            std::copy(proof.begin(), proof.end(), std::copy(ours.begin(), ours.end(), answer.begin()));
            if (!writeFrame(c->fd, FrameKind::AuthProof, 0, 0, answer))
                return fail(Status::LostConnection, "access key answer not sent");
            expected = detail::makeProof(opt.accessKey, detail::ProofSide::Server, theirs, ours, assoc);
            serverNonce = theirs;
            clientNonce = ours;
            rr = readFrame(c->fd, kHandshakeFrameLimit, f);
            if (rr == ReadResult::Eof || rr == ReadResult::Truncated)
                return fail(Status::Refused, "the server refused our access key");
        } else if (keyed && rr == ReadResult::Ok && f.kind == FrameKind::HelloAnswer) {
            return fail(Status::Refused, "the server did not prove the access key");
        }
        if (rr != ReadResult::Ok) return fail(Status::LostConnection, std::string("hello: ") + readResultText(rr));
        Reader r(f.body);
        uint32_t code = 0;
        if (f.kind == FrameKind::Fault) {
            if (r.u32(code) && static_cast<Fault>(code) == Fault::Busy)
                return fail(Status::Refused, std::string("the server refused us: ") + faultText(Fault::Busy));
            return fail(Status::Refused, "the server faulted our hello");
        }
        if (f.kind != FrameKind::HelloAnswer || !r.u32(code)) return fail(Status::BadReply, "no answer to hello");
        if (keyed) {
            detail::Proof got{};
            if (!r.raw(got.data(), got.size()) || !detail::proofMatches(expected, got.data()))
                return fail(Status::Refused, "the server's proof of the access key is wrong");
            detail::Proof toServer{}, toClient{};
            const bool ok = detail::sessionKeys(opt.accessKey, serverNonce, clientNonce, assoc, toServer, toClient) &&
                            c->auth.start(toServer, toClient);
            detail::wipe(toServer.data(), toServer.size());
            detail::wipe(toClient.data(), toClient.size());
            if (!ok) return fail(Status::Refused, "no session keys (libcrypto failed)");
        }
        if (!r.atEnd()) return fail(Status::BadReply, "no answer to hello");
        if (code != 0) return fail(Status::Refused, "the server refused the interface or association");
        c->queues = (f.proc & kHelloQueuesCalls) != 0;
        flags.store(f.proc, std::memory_order_relaxed);
        out = std::move(c);
        return Status::Ok;
    }

    // An idle connection the server has closed is dropped, not used: a call
    // on it would fail although a new connection may succeed. On a local
    // socket the close shows at the request's send, which then fails whole
    // (see exchange), so only a network connection is looked at first.
    Status take(std::unique_ptr<Conn>& c, bool* pooled) {
        {
            std::lock_guard<std::mutex> g(mu);
            while (!idle.empty()) {
                c = std::move(idle.back());
                idle.pop_back();
                if (transport->network() ? c->alive() : c->ahead.pending() == 0) {
                    *pooled = true;
                    return Status::Ok;
                }
                c.reset();
            }
        }
        *pooled = false;
        return open(c);
    }
    // A connection for a request of `bytes`, which the frame limit bounds.
    Status takeFor(size_t bytes, std::unique_ptr<Conn>& c, bool* pooled) {
        if (bytes > opt.frameLimit - kFrameHeaderRest) return fail(Status::BadArgument, "request above the frame limit");
        return take(c, pooled);
    }
    // Whether the server that held our connections is still there: false
    // when one of them was closed by it (they are all dropped then).
    bool held(bool* any) {
        std::lock_guard<std::mutex> g(mu);
        *any = !idle.empty();
        for (const auto& c : idle)
            if (!c->alive()) {
                idle.clear();
                return false;
            }
        return true;
    }
    void give(std::unique_ptr<Conn> c) {
        std::lock_guard<std::mutex> g(mu);
        idle.push_back(std::move(c));
    }

    // Reads the reply to call `id`, serving the server's callbacks meanwhile;
    // it replaces `body`. *usable: whether the connection can carry more.
    Status reply(Conn& c, uint16_t proc, uint32_t id, std::vector<uint8_t>& body, bool* usable) {
        *usable = false;
        c.later = false;
        for (;;) {
            Frame& f = c.frame;
            ReadResult rr = readFrame(c.replies(), opt.frameLimit, f, &c.auth, &c.ahead);
            if (rr != ReadResult::Ok)
                return fail(rr == ReadResult::Eof || rr == ReadResult::Error || rr == ReadResult::Truncated
                                ? Status::LostConnection
                                : Status::BadReply,
                            std::string("reply: ") + readResultText(rr));
            switch (f.kind) {
            case FrameKind::Response:
                if (f.callId != id || f.proc != proc) return fail(Status::BadReply, "reply to another call");
                // The reply's room goes to the caller, the request's comes
                // back for the next reply.
                std::swap(body, f.body);
                *usable = true;
                return Status::Ok;
            case FrameKind::Fault: {
                Reader r(f.body);
                uint32_t code = 0;
                if (!r.u32(code)) return fail(Status::BadReply, "empty fault");
                // The server closes the connection after a fault on the stream itself.
                *usable = !faultCloses(static_cast<Fault>(code));
                c.later = static_cast<Fault>(code) == Fault::Later;
                return fail(statusOfFault(code), std::string("fault: ") + faultText(static_cast<Fault>(code)));
            }
            case FrameKind::CallbackRequest:
                if (!serveCallback(c, f)) return fail(Status::LostConnection, "callback answer not sent");
                break;
            default:
                return fail(Status::BadReply, "unexpected frame kind");
            }
        }
    }

    // Runs one callback request from the server and answers it.
    bool serveCallback(Conn& c, Frame& f) {
        CallContext ctx(assoc, transport->name(), c.peer, nullptr, nullptr);
        Reader r(f.body);
        Writer w;
        Fault fault = callbacks ? callbacks->dispatch(f.proc, ctx, r, w) : Fault::UnknownProcedure;
        if (fault != Fault::None) {
            Writer fw;
            fw.u32(static_cast<uint32_t>(fault));
            return writeFrame(c.fd, FrameKind::Fault, f.proc, f.callId, fw.bytes(), &c.auth);
        }
        return writeFrame(c.fd, FrameKind::CallbackResponse, f.proc, f.callId, w.bytes(), &c.auth);
    }
};

Binding::Binding(const InterfaceId& iface, const std::string& stringBinding, const detail::Dispatch* callbacks,
                 BindingOptions opt)
    : impl_(std::make_unique<Impl>()) {
    impl_->iface = iface;
    impl_->callbacks = callbacks;
    impl_->opt = opt;
    impl_->opt.frameLimit = std::max<uint32_t>(opt.frameLimit, 64);
    std::string why;
    impl_->parsed = StringBinding::parse(stringBinding, impl_->sb, &why);
    if (impl_->parsed == Status::Ok) {
        impl_->transport = detail::findTransport(impl_->sb.protseq, why);
        if (!impl_->transport) impl_->parsed = Status::Unsupported;
    }
    impl_->lastError = why;
}

Binding::~Binding() = default;

Status Binding::probe() {
    // A server gone since our last call is reported as such, even when
    // another now listens in its place: what it held of ours is lost.
    bool any = false;
    if (!impl_->held(&any)) return impl_->fail(Status::LostConnection, "the server closed our connection");
    if (any) return Status::Ok;
    std::unique_ptr<Conn> c;
    bool pooled = false;
    Status st = impl_->take(c, &pooled);
    if (st == Status::Ok) impl_->give(std::move(c));
    return st;
}

const AssociationId& Binding::association() const { return impl_->assoc; }

std::string Binding::lastError() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->lastError;
}

uint16_t Binding::serverFlags() const { return impl_->flags.load(std::memory_order_relaxed); }

Status Binding::exchange(uint16_t proc, std::vector<uint8_t>& body) {
    // A server short of room for a request keeps the connection and asks
    // for it again: sent again after a growing pause, for a while.
    using Clock = std::chrono::steady_clock;
    const auto giveUp = Clock::now() + std::chrono::seconds(30);
    auto pause = std::chrono::milliseconds(5);
    for (;;) {
        bool later = false;
        const Status st = exchangeOnce(proc, body, &later);
        if (!later || Clock::now() + pause > giveUp) return st;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(250));
    }
}

Status Binding::exchangeOnce(uint16_t proc, std::vector<uint8_t>& body, bool* later) {
    std::unique_ptr<Conn> c;
    bool pooled = false;
    Status st = impl_->takeFor(body.size(), c, &pooled);
    if (st != Status::Ok) return st;
    uint32_t id = c->nextCall++;
    if (!writeFrame(c->fd, FrameKind::Request, proc, id, body, &c->auth)) {
        // A local server that closed our idle connection received none of
        // the request: it goes on a new connection.
        if (!pooled || impl_->transport->network()) return impl_->fail(Status::LostConnection, "request not sent");
        c.reset();
        if ((st = impl_->open(c)) != Status::Ok) return st;
        id = c->nextCall++;
        if (!writeFrame(c->fd, FrameKind::Request, proc, id, body, &c->auth))
            return impl_->fail(Status::LostConnection, "request not sent");
    }
    bool usable = false;
    st = impl_->reply(*c, proc, id, body, &usable);
    *later = c->later;
    if (usable) impl_->give(std::move(c));
    return st;
}

Status Binding::exchangeQueued(uint16_t proc, std::vector<std::vector<uint8_t>>& bodies,
                               const std::function<bool(size_t, Status)>& each) {
    size_t largest = 0;
    for (const auto& body : bodies) largest = std::max(largest, body.size());
    std::unique_ptr<Conn> c;
    bool pooled = false;
    Status st = impl_->takeFor(largest, c, &pooled);
    if (st != Status::Ok) return st;
    if (!c->queues || bodies.size() < 2 || largest > kQueuedCallBytes) {
        impl_->give(std::move(c));
        for (size_t i = 0; i < bodies.size(); ++i) {
            st = exchange(proc, bodies[i]);
            if (st == Status::LostConnection || !each(i, st)) break;
        }
        return st == Status::LostConnection ? st : Status::Ok;
    }
    bool wanted = true;
    // In groups the server keeps for their turn even behind a callback.
    for (size_t from = 0, to = 0; from < bodies.size(); from = to) {
        // A group's requests fit the socket's buffer too: were they to
        // fill it while the server's replies filled the other way, neither
        // side would read.
        size_t bytes = 0;
        for (to = from; to < bodies.size() && to - from < kQueuedCallsMax && bytes < kQueuedGroupBytes; ++to)
            bytes += bodies[to].size() + kFrameHeaderRest + kFrameTagBytes + 4;
        const uint32_t first = c->nextCall;
        for (size_t i = from; i < to; ++i) {
            if (writeFrame(c->fd, FrameKind::Request, proc, c->nextCall++, bodies[i], &c->auth)) continue;
            // As in exchange: a local server that closed our idle
            // connection received none of it, and the calls go on a new one.
            if (i > 0 || !pooled || impl_->transport->network())
                return impl_->fail(Status::LostConnection, "request not sent");
            c.reset();
            if ((st = impl_->open(c)) != Status::Ok) return st;
            impl_->give(std::move(c));
            return exchangeQueued(proc, bodies, each);
        }
        for (size_t i = from; i < to; ++i) {
            bool usable = false;
            st = impl_->reply(*c, proc, first + static_cast<uint32_t>(i - from), bodies[i], &usable);
            if (!usable) return st == Status::Ok ? Status::LostConnection : st;
            wanted = wanted && each(i, st);
        }
    }
    impl_->give(std::move(c));
    return Status::Ok;
}

}  // namespace vcrpc
