#include "rpc/frame.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "rpc/wire.h"

namespace vcrpc {
namespace {

// 1: all read; 0: clean end before the first byte; -1: end inside; -2: error.
int readAll(int fd, uint8_t* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = recv(fd, p + got, n - got, 0);
        if (r > 0) {
            got += static_cast<size_t>(r);
        } else if (r == 0) {
            return got == 0 ? 0 : -1;
        } else if (errno != EINTR) {
            return errno == ECONNRESET ? (got == 0 ? 0 : -1) : -2;
        }
    }
    return 1;
}

bool knownKind(uint8_t k) { return k >= 1 && k <= 9; }

}  // namespace

ReadResult readFrame(int fd, uint32_t limit, Frame& f) {
    uint8_t len[4];
    int r = readAll(fd, len, 4);
    if (r == 0) return ReadResult::Eof;
    if (r == -1) return ReadResult::Truncated;
    if (r < 0) return ReadResult::Error;
    uint32_t n = static_cast<uint32_t>(len[0]) | (static_cast<uint32_t>(len[1]) << 8) |
                 (static_cast<uint32_t>(len[2]) << 16) | (static_cast<uint32_t>(len[3]) << 24);
    if (n > limit) return ReadResult::TooLarge;
    if (n < kFrameHeaderRest) return ReadResult::Malformed;
    uint8_t head[kFrameHeaderRest];
    r = readAll(fd, head, sizeof head);
    if (r == 0 || r == -1) return ReadResult::Truncated;
    if (r < 0) return ReadResult::Error;
    if (!knownKind(head[0]) || head[1] != 0) return ReadResult::Malformed;
    f.kind = static_cast<FrameKind>(head[0]);
    f.proc = static_cast<uint16_t>(head[2] | (head[3] << 8));
    f.callId = static_cast<uint32_t>(head[4]) | (static_cast<uint32_t>(head[5]) << 8) |
               (static_cast<uint32_t>(head[6]) << 16) | (static_cast<uint32_t>(head[7]) << 24);
    f.body.resize(n - kFrameHeaderRest);
    if (!f.body.empty()) {
        r = readAll(fd, f.body.data(), f.body.size());
        if (r == 0 || r == -1) return ReadResult::Truncated;
        if (r < 0) return ReadResult::Error;
    }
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
    return encodeFrame(FrameKind::Hello, 0, 0, w.bytes());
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

bool writeFrame(int fd, FrameKind kind, uint16_t proc, uint32_t callId,
                const std::vector<uint8_t>& body) {
    // Header and body in one send: a frame never reaches the peer in pieces
    // that another writer could interleave with.
    std::vector<uint8_t> bytes = encodeFrame(kind, proc, callId, body);
    return writeAll(fd, bytes.data(), bytes.size());
}

const char* readResultText(ReadResult r) {
    switch (r) {
    case ReadResult::Ok: return "ok";
    case ReadResult::Eof: return "end of stream";
    case ReadResult::Truncated: return "truncated frame";
    case ReadResult::TooLarge: return "frame above the size limit";
    case ReadResult::Malformed: return "malformed frame header";
    case ReadResult::Error: return "read error";
    }
    return "?";
}

}  // namespace vcrpc
