#pragma once
// What a call through the RPC run time can come to. Transport trouble is a
// status, never an exception: the caller maps it to its own code.
#include <cstdint>

namespace vcrpc {

enum class Status : int32_t {
    Ok = 0,
    NoServer,          // nothing listens on the binding
    LostConnection,    // the peer went away during the exchange
    Refused,           // hello refused, or the peer is another user
    BadReply,          // the peer's frame broke the protocol
    BadArgument,       // refused before sending (null reference, range, bound)
    BadBinding,        // the string binding does not parse or compose
    Unsupported,       // a transport that does not exist here
    UnknownProcedure,  // the peer has no such procedure
    ProtocolFault,     // the peer refused what we sent
    ContextMismatch,   // a context handle the association does not hold
    ServerFault,       // the procedure failed inside the peer
    NoCall,            // a callback with no outstanding call
};

const char* statusText(Status s);

// The result of a procedure: its int32 value (0 for one that returns
// nothing) when status is Ok.
struct Result {
    Status status = Status::Ok;
    int32_t value = 0;
    explicit operator bool() const { return status == Status::Ok; }
};

// Fault codes carried by a fault frame.
enum class Fault : uint32_t {
    None = 0,
    BadFrame = 1,          // malformed, oversized, truncated or unexpected frame
    BadHello = 2,          // the first frame is not a well-formed hello
    UnknownProcedure = 3,
    BadStubData = 4,       // parameters that do not decode
    ContextMismatch = 5,
    ServerError = 6,       // the procedure threw or returned inconsistent sizes
    Busy = 7,              // the server serves as many connections as it may
    Later = 8,             // the server cannot take the request now; the connection stays, send it again
};

// Faults after which the connection is closed: its byte stream cannot be trusted.
inline bool faultCloses(Fault f) {
    return f == Fault::BadFrame || f == Fault::BadHello || f == Fault::UnknownProcedure ||
           f == Fault::BadStubData || f == Fault::Busy;
}

Status statusOfFault(uint32_t code);
const char* faultText(Fault f);

}  // namespace vcrpc
