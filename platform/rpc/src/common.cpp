/*
 * Turns status and fault codes into text, and maps a fault code from the peer onto a local status.
 * It also draws random non-null 128-bit ids, and parses and composes string bindings of the form
 * protseq:host[endpoint]. compose builds its text and then checks it by parsing it back, so both
 * functions share one set of rules.
 */
#include <sys/random.h>

#include <cctype>
#include <random>

#include "rpc/binding.h"
#include "rpc/context.h"
#include "rpc/status.h"

namespace vcrpc {

const char* statusText(Status s) {
    switch (s) {
    case Status::Ok: return "ok";
    case Status::NoServer: return "no server listens on the binding";
    case Status::LostConnection: return "the connection to the peer was lost";
    case Status::Refused: return "the peer refused the connection";
    case Status::BadReply: return "the peer's reply broke the protocol";
    case Status::BadArgument: return "an argument cannot be sent (null reference, range or bound)";
    case Status::BadBinding: return "bad string binding";
    case Status::Unsupported: return "the transport does not exist here";
    case Status::UnknownProcedure: return "unknown procedure";
    case Status::ProtocolFault: return "the peer refused the request's data";
    case Status::ContextMismatch: return "context handle unknown to the association";
    case Status::ServerFault: return "the procedure failed in the peer";
    case Status::NoCall: return "no outstanding call to run a callback in";
    }
    return "unknown status";
}

const char* faultText(Fault f) {
    switch (f) {
    case Fault::None: return "none";
    case Fault::BadFrame: return "bad frame";
    case Fault::BadHello: return "bad hello";
    case Fault::UnknownProcedure: return "unknown procedure";
    case Fault::BadStubData: return "parameters do not decode";
    case Fault::ContextMismatch: return "context handle mismatch";
    case Fault::ServerError: return "procedure failed";
    case Fault::Busy: return "the server serves as many connections as it may";
    case Fault::Later: return "the server is busy; try again";
    }
    return "unknown fault";
}

// Any code not listed here, None included, becomes ServerFault.
Status statusOfFault(uint32_t code) {
    switch (static_cast<Fault>(code)) {
    case Fault::UnknownProcedure: return Status::UnknownProcedure;
    case Fault::BadFrame:
    case Fault::BadHello:
    case Fault::BadStubData: return Status::ProtocolFault;
    case Fault::ContextMismatch: return Status::ContextMismatch;
    // A full or busy server shows up to the caller as a refused connection.
    case Fault::Busy:
    case Fault::Later: return Status::Refused;
    default: return Status::ServerFault;
    }
}

// Partial getrandom reads are added up until the id is full; if a call fails, the whole id is
// filled from std::random_device instead.
Id128 randomId() {
    Id128 id{};
    for (;;) {
        size_t got = 0;
        while (got < id.size()) {
            ssize_t r = getrandom(id.data() + got, id.size() - got, 0);
            if (r > 0) {
                got += static_cast<size_t>(r);
            } else {
                // No kernel randomness (very old kernel): the library's source.
                std::random_device rd;
                for (auto& b : id) b = static_cast<uint8_t>(rd());
                got = id.size();
            }
        }
        // A null id is drawn again, so this never returns one.
        if (!isNull(id)) return id;
    }
}

// For example, "TCP:host[5000]" gives protseq "tcp", host "host" and endpoint "5000"; without a
// '[' the endpoint stays empty, and "tcp:" gives an empty host. out is written only on success.
Status StringBinding::parse(std::string_view text, StringBinding& out, std::string* why) {
    auto fail = [&](const char* msg) {
        // The message quotes at most the first 200 characters of the text.
        if (why) *why = std::string("string binding \"") + std::string(text.substr(0, 200)) + "\": " + msg;
        return Status::BadBinding;
    };
    if (text.size() > kMaxStringBinding) return fail("longer than 99 characters");
    size_t colon = text.find(':');
    // A colon at position 0 means an empty protocol sequence.
    if (colon == std::string_view::npos || colon == 0) return fail("no protocol sequence");
    StringBinding b;
    for (char c : text.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return fail("bad protocol sequence");
        b.protseq.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    std::string_view rest = text.substr(colon + 1);
    size_t open = rest.find('[');
    // When there is no '[', open is npos and the whole rest becomes the host.
    b.host = std::string(rest.substr(0, open));
    if (b.host.find_first_of("[]") != std::string::npos) return fail("bad host");
    if (open != std::string_view::npos) {
        // The size check keeps the ']' after the '['; for "h[]", open is 1 and the size is 3,
        // which gives an empty endpoint.
        if (rest.back() != ']' || rest.size() < open + 2) return fail("endpoint not closed by ']'");
        b.endpoint = std::string(rest.substr(open + 1, rest.size() - open - 2));
        // Rejects a bracket inside the endpoint, as in "h[a]b]".
        if (b.endpoint.find_first_of("[]") != std::string::npos) return fail("bad endpoint");
    }
    for (char c : text)
        if (c == '\0') return fail("contains a NUL character");
    out = std::move(b);
    return Status::Ok;
}

// Returns an empty string when the parts would not come back unchanged, e.g. an uppercase protseq
// (parse lowercases it) or a host with a bracket.
std::string StringBinding::compose() const {
    std::string s = protseq + ":" + host + "[" + endpoint + "]";
    StringBinding back;
    if (parse(s, back) != Status::Ok || back.protseq != protseq || back.host != host ||
        back.endpoint != endpoint)
        return {};
    return s;
}

}  // namespace vcrpc
