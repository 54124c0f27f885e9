#pragma once
// Frames on a stream connection:
//   u32 length of what follows (header rest + body), u8 kind, u8 reserved (0),
//   u16 procedure number, u32 call id, body.
// All little-endian. The length is checked against the limit before the
// frame's buffer is allocated.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rpc/context.h"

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
inline constexpr uint32_t kFrameHeaderRest = 8;  // header bytes after the length
inline constexpr uint32_t kHelloMagic = 0x50524356;  // "VCRP"
inline constexpr uint16_t kProtocolVersion = 1;

struct Frame {
    FrameKind kind{};
    uint16_t proc = 0;
    uint32_t callId = 0;
    std::vector<uint8_t> body;
};

enum class ReadResult { Ok, Eof, Truncated, TooLarge, Malformed, Error };

// Reads one frame. Eof: the stream ended cleanly between frames.
ReadResult readFrame(int fd, uint32_t limit, Frame& f);
// Whole frame as bytes (also used by tests that forge frames).
std::vector<uint8_t> encodeFrame(FrameKind kind, uint16_t proc, uint32_t callId,
                                 const std::vector<uint8_t>& body);
// The hello frame that opens every connection of a binding.
std::vector<uint8_t> encodeHello(const AssociationId& assoc, const InterfaceId& iface);
// Writes all bytes; false when the peer is gone.
bool writeAll(int fd, const void* p, size_t n);
bool writeFrame(int fd, FrameKind kind, uint16_t proc, uint32_t callId,
                const std::vector<uint8_t>& body);
const char* readResultText(ReadResult r);

}  // namespace vcrpc
