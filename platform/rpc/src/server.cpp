#include "rpc/server.h"

#include <malloc.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>


#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "crypto_lib.h"
#include "transport.h"

namespace vcrpc {

namespace {

std::string hexId(const Id128& id) {
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (uint8_t b : id) {
        s.push_back(hex[b >> 4]);
        s.push_back(hex[b & 15]);
    }
    return s;
}

}  // namespace

// The context handles of one client binding, alive while any of its
// connections is open.
class Association : public detail::ContextTable {
public:
    Association(const AssociationId& id, std::string transport, uid_t uid, std::string source,
                std::function<void(void*)> rundown)
        : id(id), transport(std::move(transport)), uid(uid), source(std::move(source)), rundown_(std::move(rundown)) {}

    bool holdsHandles() {
        std::lock_guard<std::mutex> g(mu);
        return !handles_.empty();
    }

    bool lookup(const Id128& h, void*& ptr) override {
        std::lock_guard<std::mutex> g(mu);
        auto it = handles_.find(h);
        if (runDown || it == handles_.end()) return false;
        ptr = it->second;
        return true;
    }

    Id128 commit(const Id128& in, void* ptr) override {
        std::unique_lock<std::mutex> g(mu);
        if (runDown) {
            // The client went while the call ran: a handle it can never use
            // again is run down now, once; one it brought in already was.
            if (isNull(in) && ptr) {
                g.unlock();
                if (rundown_) rundown_(ptr);
            }
            return Id128{};
        }
        if (!ptr) {
            if (!isNull(in)) handles_.erase(in);
            return Id128{};
        }
        Id128 id = isNull(in) ? randomId() : in;
        handles_[id] = ptr;
        return id;
    }

    // Joins one more connection; false when the association has run down.
    bool join() {
        std::lock_guard<std::mutex> g(mu);
        if (runDown) return false;
        ++live_;
        return true;
    }

    // Drops one connection; true when it was the last. The handles still
    // open then go to *open, each once.
    bool release(std::vector<void*>* open) {
        std::lock_guard<std::mutex> g(mu);
        if (--live_ > 0) return false;
        runDown = true;
        for (auto& [h, p] : handles_)
            if (p) open->push_back(p);
        handles_.clear();
        return true;
    }

    void runDownHandles(const std::vector<void*>& open) const {
        if (rundown_)
            for (void* p : open) rundown_(p);
    }

    const AssociationId id;
    const std::string transport;
    const uid_t uid;
    const std::string source;  // the address it was made from (TCP)

private:
    std::mutex mu;
    bool runDown = false;
    int live_ = 0;
    std::map<Id128, void*> handles_;
    std::function<void(void*)> rundown_;
};

// What one peer holds now (under the server's lock).
struct PeerUse {
    uint32_t calls = 0;    // running now
    uint32_t waiting = 0;  // for a slot
    uint32_t conns = 0;
    uint64_t bytes = 0;    // of large request bodies
};

struct ServerConn;

// The bytes in flight as one connection's peer may take them.
class PeerBudget : public ByteBudget {
public:
    PeerBudget(ServerConn& c, uint64_t limit) : ByteBudget(limit), c_(c) {}
    bool take(uint64_t n) override;
    void give(uint64_t n) override;

private:
    ServerConn& c_;
};

using Clock = std::chrono::steady_clock;

// A buffer larger than this is let go after the call that needed it: a
// connection keeps room only for the usual calls.
constexpr size_t kKeptRoom = 64u << 10;

struct ServerConn {
    ServerConn(Server::Impl* s, uint64_t limit) : srv(s), budget(*this, limit) {}
    Server::Impl* srv = nullptr;
    PeerBudget budget;
    int fd = -1;
    int out = -1;  // the client's reply socket, from its hello's answer on
    int replies() const { return out >= 0 ? out : fd; }
    uint64_t id = 0;
    PeerInfo peer;
    const detail::Transport* transport = nullptr;
    std::shared_ptr<Association> assoc;
    std::atomic<bool> dead{false};
    // The monitor's view: whether a call runs, and whether the peer has
    // hung up (seen once, edge-triggered).
    std::atomic<bool> inCall{false};
    std::atomic<bool> hungUp{false};
    FrameAuth auth;  // on after a keyed handshake
    Frame frame;     // reused by every request, its room kept
    std::vector<uint8_t> replyRoom;  // a PCM chunk's reply is 8 KiB: kept, not grown per call
    ReadAhead ahead{4u << 10, 100};  // read after the hello, by the call and its callbacks
    std::atomic<size_t> held{0};     // the room of frame and replyRoom between calls
    // Calls the client sent behind the one running, read while that call
    // waited for a callback's answer: served next, in order.
    std::deque<Frame> queued;
    // Under the server's lock: the handshake's state and deadline, where
    // the connection comes from, and its peer's use once it is known.
    std::string source;
    Clock::time_point deadline;
    bool handshaking = true;
    bool expired = false;  // its handshake was cut off (deadline, or dropped for a newcomer)
    PeerUse* use = nullptr;
    bool slot = false;     // holds one of the server's call slots
    bool established = false;  // counted in the server's connections
    Clock::time_point lastCall;  // when its last call ended (or its hello)
    Clock::time_point usedBefore;  // lastCall before the call running now
    bool bodyDue = false;        // a large body is being read, by bodyDeadline
    Clock::time_point bodyDeadline;
    bool answerDue = false;      // a callback's answer is awaited, by answerDeadline
    bool answerEnded = false;    // this wait was ended for a newcomer
    Clock::time_point answerDeadline;
    std::shared_ptr<CallControl> control;  // of the call running now
};

// Watches the admitted connections, so that a client that dies mid-call is
// run down at once rather than when its call returns. A connection is
// registered once, not per call: a hang-up between calls is left to the
// connection's own reader.
class Monitor {
public:
    explicit Monitor(Server::Impl* srv) : srv_(srv) {}
    ~Monitor() { stop(); }
    bool start();
    void stop();
    void watch(const std::shared_ptr<ServerConn>& c);
    void unwatch(const ServerConn& c);

private:
    void loop();
    Server::Impl* srv_;
    int ep_ = -1;
    int wake_ = -1;
    std::mutex mu_;
    std::map<uint64_t, std::weak_ptr<ServerConn>> watched_;
    std::thread thread_;
};

// A connection the accept loop cuts off, and the line that says why.
struct Cut {
    std::string line;
    std::shared_ptr<ServerConn> conn;
};

struct Listener {
    int fd = -1;
    std::string binding;
    std::string path;
    const detail::Transport* transport = nullptr;
};

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
    Impl(const InterfaceId& iface, const detail::Dispatch& procs, std::function<void(void*)> rundown,
         ServerOptions o)
        : iface(iface), procs(procs), rundown(std::move(rundown)), opt(clamp(std::move(o))), monitor(this) {}

    static ServerOptions clamp(ServerOptions o) {
        o.maxCalls = std::max<uint32_t>(o.maxCalls, 1);
        o.frameLimit = std::max<uint32_t>(o.frameLimit, 64);
        o.maxConnections = std::max<uint32_t>(o.maxConnections, 1);
        o.maxHandshakes = std::max<uint32_t>(o.maxHandshakes, 1);
        o.maxHandshakesPerSource = std::max<uint32_t>(o.maxHandshakesPerSource, 1);
        o.handshakeMs = std::max<uint32_t>(o.handshakeMs, 1);
        if (o.maxCallsPerPeer == 0) o.maxCallsPerPeer = std::max<uint32_t>(o.maxCalls / 8, 1);
        if (o.maxConnectionsPerPeer == 0) o.maxConnectionsPerPeer = std::max<uint32_t>(o.maxConnections / 4, 1);
        if (o.reservedCalls == 0) o.reservedCalls = o.maxCalls / 8;
        if (o.reservedConnections == 0) o.reservedConnections = o.maxConnections / 8;
        if (o.reservedBytes == 0) o.reservedBytes = o.bytesInFlight / 4;
        o.reservedCalls = std::min(o.reservedCalls, o.maxCalls - 1);
        o.reservedConnections = std::min(o.reservedConnections, o.maxConnections - 1);
        o.reservedBytes = std::min(o.reservedBytes, o.bytesInFlight);
        o.bodyRate = std::max<uint32_t>(o.bodyRate, 1);
        return o;
    }

    const InterfaceId iface;
    const detail::Dispatch& procs;
    const std::function<void(void*)> rundown;
    const ServerOptions opt;
    Monitor monitor;

    mutable std::mutex mu;
    std::condition_variable cv;
    std::vector<Listener> listeners;
    std::map<AssociationId, std::shared_ptr<Association>> assocs;
    std::map<uint64_t, std::shared_ptr<ServerConn>> conns;  // in the order they came
    std::map<std::string, PeerUse> peers;
    uint32_t callsRunning = 0;
    uint32_t callsWaiting = 0;
    uint32_t established = 0;  // connections past their hello
    uint32_t callPeers = 0;    // peers with calls running or waiting
    uint32_t bytePeers = 0;    // peers holding bytes in flight
    uint64_t bytesUsed = 0;
    std::condition_variable slotCv;  // a call slot was freed, or a waiter's connection died
    uint64_t nextConn = 1;
    int threads = 0;
    bool started = false;
    bool stopping = false;
    bool stopped = false;
    int wake = -1;
    std::thread acceptThread;

    void log(const std::string& line) const {
        if (opt.log)
            opt.log(line);
        else
            fprintf(stderr, "vcrpc: %s\n", line.c_str());
    }

    // Runs f on a thread of its own that stop() waits for; false when no
    // thread can be had.
    template <class F>
    bool spawn(F&& f) {
        {
            std::lock_guard<std::mutex> g(mu);
            ++threads;
        }
        try {
            std::thread([self = shared_from_this(), f = std::forward<F>(f)]() mutable {
                f();
                std::lock_guard<std::mutex> g(self->mu);
                --self->threads;
                self->cv.notify_all();
            }).detach();
            return true;
        } catch (const std::system_error&) {
            std::lock_guard<std::mutex> g(mu);
            --threads;
            cv.notify_all();
            return false;
        }
    }

    // An association is joined only from where it was made: its transport,
    // its user and (TCP) its address.
    std::shared_ptr<Association> join(const AssociationId& id, const detail::Transport* t, uid_t uid,
                                      const std::string& source, std::string& why) {
        std::lock_guard<std::mutex> g(mu);
        auto it = assocs.find(id);
        if (it != assocs.end()) {
            auto& a = it->second;
            if (a->transport != t->name() || a->uid != uid) {
                why = "association " + hexId(id) + " belongs to another transport or user";
                return nullptr;
            }
            if (a->source != source) {
                why = "association " + hexId(id) + " was made from another address";
                return nullptr;
            }
            if (a->join()) return a;
        }
        auto a = std::make_shared<Association>(id, t->name(), uid, source, rundown);
        a->join();
        assocs[id] = a;
        return a;
    }

    // The connection is gone: its association loses it, and when it was the
    // last, the open handles run down. inCall: the call thread is still in a
    // procedure (its locks held), so the rundown runs on a thread of its own.
    void markDead(ServerConn& c, bool inCall) {
        if (c.dead.exchange(true)) return;
        shutdown(c.fd, SHUT_RDWR);
        if (c.out >= 0) shutdown(c.out, SHUT_RDWR);
        std::shared_ptr<CallControl> control;
        {
            // A call of this connection waiting for a slot gives up, and
            // one waiting in its procedure is told to.
            std::lock_guard<std::mutex> g(mu);
            control = c.control;
        }
        slotCv.notify_all();
        if (control) control->end();
        if (!c.assoc) return;
        auto open = std::make_shared<std::vector<void*>>();
        if (!c.assoc->release(open.get())) return;
        {
            std::lock_guard<std::mutex> g(mu);
            auto it = assocs.find(c.assoc->id);
            if (it != assocs.end() && it->second == c.assoc) assocs.erase(it);
        }
        if (open->empty()) return;
        if (!inCall || !spawn([a = c.assoc, open] { a->runDownHandles(*open); })) c.assoc->runDownHandles(*open);
    }

    void sendFault(ServerConn& c, Fault f, uint16_t proc, uint32_t callId, const std::string& why) {
        log("connection from " + c.transport->describe(c.peer, c.fd) + ": " + faultText(f) +
            (why.empty() ? "" : ": " + why));
        Writer w;
        w.u32(static_cast<uint32_t>(f));
        writeFrame(c.replies(), FrameKind::Fault, proc, callId, w.bytes(), &c.auth);
    }

    // A slot to run one call in. A peer running none may take any free
    // slot; one running some only those not kept back, and no more than
    // its share of them among the peers calling now. The wait ends without
    // one when the connection dies or the server stops.
    bool acquireSlot(ServerConn& c) {
        std::unique_lock<std::mutex> g(mu);
        if (!c.use) return false;
        PeerUse& u = *c.use;
        ++callsWaiting;
        if (u.calls + u.waiting++ == 0) ++callPeers;
        const uint32_t general = opt.maxCalls - opt.reservedCalls;
        auto fits = [&] {
            if (callsRunning >= opt.maxCalls) return false;
            if (u.calls == 0) return true;
            const uint32_t share =
                std::min(opt.maxCallsPerPeer, std::max<uint32_t>(general / std::max<uint32_t>(callPeers, 1), 1));
            return callsRunning < general && u.calls < share;
        };
        std::shared_ptr<CallControl> asked;  // the call asked to give its slot back
        while (!(c.dead || stopping || fits())) {
            // Every slot taken and this peer holds none: the peer holding
            // the most gives one of its waiting calls back, one at a time.
            if (u.calls == 0 && callsRunning >= opt.maxCalls && (!asked || asked.use_count() == 1) &&
                (asked = waitingCallOfTheMost(u))) {
                g.unlock();
                asked->end();
                g.lock();
                continue;
            }
            slotCv.wait(g);
        }
        --callsWaiting;
        --u.waiting;
        if (c.dead || stopping) {
            if (u.calls + u.waiting == 0) --callPeers;
            return false;
        }
        ++callsRunning;
        ++u.calls;
        c.slot = true;
        c.usedBefore = c.lastCall;
        c.lastCall = Clock::now();
        // A newcomer asleep for want of a waiting call must hear of one.
        c.control = std::make_shared<CallControl>([this] {
            std::lock_guard<std::mutex> l(mu);
            slotCv.notify_all();
        });
        return true;
    }
    // A call that waits in its procedure (not ended yet) of the peer
    // holding the most calls, its oldest connection's; the caller holds the
    // lock. Even a peer holding one gives it: a waiting call does no work,
    // and its client may send it again.
    std::shared_ptr<CallControl> waitingCallOfTheMost(const PeerUse& self) {
        const PeerUse* most = nullptr;
        std::shared_ptr<CallControl> call;
        for (auto& [id, o] : conns) {  // oldest first
            if (!o->use || o->use == &self || !o->slot || !o->control || o->control->ended() ||
                !o->control->waiting())
                continue;
            if (!most || o->use->calls > most->calls) {
                most = o->use;
                call = o->control;
            }
        }
        return call;
    }
    void releaseSlot(ServerConn& c) {
        {
            std::lock_guard<std::mutex> g(mu);
            c.lastCall = c.control && c.control->idle() ? c.usedBefore : Clock::now();
            c.control.reset();
            if (!c.slot) return;
            c.slot = false;
            --callsRunning;
            if (--c.use->calls + c.use->waiting == 0) --callPeers;
        }
        slotCv.notify_all();
    }

    // Bytes for a large body of the connection's peer: a peer holding none
    // may take them from what is not kept back, or a quarter of what is
    // left; one holding some only its share, among the peers holding some,
    // of what is not kept back. The body then has its deadline.
    bool takeBytes(ServerConn& c, uint64_t n) {
        {
            std::lock_guard<std::mutex> g(mu);
            if (!c.use || bytesUsed + n > opt.bytesInFlight) return false;
            const uint64_t general = opt.bytesInFlight - opt.reservedBytes;
            PeerUse& u = *c.use;
            bool ok;
            if (u.bytes == 0) {
                ok = bytesUsed + n <= general || n <= (opt.bytesInFlight - bytesUsed) / 4;
            } else {
                const uint64_t share = std::max<uint64_t>(general / std::max<uint32_t>(bytePeers, 1), kEagerBody);
                ok = bytesUsed + n <= general && u.bytes + n <= share;
            }
            if (!ok) return false;
            if (u.bytes == 0) ++bytePeers;
            u.bytes += n;
            bytesUsed += n;
        }
        bodyStarts(c, n);
        return true;
    }
    void giveBytes(ServerConn& c, uint64_t n) {
        std::lock_guard<std::mutex> g(mu);
        if (!c.use || n == 0) return;
        bytesUsed -= n;
        if ((c.use->bytes -= n) == 0) --bytePeers;
    }
    // A large body of n bytes is on its way: it has its deadline.
    void bodyStarts(ServerConn& c, uint64_t n) {
        {
            std::lock_guard<std::mutex> g(mu);
            c.bodyDue = true;
            c.bodyDeadline = Clock::now() + std::chrono::milliseconds(opt.bodyMs) +
                             std::chrono::milliseconds(n * 1000 / opt.bodyRate);
        }
        wakeAcceptLoop();
    }
    void bodyEnded(ServerConn& c) {
        std::lock_guard<std::mutex> g(mu);
        c.bodyDue = false;
    }
    void answerStarts(ServerConn& c) {
        {
            std::lock_guard<std::mutex> g(mu);
            c.answerDue = true;
            // An earlier wait ended for a newcomer says nothing of this one.
            c.answerEnded = false;
            c.answerDeadline = opt.callbackMs ? Clock::now() + std::chrono::milliseconds(opt.callbackMs)
                                              : Clock::time_point::max();
        }
        wakeAcceptLoop();
    }
    void answerEnded(ServerConn& c) {
        std::lock_guard<std::mutex> g(mu);
        c.answerDue = false;
    }
    // The awaited answer is due now: the connection is cut by the accept
    // loop, which alone closes what it finds under the lock.
    void answerNow(ServerConn& c) {
        {
            std::lock_guard<std::mutex> g(mu);
            if (!c.answerDue) return;
            c.answerDeadline = Clock::now();
            c.answerEnded = true;
        }
        wakeAcceptLoop();
    }
    std::shared_ptr<CallControl> controlOf(ServerConn& c) {
        std::lock_guard<std::mutex> g(mu);
        return c.control;
    }
    void wakeAcceptLoop() {
        std::lock_guard<std::mutex> g(mu);
        if (wake >= 0) {
            uint64_t one = 1;
            (void)!write(wake, &one, sizeof one);
        }
    }

    bool hello(ServerConn& c);
    bool challenge(ServerConn& c, const AssociationId& assoc, detail::Proof& mine, std::string& why);
    // Whether one more connection may be served; counts it in when so, and
    // drops the oldest handshake where the newcomer needs its place (lines
    // to log go to *said).
    bool admit(const std::shared_ptr<ServerConn>& c, std::string& why, std::vector<Cut>& said);
    // Counts the connection in for its peer; false (with why) when the peer
    // holds as many as one may.
    // When the server is full, *gone gets the connection that makes room
    // (the caller closes it).
    bool takePeer(ServerConn& c, std::string& why, std::shared_ptr<ServerConn>& gone);
    std::shared_ptr<ServerConn> connectionOfTheMost(const std::string& newcomer);
    // Marks a connection cut off and queues its line (the caller holds the
    // lock); closeCut closes it.
    void cut(const std::shared_ptr<ServerConn>& c, const char* why, std::vector<Cut>& said);
    // Says why each connection in said is cut off, then closes it: what the
    // close sets off (a call's end, the rundown of its handles) comes after.
    void closeCut(const std::vector<Cut>& said);
    // Cuts off the handshakes and large bodies whose time is up, and the
    // idle connections that hold nothing; gives the time to the next
    // deadline (-1: none). Lines to log go to *said.
    int expire(std::vector<Cut>& said);
    bool expired(const ServerConn& c) const {
        std::lock_guard<std::mutex> g(mu);
        return c.expired;
    }
    void serve(const std::shared_ptr<ServerConn>& c);
    void acceptLoop();
};

bool PeerBudget::take(uint64_t n) { return c_.srv->takeBytes(c_, n); }
void PeerBudget::give(uint64_t n) { c_.srv->giveBytes(c_, n); }

namespace {

// The way back to the client during one call.
class CallChannel : public detail::Channel {
public:
    explicit CallChannel(std::shared_ptr<ServerConn> c) : conn_(std::move(c)) {}

    Status exchange(uint16_t proc, std::vector<uint8_t>& body) override {
        std::lock_guard<std::mutex> g(mu_);
        if (!active_) return Status::NoCall;
        ServerConn& c = *conn_;
        Server::Impl& s = *c.srv;
        if (c.dead) return Status::LostConnection;
        if (body.size() > s.opt.frameLimit - kFrameHeaderRest) return Status::BadArgument;
        uint32_t id = nextId_++;
        if (!writeFrame(c.replies(), FrameKind::CallbackRequest, proc, id, body, &c.auth)) {
            s.markDead(c, true);
            return Status::LostConnection;
        }
        Frame f;
        ReadResult rr;
        // The answer has its deadline: a client that never gives it would
        // hold the call, its slot and what the call holds for good. Its
        // wait may also be ended for a newcomer's slot: then at once.
        s.answerStarts(c);
        std::shared_ptr<CallControl> control = s.controlOf(c);
        CallControl::Waiting waiting(control.get(), [srv = &s, weak = std::weak_ptr<ServerConn>(conn_)] {
            if (auto held = weak.lock()) srv->answerNow(*held);
        });
        if (control && control->ended()) s.answerNow(c);
        // A client that queues its calls may have sent more behind the one
        // calling back: they wait their turn, within a small bound.
        while ((rr = readFrame(c.fd, s.opt.frameLimit, f, &c.auth, &c.ahead, &c.budget)) == ReadResult::Ok &&
               f.kind == FrameKind::Request && c.queued.size() < kQueuedCallsMax && f.body.size() <= kQueuedCallBytes) {
            s.bodyEnded(c);
            c.queued.push_back(std::move(f));
        }
        s.bodyEnded(c);
        s.answerEnded(c);
        if (rr == ReadResult::Ok && f.kind == FrameKind::CallbackResponse && f.callId == id) {
            body = std::move(f.body);
            return Status::Ok;
        }
        if (rr == ReadResult::Ok && f.kind == FrameKind::Fault && f.callId == id) {
            Reader r(f.body);
            uint32_t code = 0;
            return r.u32(code) ? statusOfFault(code) : Status::BadReply;
        }
        if (rr == ReadResult::BadTag)
            s.log("connection from " + c.transport->describe(c.peer, c.fd) + ": " + readResultText(rr) +
                  "; closed");
        else if (rr != ReadResult::Eof && rr != ReadResult::Error && !c.dead)
            s.sendFault(c, Fault::BadFrame, proc, id,
                        rr == ReadResult::Ok ? "not the answer to the callback" : readResultText(rr));
        s.markDead(c, true);
        return Status::LostConnection;
    }

    void end() {
        std::lock_guard<std::mutex> g(mu_);
        active_ = false;
    }

private:
    std::shared_ptr<ServerConn> conn_;
    std::mutex mu_;
    bool active_ = true;
    uint32_t nextId_ = 1;
};

}  // namespace

bool Monitor::start() {
    ep_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (ep_ < 0 || wake_ < 0) return false;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = 0;
    if (epoll_ctl(ep_, EPOLL_CTL_ADD, wake_, &e) != 0) return false;
    try {
        thread_ = std::thread([this] { loop(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void Monitor::stop() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (ep_ >= 0) close(ep_);
    if (wake_ >= 0) close(wake_);
    ep_ = wake_ = -1;
}

void Monitor::watch(const std::shared_ptr<ServerConn>& c) {
    std::lock_guard<std::mutex> g(mu_);
    watched_[c->id] = c;
    epoll_event e{};
    e.events = EPOLLRDHUP | EPOLLET;
    e.data.u64 = c->id;
    epoll_ctl(ep_, EPOLL_CTL_ADD, c->fd, &e);
}

void Monitor::unwatch(const ServerConn& c) {
    std::lock_guard<std::mutex> g(mu_);
    epoll_ctl(ep_, EPOLL_CTL_DEL, c.fd, nullptr);
    watched_.erase(c.id);
}

void Monitor::loop() {
    epoll_event ev[32];
    for (;;) {
        int n = epoll_wait(ep_, ev, 32, -1);
        for (int i = 0; i < n; ++i) {
            if (ev[i].data.u64 == 0) return;
            std::shared_ptr<ServerConn> c;
            {
                std::lock_guard<std::mutex> g(mu_);
                auto it = watched_.find(ev[i].data.u64);
                if (it != watched_.end()) c = it->second.lock();
            }
            if (!c) continue;
            // Paired with the call's start in serve(): one of the two sees
            // the other, so a hang-up during a call is never missed.
            c->hungUp = true;
            if (c->inCall) srv_->markDead(*c, true);
        }
    }
}

// The access key's challenge: the server's nonce out, the client's nonce
// and proof back. Fills the server's own proof for the hello answer.
// The session keys from the handshake tag every later frame.
bool Server::Impl::challenge(ServerConn& c, const AssociationId& assoc, detail::Proof& mine, std::string& why) {
    const detail::Nonce ours = detail::freshNonce();
    if (!writeFrame(c.fd, FrameKind::AuthChallenge, 0, 0, std::vector<uint8_t>(ours.begin(), ours.end()))) {
        why = "the peer left before the challenge";
        return false;
    }
    Frame f;
    ReadResult rr = readFrame(c.fd, kHandshakeFrameLimit, f);
    if (rr != ReadResult::Ok) {
        why = std::string("no answer to the access key challenge (") + readResultText(rr) + ")";
        return false;
    }
    if (f.kind != FrameKind::AuthProof || f.body.size() != detail::kNonceBytes + detail::kProofBytes) {
        why = "a malformed answer to the access key challenge";
        return false;
    }
    detail::Nonce theirs{};
    std::copy_n(f.body.begin(), theirs.size(), theirs.begin());
    const detail::Proof expected = detail::makeProof(opt.accessKey, detail::ProofSide::Client, ours, theirs, assoc);
    if (!detail::proofMatches(expected, f.body.data() + theirs.size())) {
        why = "a wrong answer to the access key challenge";
        return false;
    }
    mine = detail::makeProof(opt.accessKey, detail::ProofSide::Server, ours, theirs, assoc);
    detail::Proof toServer{}, toClient{};
    if (!detail::sessionKeys(opt.accessKey, ours, theirs, assoc, toServer, toClient) ||
        !c.auth.start(toClient, toServer)) {
        why = "no session keys (libcrypto failed)";
        return false;
    }
    detail::wipe(toServer.data(), toServer.size());
    detail::wipe(toClient.data(), toClient.size());
    return true;
}

bool Server::Impl::hello(ServerConn& c) {
    std::string why;
    const bool keyed = c.transport->network() && !opt.accessKey.empty();
    if (!c.transport->admitClient(c.fd, keyed, c.peer, why)) {
        log("refused a connection on " + std::string(c.transport->name()) + ": " + why);
        return false;
    }
    int reply = -1;
    if (!c.transport->takeReplySocket(c.fd, c.peer, reply, why)) {
        log("refused a connection from " + c.transport->describe(c.peer, c.fd) + ": " + why);
        return false;
    }
    // Closed unless the hello is answered with success.
    struct Pending {
        int& fd;
        ~Pending() {
            if (fd >= 0) close(fd);
        }
    } pending{reply};
    Frame f;
    ReadResult rr = readFrame(c.fd, kHandshakeFrameLimit, f);
    // A handshake cut off (its deadline, or dropped for a newcomer) was
    // logged by whoever cut it.
    if (rr == ReadResult::Eof || rr == ReadResult::Error || rr == ReadResult::TimedOut || expired(c)) return false;
    if (rr != ReadResult::Ok) {
        sendFault(c, Fault::BadFrame, 0, 0, readResultText(rr));
        return false;
    }
    Reader r(f.body);
    uint32_t magic = 0;
    uint16_t version = 0, major = 0, minor = 0;
    AssociationId assoc{};
    Id128 uuid{};
    if (f.kind != FrameKind::Hello || !r.u32(magic) || magic != kHelloMagic || !r.u16(version) ||
        version != kProtocolVersion || !r.raw(assoc.data(), assoc.size()) || !r.raw(uuid.data(), uuid.size()) ||
        !r.u16(major) || !r.u16(minor) || !r.atEnd() || isNull(assoc)) {
        sendFault(c, Fault::BadHello, f.proc, f.callId, "");
        return false;
    }
    detail::Proof mine{};
    if (keyed && !challenge(c, assoc, mine, why)) {
        if (!expired(c)) log("refused a connection from " + c.transport->describe(c.peer, c.fd) + ": " + why);
        return false;
    }
    // Where the transport cannot tell peers apart, every peer is this
    // server's own user and a peer is its association.
    if (c.peer.key.empty()) c.peer.key = "association " + hexId(assoc);
    uint32_t answer = 0;
    std::shared_ptr<ServerConn> gone;
    struct Close {
        Server::Impl& s;
        std::shared_ptr<ServerConn>& c;
        ~Close() {
            if (!c) return;
            s.log("connection from " + c->transport->describe(c->peer, c->fd) +
                  ": closed for a newcomer, its peer holding the most connections");
            s.markDead(*c, c->inCall);
        }
    } closeGone{*this, gone};
    if (uuid != iface.uuid || major != iface.major || minor > iface.minor) {
        why = "interface " + hexId(uuid) + " " + std::to_string(major) + "." + std::to_string(minor) +
              " is not served here";
        answer = 1;
    } else if (!takePeer(c, why, gone)) {
        // Said before the tags start, as the hello's answer would be.
        log("refused a connection from " + c.transport->describe(c.peer, c.fd) + ": " + why);
        Writer busy;
        busy.u32(static_cast<uint32_t>(Fault::Busy));
        FrameAuth none;
        writeFrame(c.replies(), FrameKind::Fault, f.proc, f.callId, busy.bytes(), &none);
        return false;
    } else if (!(c.assoc = join(assoc, c.transport, c.peer.uid, c.source, why))) {
        answer = 2;
    }
    Writer w;
    w.u32(answer);
    if (keyed) w.raw(mine.data(), mine.size());
    // The answer itself is proved by `mine`; the tags start after it.
    FrameAuth none;
    // A success goes on the reply socket: the client learns there that
    // it was taken.
    if (answer == 0) c.out = std::exchange(reply, -1);
    const uint16_t flags =
        f.proc & kHelloReadsFlags ? static_cast<uint16_t>(kHelloQueuesCalls | (opt.helloFlags & ~kHelloQueuesCalls))
                                  : kHelloQueuesCalls;
    bool sent = writeFrame(c.replies(), FrameKind::HelloAnswer, answer == 0 ? flags : 0, f.callId, w.bytes(), &none);
    if (answer) log("refused a connection from " + c.transport->describe(c.peer, c.fd) + ": " + why);
    return answer == 0 && sent;
}

void Server::Impl::serve(const std::shared_ptr<ServerConn>& cp) {
    ServerConn& c = *cp;
    bool said = hello(c);
    {
        std::lock_guard<std::mutex> g(mu);
        c.handshaking = false;
        if (c.expired) said = false;
    }
    if (said) monitor.watch(cp);
    if (said) {
        for (;;) {
            Frame& f = c.frame;
            uint64_t taken = 0;  // of the budget, by this request's body
            ReadResult rr = ReadResult::Ok;
            if (c.queued.empty()) {
                rr = readFrame(c.fd, opt.frameLimit, f, &c.auth, &c.ahead, &c.budget, &taken);
                bodyEnded(c);
            } else {
                f = std::move(c.queued.front());
                c.queued.pop_front();
            }
            struct Give {
                ByteBudget& b;
                uint64_t& n;
                void now() { b.give(std::exchange(n, 0)); }
                ~Give() { now(); }
            } give{c.budget, taken};
            if (rr == ReadResult::Eof || rr == ReadResult::Error || c.dead) break;
            if (rr == ReadResult::BadTag) {
                log("connection from " + c.transport->describe(c.peer, c.fd) + ": " + readResultText(rr) +
                    "; closed");
                break;
            }
            if (rr == ReadResult::OverBudget) {
                sendFault(c, Fault::Busy, f.proc, f.callId, readResultText(rr));
                break;
            }
            if (rr == ReadResult::Later) {
                // The body goes by unkept, within its deadline, and the
                // connection (with what its client holds) stays.
                bodyStarts(c, f.unread);
                const ReadResult skipped = skipBody(c.fd, f, &c.auth, &c.ahead);
                bodyEnded(c);
                if (skipped != ReadResult::Ok || c.dead) {
                    if (skipped == ReadResult::BadTag)
                        log("connection from " + c.transport->describe(c.peer, c.fd) + ": " +
                            readResultText(skipped) + "; closed");
                    break;
                }
                sendFault(c, Fault::Later, f.proc, f.callId, readResultText(rr));
                continue;
            }
            if (rr != ReadResult::Ok || f.kind != FrameKind::Request) {
                sendFault(c, Fault::BadFrame, f.proc, f.callId,
                          rr != ReadResult::Ok ? readResultText(rr) : "not a request");
                break;
            }
            // Waiting for a slot counts as in a call for the monitor: a
            // waiter whose client hangs up is let go and run down.
            c.inCall = true;
            if (c.hungUp) markDead(c, true);
            if (!acquireSlot(c)) {
                c.inCall = false;
                break;
            }
            auto channel = std::make_shared<CallChannel>(cp);
            std::shared_ptr<CallControl> control;
            {
                std::lock_guard<std::mutex> g(mu);
                control = c.control;
            }
            // A hang-up seen while the slot was taken ends the call's waits.
            if (c.dead) control->end();
            CallContext ctx(c.assoc->id, c.transport->name(), c.peer, channel, c.assoc, control);
            Reader r(f.body);
            Writer w(std::move(c.replyRoom));
            Fault fault = procs.dispatch(f.proc, ctx, r, w);
            channel->end();
            c.inCall = false;
            releaseSlot(c);
            const bool large = f.body.capacity() > kKeptRoom;
            if (large) std::vector<uint8_t>().swap(f.body);
            give.now();
            if (c.dead) break;  // the client went during the call: the reply has no one to go to
            if (fault == Fault::None && w.size() > opt.frameLimit - kFrameHeaderRest) fault = Fault::ServerError;
            if (fault != Fault::None) {
                sendFault(c, fault, f.proc, f.callId, "procedure " + std::to_string(f.proc));
                if (faultCloses(fault)) break;
                continue;
            }
            if (!writeFrame(c.replies(), FrameKind::Response, f.proc, f.callId, w.bytes(), &c.auth)) break;
            c.replyRoom = std::move(w.bytes());
            if (c.replyRoom.capacity() > kKeptRoom) std::vector<uint8_t>().swap(c.replyRoom);
            c.held = f.body.capacity() + c.replyRoom.capacity();
            // What the procedure made of a large request (its decoded copy,
            // its pieces) is freed by now too: the heaps give back their
            // free tops.
            if (large) malloc_trim(0);
        }
    }
    if (said) monitor.unwatch(c);
    markDead(c, false);
    std::lock_guard<std::mutex> g(mu);
    if (c.established) --established;
    if (c.use && --c.use->conns == 0) peers.erase(c.peer.key);
    c.use = nullptr;
    conns.erase(c.id);
    close(c.fd);
    if (c.out >= 0) close(c.out);
}

namespace {

// Says why and closes. What the peer sent already is read first: a socket
// closed with unread bytes resets, and the peer would lose the reason.
void refuseBusy(int fd) {
    Writer w;
    w.u32(static_cast<uint32_t>(Fault::Busy));
    writeFrame(fd, FrameKind::Fault, 0, 0, w.bytes());
    shutdown(fd, SHUT_WR);
    uint8_t sink[4096];
    for (int i = 0; i < 16 && recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
    close(fd);
}

}  // namespace

std::shared_ptr<ServerConn> Server::Impl::connectionOfTheMost(const std::string& newcomer) {
    const PeerUse* most = nullptr;
    for (auto& [key, p] : peers)
        if (key != newcomer && p.conns > 1 && (!most || p.conns > most->conns)) most = &p;
    if (!most) return nullptr;
    // Its oldest connection between calls, else its oldest.
    std::shared_ptr<ServerConn> any;
    for (auto& [id, o] : conns) {
        if (o->use != most || !o->established || o->dead) continue;
        if (!o->inCall && !o->slot) return o;
        if (!any) any = o;
    }
    return any;
}

bool Server::Impl::takePeer(ServerConn& c, std::string& why, std::shared_ptr<ServerConn>& gone) {
    std::lock_guard<std::mutex> g(mu);
    const auto known = peers.find(c.peer.key);
    if (established >= opt.maxConnections) {
        // All taken: a peer that holds none gets one from the peer holding
        // the most. It leaves the count now; its thread ends on its own.
        if (known == peers.end() || known->second.conns == 0) gone = connectionOfTheMost(c.peer.key);
        if (!gone) {
            why = std::to_string(established) + " connections are served already";
            return false;
        }
        gone->established = false;
        --established;
    }
    PeerUse& u = peers[c.peer.key];
    // A peer's first connection may take one kept back; beyond it, peers
    // share what is not kept back.
    const uint32_t general = opt.maxConnections - opt.reservedConnections;
    const uint32_t share = std::min(opt.maxConnectionsPerPeer,
                                    std::max<uint32_t>(general / static_cast<uint32_t>(peers.size()), 1));
    if (u.conns > 0 && (established >= general || u.conns >= share)) {
        why = "the peer (" + c.peer.key + ") holds " + std::to_string(u.conns) +
              " connections, as many as one peer may";
        return false;
    }
    ++u.conns;
    c.use = &u;
    c.established = true;
    ++established;
    c.lastCall = Clock::now();
    return true;
}

void Server::Impl::cut(const std::shared_ptr<ServerConn>& c, const char* why, std::vector<Cut>& said) {
    c->expired = true;
    // Only what the accept gave is read here: the handshake fills the rest.
    said.push_back({(c->source.empty() ? std::string("a connection") : "connection from " + c->source) + " on " +
                        c->transport->name() + ": " + why,
                    c});
}

void Server::Impl::closeCut(const std::vector<Cut>& said) {
    for (const Cut& k : said) {
        log(k.line);
        // Its thread closes the socket under the lock once it leaves conns.
        std::lock_guard<std::mutex> g(mu);
        auto it = conns.find(k.conn->id);
        if (it != conns.end() && it->second == k.conn) shutdown(k.conn->fd, SHUT_RDWR);
    }
}

bool Server::Impl::admit(const std::shared_ptr<ServerConn>& c, std::string& why, std::vector<Cut>& said) {
    std::lock_guard<std::mutex> g(mu);
    if (stopping) {
        why = "the server is stopping";
        return false;
    }
    // Connections past their hello are counted when the peer is known
    // (takePeer: a newcomer may take the place of one of the peer holding
    // the most); those in their handshake have their own bound below.
    // Unauthenticated connections cost a thread each. When the newcomer's
    // address has its share of them, its own oldest goes; when all are
    // taken, the oldest of the address holding the most goes, so holding
    // handshakes open from a few addresses keeps no one else out.
    struct Holder {
        uint32_t count = 0;
        std::shared_ptr<ServerConn> oldest;
    };
    std::map<std::string, Holder> holders;
    uint32_t all = 0;
    for (auto& [id, o] : conns) {  // oldest first
        if (!o->handshaking || o->expired) continue;
        ++all;
        Holder& h = holders[o->source];
        if (!h.count++) h.oldest = o;
    }
    auto here = holders.find(c->source);
    if (!c->source.empty() && here != holders.end() && here->second.count >= opt.maxHandshakesPerSource) {
        cut(here->second.oldest, "dropped in its handshake for a newer connection from its address", said);
    } else if (all >= opt.maxHandshakes) {
        const Holder* most = nullptr;
        for (auto& [source, h] : holders)
            if (!most || h.count > most->count || (h.count == most->count && h.oldest->id < most->oldest->id))
                most = &h;
        cut(most->oldest, "dropped in its handshake for a newer connection", said);
    }
    c->id = nextConn++;
    c->deadline = Clock::now() + std::chrono::milliseconds(opt.handshakeMs);
    conns[c->id] = c;
    return true;
}

int Server::Impl::expire(std::vector<Cut>& said) {
    std::lock_guard<std::mutex> g(mu);
    const Clock::time_point now = Clock::now();
    int next = -1;
    auto until = [&](Clock::time_point t) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
        const int ms = static_cast<int>(std::min<int64_t>(left, 60000));
        if (next < 0 || ms < next) next = ms;
    };
    for (auto& [id, c] : conns) {
        if (c->expired) continue;
        if (c->handshaking) {
            if (c->deadline <= now)
                cut(c, "no hello in time; closed", said);
            else
                until(c->deadline);
        } else if (c->bodyDue) {
            if (c->bodyDeadline <= now)
                cut(c, "the body of its request did not come in time; closed", said);
            else
                until(c->bodyDeadline);
        } else if (c->answerDue) {
            if (c->answerDeadline <= now)
                cut(c,
                    c->answerEnded ? "awaiting a callback's answer, its slot given to a newcomer; closed"
                                   : "no answer to a callback in time; closed",
                    said);
            else if (c->answerDeadline != Clock::time_point::max())
                until(c->answerDeadline);
        } else if (opt.idleMs && c->use && c->assoc && c->transport->network()) {
            // A call that ends, or a handle closed, starts an idle time
            // without waking us: a look once a second at most finds it
            // soon enough.
            const Clock::time_point at = c->lastCall + std::chrono::milliseconds(opt.idleMs);
            if (at > now)
                until(std::min(at, now + std::chrono::seconds(1)));
            else if (!c->inCall && !c->assoc->holdsHandles())
                cut(c, "idle, holding nothing; closed", said);
            else
                until(now + std::chrono::seconds(1));
        }
    }
    return next;
}

void Server::Impl::acceptLoop() {
    bool starved = false;  // out of descriptors or memory: accept is retried after a pause
    bool told = false;     // that was said once; said again after an accept succeeds
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<const detail::Transport*> ts;
        {
            std::lock_guard<std::mutex> g(mu);
            if (stopping) return;
            fds.push_back({wake, POLLIN, 0});
            ts.push_back(nullptr);
            for (auto& l : listeners) {
                fds.push_back({l.fd, static_cast<short>(starved ? 0 : POLLIN), 0});
                ts.push_back(l.transport);
            }
        }
        std::vector<Cut> said;
        int timeout = expire(said);
        closeCut(said);
        if (starved) timeout = timeout < 0 ? 100 : std::min(timeout, 100);
        const int ready = poll(fds.data(), fds.size(), timeout);
        if (ready < 0) continue;
        if (fds[0].revents) {
            uint64_t v;
            (void)!read(wake, &v, sizeof v);
        }
        if (starved) {
            starved = false;
            continue;
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    if (!told) log(std::string("cannot accept a connection: ") + strerror(errno) + "; retrying shortly");
                    told = starved = true;
                    break;
                }
                continue;
            }
            told = false;
            auto c = std::make_shared<ServerConn>(this, opt.bytesInFlight);
            c->fd = fd;
            c->transport = ts[i];
            c->source = ts[i]->sourceAddress(fd);
            std::string why;
            std::vector<Cut> cutOff;
            const bool admitted = admit(c, why, cutOff);
            closeCut(cutOff);
            if (!admitted) {
                log("refused a connection on " + std::string(ts[i]->name()) + ": " + why);
                refuseBusy(fd);
                continue;
            }
            if (!spawn([this, c] { serve(c); })) {
                log("no thread for a new connection; closed");
                std::lock_guard<std::mutex> g(mu);
                conns.erase(c->id);
                close(fd);
            }
        }
    }
}

Server::Server(const InterfaceId& iface, const detail::Dispatch& procs, std::function<void(void*)> rundown,
               ServerOptions opt)
    : impl_(std::make_shared<Impl>(iface, procs, std::move(rundown), std::move(opt))) {}

Server::~Server() { stop(); }

Status Server::listen(const std::string& protseq, const std::string& endpoint, std::string* binding,
                      std::string* whyOut) {
    std::string why;
    auto fail = [&](Status s) {
        if (whyOut) *whyOut = why;
        impl_->log("cannot listen on " + protseq + ": " + why);
        return s;
    };
    const detail::Transport* t = detail::findTransport(protseq, why);
    if (!t) return fail(Status::Unsupported);
    Listener l;
    l.transport = t;
    detail::ListenSpec spec{endpoint, impl_->opt.listenAddress, !impl_->opt.accessKey.empty()};
    Status st = t->listen(spec, l.fd, l.binding, l.path, why);
    if (st != Status::Ok) return fail(st);
    std::lock_guard<std::mutex> g(impl_->mu);
    if (impl_->stopping) {
        close(l.fd);
        if (!l.path.empty()) unlink(l.path.c_str());
        why = "the server is stopping";
        return fail(Status::Refused);
    }
    if (!impl_->started) {
        impl_->wake = eventfd(0, EFD_CLOEXEC);
        bool ok = impl_->wake >= 0 && impl_->monitor.start();
        if (ok) {
            try {
                impl_->acceptThread = std::thread([i = impl_.get()] { i->acceptLoop(); });
            } catch (const std::system_error&) {
                ok = false;
            }
        }
        if (!ok) {
            impl_->monitor.stop();
            if (impl_->wake >= 0) close(impl_->wake);
            impl_->wake = -1;
            close(l.fd);
            if (!l.path.empty()) unlink(l.path.c_str());
            why = "no descriptors or threads to serve with";
            return fail(Status::NoServer);
        }
        impl_->started = true;
    }
    if (binding) *binding = l.binding;
    impl_->listeners.push_back(l);
    uint64_t one = 1;
    (void)!write(impl_->wake, &one, sizeof one);
    return Status::Ok;
}

std::vector<std::string> Server::bindings() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    std::vector<std::string> out;
    for (auto& l : impl_->listeners) out.push_back(l.binding);
    return out;
}

bool Server::listening() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->started && !impl_->stopping && !impl_->listeners.empty();
}

void Server::stop() {
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> g(s.mu);
        if (s.stopping) return;
        s.stopping = true;
        s.slotCv.notify_all();
        if (s.wake >= 0) {
            uint64_t one = 1;
            (void)!write(s.wake, &one, sizeof one);
        }
    }
    if (s.acceptThread.joinable()) s.acceptThread.join();
    {
        std::unique_lock<std::mutex> g(s.mu);
        for (auto& l : s.listeners) {
            close(l.fd);
            if (!l.path.empty()) unlink(l.path.c_str());
        }
        s.listeners.clear();
        // Readers wake with the end of their stream; calls still running end
        // first, their callbacks failing.
        for (auto& [id, c] : s.conns) shutdown(c->fd, SHUT_RDWR);
        s.cv.wait(g, [&] { return s.threads == 0; });
    }
    s.monitor.stop();
    std::lock_guard<std::mutex> g(s.mu);
    if (s.wake >= 0) close(s.wake);
    s.wake = -1;
    s.stopped = true;
    s.cv.notify_all();
}

void Server::wait() {
    std::unique_lock<std::mutex> g(impl_->mu);
    impl_->cv.wait(g, [&] { return impl_->stopped; });
}

size_t Server::associationCount() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->assocs.size();
}

size_t Server::heldBytes() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    size_t n = 0;
    for (auto& [id, c] : impl_->conns) n += c->held;
    return n;
}

uint64_t Server::bytesInFlightNow() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->bytesUsed;
}

size_t Server::callsWaiting() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->callsWaiting;
}

}  // namespace vcrpc
