#pragma once
// Frames on a stream connection:
//   u32 length of what follows (header rest + body), u8 kind, u8 reserved (0),
//   u16 procedure number, u32 call id, body.
// All little-endian. The length is checked against the limit before the
// frame's buffer is allocated, and a large body is read as it arrives, so a
// peer that announces much and sends little costs little.
// After a keyed handshake every frame ends with a 16-byte tag: HMAC-SHA-256
// under the direction's session key over the frame's sequence number (never
// sent, counted by both ends) and everything before the tag.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rpc/context.h"

struct evp_mac_ctx_st;

namespace vcrpc {

enum class FrameKind : uint8_t {
    Hello = 1,
    HelloAnswer = 2,
    Request = 3,
    Response = 4,
    Fault = 5,
    CallbackRequest = 6,
    CallbackResponse = 7,
    // The access key's challenge (server nonce) and the client's answer
    // (client nonce and proof), between a hello and its answer.
    AuthChallenge = 8,
    AuthProof = 9,
};

inline constexpr uint32_t kDefaultFrameLimit = 16u << 20;
// The frames of the handshake (hello, challenge, proof, answer) are small:
// nothing larger is read before a peer has been admitted.
inline constexpr uint32_t kHandshakeFrameLimit = 1024;
inline constexpr uint32_t kFrameTagBytes = 16;
inline constexpr uint32_t kFrameHeaderRest = 8;  // header bytes after the length
inline constexpr uint32_t kHelloMagic = 0x50524356;  // "VCRP"
inline constexpr uint16_t kProtocolVersion = 1;
// The procedure field of a hello's answer: a server that sets it serves
// calls a client sends one behind another on a connection before reading
// their replies, even where one of them calls back (older servers answer 0).
inline constexpr uint16_t kHelloQueuesCalls = 1;
// The procedure field of a hello: a client that sets it reads its answer's
// field as flags, kHelloQueuesCalls and the interface's own above it (see
// ServerOptions::helloFlags); to other clients a server answers
// kHelloQueuesCalls alone, the only value they know.
inline constexpr uint16_t kHelloReadsFlags = 1;
// Such a server keeps this many calls, each of at most kQueuedCallBytes,
// behind one that calls back: a client queues no more at once.
inline constexpr size_t kQueuedCallsMax = 64;
inline constexpr size_t kQueuedCallBytes = 4u << 10;
// The requests a client sends at once before reading a reply, in bytes.
inline constexpr size_t kQueuedGroupBytes = 16u << 10;

struct Frame {
    FrameKind kind{};
    uint16_t proc = 0;
    uint32_t callId = 0;
    std::vector<uint8_t> body;
    // Body bytes still on the stream after a read that came to Later (the
    // reader may skip them and keep the connection).
    uint32_t unread = 0;
};

// OverBudget: the body could never fit the budget; Later: it does not fit
// now (nothing of the body was read).
enum class ReadResult { Ok, Eof, Truncated, TooLarge, Malformed, Error, BadTag, TimedOut, OverBudget, Later };

// Bytes that the bodies of large frames may hold at once, across the
// connections that share it: a body above kEagerBody is counted before its
// room is allocated, and given back by whoever is done with it.
inline constexpr uint32_t kEagerBody = 64u << 10;
class ByteBudget {
public:
    explicit ByteBudget(uint64_t limit) : limit_(limit) {}
    virtual ~ByteBudget() = default;
    virtual bool take(uint64_t n);
    virtual void give(uint64_t n) { used_.fetch_sub(n, std::memory_order_relaxed); }
    uint64_t used() const { return used_.load(std::memory_order_relaxed); }
    uint64_t limit() const { return limit_; }

private:
    const uint64_t limit_;
    std::atomic<uint64_t> used_{0};
};

// The session keys of one connection after a keyed handshake, one per
// direction, with the sequence numbers of the frames sent and received.
// Off (no tags) until keys are set.
class FrameAuth {
public:
    using Key = std::array<uint8_t, 32>;
    FrameAuth() = default;
    FrameAuth(const FrameAuth&) = delete;
    FrameAuth& operator=(const FrameAuth&) = delete;
    ~FrameAuth();
    // False when libcrypto cannot give the MAC (then the connection is refused).
    bool start(const Key& send, const Key& receive);
    bool on() const { return on_; }
    // head: the frame's first 12 bytes. Each call advances its direction's
    // sequence number.
    bool tagSent(const uint8_t* head, const uint8_t* body, size_t n, uint8_t* tag);
    bool checkReceived(const uint8_t* head, const uint8_t* body, size_t n, const uint8_t* tag);
    // The same in pieces, for a body read and dropped as it comes.
    bool beginReceived(const uint8_t* head);
    bool moreReceived(const uint8_t* body, size_t n);
    bool endReceived(const uint8_t* tag);

private:
    bool on_ = false;
    evp_mac_ctx_st* send_ = nullptr;
    evp_mac_ctx_st* receive_ = nullptr;
    uint64_t sent_ = 0, received_ = 0;
};

// What one connection's reader has received beyond the frame it read: a
// frame usually arrives whole in one read, header and body, and the next
// read starts here. Every reader of the connection must use the same one.
//
// Sleeping for the next frame costs two trips through the scheduler (the
// peer waking us, and our wake-up on a CPU), tens of microseconds on a
// virtual machine, while a local peer's answer often comes sooner. With a
// look-out window the reader first looks without sleeping for that long; a
// connection whose frames keep coming later than the window looks less and
// less often, and at most half the process's CPUs look at once.
class ReadAhead {
public:
    explicit ReadAhead(size_t room, uint32_t lookUs = 0) : capacity_(room), lookUs_(lookUs) {}
    size_t pending() const { return end_ - pos_; }

private:
    friend struct ReadAheadAccess;
    std::vector<uint8_t> room_;  // taken at the first read
    size_t capacity_;
    size_t pos_ = 0, end_ = 0;
    uint32_t lookUs_;
    uint32_t misses_ = 0;  // looks in a row that saw nothing
    uint32_t rest_ = 0;    // reads left without a look
};

// Reads one frame. Eof: the stream ended cleanly between frames. With auth
// on, the tag is checked and taken off the body. Without `ahead` nothing
// beyond the frame is read.
// With a budget, a large body is counted in it first (OverBudget when it
// does not fit) and *taken receives what the caller must give back.
ReadResult readFrame(int fd, uint32_t limit, Frame& f, FrameAuth* auth = nullptr, ReadAhead* ahead = nullptr,
                     ByteBudget* budget = nullptr, uint64_t* taken = nullptr);
// Reads and drops the f.unread body bytes of a frame whose read came to
// Later (its tag checked), so that the connection can go on.
ReadResult skipBody(int fd, Frame& f, FrameAuth* auth = nullptr, ReadAhead* ahead = nullptr);
// Whole frame as bytes (also used by tests that forge frames).
std::vector<uint8_t> encodeFrame(FrameKind kind, uint16_t proc, uint32_t callId,
                                 const std::vector<uint8_t>& body);
// The hello frame that opens every connection of a binding.
std::vector<uint8_t> encodeHello(const AssociationId& assoc, const InterfaceId& iface);
// Writes all bytes; false when the peer is gone.
bool writeAll(int fd, const void* p, size_t n);
bool writeFrame(int fd, FrameKind kind, uint16_t proc, uint32_t callId,
                const std::vector<uint8_t>& body, FrameAuth* auth = nullptr);
const char* readResultText(ReadResult r);

}  // namespace vcrpc
