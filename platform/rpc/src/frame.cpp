#include "rpc/frame.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "crypto_lib.h"
#include "platform/spin.h"
#include "platform/sync.h"
#include "rpc/wire.h"

#if defined(__SANITIZE_ADDRESS__)
// OpenSSL keeps an error queue per thread and frees it from a thread-exit
// handler; a serving thread still running when its process ends leaves the
// queue behind, which the leak checker would report at random.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libcrypto.so\n";
}
#endif

namespace vcrpc {

struct ReadAheadAccess {
    // Like readSome below, taking first what was read ahead, and reading
    // ahead whenever what is missing fits the room.
    static int read(int fd, ReadAhead& a, uint8_t* p, size_t min, size_t n, size_t* got);
    // Reads into the room without sleeping until bytes or an end come, or
    // the look-out window runs out (false: nothing read, *r unset).
    static bool look(int fd, ReadAhead& a, ssize_t* r);
};

namespace {

// What a recv that gave nothing means, `have` bytes into a read: 0 clean
// end before the first byte, -1 end inside, -2 error, -3 the socket's
// receive time-out ran out; 1: interrupted, read on.
int ended(ssize_t r, size_t have) {
    if (r == 0) return have == 0 ? 0 : -1;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -3;
    if (errno == EINTR) return 1;
    return errno == ECONNRESET ? (have == 0 ? 0 : -1) : -2;
}

// 1: all read, else as ended(). At least `min` bytes, at most n; *got
// receives how many.
int readSome(int fd, uint8_t* p, size_t min, size_t n, size_t* got) {
    size_t have = 0;
    while (have < min) {
        ssize_t r = recv(fd, p + have, n - have, 0);
        if (r > 0) {
            have += static_cast<size_t>(r);
            continue;
        }
        if (const int e = ended(r, have); e != 1) {
            *got = have;
            return e;
        }
    }
    *got = have;
    return 1;
}

int readSomeVia(int fd, ReadAhead* a, uint8_t* p, size_t min, size_t n, size_t* got) {
    return a ? ReadAheadAccess::read(fd, *a, p, min, n, got) : readSome(fd, p, min, n, got);
}

int readAll(int fd, uint8_t* p, size_t n, ReadAhead* a = nullptr) {
    size_t got = 0;
    return readSomeVia(fd, a, p, n, n, &got);
}

ReadResult inside(int r) {
    if (r == 0 || r == -1) return ReadResult::Truncated;
    return r == -3 ? ReadResult::TimedOut : ReadResult::Error;
}

bool knownKind(uint8_t k) { return k >= 1 && k <= 9; }

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}


EVP_MAC_CTX* macContext(const FrameAuth::Key& key) {
    const detail::Crypto* c = detail::crypto();
    if (!c) return nullptr;
    static EVP_MAC* hmac = c->EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!hmac) return nullptr;
    EVP_MAC_CTX* ctx = c->EVP_MAC_CTX_new(hmac);
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {c->OSSL_PARAM_construct_utf8_string("digest", digest, 0), c->OSSL_PARAM_construct_end()};
    if (ctx && c->EVP_MAC_init(ctx, key.data(), key.size(), params) == 1) return ctx;
    c->EVP_MAC_CTX_free(ctx);
    return nullptr;
}

// Contexts exist only where the library was loaded.
void freeMac(EVP_MAC_CTX* ctx) {
    if (ctx) detail::crypto()->EVP_MAC_CTX_free(ctx);
}

// The tag of one frame: the key stays set in ctx from start().
bool frameTag(EVP_MAC_CTX* ctx, uint64_t seq, const uint8_t* head, const uint8_t* body, size_t n,
              uint8_t* tag) {
    uint8_t s[8];
    for (int i = 0; i < 8; ++i) s[i] = static_cast<uint8_t>(seq >> (8 * i));
    uint8_t full[EVP_MAX_MD_SIZE];
    size_t len = 0;
    if (!ctx) return false;
    const detail::Crypto* c = detail::crypto();
    if (c->EVP_MAC_init(ctx, nullptr, 0, nullptr) != 1 || c->EVP_MAC_update(ctx, s, sizeof s) != 1 ||
        c->EVP_MAC_update(ctx, head, 4 + kFrameHeaderRest) != 1 || (n && c->EVP_MAC_update(ctx, body, n) != 1) ||
        c->EVP_MAC_final(ctx, full, &len, sizeof full) != 1 || len < kFrameTagBytes)
        return false;
    std::memcpy(tag, full, kFrameTagBytes);
    return true;
}

}  // namespace

namespace {

std::atomic<int> g_looking{0};

// None on one CPU: the awaited peer needs it.
int maxLooking() { return plat::usableCpus() / 2; }

}  // namespace

bool ReadAheadAccess::look(int fd, ReadAhead& a, ssize_t* r) {
    if (a.lookUs_ == 0) return false;
    if (a.rest_ > 0) {
        --a.rest_;
        return false;
    }
    if (g_looking.fetch_add(1, std::memory_order_relaxed) >= maxLooking()) {
        g_looking.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto until = start + std::chrono::microseconds(a.lookUs_);
    // Each look is a system call, dear on a virtual machine: a frame that
    // is there is taken by the look itself, and one still on its way is
    // looked for after 4, 8, 16, then every 32 microseconds, not as fast as
    // the kernel answers.
    bool seen = false;
    auto every = std::chrono::microseconds(4);
    for (auto next = start;;) {
        const ssize_t got = recv(fd, a.room_.data(), a.capacity_, MSG_DONTWAIT);
        if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            *r = got;
            seen = true;
            break;
        }
        next += every;
        every = std::min(every * 2, std::chrono::microseconds(32));
        // One clock read per look: the pause to the next one is counted in
        // steps, not read off the clock at every step.
        const auto now = clock::now();
        if (now >= until) break;
        const auto pause = std::chrono::duration_cast<std::chrono::nanoseconds>(std::min(next, until) - now).count();
        const int64_t steps = pause * static_cast<int64_t>(plat::relaxStepsPerUs()) / 1000;
        for (int64_t i = 0; i < steps; ++i) plat::cpuRelax();
    }
    g_looking.fetch_sub(1, std::memory_order_relaxed);
    if (seen) {
        a.misses_ = 0;
    } else {
        // One late frame costs nothing; a run of them rests the looking for
        // 1, 3, 7 ... up to 127 reads.
        a.misses_ = std::min<uint32_t>(a.misses_ + 1, 8);
        a.rest_ = (1u << (a.misses_ - 1)) - 1;
    }
    return seen;
}

int ReadAheadAccess::read(int fd, ReadAhead& a, uint8_t* p, size_t min, size_t n, size_t* got) {
    size_t have = std::min(n, a.pending());
    if (have) std::memcpy(p, a.room_.data() + a.pos_, have);
    a.pos_ += have;
    while (have < min) {
        // A large rest goes straight to its place.
        if (n - have >= a.capacity_) {
            size_t more = 0;
            const int r = readSome(fd, p + have, min - have, n - have, &more);
            *got = have + more;
            return r == 0 && have > 0 ? -1 : r;
        }
        if (a.room_.size() != a.capacity_) a.room_.resize(a.capacity_);
        ssize_t r;
        if (have > 0 || !look(fd, a, &r)) r = recv(fd, a.room_.data(), a.capacity_, 0);
        if (r > 0) {
            const size_t take = std::min(n - have, static_cast<size_t>(r));
            std::memcpy(p + have, a.room_.data(), take);
            have += take;
            a.pos_ = take;
            a.end_ = static_cast<size_t>(r);
        } else if (const int e = ended(r, have); e != 1) {
            *got = have;
            return e;
        }
    }
    *got = have;
    return 1;
}

FrameAuth::~FrameAuth() {
    freeMac(send_);
    freeMac(receive_);
}

bool FrameAuth::start(const Key& send, const Key& receive) {
    freeMac(send_);
    freeMac(receive_);
    send_ = macContext(send);
    receive_ = macContext(receive);
    sent_ = received_ = 0;
    on_ = send_ && receive_;
    return on_;
}

bool FrameAuth::tagSent(const uint8_t* head, const uint8_t* body, size_t n, uint8_t* tag) {
    return frameTag(send_, sent_++, head, body, n, tag);
}

bool FrameAuth::checkReceived(const uint8_t* head, const uint8_t* body, size_t n, const uint8_t* tag) {
    uint8_t want[kFrameTagBytes];
    return frameTag(receive_, received_++, head, body, n, want) && detail::sameBytes(want, tag, kFrameTagBytes);
}

bool FrameAuth::beginReceived(const uint8_t* head) {
    uint8_t s[8];
    const uint64_t seq = received_++;
    for (int i = 0; i < 8; ++i) s[i] = static_cast<uint8_t>(seq >> (8 * i));
    const detail::Crypto* c = detail::crypto();
    return receive_ && c->EVP_MAC_init(receive_, nullptr, 0, nullptr) == 1 &&
           c->EVP_MAC_update(receive_, s, sizeof s) == 1 && c->EVP_MAC_update(receive_, head, 4 + kFrameHeaderRest) == 1;
}

bool FrameAuth::moreReceived(const uint8_t* body, size_t n) {
    return !n || detail::crypto()->EVP_MAC_update(receive_, body, n) == 1;
}

bool FrameAuth::endReceived(const uint8_t* tag) {
    uint8_t full[EVP_MAX_MD_SIZE];
    size_t len = 0;
    return detail::crypto()->EVP_MAC_final(receive_, full, &len, sizeof full) == 1 && len >= kFrameTagBytes &&
           detail::sameBytes(full, tag, kFrameTagBytes);
}

bool ByteBudget::take(uint64_t n) {
    uint64_t now = used_.load(std::memory_order_relaxed);
    do {
        if (n > limit_ || now > limit_ - n) return false;
    } while (!used_.compare_exchange_weak(now, now + n, std::memory_order_relaxed));
    return true;
}

ReadResult readFrame(int fd, uint32_t limit, Frame& f, FrameAuth* auth, ReadAhead* ahead, ByteBudget* budget,
                     uint64_t* taken) {
    if (taken) *taken = 0;
    const bool tagged = auth && auth->on();
    uint8_t head[4 + kFrameHeaderRest];
    // The length first, so that an oversized one is refused at once; the rest
    // of the header usually comes with it.
    size_t got = 0;
    int r = readSomeVia(fd, ahead, head, 4, sizeof head, &got);
    if (r == 0) return ReadResult::Eof;
    if (r < 0) return r == -1 ? ReadResult::Truncated : inside(r);
    const uint32_t n = le32(head);
    if (n > limit) return ReadResult::TooLarge;
    if (n < kFrameHeaderRest + (tagged ? kFrameTagBytes : 0)) return ReadResult::Malformed;
    if (got < sizeof head && (r = readAll(fd, head + got, sizeof head - got, ahead)) != 1) return inside(r);
    if (!knownKind(head[4]) || head[5] != 0) return ReadResult::Malformed;
    f.kind = static_cast<FrameKind>(head[4]);
    f.proc = static_cast<uint16_t>(head[6] | (head[7] << 8));
    f.callId = le32(head + 8);
    const size_t want = n - kFrameHeaderRest;
    // Bodies up to kEagerBody are read in one piece; larger ones grow with
    // what has arrived, within the budget.
    uint64_t counted = 0;
    f.unread = 0;
    if (budget && want > kEagerBody) {
        if (!budget->take(want)) {
            if (want > budget->limit()) return ReadResult::OverBudget;
            f.unread = static_cast<uint32_t>(want);
            return ReadResult::Later;
        }
        counted = want;
    }
    struct Giver {
        ByteBudget* b;
        uint64_t& n;
        ~Giver() {
            if (b && n) b->give(n);
        }
    } giver{budget, counted};
    f.body.clear();  // its room is reused
    for (size_t have = 0; have < want;) {
        const size_t next = want <= kEagerBody ? want : std::min(want, std::max<size_t>(kEagerBody, 2 * have));
        f.body.resize(next);
        if ((r = readAll(fd, f.body.data() + have, next - have, ahead)) != 1) return inside(r);
        have = next;
    }
    if (tagged) {
        const size_t n = want - kFrameTagBytes;
        if (!auth->checkReceived(head, f.body.data(), n, f.body.data() + n)) return ReadResult::BadTag;
        f.body.resize(n);
    }
    if (taken) *taken = std::exchange(counted, 0);
    return ReadResult::Ok;
}

ReadResult skipBody(int fd, Frame& f, FrameAuth* auth, ReadAhead* ahead) {
    const bool tagged = auth && auth->on();
    size_t left = std::exchange(f.unread, 0);
    if (tagged && left < kFrameTagBytes) return ReadResult::Malformed;
    uint8_t head[4 + kFrameHeaderRest];
    putLe32(head, static_cast<uint32_t>(kFrameHeaderRest + left));
    head[4] = static_cast<uint8_t>(f.kind);
    head[5] = 0;
    head[6] = static_cast<uint8_t>(f.proc);
    head[7] = static_cast<uint8_t>(f.proc >> 8);
    putLe32(head + 8, f.callId);
    if (tagged && !auth->beginReceived(head)) return ReadResult::BadTag;
    size_t macLeft = tagged ? left - kFrameTagBytes : left;
    uint8_t tag[kFrameTagBytes];
    size_t tagHave = 0;
    uint8_t block[16u << 10];
    while (left > 0) {
        const size_t n = std::min(left, sizeof block);
        if (const int r = readAll(fd, block, n, ahead); r != 1) return inside(r);
        const size_t mac = std::min(n, macLeft);
        if (tagged && !auth->moreReceived(block, mac)) return ReadResult::BadTag;
        macLeft -= mac;
        std::memcpy(tag + tagHave, block + mac, n - mac);
        tagHave += n - mac;
        left -= n;
    }
    if (tagged && !auth->endReceived(tag)) return ReadResult::BadTag;
    f.body.clear();
    return ReadResult::Ok;
}

std::vector<uint8_t> encodeFrame(FrameKind kind, uint16_t proc, uint32_t callId,
                                 const std::vector<uint8_t>& body) {
    Writer w;
    w.u32(static_cast<uint32_t>(kFrameHeaderRest + body.size()));
    w.u8(static_cast<uint8_t>(kind));
    w.u8(0);
    w.u16(proc);
    w.u32(callId);
    w.raw(body.data(), body.size());
    return std::move(w.bytes());
}

std::vector<uint8_t> encodeHello(const AssociationId& assoc, const InterfaceId& iface) {
    Writer w;
    w.u32(kHelloMagic);
    w.u16(kProtocolVersion);
    w.raw(assoc.data(), assoc.size());
    w.raw(iface.uuid.data(), iface.uuid.size());
    w.u16(iface.major);
    w.u16(iface.minor);
    return encodeFrame(FrameKind::Hello, kHelloReadsFlags, 0, w.bytes());
}

bool writeAll(int fd, const void* p, size_t n) {
    auto b = static_cast<const uint8_t*>(p);
    while (n) {
        ssize_t r = send(fd, b, n, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        b += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool writeFrame(int fd, FrameKind kind, uint16_t proc, uint32_t callId, const std::vector<uint8_t>& body,
                FrameAuth* auth) {
    const bool tagged = auth && auth->on();
    uint8_t head[4 + kFrameHeaderRest];
    uint8_t tag[kFrameTagBytes];
    putLe32(head, static_cast<uint32_t>(kFrameHeaderRest + body.size() + (tagged ? kFrameTagBytes : 0)));
    head[4] = static_cast<uint8_t>(kind);
    head[5] = 0;
    head[6] = static_cast<uint8_t>(proc);
    head[7] = static_cast<uint8_t>(proc >> 8);
    putLe32(head + 8, callId);
    if (tagged && !auth->tagSent(head, body.data(), body.size(), tag)) return false;
    // Header, body and tag in one send: a frame never reaches the peer in
    // pieces that another writer could interleave with.
    iovec iov[3] = {{head, sizeof head},
                    {const_cast<uint8_t*>(body.data()), body.size()},
                    {tag, tagged ? sizeof tag : 0}};
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = 3;
    for (;;) {
        ssize_t r = sendmsg(fd, &m, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        size_t done = static_cast<size_t>(r);
        while (m.msg_iovlen && done >= m.msg_iov->iov_len) {
            done -= m.msg_iov->iov_len;
            ++m.msg_iov;
            --m.msg_iovlen;
        }
        if (!m.msg_iovlen) return true;
        m.msg_iov->iov_base = static_cast<uint8_t*>(m.msg_iov->iov_base) + done;
        m.msg_iov->iov_len -= done;
    }
}

const char* readResultText(ReadResult r) {
    switch (r) {
    case ReadResult::Ok: return "ok";
    case ReadResult::Eof: return "end of stream";
    case ReadResult::Truncated: return "truncated frame";
    case ReadResult::TooLarge: return "frame above the size limit";
    case ReadResult::Malformed: return "malformed frame header";
    case ReadResult::Error: return "read error";
    case ReadResult::BadTag: return "frame failed its authentication tag";
    case ReadResult::TimedOut: return "the peer said nothing in time";
    case ReadResult::OverBudget: return "the request is larger than the memory for requests in flight";
    case ReadResult::Later: return "the memory for requests in flight is taken; the client is to try again";
    }
    return "?";
}

}  // namespace vcrpc
