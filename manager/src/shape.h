#pragma once
// The common shape of the library's exports: argument and connection checks,
// the server's gate, one procedure call, and the failure report. Failures are
// thrown as codes inside an export and caught at its end by run().
#include <cstring>
#include <utility>

#include "session.h"
#include "vctts.h"

namespace vcmgr::shape {

using vcmgr::connectionState;
using vcmgr::kConnected;

struct Failure {
    int32_t code;
};

[[noreturn]] inline void fail(int32_t code) { throw Failure{code}; }

inline bool connected() { return connectionState() == kConnected; }

inline void needConnection() {
    if (!connected()) fail(TTS_ERR_NO_SERVER);
}

template <class P>
void needPointer(P* p) {
    if (!p) fail(TTS_ERR_BAD_ARGUMENT);
}

// One procedure call; a transport failure is -46 (a lost server), an
// argument the stub refuses to send is -39.
template <class Pr, class... A>
int32_t rpc(A&&... args) {
    auto c = vcmgr::binding();
    if (!c) fail(TTS_ERR_NO_SERVER);
    vcrpc::Result r = c->template call<Pr>(std::forward<A>(args)...);
    if (r.status == vcrpc::Status::BadArgument) fail(TTS_ERR_BAD_ARGUMENT);
    if (r.status != vcrpc::Status::Ok) fail(TTS_ERR_NO_SERVER);
    return r.value;
}

// A result the export treats as its own failure.
inline int32_t raised(int32_t r) {
    if (r != 0) fail(r);
    return r;
}

// The server's allowed-call gate.
inline void gate(int32_t instance, int32_t ordinal, int32_t refusal) {
    int32_t r = rpc<svrif::TtsServVerifyFunc>(instance, ordinal);
    if (r < 0) fail(r);
    if (r == 0) fail(refusal);
}

// Records a failure as the instance's last error. A missing connection is
// never reported: there is nobody to tell.
inline void report(int32_t instance, int32_t code) {
    if (code == TTS_ERR_NO_SERVER || !connected()) return;
    if (auto c = vcmgr::binding()) c->call<svrif::TtsServSetErrMsg>(instance, code);
}

enum class Report { No, Yes };

template <class F>
int32_t run(int32_t instance, Report rep, F&& body) noexcept {
    int32_t code;
    try {
        return body();
    } catch (const Failure& f) {
        code = f.code;
    } catch (...) {
        code = TTS_ERR_INTERNAL;
    }
    if (rep == Report::Yes) {
        try {
            report(instance, code);
        } catch (...) {
        }
    }
    return code;
}

// Copies a text of a fixed field to a caller's buffer of the same size,
// terminated within it.
template <size_t N>
void copyText(char* to, const char (&from)[N]) {
    size_t n = strnlen(from, N - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

}  // namespace vcmgr::shape
